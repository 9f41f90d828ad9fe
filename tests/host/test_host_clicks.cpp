// A user's mouse on the editor that a host shows: X pointer events on the
// plug-in's own window, at the widgets' places from the page tables, change
// what the MIDI effect sends for the next note.

#include <gtest/gtest.h>

#include "common/scoped_env.h"
#include "host_paths.h"
#include "lone_instrument.h"
#include "run_tool.h"
#include "x_session.h"

#include "editor_view.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel_pages;
using namespace host_view;

namespace {

// The events of block `b` that concern the notes: the synthesizers' pitch-bend
// range (registered parameter 0), sent once after two seconds of the manager's
// ticks, comes whenever the machine lets it and is left out.
std::vector<std::string> note_events(const std::string& out, long b)
{
    std::vector<std::string> events;
    std::istringstream in(out);
    const std::string prefix = "out 0/" + std::to_string(b) + "+";
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(prefix, 0) != 0)
            continue;
        const std::string bytes = l.substr(l.find(": ") + 2);
        const std::string cc = bytes.substr(3, 2);
        if (bytes[0] == 'B' && (cc == "65" || cc == "64" || cc == "06" || cc == "26"))
            continue;
        events.push_back(bytes);
    }
    return events;
}

std::string pitch_bend(const std::vector<std::string>& events)
{
    for (const auto& e : events)
        if (e[0] == 'E')
            return e;
    return "";
}

// One change a user makes: a click on a binding's widget and, for a combo
// box, on an entry of the list that opens.
struct Click_case {
    const char* name;
    std::vector<std::string> host_options; // before the clicks, e.g. a state with a fixed temperament
    const char* binding;
    int entry; // -1: the widget itself is the target
    const char* note; // the key played after the change, two hex digits
};

// The host plays the case's note in block 1, once the test has worked the
// editor and seen the change land.
struct Session {
    std::string out, err;
    int status = -1;
    bool clicked = false;
};

// The staff of the root page's pitch plot, the bars of the notes as the
// temperament and its reference place them: a change of temperament or of
// the lattice's centre redraws it, and the pointer over a widget or a list
// open below it does not. (The lattice plot beside it settles its layout
// for seconds on its own.)
const std::string staff_area = "500x290+12+170";

// The user's change: a click on the case's widget and, for a combo box, on an
// entry of the list that opens. The change has landed once the list is closed
// again and the staff differs from `before`: the manager's tick repaints it
// after it has handed the change to the audio side. A choice in a list that a
// busy editor lost (the list still open, or closed on nothing new) is made
// again, as a user would. A button's click is made once: one that changed
// nothing in 30 s is a fault (an editor that left it in Xlib's queue did so),
// and what the display and the host held then is kept.
bool change(const Click_case& c, const Screen_window& view, const fs::path& before, const fs::path& after)
{
    Point at;
    EXPECT_TRUE(widget_centre(c.binding, at)) << c.binding << " is not on a page shown at the start";
    auto staff_of = [](const fs::path& picture) {
        return picture.parent_path() / (picture.stem().string() + "_staff.png");
    };
    const fs::path staff_before = crop(before, staff_area, staff_of(before));
    const fs::path staff_after = staff_of(after);
    const bool list = c.entry >= 0;
    for (int attempt = 0; attempt < (list ? 3 : 1); ++attempt) {
        if (!list) {
            click_at({ view.origin.x + at.x, view.origin.y + at.y });
        }
        else {
            // Its entries are as high as the box's text (the box less its
            // 1-pixel frame), inside a border of 2 pixels.
            Screen_window m;
            if (!open_list(view, at, after.parent_path(), m, c.binding))
                return false;
            constexpr int border = 2;
            constexpr int entry_height = 18;
            // A list ignores a click that comes right after it opened (the
            // release of the click that opened it).
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            EXPECT_EQ((m.h - 2 * border) % entry_height, 0) << "entries of another height";
            click_at({ m.origin.x + m.w / 2, m.origin.y + border + c.entry * entry_height + entry_height / 2 });
        }
        for (int tries = 0; tries < (list ? 40 : 120); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (!list_windows().empty())
                continue;
            EXPECT_EQ(x_tool(import, { "-window", view.id, after.string() }).status, 0);
            if (pixels_differing(staff_before, crop(after, staff_area, staff_after)) > 0) {
                // The first change seen may be a part of the plots; a slow
                // build paints the rest later.
                settled_picture(view, after);
                return true;
            }
        }
    }
    if (!list)
        keep_evidence(after.parent_path() / (c.name + std::string("_unanswered_") + std::to_string(getpid())));
    return false;
}

