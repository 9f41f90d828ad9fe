// The synthesizer's voices side by side with FluidSynth's, in one program:
// the same looped wave (written here into a SoundFont for the peer), the
// same keys, the same block size, 48 kHz, 64 and 256 held voices. Prints the
// cost of one voice for one output frame in ns and its ratio to the peer's
// with 4-point interpolation, for every render path this processor runs.
//
//   taskset -c N build/bench/bench_synth_voices_peer [--reps R] [--time S] [--only TEXT]
//                                                    [--voices V] [--block B]
//
// Each figure is the median of R rounds (default 7); a round measures every
// case once, in a rotated order, so slow phases of a shared machine fall on
// all of them alike. Without libfluidsynth at build time the peer's rows
// are left out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "synth/conf.h"
#include "synth/patch.h"
#include "synth/pool.h"
#include "synth/tone.h"
#include "synth/tone_run.h"
#include "synth/wave.h"

#ifdef QUORVEL_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace {

const int RATE = 48000;
const int ROOT = 69;        // the wave's own pitch
const int LEAD = 1200;      // samples before the loop
const int LOOP = 48000;     // loop length: 200 periods of 240 samples

// A 200 Hz tone with a few partials, periodic over the loop so both sides
// loop without a seam.
std::vector<int16_t> make_wave()
{
	std::vector<int16_t> s(LEAD + LOOP);
	for (size_t i = 0; i < s.size(); i++) {
		double t = 2 * M_PI * (double)i / 240.0;
		s[i] = (int16_t)lrint(12000 * sin(t) + 5000 * sin(3 * t + 0.4) + 2500 * sin(7 * t + 1.1) +
				      1200 * sin(13 * t));
	}
	return s;
}

// Voice k: keys 40..87 as in the engine's benchmark, 29 semitones below the
// root to 18 above; channels keep each (channel, key) pair unique.
int voice_key(int k)
{
	return 40 + k % 48;
}

int voice_chan(int k)
{
	return k / 48;
}

double now_ns()
{
	return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
		       std::chrono::steady_clock::now().time_since_epoch())
		.count();
}

// One case of the table: renders one block, and says whether all its
// voices still sound.
struct Case {
	std::string name;
	int voices, block;
	bool peer4;  // the reference of its (voices, block) group
	std::function<void()> block_fn;
	std::function<int()> count_fn;
	std::vector<double> ns;  // per voice and frame, one per round
};

/*
 * The project's side: tones straight from the tone generator, the way the
 * engine runs them (all of a block's tones through tone_render_group into
 * shared buses), without the engine's effects. Low-pass filter on, as the
 * peer's voices always filter; sends off.
 */
struct Own {
	std::vector<int16_t> &data;
	struct wave w;
	std::vector<char> mem;
	struct pool tones, hooks;
	std::vector<struct tone *> t;
	std::vector<int32_t> buf;
	std::vector<char> scratch;
	std::vector<struct tone *> list;
	std::vector<int32_t **> buses;
	std::vector<int> alive;
	int32_t *bus[4];
	int block;
	const struct tone_path *path;

