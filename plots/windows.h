#pragma once
// The detachable windows of an instance (the composer's routing grid has
// its own class in compose/). Each is created and deleted only
// through its hub's show-hide function (or by the pages when the editor
// closes), which keeps it in the binding's `X_window` member. A window opens
// at its rectangle and writes its position and size back when moved or
// resized (a size below 200 pixels in a direction is not kept in that
// direction). Its close button calls the same show-hide function as its button.
//
// Message thread only.

#include <juce_gui_extra/juce_gui_extra.h>

#include "instance/window_rects.h"

class Com;
class Markov;

// The title-bar buttons of every window of the editor.
inline constexpr int all_buttons = juce::DocumentWindow::allButtons;

// Drawing and mouse calls of the windows whose engines are built elsewhere;
// their owners install them. An empty hook leaves the window's background.
struct Window_links {
    // 0 signal, 1 correlations, 2 Fourier series, 3 slider position.
    void (*pitch_display)(Com& com, int which, juce::Graphics& g) = nullptr;
    void (*netplot_dessin)(Com& com, juce::Graphics& g) = nullptr;
    void (*netplot_mouse_move)(Com& com, int x, int y) = nullptr;
    void (*netplot_mouse_exit)(Com& com) = nullptr;
    void (*netplot_mouse_down)(Com& com, int x, int y) = nullptr;
    void (*netplot_mouse_wheel)(Com& com, float delta_y) = nullptr;
};
extern Window_links window_links;

// The composer's routing window (compose/markov_window.h) as the hub shows it:
// at its rectangle, which follows its moves, and closed by the hub's toggle.
juce::DocumentWindow* New_routing_window(Com& com, Markov& markov, const juce::String& title);

// The rectangle of one window of the hub's instance; null without an instance.
Window_rect* Rect_of(Com* com, Window_id id);

// Moves every open desktop window of the hub to its rectangle (a restored
// state's), within the screen; a plot's panel stays where the root page lays
// it. The rectangles keep what they hold, so that a save right after a
// restore writes back what it restored.
void Place_open_windows(Com& com);

#define QV_WINDOW_CLASS_MEMBERS(Class)                                                                   \
public:                                                                                                  \
    Class(Com* com, const juce::String& title, juce::Colour colour, int buttons, bool add_to_desktop); \
    ~Class() override;                                                                                   \
    void paint(juce::Graphics& g) override;                                                              \
    void resized() override;                                                                             \
    void moved() override;                                                                               \
    void closeButtonPressed() override;                                                                  \
    Com* p_com;

class TCanvas_Tuning_s_MM : public juce::DocumentWindow
{
    QV_WINDOW_CLASS_MEMBERS(TCanvas_Tuning_s_MM)
    juce::CodeEditorComponent* code_editor = nullptr;  // owned; goes before the hub's document
};

class TCanvas_Tuning_s_EC : public juce::DocumentWindow
{
    QV_WINDOW_CLASS_MEMBERS(TCanvas_Tuning_s_EC)
    juce::CodeEditorComponent* code_editor = nullptr;
};

class TCanvas_Pitch_Display_Signal : public juce::DocumentWindow
{
    QV_WINDOW_CLASS_MEMBERS(TCanvas_Pitch_Display_Signal)
};

class TCanvas_Pitch_Display_Correlation : public juce::DocumentWindow
{
    QV_WINDOW_CLASS_MEMBERS(TCanvas_Pitch_Display_Correlation)
};

class TCanvas_Pitch_Display_FT : public juce::DocumentWindow
{
    QV_WINDOW_CLASS_MEMBERS(TCanvas_Pitch_Display_FT)
};

class TCanvas_Pitch_Display_slider_pos : public juce::DocumentWindow
{
    QV_WINDOW_CLASS_MEMBERS(TCanvas_Pitch_Display_slider_pos)
};

class TCanvas_Tunplot_Dessin : public juce::DocumentWindow
{
    QV_WINDOW_CLASS_MEMBERS(TCanvas_Tunplot_Dessin)
    int mode = 0;  // 0 a panel of the root page, 1 a desktop window
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
};

class TCanvas_Netplot_Dessin : public juce::DocumentWindow
{
    QV_WINDOW_CLASS_MEMBERS(TCanvas_Netplot_Dessin)
    int mode = 0;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override;
};


#undef QV_WINDOW_CLASS_MEMBERS
