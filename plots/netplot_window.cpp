// The lattice plot as the hub shows it: its window, and the calls of the
// manager, of the pitch plot and of the window towards it.

#include <mutex>

#include "hub/com.h"
#include "hub/manager.h"
#include "instance/instance.h"
#include "plots/netplot.h"
#include "plots/plot_links.h"
#include "plots/windows.h"
#include "tuning/print.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

// Finds the lattice plot of instance p through its manager. The result is null when there is no
// manager or when the manager holds no lattice plot, and each hook below then does nothing.
Netplot* Plot_of(Instance& p)
{
    return p.manager != nullptr ? p.manager->p_netplot : nullptr;
}

} // namespace

void Install_netplot_links()
{
    // plot_links, manager_links and window_links are shared by every instance, and each lambda
    // takes its instance, manager or Com as an argument. Because of the static once_flag, building
    // further lattice plots does not assign the hooks again.
    static std::once_flag once;
    std::call_once(once, [] {
        // The range is stored as given, with no check that o_min is at most o_max.
        plot_links.netplot_octaves = [](Instance& p, int o_min, int o_max) {
            if (Netplot* n = Plot_of(p)) {
                n->o_min = o_min;
                n->o_max = o_max;
                n->redraw = 1;
            }
        };
        plot_links.netplot_key = [](Instance& p, int key) {
            if (Netplot* n = Plot_of(p)) {
                // A key of -1, meaning none, is stored unchanged like any other key.
                n->key_from_tunplot = key;
                n->redraw = 1;
            }
        };
        plot_links.netplot_candidate = [](Instance& p, const std::vector<int>& Ln, int oct) {
            if (Netplot* n = Plot_of(p)) {
                // The vector is copied into the plot, so the caller's vector may change
                // afterwards, and an empty vector clears the stored candidate.
                n->Ln_from_tunplot = Ln;
                n->oct_from_tunplot = oct;
                n->redraw = 1;
            }
        };
        plot_links.netplot_redraw = [](Instance& p) {
            if (Netplot* n = Plot_of(p))
                n->redraw = 1;
        };
        // The candidates are the forest: editing shows it, leaving hides it.
        plot_links.netplot_edit_temperament = [](Instance& p, bool editing) {
            Netplot* n = Plot_of(p);
            if (n == nullptr)
                return;
            n->opt_forest = editing ? 1 : 0;
            n->redraw = 1;
            // The widget is refreshed only when the tuning, its Com and the refresh hook all
            // exist; otherwise only the plot's fields change.
            if (p.tuning != nullptr && p.tuning->p_com != nullptr && tuning_links.refresh_widget)
                tuning_links.refresh_widget(*p.tuning, "Netplot_opt_forest");
        };
        plot_links.repaint_others = [](Instance& p, bool verbose) {
            Netplot* n = Plot_of(p);
            // Repaints only when a redraw has been asked for and the window exists. This lambda
            // does not reset redraw.
            if (n != nullptr && n->redraw >= 1 && n->p_com != nullptr && n->p_com->Netplot_Dessin_window != nullptr) {
                if (verbose)
                    Print_out() << "ask for netplot-repaint()" << '\n';
                // repaint() only asks JUCE to paint the window later; Dessin then runs through
                // window_links.netplot_dessin.
                n->p_com->Netplot_Dessin_window->repaint();
            }
        };
        manager_links.reset_range = [](Manager& m) {
            // This only sets a flag; the lattice plot's own code acts on it.
            if (m.p_netplot != nullptr)
                m.p_netplot->reset_range = 1;
        };
        window_links.netplot_dessin = [](Com& c, juce::Graphics& g) {
            // A window whose Com holds no lattice plot is still painted, in black.
            if (c.p_netplot != nullptr)
                c.p_netplot->Dessin(g);
            else
                g.fillAll(juce::Colours::black);
        };
        window_links.netplot_mouse_move = [](Com& c, int x, int y) {
            // Pointer events are dropped when no lattice plot is attached.
            if (c.p_netplot != nullptr)
                c.p_netplot->Mouse_move(x, y);
        };
        window_links.netplot_mouse_exit = [](Com& c) {
            if (c.p_netplot != nullptr)
                c.p_netplot->Mouse_exit();
        };
        window_links.netplot_mouse_down = [](Com& c, int x, int y) {
            if (c.p_netplot != nullptr)
                c.p_netplot->Mouse_down(x, y);
        };
        window_links.netplot_mouse_wheel = [](Com& c, float delta_y) {
            if (c.p_netplot != nullptr)
                c.p_netplot->Mouse_wheel(delta_y);
        };
    });
}

juce::Component* Netplot::Window() const
{
    // Null when the plot has no Com or the Com holds no window yet.
    return p_com != nullptr ? p_com->Netplot_Dessin_window : nullptr;
}

int Netplot::Window_mode() const
{
    // dynamic_cast gives null for a missing window or another component type, so mode 0 also
    // stands for "no window".
    auto* w = dynamic_cast<TCanvas_Netplot_Dessin*>(Window());
    return w != nullptr ? w->mode : 0;
}

void Netplot::Show_box()
{
    // The instance is reached through the manager, and the post needs it as well as the plot's
    // Com, so nothing happens without both.
    Instance* p = p_manager != nullptr ? p_manager->p_processor : nullptr;
    if (p == nullptr || p_com == nullptr)
        return;
    // The pair of each slider, read when the call runs: the latest frame.
    Com::post(*p, [](Com& c) {
        // The lambda captures nothing, so it uses only the Com it is called with: the pairs of the
        // x, y and z minimum sliders.
        for (const int i : { binding_index::Netplot_x_min, binding_index::Netplot_y_min, binding_index::Netplot_z_min })
            c.show_pair(i);
    });
}

void Netplot::Repaint_window()
{
    if (juce::Component* w = Window())
        w->repaint();
}
