// The room reverb side by side with the open reverbs a musician may have:
// FluidSynth's and two LADSPA reverbs (zita-reverb from rev-plugins, GVerb
// from swh-plugins). Stereo at 48 kHz in blocks of 256 frames, reported as a
// multiple of real time (counter "x_realtime"); after the runs a table of the
// medians and of the ratios "ours / peer".
//
// The peers are loaded at run time (dlopen), so the program builds and runs
// without them; a missing peer is skipped. FluidSynth has no way to feed its
// reverb from outside: it is measured as a synthesizer without voices, once
// with its reverb on and once with it off, and the difference is its reverb.
//
// Runs are repeated and interleaved by default (five repetitions, random
// order); pin the program to one quiet core:
//   taskset -c 6 build/bench/bench_synth_rev_peer
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rev/rev.h"
#include "rev/rev_chunk.h"
#include "utils/plugin.h"

namespace {

const int kRate = 48000;
const int kRate48 = 8;  // the reverb's index of 48 kHz
const int kBlock = 256;
const int kSeconds = 10;  // audio per iteration
const int kFrames = kRate * kSeconds;

// One second of white noise at a quarter of full scale, looped.
struct Noise {
	std::vector<int32_t> l, r;
	std::vector<float> fl, fr;
	Noise() : l(kRate), r(kRate), fl(kRate), fr(kRate)
	{
		uint32_t seed = 1;
		for (int i = 0; i < kRate; i++) {
			seed = seed * 1664525u + 1013904223u;
			l[i] = (int32_t)seed >> 6;
			seed = seed * 1664525u + 1013904223u;
			r[i] = (int32_t)seed >> 6;
			fl[i] = (float)l[i] / (float)(1 << 27);
			fr[i] = (float)r[i] / (float)(1 << 27);
		}
	}
};

const Noise &noise()
{
	static const Noise n;
	return n;
}

void set_rate(benchmark::State &state)
{
	state.counters["x_realtime"] =
		benchmark::Counter((double)kSeconds * (double)state.iterations(), benchmark::Counter::kIsRate);
}

/* ------------------------------------------------------------ ours */

void BM_Ours(benchmark::State &state, int path)
{
	rev_chunk_fn fn = rev_chunk_path(path);
	if (!fn) {
		state.SkipWithError("this processor cannot run the path");
		return;
	}
	void *r = rev_plugin_ops.init(&fx_host_ops, nullptr);
	rev_plugin_ops.start(r, kRate48, kBlock, nullptr);
	((struct rev_inst *)r)->chunk = fn;
	for (int c = 0; c < REV_NCTLS; c++) {
		struct plugin_ctlinfo ci;
		rev_plugin_ops.ctlinfo(c, &ci);
		rev_plugin_ops.onctl(r, c, ci.def);
	}
	const Noise &in = noise();
	std::vector<int32_t> ol(kBlock), orr(kBlock);
	for (auto _ : state) {
		int64_t acc = 0;
		for (int f = 0; f < kFrames; f += kBlock) {
			int off = f % kRate, n = std::min(kBlock, kRate - off);
			int32_t *pin[2] = {const_cast<int32_t *>(&in.l[off]), const_cast<int32_t *>(&in.r[off])};
			int32_t *pout[2] = {ol.data(), orr.data()};
			rev_plugin_ops.run(r, pin, pout, n);
			acc += ol[0] + orr[n - 1];
		}
		benchmark::DoNotOptimize(acc);
	}
	set_rate(state);
	rev_plugin_ops.stop(r);
	rev_plugin_ops.done(r);
}

/* ------------------------------------------------------------ LADSPA */

// The few parts of the LADSPA C interface this program uses, declared here.
typedef float ladspa_data;
struct ladspa_hint {
	int hints;
	ladspa_data lower, upper;
};
struct ladspa_desc {
	unsigned long id;
	const char *label;
	int properties;
	const char *name, *maker, *copyright;
	unsigned long nports;
	const int *port_desc;
	const char *const *port_names;
	const ladspa_hint *port_hints;
	void *impl;
	void *(*instantiate)(const ladspa_desc *d, unsigned long rate);
	void (*connect_port)(void *h, unsigned long port, ladspa_data *where);
	void (*activate)(void *h);
	void (*run)(void *h, unsigned long n);
	void (*run_adding)(void *h, unsigned long n);
	void (*set_run_adding_gain)(void *h, ladspa_data g);
	void (*deactivate)(void *h);
	void (*cleanup)(void *h);
};
typedef const ladspa_desc *(*ladspa_entry)(unsigned long index);

enum {
	PORT_INPUT = 0x1, PORT_OUTPUT = 0x2, PORT_CONTROL = 0x4, PORT_AUDIO = 0x8,
	HINT_SAMPLE_RATE = 0x8, HINT_LOG = 0x10, HINT_DEFAULT = 0x3C0,
};

// The default a host gives a control without one of its own.
float ladspa_default(const ladspa_hint &h)
{
	float lo = h.lower, hi = h.upper;
	if (h.hints & HINT_SAMPLE_RATE) {
		lo *= (float)kRate;
		hi *= (float)kRate;
	}
	auto between = [&](float w) {
		if ((h.hints & HINT_LOG) && lo > 0 && hi > 0)
			return std::exp(std::log(lo) * (1 - w) + std::log(hi) * w);
		return lo * (1 - w) + hi * w;
	};
	switch (h.hints & HINT_DEFAULT) {
	case 0x40: return lo;
	case 0x80: return between(0.25f);
	case 0xC0: return between(0.5f);
	case 0x100: return between(0.75f);
	case 0x140: return hi;
	case 0x200: return 0.0f;
	case 0x240: return 1.0f;
	case 0x280: return 100.0f;
	case 0x2C0: return 440.0f;
	default: return lo;
	}
}

// A plug-in found by file and label in the usual LADSPA folders.
const ladspa_desc *ladspa_find(const char *file, const char *label)
{
	std::vector<std::string> dirs;
	if (const char *p = getenv("LADSPA_PATH")) {
		std::string s = p;
		for (size_t a = 0, b; a <= s.size(); a = b + 1) {
			b = s.find(':', a);
			if (b == std::string::npos)
				b = s.size();
			if (b > a)
				dirs.push_back(s.substr(a, b - a));
		}
	}
	for (const char *d : {"/usr/lib/ladspa", "/usr/local/lib/ladspa", "/usr/lib/x86_64-linux-gnu/ladspa"})
		dirs.push_back(d);
	for (const auto &d : dirs) {
		std::string path = d + "/" + file;
		void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!lib)
			continue;
		auto entry = (ladspa_entry)dlsym(lib, "ladspa_descriptor");
		for (unsigned long i = 0; entry; i++) {
			const ladspa_desc *desc = entry(i);
			if (!desc)
				break;
			if (strcmp(desc->label, label) == 0)
				return desc;  // the library stays loaded
		}
		dlclose(lib);
	}
	return nullptr;
}

