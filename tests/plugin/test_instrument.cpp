// The instrument's block: pitch detection on its input, the re-tuned stream
// and the sound editor's queue played on the built-in synthesizer, which
// becomes the audio output. The default sound set is installed by the
// set-up's own script into a data folder of the test's own.
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>

#include "pitch/pitch.h"
#include "common/sound_set_home.h"
#include "processor_fixture.h"
#include "sound/edsyn.h"
#include "utils/audmod.h"

namespace {

class Instrument final : public Processor
{
public:
    const juce::String getName() const override { return "Quorvel_Synth"; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
};

class Instrument_test : public Processor_test
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<Sound_set_home>("plugin_instrument_data");
        appdata_setbase(nullptr);  // the library looks again where the data home points
    }
    static void TearDownTestSuite() { home.reset(); }

    std::unique_ptr<Instrument> make()
    {
        auto p = std::make_unique<Instrument>();
        p->setRateAndBufferSizeDetails(test_rate, test_block);
        p->prepareToPlay(test_rate, test_block);
        return p;
    }

    static double peak(const juce::AudioBuffer<float>& b)
    {
        double m = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            m = std::max(m, static_cast<double>(b.getMagnitude(c, 0, b.getNumSamples())));
        return m;
    }

    static inline std::unique_ptr<Sound_set_home> home;
};

} // namespace

TEST_F(Instrument_test, TheSynthesizerSwitchOffGivesSilenceAndLeavesTheQueue)
{
    ASSERT_TRUE(home->installed);
    auto p = make();
    ASSERT_EQ(p->ondrix.started, 1);
    p->tuning1->opt_ondrix = 0;
    p->edsyn->L_midi_messages.push_back({ 0xB0, 7, 100 });
    juce::AudioBuffer<float> audio(2, test_block);
    for (int b = 0; b < 20; ++b) {
        audio.clear();
        audio.setSample(0, 3, 0.7f);  // whatever the host left there
        Play(*p, b == 0 ? Parse("90 45 7F") : Messages {}, &audio);
        EXPECT_EQ(peak(audio), 0.0);
    }
    EXPECT_EQ(p->edsyn->L_midi_messages.size(), 1u);
}

TEST_F(Instrument_test, ItPlaysTheReTunedStreamAndThenTheSoundEditorsQueue)
{
    ASSERT_TRUE(home->installed);
    auto p = make();
    juce::AudioBuffer<float> audio(2, test_block);
    Play(*p, {}, &audio);
    EXPECT_EQ(peak(audio), 0.0);
    // A queued message too long for the synthesizer is skipped with a word;
    // the others are played and the queue is emptied.
    p->edsyn->L_midi_messages.push_back(Bytes(300, 0x01));
    p->edsyn->L_midi_messages.push_back({});
    p->edsyn->L_midi_messages.push_back({ 0xB0, 7, 127 });
    Capture_out cap;
    Play(*p, Parse("90 45 7F"), &audio);
    EXPECT_NE(cap.text().find("Midi message is too long in processBlock(), ignored."), std::string::npos);
    EXPECT_TRUE(p->edsyn->L_midi_messages.empty());
    double first = 0.0;
    for (int i = 0; i < 8; ++i)
        first = std::max(first, static_cast<double>(std::fabs(audio.getSample(0, i))));
    EXPECT_GT(first, 0.0);
    double loud = 0.0;
    for (int b = 0; b < 30; ++b) {
        Play(*p, {}, &audio);
        loud = std::max(loud, peak(audio));
    }
    EXPECT_GT(loud, 0.01);
    EXPECT_LT(loud, 1.0);
}

TEST_F(Instrument_test, PassThroughNeitherDetectsNorPlaysAndClearsTheAudio)
{
    ASSERT_TRUE(home->installed);
    auto p = make();
    p->tuning->opt_trivial_midi_transmit = 1;
    p->pitch1->opt_detect_pitch = 1;
    juce::AudioBuffer<float> audio(2, test_block);
    for (int b = 0; b < 12; ++b) {
        for (int i = 0; i < test_block; ++i)
            audio.setSample(0, i, 0.5f);
        Play(*p, b == 0 ? Parse("90 45 7F") : Messages {}, &audio);
        EXPECT_EQ(peak(audio), 0.0);
    }
    EXPECT_TRUE(p->pitch1->L_signal.empty());
}

TEST_F(Instrument_test, ASungPitchBecomesAReTunedNote)
{
    ASSERT_TRUE(home->installed);
    auto p = make();
    p->pitch1->opt_detect_pitch = 1;
    p->pitch1->opt_slide_flute = 1;
    juce::AudioBuffer<float> audio(2, test_block);
    Messages all;
    size_t t = 0;
    for (int b = 0; b < 24; ++b) {
        for (int i = 0; i < test_block; ++i, ++t)
            audio.setSample(0, i, static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * t / test_rate)));
        const Messages out = Play(*p, {}, &audio);
        all.insert(all.end(), out.begin(), out.end());
    }
    EXPECT_EQ(p->pitch1->n_blocks, 6);  // 2 * 48000 / (64 * 260) = 5.77
    EXPECT_NEAR(p->pitch1->pitch_detect, 69.0393, 0.001);
    EXPECT_EQ(p->pitch1->key_on, 69);
    bool note_on = false;
    for (const Bytes& m : all)
        note_on = note_on || (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0);
    EXPECT_TRUE(note_on) << Hex(all);
    // The detected note plays its input channel in slide mode: the engine
    // asked the pitch engine for the slide's range.
    EXPECT_NEAR(p->pitch1->pitch_low, p->pitch1->convert_pos_to_pitch(p->pitch1->pos_max), 0.01);
    EXPECT_GT(p->pitch1->pitch_low, 60.0);
    EXPECT_NEAR(p->pitch1->pitch_high - p->pitch1->pitch_low, p->pitch1->compute_Dx(69.0393), 0.01);
}

TEST_F(Instrument_test, TheMidiEffectHearsNoAudio)
{
    auto p = New_processor();
    p->pitch1->opt_detect_pitch = 1;
    juce::AudioBuffer<float> audio(2, test_block);
    for (int b = 0; b < 12; ++b) {
        for (int i = 0; i < test_block; ++i)
            audio.setSample(0, i, static_cast<float>(0.5 * std::sin(0.06 * i)));
        Play(*p, {}, &audio);
    }
    EXPECT_TRUE(p->pitch1->L_signal.empty());
    EXPECT_TRUE(p->pitch1->L_midi_messages.empty());
}
