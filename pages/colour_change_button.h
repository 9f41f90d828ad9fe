#pragma once
// A button that holds a colour setting in its buttonColourId colour and edits
// it in a colour selector shown in a call-out box. Each change the user makes
// in the selector is applied at once: the button takes the colour and calls
// back, which the page makes the hub's read function (copying the colour
// into the engine).
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

class ColourChangeButton : public juce::TextButton, public juce::ChangeListener
{
public:
    std::function<void()> callback;  // the hub's read function, set by the page

    ColourChangeButton();
    // Dismisses a selector still open: the call-out box outlives the button
    // otherwise, and the selector would call back into a deleted listener.
    ~ColourChangeButton() override;

    void clicked() override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // The selector while its box is open (tests drive it).
    juce::ColourSelector* open_selector() const { return selector.getComponent(); }

private:
    juce::Component::SafePointer<juce::ColourSelector> selector;
    juce::Component::SafePointer<juce::CallOutBox> box;
};
