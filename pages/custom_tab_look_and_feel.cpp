/*
 * Sets the two colours of the tree's look-and-feel, draws tabs in the older shape and fades
 * disabled sliders.
 */
#include "pages/custom_tab_look_and_feel.h"

CustomTabLookAndFeel::CustomTabLookAndFeel()
{
    setColour(juce::TabbedButtonBar::frontTextColourId, front_text_colour);
    setColour(juce::Slider::thumbColourId, thumb_colour);
}

void CustomTabLookAndFeel::drawTabButton(juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                         bool isMouseDown)
{
    // Only the tabs take the older look; everything else stays V4.
    juce::LookAndFeel_V3::drawTabButton(button, g, isMouseOver, isMouseDown);
}

void CustomTabLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                           juce::Slider& slider)
{
    if (slider.isEnabled())
    {
        juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                               slider);
        return;
    }
    // The whole slider is drawn into one layer at disabled_opacity, so parts that overlap fade
    // together instead of showing through each other.
    g.beginTransparencyLayer(disabled_opacity);
    juce::LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    g.endTransparencyLayer();
}
