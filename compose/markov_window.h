#pragma once
// The composer's routing window: the grid of instances and graphs, painted by
// the composer and toggled by clicks. The hub creates and deletes it (its
// show-hide binding) and sets what the close button does.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Markov;

class TCanvas_Markov_Draw_plugins : public juce::DocumentWindow
{
public:
    // `markov` must outlive the window.
    TCanvas_Markov_Draw_plugins(Markov& markov, const juce::String& title, bool addToDesktop = true);
    ~TCanvas_Markov_Draw_plugins() override;

    void closeButtonPressed() override;
    // Called by the close button: the hub's toggle that deletes the window.
    std::function<void()> on_close;

    // The component that shows the grid.
    juce::Component& grid();
};
