// What a singer meets at the settings an instance starts with: the lowest
// pitch the detection hears for each block size the host uses, how lowering
// `fmin` lowers it, and what a vibrato does once the window is long. The
// figures are printed; the user's guide quotes them, and the bounds below are
// what it says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/hand_clock.h"
#include "pitch/pitch.h"

namespace {

using Tone = std::function<double(double t)>;  // the pitch sung at time t, in Hz

// Note-ons the detection sends while it listens `seconds` to a clear tone
// (a sine of amplitude 0.3, its phase following the pitch) at its defaults
// but the block size, the rate, the lowest frequency it looks for and the
// pitch change that still counts as the same note (0: the defaults).
std::vector<int> note_ons(const Tone& tone, double seconds, double rate, int N, double fmin = 0.0,
                          double x_seuil = 0.0)
{
    Pitch p(1);
    p.now_s = hand_clock::at(0.0);
    p.opt_detect_pitch = 1;
    p.rate = rate;
    p.N = N;
    if (fmin > 0.0)
        p.fmin = fmin;
    if (x_seuil > 0.0)
        p.x_seuil = x_seuil;
    std::vector<int> keys;
    std::vector<float> block(static_cast<size_t>(N));
    double phase = 0.0;
    const long blocks = static_cast<long>(seconds * rate / N);
    for (long b = 0; b < blocks; ++b) {
        for (int i = 0; i < N; ++i) {
            phase += 2.0 * M_PI * tone((b * N + i) / rate) / rate;
            block[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(phase));
        }
        p.Analyze_buffer(block.data());
        for (const auto& m : p.L_midi_messages)
            if (m.size() == 3 && (m[0] & 0xF0) == 0x90)
                keys.push_back(m[1]);
        p.L_midi_messages.clear();
    }
    return keys;
}

// The lowest steady pitch (in whole Hz, from 400 Hz down) that starts its own
// note; every pitch between it and 400 Hz does too.
double lowest_heard(double rate, int N, double fmin = 0.0)
{
    double lowest = 0.0;
    for (double f = 400.0; f >= 20.0; f -= 1.0) {
        const std::vector<int> keys = note_ons([f](double) { return f; }, 0.5, rate, N, fmin);
        const int key = static_cast<int>(std::lround(Pitch::f_to_pitch(f)));
        if (keys.size() != 1 || keys.front() != key)
            break;
        lowest = f;
    }
    return lowest;
}

} // namespace

// With the lowest frequency sought at its default of 260 Hz, the window is two
// periods of it rounded up to whole blocks, and the longest period found is
// half the window: short blocks hear down to about 250 Hz, blocks of 256 to
// 512 frames down to about 175 to 190 Hz, longer blocks lower still.
TEST(PitchRange, TheLowestPitchHeardAtTheDefaultsFollowsTheBlockSize)
{
    struct Case {
        double rate;
        int N;
        double low, high;  // the lowest pitch heard lies between
    };
    const Case cases[] = {
        { 44100, 64, 225, 240 },  { 44100, 128, 225, 240 }, { 44100, 256, 170, 180 }, { 44100, 512, 170, 180 },
        { 48000, 64, 245, 260 },  { 48000, 128, 245, 260 }, { 48000, 256, 185, 195 }, { 48000, 512, 185, 195 },
        { 48000, 1024, 90, 100 },
    };
    for (const Case& c : cases) {
        const double f = lowest_heard(c.rate, c.N);
        std::printf("  %.0f Hz, blocks of %d: lowest pitch heard %.0f Hz\n", c.rate, c.N, f);
        EXPECT_GE(f, c.low) << c.rate << " Hz, " << c.N;
        EXPECT_LE(f, c.high) << c.rate << " Hz, " << c.N;
    }
}

// Lowering `fmin` lengthens the window to two of its periods, in whole
// blocks, and lets lower voices in, down to about `fmin`. Each decision waits
// for a whole window, so a vibrato moves the pitch between two decisions: at
// 5.5 Hz, a quarter tone each way stays one note with windows of up to 11 ms
// (the defaults with blocks of up to 512 frames at 48 kHz) and starts again on
// every swing with 21 ms (blocks of 1024, or fmin 100 Hz), unless x_seuil is
// raised; a semitone each way starts again already at 11 ms.
TEST(PitchRange, ALowerFminHearsLowerVoicesAndLongWindowsRestartAVibratoNote)
{
    const double rate = 48000;
    for (double fmin : { 150.0, 100.0, 80.0 }) {
        const double f = lowest_heard(rate, 128, fmin);
        std::printf("  fmin %.0f Hz, blocks of 128: lowest pitch heard %.0f Hz\n", fmin, f);
        EXPECT_LE(f, 1.02 * fmin);
        EXPECT_GE(f, 0.9 * fmin);
    }

    const auto vibrato = [](double centre, double cents) {
        return [=](double t) { return centre * std::pow(2.0, cents / 1200.0 * std::sin(2.0 * M_PI * 5.5 * t)); };
    };
    struct Case {
        double centre, cents, fmin;
        int N;
        double x_seuil;
        bool one_note;
    };
    const Case cases[] = {
        { 330, 50, 260, 512, 0.3, true },   { 330, 50, 260, 1024, 0.3, false }, { 220, 50, 100, 128, 0.3, false },
        { 220, 50, 100, 128, 0.6, true },   { 330, 100, 260, 512, 0.3, false }, { 220, 25, 100, 1024, 0.3, true },
    };
    for (const Case& c : cases) {
        const std::vector<int> keys = note_ons(vibrato(c.centre, c.cents), 2.0, rate, c.N, c.fmin, c.x_seuil);
        std::printf("  %.0f Hz +-%.0f cents at 5.5 Hz, fmin %.0f, blocks of %d, x_seuil %.1f: %zu note-ons\n", c.centre,
                    c.cents, c.fmin, c.N, c.x_seuil, keys.size());
        SCOPED_TRACE(testing::Message() << c.centre << " Hz +-" << c.cents << " cents, fmin " << c.fmin << ", blocks of "
                                        << c.N << ", x_seuil " << c.x_seuil);
        if (c.one_note)
            EXPECT_EQ(keys.size(), 1u);
        else
            EXPECT_GT(keys.size(), 10u) << "the note starts again on the vibrato's swings";
    }
}