void BM_Ladspa(benchmark::State &state, const char *file, const char *label)
{
	const ladspa_desc *d = ladspa_find(file, label);
	if (!d) {
		state.SkipWithError("plug-in not installed");
		return;
	}
	void *h = d->instantiate(d, kRate);
	std::vector<float> controls(d->nports);
	std::vector<float *> ins, outs;
	std::vector<std::vector<float>> bufs;
	for (unsigned long p = 0; p < d->nports; p++)
		if (d->port_desc[p] & PORT_AUDIO)
			bufs.emplace_back(kBlock);
	for (unsigned long p = 0, a = 0; p < d->nports; p++) {
		if (d->port_desc[p] & PORT_AUDIO) {
			float *b = bufs[a++].data();
			(d->port_desc[p] & PORT_INPUT ? ins : outs).push_back(b);
			d->connect_port(h, p, b);
		} else {
			controls[p] = ladspa_default(d->port_hints[p]);
			d->connect_port(h, p, &controls[p]);
		}
	}
	if (d->activate)
		d->activate(h);
	const Noise &in = noise();
	for (auto _ : state) {
		double acc = 0;
		for (int f = 0; f < kFrames; f += kBlock) {
			int off = f % kRate, n = std::min(kBlock, kRate - off);
			// The copy in stands for the host's; ours reads in place.
			if (!ins.empty())
				memcpy(ins[0], &in.fl[off], (size_t)n * sizeof(float));
			if (ins.size() > 1)
				memcpy(ins[1], &in.fr[off], (size_t)n * sizeof(float));
			d->run(h, (unsigned long)n);
			acc += outs[0][0] + outs.back()[n - 1];
		}
		benchmark::DoNotOptimize(acc);
	}
	set_rate(state);
	if (d->deactivate)
		d->deactivate(h);
	d->cleanup(h);
}

