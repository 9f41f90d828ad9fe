// The default sound set as rendered audio: every program at its key's pitch
// at the usual rates, notes that last while their key is held, no DC, and
// chords that stay under full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "common/audio_analysis.h"
#include "common/sound_set_home.h"
#include "sound/ondrix.h"
#include "sound/soundset_programs.h"
#include "utils/audmod.h"

namespace {

class Sound_set_render : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<Sound_set_home>("soundset_render_data");
        appdata_setbase(nullptr);  // the library looks again where the data home points
    }
    static void TearDownTestSuite() { home.reset(); }
    static inline std::unique_ptr<Sound_set_home> home;

    // Renders `seconds` of the program with the keys held from the start;
    // the mono mix, in full-scale units.
    static std::vector<double> play(Ondrix& o, int rate, int program, const std::vector<int>& keys, int vel,
                                    double seconds, bool dry, double* peak = nullptr)
    {
        o.prepareToPlay(rate, 512);
        std::vector<uint8_t> m { 0xC0, static_cast<uint8_t>(program) };
        if (dry) {
            for (uint8_t b : { 0xB0, 91, 0, 0xB0, 93, 0 })
                m.push_back(b);
        }
        for (int k : keys)
            for (uint8_t b : { 0x90, k, vel })
                m.push_back(b);
        o.midi(m.data(), static_cast<int>(m.size()));
        const int n = static_cast<int>(seconds * rate);
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        float* out[2] = { l.data(), r.data() };
        o.render(out, 2, n);
        std::vector<double> mono(static_cast<size_t>(n));
        double pk = 0.0;
        for (size_t i = 0; i < mono.size(); ++i) {
            mono[i] = 0.5 * (l[i] + r[i]);
            pk = std::max({ pk, std::fabs(static_cast<double>(l[i])), std::fabs(static_cast<double>(r[i])) });
        }
        if (peak != nullptr)
            *peak = pk;
        return mono;
    }
};

double hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

} // namespace

TEST_F(Sound_set_render, EveryPitchedProgramSoundsAtItsKeyAtTheUsualRates)
{
    ASSERT_TRUE(home->installed);
    Ondrix o;
    for (int rate : { 44100, 48000, 96000 }) {
        for (const Program& p : programs) {
            if (!p.pitched)
                continue;
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(rate));
            // Long enough for the vibratos to average out, as an ear hears them.
            const std::vector<double> x = play(o, rate, p.number, { 69 }, 100, 2.9, true);
            const double f = partialNear(x, static_cast<size_t>(0.3 * rate), static_cast<size_t>(2.5 * rate),
                                         rate, hz(69), 8.0);
            // Flute 80's vibrato is a random walk from the library's one
            // generator, whose state depends on all that drew from it before
            // in the process: its mean over the window wanders by a cent or so.
            // A wrong key or rate is still tens of cents away.
            const double tolerance = std::string(p.name) == "Flute 80" ? 3.0 : 1.0;
            EXPECT_LT(std::fabs(cents(f, hz(69))), tolerance) << f << " Hz";
        }
    }
}

TEST_F(Sound_set_render, NoNoteEndsWhileItsKeyIsHeld)
{
    ASSERT_TRUE(home->installed);
    Ondrix o;
    const int rate = 48000;
    const size_t frame = rate / 100;
    for (const Program& p : programs) {
        for (int key = 36; key <= 96; key += 6) {
            SCOPED_TRACE(std::string(p.name) + " key " + std::to_string(key));
            const std::vector<double> x = play(o, rate, p.number, { key }, 100, 4.0, true);
            // Levels of 10 ms frames: none falls to silence, and no frame
            // falls 30 dB under the one before (a note that stops short).
            double prev = -1.0, loudest = 0.0;
            bool ended = false, cut = false;
            // From 0.3 s, past every attack.
            for (size_t at = frame * 30; at + frame <= x.size(); at += frame) {
                double e = 0.0;
                for (size_t i = at; i < at + frame; ++i)
                    e += x[i] * x[i];
                const double rms = std::sqrt(e / static_cast<double>(frame));
                loudest = std::max(loudest, rms);
                ended = ended || rms < 1e-5;
                cut = cut || (prev > 0.0 && rms < prev * 0.0316);
                prev = rms;
            }
            EXPECT_GT(loudest, 1e-3);
            EXPECT_FALSE(ended);
            EXPECT_FALSE(cut);
        }
    }
}

TEST_F(Sound_set_render, NoProgramCarriesDC)
{
    ASSERT_TRUE(home->installed);
    Ondrix o;
    const int rate = 48000;
    for (const Program& p : programs) {
        for (int key : { 48, 60, 84 }) {
            SCOPED_TRACE(std::string(p.name) + " key " + std::to_string(key));
            // Long enough that even a slow loop (0.4 s at key 40) lies
            // outside the window's main lobe.
            const std::vector<double> x = play(o, rate, p.number, { key }, 127, 5.0, false);
            // The mean under a Blackman-Harris window: the partials' leakage
            // into 0 Hz stays under -92 dB, what is left is DC.
            const size_t from = static_cast<size_t>(rate / 2), n = x.size() - from;
            double win_sum = 0.0;
            for (size_t i = 0; i < n; ++i) {
                const double t = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1);
                win_sum += 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
            }
            const double mean = windowedMagnitude(x, from, n, 0.0, rate) / win_sum;
            EXPECT_LT(20.0 * std::log10(std::fabs(mean) + 1e-30), -80.0) << mean;
        }
    }
}

TEST_F(Sound_set_render, AFullChordStaysUnderFullScale)
{
    ASSERT_TRUE(home->installed);
    Ondrix o;
    for (const Program& p : programs) {
        for (int low : { 36, 60, 84 }) {
            SCOPED_TRACE(std::string(p.name) + " from key " + std::to_string(low));
            double peak = 0.0;
            play(o, 48000, p.number, { low, low + 4, low + 7, low + 12 }, 127, 1.5, false, &peak);
            EXPECT_LT(peak, 1.0);
        }
    }
}
