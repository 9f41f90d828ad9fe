// A project recalled while the editor is open, as a host's preset, compare or
// undo recalls one, shows what an editor opened on that project shows: the
// top row of the root page with the two plots under it, and every page. Two
// projects in each bundle: one saved before its editor ever opened (its
// windows' rectangles the instance's first ones, 20, 20, 600 x 600), and one
// saved with the editor open whose sound ("Flute") and built-in synthesizer
// switch (off) are not the defaults. Each is recalled over the other.

#include <gtest/gtest.h>

#include "editor_view.h"
#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"
#include "x_expose.h"
#include "x_session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace recall {

using host_view::Point;
using host_view::Screen_window;

// The root page's row of widgets and the plot buttons under it, down to
// where the two plot panels begin: a panel laid elsewhere covers part of it.
const std::string top_row = "1024x60+0+0";

// The pages with no tabs of their own, in the order of the tree: shown one
// after the other, they show every page, a host's own widgets above its tabs
// included. In two halves (`half` 0 or 1), each walked by a test of its own:
// a walk of them all through two editors takes longer than a test may.
std::vector<int> leaf_pages(int half)
{
    std::vector<int> leaves;
    for (int n = 1; n < quorvel_pages::n_pages; ++n)
        if (quorvel_pages::tabs_of(n).empty())
            leaves.push_back(n);
    const std::size_t middle = leaves.size() / 2;
    return half == 0 ? std::vector<int>(leaves.begin(), leaves.begin() + static_cast<long>(middle))
                     : std::vector<int>(leaves.begin() + static_cast<long>(middle), leaves.end());
}

// Each page's tab, found before the test's own display starts (a tab's place
// needs fonts only).
std::map<int, Point> tab_places()
{
    std::map<int, Point> tabs;
    for (int n = 1; n < quorvel_pages::n_pages; ++n)
        tabs[n] = host_view::tab_centre(n);
    return tabs;
}

// Every leaf page of the editor `view` in turn, pictured as `dir`/`name`_N.png
// once it holds still. The tabs are clicked from what the editor shows at the
// time, as a user goes from page to page: a host's front tab stays where the
// last click left it.
std::map<int, fs::path> walk(const Screen_window& view, const std::map<int, Point>& tabs, int half,
                             const fs::path& dir, const std::string& name)
{
    using namespace quorvel_pages;
    std::map<int, int> front;  // host page -> the page its tabs show
    auto in_front = [&front](int host) { return front.count(host) != 0 ? front[host] : tabs_of(host).front(); };
    std::map<int, fs::path> shown;
    for (int page : leaf_pages(half)) {
        std::vector<int> clicks;
        for (int child = page; page_info(child).host >= 0; child = page_info(child).host)
            if (in_front(page_info(child).host) != child)
                clicks.insert(clicks.begin(), child);
        const fs::path file = dir / (name + "_" + std::to_string(page) + ".png");
        for (std::size_t i = 0; i + 1 < clicks.size(); ++i) {
            EXPECT_TRUE(host_view::click_until_changed(view, tabs.at(clicks[i]), file))
                << "the tab of page " << clicks[i] << " changed nothing";
            front[page_info(clicks[i]).host] = clicks[i];
        }
        if (!clicks.empty()) {
            EXPECT_TRUE(host_view::click_until_changed(view, tabs.at(clicks.back()), file))
                << "the tab of page " << page << " changed nothing";
            front[page_info(clicks.back()).host] = clicks.back();
        }
        // Once, after a paint of the whole editor, as it holds still: a list
        // refreshed since the page's first paint has repainted on its own.
        host_view::pointer_away(view);
        EXPECT_TRUE(repaint_whole_window(view.id)) << "no display to repaint the editor on";
        EXPECT_TRUE(host_view::settled_picture(view, file)) << "page " << page << " did not hold still";
        shown[page] = file;
    }
    return shown;
}

