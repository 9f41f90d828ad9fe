// The hub's show-hide functions of the nine window bindings. Message thread only.

#include "hub/com.h"
#include "plots/windows.h"

namespace {

void Caption(juce::TextButton* button, const char* text)
{
    if (button != nullptr)
        button->setButtonText(text);
}

// A desktop window's rectangle where it can be seen: within the screen that
// holds most of it (a rectangle kept from a larger screen lies past its
// edges). Moved, and made smaller only where it is larger. A size outside the
// window's limits (a state's zero or less) becomes the nearest within them.
juce::Rectangle<int> Seen(juce::Component& w, const Window_rect& r)
{
    juce::Rectangle<int> bounds { r.cx, r.cy, r.wx, r.wy };
    if (auto* window = dynamic_cast<juce::ResizableWindow*>(&w))
        if (const juce::ComponentBoundsConstrainer* limits = window->getConstrainer())
            bounds.setSize(juce::jlimit(limits->getMinimumWidth(), limits->getMaximumWidth(), bounds.getWidth()),
                           juce::jlimit(limits->getMinimumHeight(), limits->getMaximumHeight(), bounds.getHeight()));
    if (const auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect(bounds))
        return bounds.constrainedWithin(screen->userArea);
    return bounds;
}

// Puts a window made off the desktop onto it, at its rectangle (kept on the
// screen). Everything about the window is settled first and the desktop comes
// last, so that it is mapped once, where it belongs: an always-on-top flag set
// on a window already on the desktop makes JUCE create its X window anew.
void Show_on_desktop(juce::DocumentWindow& w, Com& com, Window_id id, bool on_top)
{
    w.setAlwaysOnTop(on_top);
    if (const Window_rect* r = Rect_of(&com, id))
        w.setBoundsConstrained(Seen(w, *r));
    w.setResizable(true, true);
    w.setVisible(true);
    w.addToDesktop();
}

// A two-state window: delete it when open; otherwise make it at its rectangle.
// The displays stay above the host's windows while the user plays; a log is
// read beside the editor and does not cover its tabs.
template <class Window>
void Toggle(Com& com, juce::Component*& member, juce::TextButton* button, Window_id id, const char* title,
            bool on_top = true)
{
    const juce::String t(title);
    if (member != nullptr) {
        juce::Component* w = member;
        member = nullptr;
        delete w;
        Caption(button, ("Show " + t).toRawUTF8());
        return;
    }
    auto* w = new Window(&com, t, juce::Colours::transparentBlack, all_buttons, true);
    member = w;
    Show_on_desktop(*w, com, id, on_top);
    Caption(button, ("Close " + t).toRawUTF8());
}

// A plot window: none, then a panel of the root page, then a desktop window.
template <class Window>
void Cycle(Com& com, juce::Component*& member, juce::TextButton* button, Window_id id, const char* name, int left)
{
    const juce::String n(name);
    if (member == nullptr) {
        // A panel of the root page: it never goes to the desktop. A window
        // inside a component casts its shadow with components of its own,
        // which would lie past the editor's right edge.
        auto* w = new Window(&com, n, juce::Colours::transparentBlack, all_buttons, true);
        w->setDropShadowEnabled(false);
        member = w;
        if (com.pages[0] != nullptr)
            com.pages[0]->addAndMakeVisible(w);
        w->setBounds(left, 60, 500, 400);
        w->mode = 0;
        Caption(button, ("External " + n).toRawUTF8());
        return;
    }
    auto* current = dynamic_cast<Window*>(member);
    if (current == nullptr)
        return;
    if (current->mode == 0) {
        member = nullptr;
        delete current;
        auto* w = new Window(&com, n, juce::Colours::transparentBlack, all_buttons, true);
        member = w;
        w->mode = 1;
        Show_on_desktop(*w, com, id, true);
        Caption(button, ("Delete " + n).toRawUTF8());
    } else if (current->mode == 1) {
        member = nullptr;
        delete current;
        Caption(button, ("Internal " + n).toRawUTF8());
    }
}

} // namespace