Session play(const Click_case& c, bool click, const std::string& stem)
{
    Session s;
    const fs::path dir = artefacts() / "clicks";
    fs::create_directories(dir);
    const fs::path go = dir / (stem + ".go");
    fs::remove(go);
    std::vector<std::string> args { "--editor", "1", "--wait-file", "1:" + go.string(), "--pause", "1:2" };
    args.insert(args.end(), c.host_options.begin(), c.host_options.end());
    args.insert(args.end(), { durivu, std::string("1:90 ") + c.note + " 64", std::string("3:80 ") + c.note + " 00" });
    xsession::Background running(host, args);
    if (!running.started()) {
        ADD_FAILURE() << "cannot start " << host;
        return s;
    }
    if (!running.wait_for_line("waiting for ", 120)) {
        ADD_FAILURE() << "the host did not reach its wait: " << running.output() << running.errors();
        return s;
    }
    if (click) {
        Screen_window view;
        if (!plugin_view(running.id(), 1024, 790, view)) {
            ADD_FAILURE() << "no window of the editor's size";
            return s;
        }
        const fs::path before = dir / (stem + "_before.png");
        const fs::path after = dir / (stem + "_after.png");
        // The editor as it shows once it has painted everything and holds still.
        settled_picture(view, before);
        s.clicked = change(c, view, before, after);
        EXPECT_TRUE(s.clicked) << "the click changed nothing on the pitch plot";
        // Kept apart: the next run's pictures take the same names.
        if (!s.clicked)
            for (const fs::path& p : { before, after })
                fs::copy_file(p, dir / (p.stem().string() + "_unchanged_" + std::to_string(getpid()) + ".png"),
                              fs::copy_options::overwrite_existing);
    }
    std::ofstream(go).put('\n');
    s.status = running.finish();
    s.out = running.output();
    s.err = running.errors();
    fs::remove(go);
    return s;
}

} // namespace

TEST(HostClicks, AChangeMadeWithTheMouseRetunesTheNextNote)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    for (const auto& tool : { xdotool, import, compare, std::string("/usr/bin/Xvfb") })
        if (!fs::exists(tool))
            GTEST_SKIP() << "needs " << tool;

    // A lone D: the adaptive temperament tunes it against a C that moves, the
    // harmonic one as 9/8 of a fixed C. The harmonic temperament on C plays C
    // as its root; moved a fifth up the lattice, on G, as 63/32 of the old C.
    // The fixed temperament comes with the state the instance starts from: set
    // as a parameter, it can reach a busy editor after the picture taken
    // before the click, which then falls on a shift button not yet enabled
    // while the plots change with the temperament.
    fs::create_directories(artefacts() / "clicks");
    const fs::path harmonic = artefacts() / "clicks" / "click_harmonic.xml";
    std::ofstream(harmonic) << "<Params Tuning_temperament=\"1\"/>\n";
    const Click_case cases[] = {
        { "temperament", {}, "Tuning_temperament", 1, "3E" },
        { "fifth_up", { "--load-plugin-state", harmonic.string() }, "Tuning_n3p_shift", -1, "3C" },
    };
    for (const Click_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of this test's own: the pointer is the test's alone and no
        // other window covers the editor.
        xsession::Private_display display;
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        const std::string stem = std::string("click_") + c.name;
        const Session plain = play(c, false, stem + "_plain");
        const Session clicked = play(c, true, stem);
        ASSERT_EQ(plain.status, 0) << plain.err;
        ASSERT_EQ(clicked.status, 0) << clicked.err;
        ASSERT_TRUE(clicked.clicked);

        const auto without = note_events(plain.out, 1);
        const auto with = note_events(clicked.out, 1);
        // The note itself leaves as it came; its bend is what the click changed.
        const std::string note_on = std::string("90 ") + c.note + " 64";
        for (const auto* events : { &without, &with })
            EXPECT_NE(std::find(events->begin(), events->end(), note_on), events->end());
        ASSERT_FALSE(pitch_bend(without).empty()) << plain.out;
        ASSERT_FALSE(pitch_bend(with).empty()) << clicked.out;
        EXPECT_NE(pitch_bend(with), pitch_bend(without));
    }
}

