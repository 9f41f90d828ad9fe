// What a host does with an editor (open it in a window under X while MIDI
// plays, look at it, close and open it again), and a long session played
// through the bundle with no editor open.

#include <gtest/gtest.h>

#include "common/own_display.h"
#include "common/scratch_folder.h"
#include "host_paths.h"
#include "run_tool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesStarting(const ToolResult& r, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& l : r.outLines())
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

// The bytes of each event line ("out 0/12+0: 90 3C 64" gives "90 3C 64").
std::vector<std::string> eventBytes(const ToolResult& r)
{
    std::vector<std::string> out;
    for (const auto& l : linesStarting(r, "out "))
        out.push_back(l.substr(l.find(": ") + 2));
    return out;
}

// The MIDI effect's setting of the synthesizers' pitch-bend range (registered
// parameter 0 on every channel), sent once after two seconds of manager ticks.
bool calibration(const std::string& bytes)
{
    const std::string cc = bytes.substr(3, 2);
    return bytes[0] == 'B' && (cc == "65" || cc == "64" || cc == "06" || cc == "26");
}

bool haveDisplay() { return Have_display(); }

// Writes a standard MIDI file of one track whose ticks are 10 ms each (100
// ticks per quarter at one quarter per second): with blocks of 480 samples at
// 48 kHz, a tick is a block.
struct Midi_writer
{
    struct Ev { long tick; std::vector<unsigned char> bytes; };
    std::vector<Ev> events;
    void add(long tick, std::vector<unsigned char> b) { events.push_back({ tick, std::move(b) }); }
    void write(const fs::path& file) const
    {
        std::string track;
        auto vlq = [&track](unsigned long v) {
            unsigned char buf[5];
            int n = 0;
            buf[n++] = static_cast<unsigned char>(v & 0x7F);
            while ((v >>= 7) != 0)
                buf[n++] = static_cast<unsigned char>((v & 0x7F) | 0x80);
            while (n > 0)
                track.push_back(static_cast<char>(buf[--n]));
        };
        vlq(0);
        track += std::string("\xFF\x51\x03\x0F\x42\x40", 6);  // 1,000,000 us per quarter
        long last = 0;
        for (const auto& e : events) {
            vlq(static_cast<unsigned long>(e.tick - last));
            last = e.tick;
            track.append(e.bytes.begin(), e.bytes.end());
        }
        vlq(0);
        track += std::string("\xFF\x2F\x00", 3);
        auto be32 = [](unsigned long v) {
            return std::string { static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                                 static_cast<char>(v) };
        };
        std::ofstream out(file, std::ios::binary);
        out << "MThd" << be32(6) << std::string("\x00\x00\x00\x01\x00\x64", 6) << "MTrk" << be32(track.size())
            << track;
    }
};

} // namespace

TEST(HostEditor, EachBundleOpensItsEditorWhileMidiPlaysAndReopens)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    for (const std::string* bundle : { &durivu, &synth }) {
        SCOPED_TRACE(*bundle);
        const std::string name = bundle == &durivu ? "durivu" : "synth";
        const fs::path shot = artefacts() / ("editor_" + name + ".png");
        fs::remove(shot);
        const std::vector<std::string> notes = { "90 3C 64", "90 40 64", "2:80 3C 00", "2:80 40 00" };
        std::vector<std::string> args = { "--editor", "1.5", "--reopen", "2", "--screenshot", shot.string(), *bundle };
        args.insert(args.end(), notes.begin(), notes.end());
        // An X server of its own: other tests' windows on a shared display
        // could cover the window that is photographed.
        Private_display display;
        ASSERT_TRUE(display.ok()) << "no X server of the test's own";
        const ToolResult shown = runTool(host, args, true);
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(linesStarting(shown, "editor 0: "),
                  std::vector<std::string>(3, "editor 0: 1024 x 790"));
        EXPECT_EQ(linesStarting(shown, "screenshot: "), std::vector<std::string> { "screenshot: " + shot.string() });
        ASSERT_TRUE(fs::exists(shot));
        EXPECT_GT(fs::file_size(shot), 1000u);

        // The MIDI comes out as it does with no editor. After two seconds of
        // ticks the MIDI effect also sets the synthesizers' pitch-bend range
        // (registered parameter 0): those messages may come before the notes
        // on a slow machine and are left out of the comparison.
        auto notes_out = [](const ToolResult& r) {
            std::vector<std::string> out;
            for (const auto& b : eventBytes(r))
                if (!calibration(b))
                    out.push_back(b);
            return out;
        };
        std::vector<std::string> plain = { *bundle };
        plain.insert(plain.end(), notes.begin(), notes.end());
        const ToolResult headless = runTool(host, plain);
        ASSERT_EQ(headless.status, 0) << headless.err;
        EXPECT_EQ(notes_out(shown), notes_out(headless));
        if (bundle == &durivu)
            EXPECT_FALSE(notes_out(shown).empty());
    }
}

