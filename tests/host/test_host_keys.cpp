// Keys pressed on the editor that a host shows, as a musician presses them: a
// key reaches the control the musician clicked or moved to with Tab, and no
// other. Each case opens a page through its tabs, clicks and presses keys with
// xdotool on the plug-in's own window; the host then saves the instance's
// state, which is held against what an editor left alone saves.

#include <gtest/gtest.h>

#include "common/scratch_folder.h"
#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"
#include "x_session.h"

#include "editor_view.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel_pages;
using namespace host_view;

namespace {

using Settings = std::map<std::string, std::string>;

// The centre of a binding's widget in the editor, on whatever page it is.
Point widget_at(const char* binding)
{
    int page = 0, b[4] = {};
    EXPECT_TRUE(widget_bounds(binding, page, b)) << binding;
    return { b[0] + b[2] / 2, b[1] + b[3] / 2 };
}

// The centre of a slider's value box, the read-only number at its right end.
Point value_box_of(const char* binding)
{
    int page = 0, b[4] = {};
    EXPECT_TRUE(widget_bounds(binding, page, b)) << binding;
    const auto rows = page_info(page).rows;
    const auto laid = layout_rows(rows);
    int box = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::string(rows[i].binding) == binding)
            box = laid[i].box;
    EXPECT_GT(box, 0) << binding << " shows no value box";
    return { b[0] + b[2] - box / 2, b[1] + b[3] / 2 };
}

// A point of page n, in the page's own coordinates.
Point on_page(int n, int x, int y)
{
    bool shown = false;
    const Point o = page_origin(n, shown);
    return { o.x + x, o.y + y };
}

// What the musician does: opens a page through its tabs (page 2, "1 Settings",
// shows when the editor opens), clicks (the last one opening a list, with
// `list`), then presses keys (xdotool's names); `changes` is what the saved
// state then holds differently from an editor left alone.
struct Key_case {
    const char* name;
    std::vector<Point> tabs; // tabs_to(page)
    std::vector<Point> clicks;
    std::vector<std::string> keys;
    Settings changes;
    bool list = false;
};

std::size_t open_lists()
{
    return list_windows().size();
}

// The settings an instance saves, but for the lattice plot's view, which
// settles its bounds on its own while the editor is open.
Settings settings_of(const fs::path& saved)
{
    Settings s;
    const auto own = ownState(saved);
    EXPECT_NE(own, nullptr) << "no state of the plug-in's own in " << saved;
    if (own == nullptr)
        return s;
    for (int i = 0; i < own->getNumAttributes(); ++i) {
        const std::string name = own->getAttributeName(i).toStdString();
        bool view = false;
        for (const char* axis : { "Netplot_x_", "Netplot_y_", "Netplot_z_" })
            view = view || (name.rfind(axis, 0) == 0 && (name.ends_with("_min") || name.ends_with("_max")));
        if (!view)
            s[name] = own->getAttributeValue(i).toStdString();
    }
    return s;
}

// The settings of `after` that differ from `before`, with their new values.
Settings differences(const Settings& before, const Settings& after)
{
    Settings d;
    for (const auto& [name, value] : after) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != value)
            d[name] = value;
    }
    for (const auto& [name, value] : before)
        if (!after.count(name))
            d[name] = "(missing)";
    return d;
}

std::string listed(const Settings& s)
{
    std::string text;
    for (const auto& [name, value] : s)
        text += "  " + name + "=" + value + "\n";
    return text.empty() ? "  (none)\n" : text;
}

