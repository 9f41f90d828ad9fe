#pragma once
// Whether the tests have an X display. Every test program is linked with
// no_default_display.cpp, which, when DISPLAY is unset, names a display that
// Xlib refuses without connecting anywhere: JUCE would otherwise open ":0",
// whatever server runs there, and fall with it when it goes.

#include <cstdlib>
#include <cstring>

inline constexpr const char* no_display_name = "none";

inline bool Have_display()
{
    const char* d = std::getenv("DISPLAY");
    return d != nullptr && *d != '\0' && std::strcmp(d, no_display_name) != 0;
}
