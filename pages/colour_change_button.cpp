/*
 * Lets the user pick the button's colour in a call-out colour selector. A click builds a selector
 * set to the button's colour, replaces any selector still open and launches a box that owns it;
 * the button keeps only safe pointers, which turn null once these are deleted.
 */
#include "pages/colour_change_button.h"

ColourChangeButton::ColourChangeButton() : juce::TextButton("Click to change colour")
{
    setSize(10, 24);
    // The width follows the caption, at the height of 24 just set.
    changeWidthToFitText();
}

ColourChangeButton::~ColourChangeButton()
{
    if (auto* s = selector.getComponent())
        s->removeChangeListener(this);
    if (auto* b = box.getComponent())
        b->dismiss();
}

void ColourChangeButton::clicked()
{
    auto colour_selector = std::make_unique<juce::ColourSelector>(
        juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showColourAtTop
        | juce::ColourSelector::editableColour | juce::ColourSelector::showSliders
        | juce::ColourSelector::showColourspace);
    colour_selector->setName("background");
    colour_selector->setCurrentColour(findColour(juce::TextButton::buttonColourId), juce::sendNotification);
    colour_selector->addChangeListener(this);
    colour_selector->setColour(juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
    colour_selector->setSize(300, 400);
    // A second click while a selector is open replaces it.
    if (auto* s = selector.getComponent())
        s->removeChangeListener(this);
    if (auto* b = box.getComponent())
        b->dismiss();
    // The box takes ownership of the selector; only a safe pointer stays here.
    selector = colour_selector.get();
    box = &juce::CallOutBox::launchAsynchronously(std::move(colour_selector), getScreenBounds(), nullptr);
}

void ColourChangeButton::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (auto* s = dynamic_cast<juce::ColourSelector*>(source))
        setColour(juce::TextButton::buttonColourId, s->getCurrentColour());
    // Runs even when the source is no selector, and after the new colour is set, so the callback
    // reads it.
    if (callback)
        callback();
}
