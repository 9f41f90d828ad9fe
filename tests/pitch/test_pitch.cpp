// Pitch detection: window sizing, the search and its time budget, the level,
// and the decisions that become MIDI messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/capture.h"
#include "common/hand_clock.h"
#include "pitch/pitch.h"

namespace {

// A clock that is always late: every reading is a second after the last.
double late_now = 0.0;
double late_clock() { return late_now += 1.0; }

std::vector<float> sine(double f, double amp, double rate, size_t n, size_t from = 0)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amp * std::sin(2.0 * M_PI * f * static_cast<double>(from + i) / rate));
    return v;
}

// Feeds `blocks` blocks of the signal (phase continuous from `start`).
void feed(Pitch& p, double f, double amp, int blocks, size_t& start)
{
    for (int b = 0; b < blocks; ++b) {
        auto v = sine(f, amp, p.rate, static_cast<size_t>(p.N), start);
        start += static_cast<size_t>(p.N);
        p.Analyze_buffer(v.data());
    }
}

std::string hex(const Midi_list& l)
{
    std::string s;
    char b[4];
    for (const auto& m : l) {
        if (!s.empty())
            s += ",";
        for (size_t i = 0; i < m.size(); ++i) {
            snprintf(b, sizeof b, i ? " %02X" : "%02X", m[i]);
            s += b;
        }
    }
    return s;
}

} // namespace

TEST(PitchDetect, WindowOfThreeBlocksFindsThe441HzPeriod)
{
    Pitch p(1);
    p.now_s = hand_clock::at(0.0);
    p.opt_detect_pitch = 1;
    size_t at = 0;
    feed(p, 441.0, 0.5, 2, at);
    EXPECT_EQ(p.n_blocks, 3);
    EXPECT_TRUE(p.L_signal.empty());
    feed(p, 441.0, 0.5, 1, at);
    EXPECT_EQ(p.L_signal.size(), 384u);
    EXPECT_EQ(p.tau_max, 192);
    EXPECT_EQ(p.step0, 14);
    EXPECT_NEAR(p.period, 100.0, 0.001);
    EXPECT_EQ(p.tau0, 99);
    EXPECT_EQ(p.tau1, 100);
    EXPECT_EQ(p.tau2, 101);
    // Within the period's tolerance: 0.001 sample is 0.00017 semitone here.
    EXPECT_NEAR(p.pitch_detect, 69.0 + 12.0 * std::log2(441.0 / 440.0), 2e-4);
    EXPECT_EQ(p.level, 127);
    EXPECT_EQ(p.tau, 0);
    EXPECT_EQ(p.results_changed.load(), 1);
}

TEST(PitchDetect, SilenceHasNoPeriodNoLevelAndNoPitch)
{
    Pitch p(1);
    p.now_s = hand_clock::at(0.0);
    p.opt_detect_pitch = 1;
    size_t at = 0;
    feed(p, 441.0, 0.5, 3, at);
    ASSERT_GT(p.period, 0.0);
    feed(p, 441.0, 0.0, 3, at);
    EXPECT_EQ(p.period, 0.0);
    EXPECT_EQ(p.level, 0);
    EXPECT_EQ(p.pitch_detect, -1.0);
}

TEST(PitchDetect, LevelFollowsTheLogEnergy)
{
    // Mean square e of a sine is amp^2 / 2; ln e = -4.5 gives 20 * 4.5 = 90.
    Pitch p(1);
    p.now_s = hand_clock::at(0.0);
    p.opt_detect_pitch = 1;
    const double amp = std::sqrt(2.0 * std::exp(-4.5));
    size_t at = 0;
    feed(p, 441.0, amp, 3, at);
    EXPECT_NEAR(p.level, 90, 1);
}

TEST(PitchDetect, DetectionOffDoesNothing)
{
    Pitch p(1);
    size_t at = 0;
    feed(p, 441.0, 0.5, 6, at);
    EXPECT_TRUE(p.L_signal.empty());
    EXPECT_EQ(p.results_changed.load(), 0);
    EXPECT_TRUE(p.L_midi_messages.empty());
}

