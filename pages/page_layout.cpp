#include "pages/page_layout.h"

namespace quorvel_pages
{
namespace
{
constexpr int row_height = 20;
constexpr int wide = 120;        // combo boxes, sliders, gauges
constexpr int toggle_width = 30;
constexpr int colour_width = 30;
constexpr int editor_width = 50; // a text editor captioned after it
constexpr int spacer = 12;       // the empty label after a widget
constexpr int gap = 24;
constexpr int gap_after_toggle = 44;
constexpr int gap_after_colour = 36;
// The file group: a caption a little wider than its text, a long text editor
// and a chooser button.
constexpr int file_caption_extra = 10;
constexpr int file_editor_width = 130;
constexpr int file_button_width = 100;
constexpr int gap_after_file = 26;

int or_rule(int override_value, int rule) { return override_value >= 0 ? override_value : rule; }
} // namespace

std::vector<Row_bounds> layout_rows(std::span<const Row> rows)
{
    std::vector<Row_bounds> out;
    out.reserve(rows.size());
    int line = -1;
    int x = 12;
    for (const auto& r : rows)
    {
        if (r.line != line)
        {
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
            const int lw = text_width(r.caption);
            const int ww = or_rule(r.width, default_width);
            b.label = at(x, lw);
            b.widget = at(x + lw, ww);
            b.label2 = at(x + lw + ww, or_rule(r.width2, spacer));
            x = b.label2.x + b.label2.w + gap;
        };
        switch (r.kind)
        {
        case Kind::Combo:
        case Kind::Slider:
        case Kind::Slider2:
        case Kind::Gauge:
            caption_before(wide);
            break;
        case Kind::Text:
            if (! r.caption_after)
            {
                caption_before(editor_width);
                break;
            }
            b.label = at(x, 0);
            b.widget = at(x, or_rule(r.width, editor_width));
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
            const int lw = text_width(r.caption);
            b.label = at(x, lw);
            b.widget = at(x + lw, or_rule(r.width, colour_width));
            x = b.widget.x + b.widget.w + gap_after_colour;
            break;
        }
        case Kind::File:
        {
            const int lw = text_width(r.caption) + file_caption_extra;
            b.label = at(x, lw);
            b.editor = at(x + lw, file_editor_width);
            b.widget = at(b.editor.x + b.editor.w, or_rule(r.width, file_button_width));
            x = b.widget.x + b.widget.w + gap_after_file;
            break;
        }
        }
        out.push_back(b);
    }
    return out;
}

} // namespace quorvel_pages
