/*
 * Builds the window classes the hub shows and hides, each a DocumentWindow made off the desktop
 * and placed at the rectangle kept for its id among the instance's window_rects. Each writes its
 * size and position back there as the user resizes or moves it, and its close button calls the
 * hub's show-hide function for its id. Paint and mouse events of the pitch plot go to the hub's
 * p_tunplot. Those of the pitch displays and the lattice plot go to the hooks in window_links.
 * QV_AFTER_RESIZE is expanded inside QV_WINDOW_COMMON, so it must be defined as each group needs
 * before that group's uses.
 */
#include "plots/windows.h"

#include "hub/com.h"
#include "compose/markov_window.h"
#include "plots/tunplot.h"
#include "instance/instance.h"

// Each hook is tested before every call, so an unset one leaves a window painting only its
// background, or its mouse ignored.
Window_links window_links;

Window_rect* Rect_of(Com* com, Window_id id)
{
    // Without a hub or an instance there is no rectangle: Open then leaves the window's default
    // bounds, and Keep_size and Keep_position keep nothing.
    if (com == nullptr || com->p_processor == nullptr)
        return nullptr;
    // The id's enum value is the index, used unchecked against window_rects.
    return &com->p_processor->window_rects[static_cast<size_t>(id)];
}

namespace {

// A plot's paint, counted in the message thread's work that paces the
// manager's ticks.
class Busy_time {
public:
    // The time is taken at construction and added at destruction, so the whole enclosing scope
    // counts, however it ends, in milliseconds with fractions.
    explicit Busy_time(Com& com) : com(com), start(juce::Time::getMillisecondCounterHiRes()) {}
    ~Busy_time() { com.busy_ms += juce::Time::getMillisecondCounterHiRes() - start; }
    // Not copyable, so each span is added once.
    Busy_time(const Busy_time&) = delete;
    Busy_time& operator=(const Busy_time&) = delete;

private:
    Com& com;
    const double start;
};

// Steps 3 to 6 of every window's construction. A window is made off the
// desktop: made on it, it would be mapped as a top-level window (a flash on the
// screen, window-manager properties a bare X server refuses) before its
// show-hide function decides where it goes. Only that function puts it on the
// desktop, and only when it is to be seen there.
void Open(juce::DocumentWindow& w, Com* com, Window_id id)
{
    // Set before the bounds, so the kept rectangle is applied to a window that already allows
    // resizing.
    w.setResizable(true, true);
    if (const Window_rect* r = Rect_of(com, id))
        w.setBounds(r->cx, r->cy, r->wx, r->wy);
    w.setUsingNativeTitleBar(true);
    // With no parent and off the desktop, visible only marks the window to be shown once
    // Show_on_desktop or a page adds it.
    w.setVisible(true);
}

// A size below 200 in one direction is not kept in that direction.
void Keep_size(const juce::Component& w, Com* com, Window_id id)
{
    // Each direction is tested alone: a window resized to 150 by 300 keeps the old width and takes
    // 300 as its height.
    if (Window_rect* r = Rect_of(com, id)) {
        if (w.getWidth() >= 200)
            r->wx = w.getWidth();
        if (w.getHeight() >= 200)
            r->wy = w.getHeight();
    }
}

// Relative to the window's parent: the screen, or the root page for a panel.
void Keep_position(const juce::Component& w, Com* com, Window_id id)
{
    if (Window_rect* r = Rect_of(com, id)) {
        // The window's position within its parent, so a panel's coordinates are within the root
        // page, not the screen.
        r->cx = w.getX();
        r->cy = w.getY();
    }
}

// The editor is made here, but the log window deletes it in its own destructor.
juce::CodeEditorComponent* Log_editor(juce::DocumentWindow& w, juce::CodeDocument& document)
{
    auto* editor = new juce::CodeEditorComponent(document, nullptr);
    editor->loadContent("\nCode Editor\n");
    // The qualified call uses Component's own member rather than any the window class declares, so
    // the editor becomes a direct child laid over the whole window.
    w.juce::Component::addAndMakeVisible(editor);
    editor->setBounds(0, 0, w.getWidth(), w.getHeight());
    return editor;
}

} // namespace

