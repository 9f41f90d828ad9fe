// The lattice plot's paint: the scene is built in depth-tagged lists, then
// drawn layer by layer from the farthest depth (exponent of 7) to the nearest.

#include <algorithm>
#include <array>
#include <cmath>

#include "instance/manager_view.h"
#include "plots/netplot.h"
#include "plots/netplot_scene.h"
#include "plots/plot_common.h"
#include "plots/plot_links.h"
#include "plots/tunplot.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

using plot_common::pitch_class;
using plot_common::argb;
using plot_common::keys_texts;
using plot_common::text_ndc;

// Draws straight onto g in canvas fractions (0 to 1) rather than into the scene lists, so anything
// drawn this way is painted at once, beneath every scene element painted at the end of Dessin. The
// line's own coordinates are unused because DrawLineNDC is given the endpoints.
void line_ndc(TCanvas& c, juce::Graphics& g, double x1, double y1, double x2, double y2, int colour, int style,
              int width = 1)
{
    TLine l(0, 0, 0, 0);
    l.SetLineColor(colour);
    l.SetLineStyle(style);
    l.SetLineWidth(width);
    l.DrawLineNDC(c, g, x1, y1, x2, y2);
}

// A frame, a bar up to `value` of 127 and the label above, at height y.
void gauge(TCanvas& c, juce::Graphics& g, double y, int value, const char* label, int frame_colour, int colour)
{
    // The frame spans x 0.85 to 0.95 and is 0.02 high; the bar's end is 0.85 + 0.1 * value / 127,
    // so for example value 64 ends near 0.9004 and value 127 fills the frame.
    TPave frame;
    frame.SetLineColor(frame_colour);
    frame.SetFillColor(0);
    frame.DrawNDC(c, g, 0.85, y, 0.95, y + 0.02);
    TPave bar;
    bar.SetFillColor(colour);
    bar.DrawNDC(c, g, 0.85, y, 0.85 + 0.1 * value / 127.0, y + 0.02);
    text_ndc(c, g, 0.85, y + 0.04, label, 0.03, colour, 22);
}

// Uses the same mapping as the bar's end in gauge, so a mark for value v stands exactly where a
// bar of v would stop.
void gauge_mark(TCanvas& c, juce::Graphics& g, double y, int value, int colour)
{
    const double nx = 0.85 + 0.1 * value / 127.0;
    line_ndc(c, g, nx, y, nx, y + 0.02, colour, 1);
}

// True when any entry at index 4 through 7 is nonzero. A shorter vector is checked only as far as
// it goes, so one of four entries or fewer always gives false.
bool involves_high_primes(const std::vector<int>& L)
{
    for (size_t i = 4; i < 8 && i < L.size(); ++i)
        if (L[i] != 0)
            return true;
    return false;
}

} // namespace

Netplot::~Netplot() = default;

// Empty when no tuning is edited. The name is added only when the temperament index falls inside
// the names list, otherwise the text starts with " temperament, ". The keys text is appended only
// for temperament 0 with N_keys from 0 to 4.
std::string Netplot::Caption() const
{
    Tuning* t = editor_tuning();
    if (t == nullptr)
        return {};
    std::string s;
    if (t->temperament >= 0 && t->temperament < static_cast<int>(t->L_temperament_names.size()))
        s = t->L_temperament_names[static_cast<size_t>(t->temperament)];
    s += " temperament, ";
    if (t->temperament == 0 && t->N_keys >= 0 && t->N_keys < 5)
        s += keys_texts[t->N_keys];
    return s;
}

// A linear scan with exact floating comparison. The first lattice vector stored at a point wins,
// and a later one at the same X and Y is not kept.
bool Netplot::Scene::Add_position(double X, double Y, const std::vector<int>& L)
{
    for (const Position& p : positions)
        if (p.X == X && p.Y == Y)
            return false;
    positions.push_back({ X, Y, L });
    return true;
}

// visited, edges, L_cand, L and L_scratch are not cleared here. Draw_links and Draw_keys reset the
// ones they use before filling them.
void Netplot::Scene::Clear()
{
    back_circles.clear();
    back_texts.clear();
    marks.clear();
    lines.clear();
    front_circles.clear();
    front_texts.clear();
    positions.clear();
    candidates.clear();
}

