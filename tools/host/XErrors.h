#pragma once
// Keeps the program alive through X protocol errors: the default handler
// exits, and a bare X server (Xvfb) refuses requests a desktop would accept.
// The handler is the host's alone: neither this program's JUCE nor a hosted
// plug-in's installs one (JUCE does so only in an application of its own).
void installNonFatalXErrorHandler();

// Puts the handler back; false when something else had replaced it.
bool keepNonFatalXErrorHandler();