	Own(std::vector<int16_t> &d, int voices, int blk, const struct tone_path *p) : data(d), block(blk), path(p)
	{
		memset(&w, 0, sizeof(w));
		w.data = data.data();
		w.len = (int)data.size();
		w.loop = LOOP;
		w.pitch = ROOT << 20;
		w.vol = 127 << 20;
		w.path = (char *)"peer.raw";
		mem.resize(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
		struct patch *pt = (struct patch *)mem.data();
		patch_init(pt, 0);
		int32_t *pars = pt->layers[0].pars;
		pars[PAR_INDEX(PAR_CUT, MOD_BASE)] = 100 << 20;
		pars[PAR_INDEX(PAR_RES, MOD_BASE)] = 20 << 20;
		pars[PAR_INDEX(PAR_VOL, MOD_BASE)] = 100 << 20;
		pool_init(&tones, "tone", sizeof(struct tone), voices);
		pool_init(&hooks, "hook", sizeof(struct tone_hook), 16 * voices);
		for (int k = 0; k < voices; k++) {
			pars[PAR_INDEX(PAR_PITCH, MOD_BASE)] = voice_key(k) << 20;
			pars[PAR_INDEX(PAR_PAN, MOD_BASE)] = (16 + 6 * voice_chan(k)) << 20;
			struct tone *x = tone_new(&tones, &hooks, 8, &w, pars, OUTPUT_MAIN);
			tone_setfilt(x, FILTER_LOWPASS);
			tone_setrev(x, LEVEL_SILENCE);
			tone_setcho(x, LEVEL_SILENCE);
			tone_start(x, 500000);
			t.push_back(x);
		}
		buf.assign(4 * (size_t)block, 0);
		scratch.resize(tone_scratch_size(block));
		for (int b = 0; b < 4; b++)
			bus[b] = &buf[(size_t)b * (size_t)block];
		alive.resize((size_t)voices);
	}
	~Own()
	{
		for (struct tone *x : t)
			if (x)
				tone_del(x);
		pool_done(&tones);
		pool_done(&hooks);
	}
	void run()
	{
		const struct tone_path *saved = tone_path;
		tone_path = path;
		std::fill(buf.begin(), buf.end(), 0);
		list.clear();
		buses.clear();
		for (struct tone *x : t)
			if (x) {
				list.push_back(x);
				buses.push_back(bus);
			}
		tone_render_group(list.data(), buses.data(), (int)list.size(), block, scratch.data(), alive.data());
		for (size_t j = 0, k = 0; j < t.size(); j++)
			if (t[j] && !alive[k++]) {
				tone_del(t[j]);
				t[j] = nullptr;
			}
		tone_path = saved;
	}
	int count() const
	{
		return (int)std::count_if(t.begin(), t.end(), [](const struct tone *x) { return x != nullptr; });
	}
};

#ifdef QUORVEL_HAVE_FLUIDSYNTH
/*
 * The peer's side: a SoundFont of one preset, one instrument, one sample (the
 * same wave, looped continuously, root key ROOT), full sustain.
 */
struct Riff {
	std::string b;
	void u8(int v) { b.push_back((char)v); }
	void u16(int v) { u8(v & 255); u8((v >> 8) & 255); }
	void u32(uint32_t v) { u16((int)(v & 0xffff)); u16((int)(v >> 16)); }
	void name(const char *s, size_t n)
	{
		std::string x(s);
		x.resize(n, '\0');
		b += x;
	}
	void chunk(const char *id, const std::string &body)
	{
		b += std::string(id, 4);
		u32((uint32_t)body.size());
		b += body;
		if (body.size() & 1)
			u8(0);
	}
	void list(const char *type, const std::string &body)
	{
		Riff inner;
		inner.b = std::string(type, 4) + body;
		chunk("LIST", inner.b);
	}
};

std::string write_soundfont(const std::vector<int16_t> &s)
{
	Riff info, sdta, pdta, r;
	{
		Riff v;
		v.u16(2);
		v.u16(1);
		info.chunk("ifil", v.b);
		info.chunk("isng", std::string("EMU8000\0", 8));
		info.chunk("INAM", std::string("peer\0\0", 6));
	}
	{
		Riff smpl;
		for (int16_t x : s)
			smpl.u16((uint16_t)x);
		for (int i = 0; i < 46; i++)
			smpl.u16(0);
		sdta.chunk("smpl", smpl.b);
	}
	Riff phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
	phdr.name("wave", 20);
	phdr.u16(0), phdr.u16(0), phdr.u16(0), phdr.u32(0), phdr.u32(0), phdr.u32(0);
	phdr.name("EOP", 20);
	phdr.u16(0), phdr.u16(0), phdr.u16(1), phdr.u32(0), phdr.u32(0), phdr.u32(0);
	pbag.u16(0), pbag.u16(0);
	pbag.u16(1), pbag.u16(0);
	pmod.name("", 10);
	pgen.u16(41), pgen.u16(0);  // instrument 0
	pgen.u16(0), pgen.u16(0);
	inst.name("wave", 20);
	inst.u16(0);
	inst.name("EOI", 20);
	inst.u16(1);
	ibag.u16(0), ibag.u16(0);
	ibag.u16(2), ibag.u16(0);
	imod.name("", 10);
	igen.u16(54), igen.u16(1);  // loops continuously
	igen.u16(53), igen.u16(0);  // sample 0
	igen.u16(0), igen.u16(0);
	shdr.name("wave", 20);
	shdr.u32(0), shdr.u32((uint32_t)s.size()), shdr.u32(LEAD), shdr.u32((uint32_t)s.size());
	shdr.u32(RATE), shdr.u8(ROOT), shdr.u8(0), shdr.u16(0), shdr.u16(1);
	shdr.name("EOS", 20);
	shdr.u32(0), shdr.u32(0), shdr.u32(0), shdr.u32(0), shdr.u32(0), shdr.u8(0), shdr.u8(0), shdr.u16(0),
		shdr.u16(0);
	pdta.chunk("phdr", phdr.b);
	pdta.chunk("pbag", pbag.b);
	pdta.chunk("pmod", pmod.b);
	pdta.chunk("pgen", pgen.b);
	pdta.chunk("inst", inst.b);
	pdta.chunk("ibag", ibag.b);
	pdta.chunk("imod", imod.b);
	pdta.chunk("igen", igen.b);
	pdta.chunk("shdr", shdr.b);
	Riff body;
	body.list("INFO", info.b);
	body.list("sdta", sdta.b);
	body.list("pdta", pdta.b);
	r.chunk("RIFF", "sfbk" + body.b);

	char path[] = "/tmp/bench_peerXXXXXX";
	int fd = mkstemp(path);
	if (fd < 0 || write(fd, r.b.data(), r.b.size()) != (ssize_t)r.b.size()) {
		fprintf(stderr, "cannot write the SoundFont\n");
		exit(1);
	}
	close(fd);
	return path;
}

void quiet_log(int, const char *, void *) {}

struct Peer {
	fluid_settings_t *set;
	fluid_synth_t *syn;
	std::vector<float> l, r;
	int block;