TEST(PitchDetect, AnAlwaysLateClockSpreadsTheSearchOverWindowsAndEndsOnTheSamePeriod)
{
    Pitch p(1);
    late_now = 0.0;
    p.now_s = late_clock;
    p.opt_detect_pitch = 1;
    size_t at = 0;
    feed(p, 441.0, 0.5, 3, at);
    // Nine lags per call at most: the first window's search is still under way.
    EXPECT_GT(p.tau, 0);
    EXPECT_EQ(p.period, 0.0);
    const std::vector<double> first = p.L_analysis;
    int windows = 1;
    while (p.tau != 0 && windows < 50) {
        feed(p, 441.0, 0.5, 3, at);
        ++windows;
    }
    EXPECT_GT(windows, 2);
    EXPECT_LT(windows, 50);
    EXPECT_EQ(p.L_analysis, first);  // searched on the window it started with
    EXPECT_NEAR(p.period, 100.0, 0.001);
}

TEST(PitchDetect, FixedStepsAdvanceOneLagAndEnd)
{
    Pitch p(1);
    p.now_s = hand_clock::at(0.0);
    p.opt_detect_pitch = 1;
    p.opt_variable_steps = 0;
    size_t at = 0;
    feed(p, 441.0, 0.5, 3, at);
    EXPECT_EQ(p.tau, 0);
    EXPECT_NEAR(p.period, 100.0, 0.001);
    // A tone with no period in range: the search runs to its end and stops.
    Pitch q(1);
    q.now_s = hand_clock::at(0.0);
    q.opt_detect_pitch = 1;
    q.opt_variable_steps = 0;
    q.fmin = 3000.0;  // one block per window: lags up to 64 only
    at = 0;
    feed(q, 100.0, 0.5, 1, at);
    EXPECT_EQ(q.tau, 0);
    // It heard no pitch: a decision of silence.
    EXPECT_EQ(q.period, 0.0);
    EXPECT_EQ(q.pitch_detect, -1.0);
}

namespace {

using Wave = std::function<double(double t)>;

// A sawtooth of its partials up to 20 kHz, 1/k each.
Wave sawtooth(double f)
{
    return [f](double t) {
        double v = 0.0;
        for (int k = 1; k * f < 20000.0; ++k)
            v += std::sin(2.0 * M_PI * k * f * t) / k;
        return 0.3 * v;
    };
}

// The fundamental `db` below the second partial.
Wave weak_fundamental(double f, double db)
{
    return [f, db](double t) {
        return 0.5 * std::pow(10.0, -db / 20.0) * std::sin(2.0 * M_PI * f * t) + 0.5 * std::sin(4.0 * M_PI * f * t);
    };
}

// The pitches the engine decides on, a block of `wave` after another for
// `seconds`, and the messages it sends.
struct Heard {
    std::vector<double> pitches;
    Midi_list sent;
};

Heard listen(Pitch& p, const Wave& wave, double seconds, size_t& at)
{
    Heard h;
    std::vector<float> block(static_cast<size_t>(p.N));
    const int blocks = static_cast<int>(seconds * p.rate / p.N);
    for (int b = 0; b < blocks; ++b) {
        for (size_t i = 0; i < block.size(); ++i, ++at)
            block[i] = static_cast<float>(wave(static_cast<double>(at) / p.rate));
        p.pitch_detect = -1.0;
        p.Analyze_buffer(block.data());
        if (p.pitch_detect > 0.0)
            h.pitches.push_back(p.pitch_detect);
        for (const auto& m : p.L_midi_messages)
            h.sent.push_back(m);
        p.L_midi_messages.clear();
    }
    return h;
}

} // namespace

