// The built bundles as a host sees them: loaded through JUCE's VST3 hosting
// by quorvel_host in a child process, with no display.

#include <gtest/gtest.h>

#include "common/own_display.h"
#include "common/scratch_folder.h"
#include "host_paths.h"
#include "run_tool.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string twoNotes = std::string(QUORVEL_SOURCE_DIR) + "/tests/host/data/two_notes.mid";

bool hasLine(const ToolResult& r, const std::string& line)
{
    const auto lines = r.outLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The line "instance N: ... events out, audio peak P" of an instance, split
// into what comes before the peak and the peak.
bool instanceLine(const ToolResult& r, int instance, std::string& counts, double& peak)
{
    const std::string prefix = "instance " + std::to_string(instance) + ": ";
    const std::string mark = ", audio peak ";
    for (const auto& l : r.outLines())
        if (l.rfind(prefix, 0) == 0 && l.find(mark) != std::string::npos) {
            counts = l.substr(0, l.find(mark));
            peak = std::stod(l.substr(l.find(mark) + mark.size()));
            return true;
        }
    return false;
}

// The instance's line holds these counts; its audio is silent, or sounds.
void expectInstance(const ToolResult& r, int instance, const std::string& counts, bool sounds)
{
    std::string got;
    double peak = -1.0;
    ASSERT_TRUE(instanceLine(r, instance, got, peak)) << r.out;
    EXPECT_EQ(got, "instance " + std::to_string(instance) + ": " + counts) << r.out;
    if (sounds)
        EXPECT_GT(peak, 0.0) << r.out;
    else
        EXPECT_EQ(peak, 0.0) << r.out;
}

std::vector<std::string> outEvents(const ToolResult& r)
{
    std::vector<std::string> events;
    for (const auto& l : r.outLines())
        if (l.rfind("out ", 0) == 0)
            events.push_back(l);
    return events;
}

struct BundleCase
{
    const std::string* bundle;
    std::string name;
    std::string category;
    bool instrument;
    bool producesMidi;
    // The instrument hears its input; the MIDI effect has none.
    bool input;
};

const BundleCase bundles[] = {
    { &durivu, "Quorvel_DuriVU", "Fx", false, true, false },
    { &synth, "Quorvel_Synth", "Instrument|Synth", true, false, true },
};

// The bundles see an empty data home of this process, whatever the user's
// machine has installed: the instrument's synthesizer plays the default
// sound set that its bundle carries.
class EmptyDataHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        path = host_scratch() / ("empty_data_" + std::to_string(getpid()));
        fs::create_directories(path);
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(path); }
    fs::path path;
};
[[maybe_unused]] const auto* emptyDataHome = ::testing::AddGlobalTestEnvironment(new EmptyDataHome);

} // namespace

TEST(HostBundles, EachBundleShowsTheHostItsIdentityBusesAndMidiFlags)
{
    for (const auto& b : bundles) {
        SCOPED_TRACE(b.name);
        const ToolResult r = runTool(host, { "--info", *b.bundle });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(hasLine(r, "name: " + b.name)) << r.out;
        EXPECT_TRUE(hasLine(r, "vendor: Vask")) << r.out;
        EXPECT_TRUE(hasLine(r, "version: 1.1.10")) << r.out;
        EXPECT_TRUE(hasLine(r, "category: " + b.category)) << r.out;
        EXPECT_TRUE(hasLine(r, std::string("is instrument: ") + (b.instrument ? "yes" : "no"))) << r.out;
        EXPECT_TRUE(hasLine(r, "accepts MIDI: yes")) << r.out;
        EXPECT_TRUE(hasLine(r, std::string("produces MIDI: ") + (b.producesMidi ? "yes" : "no"))) << r.out;
        EXPECT_TRUE(hasLine(r, std::string("input buses: ") + (b.input ? "1" : "0"))) << r.out;
        if (b.input)
            EXPECT_TRUE(hasLine(r, "  input bus 0: \"Input\" 2 channel(s) (Stereo)")) << r.out;
        EXPECT_TRUE(hasLine(r, "output buses: 1")) << r.out;
        EXPECT_TRUE(hasLine(r, "  output bus 0: \"Output\" 2 channel(s) (Stereo)")) << r.out;
        // --info loads and answers, but plays nothing.
        EXPECT_TRUE(outEvents(r).empty());
        EXPECT_EQ(r.out.find("processed"), std::string::npos);
    }
}

