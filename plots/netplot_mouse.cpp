// The lattice plot as an instrument: the window's mouse handlers record the
// event, and the next paint acts on it (nearest key, played notes, wheel,
// temperament editing).

#include <algorithm>
#include <cmath>

#include "instance/manager_view.h"
#include "plots/netplot.h"
#include "plots/netplot_scene.h"
#include "plots/plot_common.h"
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

} // namespace

void Netplot::Mouse_down(int x, int y)
{
    if (clicked == 1 || !plot_common::Pointer_to(*this, x, y))
        return;
    clicked = 1;
    Repaint_window();
}

void Netplot::Mouse_move(int x, int y)
{
    if (plot_common::Pointer_to(*this, x, y))
        Repaint_window();
}

void Netplot::Mouse_exit()
{
    if (!plot_common::Pointer_gone(*this))
        return;
    Repaint_window();
    if (p_manager != nullptr && p_manager->p_tunplot != nullptr) {
        p_manager->p_tunplot->key_from_netplot = -1;
        p_manager->p_tunplot->redraw = 1;
    }
}

void Netplot::Mouse_wheel(float delta_y)
{
    plot_common::Wheel_turn(*this, delta_y);
    Repaint_window();
}

void Netplot::Draw_mouse(Scene& s, Tuning& t, Quorvel& q)
{
    const bool editing = t.Editing_temperament();
    Tunplot* tunplot = p_manager != nullptr ? p_manager->p_tunplot : nullptr;
    auto mark = [&](double X, double Y, int colour, int depth) {
        TMarker m(X, Y, 20);
        m.SetMarkerColor(colour);
        m.SetMarkerSize(8);
        s.marks.push_back({ m, depth });
    };
    auto selection_circle = [&](std::vector<int> L, double& X, double& Y, double& c) {
        Calcul_Ln_to_XY(L, X, Y);
        c = Get_coef2(L);
        s.Add_position(X, Y, L);
        TEllipse e(X, Y, c * s.R);
        e.SetLineColor(C_cand);
        e.SetLineWidth(3);
        s.front_circles.push_back({ e, depth_of(L) });
    };

    if (px < 0 || py < 0) {
        if (key_from_tunplot < 0)
            return;
        if (key_from_tunplot < n_keys_kept) {
            const auto& xyp = L_key_xyp[static_cast<size_t>(key_from_tunplot)];
            mark(xyp[0], xyp[1], C_select, depth_of(Ln_max_keys));
        }
        if (editing && !Ln_from_tunplot.empty()) {
            // The pitch plot hands its candidate as the choice of pitch gives
            // it; it is marked where this plot draws that candidate.
            std::vector<int> L = Ln_from_tunplot;
            Convert_wrt_Lnmin_to_wrt_Ln_np(L);
            double X = 0, Y = 0, c = 1;
            selection_circle(L, X, Y, c);
            const double phi = Octave_angle(oct_from_tunplot);
            mark(X + 0.7 * c * s.R * std::cos(phi), Y + 0.7 * c * s.R * std::sin(phi), C_cand, depth_of(L));
            Ln_min_keys = Min(Ln_min_keys, L);
            Ln_max_keys = Max(Ln_max_keys, L);
        }
        return;
    }

    // The key whose octave dot is nearest; on a tie the lower key.
    double d = 100;
    int k_best = -1;
    double X_best = 0, Y_best = 0, p_best = 0;
    for (int k = std::max(0, 12 * o_min); k < 12 * o_max + 12 && k < n_keys_kept; ++k) {
        const auto& xyp = L_key_xyp[static_cast<size_t>(k)];
        const double dk = std::abs(x_mouse - xyp[0]) + std::abs(y_mouse - xyp[1]);
        if (dk < d) {
            d = dk;
            k_best = k;
            X_best = xyp[0];
            Y_best = xyp[1];
            p_best = xyp[2];
        }
    }
    if (tunplot != nullptr) {
        tunplot->key_from_netplot = k_best;
        tunplot->redraw = 1;
    }

    Ln_select.clear();
    int k_sel = 60;
    const Scene::Offered* chosen = nullptr;
    if (editing)
        for (const auto& c : s.candidates) {
            const double dc = std::abs(c.X - x_mouse) + std::abs(c.Y - y_mouse);
            if (chosen == nullptr || dc < d) {
                d = dc;
                chosen = &c;
                Ln_select = c.L_drawn;
                k_sel = c.key;
            }
        }

    if (clicked == 1 && !editing) {
        // No key in the range (an empty octave range) has nothing to play.
        if (k_best >= 0) {
            std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
            L_midi_messages.push_back({ byte(0x90 + t.ch_in), byte(k_best), byte(t.vel_last) });
            L_midi_messages.push_back({ byte(0xB0 + t.ch_in), 2, byte(t.vel_last) });
        }
        clicked = 0;
    } else if (clicked == 1 && editing) {
        const int k1 = k_sel, k2 = k_sel + 1;
        Instance* p = p_manager != nullptr ? p_manager->p_processor : nullptr;
        // Without a candidate there is nothing to put into the table (an empty
        // vector must never reach it), and both keys must be MIDI keys.
        if (chosen != nullptr && k1 >= 0 && k2 <= 127 && p != nullptr) {
            std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
            const char* n1 = note_name[static_cast<size_t>(pitch_class(k1))];
            const char* n2 = note_name[static_cast<size_t>(pitch_class(k2))];
            Question question { "Question to modify the temperament",
                                std::string("you have selected a note in the interval [") + n1 + "," + n2
                                    + "]. Choose which note to replace:",
                                n1, n2 };
            std::weak_ptr<int> token = alive;
            Ask_question(question, [this, token, k1, k2, kept = Ln_select](int choice) {
                if (token.expired())
                    return;
                Answer(choice, k1, k2, kept);
            });
            // The candidate itself is played: its vector from the lattice's origin.
            std::vector<int> L = chosen->L_n + q.Ln_min;
            p->Add_STM_message_note_on(t.ch_in, k1, L, t.leader, 0, 0, 100, 0.0, L_midi_messages);
        }
        clicked = 0;
    }

    if (!editing)
        mark(X_best, Y_best, C_select, depth_of(Ln_max_keys));
    if (tunplot != nullptr)
        tunplot->pitch_from_netplot = -1.0;
    if (editing && chosen != nullptr) {
        double X = 0, Y = 0, c = 1;
        selection_circle(Ln_select, X, Y, c);
        if (tunplot != nullptr)
            tunplot->pitch_from_netplot = chosen->pitch;
    }

    for (const Note& n : q.L_notes) {
        if (n.ch_in != t.ch_in || std::abs(n.pitch_n - p_best) >= 0.001)
            continue;
        int v = n.vel;
        // Every paint repeats this while the pointer stays: only a new value
        // is the musician's change, or the repeat would undo the breath
        // played since.
        if (t.vel_last != v) {
            t.vel_last = v;
            t.Mark_changed(Tuning::carried_vel_last);
        }
        manager_changed(t);
        if (wheel == 1)
            v = std::min(v + 5, 127);
        else if (wheel == -1)
            v = std::max(v - 5, 1);
        if (wheel != 0) {
            std::lock_guard<std::mutex> lock(mtx_L_midi_messages);
            L_midi_messages.push_back({ byte(0xB0 + n.ch_in), 9, byte(n.ch_out) });
            L_midi_messages.push_back({ byte(0xB0 + n.ch_in), 2, byte(v) });
            wheel = 0;
        }
        break;
    }
    if (wheel == 1 || wheel == -1) {
        t.vel_last = wheel == 1 ? std::min(t.vel_last + 5, 127) : std::max(t.vel_last - 5, 0);
        t.Mark_changed(Tuning::carried_vel_last);
        wheel = 0;
        manager_changed(t);
    }
}

// The question's answer: the chosen key of the fixed temperament takes the
// candidate as drawn (relative to the temperament's centre), on the editor
// side and then on the audio side.
void Netplot::Answer(int choice, int k1, int k2, const std::vector<int>& L_kept)
{
    if (choice != 0 && choice != 1)
        return;
    Tuning* tp = editor_tuning();
    if (tp == nullptr || tp->temperament <= 0 || L_kept.empty())
        return;
    Tuning& t = *tp;
    const auto index = static_cast<size_t>(t.temperament);
    if (index >= t.L_temperaments.size() || t.L_temperaments[index].size() != 12)
        return;
    std::vector<std::vector<int>> T = t.L_temperaments[index];
    T[static_cast<size_t>(pitch_class(choice == 0 ? k1 : k2))] = L_kept;
    Tuning::Compute_Ln0(T);
    t.L_temperaments[index] = T;
    redraw = 1;
    Instance* p = p_manager != nullptr ? p_manager->p_processor : nullptr;
    if (p != nullptr && p->tuning1 != nullptr) {
        std::lock_guard<std::mutex> lock(p->mtx_tuning1);
        p->tuning1->L_temperament_names = t.L_temperament_names;
        p->tuning1->L_temperaments = t.L_temperaments;
    }
}
