// The room reverb side by side with the open reverbs a musician may have:
// FluidSynth's and two LADSPA reverbs (zita-reverb from rev-plugins, GVerb
// from swh-plugins). Stereo at 48 kHz in blocks of 256 frames, reported as a
// multiple of real time, and as ratios "ours / peer".
//
//   taskset -c N build/bench/bench_synth_rev_peer [--reps R] [--time S] [--only TEXT]
//                                                 [--filter REGEX] [--count] [--where]
//
// The peers' own speed swings from run to run on a shared machine, so the
// cases are measured in R short rounds (default 21) of S seconds each
// (default 0.1), every case once a round in a rotated order; each ratio is
// taken within a round, and the median over the rounds is printed with the
// quartiles and the extremes. --only keeps the cases whose name holds TEXT,
// --filter (or --benchmark_filter=REGEX) those a regular expression finds
// in it, e.g. --filter 'Ours/512|zita' for one path beside one peer.
//
// The peers are loaded at run time (dlopen), so the program builds and runs
// without them; a missing peer is skipped. FluidSynth has no way to feed its
// reverb from outside: it is measured as a synthesizer without voices, once
// with its reverb on and once with it off, and the difference (within each
// round) is its reverb.
//
// --count prints instead the instructions a stereo frame takes, counted
// exactly by single-stepping four blocks of every case (the peers' too);
// --where adds where they go, by function.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "bench_steps.h"
#include "rev/rev.h"
#include "rev/rev_chunk.h"
#include "utils/plugin.h"

namespace {

const int kRate = 48000;
const int kRate48 = 8;  // the reverb's index of 48 kHz
const int kBlock = 256;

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

// One reverb under test: makes the next block of the looped noise, of the
// length it returns.
class Subject {
public:
	virtual ~Subject() = default;
	// Why it cannot run here, or nullptr.
	virtual const char *missing() const { return nullptr; }
	virtual int block(int off, int n) = 0;
};

/* ------------------------------------------------------------ ours */

class Ours : public Subject {
	void *r = nullptr;
	std::vector<int32_t> ol, orr;

public:
	explicit Ours(int path) : ol(kBlock), orr(kBlock)
	{
		rev_chunk_fn fn = rev_chunk_path(path);
		if (!fn)
			return;
		r = rev_plugin_ops.init(&fx_host_ops, nullptr);
		rev_plugin_ops.start(r, kRate48, kBlock, nullptr);
		((struct rev_inst *)r)->chunk = fn;
		for (int c = 0; c < REV_NCTLS; c++) {
			struct plugin_ctlinfo ci;
			rev_plugin_ops.ctlinfo(c, &ci);
			rev_plugin_ops.onctl(r, c, ci.def);
		}
	}
	~Ours() override
	{
		if (r) {
			rev_plugin_ops.stop(r);
			rev_plugin_ops.done(r);
		}
	}
	const char *missing() const override { return r ? nullptr : "this processor cannot run the path"; }
	int block(int off, int n) override
	{
		const Noise &in = noise();
		int32_t *pin[2] = {const_cast<int32_t *>(&in.l[off]), const_cast<int32_t *>(&in.r[off])};
		int32_t *pout[2] = {ol.data(), orr.data()};
		rev_plugin_ops.run(r, pin, pout, n);
		return ol[0] + orr[n - 1];
	}
};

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

class Ladspa : public Subject {
	const ladspa_desc *d;
	void *h = nullptr;
	std::vector<float> controls;
	std::vector<float *> ins, outs;
	std::vector<std::vector<float>> bufs;

public:
	Ladspa(const char *file, const char *label) : d(ladspa_find(file, label))
	{
		if (!d)
			return;
		h = d->instantiate(d, kRate);
		controls.resize(d->nports);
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
	}
	~Ladspa() override
	{
		if (!h)
			return;
		if (d->deactivate)
			d->deactivate(h);
		d->cleanup(h);
	}
	const char *missing() const override { return h ? nullptr : "plug-in not installed"; }
	int block(int off, int n) override
	{
		const Noise &in = noise();
		// The copy in stands for the host's; ours reads in place.
		if (!ins.empty())
			memcpy(ins[0], &in.fl[off], (size_t)n * sizeof(float));
		if (ins.size() > 1)
			memcpy(ins[1], &in.fr[off], (size_t)n * sizeof(float));
		d->run(h, (unsigned long)n);
		return outs[0][0] + outs.back()[n - 1] > 0;
	}
};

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

const Fluid &fluid()
{
	static const Fluid fl;
	return fl;
}

class FluidSynth : public Subject {
	const Fluid &fl = fluid();
	void *settings = nullptr, *synth = nullptr;
	std::vector<float> l, r;

public:
	explicit FluidSynth(bool reverb) : l(kBlock), r(kBlock)
	{
		if (!fl.ok)
			return;
		settings = fl.new_settings();
		fl.setnum(settings, "synth.sample-rate", kRate);
		fl.setint(settings, "synth.reverb.active", reverb ? 1 : 0);
		fl.setint(settings, "synth.chorus.active", 0);
		fl.setint(settings, "synth.cpu-cores", 1);
		synth = fl.new_synth(settings);
	}
	~FluidSynth() override
	{
		if (synth)
			fl.delete_synth(synth);
		if (settings)
			fl.delete_settings(settings);
	}
	const char *missing() const override { return synth ? nullptr : "libfluidsynth not installed"; }
	int block(int, int n) override
	{
		fl.write_float(synth, n, l.data(), 0, 1, r.data(), 0, 1);
		return l[0] + r[n - 1] > 0;
	}
};

/* ------------------------------------------------------------ rounds */

struct Case {
	bench_rounds::Case c;  // its figure: the real-time factor
	std::unique_ptr<Subject> s;
	int off = 0;  // where in the looped noise it goes on
};

// Frames made for at least secs seconds (at least one batch).
double measure(Case &c, double secs)
{
	long frames = 0;
	int sink = 0;
	double t0 = bench_rounds::now_s(), t1;
	do {
		for (int b = 0; b < 16; b++) {
			const int n = std::min(kBlock, kRate - c.off);
			sink += c.s->block(c.off, n);
			frames += n;
			c.off = (c.off + n) % kRate;
		}
		t1 = bench_rounds::now_s();
	} while (t1 - t0 < secs);
	static volatile int keep;
	keep = sink;
	return (double)frames / kRate / (t1 - t0);
}

const char *const kPathNames[REV_NPATHS] = {"generic", "256-bit", "512-bit"};

void usage(const char *prog)
{
	fprintf(stderr, "usage: %s [--reps R] [--time S] [--only TEXT] [--filter REGEX] [--count] [--where]\n",
		prog);
	exit(2);
}

}  // namespace