// The "Help" link, clicked in the editor of a bundle the host loaded, asks the
// desktop's opener (here a stand-in first on the path) for the user's guide
// that this very bundle carries.
TEST(HostClicks, TheHelpLinkOpensTheGuideInsideTheLoadedBundle)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    for (const auto& tool : { xdotool, std::string("/usr/bin/Xvfb") })
        if (!fs::exists(tool))
            GTEST_SKIP() << "needs " << tool;

    const fs::path dir = artefacts() / "help_link";
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    const fs::path asked = dir / "asked";
    {
        std::ofstream opener(dir / "bin" / "xdg-open");
        opener << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << asked.string() << "'\n";
    }
    fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Put back on every way out, a failed assertion's too.
    const Scoped_env path("PATH", (dir / "bin").string() + ":" + old_path);

    for (const std::string& bundle : { durivu, synth }) {
        SCOPED_TRACE(bundle);
        fs::remove(asked);
        xsession::Private_display display;
        ASSERT_TRUE(display.ok()) << "Xvfb did not start";
        const fs::path go = dir / "go";
        fs::remove(go);
        xsession::Background running(host, { "--editor", "1", "--blocks", "2", "--wait-file", "1:" + go.string(), bundle });
        ASSERT_TRUE(running.started());
        ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
        Screen_window view;
        ASSERT_TRUE(plugin_view(running.id(), 1024, 790, view)) << "no window of the editor's size";
        Point at;
        ASSERT_TRUE(widget_centre("Tuning_2", at));
        // Clicked once the editor has painted and holds still: a click that
        // came before its link was there went nowhere. A loaded machine or a
        // sanitizer's build takes seconds to answer; a click unanswered for
        // ten is made again, which at worst asks the opener twice.
        settled_picture(view, dir / "editor.png");
        std::string url;
        for (int attempt = 0; attempt < 300 && url.empty(); ++attempt) {
            if (attempt % 100 == 0)
                click_at({ view.origin.x + at.x, view.origin.y + at.y });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::ifstream in(asked);
            std::getline(in, url);
        }
        std::ofstream(go).put('\n');
        EXPECT_EQ(running.finish(), 0) << running.errors();
        fs::remove(go);

        // One argument: the page of the loaded bundle as a file address.
        ASSERT_EQ(url.rfind("file://", 0), 0u) << "the opener was asked for \"" << url << "\"";
        const fs::path page = url.substr(std::string("file://").size());
        EXPECT_EQ(page, fs::weakly_canonical(fs::path(bundle) / "Contents" / "Resources" / "guide" / "guide.html"));
        EXPECT_TRUE(fs::is_regular_file(page)) << page;
    }
}

