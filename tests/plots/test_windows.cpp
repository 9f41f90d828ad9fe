// The detachable windows under a real X display (xvfb-run): the plot cycle,
// the two-state windows, their rectangles, and nothing left after the editor.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

#include "hub/com.h"
#include "plots/tunplot.h"
#include "plots/windows.h"
#include "plugin/PluginProcessor.h"
#include "common/own_display.h"
#include "tests/plots/paint_helpers.h"
#include "tests/plugin/processor_fixture.h"
#include "tuning/tuning.h"

namespace {

int Ignore_x_errors(Display*, XErrorEvent*)
{
    return 0;
}

// Runs the message loop until it has been idle for a few turns.
void Pump()
{
    for (int idle = 0, turns = 0; idle < 3 && turns < 10000; ++turns) {
        if (juce::dispatchNextMessageOnSystemQueue(true))
            idle = 0;
        else {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

int Top_level_windows()
{
    return juce::TopLevelWindow::getNumTopLevelWindows();
}

class Windows : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce_init;
    std::unique_ptr<Processor> proc;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Com* com = nullptr;

    void SetUp() override
    {
        if (!Have_display())
            GTEST_SKIP() << "needs an X display (xvfb-run)";
        // Windows on the desktop take the pointer and the focus: on a server of their own.
        ASSERT_TRUE(Use_own_display()) << "Xvfb did not start";
        XSetErrorHandler(Ignore_x_errors);
        proc = New_processor();
        Open_editor();
    }

    void TearDown() override
    {
        editor.reset();
        proc.reset();
        Pump();
    }

    void Open_editor()
    {
        editor.reset(proc->createEditor());
        com = proc->p_com;
        Pump();
    }

    Window_rect& Rect(Window_id id) { return proc->window_rects[static_cast<size_t>(id)]; }
};

TEST_F(Windows, PlotWindowsCycleThroughTheirThreeStates)
{
    ASSERT_NE(com, nullptr);
    struct Plot
    {
        juce::Component*& window;
        juce::TextButton*& button;
        std::function<void()> click;
        Window_id id;
        const char* name;
        int left;
    };
    const Plot plots[] = {
        { com->Tunplot_Dessin_window, com->Tunplot_Dessin, [this] { com->Process_message_Tunplot_Dessin(); },
          Window_id::Tunplot_Dessin, "Tunplot", 12 },
        { com->Netplot_Dessin_window, com->Netplot_Dessin, [this] { com->Process_message_Netplot_Dessin(); },
          Window_id::Netplot_Dessin, "Netplot", 524 },
    };
    const juce::String name0 = plots[0].name;
    for (const Plot& p : plots) {
        const juce::String name = p.name;
        // Internal from the start: a panel of the root page at its place.
        ASSERT_NE(p.window, nullptr) << p.name;
        ASSERT_NE(p.button, nullptr);
        EXPECT_EQ(p.window->getParentComponent(), com->pages[0]);
        EXPECT_EQ(p.window->getBounds(), juce::Rectangle<int>(p.left, 60, 500, 400));
        EXPECT_EQ(p.window->getName(), name);
        EXPECT_EQ(p.button->getButtonText(), "External " + name);
        EXPECT_EQ(Rect(p.id).cx, p.left);
        EXPECT_EQ(Rect(p.id).wx, 500);

        // External: a desktop window at the panel's place, always on top.
        p.click();
        Pump();
        ASSERT_NE(p.window, nullptr);
        EXPECT_TRUE(p.window->isOnDesktop());
        EXPECT_TRUE(p.window->isAlwaysOnTop());
        EXPECT_EQ(p.window->getParentComponent(), nullptr);
        EXPECT_EQ(p.window->getBounds(), juce::Rectangle<int>(p.left, 60, 500, 400));
        EXPECT_EQ(p.button->getButtonText(), "Delete " + name);

        // None, then internal again.
        p.click();
        EXPECT_EQ(p.window, nullptr);
        EXPECT_EQ(p.button->getButtonText(), "Internal " + name);
        p.click();
        ASSERT_NE(p.window, nullptr);
        EXPECT_EQ(p.window->getParentComponent(), com->pages[0]);
        EXPECT_EQ(p.button->getButtonText(), "External " + name);

        // The external window's own close button ends the cycle like the button.
        p.click();
        Pump();
        auto* w = dynamic_cast<juce::DocumentWindow*>(p.window);
        ASSERT_NE(w, nullptr);
        w->closeButtonPressed();
        EXPECT_EQ(p.window, nullptr);
        EXPECT_EQ(p.button->getButtonText(), "Internal " + name);
    }
    // Only the pitch plot's external window shows the instance mark.
    com->Process_message_Tunplot_Dessin();
    com->Process_message_Tunplot_Dessin();
    EXPECT_EQ(dynamic_cast<TCanvas_Tunplot_Dessin*>(com->Tunplot_Dessin_window)->mode, 1);
    (void)name0;
}

TEST_F(Windows, TwoStateWindowsOpenAtTheirRectanglesAndClose)
{
    struct Two_state
    {
        juce::Component*& window;
        juce::TextButton*& button;
        std::function<void()> click;
        Window_id id;
        const char* title;
        bool on_top = true;  // a log is read beside the editor, not over its tabs
    };
    const Two_state windows[] = {
        { com->Tuning_s_MM_window, com->Tuning_s_MM,
          [this] { com->Process_message_Tuning_s_MM(); },
          Window_id::Tuning_s_MM, "MM messages", false },
        { com->Tuning_s_EC_window, com->Tuning_s_EC,
          [this] { com->Process_message_Tuning_s_EC(); },
          Window_id::Tuning_s_EC, "users", false },
        { com->Pitch_Display_Signal_window, com->Pitch_Display_Signal,
          [this] { com->Process_message_Pitch_Display_Signal(); },
          Window_id::Pitch_Display_Signal, "Display signal" },
        { com->Pitch_Display_Correlation_window, com->Pitch_Display_Correlation,
          [this] { com->Process_message_Pitch_Display_Correlation(); },
          Window_id::Pitch_Display_Correlation, "Display correlations" },
        { com->Pitch_Display_FT_window, com->Pitch_Display_FT,
          [this] { com->Process_message_Pitch_Display_FT(); },
          Window_id::Pitch_Display_FT, "Display Fourier series" },
        { com->Pitch_Display_slider_pos_window, com->Pitch_Display_slider_pos,
          [this] { com->Process_message_Pitch_Display_slider_pos(); },
          Window_id::Pitch_Display_slider_pos, "slider position" },
        { com->Markov_Draw_plugins_window, com->Markov_Draw_plugins,
          [this] { com->Process_message_Markov_Draw_plugins(); },
          Window_id::Markov_Draw_plugins, "plugins" },
    };
    // The pages would hold these buttons.
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    int i = 0;
    for (const Two_state& t : windows) {
        buttons.push_back(std::make_unique<juce::TextButton>());
        t.button = buttons.back().get();
        const juce::Rectangle<int> place(30 + 10 * i, 40 + 5 * i, 300 + i, 250 + i);
        Rect(t.id) = { place.getX(), place.getY(), place.getWidth(), place.getHeight() };
        ++i;

        t.click();
        Pump();
        ASSERT_NE(t.window, nullptr) << t.title;
        EXPECT_EQ(t.window->getName(), juce::String(t.title));
        EXPECT_EQ(t.window->getBounds(), place) << t.title;
        EXPECT_TRUE(t.window->isOnDesktop());
        EXPECT_EQ(t.window->isAlwaysOnTop(), t.on_top) << t.title;
        EXPECT_EQ(t.button->getButtonText(), "Close " + juce::String(t.title));

        t.click();
        EXPECT_EQ(t.window, nullptr);
        EXPECT_EQ(t.button->getButtonText(), "Show " + juce::String(t.title));

        // Its own close button does the same.
        t.click();
        Pump();
        ASSERT_NE(t.window, nullptr);
        dynamic_cast<juce::DocumentWindow*>(t.window)->closeButtonPressed();
        EXPECT_EQ(t.window, nullptr);
        EXPECT_EQ(t.button->getButtonText(), "Show " + juce::String(t.title));
    }
    // The buttons go before the hub could use them.
    for (const Two_state& t : windows)
        t.button = nullptr;
}

TEST_F(Windows, RectanglesFollowMovesAndKeepSizesOfAtLeast200)
{
    Rect(Window_id::Pitch_Display_FT) = { 20, 20, 400, 300 };
    com->Process_message_Pitch_Display_FT();
    Pump();
    juce::Component* w = com->Pitch_Display_FT_window;
    ASSERT_NE(w, nullptr);

    w->setTopLeftPosition(50, 70);
    Pump();
    EXPECT_EQ(Rect(Window_id::Pitch_Display_FT).cx, 50);
    EXPECT_EQ(Rect(Window_id::Pitch_Display_FT).cy, 70);

    struct Case
    {
        int w, h;
        int kept_w, kept_h;
    };
    const Case cases[] = {
        { 150, 300, 400, 300 },  // too narrow: the width is not kept, the height is
        { 250, 199, 250, 300 },
        { 200, 200, 200, 200 },
        { 100, 100, 200, 200 },
    };
    for (const Case& k : cases) {
        w->setSize(k.w, k.h);
        Pump();
        EXPECT_EQ(Rect(Window_id::Pitch_Display_FT).wx, k.kept_w) << k.w << "x" << k.h;
        EXPECT_EQ(Rect(Window_id::Pitch_Display_FT).wy, k.kept_h) << k.w << "x" << k.h;
    }
    // The next opening uses the last kept place and size.
    com->Process_message_Pitch_Display_FT();
    com->Process_message_Pitch_Display_FT();
    Pump();
    ASSERT_NE(com->Pitch_Display_FT_window, nullptr);
    EXPECT_EQ(com->Pitch_Display_FT_window->getBounds(), juce::Rectangle<int>(50, 70, 200, 200));

    // The rectangles stay with the instance across editors; the plot panels
    // take their places again.
    com->Process_message_Tunplot_Dessin();
    Pump();
    com->Tunplot_Dessin_window->setTopLeftPosition(100, 120);
    EXPECT_EQ(Rect(Window_id::Tunplot_Dessin).cx, 100);
    editor.reset();
    Pump();
    EXPECT_EQ(Rect(Window_id::Pitch_Display_FT).wx, 200);
    Open_editor();
    EXPECT_EQ(Rect(Window_id::Tunplot_Dessin).cx, 12);
    EXPECT_EQ(Rect(Window_id::Tunplot_Dessin).cy, 60);
}

TEST_F(Windows, LogWindowShowsItsLoadedLineUntilTheNextRefresh)
{
    com->Process_message_Tuning_s_MM();
    Pump();
    auto* w = dynamic_cast<TCanvas_Tuning_s_MM*>(com->Tuning_s_MM_window);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->code_editor, nullptr);
    EXPECT_EQ(com->Tuning_s_MM_document.getAllContent(), "\nCode Editor\n");
    EXPECT_EQ(w->code_editor->getBounds(), w->getLocalBounds());
    {
        std::lock_guard<std::mutex> lock(proc->tuning->mtx_s_MM);
        proc->tuning->s_MM = "MM1. a whole log";
    }
    com->Met_a_jour_Tuning_s_MM();
    EXPECT_EQ(com->Tuning_s_MM_document.getAllContent(), "MM1. a whole log");
}

TEST_F(Windows, PitchPlotPanelPaintsAndPlaysTheInstance)
{
    Tuning& te = *proc->tuning;
    te.ch_in = 2;
    for (size_t i = 0; i < te.L_temperament_names.size(); ++i)
        if (te.L_temperament_names[i] == "Pythagore") {
            te.temperament = static_cast<int>(i);
            std::lock_guard<std::mutex> lock(proc->mtx_tuning1);
            proc->tuning1->temperament = static_cast<int>(i);
        }
    proc->tunplot->o_min = proc->tunplot->o_max = 5;
    auto* w = dynamic_cast<TCanvas_Tunplot_Dessin*>(com->Tunplot_Dessin_window);
    ASSERT_NE(w, nullptr);
    auto first = w->createComponentSnapshot(w->getLocalBounds());
    EXPECT_EQ(proc->tunplot->canvas.w, 500);
    EXPECT_EQ(proc->tunplot->canvas.h, 400);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at(179.0f, 267.0f);
    const juce::MouseEvent e(source, at, juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, w, w,
                             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
    w->mouseDown(e);
    auto img = w->createComponentSnapshot(w->getLocalBounds());
    Keep_png(img, "windows_tunplot_panel_click");
    {
        std::lock_guard<std::mutex> lock(proc->tunplot->mtx_L_midi_messages);
        EXPECT_EQ(Hex(proc->tunplot->L_midi_messages), "92 40 3F, B2 02 3F");
    }
    Messages out = Play(*proc, {});
    bool played = false;
    for (const Bytes& m : out)
        played = played || (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == 64);
    EXPECT_TRUE(played) << Hex(out);

    // Leaving the window takes the pointer away.
    w->mouseExit(e);
    EXPECT_EQ(proc->tunplot->px, -1);
}

TEST_F(Windows, NoWindowOutlivesTheEditor)
{
    com->Process_message_Tuning_s_MM();
    com->Process_message_Tuning_s_EC();
    com->Process_message_Pitch_Display_Signal();
    com->Process_message_Pitch_Display_Correlation();
    com->Process_message_Pitch_Display_FT();
    com->Process_message_Pitch_Display_slider_pos();
    com->Process_message_Markov_Draw_plugins();
    com->Process_message_Tunplot_Dessin();
    Pump();
    // Seven desktop windows, the pitch plot external, the lattice plot a panel.
    EXPECT_GE(Top_level_windows(), 9);
    editor.reset();
    Pump();
    EXPECT_EQ(Top_level_windows(), 0);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 0);

    // Reopened, the editor starts from the first states again.
    Open_editor();
    EXPECT_NE(com->Tunplot_Dessin_window, nullptr);
    EXPECT_EQ(com->Tunplot_Dessin->getButtonText(), "External Tunplot");
    EXPECT_EQ(com->Tuning_s_MM_window, nullptr);
}

// A state restored while the editor is open moves each open desktop window to
// its rectangle where that can be seen: a rectangle past the screen's edge (a
// state from a larger screen) is moved back within it, at its size. A plot's
// panel stays where the root page lays it, as in an editor opened on that
// state, whatever its rectangle: past the root page's edge (kept while the
// plot was a desktop window) or the instance's first one, which lay it over
// the top row. The rectangles keep what the state holds.
TEST_F(Windows, RestoredRectanglesPlaceOpenWindowsWhereTheyCanBeSeen)
{
    com->Process_message_Tuning_s_MM();
    Pump();
    ASSERT_NE(com->Tuning_s_MM_window, nullptr);
    ASSERT_NE(com->Tunplot_Dessin_window, nullptr);
    ASSERT_NE(com->Netplot_Dessin_window, nullptr);
    ASSERT_NE(com->pages[0], nullptr);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE(display, nullptr);
    const juce::Rectangle<int> screen = display->userArea, page = com->pages[0]->getLocalBounds();
    ASSERT_GT(page.getWidth(), 600);

    struct Case
    {
        juce::Component*& window;
        Window_id id;
        Window_rect restored;
        juce::Rectangle<int> at;  // empty: within the screen, at the rectangle's size
    };
    const Case cases[] = {
        { com->Tuning_s_MM_window, Window_id::Tuning_s_MM, { 5000, 4000, 300, 250 }, {} },
        { com->Netplot_Dessin_window, Window_id::Netplot_Dessin, { page.getRight() + 400, 300, 500, 400 },
          { 524, 60, 500, 400 } },
        { com->Tunplot_Dessin_window, Window_id::Tunplot_Dessin, { 20, 20, 600, 600 }, { 12, 60, 500, 400 } },
    };
    for (const Case& c : cases)
        Rect(c.id) = c.restored;
    Place_open_windows(*com);
    Pump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->getName());
        const juce::Rectangle<int> at = c.window->getBounds();
        if (c.at.isEmpty()) {
            EXPECT_EQ(at.getWidth(), c.restored.wx);
            EXPECT_EQ(at.getHeight(), c.restored.wy);
            EXPECT_TRUE(screen.contains(at)) << at.toString() << " not within " << screen.toString();
        } else {
            EXPECT_EQ(at, c.at);
        }
        EXPECT_EQ(Rect(c.id).cx, c.restored.cx);
        EXPECT_EQ(Rect(c.id).cy, c.restored.cy);
        EXPECT_EQ(Rect(c.id).wx, c.restored.wx);
        EXPECT_EQ(Rect(c.id).wy, c.restored.wy);
    }
    Keep_png(com->pages[0]->createComponentSnapshot(page), "windows_panels_after_a_restore");
}

