// The host bridge to the built-in synthesizer, and the processor that holds
// one: loading once per bundle, rate indexes, restarts, clean failure and
// rendering of host blocks larger than the prepared one.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "common/capture.h"
#include "plugin/PluginProcessor.h"
#include "sound/ondrix.h"
#include "sound/synth_processor.h"
#include "synth/engine_helpers.h"

namespace {

const char* bridge_conf =
    "wav sine { map { data \"sine.raw\"\n"
    "  loop 48000\n"
    "  pitch 69\n"
    "}\n"
    "}\n"
    "patch 0 \"sine\" { layer a { wav sine\n"
    "}\n"
    "}\n";

// A sound folder of the test's own with a log file at level 2, so the
// library's progress lines show what the bridge made it do.
struct SoundDir {
    TempDir dir;
    std::string log;

    SoundDir()
    {
        write_resource(dir.path, "ondrix.conf", bridge_conf);
        write_wave(dir.path, "sine.raw", WAVEGEN_SINE, 440.0, 48000, 0.9);
        std::string user = dir.path + "/Halvex-Synth";
        mkdir(user.c_str(), 0755);
        log = user + "/log2";
        std::ofstream(log).close();
    }
    std::string text() const
    {
        std::ifstream f(log);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    int count(const std::string& what) const
    {
        std::string t = text();
        int n = 0;
        for (size_t p = t.find(what); p != std::string::npos; p = t.find(what, p + 1))
            n++;
        return n;
    }
};

synth_state* state(const Ondrix& o)
{
    return (synth_state*)o.inst;
}

} // namespace

TEST(Ondrix, TwoBridgesLoadOnceAndUnloadOnce)
{
    SoundDir sd;
    {
        Ondrix a;
        EXPECT_EQ(N_plugins, 1);
        EXPECT_EQ(sd.count("loading waves..."), 1);
        {
            Ondrix b;
            EXPECT_EQ(N_plugins, 2);
            EXPECT_EQ(sd.count("loading waves..."), 1);
        }
        EXPECT_EQ(sd.count("unloading waves"), 0);
    }
    EXPECT_EQ(N_plugins, 0);
    EXPECT_EQ(sd.count("unloading waves"), 1);
    // A new bridge after all went loads the library again.
    {
        Ondrix c;
        EXPECT_EQ(sd.count("loading waves..."), 2);
    }
    EXPECT_EQ(sd.count("unloading waves"), 2);
}

TEST(Ondrix, RateIndexes)
{
    struct {
        int rate, idx;
    } cases[] = {{8000, 0}, {11025, 1}, {44100, 7}, {48000, 8}, {96000, 11}, {192000, 14},
                 {50000, -1}, {0, -1}, {44099, -1}};
    for (auto& c : cases)
        EXPECT_EQ(rate_getidx(c.rate), c.idx) << c.rate;

    SoundDir sd;
    Ondrix o;
    for (auto& c : cases) {
        if (c.idx < 0)
            continue;
        o.prepareToPlay((double)c.rate, 128);
        ASSERT_EQ(o.started, 1);
        EXPECT_EQ(state(o)->rateidx, c.idx);
    }
    // A fraction is cut off before the look-up.
    o.prepareToPlay(44100.7, 128);
    EXPECT_EQ(state(o)->rateidx, 7);
    o.releaseResources();
}

TEST(Ondrix, UnsupportedRateLeavesTheInstanceUnstarted)
{
    SoundDir sd;
    Ondrix o;
    o.prepareToPlay(48000, 64);
    ASSERT_EQ(o.started, 1);

    Capture_stderr();
    o.prepareToPlay(50000, 64);
    EXPECT_EQ(Captured_stderr(), "unsupported audio rate\n");
    EXPECT_EQ(o.started, 0);
    EXPECT_EQ(o.inst, nullptr);
    EXPECT_EQ(o.bus[0], nullptr);

    // Never called: MIDI is dropped and the output is silence.
    const uint8_t on[3] = {0x90, 69, 127};
    o.midi(on, 3);
    std::vector<float> l(300, 1.0f), r(300, 1.0f);
    float* out[2] = {l.data(), r.data()};
    o.render(out, 2, 300);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
    EXPECT_EQ(*std::min_element(r.begin(), r.end()), 0.0f);
    o.releaseResources();

    Capture_stderr();
    o.prepareToPlay(std::nan(""), 64);
    EXPECT_EQ(Captured_stderr(), "unsupported audio rate\n");
    Capture_stderr();
    o.prepareToPlay(48000, 0);
    EXPECT_EQ(Captured_stderr(), "failed to start synth\n");
    EXPECT_EQ(o.started, 0);
}

TEST(Ondrix, SecondPrepareRestartsInOrder)
{
    SoundDir sd;
    Ondrix o;

    // Release before any preparation does nothing.
    o.releaseResources();
    o.prepareToPlay(48000, 512);
    ASSERT_EQ(o.started, 1);
    // One allocation: two channels 512 samples apart.
    EXPECT_EQ(o.outputs, 2);
    EXPECT_EQ(o.bus[1] - o.bus[0], 512);
    EXPECT_EQ(o.bus[2], nullptr);

    o.ops->onctl(o.inst, SYNTH_CTL_VOLUME, 20);
    o.ops->onctl(o.inst, 5, 3);
    EXPECT_EQ(state(o)->chan[7].vol, 20);
    size_t mark = sd.text().size();

    o.prepareToPlay(44100, 256);
    ASSERT_EQ(o.started, 1);
    std::string t = sd.text().substr(mark);
    size_t stop = t.find("synth_stop"), init = t.find("master volume: -9"),
           start = t.find("synth_start\n"), started = t.find("synth_start: done");
    ASSERT_NE(stop, std::string::npos) << t;
    EXPECT_LT(stop, init);
    EXPECT_LT(init, start);
    EXPECT_LT(start, started);
    // Every control holds its default again, on a fresh instance.
    for (int c = 0; c < 16; c++) {
        EXPECT_EQ(state(o)->chan[c].vol, 127);
        EXPECT_EQ(state(o)->chan[c].pan, 64);
        EXPECT_EQ(state(o)->chan[c].prog, 0);
    }
    EXPECT_EQ(state(o)->blksz, 256);
    EXPECT_EQ(o.bus[1] - o.bus[0], 256);

    o.releaseResources();
    EXPECT_EQ(o.started, 0);
    o.releaseResources();
    EXPECT_EQ(o.started, 0);
}

TEST(Ondrix, HostBlockLargerThanPreparedIsRenderedInSlices)
{
    SoundDir sd;
    Ondrix small, big;
    small.prepareToPlay(48000, 64);
    big.prepareToPlay(48000, 1024);
    const uint8_t msgs[] = {0xb0, 91, 0, 0xb0, 93, 0, 0x90, 69, 127};
    small.midi(msgs, sizeof msgs);
    big.midi(msgs, sizeof msgs);

    std::vector<float> l1(1000), r1(1000), l2(1000), r2(1000);
    float* o1[2] = {l1.data(), r1.data()};
    float* o2[2] = {l2.data(), r2.data()};
    small.render(o1, 2, 1000);
    big.render(o2, 2, 1000);
    EXPECT_EQ(l1, l2);
    EXPECT_EQ(r1, r2);
    float pk = 0;
    for (float x : l1) {
        ASSERT_TRUE(std::isfinite(x));
        pk = std::max(pk, std::fabs(x));
    }
    // 0.9 of full scale, half to each side, master volume -9.
    EXPECT_NEAR(pk, 0.9 * 0.5 * std::sqrt(0.5), 0.01);
}

TEST(Ondrix, ProcessorStartsTheSynthesizerOnlyInTheInstrument)
{
    SoundDir sd;
    juce::ScopedJuceInitialiser_GUI juce;
    {
        Processor fx;
        SynthProcessor inst;
        EXPECT_EQ(N_plugins, 2);
        EXPECT_EQ(sd.count("loading waves..."), 1);

        fx.prepareToPlay(48000, 256);
        EXPECT_EQ(fx.ondrix.started, 0);
        inst.prepareToPlay(96000, 480);
        ASSERT_EQ(inst.ondrix.started, 1);
        EXPECT_EQ(state(inst.ondrix)->rateidx, 11);
        EXPECT_EQ(state(inst.ondrix)->blksz, 480);
        inst.releaseResources();
        EXPECT_EQ(inst.ondrix.started, 0);
        fx.releaseResources();
    }
    EXPECT_EQ(N_plugins, 0);
    EXPECT_EQ(sd.count("unloading waves"), 1);
}

// With no sound set anywhere the synthesizer plays nothing: one line says so
// and names the places looked in, printed on standard error by the first
// preparation after the load (only the instrument prepares), and shown by the
// instrument's sound editor, not the effect's. A sound set in the bundle's own
// folder is found there.
TEST(Ondrix, NoSoundSetAnywhereIsSaidOnceInOneLineNamingThePlaces)
{
    TempDir dir;
    const std::string bundle = dir.path + "/Quorvel_Synth.vst3/Contents/Resources";
    ASSERT_EQ(system(("mkdir -p '" + bundle + "/data'").c_str()), 0);
    appdata_setbundle(bundle.c_str());
    juce::ScopedJuceInitialiser_GUI juce;
    const std::string line = "The built-in synthesizer is silent: no sound set (data/ondrix.conf) in " + dir.path
                           + "/Halvex/Synth, " + bundle + ".";
    {
        Processor fx;
        SynthProcessor inst;
        EXPECT_EQ(Ondrix::Missing_sound_set(), line);
        EXPECT_EQ(inst.edsyn->Sound_set_notice(), line);
        EXPECT_EQ(fx.edsyn->Sound_set_notice(), "");

        Capture_stderr();
        fx.prepareToPlay(48000, 256);
        inst.prepareToPlay(48000, 256);
        inst.prepareToPlay(44100, 128);
        EXPECT_EQ(Captured_stderr(), line + "\n");
        // It plays, silence.
        ASSERT_EQ(inst.ondrix.started, 1);
        const uint8_t on[3] = {0x90, 69, 127};
        inst.ondrix.midi(on, 3);
        std::vector<float> l(128, 1.0f), r(128, 1.0f);
        float* out[2] = {l.data(), r.data()};
        inst.ondrix.render(out, 2, 128);
        EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
        inst.releaseResources();
        fx.releaseResources();
    }
    {
        std::ofstream(bundle + "/data/ondrix.conf") << bridge_conf;
        SynthProcessor inst;
        EXPECT_EQ(Ondrix::Missing_sound_set(), "");
        EXPECT_EQ(inst.edsyn->Sound_set_notice(), "");
        Capture_stderr();
        inst.prepareToPlay(48000, 256);
        EXPECT_EQ(Captured_stderr(), "");
        inst.releaseResources();
    }
    appdata_setbundle(nullptr);
}

TEST(OndrixThreads, BridgesMadeOnSeveralThreadsShareOneLoad)
{
    SoundDir sd;
    {
        Ondrix held;
        std::vector<std::thread> ts;
        for (int t = 0; t < 4; t++)
            ts.emplace_back([] {
                for (int i = 0; i < 20; i++) {
                    Ondrix o;
                    o.prepareToPlay(48000, 64);
                    o.releaseResources();
                }
            });
        for (auto& t : ts)
            t.join();
        EXPECT_EQ(N_plugins, 1);
        EXPECT_EQ(sd.count("loading waves..."), 1);
        EXPECT_EQ(sd.count("unloading waves"), 0);
    }
    EXPECT_EQ(N_plugins, 0);
    EXPECT_EQ(sd.count("unloading waves"), 1);
}

namespace {

// A synthesizer that fills its bus with fixed samples, to see the bridge's
// conversion alone.
void full_scale_run(void*, int32_t**, int32_t** out, int n)
{
    for (int i = 0; i < n; i++) {
        out[0][i] = 1 << 27;
        out[1][i] = -(1 << 27);
    }
}
void nothing(void*) {}

} // namespace

TEST(OndrixBridge, ABusSampleOfTwoToThe27IsFullScale)
{
    Ondrix o;
    plugin_ops fake = *o.ops;
    fake.run = full_scale_run;
    fake.stop = nothing;
    fake.done = nothing;
    const plugin_ops* real = o.ops;
    o.ops = &fake;
    ASSERT_EQ(bus_alloc(o.bus, 2, 64), 1);
    int token = 0;
    o.inst = &token;
    o.outputs = 2;
    o.block = 64;
    o.started = 1;
    std::vector<float> l(100, 0.5f), r(100, 0.5f);
    float* out[2] = { l.data(), r.data() };
    o.render(out, 2, 100);
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(l[(size_t)i], 1.0f);
        EXPECT_EQ(r[(size_t)i], -1.0f);
    }
    o.releaseResources();
    o.ops = real;
}
