// The pitch plot as an instrument: the window's mouse handlers record the
// event, and the next paint acts on it (pointer bar, played notes, wheel,
// temperament editing).

#include <algorithm>
#include <cmath>
#include <sstream>

#include "plots/plot_common.h"
#include "plots/plot_links.h"
#include "plots/question_box.h"
#include "plots/tunplot.h"
#include "instance/instance.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

using plot_common::pitch_class;
using plot_common::byte;
using plot_common::manager_changed;

void bar(TCanvas& c, juce::Graphics& g, double x, double y1, double y2, int colour)
{
    TLine l(x, y1, x, y2);
    l.SetLineColor(colour);
    l.SetLineWidth(4);
    l.SetLineStyle(1);
    l.Draw(c, g);
}

void dot(TCanvas& c, juce::Graphics& g, double x, double y, int colour)
{
    TMarker m(x, y, 20);
    m.SetMarkerColor(colour);
    m.SetMarkerSize(8);
    m.Draw(c, g);
}

} // namespace

void Tunplot::Mouse_down(int x, int y)
{
    if (clicked == 1 || !plot_common::Pointer_to(*this, x, y))
        return;
    clicked = 1;
    Repaint_window();
}

void Tunplot::Mouse_move(int x, int y)
{
    if (plot_common::Pointer_to(*this, x, y))
        Repaint_window();
}

void Tunplot::Mouse_exit()
{
    if (!plot_common::Pointer_gone(*this))
        return;
    Repaint_window();
    if (p_processor != nullptr) {
        if (plot_links.netplot_key)
            plot_links.netplot_key(*p_processor, -1);
        if (plot_links.netplot_candidate)
            plot_links.netplot_candidate(*p_processor, {}, 0);
    }
}

void Tunplot::Mouse_wheel(float delta_y)
{
    plot_common::Wheel_turn(*this, delta_y);
    Repaint_window();
}