// Order matters: overlays in canvas fractions are drawn immediately, then keys, notes and the
// mouse fill the scene lists and positions. Draw_links reads those positions, and only then are
// all lists painted depth by depth.
void Netplot::Dessin(juce::Graphics& g)
{
    if (scene == nullptr)
        scene = std::make_unique<Scene>();
    Scene& s = *scene;
    s.Clear();
    Tuning* tp = editor_tuning();
    Quorvel* qp = editor_lattice();
    // Every paint frames itself: the bounds set from outside (a drag of their
    // sliders, a restored project) give way to what was drawn.
    const std::array<int, 6> shown { x_min, x_max, y_min, y_max, z_min, z_max };
    // Frame may move the bounds, so they are compared with the copy taken just before.
    Frame(g, qp);
    if (shown != std::array { x_min, x_max, y_min, y_max, z_min, z_max })
        Show_box();
    // A radius restored out of range draws nothing rather than garbage.
    s.R = std::isfinite(R2) && R2 > 0 ? R2 : 0.0;

    // Dotted lines run along y for each x and z, along x for each y and z, and along z between
    // consecutive levels tagged with the lower one. For example, with z from -1 to 1 the z
    // segments are -1 to 0 at depth -1 and 0 to 1 at depth 0.
    if (opt_grid == 1) {
        auto grid_line = [&](double xa, double ya, double za, double xb, double yb, double zb, int depth) {
            double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
            Convert_xyz_to_XY(xa, ya, za, X1, Y1);
            Convert_xyz_to_XY(xb, yb, zb, X2, Y2);
            TLine l(X1, Y1, X2, Y2);
            l.SetLineColor(C_l);
            l.SetLineStyle(3);
            l.SetLineWidth(1);
            s.lines.push_back({ l, depth });
        };
        for (int z = z_min; z <= z_max; ++z)
            for (int x = x_min; x <= x_max; ++x)
                grid_line(x, y_min, z, x, y_max, z, z);
        for (int z = z_min; z <= z_max; ++z)
            for (int y = y_min; y <= y_max; ++y)
                grid_line(x_min, y, z, x_max, y, z, z);
        for (int x = x_min; x <= x_max; ++x)
            for (int y = y_min; y <= y_max; ++y)
                for (int z = z_min; z < z_max; ++z)
                    grid_line(x, y, z, x, y, z + 1, z);
    }

    if (opt_show_pitch_shift == 1) {
        // Thirteen ticks at 0.5 + i/20 cover 0.2 to 0.8, the span of the base line below, with the
        // centre tick in C_ps. One unit of shift is one tick.
        for (int i = -6; i <= 6; ++i)
            line_ndc(canvas, g, 0.5 + i / 20.0, y_ps, 0.5 + i / 20.0, y_ps + 0.05, i == 0 ? C_ps : C_ps2, 1);
        line_ndc(canvas, g, 0.2, y_ps, 0.8, y_ps, C_ps2, 1);
        text_ndc(canvas, g, 0.5, y_ps + 0.07, "Pitch Shift", 0.03, C_text, 22);
    }
    if (opt_show_audio_pitch_shift == 1) {
        // Three ticks at 0.05, 0.1 and 0.15, on the same 1/20 per unit scale that Draw_notes uses
        // for its marks.
        for (int i = -1; i <= 1; ++i)
            line_ndc(canvas, g, 0.1 + i / 20.0, y_ps, 0.1 + i / 20.0, y_ps + 0.05, i == 0 ? C_ps : C_ps2, 1);
        line_ndc(canvas, g, 0.05, y_ps, 0.15, y_ps, C_ps, 1);
        text_ndc(canvas, g, 0.1, y_ps + 0.07, "Audio pitch shift", 0.03, C_text, 22);
    }

    if (tp != nullptr) {
        Tuning& t = *tp;
        const bool desktop = Window_mode() == 1;
        if (desktop) {
            gauge(canvas, g, 0.93, t.vel_last, "Intensity", C_vs, C_vol);
            // A negative breath_max draws no mark.
            if (t.breath_max >= 0)
                gauge_mark(canvas, g, 0.93, t.breath_max, C_vol);
            gauge(canvas, g, 0.87, t.bite_value, "Crunch", C_vs, C_crunch);
            gauge_mark(canvas, g, 0.87, t.bite_threshold_1, C_crunch);
            gauge_mark(canvas, g, 0.87, t.bite_threshold_2, C_crunch);
            TPave mark;
            mark.SetFillColor(argb(t.col));
            mark.DrawNDC(canvas, g, 0.01, 0.96, 0.04, 0.99);
        }
        if (t.hold == 1)
            text_ndc(canvas, g, 0.05, 0.97, "Hold", 0.02, argb(t.col));
        if (t.leader == 1)
            text_ndc(canvas, g, 0.05, 0.95, "Leader", 0.02, argb(t.col));
        if (desktop) {
            // Its font follows the window's width: in a window wider than
            // high it is taller than the 3% of the height above 0.97 and
            // would be cut at the top. It keeps a few pixels below the top.
            constexpr double caption_size = 0.03;
            // Worked case: a canvas 800 wide and 400 high gives font 24, so ny = min(0.97, 1 -
            // 27/400) = 0.9325.
            const double font = canvas.w * caption_size;
            const double ny = canvas.h > 0 ? std::min(0.97, 1.0 - (font + 3.0) / canvas.h) : 0.97;
            text_ndc(canvas, g, 0.2, ny, Caption(), caption_size, C_text);
        }
    }

    if (tp != nullptr && qp != nullptr) {
        Draw_keys(s, *tp, *qp);
        Draw_notes(s, g, *tp, *qp);
        if (opt_show_mouse == 1)
            Draw_mouse(s, *tp, *qp);
        if (opt_show_pitch_shift == 1) {
            Tuning& t = *tp;
            // With a fixed temperament the shift is measured from Ln_ref and key_ref, otherwise
            // from the lattice's Ln_min and key_min. It is placed on the same scale as the ticks,
            // so a shift of 1 lands one tick right of centre.
            const double shift = t.temperament > 0 ? qp->X0 + Pitch_x(t.Ln_ref) - t.key_ref
                                                   : qp->X0 + Pitch_x(qp->Ln_min) - t.key_min.load();
            line_ndc(canvas, g, 0.5 + shift / 20, y_ps, 0.5 + shift / 20, y_ps + 0.05,
                     static_cast<int>(0xFFFF0000), 1, 5);
        }
    }
    // Must follow keys, notes and mouse, because it links every entry they added to s.positions.
    Draw_links(s);

    // For each depth from farthest to nearest, the lists are painted in this fixed order, so
    // nearer depths cover farther ones. An element whose depth lies outside z_min to z_max is
    // never painted. Each list is scanned once per depth.
    for (int z = z_min; z <= z_max; ++z) {
        for (auto& [e, d] : s.back_circles)
            if (d == z)
                e.Draw(canvas, g);
        for (auto& [e, d] : s.back_texts)
            if (d == z)
                e.Draw(canvas, g);
        for (auto& [e, d] : s.marks)
            if (d == z)
                e.Draw(canvas, g);
        for (auto& [e, d] : s.lines)
            if (d == z)
                e.Draw(canvas, g);
        for (auto& [e, d] : s.front_circles)
            if (d == z)
                e.Draw(canvas, g);
        for (auto& [e, d] : s.front_texts)
            if (d == z)
                e.Draw(canvas, g);
    }
    // The frame and the depths drawn came from the box of the scene before:
    // a scene that spans another (the first of all, whose keys were not yet
    // placed) is painted again in its own, which a project saved then keeps.
    redraw = Drawn_box() != std::array { x_min, x_max, y_min, y_max, z_min, z_max } ? 1 : 0;
}

