#include "pages/custom_tab_look_and_feel.h"

CustomTabLookAndFeel::CustomTabLookAndFeel()
{
    setColour(juce::TabbedButtonBar::frontTextColourId, front_text_colour);
    setColour(juce::Slider::thumbColourId, thumb_colour);
}

void CustomTabLookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                         bool isMouseDown)
{
    juce::LookAndFeel_V3::drawTabButton(button, g, isMouseOver, isMouseDown);
}
