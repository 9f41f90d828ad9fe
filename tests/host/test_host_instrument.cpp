// The instrument as a host hears it: quorvel_host loads the Quorvel_Synth
// bundle, plays MIDI into it and writes what it renders, with the default
// sound set installed by the set-up's own script into a data folder of its
// own, or, copied alone, with the set it carries.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/audio_analysis.h"
#include "common/scratch_folder.h"
#include "host_paths.h"
#include "lone_instrument.h"
#include "run_tool.h"
#include "saved_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <unistd.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct Rendered
{
    ToolResult run;
    std::vector<double> left;
    std::string file;  // what --audio-out wrote
};

using Wave = std::function<double(double t)>;

void put16(std::ofstream& o, std::uint32_t v)
{
    const char b[2] = { static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF) };
    o.write(b, 2);
}

void put32(std::ofstream& o, std::uint32_t v)
{
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}

// What a test hands the host program (inputs, states) and what the host
// renders, in a folder of the test's own.
class Instrument_files : public ::testing::Test
{
protected:
    fs::path scratch(const std::string& name) const { return files.path() / name; }

    // `display`: the host keeps the X display, for an editor.
    Rendered render(const std::string& name, std::vector<std::string> args, bool display = false) const
    {
        const fs::path out = scratch(name + "_out.f32");
        std::vector<std::string> all { "--audio-out", out.string() };
        all.insert(all.end(), args.begin(), args.end());
        Rendered r;
        r.run = runTool(host, all, display);
        r.left = readChannel(out.string(), 2, 0);
        r.file = out.string();
        return r;
    }

    // `seconds` of the wave at `rate` as raw 32-bit floats, on both of the
    // instrument's input channels.
    std::string writeFloats(const std::string& name, const Wave& wave, double seconds, double rate) const
    {
        const fs::path p = scratch(name + "_in.f32");
        std::ofstream out(p, std::ios::binary);
        for (long i = 0; i < static_cast<long>(seconds * rate); ++i) {
            const float v = static_cast<float>(wave(i / rate));
            for (int c = 0; c < 2; ++c)
                out.write(reinterpret_cast<const char*>(&v), sizeof v);
        }
        return p.string();
    }

    // The same as a stereo WAV file of 16-bit integers, the wave on both channels.
    std::string writeWav(const std::string& name, const Wave& wave, double seconds, double rate) const
    {
        const fs::path p = scratch(name + "_in.wav");
        std::ofstream o(p, std::ios::binary);
        const std::uint32_t frames = static_cast<std::uint32_t>(seconds * rate);
        o.write("RIFF", 4);
        put32(o, 36 + frames * 4);
        o.write("WAVEfmt ", 8);
        put32(o, 16);
        put16(o, 1);
        put16(o, 2);
        put32(o, static_cast<std::uint32_t>(rate));
        put32(o, static_cast<std::uint32_t>(rate) * 4);
        put16(o, 4);
        put16(o, 16);
        o.write("data", 4);
        put32(o, frames * 4);
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double v = std::clamp(wave(i / rate), -1.0, 1.0);
            const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0)));
            put16(o, s);
            put16(o, s);
        }
        return p.string();
    }

    // A plug-in state that switches the synthesizer on, and the detection unless
    // told, with more settings as attributes. Its chorus is off: the chorus's
    // swaying delay would move the pitch a partial is measured at by cents.
    std::string writeState(const std::string& name, const std::string& more = "", bool detect = true) const
    {
        const fs::path p = scratch(name + ".xml");
        std::ofstream(p) << "<Params Pitch_opt_detect_pitch=\"" << (detect ? 1 : 0)
                         << "\" Tuning_opt_ondrix=\"1\" EdSyn_choix_chorus=\"0\" " << more << "/>\n";
        return p.string();
    }

private:
    const Scratch_folder files { artefacts(),
                                 std::string("instrument_")
                                     + ::testing::UnitTest::GetInstance()->current_test_info()->name() };
};