void Netplot::Draw_keys(Scene& s, Tuning& t, Quorvel&)
{
    // Temperament 0 picks each key's pitch adaptively; any other value reads it from a fixed
    // table.
    const bool adaptive = t.temperament == 0;
    Ln_min_keys.clear();
    Ln_max_keys.clear();
    bool first = true;
    // Keys run from 12*o_min to 12*o_max + 11, e.g. octaves 4 to 5 give keys 48 to 71. Only keys
    // that Displ_key maps to themselves are drawn.
    for (int k = 12 * o_min; k < 12 * o_max + 12; ++k) {
        if (t.Displ_key(k, t.N_keys) != k)
            continue;
        double p = 0, dis = 0, r = 0, u = 0;
        int spare = 0, level = 0;
        // Emptied for each key so one key's candidates are not mixed with the previous key's.
        s.L_cand.clear();
        if (adaptive) {
            p = t.Choose_pitch(k, t.N_keys, s.L, dis, spare, s.L_cand, opt_forest, r, u, level);
        } else {
            p = t.Get_pitch(k, s.L, dis);
            // Here Choose_pitch only fills the candidate list. It writes into L_scratch, so the
            // vector Get_pitch put in s.L is kept.
            if (opt_forest != 0)
                t.Choose_pitch(k, t.N_keys, s.L_scratch, dis, spare, s.L_cand, opt_forest, r, u, level);
        }
        std::vector<int> L = s.L;
        Convert_wrt_Lnmin_to_wrt_Ln_np(L);
        // Floor division for negative keys: k = -1 gives -((1+11)/12) = -1, k = -12 gives -1, and
        // k = -13 gives -2.
        const double phi = Octave_angle(k >= 0 ? k / 12 : -((-k + 11) / 12));

        if (opt_forest != 0) {
            // Ordered by the second element ascending; a stable sort keeps equal ones in their
            // produced order.
            std::stable_sort(s.L_cand.begin(), s.L_cand.end(),
                             [](const Candidate& a, const Candidate& b) { return std::get<1>(a) < std::get<1>(b); });
            int count = 0;
            for (const Candidate& cand : s.L_cand) {
                ++count;
                std::vector<int> Lc = std::get<2>(cand);
                Convert_wrt_Lnmin_to_wrt_Ln_np(Lc);
                double Xc = 0, Yc = 0;
                Calcul_Ln_to_XY(Lc, Xc, Yc);
                // A candidate below the key's pitch p is named after the key below.
                const int kc = p > std::get<0>(cand) ? k - 1 : k;
                // Stored only while a temperament is edited, for Draw_mouse to pick the nearest
                // one.
                if (t.Editing_temperament())
                    s.candidates.push_back({ Lc, std::get<2>(cand), std::get<0>(cand), Xc, Yc, kc });
                Ln_min_keys = Min(Ln_min_keys, Lc);
                Ln_max_keys = Max(Ln_max_keys, Lc);
                const double c = Get_coef2(Lc);
                const int depth = depth_of(Lc);
                TEllipse e(Xc, Yc, c * s.R);
                e.SetLineColor(C_forest);
                e.SetLineWidth(3);
                s.back_circles.push_back({ e, depth });
                TLatex name(Xc, Yc, note_name[static_cast<size_t>(pitch_class(kc))]);
                name.SetTextAlign(22);
                name.SetTextSize(c * (involves_high_primes(Lc) ? 0.6 : 1.0) * 0.05);
                name.SetTextColor(C_forest);
                s.back_texts.push_back({ name, depth });
                // The octave dot sits at 0.7 of the circle's radius, in the direction given by the
                // octave's angle.
                TEllipse dot(Xc + 0.7 * c * s.R * std::cos(phi), Yc + 0.7 * c * s.R * std::sin(phi), radius_oct);
                dot.SetLineColor(C_forest);
                dot.SetLineWidth(3);
                s.back_circles.push_back({ dot, depth });
                // count rises before the test, so N_res + 1 candidates are drawn; e.g. N_res 2
                // draws three.
                if (count > t.N_res)
                    break;
            }
        }

        double X = 0, Y = 0;
        Calcul_Ln_to_XY(L, X, Y);
        if (first) {
            Ln_min_keys = L;
            Ln_max_keys = L;
            first = false;
        } else {
            Ln_min_keys = Min(Ln_min_keys, L);
            Ln_max_keys = Max(Ln_max_keys, L);
        }
        const double c = Get_coef2(L);
        const int depth = depth_of(L);
        // Only the first key at a lattice point gets its circle and name. Each key still gets its
        // octave dot, so octaves sharing a point show one dot per angle.
        if (s.Add_position(X, Y, L)) {
            TEllipse e(X, Y, c * s.R);
            e.SetLineColor(C_ann2);
            e.SetFillColor(C_ann3);
            e.SetLineWidth(3);
            s.front_circles.push_back({ e, depth });
            TLatex name(X, Y, note_name[static_cast<size_t>(pitch_class(k))]);
            name.SetTextAlign(22);
            name.SetTextSize(c * (involves_high_primes(L) ? 0.6 : 1.0) * 0.05);
            name.SetTextColor(C_text);
            s.front_texts.push_back({ name, depth });
        }
        const double Xo = X + 0.7 * c * s.R * std::cos(phi);
        const double Yo = Y + 0.7 * c * s.R * std::sin(phi);
        TEllipse dot(Xo, Yo, radius_oct);
        dot.SetLineColor(C_ann2);
        dot.SetLineWidth(3);
        s.front_circles.push_back({ dot, depth });
        // Draw_mouse reads these dot positions and pitches later in the same paint to find the key
        // nearest the pointer. Only keys 0 to n_keys_kept - 1 are kept.
        if (k >= 0 && k < n_keys_kept)
            L_key_xyp[static_cast<size_t>(k)] = { Xo, Yo, p };
    }
}