// The guide's composer example played as the guide tells: two instances, the
// file named in the first one's state, the composer's page opened through its
// two tabs and Start clicked while the host plays in real time. The tune
// comes out of the first instance, the bass out of the second, both re-tuned.
TEST(HostClicks, TheGuidesComposerExamplePlaysThroughTwoInstances)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    for (const auto& tool : { xdotool, import, std::string("/usr/bin/Xvfb") })
        if (!fs::exists(tool))
            GTEST_SKIP() << "needs " << tool;

    // Found before the test's own display starts: a tab's place needs fonts only.
    const Point developer_tab = tab_centre(13), composer_tab = tab_centre(42);
    Point start;
    widget_centre("Markov_Start", start);

    const fs::path dir = artefacts() / "composer_example";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path state = dir / "state.xml", go = dir / "go";
    std::ofstream(state) << "<Params Markov_nom_fichier_markov=\"" QUORVEL_SOURCE_DIR "/docs/examples/two_voices.markov\"/>\n";

    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    // 2300 blocks of 512 samples: 24.5 s, the piece's 16 s and its last notes.
    xsession::Background running(host, { "--instances", "2", "--load-plugin-state", "0:" + state.string(), "--editor",
                                         "40", "--wait-file", "1:" + go.string(), "--realtime", "--blocks", "2300",
                                         durivu });
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
    Screen_window view;
    ASSERT_TRUE(plugin_view(running.id(), 1024, 790, view)) << "no window of the editor's size";
    // Each tab once the one before it shows: a click made before a busy editor
    // has taken the one before lands on what it showed then.
    click_and_picture(view, developer_tab, dir / "developer_page.png");
    click_and_picture(view, composer_tab, dir / "composer_page.png");
    // Start is clicked until its button says "Stop", which is what the musician
    // sees once the composer has started. The pointer leaves it after each
    // click, so that the button's look under the pointer is not taken for the
    // change (and its tooltip, which would take the next click, never comes).
    int page = 0, b[4] = {};
    ASSERT_TRUE(widget_bounds("Markov_Start", page, b));
    const std::string button = std::to_string(b[2]) + "x" + std::to_string(b[3]) + "+" + std::to_string(b[0]) + "+"
                             + std::to_string(b[1]);
    const fs::path started = dir / "composer_started.png";
    const fs::path start_before = crop(dir / "composer_page.png", button, dir / "start_before.png");
    const std::string away_x = std::to_string(view.origin.x + view.w - 20), away_y = std::to_string(view.origin.y + view.h - 20);
    // The host plays before Start is clicked, as a host does: notes the composer
    // makes while no block runs would wait for a host that does not call.
    std::ofstream(go).put('\n');
    // Clicked once: a second click, should a busy editor take the first
    // late, would stop the composer again.
    bool says_stop = false;
    click_at({ view.origin.x + start.x, view.origin.y + start.y });
    EXPECT_EQ(x_tool(xdotool, { "mousemove", "--sync", away_x, away_y }).status, 0);
    for (int tries = 0; tries < 120 && !says_stop; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(x_tool(import, { "-window", view.id, started.string() }).status, 0);
        says_stop = pixels_differing(start_before, crop(started, button, dir / "start_after.png")) > 0;
    }
    EXPECT_TRUE(says_stop) << "Start did not start the composer";
    ASSERT_EQ(running.finish(), 0) << running.errors();
    const std::string out = running.output();

    // Per instance: the keys its notes were played on (controller 35 before
    // each note-on, in the default coordinate mode), its note-ons and
    // note-offs, and its bends away from the centre.
    struct Heard {
        std::set<int> keys;
        int ons = 0, offs = 0, bent = 0;
    };
    std::map<int, Heard> heard;
    std::map<std::pair<int, int>, int> key_in;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("out ", 0) != 0)
            continue;
        const int instance = std::atoi(l.c_str() + 4);
        std::istringstream hex(l.substr(l.find(": ") + 2));
        std::vector<int> b;
        for (std::string byte; hex >> byte;)
            b.push_back(std::stoi(byte, nullptr, 16));
        if (b.size() != 3)
            continue;
        const int kind = b[0] & 0xF0, ch = b[0] & 0x0F;
        Heard& h = heard[instance];
        if (kind == 0xB0 && b[1] == 35)
            key_in[{ instance, ch }] = b[2];
        else if (kind == 0xE0 && (b[1] != 0 || b[2] != 0x40))
            ++h.bent;
        else if (kind == 0x90 && b[2] > 0) {
            ++h.ons;
            h.keys.insert(key_in.count({ instance, ch }) ? key_in[{ instance, ch }] : -1);
        } else if (kind == 0x80)
            ++h.offs;
    }
    const std::set<int> tune{ 60, 64, 67, 69, 65, 70 }, bass{ 48, 43, 41 };
    for (int k : heard[0].keys)
        EXPECT_TRUE(tune.count(k)) << "the tune played key " << k;
    for (int k : { 60, 64, 67 })
        EXPECT_TRUE(heard[0].keys.count(k)) << "the tune's first state, key " << k << ", is missing\n" << out;
    EXPECT_EQ(heard[1].keys, bass) << out;
    for (int i : { 0, 1 }) {
        SCOPED_TRACE(i);
        EXPECT_GE(heard[i].ons, i == 0 ? 20 : 8);
        EXPECT_EQ(heard[i].ons, heard[i].offs) << "a note left sounding";
        EXPECT_GT(heard[i].bent, 0) << "nothing re-tuned";
    }
}