	Peer(const std::string &sf, int voices, int blk, int interp) : block(blk)
	{
		set = new_fluid_settings();
		fluid_settings_setnum(set, "synth.sample-rate", RATE);
		fluid_settings_setint(set, "synth.polyphony", voices + 64);
		fluid_settings_setint(set, "synth.reverb.active", 0);
		fluid_settings_setint(set, "synth.chorus.active", 0);
		fluid_settings_setint(set, "synth.cpu-cores", 1);
		fluid_settings_setint(set, "synth.threadsafe-api", 0);
		fluid_settings_setint(set, "synth.midi-channels", 16);
		syn = new_fluid_synth(set);
		int id = fluid_synth_sfload(syn, sf.c_str(), 1);
		if (id == FLUID_FAILED) {
			fprintf(stderr, "the peer does not load the SoundFont\n");
			exit(1);
		}
		// Channel 10 plays the wave too, not drums.
		fluid_synth_set_channel_type(syn, 9, CHANNEL_TYPE_MELODIC);
		fluid_synth_program_select(syn, 9, id, 0, 0);
		fluid_synth_set_interp_method(syn, -1, interp);
		for (int k = 0; k < voices; k++)
			fluid_synth_noteon(syn, voice_chan(k), voice_key(k), 100);
		l.assign((size_t)block, 0);
		r.assign((size_t)block, 0);
	}
	~Peer()
	{
		delete_fluid_synth(syn);
		delete_fluid_settings(set);
	}
	void run() { fluid_synth_write_float(syn, block, l.data(), 0, 1, r.data(), 0, 1); }
	int count() { return fluid_synth_get_active_voice_count(syn); }
};
#endif

struct PathInfo {
	const char *name;
	const struct tone_path *fn;
	int ok;
};

} // namespace