// A recalled rectangle of no size, or less, leaves a desktop window at its
// place, at the smallest size a window takes, in sight; a panel stays as the
// root page lays it.
TEST_F(Windows, ARestoredRectangleOfNoSizeLeavesTheWindowInSight)
{
    com->Process_message_Tuning_s_MM();
    Pump();
    ASSERT_NE(com->Tuning_s_MM_window, nullptr);
    ASSERT_NE(com->Netplot_Dessin_window, nullptr);
    ASSERT_NE(com->Tunplot_Dessin_window, nullptr);
    struct Case
    {
        juce::Component*& window;
        Window_id id;
        Window_rect restored;
    };
    const Case cases[] = {
        { com->Tunplot_Dessin_window, Window_id::Tunplot_Dessin, { 100, 120, 0, 0 } },
        { com->Netplot_Dessin_window, Window_id::Netplot_Dessin, { 300, 200, -50, -20 } },
        { com->Tuning_s_MM_window, Window_id::Tuning_s_MM, { 100, 120, 0, -1 } },
    };
    std::vector<juce::Rectangle<int>> before;
    for (const Case& c : cases) {
        before.push_back(c.window->getBounds());
        Rect(c.id) = c.restored;
    }
    Place_open_windows(*com);
    Pump();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.window->getName());
        const juce::Rectangle<int> at = c.window->getBounds();
        EXPECT_TRUE(c.window->isVisible());
        if (c.window->isOnDesktop()) {
            EXPECT_EQ(at.getWidth(), 128);
            EXPECT_EQ(at.getHeight(), 128);
        } else {
            EXPECT_EQ(at, before[i]);
        }
        // The state keeps what it held.
        EXPECT_EQ(Rect(c.id).wx, c.restored.wx);
        EXPECT_EQ(Rect(c.id).wy, c.restored.wy);
    }
}

} // namespace

// The caption of an external lattice plot follows the window's width in size;
// in a wide, low window it was cut at the top.
TEST_F(Windows, ExternalLatticePlotShowsItsCaptionWhole)
{
    com->Process_message_Netplot_Dessin();
    Pump();
    auto* w = dynamic_cast<TCanvas_Netplot_Dessin*>(com->Netplot_Dessin_window);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->mode, 1);
    w->setSize(900, 300);
    Pump();
    const auto img = w->createComponentSnapshot(w->getLocalBounds());
    Keep_png(img, "windows_netplot_external_caption");
    // Light text on the dark background, where the caption starts (NDC x 0.2).
    auto light = [&](int y) {
        for (int x = 180; x < 320; ++x)
            if (img.getPixelAt(x, y).getPerceivedBrightness() > 0.6f)
                return true;
        return false;
    };
    int top = -1;
    for (int y = 0; y < 60 && top < 0; ++y)
        if (light(y))
            top = y;
    ASSERT_GE(top, 0) << "no caption";
    EXPECT_GE(top, 2) << "the caption touches the window's top";
}
