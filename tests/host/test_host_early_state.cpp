// A project that a host saved right after inserting the plug-in, before its
// editor ever opened (as a host that stores state at insertion does), loaded
// back through the bundle: the editor shows what a fresh instance's shows,
// and what it shows is what the instance plays.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor_view.h"
#include "host_paths.h"
#include "run_tool.h"
#include "saved_state.h"
#include "x_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace early {

// "lowest..highest" of the pitch plot, then of the lattice plot, as saved.
std::string octaves(const fs::path& saved)
{
    const auto own = ownState(saved);
    if (own == nullptr)
        return "no state";
    auto v = [&own](const char* name) { return own->getStringAttribute(name, "?").toStdString(); };
    return v("Tunplot_o_min") + ".." + v("Tunplot_o_max") + " " + v("Netplot_o_min") + ".." + v("Netplot_o_max");
}

std::string attribute(const fs::path& saved, const char* name)
{
    const auto own = ownState(saved);
    return own != nullptr ? own->getStringAttribute(name, "?").toStdString() : "no state";
}

// Part of a picture (imagemagick's geometry WxH+X+Y), as a file beside it.
fs::path cut(const fs::path& picture, const std::string& geometry, const std::string& name)
{
    return host_view::crop(picture, geometry, picture.parent_path() / (picture.stem().string() + "_" + name + ".png"));
}

// The events of the run that concern the notes: the MIDI effect's setting of
// the synthesizers' pitch-bend range, sent once after two seconds of ticks,
// comes whenever the machine lets it and is left out.
std::vector<std::string> note_events(const std::string& out)
{
    std::vector<std::string> events;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("out 0/", 0) != 0)
            continue;
        const std::string bytes = l.substr(l.find(": ") + 2);
        const std::string cc = bytes.substr(3, 2);
        if (bytes[0] == 'B' && (cc == "65" || cc == "64" || cc == "06" || cc == "26"))
            continue;
        events.push_back(l.substr(l.find('/') + 1));
    }
    return events;
}

// The largest magnitude among the samples of a file of raw floats.
float loudest(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    float peak = 0.0f, x = 0.0f;
    while (in.read(reinterpret_cast<char*>(&x), sizeof x))
        peak = std::max(peak, std::abs(x));
    return peak;
}

} // namespace early


// Saved before the editor opened, the pitch plot held its own first rows (3
// and 4), not the sound's (2 to 9 for the default "sinus"), which every
// editor showed: restored, the editor read "3 | 4" and had no row for middle
// C, while a fresh instance's read "2 | 9".
TEST(HostEarlyState, AProjectSavedBeforeTheEditorOpenedShowsTheOctavesOfAFreshEditor)
{
    const fs::path dir = artefacts() / "early_state_octaves";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const bool pictures = Have_display() && fs::exists(host_view::compare) && fs::exists(host_view::convert)
                       && fs::exists(host_view::import);
    if (!pictures)
        std::cout << "no pictures of the editor: they need a display (xvfb-run -a) and imagemagick\n";
    // A user's own range, as a state holds it.
    const fs::path own = dir / "own_range.xml";
    std::ofstream(own) << "<Params Tunplot_o_min=\"4\" Tunplot_o_max=\"6\" Netplot_o_min=\"4\" Netplot_o_max=\"6\"/>\n";

    for (const auto& [name, bundle] : { std::pair { "effect", durivu }, std::pair { "instrument", synth } }) {
        SCOPED_TRACE(name);
        const std::string stem = (dir / name).string();
        const fs::path inserted = stem + "_early.state", again = stem + "_again.state";
        const ToolResult a = runTool(host, { "--save-state", inserted.string(), bundle });
        ASSERT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(early::octaves(inserted), "2..9 2..9");
        const ToolResult b = runTool(host, { "--load-state", inserted.string(), "--save-state", again.string(), bundle });
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_TRUE(fileBytes(again) == fileBytes(inserted))
            << "the restored project saves another state";
        if (!pictures)
            continue;

        // The editors one after the other on an X server of the test's own,
        // so that no other window covers them.
        xsession::Private_display display;
        ASSERT_TRUE(display.ok()) << "no X server of the test's own";
        const fs::path fresh_png = stem + "_fresh.png", restored_png = stem + "_restored.png";
        const fs::path opened = stem + "_opened.state", own_opened = stem + "_own_range_opened.state";
        const ToolResult fresh = runTool(host, { "--editor", "1", "--screenshot", fresh_png.string(), bundle }, true);
        const ToolResult restored = runTool(host,
                                            { "--load-state", inserted.string(), "--editor", "1", "--screenshot",
                                              restored_png.string(), "--save-state", opened.string(), bundle },
                                            true);
        const ToolResult users = runTool(host,
                                         { "--load-plugin-state", own.string(), "--editor", "1", "--save-state",
                                           own_opened.string(), bundle },
                                         true);
        ASSERT_EQ(fresh.status, 0) << fresh.err;
        ASSERT_EQ(restored.status, 0) << restored.err;
        ASSERT_EQ(users.status, 0) << users.err;
        // What the editor held is what the next save writes.
        EXPECT_EQ(early::octaves(opened), "2..9 2..9");
        EXPECT_EQ(early::octaves(own_opened), "4..6 4..6");
        // The bar with the octave slider, and the pitch plot under it. The
        // lattice plot beside it is left out: its first paints fit its extent
        // to what they drew, as early or late as the machine lets them.
        for (const auto& [part, geometry] : { std::pair { "top", "1026x40+0+0" }, std::pair { "plot", "518x422+0+40" } })
            EXPECT_EQ(host_view::pixels_differing(early::cut(fresh_png, geometry, part),
                                              early::cut(restored_png, geometry, part)),
                      0)
                << part << ": the restored editor shows another picture (" << restored_png << ", " << fresh_png
                << ")";
    }
    fs::remove(own);
}