int main(int argc, char **argv)
{
	int reps = 7;
	double secs = 0.25;
	const char *only = "";
	int only_voices = 0, only_block = 0;  // 0: every count
	for (int i = 1; i + 1 < argc; i += 2) {
		if (!strcmp(argv[i], "--reps"))
			reps = std::max(1, atoi(argv[i + 1]));
		else if (!strcmp(argv[i], "--time"))
			secs = std::max(0.01, atof(argv[i + 1]));
		else if (!strcmp(argv[i], "--only"))
			only = argv[i + 1];  // cases whose name holds this text
		else if (!strcmp(argv[i], "--voices"))
			only_voices = atoi(argv[i + 1]);
		else if (!strcmp(argv[i], "--block"))
			only_block = atoi(argv[i + 1]);
	}
	std::vector<int16_t> wave = make_wave();
	const PathInfo paths[] = {
		{"generic", &tone_path_generic, 1},
		{"256-bit", &tone_path_v3, tone_run_v3_ok()},
		{"512-bit", &tone_path_v4, tone_run_v4_ok()},
	};
#ifdef QUORVEL_HAVE_FLUIDSYNTH
	fluid_set_log_function(FLUID_WARN, quiet_log, nullptr);
	fluid_set_log_function(FLUID_INFO, quiet_log, nullptr);
	fluid_set_log_function(FLUID_DBG, quiet_log, nullptr);
	std::string sf = write_soundfont(wave);
	std::vector<std::unique_ptr<Peer>> peers;
#endif
	std::vector<std::unique_ptr<Own>> owns;
	std::vector<Case> cases;
	for (int voices : {64, 256}) {
		for (int block : {64, 256}) {
			if ((only_voices && voices != only_voices) || (only_block && block != only_block))
				continue;
#ifdef QUORVEL_HAVE_FLUIDSYNTH
			for (int interp : {FLUID_INTERP_4THORDER, FLUID_INTERP_7THORDER}) {
				peers.push_back(std::make_unique<Peer>(sf, voices, block, interp));
				Peer *p = peers.back().get();
				cases.push_back({interp == FLUID_INTERP_4THORDER ? "FluidSynth 4-point" : "FluidSynth 7-point",
						 voices, block, interp == FLUID_INTERP_4THORDER, [p] { p->run(); },
						 [p] { return p->count(); }, {}});
			}
#endif
			for (const PathInfo &pi : paths) {
				if (!pi.ok)
					continue;
				owns.push_back(std::make_unique<Own>(wave, voices, block, pi.fn));
				Own *o = owns.back().get();
				cases.push_back({std::string("own ") + pi.name, voices, block, false, [o] { o->run(); },
						 [o] { return o->count(); }, {}});
			}
		}
	}
	cases.erase(std::remove_if(cases.begin(), cases.end(),
				   [only](const Case &c) { return c.name.find(only) == std::string::npos; }),
		    cases.end());
	// Warm up: past the voices' attacks, and every case's counts checked.
	for (Case &c : cases) {
		for (int b = 0; b < RATE / c.block / 2; b++)
			c.block_fn();
		if (c.count_fn() != c.voices) {
			fprintf(stderr, "%s, %d voices: %d sound after the attack\n", c.name.c_str(), c.voices,
				c.count_fn());
			return 1;
		}
	}
	for (int rep = 0; rep < reps; rep++) {
		for (size_t j = 0; j < cases.size(); j++) {
			Case &c = cases[(j + (size_t)rep) % cases.size()];
			long blocks = 0;
			double t0 = now_ns(), t1;
			do {
				for (int b = 0; b < 16; b++)
					c.block_fn();
				blocks += 16;
				t1 = now_ns();
			} while (t1 - t0 < secs * 1e9);
			c.ns.push_back((t1 - t0) / ((double)blocks * c.block * c.voices));
		}
	}
	int failed = 0;
	for (Case &c : cases)
		if (c.count_fn() != c.voices) {
			fprintf(stderr, "%s, %d voices: %d sound at the end\n", c.name.c_str(), c.voices, c.count_fn());
			failed = 1;
		}
	printf("ns per voice and output frame, median of %d interleaved rounds\n", reps);
	printf("%-20s %6s %6s %10s %10s %10s\n", "case", "voices", "block", "median", "min", "ratio");
	double ref = 0;
	for (Case &c : cases) {
		std::vector<double> v = c.ns;
		std::sort(v.begin(), v.end());
		double med = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
		if (c.peer4)
			ref = med;
		// Ratio to the peer's 4-point figure of the same voices and block.
		bool same = false;
		for (Case &d : cases)
			if (d.peer4 && d.voices == c.voices && d.block == c.block)
				same = true;
		if (!same)
			ref = 0;
		if (ref > 0)
			printf("%-20s %6d %6d %10.3f %10.3f %10.2f\n", c.name.c_str(), c.voices, c.block, med, v[0],
			       med / ref);
		else
			printf("%-20s %6d %6d %10.3f %10.3f %10s\n", c.name.c_str(), c.voices, c.block, med, v[0], "-");
	}
#ifdef QUORVEL_HAVE_FLUIDSYNTH
	peers.clear();
	unlink(sf.c_str());
#else
	printf("(built without libfluidsynth: the peer's rows are left out)\n");
#endif
	return failed;
}