void Netplot::Draw_notes(Scene& s, juce::Graphics& g, Tuning& t, Quorvel& q)
{
    const bool adaptive = t.temperament == 0;
    Ln_min_notes.clear();
    Ln_max_notes.clear();
    bool first = true;
    const auto& notes = q.L_notes;
    for (size_t i = 0; i < notes.size(); ++i) {
        const Note& m = notes[i];
        // A note with a non-finite pitch_n is neither drawn nor counted as a position.
        if (!std::isfinite(m.pitch_n))
            continue;
        int n_same = 0, rank = 0, unisons = 0;
        // n_same counts the notes whose difference with this one has size 1, and rank counts those
        // listed earlier. Each such note gets its own slice of the circle, e.g. with three notes
        // the second spans 2π/3 to 4π/3. Earlier notes with an identical vector shift the octave
        // dot right by 2 * radius_oct each.
        for (size_t j = 0; j < notes.size(); ++j) {
            if ((notes[j].L_n - m.L_n).size() == 1) {
                ++n_same;
                if (j < i)
                    ++rank;
            }
            if (j < i && notes[j].L_n == m.L_n)
                ++unisons;
        }
        // Keeps the arc's angles from dividing by zero.
        if (n_same == 0)
            n_same = 1;
        std::vector<int> L = m.L_n;
        Convert_wrt_Lnmin_to_wrt_Ln_np(L);
        double X = 0, Y = 0;
        Calcul_Ln_to_XY(L, X, Y);
        // The result is ignored: the note is drawn even where a key already stands, and the
        // position still takes part in the links when it is new.
        s.Add_position(X, Y, L);
        if (first) {
            Ln_min_notes = L;
            Ln_max_notes = L;
            first = false;
        } else {
            Ln_min_notes = Min(Ln_min_notes, L);
            Ln_max_notes = Max(Ln_max_notes, L);
        }
        const double c = Get_coef2(L);
        const int depth = depth_of(L);
        const int col = argb(Note_colour(p_manager != nullptr ? p_manager->p_processor : nullptr, q, i, t.col));
        TLatex name(X, Y, note_name[static_cast<size_t>(pitch_class(m.key_in))]);
        name.SetTextAlign(22);
        name.SetTextSize(c * (involves_high_primes(L) ? 0.6 : 1.0) * 0.05);
        name.SetTextColor(col);
        s.back_texts.push_back({ name, depth });
        TEllipse arc(X, Y, c * s.R, c * s.R, rank * two_pi / n_same, (rank + 1) * two_pi / n_same);
        arc.SetLineColor(col);
        // The vector {0} gets a thicker outline.
        arc.SetLineWidth(m.L_n == std::vector<int> { 0 } ? 5 : 3);
        s.front_circles.push_back({ arc, depth });
        // The clamp keeps the truncated value within int range. trunc rounds toward zero, so pitch
        // -5 falls in octave 0, unlike the keys' floor division.
        const double phi = Octave_angle(static_cast<int>(std::trunc(std::clamp(m.pitch_n, -1e6, 1e6) / 12)));
        TEllipse dot(X + 0.7 * c * s.R * std::cos(phi) + 2 * radius_oct * unisons,
                     Y + 0.7 * c * s.R * std::sin(phi), radius_oct);
        dot.SetLineColor(col);
        dot.SetLineWidth(3);
        s.front_circles.push_back({ dot, depth });
        if (m.pitch_in >= 0) {
            // Same scale as the audio pitch shift ticks: a difference of +1 or -1 lands on the
            // outer ticks at 0.15 or 0.05. A negative pitch_in draws no mark.
            const double u = 0.1 + (m.pitch_in - m.pitch_n) / 20;
            line_ndc(canvas, g, u, y_ps, u, y_ps + 0.05, col, 2, 5);
        }
        if (adaptive) {
            // When the current adaptive choice for the key is more than 0.01 from the sounding
            // pitch, a second name is written 0.4 above the note.
            const double p_now = t.Choose_pitch(m.key_in, t.N_keys);
            if (std::abs(p_now - m.pitch_n) > 0.01) {
                TLatex other(X, Y + 0.4, note_name[static_cast<size_t>(pitch_class(m.key_in))]);
                other.SetTextAlign(22);
                other.SetTextSize(0.05);
                other.SetTextColor(col);
                s.back_texts.push_back({ other, depth });
            }
        }
    }
}

