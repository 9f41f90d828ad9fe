#pragma once

// The editor a host shows, as an X client sees it: where a binding's widget
// and a page's tab lie (from the page tables), the windows of a process and
// their geometry, and pointer clicks, through xdotool.

#include <gtest/gtest.h>

#include "pages/custom_tab_look_and_feel.h"
#include "pages/page_layout.h"
#include "pages/page_rows.h"
#include "run_tool.h"
#include "x_expose.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace host_view {

inline const std::string xdotool = "/usr/bin/xdotool";
inline const std::string import = "/usr/bin/import";

// Why a test that works the editor on an X server of its own (Xvfb) with
// xdotool and imagemagick cannot run here; empty when it can.
inline std::string cannot_work_the_editor()
{
    if (!Have_display())
        return "needs an X display (run under xvfb-run -a)";
    for (const std::string& tool : { xdotool, import, std::string("/usr/bin/Xvfb") })
        if (!std::filesystem::exists(tool))
            return "needs " + tool;
    return {};
}

struct Point {
    int x = 0, y = 0;
};

// JUCE's tabbed component shows its pages under a tab bar 30 pixels deep,
// inside an outline of 1 pixel; the tabbed component of a host page sits at
// (0, tabs_y).
constexpr int tab_bar_depth = 30;
constexpr int tab_outline = 1;

// Where page n's origin is in the editor, and whether it shows when the
// editor opens (every tab above it the first of its host).
inline Point page_origin(int n, bool& shown)
{
    using namespace quorvel_pages;
    Point o;
    shown = true;
    for (int child = n; page_info(child).host >= 0; child = page_info(child).host) {
        const int host_page = page_info(child).host;
        o.x += tab_outline;
        o.y += page_info(host_page).tabs_y + tab_bar_depth;
        shown = shown && tabs_of(host_page).front() == child;
    }
    return o;
}

// A binding's widget in the editor, from the page tables: its page, and its
// bounds in the editor (x, y, width, height). False for an unknown binding.
inline bool widget_bounds(const std::string& binding, int& page, int (&bounds)[4])
{
    using namespace quorvel_pages;
    for (int n = 0; n < n_pages; ++n) {
        const auto rows = page_info(n).rows;
        const auto laid = layout_rows(rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (binding != rows[i].binding)
                continue;
            bool shown = false;
            const Point o = page_origin(n, shown);
            const Bounds& b = laid[i].widget;
            page = n;
            bounds[0] = o.x + b.x;
            bounds[1] = o.y + b.y;
            bounds[2] = b.w;
            bounds[3] = b.h;
            return true;
        }
    }
    return false;
}

// The centre of a binding's widget in the editor; true when its page shows
// when the editor opens.
inline bool widget_centre(const std::string& binding, Point& at)
{
    int page = 0, b[4] = {};
    if (!widget_bounds(binding, page, b))
        return false;
    at = { b[0] + b[2] / 2, b[1] + b[3] / 2 };
    bool shown = false;
    page_origin(page, shown);
    return shown;
}

// The centre of page `child`'s tab in the editor. JUCE lays a tab bar out by
// the widths of its titles, so a tabbed component like the page's host, with
// its look-and-feel, titles and width, tells where the tab is.
inline Point tab_centre(int child)
{
    using namespace quorvel_pages;
    const int host_page = page_info(child).host;
    bool shown = false;
    const Point o = page_origin(host_page, shown);
    int width = 1024;
    for (int p = host_page; page_info(p).host >= 0; p = page_info(p).host)
        width -= 2 * tab_outline;
    juce::ScopedJuceInitialiser_GUI gui;
    CustomTabLookAndFeel look;
    juce::Rectangle<int> b;
    {
        juce::TabbedComponent tabs(juce::TabbedButtonBar::TabsAtTop);
        tabs.setLookAndFeel(&look);
        int index = 0;
        for (int c : tabs_of(host_page)) {
            if (c == child)
                index = tabs.getNumTabs();
            tabs.addTab(juce::String::fromUTF8(page_info(c).title), juce::Colours::grey, new juce::Component(), true);
        }
        tabs.setBounds(0, 0, width, 300);
        b = tabs.getTabbedButtonBar().getTabButton(index)->getBoundsInParent();
        tabs.setLookAndFeel(nullptr);
    }
    return { o.x + b.getCentreX(), o.y + page_info(host_page).tabs_y + b.getCentreY() };
}

