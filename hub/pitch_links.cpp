// The manager's tick, the display windows and the pitch plot reach the pitch
// detection of their instance through these hooks.

#include "hub/pitch_links.h"

#include <mutex>

#include "hub/com.h"
#include "hub/manager.h"
#include "pitch/pitch.h"
#include "plots/plot_links.h"
#include "plots/windows.h"
#include "instance/instance.h"
#include "tuning/print.h"

namespace {

void Pitch_tick(Manager& m)
{
    Instance* p = m.p_processor;
    if (p == nullptr || p->pitch == nullptr || p->pitch1 == nullptr)
        return;
    Pitch& editor = *p->pitch;
    Pitch& audio = *p->pitch1;
    // Only the audio side's flag is written by the audio thread; reading it
    // under the mutex keeps it in step with the results it announces.
    {
        std::lock_guard<std::mutex> lock(p->mtx_pitch1);
        if (audio.results_changed >= 1) {
            if (m.verbose)
                Print_out() << "Manager::Data_processor_pitch_to_manager()" << '\n';
            audio.Copy_results_to(editor);
        }
    }
    if (editor.settings_changed >= 1) {
        if (m.verbose)
            Print_out() << "Manager::Data_pitch_manager_to_processor()" << '\n';
        std::lock_guard<std::mutex> lock(p->mtx_pitch1);
        editor.Copy_settings_to(audio);
    }
    if (editor.opt_slide_flute == 2)
        editor.Ajust_slide_position();
}

void Pitch_repaint(Manager& m)
{
    Com* c = m.p_com;
    if (c == nullptr || c->p_pitch == nullptr)
        return;
    if (c->Pitch_Display_slider_pos_window != nullptr)
        c->Pitch_Display_slider_pos_window->repaint();
    if (c->p_pitch->display_changed < 1)
        return;
    const std::pair<juce::Component*, const char*> displays[] = {
        { c->Pitch_Display_Correlation_window, "ask for Pitch_Display_Correlation" },
        { c->Pitch_Display_Signal_window, "ask for Pitch_Display_Signal" },
        { c->Pitch_Display_FT_window, "ask for Pitch_Display_FT" },
    };
    for (const auto& [window, trace] : displays)
        if (window != nullptr) {
            if (m.verbose)
                Print_out() << trace << '\n';
            window->repaint();
        }
}

void Pitch_display(Com& c, int which, juce::Graphics& g)
{
    Pitch* p = c.p_pitch;
    if (p == nullptr) {
        g.fillAll(juce::Colours::black);
        return;
    }
    switch (which) {
        case 0: p->Display_Signal(g); break;
        case 1: p->Display_Correlation(g); break;
        case 2: p->Display_FT(g); break;
        case 3: p->Display_slider_pos(g); break;
        default: break;
    }
}

// The pitch plot draws the slide's reach beside a note the slide moved: only
// while the editor-side detection follows the slide flute.
bool Slide_range(Instance& p, double& pitch_low, double& pitch_high)
{
    if (p.pitch == nullptr || p.pitch->opt_slide_flute < 1)
        return false;
    pitch_low = p.pitch->pitch_low;
    pitch_high = p.pitch->pitch_high;
    return true;
}

} // namespace

void Install_pitch_links()
{
    static std::once_flag once;
    std::call_once(once, [] {
        manager_links.pitch_tick = &Pitch_tick;
        manager_links.pitch_repaint = &Pitch_repaint;
        window_links.pitch_display = &Pitch_display;
        plot_links.slide_range = &Slide_range;
    });
}