// How many pixels of two pictures differ by more than a few levels of grey:
// a list refreshed since its page's first paint repaints its rounded corners
// on its own, a level or two otherwise, where a widget shown otherwise (its
// text, enabled or not) differs by far more. -1 when they cannot be compared.
long pixels_unlike(const fs::path& a, const fs::path& b)
{
    const ToolResult r = host_view::x_tool(host_view::compare,
                                           { "-metric", "AE", "-fuzz", "6%", a.string(), b.string(), "null:" });
    if (r.status != 0 && r.status != 1)
        return -1;
    return std::atol(r.err.c_str());
}

fs::path cut(const fs::path& picture, const std::string& geometry, const std::string& part)
{
    return host_view::crop(picture, geometry,
                           picture.parent_path() / (picture.stem().string() + "_" + part + ".png"));
}

struct Project {
    const char* name;
    fs::path state;
};

struct Case {
    const char* bundle_name;
    bool effect;
    int recalled;  // 0 the project saved before the editor opened, 1 the one saved with it open
    int half;      // of the pages (leaf_pages)
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.bundle_name << (c.recalled == 0 ? ", saved before the editor opened" : ", saved with the editor open")
         << ", pages' half " << c.half;
}

std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.bundle_name)
         + (info.param.recalled == 0 ? "_SavedBeforeTheEditorOpened" : "_SavedWithTheEditorOpen")
         + (info.param.half == 0 ? "_FirstPages" : "_LastPages");
}

} // namespace recall

class HostRecall : public testing::TestWithParam<recall::Case> {};

