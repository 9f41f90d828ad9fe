// A project recalled while the instance plays and its editor is open, as a
// host recalls one: every open desktop window moves to the rectangle the
// state holds, the detached pitch plot and the MIDI-message log on the
// screen, while the lattice plot's panel stays where the editor lays it, as
// in an editor opened on that project; and a save right after writes the
// rectangles back.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor_view.h"
#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"
#include "x_session.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Placed {
    const char* prefix;  // of the state's attributes
    int x, y, w, h;
};

// Where the state puts the three windows: the two desktop windows beside and
// under the editor (1024 x 790 at the screen's corner), so that neither hides
// the panel, which lies inside it.
constexpr Placed pitch_plot { "Tunplot_Dessin", 1030, 100, 240, 420 };
constexpr Placed log_window { "Tuning_s_MM", 450, 810, 500, 200 };
constexpr Placed lattice_panel { "Netplot_Dessin", 300, 100, 400, 300 };
// Where the editor lays the lattice plot's panel, whatever its rectangle.
constexpr Placed panel_place { "Netplot_Dessin", 524, 60, 500, 400 };
// The lattice plot's background in the state, found nowhere else in the editor.
constexpr juce::uint32 panel_colour = 0xFF12AB34;

// The one window `title`, looked for during `seconds` at least (a search
// looks for 10 s): a window a click opens on a sanitizer's build beside a
// loaded suite has been seen to take longer, and a second click would close it.
bool window_named(const std::string& title, host_view::Screen_window& w, int seconds = 10)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto found = host_view::search({ "--name", "^" + title + "$" });
        if (found.size() == 1) {
            w = found.front();
            return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        // Two of that name (one going as the other comes) are looked at
        // again a moment later, not at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// The smallest rectangle that holds every pixel of that colour in a picture;
// empty when there is none.
juce::Rectangle<int> painted_in(const juce::Image& image, juce::uint32 colour)
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getARGB() == colour) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    return { left, top, right + 1 - left, bottom + 1 - top };
}

// The window `title` stands at (x, y), width by height: the server moves a
// window some time after the plug-in asks, so it is looked at again until it
// does, for 20 s at most, then compared.
void expect_at(const std::string& title, int x, int y, int width, int height)
{
    host_view::Screen_window w;
    for (int attempt = 0; attempt < 80; ++attempt) {
        if (window_named(title, w) && w.origin.x == x && w.origin.y == y && w.w == width && w.h == height)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_EQ(w.origin.x, x) << title;
    EXPECT_EQ(w.origin.y, y) << title;
    EXPECT_EQ(w.w, width) << title;
    EXPECT_EQ(w.h, height) << title;
}

} // namespace

