#include "XErrors.h"

#include <X11/Xlib.h>

#include <iostream>

namespace {
int reportXError(Display*, XErrorEvent* e)
{
    std::cerr << "quorvel_host: X error " << static_cast<int>(e->error_code) << " (request "
              << static_cast<int>(e->request_code) << "), ignored\n";
    return 0;
}
} // namespace

void installNonFatalXErrorHandler() { XSetErrorHandler(reportXError); }

bool keepNonFatalXErrorHandler() { return XSetErrorHandler(reportXError) == reportXError; }
