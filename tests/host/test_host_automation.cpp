// Host automation with the editor open, as a host plays in real time on an
// audio thread of its own: another thread of the host's (not its message
// thread) sets a parameter every 100 us, in twenty bursts of half a second.
// After each burst the host reads back the value it set last, the state it
// saves holds that value, and the editor shows it just as it shows that
// value set plainly.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor_view.h"
#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"
#include "x_session.h"

#include <filesystem>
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
// Blocks of 512 frames at 48 kHz: a burst of 0.5 s, then the rest of about
// 0.6 s for the instance's message thread to settle before the host looks.
constexpr long burst_blocks = 100;
// A value set plainly is pictured this many blocks later (and after the
// host's own wait for a parameter), once even a loaded machine painted it.
constexpr long paint_blocks = 40;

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
    std::vector<std::string> args { "--editor", "1", "--realtime", "--audio-thread", "--wait-file", "1:" + go.string() };
    long b = 2;
    for (int j = 0; j < bursts; ++j) {
        const std::string at = "@" + std::to_string(b + burst_blocks);
        args.insert(args.end(), { "--automate", name + "@" + std::to_string(b) + ":0.5", "--read-param", name + at,
                                  "--save-state", (dir / ("burst_" + std::to_string(j) + ".state")).string() + at,
                                  "--screenshot", (dir / ("burst_" + std::to_string(j) + ".png")).string() + at });
        b += burst_blocks + 1;
    }
    // Then the editor showing each value, set plainly.
    for (int k = 0; k < c.choices; ++k, b += paint_blocks + 1) {
        args.insert(args.end(), { "--param", name + "=" + std::to_string(k) + "@" + std::to_string(b), "--screenshot",
                                  (dir / ("value_" + std::to_string(k) + ".png")).string() + "@"
                                      + std::to_string(b + paint_blocks) });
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
    for (std::size_t i = 0; i < tabs.size(); ++i)
        host_view::click_and_picture(view, tabs[i], dir / ("tab_" + std::to_string(i) + ".png"));
    std::ofstream(go).put('\n');
    ASSERT_EQ(running.finish(), 0) << running.errors();
    const std::string out = running.output();

    const std::vector<int> last = numbers_after(out, "automation 0/", " last ");
    const std::vector<int> read = numbers_after(out, "param 0/", " reads ");
    const std::vector<int> changes = numbers_after(out, "automation 0/", " set ");
    ASSERT_EQ(last.size(), static_cast<size_t>(bursts)) << out;
    ASSERT_EQ(read.size(), static_cast<size_t>(bursts)) << out;
    // The pictures tell the values apart.
    for (int k = 1; k < c.choices; ++k)
        EXPECT_FALSE(same_in(picture(dir / ("value_" + std::to_string(k - 1) + ".png")),
                             picture(dir / ("value_" + std::to_string(k) + ".png")), widget))
            << "values " << k - 1 << " and " << k << " look alike";
    int held = 0;
    for (int j = 0; j < bursts; ++j) {
        SCOPED_TRACE("burst " + std::to_string(j));
        // Thousands of changes as a rule; a machine loaded enough may starve
        // the host's thread, but a burst is more than one change.
        EXPECT_GT(changes[static_cast<size_t>(j)], 1);
        ASSERT_GE(last[static_cast<size_t>(j)], 0);
        ASSERT_LT(last[static_cast<size_t>(j)], c.choices);
        const auto state = ownState(dir / ("burst_" + std::to_string(j) + ".state"));
        ASSERT_NE(state, nullptr);
        const int saved = state->getIntAttribute(c.parameter, -1);
        const bool shown = same_in(picture(dir / ("burst_" + std::to_string(j) + ".png")),
                                   picture(dir / ("value_" + std::to_string(last[static_cast<size_t>(j)]) + ".png")),
                                   widget);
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
