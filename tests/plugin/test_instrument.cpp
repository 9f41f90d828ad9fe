// The instrument's block: pitch detection on its input, the re-tuned stream
// and the sound editor's queue played on the built-in synthesizer, which
// becomes the audio output. The default sound set is installed by the
// set-up's own script into a data folder of the test's own.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <filesystem>

#include "pitch/pitch.h"
#include "common/audio_analysis.h"
#include "common/sound_set_home.h"
#include "hub/manager.h"
#include "instrument.h"
#include "processor_fixture.h"
#include "sound/edsyn.h"
#include "tuning/quorvel.h"
#include "utils/audmod.h"

namespace {

class Instrument_test : public Processor_test
{
protected:
    static void SetUpTestSuite()
    {
        home = std::make_unique<Sound_set_home>("plugin_instrument_data");
        appdata_setbase(nullptr);  // the library looks again where the data home points
    }
    static void TearDownTestSuite() { home.reset(); }

    // `input`: whether the host switched the input bus on.
    std::unique_ptr<Instrument> make(bool input = true)
    {
        auto p = std::make_unique<Instrument>();
        if (!input)
            p->getBus(true, 0)->enable(false);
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
    Capture cap;
    Play(*p, Parse("90 45 7F"), &audio);
    EXPECT_NE(cap.out().find("Midi message is too long in processBlock(), ignored."), std::string::npos);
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

// A sound chosen before the synthesizer starts anew (a host preparing again,
// for another block size or rate) is the one it plays after: the square, its
// third partial strong and its second weak, not the library's first program.
TEST_F(Instrument_test, AChosenSoundOutlivesTheSynthesizersRestart)
{
    ASSERT_TRUE(home->installed);
    auto p = make();
    p->edsyn->Set_PC_from_host(123);
    juce::AudioBuffer<float> audio(2, test_block);
    Play(*p, {}, &audio);
    p->releaseResources();
    p->prepareToPlay(test_rate, test_block);
    std::vector<double> left;
    for (int b = 0; b < 400; ++b) {
        Play(*p, b == 0 ? Parse("90 45 7F") : Messages {}, &audio);
        for (int i = 0; i < test_block; ++i)
            left.push_back(audio.getSample(0, i));
    }
    const size_t from = 2048, n = 16384;
    const double f = partialNear(left, from, n, test_rate, 440.0, 12.0);
    const double first = windowedMagnitude(left, from, n, f, test_rate);
    ASSERT_GT(first, 0.0);
    EXPECT_GT(windowedMagnitude(left, from, n, 3.0 * f, test_rate), first * 0.1);
    EXPECT_LT(windowedMagnitude(left, from, n, 2.0 * f, test_rate), first * 0.05);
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

namespace {

// A sine into channel `ch` of the input, phase continuous from sample `t`.
void Sine_into(juce::AudioBuffer<float>& audio, int ch, double f, size_t& t)
{
    for (int i = 0; i < audio.getNumSamples(); ++i, ++t)
        audio.setSample(ch, i, static_cast<float>(0.5 * std::sin(2.0 * M_PI * f * t / test_rate)));
}

} // namespace

TEST_F(Instrument_test, ItDeclaresAStereoInputBesideItsStereoOutput)
{
    auto p = make();
    EXPECT_EQ(p->getBusCount(true), 1);
    EXPECT_EQ(p->getChannelLayoutOfBus(true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ(p->getChannelLayoutOfBus(false, 0), juce::AudioChannelSet::stereo());
    auto effect = New_processor();
    EXPECT_EQ(effect->getBusCount(true), 0);
    // A host may switch the input off; it may not make it mono or wider.
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(p->checkBusesLayoutSupported(layout));
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::disabled();
    EXPECT_TRUE(p->checkBusesLayoutSupported(layout));
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE(p->checkBusesLayoutSupported(layout));
}

// The detected note plays on the engine's input channel as key 69 bent up by
// 3.9 cents; the input is the input bus with its channels mixed, so a tone on
// the right channel alone is heard.
TEST_F(Instrument_test, ASungPitchBecomesAReTunedNote)
{
    ASSERT_TRUE(home->installed);
    auto p = make();
    p->pitch1->opt_detect_pitch = 1;
    p->pitch1->opt_slide_flute = 1;
    p->tuning1->ch_in = 3;
    juce::AudioBuffer<float> audio(2, test_block);
    size_t t = 0;
    for (int b = 0; b < 24; ++b) {
        audio.clear();
        Sine_into(audio, 1, 441.0, t);
        Play(*p, {}, &audio);
    }
    EXPECT_EQ(p->pitch1->n_blocks, 6);  // 2 * 48000 / (64 * 260) = 5.77
    EXPECT_NEAR(p->pitch1->pitch_detect, 69.0393, 0.001);
    EXPECT_EQ(p->pitch1->key_on, 69);
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        const std::vector<Note>& notes = p->tuning1->p_quorvel->L_notes;
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].ch_in, 3);
        EXPECT_EQ(notes[0].key_in, 69);
        // The bend's resolution: 160 steps of 4096 a semitone.
        EXPECT_NEAR(100.0 * (notes[0].pitch_in - 69.0), 3.9, 0.05);
    }
    // The detected note plays its input channel in slide mode: the engine
    // asked the pitch engine for the slide's range.
    EXPECT_NEAR(p->pitch1->pitch_low, p->pitch1->convert_pos_to_pitch(p->pitch1->pos_max), 0.01);
    EXPECT_GT(p->pitch1->pitch_low, 60.0);
    EXPECT_NEAR(p->pitch1->pitch_high - p->pitch1->pitch_low, p->pitch1->compute_Dx(69.0393), 0.01);
    // A left channel in opposite phase cancels the right one: silence, and
    // the note ends after the silence count.
    for (int b = 0; b < 6 * 5; ++b) {
        size_t u = t;
        Sine_into(audio, 1, 441.0, t);
        Sine_into(audio, 0, 441.0, u);
        audio.applyGain(0, 0, test_block, -1.0f);
        Play(*p, {}, &audio);
    }
    EXPECT_EQ(p->pitch1->key_on, -1);
}

// A sung note ends on the channel and key the treatment started it on,
// whatever changes while it sounds, as the manager's copy or a recall hands
// the change to the audio side: at once when the detection or its MIDI is
// switched off (the voice still sings), once the voice falls silent
// otherwise. The engine then holds no note and the synthesizer falls silent.
TEST_F(Instrument_test, ASungNoteEndsWhateverChangesWhileItSounds)
{
    ASSERT_TRUE(home->installed);
    using Change = std::function<void(Instrument&)>;
    // As a recall lands a change: on the audio side, under its locks.
    const auto landed = [](Change f) -> Change {
        return [f](Instrument& p) {
            std::lock_guard<std::mutex> lock(p.mtx_tuning1);
            std::lock_guard<std::mutex> pitch(p.mtx_pitch1);
            f(p);
        };
    };
    // As the editor's widget applies it: on the editor side, for the
    // manager's tick to copy.
    const auto edited = [](Change f) -> Change {
        return [f](Instrument& p) {
            f(p);
            manager_links.pitch_tick(*p.manager);
        };
    };
    struct Case {
        const char* name;
        Change change;
        bool at_once;
        int n_blank_seuil = 3;
    };
    const Case cases[] = {
        { "detection switched off", landed([](Instrument& p) { p.pitch1->opt_detect_pitch = 0; }), true },
        { "its MIDI switched off", landed([](Instrument& p) { p.pitch1->opt_audio_to_midi = 0; }), true },
        { "detection switched off in the editor", edited([](Instrument& p) {
              p.pitch->opt_detect_pitch = 0;
              p.pitch->af_opt_detect_pitch();
          }),
          true },
        { "its MIDI switched off in the editor", edited([](Instrument& p) {
              p.pitch->opt_audio_to_midi = 0;
              p.pitch->af_changes_pitch_to_process();
          }),
          true },
        { "input channel moved", landed([](Instrument& p) { p.tuning1->ch_in = 7; }), false },
        { "silence count 0", [](Instrument&) {}, false, 0 },
        { "silence count lowered under the silence counted",
          landed([](Instrument& p) { p.pitch1->n_blank_seuil = 3; }), false, 1000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make();
        p->pitch->opt_detect_pitch = 1;
        p->pitch1->opt_detect_pitch = 1;
        p->pitch1->n_blank_seuil = c.n_blank_seuil;
        p->tuning1->ch_in = 3;
        juce::AudioBuffer<float> audio(2, test_block);
        // Channel and key of each note the treatment left sounding.
        std::vector<std::pair<int, int>> sounding;
        int notes = 0, stray_offs = 0;
        size_t t = 0;
        auto play = [&](bool voice) {
            audio.clear();
            if (voice)
                Sine_into(audio, 1, 441.0, t);
            for (const Bytes& m : Play(*p, {}, &audio)) {
                if (m.size() != 3 || ((m[0] & 0xF0) != 0x90 && (m[0] & 0xF0) != 0x80))
                    continue;
                const std::pair<int, int> note { m[0] & 0x0F, m[1] };
                if ((m[0] & 0xF0) == 0x90 && m[2] > 0) {
                    sounding.push_back(note);
                    ++notes;
                } else if (const auto it = std::find(sounding.begin(), sounding.end(), note); it != sounding.end()) {
                    sounding.erase(it);
                } else {
                    ++stray_offs;
                }
            }
        };
        for (int b = 0; b < 24; ++b)
            play(true);
        ASSERT_EQ(p->pitch1->key_on, 69);
        // Silence long enough to pass 3 decisions, under the count of 1000.
        const bool silent_first = c.n_blank_seuil == 1000;
        for (int b = 0; silent_first && b < 6 * 8; ++b)
            play(false);
        c.change(*p);
        play(!silent_first);
        if (c.at_once)
            EXPECT_TRUE(sounding.empty()) << "not ended by the block after the switch";
        for (int b = 0; b < 6 * 8; ++b)
            play(!c.at_once && !silent_first);
        // The voice falls silent; the sound's release dies away.
        for (int b = 0; b < test_rate / test_block; ++b)
            play(false);
        EXPECT_EQ(notes, 1);
        EXPECT_TRUE(sounding.empty()) << sounding.size() << " left sounding";
        EXPECT_EQ(stray_offs, 0) << "note-offs for no note sounding";
        EXPECT_EQ(p->pitch1->key_on, -1);
        {
            std::lock_guard<std::mutex> q(mtx_quorvel);
            EXPECT_TRUE(p->tuning1->p_quorvel->L_notes.empty());
        }
        EXPECT_LT(peak(audio), 1e-3);
    }
}

// What the instrument plays must not come back as what it hears: with the
// input switched off, or on and silent, a note played by MIDI starts no
// detected note, even when the host hands the last block's output back as
// the next block's buffer (a VST3 host's scratch buffer does).
TEST_F(Instrument_test, ItsOwnOutputNeverReachesTheDetection)
{
    ASSERT_TRUE(home->installed);
    for (const bool input : { false, true }) {
        SCOPED_TRACE(input ? "input on, silent" : "input off");
        auto p = make(input);
        EXPECT_EQ(p->getTotalNumInputChannels(), input ? 2 : 0);
        p->pitch1->opt_detect_pitch = 1;
        p->tuning1->ch_in = 5;
        juce::AudioBuffer<float> audio(2, test_block);
        audio.clear();
        double loud = 0.0;
        for (int b = 0; b < 200; ++b) {
            if (input)
                audio.clear();
            Play(*p, b == 0 ? Parse("90 45 7F") : Messages {}, &audio);
            loud = std::max(loud, peak(audio));
        }
        EXPECT_GT(loud, 0.01);
        EXPECT_FALSE(p->pitch1->L_signal.empty());
        EXPECT_EQ(p->pitch1->period, 0.0);
        EXPECT_EQ(p->pitch1->key_on, -1);
        std::lock_guard<std::mutex> q(mtx_quorvel);
        for (const Note& n : p->tuning1->p_quorvel->L_notes)
            EXPECT_EQ(n.ch_in, 0) << "only the MIDI note sounds, none on the detection's channel";
        EXPECT_EQ(p->tuning1->p_quorvel->L_notes.size(), 1u);
    }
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