int main(int argc, char **argv)
{
	int reps = 21;
	double secs = 0.1;
	std::string only, filter;
	bool count = false, where = false;
	for (int i = 1; i < argc; i++) {
		std::string a = argv[i];
		if (bench_rounds::take_flag(a, count, where))
			continue;
		// The options of the benchmark library it once ran on, still taken.
		if (a.rfind("--benchmark_filter=", 0) == 0) {
			filter = a.substr(19);
			continue;
		}
		if (a.rfind("--benchmark_repetitions=", 0) == 0) {
			reps = std::max(1, atoi(a.c_str() + 24));
			continue;
		}
		if (i + 1 >= argc)
			usage(argv[0]);
		const char *v = argv[++i];
		if (bench_rounds::take_option(a, v, reps, secs, only))
			continue;
		if (a == "--filter")
			filter = v;
		else
			usage(argv[0]);
	}
	std::regex re;
	try {
		re = std::regex(filter.empty() ? "." : filter);
	} catch (const std::regex_error &) {
		fprintf(stderr, "not a regular expression: %s\n", filter.c_str());
		return 2;
	}

	std::vector<Case> cases;
	auto add = [&](std::string name, std::function<std::unique_ptr<Subject>()> make) {
		if (name.find(only) == std::string::npos || !std::regex_search(name, re))
			return;
		std::unique_ptr<Subject> s = make();
		if (const char *why = s->missing()) {
			printf("%-24s skipped: %s\n", name.c_str(), why);
			return;
		}
		cases.push_back({{name, {}, {}}, std::move(s), 0});
	};
	for (int path = 0; path < REV_NPATHS; path++)
		add(std::string("Ours/") + kPathNames[path], [path] { return std::make_unique<Ours>(path); });
	add("Ladspa/zita-reverb", [] { return std::make_unique<Ladspa>("zita-reverbs.so", "zita-reverb"); });
	add("Ladspa/gverb", [] { return std::make_unique<Ladspa>("gverb_1216.so", "gverb"); });
	add("Fluid/reverb_on", [] { return std::make_unique<FluidSynth>(true); });
	add("Fluid/reverb_off", [] { return std::make_unique<FluidSynth>(false); });
	if (cases.empty()) {
		fprintf(stderr, "no case left to run\n");
		return 1;
	}

	if (count) {
		// A fixed warm-up, so that counts of two builds compare.
		for (Case &c : cases)
			for (int b = 0; b < kRate / kBlock; b++) {
				c.s->block(c.off, kBlock);
				c.off = (c.off + kBlock) % (kRate - kBlock);
			}
		const int blocks = 4;
		printf("instructions per stereo frame, counted over %d blocks of %d\n", blocks, kBlock);
		for (Case &c : cases) {
			bench_steps::Where w;
			const long n = bench_steps::count([&c] {
				for (int b = 0; b < blocks; b++) {
					c.s->block(c.off, kBlock);
					c.off = (c.off + kBlock) % (kRate - kBlock);
				}
			}, where ? &w : nullptr);
			printf("%-40s %10.1f\n", c.c.name.c_str(), n < 0 ? -1.0 : (double)n / (blocks * kBlock));
			if (where)
				bench_steps::print_where(w, blocks * kBlock, 2);
			fflush(stdout);
		}
		return 0;
	}
	// Warm up: the reverbs' tails filled, the code and tables in the caches.
	std::vector<bench_rounds::Case *> all;
	for (Case &c : cases) {
		measure(c, 0.1);
		c.c.measure = [&c](double s) { return measure(c, s); };
		all.push_back(&c.c);
	}
	bench_rounds::run(all, reps, secs);

	auto find = [&](const char *name) -> const std::vector<double> * {
		for (const Case &c : cases)
			if (c.c.name == name)
				return &c.c.v;
		return nullptr;
	};
	// FluidSynth's reverb alone, per round: its time with the reverb on
	// less its time without, as real-time factors.
	struct Peer {
		const char *name;
		std::vector<double> rtf;
	};
	std::vector<Peer> peers;
	if (auto *z = find("Ladspa/zita-reverb"))
		peers.push_back({"zita-reverb (LADSPA)", *z});
	if (auto *g = find("Ladspa/gverb"))
		peers.push_back({"GVerb (LADSPA)", *g});
	const std::vector<double> *fon = find("Fluid/reverb_on"), *foff = find("Fluid/reverb_off");
	if (fon)
		peers.push_back({"FluidSynth, voiceless synth with reverb", *fon});
	if (fon && foff) {
		Peer alone = {"FluidSynth reverb alone (on - off)", {}};
		for (int k = 0; k < reps; k++) {
			const double on = (*fon)[(size_t)k], off = (*foff)[(size_t)k];
			alone.rtf.push_back(1 / on > 1 / off ? 1 / (1 / on - 1 / off) : 0);
		}
		peers.push_back(alone);
	}

	printf("\nReverb, stereo 48 kHz, blocks of %d, %d interleaved rounds of %.2f s a case\n", kBlock, reps,
	       secs);
	bench_rounds::header("real-time factor", 42);
	for (const Case &c : cases)
		bench_rounds::row("  ", c.c.name, 40, c.c.v, "%.1f");
	for (int path = 0; path < REV_NPATHS; path++) {
		const auto *ours = find((std::string("Ours/") + kPathNames[path]).c_str());
		if (!ours || peers.empty())
			continue;
		printf("ours, %s, / peer within each round\n", kPathNames[path]);
		for (const Peer &p : peers)
			bench_rounds::row("  / ", p.name, 40, bench_rounds::ratios(*ours, p.rtf), "%.2f");
	}
	return 0;
}