void Tunplot::Draw_pointer(juce::Graphics& g, Tuning& t, Quorvel& q)
{
    const bool editing = t.Editing_temperament();
    if (px < 0 || py < 0) {
        if (key_from_netplot < 0 || key_from_netplot >= n_keys_kept)
            return;
        const auto [pk, ok] = L_key_pitch_row[static_cast<size_t>(key_from_netplot)];
        bar(canvas, g, modulo(pk, 12.0), ok, ok + t.vel_last / 127.0, colors[14]);
        if (editing && pitch_from_netplot > 0 && std::isfinite(pitch_from_netplot)) {
            const int m = (o_min + o_max) / 2;
            pitch_from_netplot -= 12.0 * std::floor((pitch_from_netplot - 12.0 * m) / 12.0);
            double x = 0, y = 0, dy = 0;
            Convert_pd_to_xy(pitch_from_netplot, 0, x, y, dy);
            dot(canvas, g, x, y, colors[15]);
        }
        return;
    }

    // Row, velocity and pitch under the pointer.
    const double Y = std::clamp(y_mouse, static_cast<double>(o_min), static_cast<double>(o_max + 1));
    const double X = std::clamp(x_mouse, 0.0, 11.0);
    const int o = static_cast<int>(std::floor(Y));
    const int v = std::max(1, static_cast<int>((Y - o) * 127));
    const double P = X + 12.0 * o;

    // The key of that row whose mark is nearest; on a tie the lower key.
    int k_sel = -1;
    double p_sel = 0.0;
    double best = 100.0;
    for (int k = std::max(0, 12 * o_min); k <= 12 * o_max + 11 && k < n_keys_kept; ++k) {
        const auto& [pitch, row] = L_key_pitch_row[static_cast<size_t>(k)];
        if (row == o && std::abs(P - pitch) < best) {
            best = std::abs(P - pitch);
            k_sel = k;
            p_sel = pitch;
        }
    }
    if (p_processor != nullptr && plot_links.netplot_key)
        plot_links.netplot_key(*p_processor, k_sel);

    // The candidate under the pointer, among the N_res most consonant in the rows.
    std::vector<int> L_sel;
    double p_cand = 0.0, dy_cand = 0.0;
    if (editing && k_sel >= 0) {
        L_cand.clear();
        double dis = 0, r = 0, s = 0;
        int spare = 0, level = 0;
        t.Choose_pitch(k_sel, t.N_keys, L_n, dis, spare, L_cand, width_forest > 0 ? 1 : 0, r, s, level);
        std::stable_sort(L_cand.begin(), L_cand.end(), sort_l_xd_by_dis);
        double nearest = 100.0;
        int looked = 0;
        for (const auto& c : L_cand) {
            if (looked >= t.N_res)
                break;
            double xc = 0, yc = 0, dyc = 0;
            Convert_pd_to_xy(std::get<0>(c), std::get<1>(c), xc, yc, dyc);
            if (yc < o_min || yc > o_max)
                continue;
            ++looked;
            const double u = xc + 12.0 * o;
            if (std::abs(P - u) < nearest) {
                nearest = std::abs(P - u);
                p_cand = u;
                dy_cand = dyc;
                L_sel = std::get<2>(c);
            }
        }
    }

    if (clicked == 1 && !editing) {
        // A key outside MIDI's range has nothing to play.
        if (k_sel >= 0 && k_sel <= 127) {
            std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
            L_midi_messages.push_back({ byte(0x90 + t.ch_in), byte(k_sel), byte(v) });
            L_midi_messages.push_back({ byte(0xB0 + t.ch_in), 2, byte(v) });
        }
        clicked = 0;
    } else if (clicked == 1 && editing) {
        int a = k_sel, b = k_sel;
        if (P > p_sel)
            b = k_sel + 1;
        else
            a = k_sel - 1;
        // Both keys must be MIDI keys, and an empty vector must never reach
        // the temperament table: such a click asks nothing and plays nothing.
        if (k_sel >= 0 && a >= 0 && b <= 127 && !L_sel.empty() && p_processor != nullptr) {
            std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
            std::vector<int> L_abs = L_sel + q.Ln_min;
            Question question { "Question to modify the temperament",
                                std::string("you have selected a note in the interval [")
                                    + note_name[static_cast<size_t>(pitch_class(a))] + ","
                                    + note_name[static_cast<size_t>(pitch_class(b))]
                                    + "]. Choose which note to replace:",
                                note_name[static_cast<size_t>(pitch_class(a))],
                                note_name[static_cast<size_t>(pitch_class(b))] };
            std::weak_ptr<int> token = alive;
            Ask_question(question, [this, token, a, b, L_abs](int choice) {
                if (token.expired())
                    return;
                Answer(choice, a, b, L_abs);
            });
            p_processor->Add_STM_message_note_on(t.ch_in, a, L_abs, t.leader, 0, 0, v, 0.0, L_midi_messages);
        }
        clicked = 0;
    }

    bar(canvas, g, modulo(p_sel, 12.0), o, o + v / 127.0, colors[14]);
    if (editing) {
        const double xc = modulo(p_cand, 12.0);
        bar(canvas, g, xc, o, o + v / 127.0, colors[15]);
        dot(canvas, g, xc, o + dy_cand, colors[15]);
        if (p_processor != nullptr && plot_links.netplot_candidate)
            plot_links.netplot_candidate(*p_processor, L_sel, o);
    }

    // The sounding note under the pointer, played on the instance's channel.
    for (const Note& n : q.L_notes) {
        if (n.ch_in != t.ch_in || std::abs(n.pitch_n - p_sel) >= 0.001)
            continue;
        // Every paint repeats this while the pointer stays: only a new value
        // is the musician's change, or the repeat would undo the breath
        // played since.
        if (t.vel_last != n.vel) {
            t.vel_last = n.vel;
            t.Mark_changed(Tuning::carried_vel_last);
        }
        manager_changed(t);
        if (opt_display_note_properties == 1) {
            std::ostringstream s;
            s << "note: ch_in=" << n.ch_in << " key_in=" << n.key_in << " vel=" << n.vel << " x_in=" << n.pitch_in
              << "  x_n=" << n.pitch_n << "  x_out=" << n.pitch_out << " key_n=" << n.key_n
              << " ch_out=" << n.ch_out << " key_out=" << n.key_out << "\n";
            TLatex l(0, 0, "");
            l.SetTextSize(0.01);
            l.SetTextColor(static_cast<int>(n.col));
            l.DrawLatexNDC(canvas, g, 0.1, 0.01, s.str());
        }
        if (wheel != 0) {
            const int w = wheel > 0 ? std::min(n.vel + 5, 127) : std::max(n.vel - 5, 1);
            std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
            L_midi_messages.push_back({ byte(0xB0 + n.ch_in), 9, byte(n.ch_out) });
            L_midi_messages.push_back({ byte(0xB0 + n.ch_in), 2, byte(w) });
            wheel = 0;
        }
        break;
    }
    if (wheel != 0) {
        t.vel_last = wheel > 0 ? std::min(t.vel_last + 5, 127) : std::max(t.vel_last - 5, 0);
        t.Mark_changed(Tuning::carried_vel_last);
        wheel = 0;
        manager_changed(t);
    }
}

// The question's answer: the chosen key of the fixed temperament takes the
// candidate, on the editor side and then on the audio side. `L_abs` is the
// candidate's vector from the lattice's origin; the temperament keeps its
// entries relative to its own reference, so that is where the candidate goes.
void Tunplot::Answer(int choice, int a, int b, const std::vector<int>& L_abs)
{
    Tuning* tp = editor_tuning();
    if (choice != 0 && choice != 1)
        return;
    if (tp == nullptr || tp->temperament <= 0 || L_abs.empty())
        return;
    Tuning& t = *tp;
    const auto index = static_cast<size_t>(t.temperament);
    if (index >= t.L_temperaments.size() || t.L_temperaments[index].size() != 12)
        return;
    std::vector<std::vector<int>> T = t.L_temperaments[index];
    T[static_cast<size_t>(pitch_class(choice == 0 ? a : b))] = L_abs - t.Ln_ref;
    Tuning::Compute_Ln0(T);
    t.L_temperaments[index] = T;
    redraw = 1;
    if (p_processor != nullptr && p_processor->tuning1 != nullptr) {
        std::lock_guard<std::mutex> lock(p_processor->mtx_tuning1);
        p_processor->tuning1->L_temperament_names = t.L_temperament_names;
        p_processor->tuning1->L_temperaments = t.L_temperaments;
    }
}