void Place_open_windows(Com& com)
{
    struct Open_window {
        juce::Component* Com::*member;
        Window_id id;
    };
    static constexpr Open_window windows[] = {
        { &Com::Tuning_s_MM_window, Window_id::Tuning_s_MM },
        { &Com::Tuning_s_EC_window, Window_id::Tuning_s_EC },
        { &Com::Pitch_Display_Signal_window, Window_id::Pitch_Display_Signal },
        { &Com::Pitch_Display_Correlation_window, Window_id::Pitch_Display_Correlation },
        { &Com::Pitch_Display_FT_window, Window_id::Pitch_Display_FT },
        { &Com::Pitch_Display_slider_pos_window, Window_id::Pitch_Display_slider_pos },
        { &Com::Tunplot_Dessin_window, Window_id::Tunplot_Dessin },
        { &Com::Netplot_Dessin_window, Window_id::Netplot_Dessin },
        { &Com::Markov_Draw_plugins_window, Window_id::Markov_Draw_plugins },
    };
    for (const Open_window& o : windows) {
        juce::Component* w = com.*o.member;
        Window_rect* r = Rect_of(&com, o.id);
        // A plot's panel lies where the root page lays it, as in an editor
        // opened on the project: its rectangle is where the plot goes once
        // detached (a project saved before any editor opened holds the
        // instance's first one, which would lay the panel over the top row).
        auto* window = dynamic_cast<juce::ResizableWindow*>(w);
        if (window == nullptr || r == nullptr || !window->isOnDesktop())
            continue;
        // The window writes where it lands back as it moves.
        const Window_rect restored = *r;
        window->setBoundsConstrained(Seen(*window, restored));
        *r = restored;
    }
}

void Com::Show_Hide_Window_Tuning_s_MM()
{
    Toggle<TCanvas_Tuning_s_MM>(*this, Tuning_s_MM_window, Tuning_s_MM, Window_id::Tuning_s_MM, "MM messages",
                                 false);
}

void Com::Show_Hide_Window_Tuning_s_EC()
{
    Toggle<TCanvas_Tuning_s_EC>(*this, Tuning_s_EC_window, Tuning_s_EC, Window_id::Tuning_s_EC, "users", false);
}

void Com::Show_Hide_Window_Pitch_Display_Signal()
{
    Toggle<TCanvas_Pitch_Display_Signal>(*this, Pitch_Display_Signal_window, Pitch_Display_Signal,
                                         Window_id::Pitch_Display_Signal, "Display signal");
}

void Com::Show_Hide_Window_Pitch_Display_Correlation()
{
    Toggle<TCanvas_Pitch_Display_Correlation>(*this, Pitch_Display_Correlation_window, Pitch_Display_Correlation,
                                              Window_id::Pitch_Display_Correlation, "Display correlations");
}

void Com::Show_Hide_Window_Pitch_Display_FT()
{
    Toggle<TCanvas_Pitch_Display_FT>(*this, Pitch_Display_FT_window, Pitch_Display_FT, Window_id::Pitch_Display_FT,
                                     "Display Fourier series");
}

void Com::Show_Hide_Window_Pitch_Display_slider_pos()
{
    Toggle<TCanvas_Pitch_Display_slider_pos>(*this, Pitch_Display_slider_pos_window, Pitch_Display_slider_pos,
                                             Window_id::Pitch_Display_slider_pos, "slider position");
}

void Com::Show_Hide_Window_Markov_Draw_plugins()
{
    if (Markov_Draw_plugins_window != nullptr) {
        juce::Component* w = Markov_Draw_plugins_window;
        Markov_Draw_plugins_window = nullptr;
        delete w;
        Caption(Markov_Draw_plugins, "Show plugins");
        return;
    }
    if (p_markov == nullptr)
        return;
    juce::DocumentWindow* w = New_routing_window(*this, *p_markov, "plugins");
    Markov_Draw_plugins_window = w;
    Show_on_desktop(*w, *this, Window_id::Markov_Draw_plugins, true);
    Caption(Markov_Draw_plugins, "Close plugins");
}

void Com::Show_Hide_Window_Tunplot_Dessin()
{
    Cycle<TCanvas_Tunplot_Dessin>(*this, Tunplot_Dessin_window, Tunplot_Dessin, Window_id::Tunplot_Dessin, "Tunplot",
                                  12);
}

void Com::Show_Hide_Window_Netplot_Dessin()
{
    Cycle<TCanvas_Netplot_Dessin>(*this, Netplot_Dessin_window, Netplot_Dessin, Window_id::Netplot_Dessin, "Netplot",
                                  524);
}
