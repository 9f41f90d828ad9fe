// One paint of the lattice plot at 500 x 400 (the size of its window on the
// root page), as the message thread repaints it at every tick while notes
// change: 15 notes sounding across two instances, at the highest dimension of
// the lattice, with the pointer over the plot; without and with the forest.
//
//   build/bench/bench_netplot

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <mutex>

#include "plots/netplot.h"
#include "plugin/PluginProcessor.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

std::unique_ptr<Processor> Instance()
{
    auto p = std::make_unique<Processor>();
    p->setRateAndBufferSizeDetails(48000, 64);
    p->prepareToPlay(48000, 64);
    p->tuning->i_dim = 5;
    p->tuning->Create_rational_table();
    {
        std::lock_guard<std::mutex> lock(p->mtx_tuning1);
        p->tuning1->i_dim = 5;
    }
    p->tuning1->Create_rational_table();
    return p;
}

void Play(Processor& p, std::initializer_list<int> keys, int channel)
{
    juce::AudioBuffer<float> audio(2, 64);
    juce::MidiBuffer midi;
    for (int k : keys)
        midi.addEvent(juce::MidiMessage::noteOn(channel, k, static_cast<juce::uint8>(100)), 0);
    p.processBlock(audio, midi);
}

void Paint_lattice_plot(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto a = Instance();
    auto b = Instance();
    Play(*a, { 48, 55, 60, 64, 67, 70, 72, 74 }, 1);
    Play(*b, { 76, 79, 82, 84, 86, 88, 91 }, 2);
    a->quorvel->Copy_from(*quorvel1);
    if (a->quorvel->L_notes.size() != 15)
        state.SkipWithError("the 15 notes did not sound");

    Netplot& plot = *a->netplot;
    plot.opt_forest = static_cast<int>(state.range(0));
    plot.canvas.w = 500;
    plot.canvas.h = 400;
    juce::Image img(juce::Image::ARGB, 500, 400, true);
    {
        juce::Graphics g(img);
        plot.reset_range = 1;
        plot.Dessin(g);  // the box of what is drawn, for the paints measured
    }
    plot.px = 250;
    plot.py = 200;
    plot.canvas.convert_pxpy_to_xy(plot.px, plot.py, plot.x_mouse, plot.y_mouse);
    for (auto _ : state) {
        juce::Graphics g(img);
        plot.Dessin(g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Paint_lattice_plot)->Arg(0)->Arg(1)->ArgName("forest")->Unit(benchmark::kMillisecond);

} // namespace