// The colour, buttons and desktop flag of the arguments are not used: every
// window is light grey with all three buttons, and off the desktop until its
// show-hide function puts it there.
#define QV_WINDOW_COMMON(Class, Id)                                                                       \
    void Class::resized()                                                                                 \
    {                                                                                                     \
        Keep_size(*this, p_com, Window_id::Id);                                                           \
        QV_AFTER_RESIZE                                                                                   \
    }                                                                                                     \
    void Class::moved()                                                                                   \
    {                                                                                                     \
        Keep_position(*this, p_com, Window_id::Id);                                                       \
    }                                                                                                     \
    void Class::closeButtonPressed()                                                                      \
    {                                                                                                     \
        p_com->Show_Hide_Window_##Id();                                                                   \
    }

// p_com is set before Open runs, so a resized or moved event that Open's setBounds causes can
// already write the rectangle back.
#define QV_WINDOW_CONSTRUCTOR(Class, Id)                                                                  \
    Class::Class(Com* com, const juce::String& title, juce::Colour, int, bool)                            \
        : juce::DocumentWindow(title, juce::Colours::lightgrey, all_buttons, false), p_com(com)           \
    {                                                                                                     \
        Open(*this, p_com, Window_id::Id);                                                                \
    }

//------------------------------------------------------------------------------
// The two log windows.

#define QV_AFTER_RESIZE                                                                                   \
    if (code_editor != nullptr)                                                                           \
        code_editor->setBounds(0, 0, getWidth(), getHeight());

// The log editor is made after Open, so it takes the window's kept size; QV_AFTER_RESIZE keeps it
// filling the window afterwards.
TCanvas_Tuning_s_MM::TCanvas_Tuning_s_MM(Com* com, const juce::String& title, juce::Colour, int, bool)
    : juce::DocumentWindow(title, juce::Colours::lightgrey, all_buttons, false), p_com(com)
{
    Open(*this, p_com, Window_id::Tuning_s_MM);
    code_editor = Log_editor(*this, p_com->Tuning_s_MM_document);
}
TCanvas_Tuning_s_MM::~TCanvas_Tuning_s_MM()
{
    // The window deletes the editor that Log_editor made for it.
    delete code_editor;
}
// Nothing to paint: the code editor covers the whole window.
void TCanvas_Tuning_s_MM::paint(juce::Graphics&) {}
// Here QV_AFTER_RESIZE also stretches the code editor over the window.
QV_WINDOW_COMMON(TCanvas_Tuning_s_MM, Tuning_s_MM)

TCanvas_Tuning_s_EC::TCanvas_Tuning_s_EC(Com* com, const juce::String& title, juce::Colour, int, bool)
    : juce::DocumentWindow(title, juce::Colours::lightgrey, all_buttons, false), p_com(com)
{
    Open(*this, p_com, Window_id::Tuning_s_EC);
    code_editor = Log_editor(*this, p_com->Tuning_s_EC_document);
}
TCanvas_Tuning_s_EC::~TCanvas_Tuning_s_EC()
{
    delete code_editor;
}
void TCanvas_Tuning_s_EC::paint(juce::Graphics&) {}
QV_WINDOW_COMMON(TCanvas_Tuning_s_EC, Tuning_s_EC)

#undef QV_AFTER_RESIZE
#define QV_AFTER_RESIZE

//------------------------------------------------------------------------------
// The four displays of pitch detection.

#define QV_PITCH_WINDOW(Class, Id, which)                                                                 \
    QV_WINDOW_CONSTRUCTOR(Class, Id)                                                                      \
    Class::~Class() = default;                                                                            \
    void Class::paint(juce::Graphics& g)                                                                  \
    {                                                                                                     \
        g.fillAll(juce::Colours::lightgrey);                                                              \
        if (window_links.pitch_display)                                                                   \
            window_links.pitch_display(*p_com, which, g);                                                 \
    }                                                                                                     \
    QV_WINDOW_COMMON(Class, Id)

QV_PITCH_WINDOW(TCanvas_Pitch_Display_Signal, Pitch_Display_Signal, 0)
QV_PITCH_WINDOW(TCanvas_Pitch_Display_Correlation, Pitch_Display_Correlation, 1)
QV_PITCH_WINDOW(TCanvas_Pitch_Display_FT, Pitch_Display_FT, 2)
QV_PITCH_WINDOW(TCanvas_Pitch_Display_slider_pos, Pitch_Display_slider_pos, 3)

//------------------------------------------------------------------------------
// The pitch plot.