// The tabs to click, outermost first, to show page n in the editor as it
// opens. A tab already in front there (the first of its host) is left out:
// a click on it changes nothing, and a test waits for each click's change.
inline std::vector<Point> tabs_to(int n)
{
    using namespace quorvel_pages;
    std::vector<Point> clicks;
    for (int child = n; page_info(child).host >= 0; child = page_info(child).host)
        if (tabs_of(page_info(child).host).front() != child)
            clicks.insert(clicks.begin(), tab_centre(child));
    return clicks;
}

inline ToolResult x_tool(const std::string& program, const std::vector<std::string>& args)
{
    return runTool(program, args, true);
}

struct Screen_window {
    std::string id;
    Point origin;
    int w = 0, h = 0;
};

inline bool geometry(const std::string& id, Screen_window& win)
{
    const ToolResult g = x_tool(xdotool, { "getwindowgeometry", "--shell", id });
    if (g.status != 0)
        return false;
    win.id = id;
    for (const auto& l : g.outLines()) {
        const auto eq = l.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = l.substr(0, eq);
        const int v = std::atoi(l.c_str() + eq + 1);
        if (key == "X")
            win.origin.x = v;
        else if (key == "Y")
            win.origin.y = v;
        else if (key == "WIDTH")
            win.w = v;
        else if (key == "HEIGHT")
            win.h = v;
    }
    return true;
}

// The windows found by `xdotool search ARGS`, retried for a while: a window
// shows a little after it is asked for.
inline std::vector<Screen_window> search(const std::vector<std::string>& args)
{
    std::vector<Screen_window> found;
    for (int attempt = 0; attempt < 50 && found.empty(); ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::vector<std::string> a { "search" };
        a.insert(a.end(), args.begin(), args.end());
        for (const auto& id : x_tool(xdotool, a).outLines()) {
            Screen_window w;
            if (geometry(id, w))
                found.push_back(w);
        }
    }
    return found;
}

// The plug-in's view: the window of the host's process that has the editor's size
// (the host's own frame around it is larger).
inline bool plugin_view(pid_t pid, int w, int h, Screen_window& view)
{
    for (const auto& win : search({ "--pid", std::to_string(pid) }))
        if (win.w == w && win.h == h) {
            view = win;
            return true;
        }
    return false;
}

inline void click_at(Point p)
{
    const ToolResult r = x_tool(xdotool, { "mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1" });
    EXPECT_EQ(r.status, 0) << r.err;
}

inline const std::string compare = "/usr/bin/compare";
inline const std::string convert = "/usr/bin/convert";

// How many pixels of two pictures differ (imagemagick's compare); -1 when
// they cannot be compared, so that a missing tool never reads as "the same".
// `fuzz`: how far apart two colours may be and count as one (imagemagick's
// -fuzz), or exactly alike when empty.
inline long pixels_differing(const std::filesystem::path& a, const std::filesystem::path& b,
                             const std::string& fuzz = {})
{
    std::vector<std::string> args { "-metric", "AE" };
    if (!fuzz.empty())
        args.insert(args.end(), { "-fuzz", fuzz });
    args.insert(args.end(), { a.string(), b.string(), "null:" });
    const ToolResult r = x_tool(compare, args);
    if (r.status != 0 && r.status != 1)
        return -1;
    return std::atol(r.err.c_str());
}

// How many pixels of two pictures differ by more than a few levels of grey:
// a list refreshed since its page's first paint (by a recall, say) repaints
// its rounded corners on its own, a level or two otherwise, where a widget
// shown otherwise (its text, enabled or greyed) differs by far more.
inline long pixels_unlike(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return pixels_differing(a, b, "6%");
}

// Where two pictures of one size differ: the box around the pixels that do
// (imagemagick's geometry WxH+X+Y), with a picture of them beside `b` for a
// person to look at; empty when it cannot be told.
inline std::string where_differing(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::filesystem::path shown = b.parent_path() / (b.stem().string() + "_differs.png");
    x_tool(compare, { "-metric", "AE", a.string(), b.string(), "-compose", "src", shown.string() });
    const ToolResult box = x_tool(convert, { shown.string(), "-trim", "-format", "%wx%h%O", "info:" });
    return box.status == 0 ? box.out : std::string();
}

// Part of a picture (imagemagick's geometry WxH+X+Y), as the file `out`.
inline std::filesystem::path crop(const std::filesystem::path& picture, const std::string& geometry,
                                  const std::filesystem::path& out)
{
    EXPECT_EQ(x_tool(convert, { picture.string(), "-crop", geometry, "+repage", out.string() }).status, 0);
    return out;
}