// A data home of this process holding the default sound set, for the host
// program that the tests start (CTest runs tests side by side).
class HostInstrument : public Instrument_files
{
protected:
    static void SetUpTestSuite()
    {
        home = host_scratch() / ("instrument_data_" + std::to_string(getpid()));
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

// A copy of the bundle on its own, with no data home of the suite's.
class HostInstrumentAlone : public Instrument_files
{
};

} // namespace

TEST_F(HostInstrument, TheCMajorChordSoundsWithAPureThirdAndFifth)
{
    ASSERT_TRUE(ok);
    const double rate = 48000.0;
    // The sound's chorus off: its swaying delay would move the partials by cents.
    const fs::path state = scratch("chord_CEG.xml");
    std::ofstream(state) << "<Params EdSyn_choix_chorus=\"0\"/>\n";
    // Two seconds of C4 E4 G4, held.
    const Rendered r = render("chord_CEG", { "--rate", "48000", "--block", "512", "--blocks", "188",
                                             "--load-plugin-state", state.string(), synth, "90 3C 64", "90 40 64",
                                             "90 43 64" });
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

// A fresh instrument plays the sound its settings name (program 121, "sinus")
// from its first note, whether or not its editor was ever opened: the same
// note renders to the same samples both ways, a pure sine (the library's
// first program, which the synthesizer starts with, has a strong second
// partial).
TEST_F(HostInstrument, AFreshInstrumentSoundsTheSameWithAndWithoutItsEditor)
{
    ASSERT_TRUE(ok);
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (run under xvfb-run -a)";
    const std::vector<std::string> note { "--rate", "48000", "--block", "512", "--blocks", "100", synth, "90 45 64" };
    std::vector<std::string> shown { "--editor", "0.5" };
    shown.insert(shown.end(), note.begin(), note.end());
    const Rendered without = render("fresh_without_editor", note);
    const Rendered with = render("fresh_with_editor", shown, true);
    ASSERT_EQ(without.run.status, 0) << without.run.err;
    ASSERT_EQ(with.run.status, 0) << with.run.err;
    ASSERT_EQ(without.left.size(), 100u * 512u);
    EXPECT_TRUE(without.left == with.left) << "the editor changed what sounds";
    // A lone A, tuned against its own reference: measured, not assumed.
    const double hz = 48000.0;
    const double f = partialNear(without.left, 4800, 32768, hz, 440.0, 12.0);
    const double first = windowedMagnitude(without.left, 4800, 32768, f, hz);
    ASSERT_GT(first, 0.0);
    EXPECT_LT(windowedMagnitude(without.left, 4800, 32768, 2.0 * f, hz), first * 0.01)
        << "a second partial: not the sine";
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

namespace {

// An attribute of the plug-in's own state inside a state the host saved.
std::string savedAttribute(const std::string& file, const char* name)
{
    const auto params = ownState(file);
    if (params == nullptr || !params->hasAttribute(name))
        return "no attribute";
    return params->getStringAttribute(name).toStdString();
}

Wave sine(double f, double amp = 0.5)
{
    return [f, amp](double t) { return amp * std::sin(2.0 * M_PI * f * t); };
}

// Magnitude at f over [from, from + n) seconds.
double level(const std::vector<double>& x, double from, double n, double f, double rate)
{
    return windowedMagnitude(x, static_cast<size_t>(from * rate), static_cast<size_t>(n * rate), f, rate);
}

constexpr double rate = 48000.0;


// The note the MIDI effect makes of what the detection of a tone at f sends
// (key, bend and slide mode on the input channel): its pitch in semitones,
// from its output bend; -1 when it sends no note.
double chosenPitch(double f, const std::string& state)
{
    const double p = 69.0 + 12.0 * std::log2(f / 440.0);
    const int key = static_cast<int>(std::floor(p + 0.5));
    const int bend = static_cast<int>(std::trunc((p - key) * 4096.0)) + 8192;
    char bendText[16], noteText[16];
    std::snprintf(bendText, sizeof bendText, "E0 %02X %02X", bend % 128, bend / 128);
    std::snprintf(noteText, sizeof noteText, "90 %02X 7F", key);
    const ToolResult r = runTool(host, { "--load-plugin-state", state, QUORVEL_DURIVU_BUNDLE, "B0 0E 02", bendText,
                                         noteText });
    int lastBend = -1;
    for (const std::string& l : r.outLines()) {
        if (l.rfind("out 0/0+0: ", 0) != 0)
            continue;
        const int status = std::stoi(l.substr(11, 2), nullptr, 16);
        const int d1 = std::stoi(l.substr(14, 2), nullptr, 16), d2 = std::stoi(l.substr(17, 2), nullptr, 16);
        if ((status & 0xF0) == 0xE0)
            lastBend = d1 + 128 * d2;
        if ((status & 0xF0) == 0x90 && d2 > 0 && lastBend >= 0)
            return d1 + (lastBend - 8192) / 4096.0;
    }
    return -1.0;
}

double hertz(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

} // namespace

// What comes into the input is heard at its fundamental and played as the
// note the engine chooses for it, the same the MIDI effect makes of the
// detection's key and bend, until the input ends (the sound holds a note at
// about 0.4 of its early level, and a note-off releases it in tenths of a
// second). A sung A at 441 Hz, alone on the lattice, becomes the A a just
// major sixth over the reference C (5/3, 20 cents under it) with the adaptive
// temperament, and the A of 27/16 (1.9 cents over it) with the Pythagorean
// one; a sawtooth (from a stereo WAV file) and a tone whose fundamental lies
// 20 dB under its second partial are played at their fundamental, not an
// octave up.
TEST_F(HostInstrument, TheInputIsPlayedAsTheNoteChosenForItUntilItEnds)
{
    ASSERT_TRUE(ok);
    const double c4 = 440.0 * std::pow(2.0, -9.0 / 12.0);
    const Wave saw = [](double t) {
        double v = 0.0;
        for (int k = 1; k * 330.0 < 20000.0; ++k)
            v += std::sin(2.0 * M_PI * k * 330.0 * t) / k;
        return 0.5 * v;
    };
    const Wave weak = [](double t) {
        return 0.05 * std::sin(2.0 * M_PI * 392.0 * t) + 0.5 * std::sin(4.0 * M_PI * 392.0 * t);
    };
    struct Case {
        const char* name;
        std::string input;
        double f;
        const char* temperament;
        double just;  // the pitch the engine takes, in Hz
    };
    const std::string a441 = writeFloats("sung_a441", sine(441.0), 1.5, rate);
    const Case cases[] = {
        { "a441_adaptive", a441, 441.0, "0", c4 * 5.0 / 3.0 },
        { "a441_pythagorean", a441, 441.0, "7", c4 * 27.0 / 16.0 },
        { "sawtooth_330", writeWav("sawtooth_330", saw, 1.5, rate), 330.0, "0", c4 * 5.0 / 4.0 },
        { "weak_fundamental_392", writeFloats("weak_fundamental_392", weak, 1.5, rate), 392.0, "0", c4 * 3.0 / 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string state = writeState(c.name, std::string("Tuning_temperament=\"") + c.temperament + "\"");
        const double chosen = hertz(chosenPitch(c.f, state));
        EXPECT_LT(std::fabs(cents(chosen, c.just)), 0.1) << chosen << " Hz";
        const Rendered r = render(c.name, { "--rate", "48000", "--block", "512", "--blocks", "282",
                                            "--load-plugin-state", state, "--audio-in", c.input, synth });
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        ASSERT_EQ(r.left.size(), 282u * 512u);
        const double f = partialNear(r.left, 24000, 48000, rate, chosen, 10.0);
        EXPECT_LT(std::fabs(cents(f, chosen)), 1.0) << f << " Hz";
        std::printf("%s: played at %.2f Hz, %+.2f cents from the input's %.0f Hz\n", c.name, f, cents(f, c.f), c.f);
        const double held = level(r.left, 0.5, 0.5, f, rate);
        EXPECT_GT(held, 0.0);
        EXPECT_LT(level(r.left, 2.0, 0.5, f, rate), held * 0.01) << "the note still sounds after its input ended";
    }
}

// What --audio-out writes, --audio-in plays back as it was: the
// instrument's own rendering of a held A, fed into its input, is heard at its
// pitch and played as the note chosen for it (two channels read as one would
// sound an octave under it, for twice as long). The rendering stops while the
// A still sounds; without --blocks the run goes on past it until the note the
// detection made of it has ended and the instrument is silent.
TEST_F(HostInstrument, WhatAudioOutWritesAudioInPlaysBackToItsEnd)
{
    ASSERT_TRUE(ok);
    const Rendered source = render("round_trip_source", { "--rate", "48000", "--block", "512", "--blocks", "94",
                                                          "--load-plugin-state",
                                                          writeState("round_trip_source", "", false), synth,
                                                          "90 45 7F" });
    ASSERT_EQ(source.run.status, 0) << source.run.err;
    const double heard = partialNear(source.left, 12000, 24000, rate, 440.0, 10.0);
    const std::string state = writeState("round_trip");
    const double chosen = hertz(chosenPitch(heard, state));
    const Rendered r = render("round_trip_played", { "--rate", "48000", "--block", "512", "--load-plugin-state", state,
                                                     "--audio-in", source.file, synth });
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const double f = partialNear(r.left, 12000, 24000, rate, chosen, 10.0);
    EXPECT_LT(std::fabs(cents(f, chosen)), 1.0) << f << " Hz for the " << heard << " Hz fed in";
    EXPECT_GT(level(r.left, 0.25, 0.5, f, rate), 0.0);

    ASSERT_GT(r.left.size(), 94u * 512u) << "the run stopped with the input";
    double last = 0.0;
    for (size_t i = r.left.size() - 512; i < r.left.size(); ++i)
        last = std::max(last, std::fabs(r.left[i]));
    EXPECT_LT(last, 1e-4) << "the run stopped while the instrument still sounded";
    std::printf("played %.2f s for an input of %.2f s\n", r.left.size() / rate, 94 * 512 / rate);
}

// A project recalled right before the first block, as a host recalls one
// while it plays (no time for the instrument's own message thread in
// between), detects its input from that block on: it renders the very samples
// of the project restored before the host plays.
TEST_F(HostInstrument, AProjectRecalledRightBeforeTheFirstBlockDetectsItsInputFromThere)
{
    ASSERT_TRUE(ok);
    // The detection searches each block for at most its share `Pitch_r` of
    // the block's duration and goes on at the next: at the default share a
    // busy machine's search may decide a block later in one run than in the
    // other. At the largest share, a block's search ends on its own.
    const std::string state = writeState("recalled_a441", "Pitch_r=\"2\"");
    const std::vector<std::string> play { "--rate", "48000", "--block", "512", "--blocks", "188", "--audio-in",
                                          writeFloats("recalled_a441", sine(441.0), 1.0, rate), synth };
    std::vector<std::string> before { "--load-plugin-state", state }, recalled { "--load-plugin-state", state + "@0" };
    before.insert(before.end(), play.begin(), play.end());
    recalled.insert(recalled.end(), play.begin(), play.end());
    const Rendered a = render("restored_a441", before), b = render("recalled_a441", recalled);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_EQ(b.run.status, 0) << b.run.err;
    ASSERT_EQ(a.left.size(), 188u * 512u);
    EXPECT_GT(*std::max_element(a.left.begin(), a.left.end()), 0.05) << "the restored project played nothing";
    EXPECT_TRUE(b.left == a.left) << "the project recalled at the first block detected its input later";
}

// Noise 10 dB under a detected note ends it as silence would: the note's
// partial dies away while the noisy input goes on.
TEST_F(HostInstrument, NoiseOverADetectedNoteEndsIt)
{
    ASSERT_TRUE(ok);
    std::mt19937 gen(5);
    std::normal_distribution<double> white(0.0, 0.5 / std::sqrt(2.0) * std::pow(10.0, -0.5));
    const Wave tone = sine(262.0);
    const Wave noisy = [&](double t) { return tone(t) + (t >= 1.0 ? white(gen) : 0.0); };
    const std::string in = writeFloats("noisy_262", noisy, 3.0, rate);
    const Rendered r = render("noisy_262", { "--rate", "48000", "--load-plugin-state", writeState("noisy_262"),
                                             "--audio-in", in, synth });
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    const double f = partialNear(r.left, 24000, 24000, rate, 261.6, 6.0);
    const double held = level(r.left, 0.4, 0.5, f, rate);
    EXPECT_GT(held, 0.0);
    EXPECT_LT(level(r.left, 2.0, 0.5, f, rate), held * 0.01) << "the note still sounds in the noise";
}

// A sung note ends whatever a project recalled while it sounds changes: at
// once when the recall switches the detection or its MIDI off (the default
// project's detection is off), while the voice still sings; once the voice
// falls silent when the recall moves the input channel the note started on,
// or lowers the silence count under the silence already counted; and with a
// silence count of 0. The synthesizer then falls silent.
TEST_F(HostInstrument, ASungNoteEndsWhateverARecallChangesWhileItSounds)
{
    ASSERT_TRUE(ok);
    const fs::path default_project = scratch("recall_default_project.xml");
    std::ofstream(default_project) << "<Params/>\n";
    struct Case {
        const char* name;
        std::string start;     // the state played from
        std::string recalled;  // empty: none
        long at;               // block of the recall
        double sung;           // seconds of voice
        double sounds_from;    // still sounding from here for 0.3 s (0: not asked)
        double silent_from;    // silent from here on (a note-off releases the sound in 0.6 s)
        long blocks;
    };
    const Case cases[] = {
        { "detection_off", writeState("recall_detection_off_start"), writeState("recall_detection_off", "", false), 47,
          2.0, 0.0, 1.3, 200 },
        { "midi_off", writeState("recall_midi_off_start"),
          writeState("recall_midi_off", "Pitch_opt_audio_to_midi=\"0\""), 47, 2.0, 0.0, 1.3, 200 },
        { "default_project", writeState("recall_default_start"), default_project.string(), 47, 2.0, 0.0, 1.3, 200 },
        { "input_channel", writeState("recall_channel_start"), writeState("recall_channel", "Tuning_ch_in=\"5\""), 47,
          1.0, 0.0, 1.9, 240 },
        { "silence_count_0", writeState("silence_count_0", "Pitch_n_blank_seuil=\"0\""), "", 0, 1.0, 0.0, 1.9, 240 },
        { "silence_count_lowered", writeState("silence_count_1000", "Pitch_n_blank_seuil=\"1000\""),
          writeState("silence_count_3", "Pitch_n_blank_seuil=\"3\""), 188, 1.0, 1.5, 2.8, 300 },
    };
    const double c4 = 440.0 * std::pow(2.0, -9.0 / 12.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args { "--rate", "48000", "--block", "512", "--blocks", std::to_string(c.blocks),
                                         "--load-plugin-state", c.start };
        if (!c.recalled.empty())
            args.insert(args.end(), { "--load-plugin-state", c.recalled + "@" + std::to_string(c.at) });
        args.insert(args.end(), { "--audio-in",
                                  writeFloats(std::string("recall_") + c.name, sine(441.0), c.sung, rate), synth });
        const Rendered r = render(std::string("recall_") + c.name, args);
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        ASSERT_EQ(r.left.size(), static_cast<size_t>(c.blocks) * 512u);
        // The A of 5/3 over the reference C.
        const double f = partialNear(r.left, 7200, 14400, rate, c4 * 5.0 / 3.0, 10.0);
        const double held = level(r.left, 0.15, 0.3, f, rate);
        EXPECT_GT(held, 0.0);
        if (c.sounds_from > 0.0)
            EXPECT_GT(level(r.left, c.sounds_from, 0.3, f, rate), held * 0.1) << "the note ended before the recall";
        EXPECT_LT(level(r.left, c.silent_from, 0.3, f, rate), held * 0.01) << "the note still sounds";
        double loud = 0.0;
        for (size_t i = static_cast<size_t>(c.silent_from * rate); i < r.left.size(); ++i)
            loud = std::max(loud, std::fabs(r.left[i]));
        EXPECT_LT(loud, 1e-3) << "the instrument still sounds";
    }
}

// The instrument's own sound does not come back into its detection: a note
// played by MIDI with the input silent renders exactly as with the detection
// switched off. (Through a VST3 host the buffer's output channels are the
// wrapper's scratch memory, which holds the instrument's last block.)
TEST_F(HostInstrument, ItsOwnSoundIsNotHeardAsInput)
{
    ASSERT_TRUE(ok);
    const std::vector<std::string> common { "--rate", "48000", "--blocks", "100", synth, "90 45 60", "50:80 45 00" };
    std::vector<std::string> on { "--load-plugin-state", writeState("own_sound_on", "Tuning_ch_in=\"5\"") };
    std::vector<std::string> off { "--load-plugin-state",
                                   writeState("own_sound_off", "Tuning_ch_in=\"5\"", false) };
    on.insert(on.end(), common.begin(), common.end());
    off.insert(off.end(), common.begin(), common.end());
    const Rendered a = render("own_sound_on", on), b = render("own_sound_off", off);
    ASSERT_EQ(a.run.status, 0) << a.run.err;
    ASSERT_EQ(b.run.status, 0) << b.run.err;
    ASSERT_EQ(a.left.size(), 100u * 512u);
    double loud = 0.0;
    for (double v : b.left)
        loud = std::max(loud, std::fabs(v));
    EXPECT_GT(loud, 0.01);
    EXPECT_EQ(a.left, b.left);
}

// The slide flute follows the pitch it plays into the input: with the slide
// in automatic mode the manager moves it, tick by tick, to the position at
// which the flute plays the just note the engine chose for the detected one.
// From the top of its 80 positions, where the flute plays the detected pitch,
// that is 80 times the distance down to the just note over the slide's span
// there (1.3 semitones at C4, 1.6 at G6): 441 Hz goes down to the A of 5/3,
// 466 Hz to the B flat of 7/4. No servo is attached: the position is read
// from the saved state. The host waits before the last block until the
// state shows the slide there (its damped moves take seconds of the
// manager's ticks), then a second more, in which a slide still on its way
// would take its next step (one every 0.4 s), before it saves the state.
TEST_F(HostInstrument, TheSlideFluteFollowsTheDetectedPitch)
{
    ASSERT_TRUE(ok);
    const double c4 = 60.0;
    struct Case {
        double f;
        double just;  // pitch of the note chosen
    };
    const Case cases[] = { { 441.0, c4 + 12.0 * std::log2(5.0 / 3.0) }, { 466.0, c4 + 12.0 * std::log2(7.0 / 4.0) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        const std::string name = "slide_" + std::to_string(static_cast<int>(c.f));
        const std::string saved = scratch(name + ".state").string();
        const double detected = 69.0 + 12.0 * std::log2(c.f / 440.0);
        const double span = 1.3 + 0.3 * (detected - 60.0) / 31.0;
        const int expected = static_cast<int>(std::trunc(80.0 * (detected - c.just) / span));
        const Rendered r = render(name, { "--rate", "48000", "--block", "512", "--blocks", "94", "--wait-state",
                                          "Pitch_pos=" + std::to_string(expected) + "@93:60", "--pause", "93:1",
                                          "--load-plugin-state", writeState(name, "Pitch_opt_slide_flute=\"2\""),
                                          "--audio-in", writeFloats(name, sine(c.f), 1.0, rate), "--save-state", saved,
                                          synth });
        ASSERT_EQ(r.run.status, 0) << r.run.err;
        EXPECT_EQ(savedAttribute(saved, "Pitch_opt_slide_flute"), "2");
        EXPECT_EQ(savedAttribute(saved, "Pitch_pos"), std::to_string(expected));
    }
}

// A copy of the instrument's bundle alone, on a machine whose data folders
// hold no sound set: it plays the default program from the set it carries.
// Without that set too, it plays silence, says so on standard error in one
// line naming every place it looked in, and runs on to the end.
TEST_F(HostInstrumentAlone, ACopiedBundlePlaysItsOwnSoundSetAndSaysSoWhenItHasNone)
{
    const Lone_instrument lone(scratch("alone"));
    const std::vector<std::string> play { "--blocks", "100", lone.copy.string(), "90 3C 64" };

    const Rendered carried = render("alone_carried", play);
    ASSERT_EQ(carried.run.status, 0) << carried.run.err;
    EXPECT_EQ(carried.run.err.find("no sound set"), std::string::npos) << carried.run.err;
    ASSERT_EQ(carried.left.size(), 100u * 512u);
    // The default program, a sine, on the reference C.
    const double f = partialNear(carried.left, 4800, 38400, 48000.0, 261.6256);
    EXPECT_LT(std::fabs(cents(f, 261.6256)), 1.0) << f << " Hz";
    EXPECT_GT(*std::max_element(carried.left.begin(), carried.left.end()), 0.05);

    lone.remove_sound_set();
    const Rendered none = render("alone_none", play);
    ASSERT_EQ(none.run.status, 0) << none.run.err;
    const std::string line = "The built-in synthesizer is silent: no sound set (data/ondrix.conf) in " + lone.places() + ".\n";
    EXPECT_NE(none.run.err.find(line), std::string::npos) << none.run.err;
    EXPECT_EQ(none.run.err.find(line), none.run.err.rfind(line)) << "said once";
    ASSERT_EQ(none.left.size(), 100u * 512u);
    EXPECT_EQ(*std::max_element(none.left.begin(), none.left.end()), 0.0);
}