TEST(HostRestore, AStateRecalledWhilePlayingMovesEveryOpenWindow)
{
    if (const std::string why = host_view::cannot_work_the_editor(); !why.empty())
        GTEST_SKIP() << why;
    // Found before the test's own display starts: a tab's place needs fonts only.
    host_view::Point detach, show_log;
    ASSERT_TRUE(host_view::widget_centre("Tunplot_Dessin", detach));
    int log_page = 0, log_button[4] = {};
    ASSERT_TRUE(host_view::widget_bounds("Tuning_s_MM", log_page, log_button));
    show_log = { log_button[0] + log_button[2] / 2, log_button[1] + log_button[3] / 2 };
    const std::vector<host_view::Point> log_tabs = host_view::tabs_to(log_page);

    const fs::path dir = artefacts() / "restore_windows";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path state = dir / "recalled.xml", opened = dir / "opened", measured = dir / "measured";
    {
        std::ofstream s(state);
        s << "<Params";
        for (const Placed& p : { pitch_plot, log_window, lattice_panel })
            s << " " << p.prefix << "_cx=\"" << p.x << "\" " << p.prefix << "_cy=\"" << p.y << "\" " << p.prefix
              << "_wx=\"" << p.w << "\" " << p.prefix << "_wy=\"" << p.h << "\"";
        s << " Netplot_C_bg=\"" << static_cast<int>(panel_colour) << "\"/>\n";
    }
    const fs::path saved = dir / "saved.state";

    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    // A note sounds from block 2 on; the project is recalled at block 100.
    xsession::Background running(host, { "--editor", "1", "--realtime", "--blocks", "140", "--wait-file",
                                         "1:" + opened.string(), "--load-plugin-state", state.string() + "@100",
                                         "--save-state", saved.string() + "@101", "--wait-file",
                                         "102:" + measured.string(), durivu, "2:90 3C 64", "130:80 3C 00" });
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
    host_view::Screen_window view;
    ASSERT_TRUE(host_view::plugin_view(running.id(), 1024, 790, view)) << "no window of the editor's size";

    // The pitch plot detached, then the log shown from its page.
    host_view::click_at({ view.origin.x + detach.x, view.origin.y + detach.y });
    host_view::Screen_window plot, log;
    ASSERT_TRUE(window_named("Tunplot", plot, 60)) << "the pitch plot did not detach within 60 s";
    // Each tab once the one before it shows (the note playing on the plots
    // keeps the window from holding still).
    for (std::size_t i = 0; i < log_tabs.size(); ++i)
        EXPECT_TRUE(host_view::click_until_changed(view, log_tabs[i], dir / ("tab_" + std::to_string(i) + ".png")));
    host_view::click_at({ view.origin.x + show_log.x, view.origin.y + show_log.y });
    ASSERT_TRUE(window_named("MM messages", log, 60)) << "the log did not open within 60 s";
    // Where they opened: the panel's place, and the instance's first rectangle.
    expect_at("Tunplot", 12, 60, 500, 400);
    expect_at("MM messages", 20, 20, 600, 600);

    std::ofstream(opened).put('\n');
    ASSERT_TRUE(running.wait_for_line("waiting for ", 60)) << running.output() << running.errors();
    ASSERT_TRUE(window_named("Tunplot", plot));
    ASSERT_TRUE(window_named("MM messages", log));
    expect_at("Tunplot", pitch_plot.x, pitch_plot.y, pitch_plot.w, pitch_plot.h);
    expect_at("MM messages", log_window.x, log_window.y, log_window.w, log_window.h);
    // The lattice plot's panel, where it paints its background in the editor:
    // the editor is looked at until it has painted what the windows uncovered
    // (20 s at most; the note on the plots keeps it from holding still).
    const fs::path editor_picture = dir / "editor_after_recall.png";
    const juce::Rectangle<int> panel_wanted(panel_place.x, panel_place.y, panel_place.w, panel_place.h);
    juce::Rectangle<int> panel;
    for (int attempt = 0; attempt < 80 && panel != panel_wanted; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_EQ(host_view::x_tool(host_view::import, { "-window", view.id, editor_picture.string() }).status, 0);
        panel = painted_in(juce::ImageFileFormat::loadFrom(juce::File(editor_picture.string())), panel_colour);
    }
    std::ofstream(measured).put('\n');
    ASSERT_EQ(running.finish(), 0) << running.errors();
    ASSERT_FALSE(panel.isEmpty()) << "no lattice plot in the editor";
    EXPECT_EQ(panel.getX(), panel_place.x);
    EXPECT_EQ(panel.getY(), panel_place.y);
    EXPECT_EQ(panel.getRight(), panel_place.x + panel_place.w);
    EXPECT_EQ(panel.getBottom(), panel_place.y + panel_place.h);

    // Saved right after the recall: the rectangles as they were recalled.
    const auto own = ownState(saved);
    ASSERT_NE(own, nullptr);
    for (const Placed& p : { pitch_plot, log_window, lattice_panel }) {
        SCOPED_TRACE(p.prefix);
        const std::string prefix = p.prefix;
        EXPECT_EQ(own->getIntAttribute(prefix + "_cx"), p.x);
        EXPECT_EQ(own->getIntAttribute(prefix + "_cy"), p.y);
        EXPECT_EQ(own->getIntAttribute(prefix + "_wx"), p.w);
        EXPECT_EQ(own->getIntAttribute(prefix + "_wy"), p.h);
    }
}
