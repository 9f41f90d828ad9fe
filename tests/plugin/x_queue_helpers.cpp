// Gives the tests X calls on the toolkit's own connection: ignoring errors, a left click sent from
// a second client and read into Xlib's queue by a round trip, and a count of queued events. The
// define comes before the toolkit header so that it declares the X types used here.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/plugin/x_queue_helpers.h"

namespace {
// Returning 0 lets any X error pass without ending the process.
int Ignore(::Display*, XErrorEvent*) { return 0; }
} // namespace

void Ignore_x_errors()
{
    // After the toolkit's display is open: it sets a handler of its own.
    juce::XWindowSystem::getInstance();
    juce::X11Symbols::getInstance()->xSetErrorHandler(Ignore);
}

int Click_left_in_xlib_queue(void* window_handle, int x, int y)
{
    auto* s = juce::X11Symbols::getInstance();
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = reinterpret_cast<::Window>(window_handle);
    // On the server the toolkit took from DISPLAY.
    ::Display* other = s->xOpenDisplay(nullptr);
    // -1 when no second connection opens; a real count is never negative.
    if (other == nullptr)
        return -1;
    for (const int type : { ButtonPress, ButtonRelease }) {
        XEvent e {};
        e.xbutton.type = type;
        e.xbutton.display = other;
        e.xbutton.window = window;
        e.xbutton.root = s->xRootWindow(other, s->xDefaultScreen(other));
        e.xbutton.x = e.xbutton.x_root = x;
        e.xbutton.y = e.xbutton.y_root = y;
        e.xbutton.button = Button1;
        // The release carries Button1Mask because the button is down until it is released.
        e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        e.xbutton.same_screen = True;
        s->xSendEvent(other, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    // Flushes both events to the server before the second client closes.
    s->xSync(other, False);
    s->xCloseDisplay(other);
    // The server sent both events before it answers this.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    s->xSync(display, False);
    // QueuedAlready counts only what the round trip already read, without reading the connection
    // again.
    return s->xEventsQueued(display, QueuedAlready);
}

int X_events_queued()
{
    auto* s = juce::X11Symbols::getInstance();
    ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return s->xEventsQueued(display, QueuedAlready);
}
