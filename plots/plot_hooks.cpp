// The temperament engine's and the sound editor's calls towards the plots of
// their instance.

#include <algorithm>
#include <mutex>

#include "hub/com.h"
#include "hub/manager.h"
#include "plots/plot_links.h"
#include "plots/tunplot.h"
#include "instance/instance.h"
#include "sound/edsyn.h"
#include "sound/sound_links.h"
#include "tuning/print.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

Plot_links plot_links;

std::uint32_t Note_colour(const Instance* p, const Quorvel& q, std::size_t i, std::uint32_t own_colour)
{
    const Note_owner mine = p != nullptr && p->tuning1 != nullptr ? p->tuning1->Owner() : nullptr;
    if (mine != nullptr && q.Owner_of(i) == mine)
        return own_colour;
    return i < q.L_notes.size() ? q.L_notes[i].col : own_colour;
}

void Install_plot_links()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // After the manager's copies from the audio side.
        manager_links.redraw_plots = [](Manager& m) {
            if (m.p_tuning != nullptr && tuning_links.redraw_plots)
                tuning_links.redraw_plots(*m.p_tuning);
        };
        // Each tick: the windows whose content asked for a redraw.
        manager_links.repaint = [](Manager& m) {
            Instance* p = m.p_processor;
            if (p == nullptr)
                return;
            if (m.p_com != nullptr && p->tunplot != nullptr && p->tunplot->redraw >= 1
                && m.p_com->Tunplot_Dessin_window != nullptr) {
                if (m.verbose)
                    Print_out() << "ask for tunplot-repaint()" << '\n';
                m.p_com->Tunplot_Dessin_window->repaint();
            }
            if (plot_links.repaint_others)
                plot_links.repaint_others(*p, m.verbose != 0);
        };
        tuning_links.redraw_plots = [](Tuning& t) {
            Instance* p = t.p_processor;
            if (p == nullptr)
                return;
            if (p->tunplot != nullptr)
                p->tunplot->redraw = 1;
            if (plot_links.netplot_redraw)
                plot_links.netplot_redraw(*p);
        };
        // A sound chosen for the built-in synthesizer shows the octaves of its
        // instrument, with or without an editor.
        sound_links.set_plot_octaves = [](EdSyn& e, int o_min, int o_max) {
            Instance* p = e.processor;
            if (p == nullptr || p->tunplot == nullptr)
                return;
            p->tunplot->o_min = o_min;
            p->tunplot->o_max = o_max;
            p->tunplot->af_o_min();
            // The lattice plot took the range too: its own slider shows it.
            if (p->p_com != nullptr)
                p->p_com->slot("Netplot_o_min").refresh();
        };
        // Candidates must exist while editing, and the staff shows none.
        tuning_links.edit_temperament_plots = [](Tuning& t, bool editing) {
            Instance* p = t.p_processor;
            if (p == nullptr || p->tunplot == nullptr)
                return;
            Tunplot& plot = *p->tunplot;
            auto refresh = [&t](const char* binding) {
                if (t.p_com != nullptr && tuning_links.refresh_widget)
                    tuning_links.refresh_widget(t, binding);
            };
            if (editing) {
                if (plot.width_forest < 2) {
                    plot.width_forest = 2;
                    refresh("Tunplot_width_forest");
                    plot.redraw = 1;
                }
                if (plot.opt_staff == 1) {
                    plot.opt_staff = 0;
                    refresh("Tunplot_opt_staff");
                    plot.redraw = 1;
                }
            } else {
                plot.width_forest = 1;
                refresh("Tunplot_width_forest");
                plot.redraw = 1;
            }
            if (plot_links.netplot_edit_temperament)
                plot_links.netplot_edit_temperament(*p, editing);
        };
    });
}
