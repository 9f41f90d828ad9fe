// Latency of the external connection: from the start of instance A's block
// that plays a note to the end of the first block of instance B whose output
// holds it, through the relay program on the loopback address. B's blocks
// run back to back, so the figure leaves out the wait for B's next block that
// a host's block clock adds (up to one block: 1.3 ms at 64 samples, 48 kHz).
// Counters: median_us and p99_us over the measured notes.

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "net/external_connection.h"
#include "net/qvnet.h"
#include "plugin/PluginProcessor.h"
#include "tests/net/relay_process.h"
#include "tuning/tuning.h"

namespace {

constexpr double rate = 48000.0;
constexpr int samples = 64;

std::unique_ptr<Processor> Instance(int id_output)
{
    auto p = std::make_unique<Processor>();
    p->setRateAndBufferSizeDetails(rate, samples);
    p->prepareToPlay(rate, samples);
    p->tuning->opt_external_connect = 1;
    p->tuning->id_output = id_output;
    return p;
}

void BM_EC_Latency(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    Relay_process relay;
    if (!relay.running()) {
        state.SkipWithError("relay did not start");
        return;
    }
    qvnet_relay_service = relay.port.c_str();
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    auto a = Instance(0);
    auto b = Instance(1);
    if (!EC_open(*a->tuning) || !EC_open(*b->tuning)) {
        std::cout.rdbuf(old);
        state.SkipWithError("no connection");
        return;
    }

    juce::AudioBuffer<float> audio(2, samples);
    juce::MidiBuffer midi;
    midi.ensureSize(8192);
    std::vector<double> us;
    us.reserve(100000);
    bool on = true;
    for (auto _ : state) {
        const unsigned char m[3] = { static_cast<unsigned char>(on ? 0x90 : 0x80), 0x3C, static_cast<unsigned char>(on ? 0x64 : 0) };
        on = !on;
        const auto t0 = std::chrono::steady_clock::now();
        midi.clear();
        midi.addEvent(m, 3, 0);
        a->processBlock(audio, midi);
        bool heard = false;
        while (!heard) {
            midi.clear();
            b->processBlock(audio, midi);
            heard = !midi.isEmpty();
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(2))
                break;
        }
        const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(d);
        if (heard)
            us.push_back(d * 1e6);
    }
    EC_close(*a->tuning);
    EC_close(*b->tuning);
    std::cout.rdbuf(old);
    qvnet_relay_service = qvnet_service;
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["lost"] = static_cast<double>(state.iterations()) - static_cast<double>(us.size());
}

} // namespace

BENCHMARK(BM_EC_Latency)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
