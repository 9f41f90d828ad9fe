// Host automation with the editor open, as a host plays in real time on an
// audio thread of its own: another thread of the host's (not its message
// thread) sets a parameter every 100 us, in twenty bursts of half a second.
// Once a burst has ended, a few blocks later, the host reads back the value it
// set last, the state it saves holds that value, and the editor shows it just
// as it shows that value set plainly.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor_view.h"
#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"
#include "x_session.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Automated {
    const char* label;
    const std::string* bundle;
    const char* parameter;  // also the binding of its widget
    int choices;
};

constexpr int bursts = 20;
// Blocks of 512 frames at 48 kHz, played in real time: a burst of 0.5 s
// lasts 47 of them. The host waits for the burst's end before the 47th, then
// plays three more (the last value reaches the plug-in's audio side with a
// block) before it reads the value back and saves it.
constexpr long burst_blocks = 47;
constexpr long blocks_after_burst = 3;

// Whether two pictures hold the same pixels inside a widget's outline (whose
// rounded corners a partial repaint may smooth a little differently). The
// host's window frames the editor evenly, so the editor's origin in a picture
// is found from its size.
bool same_in(const juce::Image& a, const juce::Image& b, const int (&r)[4])
{
    if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
        return false;
    const int ox = (a.getWidth() - 1024) / 2, oy = (a.getHeight() - 790) / 2;
    constexpr int outline = 3;
    for (int y = r[1] + outline; y < r[1] + r[3] - outline; ++y)
        for (int x = r[0] + outline; x < r[0] + r[2] - outline; ++x)
            if (a.getPixelAt(ox + x, oy + y) != b.getPixelAt(ox + x, oy + y))
                return false;
    return true;
}

juce::Image picture(const fs::path& file)
{
    return juce::ImageFileFormat::loadFrom(juce::File(file.string()));
}

// The values of the lines "<head>... <word> V" in order, V the last number.
std::vector<int> numbers_after(const std::string& out, const std::string& head, const std::string& word)
{
    std::vector<int> values;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        const auto at = l.rfind(word);
        if (l.rfind(head, 0) == 0 && at != std::string::npos)
            values.push_back(std::atoi(l.c_str() + at + word.size()));
    }
    return values;
}

// Named by its label in the test's name.
void PrintTo(const Automated& a, std::ostream* os) { *os << a.label; }

class HostAutomation : public ::testing::TestWithParam<Automated> {};

} // namespace

