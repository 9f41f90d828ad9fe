// The instrument as a host hears it: quorvel_host loads the Quorvel_Synth
// bundle, plays MIDI into it and writes what it renders, with the default
// sound set installed by the set-up's own script into a data folder of its own.

#include <gtest/gtest.h>

#include "common/audio_analysis.h"
#include "host_paths.h"
#include "run_tool.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A data home of this process holding the default sound set, for the host
// program that the tests start (CTest runs tests side by side).
class HostInstrument : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = fs::path(QUORVEL_BINARY_DIR) / "tests" / "host_scratch"
             / ("instrument_data_" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        if (const char* x = getenv("XDG_DATA_HOME"))
            saved = x;
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        const ToolResult r = runTool(std::string(QUORVEL_SOURCE_DIR) + "/scripts/install-sound-set",
                                     { QUORVEL_BINARY_DIR });
        ok = r.status == 0;
        if (!ok)
            std::cerr << r.out << r.err;
    }
    static void TearDownTestSuite()
    {
        if (saved.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        fs::remove_all(home);
    }
    static inline fs::path home;
    static inline std::string saved;
    static inline bool ok = false;
};

struct Rendered
{
    ToolResult run;
    std::vector<double> left;
};

Rendered render(const std::string& name, std::vector<std::string> args)
{
    const fs::path out = fs::path(QUORVEL_BINARY_DIR) / "artefacts" / (name + "_" + std::to_string(getpid()) + ".f32");
    fs::create_directories(out.parent_path());
    std::vector<std::string> all { "--audio-out", out.string() };
    all.insert(all.end(), args.begin(), args.end());
    Rendered r;
    r.run = runTool(host, all);
    r.left = readChannel(out.string(), 2, 0);
    return r;
}

} // namespace

TEST_F(HostInstrument, TheCMajorChordSoundsWithAPureThirdAndFifth)
{
    ASSERT_TRUE(ok);
    const double rate = 48000.0;
    // Two seconds of C4 E4 G4, held.
    const Rendered r = render("chord_CEG", { "--rate", "48000", "--block", "512", "--blocks", "188", synth,
                                             "90 3C 64", "90 40 64", "90 43 64" });
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.left.size(), 188u * 512u);
    const size_t from = 4800, n = 48000;
    struct Partial {
        double just, tempered;
    };
    const Partial partials[] = { { 261.6256, 261.6256 }, { 327.0320, 329.6276 }, { 392.4383, 391.9954 } };
    for (const Partial& p : partials) {
        const double f = partialNear(r.left, from, n, rate, p.just, 4.0);
        SCOPED_TRACE(p.just);
        EXPECT_LT(std::fabs(cents(f, p.just)), 0.5) << f << " Hz";
        if (p.just != p.tempered)
            EXPECT_GT(std::fabs(cents(f, p.tempered)), 1.0) << f << " Hz is the tempered note";
    }
}

TEST_F(HostInstrument, ANoteIsHeardFromTheFirstSampleOfItsBlock)
{
    ASSERT_TRUE(ok);
    const Rendered r = render("note_block_start", { "--block", "256", "--blocks", "4", synth, "2:90 45 7F" });
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    ASSERT_EQ(r.left.size(), 4u * 256u);
    for (size_t i = 0; i < 512; ++i)
        ASSERT_EQ(r.left[i], 0.0) << i;
    double early = 0.0;
    for (size_t i = 512; i < 512 + 8; ++i)
        early = std::max(early, std::fabs(r.left[i]));
    EXPECT_GT(early, 0.0);
}