// Every estimate, not only most: an octave jump now and then would start a
// wrong note. A fundamental 20 dB under its second partial first dips under
// the threshold at half its period.
TEST(PitchDetect, HarmonicTonesAreHeardAtTheirFundamental)
{
    struct Case {
        const char* name;
        double f;
        Wave wave;
    };
    const Case cases[] = {
        { "sawtooth 330 Hz", 330.0, sawtooth(330.0) },
        { "sawtooth 262 Hz", 262.0, sawtooth(262.0) },
        { "fundamental 20 dB weak, 262 Hz", 262.0, weak_fundamental(262.0, 20.0) },
        { "fundamental 20 dB weak, 392 Hz", 392.0, weak_fundamental(392.0, 20.0) },
        { "fundamental 20 dB weak, 660 Hz", 660.0, weak_fundamental(660.0, 20.0) },
        { "fundamental 12 dB weak, 441 Hz", 441.0, weak_fundamental(441.0, 12.0) },
        { "fundamental 20 dB under its third partial, 294 Hz", 294.0, [](double t) {
              return 0.05 * std::sin(2.0 * M_PI * 294.0 * t) + 0.5 * std::sin(2.0 * M_PI * 882.0 * t);
          } },
        { "sine 441 Hz", 441.0, weak_fundamental(441.0, -200.0) },
    };
    for (const Case& c : cases) {
        for (const double rate : { 44100.0, 48000.0 }) {
            for (const int n : { 128, 512 }) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate) + " Hz, blocks of "
                             + std::to_string(n));
                Pitch p(1);
                p.now_s = hand_clock::at(0.0);
                p.opt_detect_pitch = 1;
                p.rate = rate;
                p.N = n;
                size_t at = 0;
                const Heard h = listen(p, c.wave, 0.5, at);
                ASSERT_GT(h.pitches.size(), 5u);
                double worst = 0.0;
                for (double x : h.pitches)
                    worst = std::max(worst, std::fabs(100.0 * (x - Pitch::f_to_pitch(c.f))));
                EXPECT_LT(worst, 2.0) << "cents";
                EXPECT_EQ(p.key_on, static_cast<int>(std::floor(Pitch::f_to_pitch(c.f) + 0.5)));
            }
        }
    }
}

