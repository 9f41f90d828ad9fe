// The built bundles as a host sees them: loaded through JUCE's VST3 hosting
// by quorvel_host in a child process, with no display.

#include <gtest/gtest.h>

#include "run_tool.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

const std::string host = QUORVEL_HOST_EXE;
const std::string durivu = QUORVEL_DURIVU_BUNDLE;
const std::string synth = QUORVEL_SYNTH_BUNDLE;
const std::string twoNotes = std::string(QUORVEL_SOURCE_DIR) + "/tests/host/data/two_notes.mid";

bool hasLine(const ToolResult& r, const std::string& line)
{
    const auto lines = r.outLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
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
};

const BundleCase bundles[] = {
    { &durivu, "Quorvel_DuriVU", "Fx", false, true },
    { &synth, "Quorvel_Synth", "Instrument|Synth", true, false },
};

// A scratch folder of its own for each test that needs one.
struct ScratchDir
{
    fs::path path;
    explicit ScratchDir(const std::string& name)
        : path(fs::path(QUORVEL_BINARY_DIR) / "tests" / "host_scratch" / name)
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchDir() { fs::remove_all(path); }
};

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
        EXPECT_TRUE(hasLine(r, "input buses: 0")) << r.out;
        EXPECT_TRUE(hasLine(r, "output buses: 1")) << r.out;
        EXPECT_TRUE(hasLine(r, "  output bus 0: \"Output\" 2 channel(s) (Stereo)")) << r.out;
        // --info loads and answers, but plays nothing.
        EXPECT_TRUE(outEvents(r).empty());
        EXPECT_EQ(r.out.find("processed"), std::string::npos);
    }
}

// Loose on purpose while the processor is a shell: what comes out is checked
// for form and count only, not for content.
TEST(HostBundles, PlaysAddressedEventsThroughTwoInstancesInOneProcess)
{
    const std::regex outLine(R"(out [01]/[0-3]\+\d+: [0-9A-F]{2}( [0-9A-F]{2})*)");
    for (const auto& b : bundles) {
        SCOPED_TRACE(b.name);
        const ToolResult r = runTool(host, { "--instances", "2", "--blocks", "4", *b.bundle,
                                             "90", "3C", "64", "1/1+7:90 40 50 B0 07 64", "all/3:80 3C 00" });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(hasLine(r, "instances: 2")) << r.out;
        const auto events = outEvents(r);
        for (const auto& e : events)
            EXPECT_TRUE(std::regex_match(e, outLine)) << e;
        if (!b.producesMidi)
            EXPECT_TRUE(events.empty()) << r.out;

        const std::string summary = "processed 4 blocks of 512 samples at 48000 Hz through 2 instance(s): 5 events in, "
                                  + std::to_string(events.size()) + " events out";
        EXPECT_TRUE(hasLine(r, summary)) << r.out;
        const std::regex perInstance(R"(instance ([01]): (\d+) events in, (\d+) events out, audio peak .*)");
        std::size_t counted = 0;
        int seen = 0;
        for (const auto& l : r.outLines()) {
            std::smatch m;
            if (!std::regex_match(l, m, perInstance))
                continue;
            EXPECT_EQ(m[2].str(), m[1].str() == "0" ? "2" : "3") << l;
            counted += std::stoul(m[3].str());
            ++seen;
        }
        EXPECT_EQ(seen, 2);
        EXPECT_EQ(counted, events.size());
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
    EXPECT_TRUE(hasLine(r, "instance 1: 2 events in, 0 events out, audio peak 0")) << r.out;
}

TEST(HostBundles, RefusesMissingOrInvalidBundlesAndBadInputClearly)
{
    ScratchDir scratch("refuses");
    fs::create_directories(scratch.path / "Empty.vst3");
    fs::create_directories(scratch.path / "Junk.vst3" / "Contents" / "x86_64-linux");
    std::ofstream(scratch.path / "Junk.vst3" / "Contents" / "x86_64-linux" / "Junk.so") << "not a library";
    const std::string s = scratch.path.string();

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