// The pointer moved off `view`, to a corner of the screen the window leaves
// free: left on a widget or a tab, it lights what it hovers, and a tooltip
// comes up under it, with a shadow, whenever the machine lets its timer
// run, so that two pictures of the same editor differ by where it rested.
inline void pointer_away(const Screen_window& view)
{
    int screen_w = 1280, screen_h = 1024;
    const ToolResult g = x_tool(xdotool, { "getdisplaygeometry" });
    if (g.status == 0)
        std::sscanf(g.out.c_str(), "%d %d", &screen_w, &screen_h);
    for (const Point corner : { Point { screen_w - 1, screen_h - 1 }, Point { 0, screen_h - 1 }, Point { screen_w - 1, 0 },
                                Point { 0, 0 } }) {
        const bool inside = corner.x >= view.origin.x && corner.x < view.origin.x + view.w
                         && corner.y >= view.origin.y && corner.y < view.origin.y + view.h;
        if (!inside) {
            EXPECT_EQ(x_tool(xdotool, { "mousemove", "--sync", std::to_string(corner.x), std::to_string(corner.y) }).status,
                      0);
            return;
        }
    }
    ADD_FAILURE() << "the window covers the screen: the pointer cannot leave it";
}

// The window `view` as `file`, once the editor has painted it and holds
// still: two pictures in a row agree; false when it did not within 9 s.
// With `changed_from`, a picture taken before a click that must change the
// window, not before the window differs from it (for a while): a slow build
// may hold still for a second before it takes the click.
inline bool settled_picture(const Screen_window& view, const std::filesystem::path& file,
                            const std::filesystem::path& changed_from = {})
{
    const std::filesystem::path next = file.parent_path() / "next.png";
    EXPECT_EQ(x_tool(import, { "-window", view.id, file.string() }).status, 0);
    for (int attempt = 0; attempt < 30 && !changed_from.empty() && pixels_differing(changed_from, file) == 0;
         ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(x_tool(import, { "-window", view.id, file.string() }).status, 0);
    }
    bool still = false;
    for (int attempt = 0; attempt < 30 && !still; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(x_tool(import, { "-window", view.id, next.string() }).status, 0);
        still = pixels_differing(file, next) == 0 && attempt > 0;
        std::filesystem::copy_file(next, file, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove(next);
    return still;
}

// The editor's tab pages, under the two plots: what a tab's click changes,
// while a note playing keeps the plots above moving on their own.
inline const std::string pages_area = "1024x320+0+470";

inline void keep_evidence(const std::filesystem::path& stem);

// A click at `p` on `view` that must change its pages (a tab); true once they
// differ from what they showed before, `file` then holding the window.
// Clicks made one after another before a slow build has taken the first would
// land on what it showed before. The click is made once: one that changed
// nothing in 30 s is a fault (an editor that left it in Xlib's queue did so),
// and what the display and the host held then is kept beside `file`.
inline bool click_until_changed(const Screen_window& view, Point p, const std::filesystem::path& file)
{
    const std::filesystem::path dir = file.parent_path(), before = dir / "before.png";
    const std::filesystem::path before_pages = dir / "before_pages.png", pages = dir / "pages.png";
    bool changed = false;
    EXPECT_EQ(x_tool(import, { "-window", view.id, before.string() }).status, 0);
    crop(before, pages_area, before_pages);
    click_at({ view.origin.x + p.x, view.origin.y + p.y });
    for (int tries = 0; tries < 100 && !changed; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(x_tool(import, { "-window", view.id, file.string() }).status, 0);
        changed = pixels_differing(before_pages, crop(file, pages_area, pages)) != 0;
    }
    if (!changed)
        keep_evidence(dir / (file.stem().string() + "_unanswered_" + std::to_string(getpid())));
    for (const auto& f : { before, before_pages, pages })
        std::filesystem::remove(f);
    return changed;
}

// What the display and the hosts hold when the editor did not answer in
// time, kept as `stem`.txt and `stem`.png (the whole screen) beside the
// test's pictures: the pointer, the keyboard focus and the window tree tell
// whether the input went elsewhere; where each host this test started stands
// (when gdb is installed) tells whether the editor's thread was held, and by
// what.
inline void keep_evidence(const std::filesystem::path& stem)
{
    std::ofstream out(stem.string() + ".txt");
    out << "pointer: " << x_tool(xdotool, { "getmouselocation", "--shell" }).out << "\n"
        << "focus: " << x_tool(xdotool, { "getwindowfocus" }).out << "\n"
        << x_tool("/usr/bin/xwininfo", { "-root", "-tree" }).out << "\n";
    x_tool(import, { "-window", "root", stem.string() + ".png" });
    if (!std::filesystem::exists("/usr/bin/gdb"))
        return;
    for (const auto& pid : x_tool("/usr/bin/pgrep", { "-P", std::to_string(getpid()) }).outLines())
        out << "== process " << pid << "\n"
            << x_tool("/usr/bin/gdb", { "-p", pid, "-batch", "-ex", "thread apply all bt 30" }).out << "\n";
    std::cout << "what the display and the hosts held: " << stem.string() << ".txt\n";
}

// The windows of the open lists: a combo box's list is a window of its own.
inline std::vector<std::string> list_windows()
{
    return x_tool(xdotool, { "search", "--onlyvisible", "--name", "^menu$" }).outLines();
}

// Whether the window `id` shows anything but black, pictured as `file`: a
// list mapped but not painted yet is black.
inline bool painted(const std::string& id, const std::filesystem::path& file)
{
    if (x_tool(import, { "-window", id, file.string() }).status != 0)
        return false;
    const ToolResult r = x_tool(convert, { file.string(), "-colorspace", "Gray", "-format", "%[fx:maxima]", "info:" });
    return r.status == 0 && std::atof(r.out.c_str()) > 0;
}

// The list a click on the combo box at `p` (in the editor `view`) opens, in
// `list`, once it shows painted; a list already open and painted is taken
// as it is. A click that opened none in 20 s is a fault (an editor that left
// it in Xlib's queue did so): the failure is told, and the click made again
// for what follows. One whose list stayed black for 20 s is made again, as a
// user would, once a click on the box has closed it: a sanitizer's build on
// a loaded machine has been seen to map a list and not paint it.
// False, with a failure that says what was waited for, after three clicks.
inline bool open_list(const Screen_window& view, Point p, const std::filesystem::path& dir, Screen_window& list,
                      const std::string& what)
{
    const Point at { view.origin.x + p.x, view.origin.y + p.y };
    const std::filesystem::path shown = dir / "list.png";
    auto wait = [](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (bool first = true; std::chrono::steady_clock::now() < until; first = false) {
            if (!first)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (done())
                return true;
        }
        return false;
    };
    std::string seen = "none";
    for (int click = 1; click <= 3; ++click) {
        if (list_windows().empty())
            click_at(at);
        std::vector<std::string> ids;
        if (!wait([&] { return (ids = list_windows()).size() == 1; })) {
            seen = std::to_string(ids.size()) + " lists open";
            keep_evidence(dir / (what + "_unanswered_" + std::to_string(getpid()) + "_" + std::to_string(click)));
            ADD_FAILURE() << what << ": " << seen << " 20 s after click " << click;
            continue;
        }
        if (wait([&] { return painted(ids.front(), shown); }) && geometry(ids.front(), list)) {
            std::filesystem::remove(shown);
            return true;
        }
        seen = "a list left black";
        std::cout << what << ": the list was still black 20 s after click " << click << "; closed and clicked again\n";
        click_at(at);
        wait([] { return list_windows().empty(); });
    }
    ADD_FAILURE() << what << ": no painted list after three clicks (" << seen << ")";
    return false;
}

// The same click, and the window then as `file`, with the pointer away, as
// one paint of the whole window shows it once it holds still: two such
// pictures in a row show the pages alike. A widget refreshed after such a
// paint (a list filled again, with the same entries) is repainted on its
// own and may look a few levels of grey otherwise at its rounded corners
// (see x_expose.h), so that a picture taken after it is not the one to
// compare. False, with a failure that says which, when the click changed
// nothing or no two pictures agreed in six.
inline bool click_and_picture(const Screen_window& view, Point p, const std::filesystem::path& file)
{
    const bool changed = click_until_changed(view, p, file);
    EXPECT_TRUE(changed) << "a click at " << p.x << "," << p.y << " changed no page (" << file << ")";
    pointer_away(view);
    const std::filesystem::path dir = file.parent_path(), before = dir / (file.stem().string() + "_before.png");
    const std::filesystem::path before_pages = dir / "before_pages.png", pages = dir / "pages.png";
    bool agreed = false;
    for (int round = 0; round < 6 && !agreed; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(repaint_whole_window(view.id)) << "no display to repaint the editor on";
        const bool still = settled_picture(view, file);
        // The pages only: the plots above repaint on their own timers.
        agreed = still && round > 0
              && pixels_differing(crop(before, pages_area, before_pages), crop(file, pages_area, pages)) == 0;
        std::filesystem::copy_file(file, before, std::filesystem::copy_options::overwrite_existing);
    }
    for (const auto& f : { before, before_pages, pages })
        std::filesystem::remove(f);
    EXPECT_TRUE(agreed) << "no two whole paints of the editor's pages agreed after a click (" << file << ")";
    return changed && agreed;
}

} // namespace host_view
