// One paint of the pitch plot at 500 x 400, as the message thread repaints it
// at every tick while notes change: 15 notes sounding across four octaves,
// candidates on (forest drawn), bars and staff notation.
//
//   build/bench/bench_tunplot

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "plots/tunplot.h"
#include "plugin/PluginProcessor.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

void Paint_pitch_plot(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto proc = std::make_unique<Processor>();
    proc->setRateAndBufferSizeDetails(48000, 64);
    proc->prepareToPlay(48000, 64);
    juce::AudioBuffer<float> audio(2, 64);
    juce::MidiBuffer midi;
    static const int keys[15] = { 48, 55, 60, 64, 67, 70, 72, 74, 76, 79, 82, 84, 86, 88, 91 };
    for (int k : keys)
        midi.addEvent(juce::MidiMessage::noteOn(1 + k % 3, k, static_cast<juce::uint8>(100)), 0);
    proc->processBlock(audio, midi);
    proc->quorvel->Copy_from(*quorvel1);
    if (proc->quorvel->L_notes.size() != 15)
        state.SkipWithError("the 15 notes did not sound");

    Tunplot& plot = *proc->tunplot;
    plot.o_min = 4;
    plot.o_max = 7;
    plot.width_forest = 2;
    plot.opt_staff = static_cast<int>(state.range(0));
    plot.canvas.w = 500;
    plot.canvas.h = 400;
    plot.px = 179;
    plot.py = 267;
    plot.canvas.convert_pxpy_to_xy(plot.px, plot.py, plot.x_mouse, plot.y_mouse);
    juce::Image img(juce::Image::ARGB, 500, 400, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        plot.Dessin(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Paint_pitch_plot)->Arg(0)->Arg(1)->ArgName("staff")->Unit(benchmark::kMillisecond);

} // namespace
