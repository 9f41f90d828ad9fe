#pragma once
// The look-and-feel of every tabbed component of the page tree. Pages inside a
// tab inherit it from the tabbed component, so the front tab's text and every
// slider thumb of the tree take its two colours; the root page's own widgets,
// outside any tab, keep the editor's default.

#include <juce_gui_basics/juce_gui_basics.h>

class CustomTabLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static inline const juce::Colour front_text_colour {181, 137, 0};
    static inline const juce::Colour thumb_colour {203, 75, 22};

    CustomTabLookAndFeel();

    // The older, flat tab shape.
    void drawTabButton(juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    // A disabled slider drawn faded, as the toolkit fades a disabled button
    // or label: the toolkit's own slider looks the same either way.
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    static constexpr float disabled_opacity = 0.4f;
};
