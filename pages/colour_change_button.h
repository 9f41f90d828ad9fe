#pragma once
// A button that shows a colour and lets the user pick another: after the pick
// it takes the colour as its own and calls the hub's read function it was given.

#include <juce_gui_extra/juce_gui_extra.h>

class Com;

class ColourChangeButton : public juce::TextButton, public juce::ChangeListener {
public:
    explicit ColourChangeButton(const juce::String& name = {}) : juce::TextButton(name) {}

    Com* p_com = nullptr;
    void (Com::*callback)() = nullptr;

    void clicked() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
};
