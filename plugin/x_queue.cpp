// Compiled on its own (not in a unity batch): the X declarations come with
// the toolkit's headers only when asked for before they are first included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/x_queue.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace {
// Often enough that a click waits no longer than a frame; the look at the
// queue's length reads nothing from the server.
constexpr int drain_ms = 10;
} // namespace

X_queue_drain::X_queue_drain() { startTimer(drain_ms); }

X_queue_drain::~X_queue_drain() { stopTimer(); }

void X_queue_drain::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    juce::XWindowSystem* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = windows != nullptr ? windows->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    int queued = 0, fd = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready);
        fd = juce::X11Symbols::getInstance()->xConnectionNumber(display);
    }
    // The very handler the loop calls when the socket is readable: it takes
    // every event queued, then returns.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
#endif
}