// Every drawn point is joined to the plot's centre by unit lattice steps;
// the points on the way get plain node circles.
void Netplot::Draw_links(Scene& s)
{
    // Seeded with every drawn position, so the links never put a node circle over a key or note
    // already drawn.
    s.visited.clear();
    s.edges.clear();
    for (const auto& p : s.positions)
        s.visited.push_back(p.L);
    auto is_visited = [&](std::vector<int>& v) {
        for (auto& w : s.visited)
            if (Is_equal_mod_0(w, v))
                return true;
        return false;
    };
    const size_t n_positions = s.positions.size();
    for (size_t i = 0; i < n_positions; ++i) {
        std::vector<int> from = s.positions[i].L;
        std::vector<int> origin { 0 };
        auto path = Compute_path(from, origin);
        for (size_t j = 1; j < path.size(); ++j) {
            std::vector<int> A = path[j];
            std::vector<int> B = path[j - 1];
            bool known = false;
            // Edges are kept once whatever their direction. The check is a linear search, so its
            // cost grows with the square of the number of edges.
            for (auto& [ea, eb] : s.edges)
                if ((Is_equal_mod_0(ea, A) && Is_equal_mod_0(eb, B)) || (Is_equal_mod_0(ea, B) && Is_equal_mod_0(eb, A))) {
                    known = true;
                    break;
                }
            if (known)
                continue;
            s.edges.push_back({ A, B });
            double XA = 0, YA = 0, XB = 0, YB = 0;
            Calcul_Ln_to_XY(A, XA, YA);
            Calcul_Ln_to_XY(B, XB, YB);
            // A segment is drawn only when neither end has a nonzero entry at index 4 to 7. It
            // runs from 20% to 80% of the way, so it stops short of both circles, and it takes the
            // nearer (larger) of the two depths.
            if (!involves_high_primes(A) && !involves_high_primes(B)) {
                TLine l(XA + 0.2 * (XB - XA), YA + 0.2 * (YB - YA), XA + 0.8 * (XB - XA), YA + 0.8 * (YB - YA));
                l.SetLineColor(C_l);
                l.SetLineStyle(1);
                l.SetLineWidth(2);
                s.lines.push_back({ l, std::max(depth_of(A), depth_of(B)) });
            }
            // A point on the path gets a node circle the first time it is met, even when its
            // segment was not drawn.
            for (auto* v : { &A, &B }) {
                if (is_visited(*v))
                    continue;
                s.visited.push_back(*v);
                const double X = v == &A ? XA : XB;
                const double Y = v == &A ? YA : YB;
                TEllipse node(X, Y, Get_coef2(*v) * s.R);
                node.SetLineColor(C_ann2);
                node.SetFillColor(C_ann3);
                node.SetLineWidth(2);
                s.front_circles.push_back({ node, depth_of(*v) });
            }
        }
    }
}
