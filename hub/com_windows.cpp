// The show-hide functions of the window bindings. Until the windows are built
// a binding's window is whatever component a page put there; a click shows or
// hides it.
#include "hub/com.h"

#define QV_WINDOW_Window(X)                                                                                     \
    void Com::Show_Hide_Window_##X()                                                                            \
    {                                                                                                           \
        if (X##_window != nullptr)                                                                              \
            X##_window->setVisible(!X##_window->isVisible());                                                   \
    }
#define QV_WINDOW_Combo(X)
#define QV_WINDOW_ListCombo(X)
#define QV_WINDOW_Toggle(X)
#define QV_WINDOW_Slider(X)
#define QV_WINDOW_Slider2(X)
#define QV_WINDOW_Text(X)
#define QV_WINDOW_FileName(X)
#define QV_WINDOW_Gauge(X)
#define QV_WINDOW_Colour(X)
#define QV_WINDOW_Action(X)
#define QV_WINDOW_Link(X)
#define QV_BINDING(E, S, K) QV_WINDOW_##K(E##_##S)
#include "hub/bindings.def"
#undef QV_BINDING
