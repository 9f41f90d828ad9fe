// The synthesizer engine at 48 kHz in blocks of 64 frames, one core:
// 64 voices of a looped sine patch with low-pass filter and pitch LFO, 256
// tones (64 notes of four layers), and the effects chain alone. Counters:
// "xRT" is the multiple of real time, "ns/voice/sample" the cost of one
// voice (or tone) for one output sample, effects included.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_synth_library.h"

namespace {

const char *bench_conf =
	"wav sine { map { data \"sine.raw\"\n"
	"  loop 48000\n"
	"  pitch 69\n"
	"}\n"
	"}\n"
	"patch 0 \"sine lfo\" { layer a { wav sine\n"
	"  filt lowpass\n"
	"  cut.base 90\n"
	"  key.cut.base 128\n"
	"  res.base 40\n"
	"  pitch.lfo 0.2\n"
	"  vol.lfo 3\n"
	"}\n"
	"}\n"
	"patch 1 \"four\" {\n"
	"  layer a { wav sine\n  filt lowpass\n  cut.base 90\n  pitch.lfo 0.2\n  }\n"
	"  layer b { wav sine\n  filt lowpass\n  cut.base 90\n  pitch.base 64.1\n  }\n"
	"  layer c { wav sine\n  filt lowpass\n  cut.base 90\n  pitch.base 63.9\n  }\n"
	"  layer d { wav sine\n  filt lowpass\n  cut.base 90\n  pitch.base 76\n  }\n"
	"}\n";

std::vector<int16_t> sine()
{
	std::vector<int16_t> s(48000);
	wavegen_make(WAVEGEN_SINE, 440.0, 48000, 48000, 0.9, s.data());
	return s;
}

bench_synth::Library &library()
{
	static bench_synth::Library lib(bench_conf, "sine.raw", sine());
	return lib;
}

const int BLOCK = 64;

void run(benchmark::State &state, int prog, int notes, int voices)
{
	library();
	const struct plugin_ops *o = &synth_plugin_ops;
	void *s = bench_synth::start_engine(BLOCK);
	// Notes spread over four channels and four octaves, sends on.
	for (int k = 0; k < notes; k++) {
		uint8_t m[5] = {(uint8_t)(0xc0 | (k % 4)), (uint8_t)prog, (uint8_t)(0x90 | (k % 4)),
				(uint8_t)(40 + k % 48), 100};
		o->midi(s, m, 5);
	}
	std::vector<int32_t> l(BLOCK), r(BLOCK);
	int32_t *bus[2] = {l.data(), r.data()};
	for (auto _ : state) {
		std::fill(l.begin(), l.end(), 0);
		std::fill(r.begin(), r.end(), 0);
		o->run(s, nullptr, bus, BLOCK);
		benchmark::DoNotOptimize(l.data());
	}
	if (((struct synth_state *)s)->nnotes != notes)
		state.SkipWithError("notes ended early");
	double frames = (double)state.iterations() * BLOCK;
	state.SetItemsProcessed((int64_t)frames);
	state.counters["xRT"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
	if (voices > 0)
		state.counters["ns/voice/sample"] = benchmark::Counter(
			frames * voices / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	o->stop(s);
	o->done(s);
}

void BM_Synth64Voices(benchmark::State &state)
{
	run(state, 0, 64, 64);
}

void BM_Synth256Tones(benchmark::State &state)
{
	run(state, 1, 64, 256);
}

void BM_SynthEffectsOnly(benchmark::State &state)
{
	run(state, 0, 0, 0);
}

} // namespace

BENCHMARK(BM_Synth64Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Synth256Tones)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SynthEffectsOnly)->Unit(benchmark::kMicrosecond);
