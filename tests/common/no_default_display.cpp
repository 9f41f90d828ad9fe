// Runs before main: see display.h.
#include "common/display.h"

namespace {
const bool headless_by_default = [] {
    const char* d = std::getenv("DISPLAY");
    if (d == nullptr || *d == '\0')
        setenv("DISPLAY", no_display_name, 1);
    return true;
}();
} // namespace