TEST_P(HostAutomation, TheHostsLastValueWinsWithTheEditorOpen)
{
    if (const std::string why = host_view::cannot_work_the_editor(); !why.empty())
        GTEST_SKIP() << why;
    const Automated& c = GetParam();
    int page = 0, widget[4] = {};
    ASSERT_TRUE(host_view::widget_bounds(c.parameter, page, widget));
    // Found before the test's own display starts: a tab's place needs fonts only.
    const std::vector<host_view::Point> tabs = host_view::tabs_to(page);

    const fs::path dir = artefacts() / (std::string("automation_") + c.label);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path go = dir / "go";
    const std::string name = c.parameter;
    auto value_picture = [&](int k) { return dir / ("value_" + std::to_string(k) + ".png"); };
    auto burst_file = [&](int j, const char* extension) { return dir / ("burst_" + std::to_string(j) + extension); };
    // The tabs are clicked while the host waits before block 1, which then
    // reads the value the widget shows at first. Each value is set plainly
    // and pictured while the host waits a block later; then each burst, its
    // value read and saved after it, and the editor pictured while the host
    // waits a block later again.
    std::vector<std::string> args { "--editor", "1", "--realtime", "--audio-thread", "--wait-file", "1:" + go.string(),
                                    "--read-param", name + "@1" };
    long b = 2;
    for (int k = 0; k < c.choices; ++k, b += 2)
        args.insert(args.end(), { "--param", name + "=" + std::to_string(k) + "@" + std::to_string(b), "--wait-file",
                                  std::to_string(b + 1) + ":" + value_picture(k).string() + ".go" });
    for (int j = 0; j < bursts; ++j) {
        const long read = b + burst_blocks + blocks_after_burst;
        const std::string at = "@" + std::to_string(read);
        args.insert(args.end(), { "--automate", name + "@" + std::to_string(b) + ":0.5", "--wait-bursts",
                                  std::to_string(b + burst_blocks), "--read-param", name + at, "--save-state",
                                  burst_file(j, ".state").string() + at, "--wait-file",
                                  std::to_string(read + 1) + ":" + burst_file(j, ".go").string() });
        b = read + 2;
    }
    args.insert(args.end(), { "--blocks", std::to_string(b), *c.bundle, "2:90 3C 64" });

    // A server of the test's own: the tabs are clicked and the editor pictured
    // with no other window in front of it.
    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    xsession::Background running(host, args);
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
    host_view::Screen_window view;
    ASSERT_TRUE(host_view::plugin_view(running.id(), 1024, 790, view)) << "no window of the editor's size";
    // Each tab once the one before it shows.
    fs::path shown_now = dir / "tabs.png";
    for (std::size_t i = 0; i < tabs.size(); ++i)
        host_view::click_and_picture(view, tabs[i], shown_now = dir / ("tab_" + std::to_string(i) + ".png"));
    if (tabs.empty())
        host_view::settled_picture(view, shown_now);
    std::ofstream(go).put('\n');

    // The editor pictured (as `file`) once its widget looks as `wanted` says
    // of the picture and holds still (a picture a moment later shows it the
    // same: the first change seen may be part of a paint), or as it looks
    // after 20 s; the host waits meanwhile.
    const fs::path again = dir / "again.png";
    auto picture_when = [&](const fs::path& file, const std::function<bool(const juce::Image&)>& wanted) {
        for (int attempt = 0; attempt < 80; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            EXPECT_EQ(host_view::x_tool(host_view::import, { "-window", view.id, file.string() }).status, 0);
            const juce::Image now = picture(file);
            if (!wanted(now))
                continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            EXPECT_EQ(host_view::x_tool(host_view::import, { "-window", view.id, again.string() }).status, 0);
            if (same_in(picture(again), now, widget))
                return;
        }
    };
    // A value set plainly shows once the widget no longer looks as it did
    // before, unless the value is the one it showed.
    ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
    const std::vector<int> first = numbers_after(running.output(), "param 0/1: ", " reads ");
    ASSERT_EQ(first.size(), 1u) << running.output();
    int before_value = first.front();
    for (int k = 0; k < c.choices; ++k) {
        if (k > 0)
            ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
        const juce::Image before = picture(shown_now);
        picture_when(value_picture(k), [&](const juce::Image& now) { return (k == before_value) == same_in(now, before, widget); });
        std::ofstream(value_picture(k).string() + ".go").put('\n');
        shown_now = value_picture(k);
        before_value = k;
    }
    // After a burst, the editor once it shows the value the host saved (the
    // one it set last, as checked below), pictured as that value set plainly.
    for (int j = 0; j < bursts; ++j) {
        ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
        const auto state = ownState(burst_file(j, ".state"));
        const int saved = state != nullptr ? state->getIntAttribute(c.parameter, -1) : -1;
        if (saved >= 0 && saved < c.choices) {
            const juce::Image value = picture(value_picture(saved));
            picture_when(burst_file(j, ".png"), [&](const juce::Image& now) { return same_in(now, value, widget); });
        }
        std::ofstream(burst_file(j, ".go")).put('\n');
    }
    // Its last line, within a bound, before the wait for its end.
    ASSERT_TRUE(running.wait_for_line("processed ", 120)) << "the host did not end\n" << running.output() << running.errors();
    ASSERT_EQ(running.finish(), 0) << running.errors();
    const std::string out = running.output();

    const std::vector<int> last = numbers_after(out, "automation 0/", " last ");
    std::vector<int> read = numbers_after(out, "param 0/", " reads ");
    // Less the value read at the start.
    ASSERT_FALSE(read.empty()) << out;
    read.erase(read.begin());
    const std::vector<int> changes = numbers_after(out, "automation 0/", " set ");
    ASSERT_EQ(last.size(), static_cast<size_t>(bursts)) << out;
    ASSERT_EQ(read.size(), static_cast<size_t>(bursts)) << out;
    // The pictures tell the values apart.
    for (int k = 1; k < c.choices; ++k)
        EXPECT_FALSE(same_in(picture(value_picture(k - 1)), picture(value_picture(k)), widget))
            << "values " << k - 1 << " and " << k << " look alike";
    int held = 0;
    for (int j = 0; j < bursts; ++j) {
        SCOPED_TRACE("burst " + std::to_string(j));
        // Thousands of changes as a rule; a machine loaded enough may starve
        // the host's thread, but a burst is more than one change.
        EXPECT_GT(changes[static_cast<size_t>(j)], 1);
        ASSERT_GE(last[static_cast<size_t>(j)], 0);
        ASSERT_LT(last[static_cast<size_t>(j)], c.choices);
        const auto state = ownState(burst_file(j, ".state"));
        ASSERT_NE(state, nullptr);
        const int saved = state->getIntAttribute(c.parameter, -1);
        const bool shown = same_in(picture(burst_file(j, ".png")), picture(value_picture(last[static_cast<size_t>(j)])), widget);
        EXPECT_EQ(read[static_cast<size_t>(j)], last[static_cast<size_t>(j)]) << "the host reads back another value";
        EXPECT_EQ(saved, last[static_cast<size_t>(j)]) << "the state saves another value";
        EXPECT_TRUE(shown) << "the editor shows another value";
        held += read[static_cast<size_t>(j)] == last[static_cast<size_t>(j)] && saved == last[static_cast<size_t>(j)] && shown;
    }
    EXPECT_EQ(held, bursts);
}

INSTANTIATE_TEST_SUITE_P(Bursts, HostAutomation,
                         ::testing::Values(Automated { "effect_dimension", &durivu, "Tuning_i_dim", 6 },
                                           Automated { "effect_temperament", &durivu, "Tuning_temperament", 9 },
                                           Automated { "instrument_dimension", &synth, "Tuning_i_dim", 6 },
                                           Automated { "instrument_temperament", &synth, "Tuning_temperament", 9 }),
                         [](const auto& info) { return std::string(info.param.label); });
