// Cost of one tone per block (resampler, filter, control-rate events) and
// of reading a configuration text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "synth/conf.h"
#include "synth/patch.h"
#include "synth/pool.h"
#include "synth/tone.h"
#include "synth/tone_run.h"
#include "synth/wave.h"

static void BM_ToneRender(benchmark::State &state)
{
	// Pitch above the wave's root in semitones: 0 reads one wave sample per
	// output sample, 24 four of them through a kernel four times as wide.
	// Second argument: 0 the generic run, 1 the one for 512-bit vectors,
	// 2 the one for 256-bit vectors.
	const int up = (int)state.range(0);
	if ((state.range(1) == 1 && !tone_run_v4_ok()) || (state.range(1) == 2 && !tone_run_v3_ok())) {
		state.SkipWithError("this processor does not run that path");
		return;
	}
	const struct tone_path *saved = tone_path;
	tone_path = state.range(1) == 1 ? &tone_path_v4 : state.range(1) == 2 ? &tone_path_v3 : &tone_path_generic;
	std::vector<int16_t> data(48000);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = (int16_t)(20000 * sin(2 * M_PI * 220.0 * (double)i / 48000.0));
	struct wave w;
	memset(&w, 0, sizeof(w));
	w.data = data.data();
	w.len = (int)data.size();
	w.loop = 48000;
	w.pitch = 60 << 20;
	w.vol = 127 << 20;
	w.path = (char *)"bench.raw";

	std::vector<char> mem(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
	struct patch *p = (struct patch *)mem.data();
	patch_init(p, 0);
	int32_t *pars = p->layers[0].pars;
	pars[PAR_INDEX(PAR_PITCH, MOD_BASE)] = (60 + up) << 20;
	pars[PAR_INDEX(PAR_CUT, MOD_BASE)] = 90 << 20;
	pars[PAR_INDEX(PAR_RES, MOD_BASE)] = 60 << 20;
	pars[PAR_INDEX(PAR_PITCH, MOD_LFO)] = 1 << 19;

	struct pool tones, hooks;
	pool_init(&tones, "tone", sizeof(struct tone), 1);
	pool_init(&hooks, "hook", sizeof(struct tone_hook), 16);
	struct tone *t = tone_new(&tones, &hooks, 8, &w, pars, OUTPUT_MAIN);
	tone_setfilt(t, FILTER_LOWPASS);
	tone_setrev(t, -20 << 20);
	tone_setcho(t, -20 << 20);
	tone_start(t, 500000);

	std::vector<int32_t> buf(4 * 256);
	int32_t *bus[4] = {&buf[0], &buf[256], &buf[512], &buf[768]};
	for (auto _ : state) {
		tone_render(t, bus, 256);
		benchmark::DoNotOptimize(buf.data());
	}
	state.SetItemsProcessed(state.iterations() * 256);
	tone_del(t);
	pool_done(&tones);
	pool_done(&hooks);
	tone_path = saved;
}
BENCHMARK(BM_ToneRender)->ArgsProduct({{0, 24}, {0, 2, 1}});

static void BM_ConfRead(benchmark::State &state)
{
	std::string text = "wav w {\nmap key = 0:63 {\ndata \"a.raw\"\n}\nmap key = 64:127 {\ndata \"b.raw\"\n}\n}\n";
	for (int i = 0; i < 128; i++)
		text += "patch " + std::to_string(i) + " \"sound\" {\ntempo 100\nlayer a {\nwav w\n"
			"vol.atime 40.5\nvol.rtime 70\ncut.base 1/3\nvel.cut.base 64\n}\n}\n";
	for (auto _ : state) {
		conf_init();
		benchmark::DoNotOptimize(conf_load_text(nullptr, CONF_TOPFILE, text.data(), text.size()));
		conf_done();
		wavemap_freeall();
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_ConfRead);
