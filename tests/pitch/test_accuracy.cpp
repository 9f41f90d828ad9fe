// How well the detection hears: clean tones across the range it is set for,
// and a tone in noise. Prints the figures (median and worst error in cents,
// time from onset to the first estimate within 5 cents) and holds them to
// bounds that a real fault would break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "common/hand_clock.h"
#include "pitch/pitch.h"

namespace {

struct Run {
    double error_cents = 1e9;  // of the last estimate
    double onset_ms = -1.0;     // to the first estimate within 5 cents, -1 never
};

// Feeds `seconds` of a tone (plus white noise at `snr_db`, none when huge)
// into a fresh detector from silence and follows its estimates.
Run listen(double f, double rate, double snr_db, unsigned seed, double seuil_C)
{
    Pitch p(1);
    p.now_s = hand_clock::at(0.0);
    p.opt_detect_pitch = 1;
    p.rate = rate;
    p.N = 128;
    p.fmin = 80.0;
    p.seuil_C = seuil_C;
    std::mt19937 gen(seed);
    const double amp = 0.5;
    const double noise = amp / std::sqrt(2.0) * std::pow(10.0, -snr_db / 20.0);
    std::normal_distribution<double> white(0.0, noise);
    std::vector<float> block(128);
    const double want = Pitch::f_to_pitch(f);
    Run run;
    const int blocks = static_cast<int>(0.5 * rate / 128);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 128; ++i) {
            const double t = (b * 128 + i) / rate;
            block[static_cast<size_t>(i)] = static_cast<float>(amp * std::sin(2.0 * M_PI * f * t) + (snr_db < 200 ? white(gen) : 0.0));
        }
        p.pitch_detect = -1.0;
        p.Analyze_buffer(block.data());
        if (p.pitch_detect > 0.0) {
            run.error_cents = 100.0 * (p.pitch_detect - want);
            if (run.onset_ms < 0 && std::fabs(run.error_cents) < 5.0)
                run.onset_ms = 1000.0 * (b + 1) * 128 / rate;
        }
    }
    return run;
}

struct Figures {
    double median = 0.0, worst = 0.0, onset_worst = 0.0, onset_median = 0.0;
    int missed = 0;
};

Figures survey(double rate, double snr_db, double seuil_C)
{
    std::vector<double> errors, onsets;
    Figures fig;
    unsigned seed = 1;
    for (double f = 100.0; f <= 1760.0 * 1.0001; f *= std::pow(2.0, 1.0 / 12.0)) {
        const Run r = listen(f, rate, snr_db, seed++, seuil_C);
        if (r.onset_ms < 0 || std::fabs(r.error_cents) > 1.0)
            std::printf("  %.1f Hz: error %.2f cents, onset %.1f ms\n", f, r.error_cents, r.onset_ms);
        if (r.onset_ms < 0) {
            ++fig.missed;
            continue;
        }
        errors.push_back(std::fabs(r.error_cents));
        onsets.push_back(r.onset_ms);
    }
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        std::sort(onsets.begin(), onsets.end());
        fig.median = errors[errors.size() / 2];
        fig.worst = errors.back();
        fig.onset_median = onsets[onsets.size() / 2];
        fig.onset_worst = onsets.back();
    }
    return fig;
}

} // namespace

TEST(PitchAccuracy, CleanTonesAndATuneInNoise)
{
    struct Case {
        double rate;
        double median_max, worst_max;
    };
    const Case cases[] = { { 44100.0, 0.5, 2.0 }, { 48000.0, 0.5, 2.0 } };
    for (const Case& c : cases) {
        const Figures f = survey(c.rate, 1e9, 0.1);
        std::printf("pitch accuracy, clean tones 100 Hz to 1.76 kHz at %.0f Hz: median %.3f cents, worst %.3f "
                    "cents, onset median %.1f ms, worst %.1f ms, missed %d\n",
                    c.rate, f.median, f.worst, f.onset_median, f.onset_worst, f.missed);
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(f.missed, 0);
        EXPECT_LT(f.median, c.median_max);
        EXPECT_LT(f.worst, c.worst_max);
        EXPECT_LT(f.onset_worst, 100.0);
    }
}

TEST(PitchAccuracy, ATuneInNoiseAtTenDecibels)
{
    // At 10 dB the difference at the period cannot fall below about twice
    // the noise's share (0.18): the threshold is raised to 0.3, as a user
    // would for a noisy input. Every estimate of one second of 441 Hz counts.
    for (double rate : { 44100.0, 48000.0 }) {
        Pitch p(1);
        p.now_s = hand_clock::at(0.0);
        p.opt_detect_pitch = 1;
        p.rate = rate;
        p.seuil_C = 0.3;
        std::mt19937 gen(7);
        std::normal_distribution<double> white(0.0, 0.5 / std::sqrt(2.0) * std::pow(10.0, -0.5));
        std::vector<float> block(128);
        std::vector<double> errors;
        double onset = -1.0;
        for (int b = 0; b < static_cast<int>(rate / 128); ++b) {
            for (int i = 0; i < 128; ++i)
                block[static_cast<size_t>(i)] =
                    static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * (b * 128 + i) / rate) + white(gen));
            p.pitch_detect = -1.0;
            p.Analyze_buffer(block.data());
            if (p.pitch_detect > 0.0) {
                const double e = 100.0 * (p.pitch_detect - Pitch::f_to_pitch(441.0));
                errors.push_back(std::fabs(e));
                if (onset < 0 && std::fabs(e) < 5.0)
                    onset = 1000.0 * (b + 1) * 128 / rate;
            }
        }
        ASSERT_FALSE(errors.empty());
        std::sort(errors.begin(), errors.end());
        std::printf("pitch accuracy, 441 Hz at 10 dB SNR at %.0f Hz (threshold 0.3): %zu estimates, median %.2f "
                    "cents, worst %.2f cents, onset %.1f ms\n",
                    rate, errors.size(), errors[errors.size() / 2], errors.back(), onset);
        // The first dip under the threshold is taken, and noise makes dips
        // on the way down to the period's: a few tens of cents, not a wrong
        // note.
        EXPECT_LT(errors[errors.size() / 2], 50.0);
        EXPECT_GT(onset, 0.0);
    }
}
