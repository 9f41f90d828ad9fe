#include "pages/colour_change_button.h"

#include "hub/com.h"

void ColourChangeButton::clicked()
{
    auto selector = std::make_unique<juce::ColourSelector>();
    selector->setName("colour");
    selector->setCurrentColour(findColour(juce::TextButton::buttonColourId));
    selector->addChangeListener(this);
    selector->setSize(300, 400);
    juce::CallOutBox::launchAsynchronously(std::move(selector), getScreenBounds(), nullptr);
}

void ColourChangeButton::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*>(source)) {
        setColour(juce::TextButton::buttonColourId, selector->getCurrentColour());
        if (p_com != nullptr && callback != nullptr)
            (p_com->*callback)();
    }
}