namespace {

std::vector<std::string> eventsOf(const ToolResult& r, const std::string& prefix)
{
    std::vector<std::string> picked;
    for (const auto& e : outEvents(r))
        if (e.rfind(prefix, 0) == 0)
            picked.push_back(e.substr(prefix.size()));
    return picked;
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(", ", from)) != std::string::npos; from = at + 2)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

} // namespace

// A fresh instance codes coordinates on controllers: its note-on leaves as the
// mode controller, the eight coordinates, the note's channel, key and leader
// flag, then the bend, the velocity as breath, and the note-on, in that order.
TEST(HostBundles, ANoteLeavesTheMidiEffectRetunedWithItsFullSequence)
{
    const ToolResult r = runTool(host, { durivu, "90 43 64", "1:80 43 00" });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(eventsOf(r, "out 0/0+0: "),
              split("B0 0E 03, B0 15 7F, B0 16 01, B0 17 00, B0 18 00, B0 35 00, B0 36 00, B0 37 00, B0 38 00, "
                    "B0 0F 00, B0 23 43, B0 29 01, E0 50 40, B0 02 64, 90 43 64"));
    EXPECT_EQ(eventsOf(r, "out 0/1+0: "), split("B0 0E 03, B0 0F 00, B0 23 43, B0 02 00, 80 43 7F"));
    EXPECT_TRUE(hasLine(r, "instance 0: 2 events in, 20 events out, audio peak 0")) << r.out;
}

// 240 note events in one block make 2400 events, more than JUCE's VST3
// wrapper hands a host in a block: the host gets them all over the following
// blocks, each note-on followed by its note-off, in the order played.
TEST(HostBundles, ADenseBlockReachesTheHostWholeOverTheNextBlocks)
{
    std::string pairs;
    for (int k = 0; k < 120; ++k) {
        char one[32];
        const int key = 60 + k % 12;
        std::snprintf(one, sizeof one, "%s90 %02X 64 80 %02X 00", k > 0 ? " " : "", key, key);
        pairs += one;
    }
    const ToolResult r = runTool(host, { "--blocks", "4", durivu, pairs });
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(hasLine(r, "instance 0: 240 events in, 2400 events out, audio peak 0")) << r.err;
    EXPECT_EQ(eventsOf(r, "out 0/0+0: ").size(), 2048u);
    EXPECT_EQ(eventsOf(r, "out 0/1+0: ").size(), 352u);

    // Each note-on's own note-off (its channel and key) comes before the next note-on.
    int ons = 0, offs = 0;
    std::string sounding;
    for (const auto& line : outEvents(r)) {
        const std::string bytes = line.substr(line.find(": ") + 2);
        const std::string channel_key = bytes.substr(1, 1) + bytes.substr(2, 3);
        if (bytes[0] == '9') {
            EXPECT_EQ(sounding, "") << line;
            sounding = channel_key;
            ++ons;
        } else if (bytes[0] == '8') {
            EXPECT_EQ(channel_key, sounding) << line;
            sounding.clear();
            ++offs;
        }
    }
    EXPECT_EQ(ons, 120);
    EXPECT_EQ(offs, 120);
}

// A note held in one instance changes the pitch a note of the other gets,
// exactly as if both sounded in one instance (each has its own channels).
TEST(HostBundles, TwoInstancesInOneProcessShareOneLattice)
{
    const ToolResult one = runTool(host, { durivu, "90 3E 64", "1:90 45 50" });
    const ToolResult two = runTool(host, { "--instances", "2", durivu, "0/0:90 3E 64", "1/1:90 45 50" });
    const ToolResult single = runTool(host, { "--instances", "2", durivu, "1/1:90 45 50" });
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    ASSERT_EQ(single.status, 0) << single.err;
    auto alone = eventsOf(one, "out 0/1+0: ");
    const auto shared = eventsOf(two, "out 1/1+0: ");
    ASSERT_EQ(alone.size(), 15u) << one.out;
    for (auto& e : alone)
        e[1] = '0';
    EXPECT_EQ(shared, alone);
    // Without the held D the A gets another point and another bend.
    const auto unheld = eventsOf(single, "out 1/1+0: ");
    ASSERT_EQ(unheld.size(), 15u) << single.out;
    EXPECT_NE(unheld[12], shared[12]);
    EXPECT_NE(std::vector<std::string>(unheld.begin() + 1, unheld.begin() + 9),
              std::vector<std::string>(shared.begin() + 1, shared.begin() + 9));
}