// Saved in the MIDI effect's first two seconds, a project holds the built-in
// synthesizer switched on (its twentieth tick turns it off): restored, the
// effect's pages showed the switch ticked, its program, volume, saturation
// and sounds offered, while a note played nothing but its MIDI. Played for a
// few seconds, the restored project shows the two pages of the built-in
// synthesizer as a fresh effect shows them, plays the same note the same, and
// saves what it shows.
TEST(HostEarlyState, TheMidiEffectRestoredFromItsFirstSecondsShowsAndPlaysAsAFreshOne)
{
    if (const std::string why = host_view::cannot_work_the_editor(); !why.empty())
        GTEST_SKIP() << why;
    for (const std::string& tool : { host_view::compare, host_view::convert })
        if (!fs::exists(tool))
            GTEST_SKIP() << "needs " << tool;
    const fs::path dir = artefacts() / "early_state_effect";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path inserted = dir / "inserted.state";
    const ToolResult saved = runTool(host, { "--save-state", inserted.string(), durivu });
    ASSERT_EQ(saved.status, 0) << saved.err;
    ASSERT_EQ(early::attribute(inserted, "Tuning_opt_ondrix"), "1");

    // The developer's page with the switch, the program, volume and
    // saturation; the user's page with the sound's category, name, reverb
    // and chorus. Found before the test's own display starts: a tab's place
    // needs fonts only.
    const std::vector<int> pages { 41, 8 };
    std::map<int, std::vector<host_view::Point>> tabs;
    for (int page : pages)
        tabs[page] = host_view::tabs_to(page);

    xsession::Private_display display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    struct Run {
        std::string name;
        std::map<int, fs::path> shown;
        fs::path state, audio;
        std::string out;
    };
    std::vector<Run> runs { { "fresh", {}, {}, {}, {} }, { "restored", {}, {}, {}, {} } };
    for (Run& run : runs) {
        SCOPED_TRACE(run.name);
        const fs::path go = dir / (run.name + ".go");
        run.state = dir / (run.name + "_after.state");
        run.audio = dir / (run.name + ".f32");
        // Five seconds played in real time before the pages are looked at:
        // the twentieth tick after the restore has long come.
        std::vector<std::string> args { "--editor", "1", "--realtime", "--blocks", "520", "--wait-file",
                                        "470:" + go.string(), "--audio-out", run.audio.string(), "--save-state",
                                        run.state.string() };
        if (run.name == "restored")
            args.insert(args.end(), { "--load-state", inserted.string() });
        args.insert(args.end(), { durivu, "480:90 3C 64", "500:80 3C 00" });
        xsession::Background host_run(host, args);
        ASSERT_TRUE(host_run.started());
        ASSERT_TRUE(host_run.wait_for_line("waiting for ", 180)) << host_run.output() << host_run.errors();
        host_view::Screen_window view;
        ASSERT_TRUE(host_view::plugin_view(host_run.id(), 1024, 790, view)) << "no window of the editor's size";
        for (int page : pages) {
            // The page, once the editor has shown it and holds still.
            run.shown[page] = dir / (run.name + "_page_" + std::to_string(page) + ".png");
            for (const host_view::Point& p : tabs[page])
                host_view::click_and_picture(view, p, run.shown[page]);
        }
        std::ofstream(go).put('\n');
        ASSERT_EQ(host_run.finish(), 0) << host_run.errors();
        run.out = host_run.output();
    }

    const Run& fresh = runs[0];
    const Run& restored = runs[1];
    for (int page : pages) {
        SCOPED_TRACE("page " + std::to_string(page));
        bool open = false;
        const host_view::Point o = host_view::page_origin(page, open);
        // The page under its tabs, down to the editor's foot.
        const std::string geometry = std::to_string(1024 - o.x) + "x" + std::to_string(790 - o.y) + "+"
                                   + std::to_string(o.x) + "+" + std::to_string(o.y);
        const fs::path a = early::cut(fresh.shown.at(page), geometry, "page");
        const fs::path b = early::cut(restored.shown.at(page), geometry, "page");
        const long differing = host_view::pixels_differing(a, b);
        EXPECT_EQ(differing, 0) << "the restored effect shows the page otherwise (" << restored.shown.at(page)
                                << "), in " << host_view::where_differing(a, b) << " of the page";
    }
    // What it showed is what it saves, and the note leaves as from a fresh
    // effect, with no sound of the effect's own.
    for (const Run* run : { &fresh, &restored }) {
        SCOPED_TRACE(run->name);
        EXPECT_EQ(early::attribute(run->state, "Tuning_opt_ondrix"), "0");
        EXPECT_EQ(early::loudest(run->audio), 0.0f);
        EXPECT_FALSE(early::note_events(run->out).empty());
    }
    EXPECT_EQ(early::note_events(restored.out), early::note_events(fresh.out));
}
