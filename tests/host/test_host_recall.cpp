// A project recalled while the editor is open, as a host's preset, compare or
// undo recalls one, shows in a host's window what an editor opened on that
// project shows: the top row of the root page with the two plots under it,
// and "3 Audio out" (in the instrument also the developers' "2 Audio out",
// which greys with the built-in synthesizer's switch). Two projects in each
// bundle: one saved before its editor ever opened (its windows' rectangles
// the instance's first ones, 20, 20, 600 x 600), and one saved with the
// editor open whose sound ("Flute") and built-in synthesizer switch (off) are
// not the defaults. Each is recalled over the other. Every page, pictured
// in the test's own process, is compared in test_recall_pictures.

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

// The root page's row of widgets and the plot buttons under it, and the two
// plot panels, down to where the tabs begin: a panel laid elsewhere moves
// off its place and covers part of the row.
const std::string top_row_and_plots = "1024x470+0+0";

// The pages looked at: "3 Audio out", whose name box kept the other
// project's names, and in the instrument the developers' "2 Audio out", whose
// widgets stayed enabled with the synthesizer switched off. The first one's
// picture shows the top row and the plots as well: they lie above the tabs.
std::vector<int> pages_of(bool effect)
{
    return effect ? std::vector<int> { 8 } : std::vector<int> { 8, 41 };
}

// The tabs on the way to those pages, found before the test's own display
// starts (a tab's place needs fonts only).
std::map<int, Point> tab_places(bool effect)
{
    std::map<int, Point> tabs;
    for (int page : pages_of(effect))
        for (int child = page; quorvel_pages::page_info(child).host >= 0; child = quorvel_pages::page_info(child).host)
            tabs[child] = host_view::tab_centre(child);
    return tabs;
}

// The pointer off the editor `view`, where no widget lights under it, unless
// it is there already: xdotool's synchronous move to where the pointer rests
// waits for a motion that never comes, for seconds. A recall, and the
// second run's editor, find it where the last picture left it.
void pointer_off(const Screen_window& view)
{
    int x = -1, y = -1;
    for (const std::string& line : host_view::x_tool(host_view::xdotool, { "getmouselocation", "--shell" }).outLines()) {
        if (line.rfind("X=", 0) == 0)
            x = std::atoi(line.c_str() + 2);
        else if (line.rfind("Y=", 0) == 0)
            y = std::atoi(line.c_str() + 2);
    }
    const bool off = x >= 0 && y >= 0
                  && (x < view.origin.x || x >= view.origin.x + view.w || y < view.origin.y || y >= view.origin.y + view.h);
    if (!off)
        host_view::pointer_away(view);
}

// The pages of `pages_of` in the editor `view` in turn, pictured as
// `dir`/`name`_N.png once they hold still. The tabs are clicked from what the
// editor shows at the time, as a user goes from page to page: a host's
// front tab stays where the last click left it (`front`: host page -> the
// page its tabs show), across a recall too.
std::map<int, fs::path> walk(const Screen_window& view, bool effect, const std::map<int, Point>& tabs,
                             std::map<int, int>& front, const fs::path& dir, const std::string& name)
{
    using namespace quorvel_pages;
    auto in_front = [&front](int host) { return front.count(host) != 0 ? front[host] : tabs_of(host).front(); };
    std::map<int, fs::path> shown;
    for (int page : pages_of(effect)) {
        std::vector<int> clicks;
        for (int child = page; page_info(child).host >= 0; child = page_info(child).host)
            if (in_front(page_info(child).host) != child)
                clicks.insert(clicks.begin(), child);
        const fs::path file = dir / (name + "_" + std::to_string(page) + ".png");
        for (int child : clicks) {
            EXPECT_TRUE(host_view::click_until_changed(view, tabs.at(child), file))
                << "the tab of page " << child << " changed nothing";
            front[page_info(child).host] = child;
        }
        // Once, after a paint of the whole editor, as it holds still: a list
        // refreshed since the page's first paint has repainted on its own.
        pointer_off(view);
        EXPECT_TRUE(repaint_whole_window(view.id)) << "no display to repaint the editor on";
        EXPECT_TRUE(host_view::settled_picture(view, file)) << "page " << page << " did not hold still";
        shown[page] = file;
    }
    return shown;
}

fs::path cut(const fs::path& picture, const std::string& geometry, const std::string& part)
{
    return host_view::crop(picture, geometry,
                           picture.parent_path() / (picture.stem().string() + "_" + part + ".png"));
}

struct Bundle {
    const char* name;
    bool effect;
};

void PrintTo(const Bundle& b, std::ostream* out)
{
    *out << b.name;
}

} // namespace recall

class HostRecall : public testing::TestWithParam<recall::Bundle> {};

