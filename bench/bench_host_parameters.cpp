// A host changing each of the six parameters from its own thread, which made
// the instance, not the plug-in's message thread, while the message thread applies
// the changes to the editor side (a new lattice dimension rebuilds the editor
// side's table there, a tenth of a second at a time), the audio side's table
// builder works, and an audio thread plays notes block after block. Every call
// is timed on its own: worst_ms and p99_ms are the slowest and the 99th
// percentile call in milliseconds, mean_us the mean in microseconds. A change
// must return to the host in a few milliseconds whatever it changes.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <numeric>
#include <sstream>
#include <thread>
#include <vector>

#include "hub/parameters.h"
#include "plugin/PluginProcessor.h"
#include "tuning/tuning.h"

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

constexpr double rate = 48000.0;
constexpr int samples = 256;
constexpr int changes = 300;

// The value of the k-th change: every call moves the parameter.
float Plain_value(juce::RangedAudioParameter& p, int k)
{
    const auto range = p.getNormalisableRange();
    const int span = static_cast<int>(range.end - range.start) + 1;
    return range.start + static_cast<float>((k + 1) % std::min(span, 100));
}

void BM_HostParameterChange(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce_init;  // this thread runs the message loop
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(quiet.rdbuf());
    const int index = static_cast<int>(state.range(0));

    std::vector<double> seconds;
    seconds.reserve(changes);
    for (auto _ : state) {
        seconds.clear();
        std::atomic<bool> done { false };
        // The host's thread makes the instance, as a host does, and sets the
        // parameter: the plug-in's message thread is another one.
        std::thread host([&] {
            auto p = std::make_unique<Processor>();
            p->setRateAndBufferSizeDetails(rate, samples);
            p->prepareToPlay(rate, samples);
            juce::RangedAudioParameter& param = *p->parameters->host(index);
            std::atomic<bool> playing { true };
            std::thread audio([&] {
                juce::AudioBuffer<float> buffer(2, samples);
                juce::MidiBuffer midi;
                for (int b = 0; playing; ++b) {
                    midi.clear();
                    const auto key = static_cast<juce::uint8>(48 + b % 24);
                    midi.addEvent(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(90)), 0);
                    midi.addEvent(juce::MidiMessage::noteOff(1, key), samples / 2);
                    p->processBlock(buffer, midi);
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
            for (int k = 0; k < changes; ++k) {
                const float v = param.convertTo0to1(Plain_value(param, k));
                const auto t0 = std::chrono::steady_clock::now();
                param.setValueNotifyingHost(v);
                const auto t1 = std::chrono::steady_clock::now();
                seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            playing = false;
            audio.join();
            p->tuning1->Wait_rational_table(5000);
            p.reset();
            done = true;
        });
        while (!done)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        host.join();
        while (juce::dispatchNextMessageOnSystemQueue(true)) {
        }
        state.SetIterationTime(std::accumulate(seconds.begin(), seconds.end(), 0.0));
    }
    std::cout.rdbuf(old);
    std::cerr.rdbuf(old_err);
    state.SetLabel(std::string(index == 0   ? "Tuning_temperament"
                               : index == 1 ? "Tuning_leader"
                               : index == 2 ? "Tuning_i_dim"
                               : index == 3 ? "Tuning_N_keys"
                               : index == 4 ? "EdSyn_choix_PC"
                                            : "Midi_choix_PC"));

    std::sort(seconds.begin(), seconds.end());
    if (!seconds.empty()) {
        state.counters["worst_ms"] = seconds.back() * 1e3;
        state.counters["p99_ms"] = seconds[seconds.size() * 99 / 100] * 1e3;
        state.counters["mean_us"] = std::accumulate(seconds.begin(), seconds.end(), 0.0) / seconds.size() * 1e6;
    }
}
BENCHMARK(BM_HostParameterChange)->DenseRange(0, 5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
