#pragma once
// A bare X server (xvfb-run) reports errors such as BadAtom that end the
// process under Xlib's default handler; tests that open windows ignore them.
// Xlib is taken from the process, so the tests do not link it.

#include <dlfcn.h>

inline void Ignore_x_errors()
{
    using Handler = int (*)(void*, void*);
    using Set = Handler (*)(Handler);
    if (void* x11 = dlopen("libX11.so.6", RTLD_LAZY))
        if (auto set = reinterpret_cast<Set>(dlsym(x11, "XSetErrorHandler")))
            set([](void*, void*) { return 0; });
}
