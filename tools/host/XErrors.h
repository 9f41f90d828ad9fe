#pragma once
// Keeps the program alive through X protocol errors: the default handler
// exits, and a bare X server (Xvfb) refuses requests a desktop would accept.
void installNonFatalXErrorHandler();
