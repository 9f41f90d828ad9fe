// Xlib stays in this file: its macros (None, KeyPress, ...) break the JUCE
// headers of the tests.
#include "x_expose.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace {

// The window and every window inside it: the plug-in's view may be a
// window of its own inside the host's.
void expose_all(Display* d, Window w)
{
    // Width and height 0: to the window's edges; True: with the exposure.
    XClearArea(d, w, 0, 0, 0, 0, True);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0)
        return;
    for (unsigned int i = 0; i < n; ++i)
        expose_all(d, children[i]);
    if (children != nullptr)
        XFree(children);
}

} // namespace

bool repaint_whole_window(const std::string& id)
{
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    expose_all(d, static_cast<Window>(std::strtoul(id.c_str(), nullptr, 0)));
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}