/* ------------------------------------------------------------ FluidSynth */

// FluidSynth's C interface, the calls used here, reached through dlsym.
struct Fluid {
	void *(*new_settings)();
	int (*setint)(void *, const char *, int);
	int (*setnum)(void *, const char *, double);
	void *(*new_synth)(void *);
	int (*write_float)(void *, int, void *, int, int, void *, int, int);
	void (*delete_synth)(void *);
	void (*delete_settings)(void *);
	bool ok = false;

	Fluid()
	{
		void *lib = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
		if (!lib)
			lib = dlopen("libfluidsynth.so", RTLD_NOW | RTLD_LOCAL);
		if (!lib)
			return;
		new_settings = (void *(*)())dlsym(lib, "new_fluid_settings");
		setint = (int (*)(void *, const char *, int))dlsym(lib, "fluid_settings_setint");
		setnum = (int (*)(void *, const char *, double))dlsym(lib, "fluid_settings_setnum");
		new_synth = (void *(*)(void *))dlsym(lib, "new_fluid_synth");
		write_float = (int (*)(void *, int, void *, int, int, void *, int, int))dlsym(
			lib, "fluid_synth_write_float");
		delete_synth = (void (*)(void *))dlsym(lib, "delete_fluid_synth");
		delete_settings = (void (*)(void *))dlsym(lib, "delete_fluid_settings");
		ok = new_settings && setint && setnum && new_synth && write_float && delete_synth &&
		     delete_settings;
	}
};

void BM_Fluid(benchmark::State &state, bool reverb)
{
	static const Fluid fl;
	if (!fl.ok) {
		state.SkipWithError("libfluidsynth not installed");
		return;
	}
	void *settings = fl.new_settings();
	fl.setnum(settings, "synth.sample-rate", kRate);
	fl.setint(settings, "synth.reverb.active", reverb ? 1 : 0);
	fl.setint(settings, "synth.chorus.active", 0);
	fl.setint(settings, "synth.cpu-cores", 1);
	void *synth = fl.new_synth(settings);
	std::vector<float> l(kBlock), r(kBlock);
	for (auto _ : state) {
		double acc = 0;
		for (int f = 0; f < kFrames; f += kBlock) {
			int off = f % kRate, n = std::min(kBlock, kRate - off);
			fl.write_float(synth, n, l.data(), 0, 1, r.data(), 0, 1);
			acc += l[0] + r[n - 1];
		}
		benchmark::DoNotOptimize(acc);
	}
	set_rate(state);
	fl.delete_synth(synth);
	fl.delete_settings(settings);
}

/* ------------------------------------------------------------ summary */

// Keeps every repetition's real-time factor, by benchmark name.
class Collector : public benchmark::ConsoleReporter {
public:
	std::map<std::string, std::vector<double>> rtf;
	Collector() : benchmark::ConsoleReporter(OO_Tabular) {}
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const auto &run : runs) {
			if (run.run_type != Run::RT_Iteration || run.error_occurred)
				continue;
			auto it = run.counters.find("x_realtime");
			if (it != run.counters.end())
				rtf[run.benchmark_name()].push_back(it->second.value);
		}
		ConsoleReporter::ReportRuns(runs);
	}
};

