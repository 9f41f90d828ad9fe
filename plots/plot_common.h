#pragma once
// What the pitch plot and the lattice plot share: small conversions, the
// texts of the key modes, and the pointer, which both plots keep alike (the
// pixel, its place in the plot's coordinates, a click left for the next paint,
// the wheel's last turn).

#include <cstdint>
#include <string>

#include "plots/graphics.h"
#include "tuning/tuning_links.h"

namespace plot_common {

// A click changed the editor-side engine: the manager copies it to the audio side.
inline void manager_changed(Tuning& t)
{
    if (tuning_links.manager_changed)
        tuning_links.manager_changed(t);
}

inline int pitch_class(int k)
{
    return ((k % 12) + 12) % 12;
}

inline int argb(std::uint32_t c)
{
    return static_cast<int>(c);
}

inline unsigned char byte(int v)
{
    return static_cast<unsigned char>(v & 0xFF);
}

// A text at normalised coordinates of the canvas.
inline void text_ndc(TCanvas& c, juce::Graphics& g, double nx, double ny, const std::string& s, double size,
                     int colour, int align = 11)
{
    TLatex t(0, 0, "");
    t.SetTextSize(size);
    t.SetTextColor(colour);
    t.SetTextAlign(align);
    t.DrawLatexNDC(c, g, nx, ny, s);
}

inline constexpr const char* keys_texts[] = { "12 keys/oct.", "6 keys/oct.", "4 keys/oct.", "3,6,12 keys/oct.",
                                              "4,7,12 keys/oct." };

// Records the pointer at pixel (x, y); false, recording nothing, while the
// plot does not follow the mouse.
template <class Plot>
bool Pointer_to(Plot& p, int x, int y)
{
    if (p.opt_show_mouse == 0)
        return false;
    p.px = x;
    p.py = y;
    p.canvas.convert_pxpy_to_xy(p.px, p.py, p.x_mouse, p.y_mouse);
    return true;
}

// The pointer left the window: false while the plot does not follow the mouse.
template <class Plot>
bool Pointer_gone(Plot& p)
{
    if (p.opt_show_mouse == 0)
        return false;
    p.px = p.py = -1;
    return true;
}

template <class Plot>
void Wheel_turn(Plot& p, float delta_y)
{
    if (delta_y > 0)
        p.wheel = 1;
    else if (delta_y < 0)
        p.wheel = -1;
}

} // namespace plot_common
