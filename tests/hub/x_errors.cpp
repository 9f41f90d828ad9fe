// Editors open real windows (the plot panels and windows among them); a bare
// X server answers some of their requests with errors that must not end the
// test program.
#include <X11/Xlib.h>

namespace {

int Ignore_x_errors(Display*, XErrorEvent*)
{
    return 0;
}

const bool installed = (XSetErrorHandler(Ignore_x_errors), true);

} // namespace