double median(std::vector<double> v)
{
	if (v.empty())
		return 0;
	std::sort(v.begin(), v.end());
	size_t n = v.size();
	return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

const char *const kPathNames[REV_NPATHS] = {"generic", "256-bit", "512-bit"};

void summary(const Collector &c)
{
	auto med = [&](const std::string &name) {
		for (const auto &kv : c.rtf)
			if (kv.first.rfind(name, 0) == 0)
				return median(kv.second);
		return 0.0;
	};
	// FluidSynth's reverb alone: its time with the reverb on less its time
	// without, as real-time factors.
	double fon = med("Fluid/reverb_on"), foff = med("Fluid/reverb_off"), falone = 0;
	if (fon > 0 && foff > 0 && 1 / fon > 1 / foff)
		falone = 1 / (1 / fon - 1 / foff);
	struct Peer {
		const char *name;
		double rtf;
	} peers[] = {
		{"zita-reverb (LADSPA)", med("Ladspa/zita-reverb")},
		{"GVerb (LADSPA)", med("Ladspa/gverb")},
		{"FluidSynth, voiceless synth with reverb", fon},
		{"FluidSynth reverb alone (on - off)", falone},
	};
	printf("\nReverb, stereo 48 kHz, blocks of %d: median real-time factor\n", kBlock);
	for (const auto &p : peers)
		printf("  %-44s %10.1f%s\n", p.name, p.rtf, p.rtf > 0 ? "" : "  (not measured)");
	for (int path = 0; path < REV_NPATHS; path++) {
		double ours = med(std::string("Ours/") + kPathNames[path]);
		if (ours <= 0) {
			printf("  ours, %-38s    (not measured)\n", kPathNames[path]);
			continue;
		}
		printf("  ours, %-38s %10.1f\n", kPathNames[path], ours);
		for (const auto &p : peers)
			if (p.rtf > 0)
				printf("      / %-38s %8.2f\n", p.name, ours / p.rtf);
	}
}

}  // namespace

int main(int argc, char **argv)
{
	// Five interleaved repetitions unless the command line says otherwise.
	std::vector<char *> args(argv, argv + argc);
	static char reps[] = "--benchmark_repetitions=5";
	static char inter[] = "--benchmark_enable_random_interleaving=true";
	bool has_reps = false, has_inter = false;
	for (int i = 1; i < argc; i++) {
		has_reps |= strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
		has_inter |= strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
	}
	if (!has_reps)
		args.push_back(reps);
	if (!has_inter)
		args.push_back(inter);
	int n = (int)args.size();
	args.push_back(nullptr);

	std::vector<benchmark::internal::Benchmark *> bms;
	for (int path = 0; path < REV_NPATHS; path++)
		bms.push_back(benchmark::RegisterBenchmark((std::string("Ours/") + kPathNames[path]).c_str(),
							   BM_Ours, path));
	bms.push_back(benchmark::RegisterBenchmark("Ladspa/zita-reverb", BM_Ladspa, "zita-reverbs.so",
						   "zita-reverb"));
	bms.push_back(benchmark::RegisterBenchmark("Ladspa/gverb", BM_Ladspa, "gverb_1216.so", "gverb"));
	bms.push_back(benchmark::RegisterBenchmark("Fluid/reverb_on", BM_Fluid, true));
	bms.push_back(benchmark::RegisterBenchmark("Fluid/reverb_off", BM_Fluid, false));
	for (auto *b : bms)
		b->Unit(benchmark::kMillisecond)->MinTime(1.0);

	benchmark::Initialize(&n, args.data());
	Collector c;
	benchmark::RunSpecifiedBenchmarks(&c);
	summary(c);
	benchmark::Shutdown();
	return 0;
}
