// Cost of the synthesizer's effects per block and of the note-start lookup.
#include <benchmark/benchmark.h>

#include <vector>

#include "synth/chorus.h"
#include "synth/sat.h"
#include "synth/wave.h"
#include "utils/plugin.h"

// Builds an effect the way a host would: init with fx_host_ops, start with rate argument 8 and the
// given block, then every control set to its ctlinfo default. The blocks below are therefore timed
// at default settings.
static void *start_fx(const plugin_ops *ops, int block)
{
	plugin_info info;
	ops->info(&info);
	void *inst = ops->init(&fx_host_ops, nullptr);
	ops->start(inst, 8, block, nullptr);
	for (int c = 0; c < info.controls; c++) {
		plugin_ctlinfo ci;
		ops->ctlinfo(c, &ci);
		ops->onctl(inst, c, ci.def);
	}
	return inst;
}

static std::vector<int32_t> signal(int n)
{
	// A linear congruential sequence that always starts from seed 1, so every call returns the
	// same n values. The arithmetic shift by 5 keeps each sample within 27 signed bits.
	std::vector<int32_t> v((size_t)n);
	uint32_t s = 1;
	for (auto &x : v) {
		s = s * 1664525u + 1013904223u;
		x = (int32_t)s >> 5;
	}
	return v;
}

static void BM_ChorusBlock(benchmark::State &state)
{
	const int n = (int)state.range(0);
	void *inst = start_fx(&chorus_plugin_ops, n);
	// Both channels get identical input because signal restarts its seed on each call.
	auto l = signal(n), r = signal(n);
	std::vector<int32_t> o0((size_t)n), o1((size_t)n);
	int32_t *in[2] = {l.data(), r.data()}, *out[2] = {o0.data(), o1.data()};
	// The same input goes through every iteration, while the effect's internal state carries over
	// between blocks.
	for (auto _ : state) {
		chorus_plugin_ops.run(inst, in, out, n);
		benchmark::DoNotOptimize(o0.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
	chorus_plugin_ops.done(inst);
}
BENCHMARK(BM_ChorusBlock)->Arg(256);

static void BM_SaturationBlock(benchmark::State &state)
{
	const int n = (int)state.range(0);
	void *inst = start_fx(&sat_plugin_ops, n);
	auto x = signal(n);
	std::vector<int32_t> o((size_t)n);
	int32_t *in[1] = {x.data()}, *out[1] = {o.data()};
	for (auto _ : state) {
		sat_plugin_ops.run(inst, in, out, n);
		benchmark::DoNotOptimize(o.data());
	}
	state.SetItemsProcessed(state.iterations() * n);
	sat_plugin_ops.done(inst);
}
BENCHMARK(BM_SaturationBlock)->Arg(256);

static void BM_WaveFind(benchmark::State &state)
{
	// 64 waves, each on a single even key from 0 to 126.
	struct wavemap *m = wavemap_new("bench");
	for (int i = 0; i < 64; i++) {
		struct wave *w = wave_new();
		w->key_lo = w->key_hi = i * 2;
		wavemap_add(m, w);
	}
	wavemap_load(m);
	int key = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(wave_find(m->waves, key, 100));
		// Steps through 0, 2, … 126, and 128 & 127 wraps back to 0. Every key looked up is one
		// that has a wave, at velocity 100.
		key = (key + 2) & 127;
	}
	wavemap_freeall();
}
BENCHMARK(BM_WaveFind);
