// The pitch plot: its settings, geometry and painting.

#include "plots/plot_common.h"
#include "plots/tunplot.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

#include "plots/plot_links.h"
#include "instance/instance.h"
#include "tuning/divers.h"
#include "tuning/print.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

// The staff step of each pitch class counted from C (0 to 6), and 1 in L_alter for the flats. For
// example, pitch class 3 (Eb) sits on step 2 with a flat, matching the flat names of note_name.
const std::array<int, 12> L_note { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
const std::array<int, 12> L_alter { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
const std::array<const char*, 12> note_name { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

namespace {

using plot_common::pitch_class;
using plot_common::argb;
using plot_common::keys_texts;
using plot_common::text_ndc;

// Convert_Ln_to_AB turns the exponent vector into the two integers a and b, shown as "a/b".
std::string fraction_text(const std::vector<int>& L)
{
    const AB ab = Convert_Ln_to_AB(L);
    return std::to_string(ab.a) + "/" + std::to_string(ab.b);
}

// The labels of a row stand in three bands, one above the other, so that
// labels of different kinds never cover each other: the key names of the marks
// at the top, the played keys of retuned notes in the middle (both right of
// their bar), the notes' channels at the bottom (left of theirs). Their size
// fits two letters between two marks a semitone apart.
constexpr double label_size = 0.022;
// Horizontal offset, in semitones, of a label from its bar.
constexpr double label_dx = 0.08;
// About one character of a label, in semitones: the font follows the canvas
// width as the semitones do.
constexpr double label_char_dx = 0.19;
// Least gap, in semitones, between the end of one key name and the start of the next in the same
// row.
constexpr double label_gap = 0.06;
constexpr double band_key = 0.62;
constexpr double band_retuned = 0.34;
constexpr double band_channel = 0.06;

// True only for the one-element vector {0}; {0, 0} or an empty vector is not the reference.
bool is_reference(const std::vector<int>& L)
{
    return L.size() == 1 && L[0] == 0;
}

void line(TCanvas& c, juce::Graphics& g, double x1, double y1, double x2, double y2, int colour, int width,
          int style)
{
    TLine l(x1, y1, x2, y2);
    l.SetLineColor(colour);
    l.SetLineWidth(width);
    l.SetLineStyle(style);
    l.Draw(c, g);
}

void text(TCanvas& c, juce::Graphics& g, double x, double y, const std::string& s, double size, int colour,
          int align = 11)
{
    TLatex t(x, y, s);
    t.SetTextSize(size);
    t.SetTextColor(colour);
    t.SetTextAlign(align);
    t.Draw(c, g);
}

// A gauge at normalised x0: its frame, its fill up to `value` of 127, its
// label above, and a mark for each value of `marks` (-1: no mark).
void Draw_gauge(TCanvas& c, juce::Graphics& g, double x0, int value, const char* label, int frame_colour,
                int colour, std::initializer_list<int> marks)
{
    TPave frame;
    frame.SetLineColor(frame_colour);
    frame.DrawNDC(c, g, x0, 0.94, x0 + 0.1, 0.96);
    TPave fill;  // keeps the default outline
    fill.SetFillColor(colour);
    // The fill grows with value out of 127: 127 fills the frame's tenth of the width, and 64 gives
    // 0.1 * 64 / 127, about 0.05.
    fill.DrawNDC(c, g, x0, 0.94, x0 + 0.1 * value / 127.0, 0.96);
    text_ndc(c, g, x0, 0.98, label, 0.03, colour, 22);
    for (int m : marks) {
        // A negative mark, such as a missing threshold passed as -1, draws nothing.
        if (m < 0)
            continue;
        TLine l(0, 0, 0, 0);
        l.SetLineColor(colour);
        const double nx = x0 + 0.1 * m / 127.0;
        l.DrawLineNDC(c, g, nx, 0.94, nx, 0.96);
    }
}

} // namespace

// colors is a palette of 17 ARGB values indexed by drawing role (0 background, 1 grid, 5 marks,
// and so on). Install_plot_links is called here, so the engine's calls reach the plots once any
// pitch plot exists.
Tunplot::Tunplot()
    : L_key_pitch_row(n_keys_kept, { 0.0, 0 }),
      colors { static_cast<int>(0xFF000000), static_cast<int>(0xFFB58900), static_cast<int>(0xFF859900),
               static_cast<int>(0xFF859900), static_cast<int>(0xFF859900), static_cast<int>(0xFFEEE8D5),
               static_cast<int>(0xFFCB4B16), static_cast<int>(0xFFCB4B16), static_cast<int>(0xFFCB4B16),
               static_cast<int>(0xFF859900), static_cast<int>(0xFF859900), static_cast<int>(0xFF859900),
               static_cast<int>(0xFFB58900), static_cast<int>(0xFFEEE8D5), static_cast<int>(0xFF00FF00),
               static_cast<int>(0xFF6C71C4), static_cast<int>(0xFFB58900) }
{
    L_midi_messages.reserve(16);
    L_cand.reserve(64);
    Install_plot_links();
}

Tunplot::~Tunplot() = default;

Tuning* Tunplot::editor_tuning() const
{
    return p_processor != nullptr ? p_processor->tuning : nullptr;
}

Quorvel* Tunplot::editor_lattice() const
{
    Tuning* t = editor_tuning();
    return t != nullptr ? t->p_quorvel : nullptr;
}

// Orders candidate tuples by their second element, the distance, with the smallest first.
bool Tunplot::sort_l_xd_by_dis(const std::tuple<double, double, std::vector<int>>& a,
                               const std::tuple<double, double, std::vector<int>>& b)
{
    return std::get<1>(a) < std::get<1>(b);
}

// x is the place within the octave and y the octave row: pitch 62.5 gives x 2.5 and row 5. The bar
// height dy shrinks as the distance grows: dy = 1 - dis / (n * coef), where n is the number of
// sounding notes. Distance 0 gives the top clamp 0.9, and a distance of n * coef / 2 gives 0.5.
// With no lattice or no notes, n is 1, so there is no division by zero.
void Tunplot::Convert_pd_to_xy(double pitch, double dis, double& x, double& y, double& dy)
{
    x = modulo(pitch, 12.0);
    y = std::trunc(pitch / 12.0);
    Quorvel* q = editor_lattice();
    const size_t n_notes = q != nullptr ? q->L_notes.size() : 0;
    const double n = n_notes == 0 ? 1.0 : static_cast<double>(n_notes);
    dy = 1.0 - dis / (n * coef);
    if (dy < dy_min)
        dy = dy_min;
    if (dy > 0.9)
        dy = 0.9;
}

// Rounds to the nearest key k, then takes its row plus 0.05 per staff step, less 0.1. For example,
// E at key 64 gives 5 + 0.1 - 0.1 = 5.0, the row's first line, while C at key 60 gives 4.9, below
// it, which is why C heads get a ledger line.
double Tunplot::Staff_y(double pitch)
{
    const int k = static_cast<int>(std::floor(pitch + 0.5));
    return k / 12 + 0.05 * L_note[static_cast<size_t>(pitch_class(k))] - 0.1;
}

std::string Tunplot::Caption() const
{
    Tuning* t = editor_tuning();
    if (t == nullptr)
        return {};
    std::string s;
    // A temperament index outside the name list leaves the name empty, but " temperament, " is
    // still appended.
    if (t->temperament >= 0 && t->temperament < static_cast<int>(t->L_temperament_names.size()))
        s = t->L_temperament_names[static_cast<size_t>(t->temperament)];
    s += " temperament, ";
    // keys_texts has five entries, so only N_keys 0 to 4 are shown, and only for temperament 0.
    if (t->temperament == 0 && t->N_keys >= 0 && t->N_keys < 5)
        s += keys_texts[t->N_keys];
    return s;
}

void Tunplot::af_o_min()
{
    // Besides asking for its own redraw, the pitch plot passes the range on, so that the lattice
    // plot shows the same octaves.
    redraw = 1;
    if (p_processor != nullptr && plot_links.netplot_octaves)
        plot_links.netplot_octaves(*p_processor, o_min, o_max);
}

void Tunplot::af_changes()
{
    if (verbose)
        Print_out() << "Tunplot::af_changes()" << '\n';
    redraw = 1;
}

void Tunplot::Dessin(juce::Graphics& g)
{
    // The window's bounds are copied into the canvas before Range is set, so that the coordinate
    // conversions follow the window's current size.
    if (juce::Component* w = Window()) {
        canvas.x = w->getX();
        canvas.y = w->getY();
        canvas.w = w->getWidth();
        canvas.h = w->getHeight();
    }
    canvas.SetFillColor(g, colors[0]);
    // x runs from -1 to 13, leaving room for the row numbers at -0.9. y leaves 0.3 below the
    // lowest row and about one row above the highest, for the note names, gauges and caption.
    canvas.Range(-1, o_min - 0.3, 13, o_max + 2.1);

    // Equal-temperament grid and note names.
    for (int i = 0; i <= 12; ++i)
        line(canvas, g, i, o_min, i, o_max + 1, colors[1], width_equal, 3);
    // The note names follow the grid: a zero grid width hides both.
    if (width_equal > 0)
        for (int i = 0; i < 12; ++i)
            text(canvas, g, i, o_max + 1, note_name[static_cast<size_t>(i)], 0.03, colors[1]);

    // Octave rows, or a staff per row.
    for (int o = o_min; o <= o_max; ++o) {
        if (opt_staff == 0)
            line(canvas, g, 0, o, 12, o, colors[2], 1, 1);
        else
            for (int k = 0; k <= 4; ++k)
                line(canvas, g, 0, o + 0.1 * k, 12, o + 0.1 * k, colors[3], 1, 1);
    }

    Tuning* tp = editor_tuning();
    Quorvel* qp = editor_lattice();
    if (tp != nullptr) {
        Tuning& t = *tp;
        // Velocity and bite, each a bar of a tenth of the width with its marks.
        Draw_gauge(canvas, g, 0.65, t.vel_last, "Intensity", colors[4], colors[16],
                   { t.breath_max });
        Draw_gauge(canvas, g, 0.85, t.bite_value, "Crunch", colors[4], colors[12],
                   { t.bite_threshold_1, t.bite_threshold_2 });
        // The instance's colour, in an external window only.
        if (Window_mode() == 1) {
            TPave mark;
            mark.SetFillColor(argb(t.col));
            mark.DrawNDC(canvas, g, 0.01, 0.96, 0.04, 0.99);
        }
        if (t.hold == 1)
            text_ndc(canvas, g, 0.05, 0.97, "Hold", 0.02, argb(t.col));
        if (t.leader == 1)
            text_ndc(canvas, g, 0.05, 0.95, "Leader", 0.02, argb(t.col));
        text_ndc(canvas, g, 0.2, 0.97, Caption(), 0.02, colors[13]);
    }

    for (int o = o_min; o <= o_max; ++o)
        text(canvas, g, -0.9, o + 0.1, std::to_string(o) + ":", 0.04, colors[13]);

    // The marks, notes and pointer all need both the editor-side tuning and its lattice.
    if (tp != nullptr && qp != nullptr) {
        Draw_marks(g, *tp, *qp);
        Draw_notes(g, *tp, *qp);
        if (opt_show_mouse == 1)
            Draw_pointer(g, *tp, *qp);
    }
    // The manager's tick repaints only while redraw is at least 1, so clearing it here stops
    // repaints until something asks again.
    redraw = 0;
}

// What every key of the rows would be tuned to now.
void Tunplot::Draw_marks(juce::Graphics& g, Tuning& t, Quorvel& q)
{
    const bool adaptive = t.temperament == 0;
    // Lt is the reference vector relative to the lattice's Ln_min. A mark or note whose L_n minus
    // Lt equals {0} is drawn 3 wider than width_min.
    const std::vector<int> Lt = t.Ln_ref - q.Ln_min;
    // Two marks of a row can stand closer than a name is wide: a name then
    // starts after the one before it rather than on it.
    int names_row = o_min - 1;
    double names_end = 0.0;
    for (int j = 12 * o_min; j <= 12 * o_max + 11; ++j) {
        // Only keys that Displ_key maps to themselves under the current N_keys get a mark.
        if (t.Displ_key(j, t.N_keys) != j)
            continue;
        double p = 0.0, d = 0.0, r = 0.0, s = 0.0;
        int level = 1, spare = 0;
        // Cleared for each key, so that only this key's candidates make up its forest.
        L_cand.clear();
        const int keep = width_forest > 0 ? 1 : 0;
        if (adaptive) {
            // With temperament 0, Choose_pitch gives the pitch, L_n, the distance, the candidates,
            // the interval ends r and s and their level.
            p = t.Choose_pitch(j, t.N_keys, L_n, d, spare, L_cand, keep, r, s, level);
        } else {
            double unused = 0.0;
            p = t.Get_pitch(j, L_n, unused);
            d = q.Dis_A(L_n);
            // A fixed temperament takes its pitch from Get_pitch. The adaptive candidates are
            // still computed for the forest, but their chosen pitch is discarded.
            if (keep) {
                std::vector<int> L_adaptive;
                double d_adaptive = 0.0;
                t.Choose_pitch(j, t.N_keys, L_adaptive, d_adaptive, spare, L_cand, keep, r, s, level);
            }
        }
        double x = 0, y = 0, dy = 0;
        Convert_pd_to_xy(p, d, x, y, dy);
        // Keys outside the shown rows are skipped, and their entries in L_key_pitch_row keep their
        // earlier values.
        if (y > o_max || y < o_min)
            continue;
        const bool reference = is_reference(L_n);
        const bool on_temperament_centre = !adaptive && (L_n - Lt) == std::vector<int> { 0 };

        if (opt_staff == 1) {
            const double head = Staff_y(p);
            TEllipse e(x, head, reference ? 0.17 : 0.15, reference ? 0.08 : 0.05, 0, 6.283185307179586, 0);
            e.SetLineColor(colors[9]);
            e.SetFillColor(colors[10]);
            e.Draw(canvas, g);
            const int c = pitch_class(static_cast<int>(std::floor(p + 0.5)));
            if (c == 0)
                line(canvas, g, x - 0.2, head, x + 0.2, head, colors[11], 1, 1);
            if (L_alter[static_cast<size_t>(c)] == 1)
                text(canvas, g, x - 0.4, head - 0.05, "b", 0.03, colors[13]);
            if (opt_label_frac == 1)
                text(canvas, g, x + 0.3, j / 12 - 0.4, fraction_text(L_n), 0.02, colors[13]);
        } else {
            if (width_forest > 0)
                for (const auto& cand : L_cand) {
                    double xc = 0, yc = 0, dyc = 0;
                    Convert_pd_to_xy(std::get<0>(cand), std::get<1>(cand), xc, yc, dyc);
                    if (yc >= o_min && yc <= o_max)
                        line(canvas, g, xc, yc, xc, yc + dyc, C_forest, width_forest, 1);
                }
            int width = reference ? width_min : width_temp;
            if (on_temperament_centre)
                width = width_min + 3;
            line(canvas, g, x, y, x, y + dy, colors[5], width, 1);
            const char* name = note_name[static_cast<size_t>(pitch_class(j))];
            if (static_cast<int>(y) != names_row) {
                names_row = static_cast<int>(y);
                // With -1, the first name of a new row always starts at x + label_dx, because x is
                // at least 0.
                names_end = -1.0;
            }
            // For example, with marks at x 2.0 and 2.1 in one row, "C" starts at 2.08 and ends at
            // 2.27, so "Db" starts at max(2.18, 2.33) = 2.33 rather than on top of it.
            const double name_x = std::max(x + label_dx, names_end + label_gap);
            names_end = name_x + label_char_dx * static_cast<double>(std::char_traits<char>::length(name));
            text(canvas, g, name_x, y + band_key, name, label_size, colors[5]);
            if (opt_label_frac == 1)
                text(canvas, g, x + 0.3, y + 0.7, fraction_text(L_n), 0.02, colors[5]);
            // Draws the interval from r to s at the row of r, 0.05 lower for each level above 1.
            // With r = 70 and s = 74, a = 10 and e = 14, so one piece covers 10.05 to 12 and a
            // second covers 0 to 13.95 - 12 = 1.95 in the next row.
            if (width_interv > 0 && adaptive) {
                const double h = std::floor(r / 12.0) - 0.05 * (level - 1);
                const double a = modulo(r, 12.0);
                const double e = a + modulo(s - r, 12.0);
                const int colour = level == 2 ? colors[7] : level == 3 ? colors[8] : colors[6];
                line(canvas, g, std::max(a + 0.05, 0.0), h, std::min(e - 0.05, 12.0), h, colour, width_interv, 1);
                if (e > 12)
                    line(canvas, g, std::max(a + 0.05 - 12, 0.0), h + 1, std::min(e - 0.05 - 12, 12.0), h + 1,
                         colour, width_interv, 1);
            }
        }
        // Only keys 0 to n_keys_kept - 1 are stored, which keeps the index within the vector sized
        // in the constructor.
        if (j >= 0 && j < n_keys_kept)
            L_key_pitch_row[static_cast<size_t>(j)] = { p, static_cast<int>(y) };
    }
}

// The sounding notes of the editor-side lattice.
void Tunplot::Draw_notes(juce::Graphics& g, Tuning& t, Quorvel& q)
{
    const bool adaptive = t.temperament == 0;
    const std::vector<int> Lt = t.Ln_ref - q.Ln_min;
    const auto& notes = q.L_notes;
    // Notes with the same L_n share one bar: each gets a slice of it, ordered by its place in
    // L_notes. Of three such notes, the second takes 1/3 to 2/3 of dy.
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        int n_same = 0, rank = 0;
        for (size_t k = 0; k < notes.size(); ++k)
            if (notes[k].L_n == n.L_n) {
                ++n_same;
                if (k < i)
                    ++rank;
            }
        double x = 0, y = 0, dy = 0;
        Convert_pd_to_xy(n.pitch_n, n.dis, x, y, dy);
        if (y > o_max || y < o_min)
            continue;
        // The instance's own notes take its current colour, t.col; other notes keep the colour
        // stored with them.
        const int col = argb(Note_colour(p_processor, q, i, t.col));
        const bool reference = is_reference(n.L_n);

        if (opt_staff == 1) {
            // Hollow heads mark the input and output pitches (a negative pitch means none), and
            // the filled head marks the sounding pitch.
            for (double p : { n.pitch_in, n.pitch_out })
                if (p >= 0) {
                    TEllipse e(modulo(p, 12.0), Staff_y(p), 0.15, 0.05, 0, 6.283185307179586, 0);
                    e.SetLineColor(col);
                    e.Draw(canvas, g);
                }
            const double head = Staff_y(n.pitch_n);
            TEllipse e(x, head, reference ? 0.17 : 0.15, reference ? 0.08 : 0.05, 0, 6.283185307179586, 0);
            e.SetLineColor(col);
            e.SetFillColor(col);
            e.Draw(canvas, g);
            const int c = pitch_class(static_cast<int>(std::floor(n.pitch_n + 0.5)));
            if (c == 0)
                line(canvas, g, x - 0.2, head, x + 0.2, head, col, 1, 1);
            if (L_alter[static_cast<size_t>(c)] == 1)
                text(canvas, g, x - 0.4, head - 0.05, "b", 0.03, col);
        } else {
            const double lo_part = static_cast<double>(rank) / n_same;
            const double hi_part = static_cast<double>(rank + 1) / n_same;
            // The note's slice at its input or output pitch, when that differs;
            // false when that pitch lies outside the rows (the note stops there).
            auto slice_at = [&](double pitch, int style) {
                double xs = 0, ys = 0, dys = 0;
                Convert_pd_to_xy(pitch, n.dis, xs, ys, dys);
                if (ys > o_max || ys < o_min)
                    return false;
                line(canvas, g, xs, ys + lo_part * dys, xs, ys + hi_part * dys, col, width_temp, style);
                return true;
            };
            // The input pitch gets its own slice, in style 2, only when it differs from the
            // sounding pitch by more than 0.01 semitone.
            if (n.pitch_in >= 0 && std::abs(n.pitch_in - n.pitch_n) > 0.01) {
                if (!slice_at(n.pitch_in, 2))
                    continue;
                double lo = 0, hi = 0;
                if (p_processor != nullptr && plot_links.slide_range
                    && plot_links.slide_range(*p_processor, lo, hi) && lo > 0) {
                    double xs = 0, ys = 0, dys = 0;
                    Convert_pd_to_xy(lo, n.dis, xs, ys, dys);
                    TPave slide(xs, ys, xs + (hi - lo), ys + 1);
                    slide.SetFillColor(0x3F859900);
                    slide.Draw(canvas, g);
                }
            }
            // The output pitch is treated the same way in style 3, and the note is dropped when
            // that pitch lies outside the rows.
            if (n.pitch_out >= 0 && std::abs(n.pitch_out - n.pitch_n) > 0.01 && !slice_at(n.pitch_out, 3))
                continue;
            int width = reference ? width_min : width_temp;
            if (!adaptive && (n.L_n - Lt) == std::vector<int> { 0 })
                width = width_min + 3;
            line(canvas, g, x, y + lo_part * dy, x, y + hi_part * dy, col, width, 1);
            if (opt_display_ch_in == 1) {
                // Channels are shown from 1, with "L" added for the lead note. The label ends
                // label_dx left of the bar, so "10L" starts 0.08 + 3 * 0.19 = 0.65 before x.
                const std::string channel = std::to_string(n.ch_in + 1) + (n.lead == 1 ? "L" : "");
                text(canvas, g, x - label_dx - label_char_dx * static_cast<double>(channel.size()), y + band_channel,
                     channel, label_size, col);
            }
        }
        if (adaptive) {
            // When the note's key would now be tuned more than 0.01 semitone away from where the
            // note sounds, the key's name is written in the middle band.
            const double p_key = t.Choose_pitch(n.key_in, t.N_keys);
            if (std::abs(p_key - n.pitch_n) > 0.01)
                text(canvas, g, x + label_dx, y + band_retuned, note_name[static_cast<size_t>(pitch_class(n.key_in))],
                     label_size, col);
        }
    }
}
