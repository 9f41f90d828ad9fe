// Room reverb: 60 s of stereo audio at 48 kHz, in host-sized blocks, reported
// as a multiple of real time (counter "x_realtime").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "rev/rev.h"
#include "rev/rev_chunk.h"
#include "utils/plugin.h"

namespace {

// The reverb's index for 48 kHz. kFrames is 60 s at 48000 frames a second.
const int kRate48 = 8;
const int kFrames = 48000 * 60;
const int kBlock = 256;

struct Setting {
	int ctl, val;
};

void render(benchmark::State &state, std::vector<Setting> settings, bool sweep, bool generic = false)
{
	void *r = rev_plugin_ops.init(&fx_host_ops, nullptr);
	rev_plugin_ops.start(r, kRate48, kBlock, nullptr);
	if (generic)  // the path of processors without 512-bit vectors
		((struct rev_inst *)r)->chunk = rev_chunk_generic;
	for (int c = 0; c < REV_NCTLS; c++) {
		struct plugin_ctlinfo ci;
		rev_plugin_ops.ctlinfo(c, &ci);
		rev_plugin_ops.onctl(r, c, ci.def);
	}
	// Applied after the defaults, so these settings override them.
	for (auto &s : settings)
		rev_plugin_ops.onctl(r, s.ctl, s.val);

	// One second of noise, looped.
	std::vector<int32_t> l(48000), rr(48000), ol(kBlock), orr(kBlock);
	// The same generator as the other benchmarks: two draws per frame, one per channel, shifted
	// right by 6.
	uint32_t seed = 1;
	for (size_t i = 0; i < l.size(); i++) {
		seed = seed * 1664525u + 1013904223u;
		l[i] = (int32_t)seed >> 6;
		seed = seed * 1664525u + 1013904223u;
		rr[i] = (int32_t)seed >> 6;
	}
	for (auto _ : state) {
		int64_t acc = 0;
		// The input loops over one second. 48000 is 187.5 blocks, so at f = 47872 the offset is
		// 47872 and n is cut to 128 so the block stays inside the buffer.
		for (int f = 0, k = 0; f < kFrames; f += kBlock, k++) {
			int off = f % 48000;
			int n = kBlock;
			if (off + n > 48000)
				n = 48000 - off;
			// 94 blocks × 256 = 24064 frames, about 0.5 s. Each switch moves the model through 0,
			// 1, 2 in turn.
			if (sweep && k % 94 == 0)  // about every half second
				rev_plugin_ops.onctl(r, REV_MODEL, (k / 94) % 3);
			int32_t *in[2] = {&l[off], &rr[off]}, *out[2] = {ol.data(), orr.data()};
			rev_plugin_ops.run(r, in, out, n);
			// Adds output samples into acc so that the rendering is consumed and cannot be
			// dropped.
			acc += ol[0] + orr[n - 1];
		}
		benchmark::DoNotOptimize(acc);
	}
	// kIsRate divides by elapsed seconds. With 60 s of audio counted per iteration, the result is
	// the multiple of real time.
	state.counters["x_realtime"] =
		benchmark::Counter(60.0 * (double)state.iterations(), benchmark::Counter::kIsRate);
	rev_plugin_ops.stop(r);
	rev_plugin_ops.done(r);
}

void BM_RevDefaultRoom(benchmark::State &state)
{
	render(state, {}, false);
}

void BM_RevLargeLongWet(benchmark::State &state)
{
	// Model 2 with decay, mix and depth all set to 127.
	render(state, {{REV_MODEL, 2}, {REV_DECAY, 127}, {REV_MIX, 127}, {REV_DEPTH, 127}}, false);
}

void BM_RevModelChanges(benchmark::State &state)
{
	render(state, {}, true);
}

void BM_RevDefaultRoomGenericPath(benchmark::State &state)
{
	render(state, {}, false, true);
}

}  // namespace

// Each benchmark keeps iterating for at least 2 seconds in total.
BENCHMARK(BM_RevDefaultRoom)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RevLargeLongWet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RevModelChanges)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RevDefaultRoomGenericPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