// Bank select and program change pass as they came; controllers that carry no
// note are consumed. The instrument sends no MIDI at all.
TEST(HostBundles, WhatPassesAndWhatIsConsumed)
{
    for (const auto& b : bundles) {
        SCOPED_TRACE(b.name);
        const ToolResult r = runTool(host, { *b.bundle, "B2 00 51", "B2 20 01", "C2 05", "B0 40 7F", "D0 20" });
        ASSERT_EQ(r.status, 0) << r.err;
        if (b.producesMidi)
            EXPECT_EQ(outEvents(r), split("out 0/0+0: B2 00 51, out 0/0+0: B2 20 01, out 0/0+0: C2 05"));
        else
            EXPECT_TRUE(outEvents(r).empty()) << r.out;
        EXPECT_TRUE(hasLine(r, "instance 0: 5 events in, " + std::to_string(outEvents(r).size())
                                   + " events out, audio peak 0")) << r.out;
    }
}

// Input that names no channel, bends to the ends, or a coordinate message
// with a channel above 15 or the wrong size: whatever leaves is plain MIDI.
TEST(HostBundles, MalformedInputLeavesOnlyWellFormedMessages)
{
    const std::regex channelMessage(R"(out 0/\d\+0: ([89ABE][0-9A-F] [0-7][0-9A-F] [0-7][0-9A-F]|C[0-9A-F] [0-7][0-9A-F]))");
    const std::regex coordinates(R"(out 0/\d\+0: F0 7E 01 0[0-9A-F]( [0-7][0-9A-F]){8} F7)");
    const ToolResult r = runTool(host, { durivu, "E0 7F 7F", "E0 00 00", "F0 7E 01 10 01 02 03 04 05 06 07 08 F7",
                                         "F0 7E 01 02 01 7F 00 00 00 00 00 F7", "F0 7E 01 F7", "B0 09 7F",
                                         "1:E0 00 40", "1:B0 02 7F", "1:B0 07 7F", "1:90 43 64", "2:B3 0E 03",
                                         "2:83 40 00", "2:93 41 40", "3:B5 01 7F", "3:F0 7E 01 05 40 3F 7F 01 00 00 00 00 F7",
                                         "3:95 30 01" });
    ASSERT_EQ(r.status, 0) << r.err;
    const auto events = outEvents(r);
    EXPECT_GE(events.size(), 2u * 15u);
    for (const auto& e : events)
        EXPECT_TRUE(std::regex_match(e, channelMessage) || std::regex_match(e, coordinates)) << e;
}

TEST(HostBundles, PlaysAddressedEventsThroughTwoInstancesInOneProcess)
{
    const std::regex outLine(R"(out [01]/[0-3]\+0: [0-9A-F]{2}( [0-9A-F]{2})*)");
    for (const auto& b : bundles) {
        SCOPED_TRACE(b.name);
        const ToolResult r = runTool(host, { "--instances", "2", "--blocks", "4", *b.bundle,
                                             "90", "3C", "64", "1/1+7:90 40 50 B0 07 64", "all/3:80 3C 00" });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(hasLine(r, "instances: 2")) << r.out;
        const auto events = outEvents(r);
        for (const auto& e : events)
            EXPECT_TRUE(std::regex_match(e, outLine)) << e;
        // Instance 0: its note and, in block 3, its note-off; instance 1: its
        // note only (the note-off names no note of its own, and the volume
        // reached it ahead of its note, with no channel yet to follow).
        const std::size_t expected = b.producesMidi ? 15 + 5 + 15 : 0;
        EXPECT_EQ(events.size(), expected) << r.out;
        if (b.producesMidi) {
            EXPECT_EQ(eventsOf(r, "out 1/1+0: ").back(), "90 40 50");
            EXPECT_EQ(eventsOf(r, "out 0/3+0: ").back(), "80 3C 7F");
        }
        EXPECT_TRUE(hasLine(r, "processed 4 blocks of 512 samples at 48000 Hz through 2 instance(s): 5 events in, "
                                   + std::to_string(expected) + " events out")) << r.out;
        // The instrument sounds its notes.
        expectInstance(r, 0, "2 events in, " + std::to_string(b.producesMidi ? 20 : 0) + " events out", b.instrument);
        expectInstance(r, 1, "3 events in, " + std::to_string(b.producesMidi ? 15 : 0) + " events out", b.instrument);
    }
}