// One session of the host with the editor open: the case's tabs, clicks and
// keys (none for an editor left alone), then the state it saves.
Settings session(const std::string& bundle, const Key_case* c, const fs::path& dir, const std::string& stem)
{
    const fs::path go = dir / (stem + ".go"), saved = dir / (stem + ".state");
    fs::remove(go);
    fs::remove(saved);
    // The MIDI effect switches its built-in synthesizer off at its twentieth
    // tick, two seconds after it starts: each session is worked once it has,
    // so that an editor left alone and one worked for longer start alike.
    std::vector<std::string> args { "--editor", "1", "--blocks", "3", "--wait-file", "2:" + go.string(),
                                    "--save-state", saved.string(), bundle };
    if (bundle == durivu)
        args.insert(args.begin(), { "--wait-state", "Tuning_opt_ondrix=0@1" });
    xsession::Background running(host, args);
    if (!running.started()) {
        ADD_FAILURE() << "cannot start " << host;
        return {};
    }
    if (!running.wait_for_line("waiting for ", 120)) {
        ADD_FAILURE() << "the host did not reach its wait: " << running.output() << running.errors();
        return {};
    }
    Screen_window view;
    if (!plugin_view(running.id(), 1024, 790, view)) {
        ADD_FAILURE() << "no window of the editor's size";
        return {};
    }
    // Worked once it has painted everything and holds still: a click before
    // its widgets are there goes nowhere.
    settled_picture(view, dir / (stem + "_opened.png"));
    // The window has the X server's keyboard focus, as a desktop gives it to
    // the window clicked: without it, the toolkit hands a clicked control the
    // keyboard only once the focus arrives, to whatever then holds it.
    EXPECT_EQ(x_tool(xdotool, { "windowfocus", "--sync", view.id }).status, 0);
    if (c != nullptr) {
        for (const Point& tab : c->tabs)
            EXPECT_TRUE(click_until_changed(view, tab, dir / (stem + "_tab.png"))) << "a tab did not open";
        settled_picture(view, dir / (stem + "_page.png"));
        for (std::size_t i = 0; i < c->clicks.size(); ++i) {
            const Point& p = c->clicks[i];
            // The keys are for a list the last click opens, once it shows.
            Screen_window list;
            if (c->list && i + 1 == c->clicks.size())
                open_list(view, p, dir, list, c->name);
            else {
                click_at({ view.origin.x + p.x, view.origin.y + p.y });
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        }
        EXPECT_EQ(open_lists(), c->list ? 1u : 0u) << "lists open after the clicks";
        settled_picture(view, dir / (stem + "_clicked.png"));
        for (const std::string& key : c->keys) {
            EXPECT_EQ(x_tool(xdotool, { "key", key }).status, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        // A list closes once the editor has taken the keys, which a busy one
        // does late: a picture that holds still may be one it has not yet
        // repainted.
        for (int tries = 0; tries < 100 && open_lists() != 0u; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Kept should the list stay open; one that closes while the picture
        // below is taken fails nothing.
        std::optional<Scratch_folder> evidence;
        if (open_lists() != 0u) {
            evidence.emplace(dir, stem + "_unanswered");
            keep_evidence(evidence->path() / "display");
        }
        settled_picture(view, dir / (stem + "_keys.png"));
        EXPECT_EQ(open_lists(), 0u) << "a list left open after the keys";
    }
    std::ofstream(go).put('\n');
    EXPECT_EQ(running.finish(), 0) << running.errors();
    fs::remove(go);
    return settings_of(saved);
}

std::string cannot_run()
{
    if (const std::string why = cannot_work_the_editor(); !why.empty())
        return why;
    if (!fs::exists(compare))
        return "needs " + compare;
    return {};
}

// Each case in each bundle against an editor of that bundle left alone, each
// on a server of its own: the pointer and the keyboard are the case's alone.
// Each group keeps its pictures in a folder of its own, where they are taken
// and compared while another group runs.
void run_cases(const std::vector<Key_case>& cases, const std::vector<std::string>& bundles, const std::string& group)
{
    const fs::path dir = artefacts() / "keys" / group;
    fs::create_directories(dir);
    for (const std::string& bundle : bundles) {
        SCOPED_TRACE(bundle);
        const std::string kind = fs::path(bundle).stem().string();
        Settings alone;
        {
            xsession::Private_display display;
            ASSERT_TRUE(display.ok()) << "Xvfb did not start";
            alone = session(bundle, nullptr, dir, kind + "_alone");
        }
        ASSERT_FALSE(alone.empty());
        for (const Key_case& c : cases) {
            SCOPED_TRACE(c.name);
            xsession::Private_display display;
            ASSERT_TRUE(display.ok()) << "Xvfb did not start";
            const Settings after = session(bundle, &c, dir, kind + "_" + c.name);
            ASSERT_FALSE(after.empty());
            const Settings changed = differences(alone, after);
            EXPECT_EQ(changed, c.changes) << "changed:\n" << listed(changed) << "expected:\n" << listed(c.changes);
        }
    }
}

} // namespace

// A click on a read-only spot hands the keyboard to no control: on "2 Audio
// out" Return after a click on the volume's box left the internal synthesizer
// unticked; on "1 Settings" Down after a click on the page's empty part chose
// another temperament. A control that held the keyboard before such a click
// holds it no more.
TEST(HostKeys, AKeyAfterAClickOnNoControlChangesNoSetting)
{
    if (const std::string why = cannot_run(); !why.empty())
        GTEST_SKIP() << why;
    // Found before the tests' own displays start: a tab's place needs fonts only.
    const std::vector<Point> audio_out = tabs_to(41);
    const std::vector<std::string> keys { "Down", "Return", "space" };
    const Point empty_settings = on_page(2, 500, 160);
    const std::vector<Key_case> cases = {
        { "volume_box", audio_out, { value_box_of("EdSyn_choix_volume") }, keys, {} },
        { "empty_page", {}, { empty_settings }, keys, {} },
        // The toggle's click unticks it; the Return after the click elsewhere
        // reaches it no more.
        { "focus_dropped", {}, { widget_at("Tuning_leader"), empty_settings }, { "Return" }, { { "Tuning_leader", "0" } } },
    };
    run_cases(cases, { durivu, synth }, "no_control");
}

// What is clicked, or reached with Tab, still takes the keys: Return on the
// toggle just clicked ticks it again, Down and Return in a list opened by its
// click choose the next entry, Shift+Tab from the toggle reaches the list of
// temperaments before it, whose Down chooses the next, and a number box on
// "7 Extra" takes the number typed into it.
TEST(HostKeys, KeysStillReachTheControlClickedOrTabbedTo)
{
    if (const std::string why = cannot_run(); !why.empty())
        GTEST_SKIP() << why;
    const Point leader = widget_at("Tuning_leader"), temperament = widget_at("Tuning_temperament");
    const std::vector<Key_case> cases = {
        { "number_typed", tabs_to(30), { widget_at("Tuning_opt_select") }, { "ctrl+a", "2", "Return" },
          { { "Tuning_opt_select", "2" } } },
        { "toggle_return", {}, { leader }, { "Return" }, {} },
        { "list_opened", {}, { temperament }, { "Down", "Return" }, { { "Tuning_temperament", "1" } }, true },
        { "shift_tab", {}, { leader }, { "shift+Tab", "Down" }, { { "Tuning_leader", "0" }, { "Tuning_temperament", "1" } } },
    };
    run_cases(cases, { durivu }, "control");
}
