#pragma once
// Keeps the program alive through X protocol errors: the default handler
// exits, and a bare X server (Xvfb) refuses requests a desktop would accept.
// The handler is the host's alone: neither this program's JUCE nor a hosted
// plug-in's installs one (JUCE does so only in an application of its own).
void installNonFatalXErrorHandler();

// Puts the handler back; false when something else had replaced it.
bool keepNonFatalXErrorHandler();

// A window manager makes the atoms of its protocols (WM_STATE, WM_PROTOCOLS,
// _NET_WM_STATE, ...) when it starts; on a server without one they do not
// exist, and JUCE, which looks them up without making them, then names its
// windows' properties by no atom at all: the server refuses each such request
// (BadAtom), every time a window asks whether it is minimised. Made here,
// before JUCE or a plug-in looks them up, the atoms exist and the requests
// are sound. The connection that made them stays open while the object
// lives, since a server forgets its atoms when its last client leaves.
// Nothing happens without a display.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();
    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;
    // Whether the display could be opened at all.
    bool connected() const { return display != nullptr; }

private:
    void* display = nullptr;
};