QV_WINDOW_CONSTRUCTOR(TCanvas_Tunplot_Dessin, Tunplot_Dessin)
TCanvas_Tunplot_Dessin::~TCanvas_Tunplot_Dessin() = default;
void TCanvas_Tunplot_Dessin::paint(juce::Graphics& g)
{
    // Made first, so all of Dessin counts in the hub's busy time.
    const Busy_time busy(*p_com);
    if (p_com->p_tunplot != nullptr)
        p_com->p_tunplot->Dessin(g);
}
// For this window the close button steps the hub's cycle: a panel is replaced by a desktop window,
// and a desktop window is deleted.
QV_WINDOW_COMMON(TCanvas_Tunplot_Dessin, Tunplot_Dessin)

void TCanvas_Tunplot_Dessin::mouseMove(const juce::MouseEvent& e)
{
    // Coordinates are relative to the window; events are dropped while the hub has no pitch plot.
    if (p_com->p_tunplot != nullptr)
        p_com->p_tunplot->Mouse_move(e.x, e.y);
}
void TCanvas_Tunplot_Dessin::mouseExit(const juce::MouseEvent&)
{
    if (p_com->p_tunplot != nullptr)
        p_com->p_tunplot->Mouse_exit();
}
void TCanvas_Tunplot_Dessin::mouseDown(const juce::MouseEvent& e)
{
    if (p_com->p_tunplot != nullptr)
        p_com->p_tunplot->Mouse_down(e.x, e.y);
}
// Only the vertical wheel movement is passed on.
void TCanvas_Tunplot_Dessin::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    if (p_com->p_tunplot != nullptr)
        p_com->p_tunplot->Mouse_wheel(w.deltaY);
}

//------------------------------------------------------------------------------
// The lattice plot.

QV_WINDOW_CONSTRUCTOR(TCanvas_Netplot_Dessin, Netplot_Dessin)
TCanvas_Netplot_Dessin::~TCanvas_Netplot_Dessin() = default;
void TCanvas_Netplot_Dessin::paint(juce::Graphics& g)
{
    // The paint counts in busy time even when only the black fill runs.
    const Busy_time busy(*p_com);
    if (window_links.netplot_dessin)
        window_links.netplot_dessin(*p_com, g);
    else
        g.fillAll(juce::Colours::black);
}
QV_WINDOW_COMMON(TCanvas_Netplot_Dessin, Netplot_Dessin)

void TCanvas_Netplot_Dessin::mouseMove(const juce::MouseEvent& e)
{
    if (window_links.netplot_mouse_move)
        window_links.netplot_mouse_move(*p_com, e.x, e.y);
}
void TCanvas_Netplot_Dessin::mouseExit(const juce::MouseEvent&)
{
    if (window_links.netplot_mouse_exit)
        window_links.netplot_mouse_exit(*p_com);
}
void TCanvas_Netplot_Dessin::mouseDown(const juce::MouseEvent& e)
{
    if (window_links.netplot_mouse_down)
        window_links.netplot_mouse_down(*p_com, e.x, e.y);
}
void TCanvas_Netplot_Dessin::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& w)
{
    if (window_links.netplot_mouse_wheel)
        window_links.netplot_mouse_wheel(*p_com, w.deltaY);
}

//------------------------------------------------------------------------------
// The composer's routing grid: the composer's own window, kept at its rectangle.

namespace {

// The composer's own window, with its rectangle kept like the others.
class Routing_window : public TCanvas_Markov_Draw_plugins
{
public:
    Routing_window(Com& com, Markov& markov, const juce::String& title)
        : TCanvas_Markov_Draw_plugins(markov, title, false), p_com(&com)
    {
        // The hub pointer is captured by value, so closing goes through the hub's show-hide
        // function, which deletes this window.
        on_close = [c = p_com] { c->Show_Hide_Window_Markov_Draw_plugins(); };
        Open(*this, p_com, Window_id::Markov_Draw_plugins);
        // The sizes the window takes while it is being made are not the user's.
        opened = true;
    }
    void resized() override
    {
        // The composer's own layout runs first; only the size is kept here.
        TCanvas_Markov_Draw_plugins::resized();
        if (opened)
            Keep_size(*this, p_com, Window_id::Markov_Draw_plugins);
    }
    void moved() override
    {
        // Moves during construction are not kept either, as opened is still false then.
        if (opened)
            Keep_position(*this, p_com, Window_id::Markov_Draw_plugins);
    }

private:
    Com* p_com;
    bool opened = false;
};

} // namespace

// The caller owns the new window: the hub stores it in Markov_Draw_plugins_window and deletes it
// on the next toggle.
juce::DocumentWindow* New_routing_window(Com& com, Markov& markov, const juce::String& title)
{
    return new Routing_window(com, markov, title);
}
