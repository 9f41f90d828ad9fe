#pragma once
// The editor's X events that nobody would hand over. The toolkit's message
// loop learns of X events from the display connection's socket, which it
// watches (or the host watches for it). A round trip of the toolkit's made
// outside that handler (from a timer, a paint) reads whatever events have
// arrived meanwhile into Xlib's own queue: the socket is then empty, and a
// click or key in that queue waits until something else comes over the
// connection, seconds later or never. While an editor is open, such events
// are handed to the toolkit's handler as soon as they are seen.

#include <juce_events/juce_events.h>

class X_queue_drain : private juce::Timer {
public:
    X_queue_drain();
    ~X_queue_drain() override;
    X_queue_drain(const X_queue_drain&) = delete;
    X_queue_drain& operator=(const X_queue_drain&) = delete;

private:
    void timerCallback() override;
};
