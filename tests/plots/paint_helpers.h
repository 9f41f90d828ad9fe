#pragma once
// Painting into images with no display, and keeping what a person would look at.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

#include "tuning/tuning.h"

// The index of a temperament by its name in the engine's list, -1 when absent.
inline int Temperament_index(const Tuning& t, const std::string& name)
{
    for (size_t i = 0; i < t.L_temperament_names.size(); ++i)
        if (t.L_temperament_names[i] == name)
            return static_cast<int>(i);
    return -1;
}

// Fonts and images need JUCE's GUI side initialised, not a display.
struct Juce_gui
{
    juce::ScopedJuceInitialiser_GUI init;
};

inline juce::Image Paint(int w, int h, const std::function<void(juce::Graphics&)>& paint)
{
    juce::Image img(juce::Image::ARGB, w, h, true);
    juce::Graphics g(img);
    paint(g);
    return img;
}

inline juce::uint32 Argb(const juce::Image& img, int x, int y)
{
    return img.getPixelAt(x, y).getARGB();
}

// Pixels in the box [x0, x1) x [y0, y1) whose colour satisfies `pred`.
inline int Count(const juce::Image& img, int x0, int y0, int x1, int y1,
                 const std::function<bool(juce::Colour)>& pred)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (x >= 0 && y >= 0 && x < img.getWidth() && y < img.getHeight() && pred(img.getPixelAt(x, y)))
                ++n;
    return n;
}

inline int Count_visible(const juce::Image& img, int x0, int y0, int x1, int y1)
{
    return Count(img, x0, y0, x1, y1, [](juce::Colour c) { return c.getAlpha() > 0; });
}

inline bool Same_pixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Writes build/artefacts/<name>.png for a person to look at.
inline void Keep_png(const juce::Image& img, const std::string& name)
{
    juce::File dir = juce::File(QUORVEL_BINARY_DIR).getChildFile("artefacts");
    dir.createDirectory();
    juce::File f = dir.getChildFile(juce::String(name) + ".png");
    f.deleteFile();
    juce::FileOutputStream out(f);
    if (out.openedOk()) {
        juce::PNGImageFormat png;
        png.writeImageToStream(img, out);
    }
}