TEST(HostBundles, PlaysAStandardMidiFileOnItsTempoMap)
{
    // The file's note-off lies half a second after its note-on, at 120 beats per minute.
    const struct
    {
        std::string rate, block, summary;
    } cases[] = {
        { "48000", "512", "processed 47 blocks of 512 samples at 48000 Hz through 1 instance(s): 2 events in" },
        { "44100", "100", "processed 221 blocks of 100 samples at 44100 Hz through 1 instance(s): 2 events in" },
    };
    for (const auto& c : cases) {
        const ToolResult r = runTool(host, { "--rate", c.rate, "--block", c.block, "--midi-file", twoNotes, durivu });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    }
    // Sent to every instance, the file plays once in each.
    const ToolResult r = runTool(host, { "--instances", "2", "--file-instance", "all", "--midi-file", twoNotes, synth });
    ASSERT_EQ(r.status, 0) << r.err;
    expectInstance(r, 1, "2 events in, 0 events out", true);
}

namespace {

using Bytes = std::vector<std::uint8_t>;

void addBigEndian(Bytes& b, std::uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i) & 0xFF));
}

// A standard MIDI file of format 1 at 96 ticks a quarter note.
Bytes midiFile(const std::vector<Bytes>& tracks)
{
    Bytes b { 'M', 'T', 'h', 'd' };
    addBigEndian(b, 6, 4);
    addBigEndian(b, 1, 2);
    addBigEndian(b, static_cast<std::uint32_t>(tracks.size()), 2);
    addBigEndian(b, 96, 2);
    for (const Bytes& t : tracks) {
        b.insert(b.end(), { 'M', 'T', 'r', 'k' });
        addBigEndian(b, static_cast<std::uint32_t>(t.size()), 4);
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

} // namespace

// A set-tempo event holds three bytes. One that holds fewer, or more, or is
// cut short by the end of its track has no tempo to give: the file is refused
// with the place of the event, rather than timed by whatever follows it.
TEST(HostBundles, ASetTempoEventOfAnotherLengthIsRefusedWithItsPlace)
{
    const Scratch_folder scratch(host_scratch(), "set_tempo");
    // A note of two quarter notes in the first track; the second track
    // changes the tempo after the first quarter note (96 ticks).
    const Bytes notes { 0x00, 0x90, 0x3C, 0x64, 0x81, 0x40, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00 };
    const Bytes end { 0x00, 0xFF, 0x2F, 0x00 };
    auto tempoTrack = [&](const Bytes& event, bool ended) {
        Bytes t { 0x60 };
        t.insert(t.end(), event.begin(), event.end());
        if (ended)
            t.insert(t.end(), end.begin(), end.end());
        return t;
    };
    const struct
    {
        const char* what;
        Bytes event;
        bool ended;
        std::string message;  // empty: played
    } cases[] = {
        { "whole: a second quarter note of one second", { 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40 }, true, "" },
        { "two bytes", { 0xFF, 0x51, 0x02, 0x07, 0xA1 }, true, "track 2, tick 96: a set-tempo event of 2 bytes, not 3" },
        { "none", { 0xFF, 0x51, 0x00 }, true, "track 2, tick 96: a set-tempo event of 0 bytes, not 3" },
        { "four bytes", { 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00 }, true,
          "track 2, tick 96: a set-tempo event of 4 bytes, not 3" },
        { "two bytes at the end of the file", { 0xFF, 0x51, 0x02, 0x07, 0xA1 }, false,
          "track 2, tick 96: a set-tempo event of 2 bytes, not 3" },
        { "cut by the end of its track", { 0xFF, 0x51, 0x03, 0x07 }, false,
          "track 2, tick 96: a set-tempo event cut short" },
        { "its length cut", { 0xFF, 0x51 }, false, "track 2, tick 96: a set-tempo event cut short" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = scratch.path() / "tempo.mid";
        const Bytes bytes = midiFile({ notes, tempoTrack(c.event, c.ended) });
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        const ToolResult r = runTool(host, { "--midi-file", file.string(), durivu });
        if (c.message.empty()) {
            ASSERT_EQ(r.status, 0) << r.err;
            // Half a second, then a second: the note-off at 1.5 s, in block 140.
            EXPECT_TRUE(hasLine(r, "processed 141 blocks of 512 samples at 48000 Hz through 1 instance(s): 2 events "
                                   "in, 20 events out")) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("quorvel_host: MIDI file '" + file.string() + "' " + c.message), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// A file timed in SMPTE frames plays at the rate its code names; the code 29
// is 29.97 drop-frame time code, whose frames run at 30000/1001 a second.
TEST(HostBundles, AFileInSmpteTimePlaysAtItsFrameRate)
{
    const Scratch_folder scratch(host_scratch(), "smpte");
    // A note that ends 300 frames (600 ticks at two ticks a frame) after it starts.
    const Bytes track { 0x00, 0x90, 0x3C, 0x64, 0x84, 0x58, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00 };
    const struct
    {
        int code;
        const char* blocks;  // of 10 ms: the note-off's, and one
    } cases[] = { { 24, "1251" }, { 25, "1201" }, { 29, "1002" }, { 30, "1001" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Bytes bytes = midiFile({ track });
        // The division: minus the frame rate's code, then ticks per frame.
        bytes[12] = static_cast<std::uint8_t>(-c.code);
        bytes[13] = 2;
        const fs::path file = scratch.path() / "smpte.mid";
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        const ToolResult r = runTool(host, { "--rate", "48000", "--block", "480", "--midi-file", file.string(), durivu });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("processed ") + c.blocks + " blocks of 480 samples"), std::string::npos)
            << r.out.substr(r.out.rfind("processed"));
    }
}

TEST(HostBundles, RefusesMissingOrInvalidBundlesAndBadInputClearly)
{
    const Scratch_folder scratch(host_scratch(), "refuses");
    fs::create_directories(scratch.path() / "Empty.vst3");
    fs::create_directories(scratch.path() / "Junk.vst3" / "Contents" / "x86_64-linux");
    std::ofstream(scratch.path() / "Junk.vst3" / "Contents" / "x86_64-linux" / "Junk.so") << "not a library";
    const std::string s = scratch.path().string();

    const struct
    {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        { { s + "/Missing.vst3" }, 1, "bundle '" + s + "/Missing.vst3' does not exist" },
        { { s }, 1, "is not a VST3 bundle" },
        { { s + "/Empty.vst3" }, 1, "holds no Contents/" },
        { { s + "/Junk.vst3" }, 1, "cannot load " },
        { {}, 2, "no bundle given" },
        { { durivu, "--instances", "x" }, 2, "--instances wants a whole number" },
        { { durivu, "43 64" }, 2, "data byte 43 without a status byte" },
        { { durivu, "--midi-file", s + "/none.mid" }, 2, "does not exist" },
        { { durivu, "--midi-file", std::string(QUORVEL_SOURCE_DIR) + "/tests/host/test_host_args.cpp" }, 2,
          "is not a standard MIDI file" },
        { { durivu, "--blocks", "3", "--midi-file", twoNotes }, 2, "past the 3 blocks asked for" },
    };
    for (const auto& c : cases) {
        const ToolResult r = runTool(host, c.args);
        const std::string shown = c.args.empty() ? "(no arguments)" : c.args.back();
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_NE(r.err.find("quorvel_host: " ), std::string::npos) << shown;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << " gave: " << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
}

// The PNG's own record of its size (the IHDR chunk, right after the signature).
static bool pngSize(const fs::path& file, unsigned& w, unsigned& h)
{
    std::ifstream in(file, std::ios::binary);
    unsigned char b[24] {};
    if (!in.read(reinterpret_cast<char*>(b), sizeof b))
        return false;
    const unsigned char sig[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (!std::equal(sig, sig + 8, b) || std::string(reinterpret_cast<char*>(b + 12), 4) != "IHDR")
        return false;
    w = (unsigned) b[16] << 24 | (unsigned) b[17] << 16 | (unsigned) b[18] << 8 | b[19];
    h = (unsigned) b[20] << 24 | (unsigned) b[21] << 16 | (unsigned) b[22] << 8 | b[23];
    return true;
}

TEST(HostBundles, EachBundleOpensItsFullEditorOnADisplay)
{
    // The host gets an X server of its own; the pictures stay as artefacts.
    Private_display display;
    ASSERT_TRUE(display.ok()) << "no X server of the test's own";
    const fs::path dir = fs::path(QUORVEL_BINARY_DIR) / "artefacts";
    fs::create_directories(dir);
    for (const auto& b : bundles) {
        const fs::path picture = dir / ("host_editor_" + b.name + ".png");
        fs::remove(picture);
        const auto r = runTool(host, { "--editor", "1", "--screenshot", picture.string(), *b.bundle }, true);
        ASSERT_EQ(r.status, 0) << b.name << "\n" << r.out << r.err;
        EXPECT_TRUE(hasLine(r, "editor 0: 1024 x 790")) << r.out;
        unsigned w = 0, h = 0;
        ASSERT_TRUE(pngSize(picture, w, h)) << picture;
        EXPECT_GE(w, 1024u);
        EXPECT_GE(h, 790u);
        // The root page with its widgets, plots and tab tree, not one flat
        // colour, which compresses to a few hundred bytes.
        EXPECT_GT(fs::file_size(picture), 20000u) << picture;
    }
}