TEST(HostEditor, ScreenshotShowsTheEditorsWidgets)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    const fs::path shot = artefacts() / "editor_durivu_size.png";
    Private_display display;
    ASSERT_TRUE(display.ok()) << "no X server of the test's own";
    const ToolResult r = runTool(host, { "--editor", "0.5", "--screenshot", shot.string(), durivu }, true);
    ASSERT_EQ(r.status, 0) << r.err;
    // imagemagick reads back the size and the number of colours: a blank or
    // missing view would be one flat colour.
    const std::string identify = "/usr/bin/identify";
    if (!fs::exists(identify))
        GTEST_SKIP() << "needs imagemagick's identify";
    const ToolResult id = runTool(identify, { "-format", "%w %h %k", shot.string() });
    ASSERT_EQ(id.status, 0) << id.err;
    std::istringstream in(id.out);
    int w = 0, h = 0, colours = 0;
    in >> w >> h >> colours;
    EXPECT_GE(w, 1024);
    EXPECT_GE(h, 790);
    EXPECT_GT(colours, 10);
}

// 20,000 chords with short silences between them, and every so often a pause
// of a few seconds, as a player's. The reference drifts from chord to chord
// (played on with no pause, the 819th chord would already lose a note off
// the bottom of the MIDI range); only the manager's reset after silence
// (running with no editor open) brings it back before the notes leave it. A
// pause every 800 chords: each starts from the reset reference with the same
// chord, so each drifts as the first 800 chords of a fresh instance do.
TEST(HostSession, TwentyThousandChordsNeverRefuseANoteAndEndAtTheStart)
{
    const Scratch_folder scratch(host_scratch(), "session");
    const fs::path file = scratch.path() / "session.mid";
    const std::vector<std::vector<unsigned char>> chords = { { 60, 64, 67 }, { 57, 60, 64 }, { 62, 65, 69 },
                                                             { 55, 59, 62 } };
    constexpr int n_chords = 20000;
    constexpr int per_pause = 800;
    // The manager resets after 31 silent ticks of 100 ms, on its own timer on
    // the plug-in's message thread, which leaves no trace in what the host
    // sees but the next chord: a pause leaves it twice that time, and the
    // chord after every pause is checked for it below.
    const std::string pause_seconds = "6";
    Midi_writer midi;
    std::vector<std::string> pauses;
    std::vector<std::pair<long, int>> after_pause;  // the block of the chord after a pause, and the chord
    long tick = 0;
    auto chord_at = [&](long at, int c) {
        for (unsigned char k : chords[static_cast<size_t>(c) % chords.size()])
            midi.add(at, { 0x90, k, 100 });
        for (unsigned char k : chords[static_cast<size_t>(c) % chords.size()])
            midi.add(at + 2, { 0x80, k, 0 });
    };
    for (int c = 0; c < n_chords; ++c) {
        if (c > 0 && c % per_pause == 0) {
            pauses.push_back(std::to_string(tick) + ":" + pause_seconds);
            after_pause.emplace_back(tick, c % static_cast<int>(chords.size()));
        }
        chord_at(tick, c);
        tick += 4;
    }
    // After the session's last silence, the first chord once more.
    pauses.push_back(std::to_string(tick) + ":" + pause_seconds);
    after_pause.emplace_back(tick, 0);
    chord_at(tick, 0);
    midi.write(file);

    std::vector<std::string> args = { "--rate", "48000", "--block", "480", "--midi-file", file.string() };
    for (const auto& p : pauses) {
        args.push_back("--pause");
        args.push_back(p);
    }
    args.push_back(durivu);
    const ToolResult r = runTool(host, args);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("refused"), std::string::npos) << r.err.substr(0, 2000);

    // Every note-on came out as one.
    const std::vector<std::string> lines = linesStarting(r, "out 0/");
    const long note_ons = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        const std::string b = l.substr(l.find(": ") + 2);
        return b.rfind("9", 0) == 0 && b.size() == 8 && b.substr(6) != "00";
    });
    EXPECT_EQ(note_ons, 3L * (n_chords + 1));

    // Each chord after a pause sounds exactly as it does from a fresh
    // reference, played first by a fresh instance: the reference is back.
    auto block_events = [](const std::vector<std::string>& from, long block) {
        std::vector<std::string> out;
        const std::string prefix = "out 0/" + std::to_string(block) + "+";
        for (const auto& l : from)
            if (l.rfind(prefix, 0) == 0 && !calibration(l.substr(l.find(": ") + 2)))
                out.push_back(l.substr(l.find(": ") + 2));
        return out;
    };
    std::vector<std::vector<std::string>> fresh;
    for (const auto& chord : chords) {
        std::vector<std::string> alone = { "--rate", "48000", "--block", "480", durivu };
        char event[16];
        for (unsigned char k : chord) {
            std::snprintf(event, sizeof event, "90 %02X 64", k);
            alone.push_back(event);
        }
        for (unsigned char k : chord) {
            std::snprintf(event, sizeof event, "2:80 %02X 00", k);
            alone.push_back(event);
        }
        const ToolResult f = runTool(host, alone);
        ASSERT_EQ(f.status, 0) << f.err;
        fresh.push_back(block_events(linesStarting(f, "out 0/"), 0));
        ASSERT_FALSE(fresh.back().empty());
    }
    // The session's own first chord is such a chord too.
    EXPECT_EQ(block_events(lines, 0), fresh[0]);
    for (std::size_t k = 0; k < after_pause.size(); ++k) {
        const auto [block, chord] = after_pause[k];
        EXPECT_EQ(block_events(lines, block), fresh[static_cast<size_t>(chord)])
            << "the chord after pause " << k + 1 << " of " << after_pause.size() << " (block " << block
            << ") does not sound as from a fresh reference: the manager did not reset it in the "
            << pause_seconds << " s of silence";
    }
}
