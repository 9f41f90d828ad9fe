#include "pages/page_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "hub/state_rows.h"

namespace quorvel_pages
{
namespace
{
constexpr int row_height = 20;
constexpr int wide = 120;        // combo boxes, sliders, gauges
constexpr int toggle_width = 30;
constexpr int colour_width = 30;
constexpr int editor_width = 50; // a text editor, an int's box among them
constexpr int spacer = 12;       // the empty label after a widget
constexpr int gap = 24;
constexpr int gap_after_toggle = 44;
constexpr int gap_after_colour = 36;
// The file group: a caption a little wider than its text, a text editor at
// least this wide, and a chooser button a little apart from it.
constexpr int file_editor_width = 130;
constexpr int file_button_gap = 8;
constexpr int file_button_width = 100;
constexpr int gap_after_file = 26;
// A number box holds, with the field's frame, indent and caret around it,
// the widest number its setting takes (the range a restored state is held
// to) as the hub writes it: a real with six decimals, an int in decimal.
constexpr int real_decimals = 6;
constexpr int field_frame = 8;

int or_rule(int override_value, int rule) { return override_value >= 0 ? override_value : rule; }

// A slider writes its value with as many decimals as its step has (JUCE
// counts them in the step times ten million).
int decimals_of(double step)
{
    int decimals = 7;
    long long v = std::llabs(std::llround(step * 1e7));
    while (v != 0 && v % 10 == 0 && decimals > 0)
    {
        --decimals;
        v /= 10;
    }
    return decimals;
}

// The characters of a value so written: its sign, its integer digits, and
// the point and decimals.
int value_chars(double v, int decimals)
{
    int n = v < 0 ? 1 : 0;
    for (long long whole = std::llabs(static_cast<long long>(v)); ; whole /= 10)
    {
        ++n;
        if (whole < 10)
            break;
    }
    return decimals > 0 ? n + 1 + decimals : n;
}

// A slider's text box: JUCE's 50, or as wide as the widest text its range
// gives (a two-value slider's ends both at the wider end of the range, with
// " | " between them) and the box's border; the slider grows by as much, so
// that its track keeps its length.
constexpr int slider_box = 50;
constexpr int slider_box_border = 10;

int slider_box_width(const Row& r)
{
    const int decimals = decimals_of(r.step);
    const int end = std::max(value_chars(r.min, decimals), value_chars(r.max, decimals));
    const int chars = r.kind == Kind::Slider2 ? 2 * end + 3 : end;
    return std::max(slider_box, 8 * chars + slider_box_border);
}

int text_editor_width(const Row& r)
{
    if (r.number == Number::none)
        return editor_width;
    const auto& settings = State_rows();
    const auto s = std::find_if(settings.begin(), settings.end(),
                                [&r](const State_row& row) { return std::string_view(row.name) == r.binding; });
    // A number with no range of its own: a sign and a digit.
    const double lo = s != settings.end() ? s->lo : -9.0, hi = s != settings.end() ? s->hi : 9.0;
    const int decimals = r.number == Number::real ? real_decimals : 0;
    const int chars = std::max(value_chars(lo, decimals), value_chars(hi, decimals));
    return std::max(editor_width, 8 * chars + field_frame);
}

bool is_path_field(const Row& r) { return r.path && (r.kind == Kind::File || r.kind == Kind::Text); }

int right_of(const Row_bounds& b)
{
    return std::max({b.label.x + b.label.w, b.editor.x + b.editor.w, b.widget.x + b.widget.w, b.label2.x + b.label2.w});
}

// The first path field of a line takes the room the line leaves before
// page_right, and what follows it on the line moves along, unless something
// after it is placed by hand.
void fill_line(std::span<const Row> rows, std::vector<Row_bounds>& out, size_t begin, size_t end)
{
    size_t f = begin;
    while (f < end && ! is_path_field(rows[f]))
        ++f;
    if (f == end)
        return;
    for (size_t i = f + 1; i < end; ++i)
        if (rows[i].x >= 0)
            return;
    int right = 0;
    for (size_t i = begin; i < end; ++i)
        right = std::max(right, right_of(out[i]));
    const int slack = page_right - right;
    if (slack <= 0)
        return;
    const bool file = rows[f].kind == Kind::File;
    (file ? out[f].editor : out[f].widget).w += slack;
    (file ? out[f].widget : out[f].label2).x += slack;
    for (size_t i = f + 1; i < end; ++i)
    {
        for (Bounds* b : {&out[i].label, &out[i].widget, &out[i].label2})
            b->x += slack;
        if (rows[i].kind == Kind::File)
            out[i].editor.x += slack;
    }
}
} // namespace

std::vector<Row_bounds> layout_rows(std::span<const Row> rows)
{
    std::vector<Row_bounds> out;
    out.reserve(rows.size());
    int line = -1;
    size_t line_begin = 0;
    int x = 12;
    for (const auto& r : rows)
    {
        if (r.line != line)
        {
            fill_line(rows, out, line_begin, out.size());
            line_begin = out.size();
            line = r.line;
            x = 12;
        }
        if (r.x >= 0)
            x = r.x;
        const int y = 10 + 30 * r.line;
        auto at = [y](int bx, int w) { return Bounds {bx, y, w, row_height}; };
        Row_bounds b;
        // Caption, widget and the empty label after it.
        auto caption_before = [&](int default_width) {
            const int pad = text_width(r.caption) > 0 ? caption_pad : 0;
            const int lw = text_width(r.caption) + pad;
            const int ww = or_rule(r.width, default_width);
            b.label = at(x, lw);
            b.widget = at(x + lw, ww);
            b.label2 = at(x + lw + ww, or_rule(r.width2, spacer));
            x = b.label2.x + b.label2.w + gap - pad;
        };
        switch (r.kind)
        {
        case Kind::Slider:
        case Kind::Slider2:
            b.box = slider_box_width(r);
            caption_before(wide + b.box - slider_box);
            break;
        case Kind::Combo:
        case Kind::Gauge:
            caption_before(wide);
            break;
        case Kind::Text:
            if (! r.caption_after)
            {
                caption_before(text_editor_width(r));
                break;
            }
            b.label = at(x, 0);
            b.widget = at(x, or_rule(r.width, text_editor_width(r)));
            b.label2 = at(b.widget.x + b.widget.w, or_rule(r.width2, text_width(r.caption) + 12));
            x = b.label2.x + b.label2.w + gap;
            break;
        case Kind::Toggle:
            b.label = at(x, 0);
            b.widget = at(x, toggle_width);
            b.label2 = at(x + toggle_width, or_rule(r.width2, text_width(r.caption) + 12));
            x = b.label2.x + b.label2.w + gap_after_toggle;
            break;
        case Kind::Button:
        case Kind::WindowButton:
        case Kind::Link:
        {
            // A window's button is sized by the window's title, so its text can
            // change between "Show ..." and "Close ..." without moving anything.
            const char* sized_by = r.kind == Kind::WindowButton && r.window_title != nullptr ? r.window_title : r.caption;
            b.label = at(x, 0);
            b.widget = at(x, or_rule(r.width, text_width(sized_by) + 32));
            x = b.widget.x + b.widget.w + gap;
            break;
        }
        case Kind::Colour:
        {
            const int pad = text_width(r.caption) > 0 ? caption_pad : 0;
            const int lw = text_width(r.caption) + pad;
            b.label = at(x, lw);
            b.widget = at(x + lw, or_rule(r.width, colour_width));
            x = b.widget.x + b.widget.w + gap_after_colour - pad;
            break;
        }
        case Kind::File:
        {
            const int lw = text_width(r.caption) + caption_pad;
            b.label = at(x, lw);
            b.editor = at(x + lw, file_editor_width);
            b.widget = at(b.editor.x + b.editor.w + file_button_gap, or_rule(r.width, file_button_width));
            x = b.widget.x + b.widget.w + gap_after_file;
            break;
        }
        }
        out.push_back(b);
    }
    fill_line(rows, out, line_begin, out.size());
    return out;
}

} // namespace quorvel_pages