// Each project recalled with the editor open on the other one shows the top
// row, the plots and the pages the fault showed on as an editor opened on it
// shows them. Before, both plots lay at the project's rectangle 20, 20,
// 600 x 600 over the top row, and on "3 Audio out" the name box kept the
// other project's list of names, its widgets enabled with the synthesizer
// switched off. One host run per project opens the editor on it, pictures
// it, then recalls the other project and pictures that.
TEST_P(HostRecall, ShowsWhatTheEditorOpenedOnTheProjectShows)
{
    if (const std::string why = host_view::cannot_work_the_editor(); !why.empty())
        GTEST_SKIP() << why;
    for (const std::string& tool : { host_view::compare, host_view::convert })
        if (!fs::exists(tool))
            GTEST_SKIP() << "needs " << tool;
    const recall::Bundle b = GetParam();
    const std::string bundle = b.effect ? durivu : synth;
    const fs::path dir = artefacts() / "host_recall" / b.name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::map<int, host_view::Point> tabs = recall::tab_places(b.effect);

    // The two projects: one a host saved at once, one saved with the editor
    // open on a sound of its own and the built-in synthesizer switched off.
    const std::map<std::string, fs::path> projects { { "early", dir / "early.state" }, { "own", dir / "own.state" } };
    const ToolResult early = runTool(host, { "--save-state", projects.at("early").string(), bundle });
    ASSERT_EQ(early.status, 0) << early.err;
    const fs::path own_settings = dir / "own_settings.xml";
    std::ofstream(own_settings) << "<Params EdSyn_choix_PC=\"74\" EdSyn_choix_category=\"0\" EdSyn_choix_name=\"0\""
                                   " Tuning_opt_ondrix=\"0\"/>\n";

    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    const ToolResult own = runTool(host,
                                   { "--load-plugin-state", own_settings.string(), "--editor", "1", "--save-state",
                                     projects.at("own").string(), bundle },
                                   true);
    ASSERT_EQ(own.status, 0) << own.err;
    {
        const auto saved_early = ownState(projects.at("early")), saved_own = ownState(projects.at("own"));
        ASSERT_NE(saved_early, nullptr);
        ASSERT_NE(saved_own, nullptr);
        // What makes the two differ where the fault showed.
        EXPECT_EQ(saved_early->getIntAttribute("Netplot_Dessin_cx"), 20);
        EXPECT_EQ(saved_early->getIntAttribute("Netplot_Dessin_wy"), 600);
        EXPECT_EQ(saved_early->getIntAttribute("Tuning_opt_ondrix"), 1);
        EXPECT_EQ(saved_own->getIntAttribute("Tuning_opt_ondrix"), 0);
        EXPECT_EQ(saved_own->getIntAttribute("EdSyn_choix_PC"), 74);
    }

    // project -> page -> picture, as an editor opened on it shows it and as
    // it shows once recalled over the other.
    std::map<std::string, std::map<int, fs::path>> opened, recalled;
    for (const auto& [first, then] : { std::pair<std::string, std::string> { "early", "own" }, { "own", "early" } }) {
        SCOPED_TRACE(first + " opened, then " + then + " recalled");
        const fs::path opened_seen = dir / (first + "_opened.seen"), recalled_seen = dir / (then + "_recalled.seen");
        std::vector<std::string> args { "--load-state", projects.at(first).string(), "--editor", "1", "--blocks", "6" };
        // The effect's manager switches the built-in synthesizer off twenty
        // ticks after the editor opens or a project is recalled: the pages
        // are looked at once it has.
        if (b.effect)
            args.insert(args.end(), { "--wait-state", "Tuning_opt_ondrix=0@1", "--wait-state", "Tuning_opt_ondrix=0@4" });
        args.insert(args.end(), { "--wait-file", "2:" + opened_seen.string(), "--load-state",
                                  projects.at(then).string() + "@3", "--wait-file", "5:" + recalled_seen.string(),
                                  bundle });
        xsession::Background session(host, args);
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.wait_for_line("waiting for " + opened_seen.string(), 180))
            << session.output() << session.errors();
        host_view::Screen_window view;
        ASSERT_TRUE(host_view::plugin_view(session.id(), 1024, 790, view)) << "no window of the editor's size";
        std::map<int, int> front;
        opened[first] = recall::walk(view, b.effect, tabs, front, dir, first + "_opened");
        std::ofstream(opened_seen).put('\n');
        ASSERT_TRUE(session.wait_for_line("waiting for " + recalled_seen.string(), 180))
            << session.output() << session.errors();
        recalled[then] = recall::walk(view, b.effect, tabs, front, dir, then + "_recalled");
        std::ofstream(recalled_seen).put('\n');
        ASSERT_EQ(session.finish(), 0) << session.errors();
    }

    for (const auto& [project, shown] : opened) {
        SCOPED_TRACE("the project " + project);
        for (const auto& [page, picture] : shown) {
            struct Part {
                std::string name, area, what;
            };
            std::vector<Part> parts { { "pages", host_view::pages_area,
                                        "page " + std::to_string(page) + " \"" + quorvel_pages::page_info(page).title
                                            + "\"" } };
            if (page == recall::pages_of(b.effect).front())
                parts.push_back({ "top", recall::top_row_and_plots, "the top row and the plots" });
            for (const Part& part : parts) {
                SCOPED_TRACE(part.what);
                const fs::path as_opened = recall::cut(picture, part.area, part.name);
                const fs::path as_recalled = recall::cut(recalled[project].at(page), part.area, part.name);
                EXPECT_EQ(host_view::pixels_unlike(as_opened, as_recalled), 0)
                    << "the recalled project shows it otherwise (" << recalled[project].at(page) << "), in "
                    << host_view::where_differing(as_opened, as_recalled);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostRecall,
                         testing::Values(recall::Bundle { "Effect", true }, recall::Bundle { "Instrument", false }),
                         [](const testing::TestParamInfo<recall::Bundle>& info) { return std::string(info.param.name); });
