#pragma once
// Where each of the nine detachable windows of an instance was left: the
// instance keeps these across editors, and the host state saves them.

#include <array>

// In the order of the host state's window attributes.
enum class Window_id {
    Tuning_s_MM,
    Tuning_s_EC,
    Pitch_Display_Signal,
    Pitch_Display_Correlation,
    Pitch_Display_FT,
    Pitch_Display_slider_pos,
    Tunplot_Dessin,
    Netplot_Dessin,
    Markov_Draw_plugins,
};
inline constexpr int n_windows = 9;

// Left, top, width and height in pixels.
struct Window_rect {
    int cx = 20;
    int cy = 20;
    int wx = 600;
    int wy = 600;
};

using Window_rects = std::array<Window_rect, n_windows>;