// The octave check after the dip counts in the window's time share like the
// search's lags: an always-late clock leaves it one multiple of the period
// per window, the lag searched standing still meanwhile, and the window
// analysed ends on the period that a clock with time to spare gives it.
TEST(PitchDetect, AnAlwaysLateClockSpreadsTheOctaveCheckOneMultiplePerWindow)
{
    struct Case {
        const char* name;
        Wave wave;
        double f, fmin;
        int check_windows;  // the multiples examined, the deciding window's included
    };
    const Case cases[] = {
        // Half the period dips first; its double, examined next, is deeper.
        { "fundamental 20 dB weak, 262 Hz", weak_fundamental(262.0, 20.0), 262.0, 260.0, 1 },
        // Lags down to 100 Hz: the dips at twice, three and four times the
        // period are as deep, and all three are examined.
        { "sine 441 Hz", weak_fundamental(441.0, -200.0), 441.0, 100.0, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first period decided, and the windows before it that went on
        // with the octave check alone.
        auto first_decision = [&c](Pitch::Clock clock, int& check_windows) {
            Pitch p(1);
            p.now_s = clock;
            p.opt_detect_pitch = 1;
            p.fmin = c.fmin;
            std::vector<float> block(static_cast<size_t>(p.N));
            size_t at = 0;
            check_windows = 0;
            for (int b = 0; b < 5000; ++b) {
                for (float& v : block)
                    v = static_cast<float>(c.wave(static_cast<double>(at++) / p.rate));
                const int searched_to = p.tau;
                p.Analyze_buffer(block.data());
                if (p.i_block == 0 && searched_to != 0 && (p.tau == searched_to || p.tau == 0))
                    ++check_windows;
                if (p.tau == 0 && p.period > 0.0)
                    return p.period;
            }
            return 0.0;
        };
        int spare_checks = 0, late_checks = 0;
        const double spare = first_decision(hand_clock::at(0.0), spare_checks);
        late_now = 0.0;
        const double late = first_decision(late_clock, late_checks);
        EXPECT_NEAR(44100.0 / spare, c.f, 0.01 * c.f);
        EXPECT_EQ(late, spare);
        EXPECT_EQ(spare_checks, 0);
        EXPECT_EQ(late_checks, c.check_windows);
    }
}

// Noise 10 dB under a sounding tone leaves no dip under the threshold: those
// windows are silence, and the note ends after the usual count of them. Noise
// alone starts nothing.
TEST(PitchDecision, NoiseOverASoundingNoteEndsItAsSilenceDoes)
{
    for (const double rate : { 44100.0, 48000.0 }) {
        SCOPED_TRACE(rate);
        Pitch p(1);
        p.now_s = hand_clock::at(0.0);
        p.opt_detect_pitch = 1;
        p.rate = rate;
        p.N = 512;
        const Wave tone = [](double t) { return 0.5 * std::sin(2.0 * M_PI * 262.0 * t); };
        std::mt19937 gen(11);
        std::normal_distribution<double> white(0.0, 0.5 / std::sqrt(2.0) * std::pow(10.0, -0.5));
        const Wave noisy = [&](double t) { return tone(t) + white(gen); };
        size_t at = 0;
        listen(p, tone, 0.3, at);
        ASSERT_EQ(p.key_on, 60);
        ASSERT_EQ(p.n_blocks, 1);  // one decision a block
        // Block by block: the note-off comes with the fourth decision of
        // silence (the first only resets the count).
        int blocks = 0;
        while (p.key_on >= 0 && blocks < 100) {
            const Heard h = listen(p, noisy, p.N / rate, at);
            ++blocks;
            if (p.key_on < 0)
                EXPECT_EQ(hex(h.sent), "80 3C 7F,B0 02 00");
        }
        EXPECT_EQ(blocks, p.n_blank_seuil + 1);

        Pitch q(1);
        q.now_s = hand_clock::at(0.0);
        q.opt_detect_pitch = 1;
        q.rate = rate;
        q.N = 512;
        at = 0;
        const Heard noise = listen(q, [&](double) { return white(gen); }, 1.0, at);
        EXPECT_TRUE(noise.sent.empty()) << hex(noise.sent);
    }
}

namespace {

// The notes a stream leaves sounding, by channel and key; a note-off that
// finds none there is counted apart: the engine ends nothing with it.
struct Sounding {
    std::vector<std::pair<int, int>> notes;
    int stray_offs = 0;

    void take(const Midi_list& l)
    {
        for (const auto& m : l) {
            if (m.size() != 3)
                continue;
            const std::pair<int, int> note { m[0] & 0x0F, m[1] };
            if ((m[0] & 0xF0) == 0x90 && m[2] > 0) {
                notes.push_back(note);
            } else if ((m[0] & 0xF0) == 0x80 || (m[0] & 0xF0) == 0x90) {
                const auto it = std::find(notes.begin(), notes.end(), note);
                if (it == notes.end())
                    ++stray_offs;
                else
                    notes.erase(it);
            }
        }
    }
};

} // namespace

// Whatever changes while a sung note sounds, the note ends on the channel and
// key it started on: at once when the detection, or its MIDI, is switched
// off (nothing decides any more), otherwise once the voice falls silent,
// whatever silence count is set or was already reached.
TEST(PitchDecision, EveryNoteItStartsItEndsOnItsChannelAndKey)
{
    using Change = std::function<void(Pitch&)>;
    struct Phase {
        double f;  // 0: silence
        double seconds;
        Change before;
        bool ends_at_once = false;  // no note sounds after its first block
    };
    struct Case {
        const char* name;
        Change start;
        std::vector<Phase> phases;
        int notes;  // note-ons sent in all
    };
    const Change none = [](Pitch&) {};
    const Case cases[] = {
        { "detection switched off while the voice sings", none,
          { { 441.0, 0.3, none }, { 441.0, 0.5, [](Pitch& p) { p.opt_detect_pitch = 0; }, true }, { 0.0, 0.3, none } },
          1 },
        { "its MIDI switched off while the voice sings", none,
          { { 441.0, 0.3, none }, { 441.0, 0.5, [](Pitch& p) { p.opt_audio_to_midi = 0; }, true }, { 0.0, 0.3, none } },
          1 },
        { "switched off and on again: the next note starts afresh", none,
          { { 441.0, 0.3, none }, { 441.0, 0.2, [](Pitch& p) { p.opt_detect_pitch = 0; }, true },
            { 441.0, 0.3, [](Pitch& p) { p.opt_detect_pitch = 1; } }, { 0.0, 0.3, none } },
          2 },
        { "input channel moved while the note sounds", none,
          { { 441.0, 0.3, none }, { 441.0, 0.3, [](Pitch& p) { p.ch_in = 5; } }, { 0.0, 0.3, none } }, 1 },
        { "input channel moved, then a new pitch", [](Pitch& p) { p.ch_in = 2; },
          { { 441.0, 0.3, none }, { 441.0, 0.2, [](Pitch& p) { p.ch_in = 9; } }, { 330.0, 0.3, none },
            { 0.0, 0.3, none } },
          2 },
        { "silence count 0", [](Pitch& p) { p.n_blank_seuil = 0; }, { { 441.0, 0.3, none }, { 0.0, 0.3, none } }, 1 },
        { "silence count lowered under the silence already counted", [](Pitch& p) { p.n_blank_seuil = 1000; },
          { { 441.0, 0.3, none }, { 0.0, 0.3, none }, { 0.0, 0.3, [](Pitch& p) { p.n_blank_seuil = 3; } } }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pitch p(1);
        p.now_s = hand_clock::at(0.0);
        p.opt_detect_pitch = 1;
        p.rate = 48000.0;
        p.N = 512;  // one window a block
        c.start(p);
        Sounding s;
        int notes = 0;
        size_t at = 0;
        for (const Phase& ph : c.phases) {
            ph.before(p);
            const Wave wave = [f = ph.f](double t) { return f > 0.0 ? 0.5 * std::sin(2.0 * M_PI * f * t) : 0.0; };
            const Heard first = listen(p, wave, p.N / p.rate, at);
            s.take(first.sent);
            if (ph.ends_at_once) {
                EXPECT_TRUE(s.notes.empty()) << hex(first.sent);
                EXPECT_EQ(p.key_on, -1);
            }
            const Heard rest = listen(p, wave, ph.seconds - p.N / p.rate, at);
            s.take(rest.sent);
            for (const Midi_list* l : { &first.sent, &rest.sent })
                for (const auto& m : *l)
                    notes += (m[0] & 0xF0) == 0x90 && m[2] > 0 ? 1 : 0;
        }
        EXPECT_EQ(notes, c.notes);
        EXPECT_TRUE(s.notes.empty()) << s.notes.size() << " left sounding";
        EXPECT_EQ(s.stray_offs, 0) << "note-offs for no note sounding";
        EXPECT_EQ(p.key_on, -1);
    }
}

TEST(PitchDetect, RestoredBoundsNeverDivideByZeroNorGrowTheWindowWithoutEnd)
{
    struct Case {
        double fmin, fmax;
    };
    const Case cases[] = { { 0.0, 3000.0 }, { -5.0, 3000.0 }, { NAN, 3000.0 }, { 1e-9, 0.0 },
                           { 260.0, -1.0 }, { 260.0, NAN }, { INFINITY, INFINITY } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmin);
        Pitch p(1);
        p.now_s = hand_clock::at(0.0);
        p.opt_detect_pitch = 1;
        p.fmin = c.fmin;
        p.fmax = c.fmax;
        size_t at = 0;
        for (int b = 0; b < 300; ++b)
            feed(p, 441.0, 0.5, 1, at);
        EXPECT_GE(p.n_blocks, 1);
        EXPECT_LE(p.L_acc.size(), static_cast<size_t>(Pitch::max_window));
        EXPECT_GE(p.step0, 1);
    }
}

namespace {

double f_of(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

// One decision at pitch p (0: silence) at level v.
void decide(Pitch& p, double pitch, int v)
{
    p.period = pitch > 0.0 ? p.rate / f_of(pitch) : 0.0;
    p.level = v;
    p.Decide();
    p.level_last = v;
}

} // namespace

TEST(PitchDecision, NotesStartGoOnAndEndAsTheTableSays)
{
    struct Step {
        double pitch;
        int level;
        const char* sent;
    };
    struct Case {
        const char* name;
        int ch;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "two stable decisions start the note with its bend", 0,
          { { 61.2, 100, "" }, { 61.3, 100, "B0 0E 02,E0 4C 49,90 3D 64,B0 02 64" } } },
        { "on the engine's input channel", 3,
          { { 61.2, 100, "" }, { 61.3, 100, "B3 0E 02,E3 4C 49,93 3D 64,B3 02 64" } } },
        { "the note goes on: its bend and its level follow", 0,
          { { 69.0, 90, "" }, { 69.0, 90, "B0 0E 02,E0 00 40,90 45 5A,B0 02 5A" },
            { 69.25, 90, "B0 0E 02,E0 00 48,B0 0E 00" }, { 69.25, 80, "B0 02 50" } } },
        { "a jump of half a semitone resets, the next stable decision moves the note", 0,
          { { 60.0, 64, "" }, { 60.0, 64, "B0 0E 02,E0 00 40,90 3C 40,B0 02 40" }, { 60.6, 64, "" },
            { 60.6, 64, "80 3C 7F,B0 02 00,B0 0E 02,E0 1A 33,90 3D 40,B0 02 40" } } },
        { "the fourth decision of silence ends the note", 0,
          { { 60.0, 64, "" }, { 60.0, 64, "B0 0E 02,E0 00 40,90 3C 40,B0 02 40" }, { 0.0, 0, "" },
            { 0.0, 0, "" }, { 0.0, 0, "" }, { 0.0, 0, "80 3C 7F,B0 02 00" }, { 0.0, 0, "" } } },
        // A note that glides on keeps its key: its bend is taken against the
        // key sounding, not against the nearest key, which would jump a semitone.
        { "a gliding note is bent against the key that sounds", 0,
          { { 60.0, 64, "" }, { 60.0, 64, "B0 0E 02,E0 00 40,90 3C 40,B0 02 40" },
            { 60.25, 64, "B0 0E 02,E0 00 48,B0 0E 00" }, { 60.5, 64, "B0 0E 02,E0 00 50,B0 0E 00" },
            { 60.75, 64, "B0 0E 02,E0 00 58,B0 0E 00" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pitch p(1);
        p.ch_in = c.ch;
        int i = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(i++);
            p.L_midi_messages.clear();
            decide(p, s.pitch, s.level);
            EXPECT_EQ(hex(p.L_midi_messages), s.sent);
        }
    }
}

TEST(PitchDecision, AGlideFarFromItsKeyKeepsTheBendInRange)
{
    Pitch p(1);
    decide(p, 60.0, 64);
    decide(p, 60.0, 64);
    double pitch = 60.0;
    for (int k = 0; k < 20; ++k) {
        pitch += 0.25;
        p.L_midi_messages.clear();
        decide(p, pitch, 64);
        ASSERT_EQ(p.L_midi_messages.size(), 3u);
        EXPECT_LT(p.L_midi_messages[1][1], 0x80);
        EXPECT_LT(p.L_midi_messages[1][2], 0x80);
    }
    EXPECT_EQ(p.key_on, 60);
    EXPECT_EQ(hex(p.L_midi_messages).substr(9, 8), "E0 7F 7F");
}

TEST(PitchHelpers, DifferencesPitchesAndRounding)
{
    const std::vector<double> v { 1.0, 2.0, 3.0, 5.0 };
    EXPECT_DOUBLE_EQ(Pitch::correl2(v, 1, 3), 1.0 + 1.0 + 4.0);
    EXPECT_DOUBLE_EQ(Pitch::correl(v, 1, 3), 6.0 / 14.0);
    EXPECT_DOUBLE_EQ(Pitch::correl(std::vector<double>(4, 0.0), 1, 3), 1.0);
    Capture_stdout();
    EXPECT_DOUBLE_EQ(Pitch::correl2(v, 2, 3), 1.0);
    EXPECT_DOUBLE_EQ(Pitch::correl(v, 2, 3), 1.0);
    EXPECT_EQ(Captured_stdout(), "Pitch::correl2(), error: iTmax+itau > V.size()\n");
    EXPECT_DOUBLE_EQ(Pitch::f_to_pitch(440.0), 69.0);
    EXPECT_NEAR(Pitch::f_to_pitch(261.6255653), 60.0, 1e-6);
    Pitch p(0);
    EXPECT_NEAR(p.f_to_pitch_prec(441.0), 69.0, 1e-9);
    EXPECT_NEAR(p.f_to_pitch_prec(f_of(60.46)), 60.5, 1e-9);
    p.I0 = -7.0;
    p.af_changes_pitch_to_process();
    EXPECT_EQ(p.seuil_I, -7.0);
    EXPECT_EQ(p.settings_changed.load(), 1);
}