// A copy of the instrument with no sound set anywhere, its editor shown by a
// host: the page "3 Audio out", opened by its tab, says so under the sound,
// where the same copy with its set shows nothing.
TEST(HostClicks, AnInstrumentWithoutASoundSetSaysSoUnderItsSound)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    for (const auto& tool : { xdotool, import, compare, std::string("/usr/bin/Xvfb") })
        if (!fs::exists(tool))
            GTEST_SKIP() << "needs " << tool;
    const Point sound_tab = tab_centre(8);

    const Lone_instrument lone(artefacts() / "no_sound_set");
    const fs::path& dir = lone.dir;

    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    // The page as it shows with the set, then without.
    std::map<std::string, fs::path> shown;
    for (const std::string name : { "with", "without" }) {
        SCOPED_TRACE(name);
        if (name == "without")
            lone.remove_sound_set();
        const fs::path go = dir / "go";
        fs::remove(go);
        xsession::Background running(host, { "--editor", "1", "--blocks", "2", "--wait-file", "1:" + go.string(),
                                             lone.copy.string(), "1:90 3C 64" });
        ASSERT_TRUE(running.started());
        ASSERT_TRUE(running.wait_for_line("waiting for ", 120)) << running.output() << running.errors();
        Screen_window view;
        ASSERT_TRUE(plugin_view(running.id(), 1024, 790, view)) << "no window of the editor's size";
        // The page, once the editor has shown it and holds still.
        shown[name] = dir / (name + ".png");
        click_and_picture(view, sound_tab, shown[name]);
        std::ofstream(go).put('\n');
        EXPECT_EQ(running.finish(), 0) << running.errors();
        const bool said = running.errors().find("no sound set (data/ondrix.conf) in " + lone.places() + ".") != std::string::npos;
        EXPECT_EQ(said, name == "without") << running.errors();
    }
    // Under the sound's row of widgets, across the page: the line, and only there.
    bool open = false;
    const Point page = page_origin(8, open);
    const std::string line_strip = "1000x60+" + std::to_string(page.x + 12) + "+" + std::to_string(page.y + 40);
    const std::string rest = "1000x" + std::to_string(790 - page.y - 110) + "+" + std::to_string(page.x + 12) + "+"
                           + std::to_string(page.y + 110);
    auto strip = [&](const std::string& name, const std::string& geometry) {
        return crop(shown[name], geometry, dir / (name + "_" + geometry.substr(0, geometry.find('+')) + ".png"));
    };
    EXPECT_GT(pixels_differing(strip("with", line_strip), strip("without", line_strip)), 500);
    EXPECT_EQ(pixels_differing(strip("with", rest), strip("without", rest)), 0);
}