// The project recalled with the editor open on the other one shows the top
// row and every page as an editor opened on it shows them. Before, both plots
// lay at the project's rectangle 20, 20, 600 x 600 over the top row, and on
// "3 Audio out" the name box kept the other project's list of names, its
// widgets enabled with the synthesizer switched off.
TEST_P(HostRecall, ShowsWhatTheEditorOpenedOnTheProjectShows)
{
    if (const std::string why = host_view::cannot_work_the_editor(); !why.empty())
        GTEST_SKIP() << why;
    for (const std::string& tool : { host_view::compare, host_view::convert })
        if (!fs::exists(tool))
            GTEST_SKIP() << "needs " << tool;
    const recall::Case c = GetParam();
    const std::string bundle = c.effect ? durivu : synth;
    const fs::path dir = artefacts() / "host_recall" / recall::case_name({ c, 0 });
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::map<int, host_view::Point> tabs = recall::tab_places();

    // The two projects: one a host saved at once, one saved with the editor
    // open on a sound of its own and the built-in synthesizer switched off.
    std::vector<recall::Project> projects { { "early", dir / "early.state" }, { "own", dir / "own.state" } };
    const ToolResult early = runTool(host, { "--save-state", projects[0].state.string(), bundle });
    ASSERT_EQ(early.status, 0) << early.err;
    const fs::path own_settings = dir / "own_settings.xml";
    std::ofstream(own_settings) << "<Params EdSyn_choix_PC=\"74\" EdSyn_choix_category=\"0\" EdSyn_choix_name=\"0\""
                                   " Tuning_opt_ondrix=\"0\"/>\n";

    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const ToolResult own = runTool(host,
                                   { "--load-plugin-state", own_settings.string(), "--editor", "1", "--save-state",
                                     projects[1].state.string(), bundle },
                                   true);
    ASSERT_EQ(own.status, 0) << own.err;
    {
        const auto saved_early = ownState(projects[0].state), saved_own = ownState(projects[1].state);
        ASSERT_NE(saved_early, nullptr);
        ASSERT_NE(saved_own, nullptr);
        // What makes the two differ where the fault showed.
        EXPECT_EQ(saved_early->getIntAttribute("Netplot_Dessin_cx"), 20);
        EXPECT_EQ(saved_early->getIntAttribute("Netplot_Dessin_wy"), 600);
        EXPECT_EQ(saved_early->getIntAttribute("Tuning_opt_ondrix"), 1);
        EXPECT_EQ(saved_own->getIntAttribute("Tuning_opt_ondrix"), 0);
        EXPECT_EQ(saved_own->getIntAttribute("EdSyn_choix_PC"), 74);
    }
    const recall::Project& recalled = projects[static_cast<std::size_t>(c.recalled)];
    const recall::Project& other = projects[static_cast<std::size_t>(1 - c.recalled)];

    // The effect's manager switches the built-in synthesizer off twenty ticks
    // after the editor opens or a project is recalled: the pages are looked
    // at once it has.
    auto synthesizer_settled = [&c](int block) {
        return c.effect ? std::vector<std::string> { "--wait-state", "Tuning_opt_ondrix=0@" + std::to_string(block) }
                        : std::vector<std::string> {};
    };
    struct Run {
        std::string name;
        std::vector<std::string> args;
        std::map<int, fs::path> shown;
    };
    std::vector<Run> runs(2);
    runs[0].name = "opened";
    runs[0].args = { "--load-state", recalled.state.string(), "--editor", "1", "--blocks", "3" };
    for (const std::string& a : synthesizer_settled(1))
        runs[0].args.push_back(a);
    runs[0].args.insert(runs[0].args.end(), { "--wait-file", "2:" + (dir / "opened.walked").string() });
    runs[1].name = "recalled";
    runs[1].args = { "--load-state", other.state.string(), "--editor", "1", "--blocks", "5",
                     "--load-state", recalled.state.string() + "@2" };
    for (const std::string& a : synthesizer_settled(1))
        runs[1].args.push_back(a);
    for (const std::string& a : synthesizer_settled(3))
        runs[1].args.push_back(a);
    runs[1].args.insert(runs[1].args.end(), { "--wait-file", "4:" + (dir / "recalled.walked").string() });

    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        run.args.push_back(bundle);
        xsession::Background session(host, run.args);
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.wait_for_line("waiting for ", 180)) << session.output() << session.errors();
        host_view::Screen_window view;
        ASSERT_TRUE(host_view::plugin_view(session.id(), 1024, 790, view)) << "no window of the editor's size";
        run.shown = recall::walk(view, tabs, c.half, dir, run.name);
        std::ofstream(dir / (run.name + ".walked")).put('\n');
        ASSERT_EQ(session.finish(), 0) << session.errors();
    }

    const Run& opened = runs[0];
    const Run& recalled_run = runs[1];
    // The top row as the first page showed it, then each page under the tabs.
    {
        const fs::path a = recall::cut(opened.shown.begin()->second, recall::top_row, "top");
        const fs::path b = recall::cut(recalled_run.shown.begin()->second, recall::top_row, "top");
        EXPECT_EQ(recall::pixels_unlike(a, b), 0)
            << "the recalled project shows the top row otherwise (" << recalled_run.shown.begin()->second << "), in "
            << host_view::where_differing(a, b);
    }
    for (const auto& [page, picture] : opened.shown) {
        SCOPED_TRACE("page " + std::to_string(page) + " \"" + quorvel_pages::page_info(page).title + "\"");
        const fs::path a = recall::cut(picture, host_view::pages_area, "pages");
        const fs::path b = recall::cut(recalled_run.shown.at(page), host_view::pages_area, "pages");
        EXPECT_EQ(recall::pixels_unlike(a, b), 0)
            << "the recalled project shows the page otherwise (" << recalled_run.shown.at(page) << "), in "
            << host_view::where_differing(a, b);
    }
}

INSTANTIATE_TEST_SUITE_P(Projects, HostRecall,
                         testing::Values(recall::Case { "Effect", true, 0, 0 }, recall::Case { "Effect", true, 0, 1 },
                                         recall::Case { "Effect", true, 1, 0 }, recall::Case { "Effect", true, 1, 1 },
                                         recall::Case { "Instrument", false, 0, 0 },
                                         recall::Case { "Instrument", false, 0, 1 },
                                         recall::Case { "Instrument", false, 1, 0 },
                                         recall::Case { "Instrument", false, 1, 1 }),
                         recall::case_name);
