#pragma once

#include <string>

// Has the X server tell the window `id` (as xdotool names it) that all of it
// must be drawn again, as when a window that covered it goes: the toolkit
// then paints it whole in one go. False when the display cannot be reached.
//
// A toolkit that draws only what changed paints each change into an image
// of the changed region, whose origin moves the anti-aliased curves by a
// rounding: the corner of a box drawn with a tab's change looks a few levels
// of grey otherwise than when a plot's repaint joined that region, or than
// when the whole window was painted. Two pictures of the same page agree
// only once each comes from one paint of the whole window.
bool repaint_whole_window(const std::string& id);
