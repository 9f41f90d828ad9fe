/*
 * Keeps the program running through X errors by installing a handler that reports each error on
 * standard error and returns. It also creates the window-manager atoms on an X connection that
 * stays open until the object is destroyed.
 */
#include "XErrors.h"

#include <X11/Xlib.h>

#include <unistd.h>

#include <string>

#include "LineOut.h"

namespace {
int reportXError(Display*, XErrorEvent* e)
{
    qhost::writeWhole(STDERR_FILENO, "quorvel_host: X error " + std::to_string(static_cast<int>(e->error_code))
                                         + " (request " + std::to_string(static_cast<int>(e->request_code))
                                         + "), ignored\n");
    return 0;
}
} // namespace

void installNonFatalXErrorHandler() { XSetErrorHandler(reportXError); }

// XSetErrorHandler returns the handler it replaces, so true means no other handler had been
// installed since.
bool keepNonFatalXErrorHandler() { return XSetErrorHandler(reportXError) == reportXError; }

WindowManagerAtoms::WindowManagerAtoms()
{
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return;
    // The ones JUCE's windows look up without making them.
    static const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW",
                                   "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                                   "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
    constexpr int count = sizeof names / sizeof names[0];
    Atom atoms[count];
    // With False, the server creates each atom that does not exist yet.
    XInternAtoms(d, const_cast<char**>(names), count, False, atoms);
    // Waits until the server has handled the request, so the atoms exist before the constructor
    // returns.
    XSync(d, False);
    display = d;
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        XCloseDisplay(static_cast<Display*>(display));
}
