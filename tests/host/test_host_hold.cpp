// ":hold mode" clicked in the editor a host shows while a breath controller
// plays: every breath message is news from the audio side, and the editor's
// click must still reach the audio side, stay ticked and be saved.

#include <gtest/gtest.h>

#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"
#include "x_session.h"

#include "editor_view.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace host_view;

namespace {

// The instance's output lines of block `b` whose bytes begin with `status`
// (one hex digit, e.g. "8" for note-offs).
int events_of(const std::string& out, long b, char status)
{
    int n = 0;
    std::istringstream in(out);
    const std::string prefix = "out 0/" + std::to_string(b) + "+";
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0 && l.substr(l.find(": ") + 2, 1) == std::string(1, status))
            ++n;
    return n;
}

} // namespace

TEST(HostHold, HoldClickedWhileABreathControllerPlaysHoldsAndIsSaved)
{
    if (const std::string why = cannot_work_the_editor(); !why.empty())
        GTEST_SKIP() << why;
    Point hold;
    ASSERT_TRUE(widget_centre("Tuning_hold", hold)) << ":hold mode is not on a page shown at the start";

    const fs::path dir = artefacts() / "hold_while_breathing";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path go = dir / "go", saved = dir / "saved.xml";

    // About sixteen seconds in real time: a note from the start, a breath
    // value in every block, the note's release near the end.
    constexpr long blocks = 1500, release = 1450;
    std::vector<std::string> args { "--editor", "20", "--realtime", "--blocks", std::to_string(blocks), "--wait-file",
                                    "1:" + go.string(), "--save-state", saved.string(), durivu, "1:90 3C 64" };
    for (long b = 1; b < blocks; ++b) {
        std::ostringstream e;
        e << b << ":B0 02 " << std::hex << 20 + (b * 7) % 90;
        args.push_back(e.str());
    }
    args.push_back(std::to_string(release) + ":80 3C 00");

    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    xsession::Background running(host, args);
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
    Screen_window view;
    ASSERT_TRUE(plugin_view(running.id(), 1024, 790, view)) << "no window of the editor's size";
    settled_picture(view, dir / "before.png");
    std::ofstream(go).put('\n');
    // Once the breath flows; clicked again only when nothing changed for
    // seconds, for a second click that landed would untick it.
    ASSERT_TRUE(running.wait_for_line("out 0/100+", 120)) << running.output() << running.errors();
    EXPECT_TRUE(click_until_changed(view, hold, dir / "after.png")) << "the click changed nothing";
    ASSERT_EQ(running.finish(), 0) << running.errors();
    const std::string out = running.output();

    // The note played, and its release was held.
    EXPECT_GE(events_of(out, 1, '9'), 1) << out;
    EXPECT_EQ(events_of(out, release, '8'), 0) << "the audio side did not hold";
    const auto state = ownState(saved);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getStringAttribute("Tuning_hold"), "1");
}
