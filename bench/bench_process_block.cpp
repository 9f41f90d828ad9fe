// Cost of one block of the MIDI effect with a dense block of notes: 16
// note-ons and their 16 note-offs across 4 input channels, 64 samples at
// 48 kHz. "rt_share" is the time per block over the block's duration.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/PluginProcessor.h"

#include <memory>

namespace {

constexpr double rate = 48000.0;
constexpr int samples = 64;

void BM_ProcessBlock_Dense(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto p = std::make_unique<Processor>();
    p->setRateAndBufferSizeDetails(rate, samples);
    p->prepareToPlay(rate, samples);

    juce::MidiBuffer in;
    for (int on = 1; on >= 0; --on)
        for (int ch = 0; ch < 4; ++ch)
            for (int k = 0; k < 4; ++k) {
                const unsigned char m[3] = { static_cast<unsigned char>((on ? 0x90 : 0x80) + ch),
                                             static_cast<unsigned char>(48 + 12 * ch + 3 * k),
                                             static_cast<unsigned char>(on ? 96 : 0) };
                in.addEvent(m, 3, on ? 4 * ch + k : 32 + 4 * ch + k);
            }
    juce::AudioBuffer<float> audio(2, samples);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    size_t out_events = 0;
    int blocks = 0;
    for (auto _ : state) {
        // The lattice's reference follows the notes and only the manager's
        // reset after a silence brings it back; with no manager yet, a fresh
        // instance now and then keeps the measure on the usual road.
        if (++blocks % 256 == 0) {
            state.PauseTiming();
            p.reset();
            p = std::make_unique<Processor>();
            p->setRateAndBufferSizeDetails(rate, samples);
            p->prepareToPlay(rate, samples);
            state.ResumeTiming();
        }
        midi.clear();
        midi.addEvents(in, 0, -1, 0);
        p->processBlock(audio, midi);
        out_events = static_cast<size_t>(midi.getNumEvents());
        benchmark::DoNotOptimize(midi.data.getRawDataPointer());
    }
    state.counters["events_out"] = static_cast<double>(out_events);
    state.counters["rt_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * samples / rate,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessBlock_Dense)->Unit(benchmark::kMicrosecond);

} // namespace
