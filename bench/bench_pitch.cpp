// Pitch detection per 128-sample block at 44.1 kHz (a 441 Hz tone, default
// settings), and the instrument's whole block with pitch detection on and 16
// voices of the built-in synthesizer sounding, 64 samples at 48 kHz, as a
// share of the block's duration ("rt_share").

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "pitch/pitch.h"
#include "plugin/PluginProcessor.h"
#include "sound/edsyn.h"
#include "tuning/tuning.h"

namespace {

void BM_PitchAnalyzeBlock(benchmark::State& state)
{
    Pitch p(1);
    p.opt_detect_pitch = 1;
    p.rate = 44100.0;
    p.N = 128;
    // A minute of blocks, so the search meets every phase of the tone.
    std::vector<float> tone(44100 * 60);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / 44100.0));
    size_t at = 0;
    for (auto _ : state) {
        p.Analyze_buffer(tone.data() + at);
        at += 128;
        if (at + 128 > tone.size())
            at = 0;
        benchmark::DoNotOptimize(p.period);
    }
    state.counters["rt_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * 128.0 / 44100.0,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PitchAnalyzeBlock);

class Instrument final : public Processor
{
public:
    const juce::String getName() const override { return "Quorvel_Synth"; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
};

void BM_InstrumentBlock16Voices(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path home = fs::path(QUORVEL_BINARY_DIR) / "bench_instrument_data";
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    const std::string cmd = "'" QUORVEL_SOURCE_DIR "/scripts/install-sound-set' '" QUORVEL_BINARY_DIR "' >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        state.SkipWithError("the sound set could not be installed");
        return;
    }
    juce::ScopedJuceInitialiser_GUI juce_init;
    constexpr double rate = 48000.0;
    constexpr int samples = 64;
    auto p = std::make_unique<Instrument>();
    p->setRateAndBufferSizeDetails(rate, samples);
    p->prepareToPlay(rate, samples);
    p->pitch1->opt_detect_pitch = 1;
    // One output channel per sounding note: all sixteen.
    for (Tuning* t : { p->tuning, p->tuning1 }) {
        t->ch_out_min = 0;
        t->ch_out_max = 15;
    }
    juce::AudioBuffer<float> audio(2, samples);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    // Sixteen held notes of the default program: twelve re-tuned ones, each
    // on an output channel of its own (as many as the engine finds free at
    // its defaults), and four more straight from the sound editor's queue.
    for (int k = 0; k < 12; ++k) {
        const unsigned char m[3] = { 0x90, static_cast<unsigned char>(48 + 2 * k), 100 };
        midi.addEvent(m, 3, 0);
    }
    for (int k = 0; k < 4; ++k)
        p->edsyn->L_midi_messages.push_back({ 0x9F, static_cast<unsigned char>(40 + 3 * k), 100 });
    long t = 0;
    auto fill = [&] {
        for (int i = 0; i < samples; ++i, ++t)
            audio.setSample(0, i, static_cast<float>(0.3 * std::sin(2.0 * M_PI * 441.0 * t / rate)));
    };
    fill();
    p->processBlock(audio, midi);
    for (auto _ : state) {
        midi.clear();
        fill();
        p->processBlock(audio, midi);
        benchmark::DoNotOptimize(audio.getReadPointer(0)[0]);
    }
    state.counters["voices"] = static_cast<double>(p->ondrix.started ? 16 : 0);
    p->releaseResources();
    state.counters["rt_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * samples / rate,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstrumentBlock16Voices)->MinTime(2.0);

} // namespace
