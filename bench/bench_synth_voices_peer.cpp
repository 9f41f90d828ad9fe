// The synthesizer side by side with FluidSynth, in one program: the whole
// engine (MIDI in, events, envelopes, LFOs, resampler, filter, gains and the
// mix into the output) beside FluidSynth's synthesizer playing the same sound
// (the same looped wave, written here into a SoundFont for the peer, through
// a resonant low-pass with a vibrato and a tremolo), the same keys, the same
// block size, 48 kHz, 64 and 256 held voices; the effects are off on both
// sides. Prints the cost of one voice for one output frame in ns for every
// render path this processor runs, and its ratio to the peer's with 4-point
// interpolation.
//
//   taskset -c N build/bench/bench_synth_voices_peer [--reps R] [--time S] [--only TEXT]
//                                                    [--voices V] [--block B]
//                                                    [--count] [--where]
//
// Every case is measured once a round, in an order rotated from round to
// round, R rounds (default 9) of S seconds (default 0.2) each; each ratio
// is taken within a round, and the median over the rounds is printed with
// its quartiles and extremes. --count prints instead the instructions one
// voice takes for one frame, counted exactly by single-stepping blocks of
// every case over an LFO segment (slow: minutes for the larger cases, so
// pick them with --only, --voices and --block); --where adds where they go,
// by function.
// Without libfluidsynth at build time the peer's rows are left out.
#include <algorithm>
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

#include "bench_rounds.h"
#include "bench_steps.h"
#include "bench_synth_library.h"
#include "synth/tone.h"
#include "synth/tone_run.h"

#ifdef QUORVEL_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace {

const int RATE = 48000;
const int ROOT = 69;        // the wave's own pitch
const int LEAD = 1200;      // samples before the loop
const int LOOP = 48000;     // loop length: 200 periods of 240 samples
const int NOTES = 64;       // the engine's polyphony
const int VELOCITY = 100;
// Frames between two note-ons: the notes' LFO events (every 375 frames at
// the default LFO time) then fall evenly over the blocks, as they do in
// music, not all in one.
const int STAGGER = 6;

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

// Note n: keys 40..87 as in the engine's benchmark, 29 semitones below the
// root to 18 above, on channels that keep each (channel, key) pair unique.
int note_key(int n)
{
	return 40 + n % 48;
}

int note_chan(int n)
{
	return n / 48;
}

// 256 voices are our 64 notes of a four-layer patch; the peer plays each
// layer as a note of its own, copy c of note n on channels 2c and 2c + 1.
int peer_chan(int k)
{
	return 2 * (k / NOTES) + note_chan(k % NOTES);
}

// Our patches: program 0 one layer, program 1 four (a hair apart in pitch,
// so each a tone of its own), every layer the same sound.
const char *conf_text =
	"wav peer { map { data \"peer.raw\"\n"
	"  loop 48000\n"
	"  pitch 69\n"
	"}\n"
	"}\n"
	"patch 0 \"one\" {\n"
	"  layer a { wav peer\n  filt lowpass\n  cut.base 100\n  res.base 20\n  pitch.lfo 0.2\n  vol.lfo 3\n  }\n"
	"}\n"
	"patch 1 \"four\" {\n"
	"  layer a { wav peer\n  filt lowpass\n  cut.base 100\n  res.base 20\n  pitch.lfo 0.2\n  vol.lfo 3\n  }\n"
	"  layer b { wav peer\n  filt lowpass\n  cut.base 100\n  res.base 20\n  pitch.lfo 0.2\n  vol.lfo 3\n"
	"    pitch.base 64.05\n  }\n"
	"  layer c { wav peer\n  filt lowpass\n  cut.base 100\n  res.base 20\n  pitch.lfo 0.2\n  vol.lfo 3\n"
	"    pitch.base 63.95\n  }\n"
	"  layer d { wav peer\n  filt lowpass\n  cut.base 100\n  res.base 20\n  pitch.lfo 0.2\n  vol.lfo 3\n"
	"    pitch.base 64.1\n  }\n"
	"}\n";

/*
 * Our side: the engine as a host runs it, its controls at their defaults
 * but the sends (0, as the peer's effects are off) and its effects stopped.
 */
struct Own {
	const struct plugin_ops *o = &synth_plugin_ops;
	void *s;
	std::vector<int32_t> l, r;
	int block;
	const struct tone_path *path;

	Own(int voices, int blk, const struct tone_path *p) : l((size_t)blk), r((size_t)blk), block(blk), path(p)
	{
		s = bench_synth::start_engine(block);
		o->onctl(s, 3, 0);  // reverb send
		o->onctl(s, 4, 0);  // chorus send
		struct synth_state *st = (struct synth_state *)s;
		for (struct synth_fx &fx : st->fx) {
			if (fx.started)
				fx.ops->stop(fx.inst);
			fx.started = 0;
		}
		const int prog = voices > NOTES ? 1 : 0;
		for (int c = 0; c < 2; c++) {
			uint8_t m[2] = {(uint8_t)(0xc0 | c), (uint8_t)prog};
			o->midi(s, m, 2);
		}
		int32_t *bus[2] = {l.data(), r.data()};
		for (int n = 0; n < NOTES; n++) {
			uint8_t m[3] = {(uint8_t)(0x90 | note_chan(n)), (uint8_t)note_key(n), VELOCITY};
			o->midi(s, m, 3);
			o->run(s, nullptr, bus, STAGGER);
		}
	}
	~Own()
	{
		o->stop(s);
		o->done(s);
	}
	void run()
	{
		const struct tone_path *saved = tone_path;
		tone_path = path;
		std::fill(l.begin(), l.end(), 0);
		std::fill(r.begin(), r.end(), 0);
		int32_t *bus[2] = {l.data(), r.data()};
		o->run(s, nullptr, bus, block);
		tone_path = saved;
	}
	// The tones that sound.
	int count() const
	{
		const struct synth_state *st = (const struct synth_state *)s;
		int n = 0;
		for (const struct synth_chan &ch : st->chan)
			for (const struct synth_note *nt = ch.notes; nt; nt = nt->next)
				for (const struct tone *t : nt->tones)
					n += t != nullptr;
		return n;
	}
};

#ifdef QUORVEL_HAVE_FLUIDSYNTH
/*
 * The peer's side: a SoundFont of one preset, one instrument, one sample (the
 * same wave, looped continuously, root key ROOT), full sustain, with the
 * filter and the LFOs of our patch.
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
	// Our patch's sound: a low-pass at key 100 (10000 cents) with a little
	// resonance, a vibrato of 20 cents and a tremolo of 1 dB, both at 4 Hz
	// (-1238 cents), as ours at its default LFO time.
	const int gens[][2] = {{8, 10000}, {9, 16}, {6, 20}, {24, -1238}, {13, 10}, {22, -1238},
			       {54, 1} /* loops continuously */, {53, 0} /* sample 0, last */};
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
	ibag.u16((int)(sizeof gens / sizeof gens[0])), ibag.u16(0);
	imod.name("", 10);
	for (const auto &g : gens)
		igen.u16(g[0]), igen.u16(g[1]);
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
		fluid_synth_set_interp_method(syn, -1, interp);
		l.assign((size_t)block, 0);
		r.assign((size_t)block, 0);
		for (int n = 0; n < NOTES; n++) {
			for (int k = n; k < voices; k += NOTES)
				fluid_synth_noteon(syn, peer_chan(k), note_key(n), VELOCITY);
			fluid_synth_write_float(syn, STAGGER, l.data(), 0, 1, r.data(), 0, 1);
		}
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

// One case of the table: renders one block, and says how many voices sound.
struct Case {
	bench_rounds::Case c;
	int voices, block;
	bool peer4;  // the reference of its (voices, block) group
	std::function<void()> block_fn;
	std::function<int()> count_fn;
};

} // namespace

int main(int argc, char **argv)
{
	int reps = 9;
	double secs = 0.2;
	std::string only;  // cases whose name holds this text
	int only_voices = 0, only_block = 0;  // 0: every count
	bool count = false, where = false;
	for (int i = 1; i < argc; i++) {
		const std::string a = argv[i];
		if (bench_rounds::take_flag(a, count, where))
			continue;
		if (i + 1 >= argc) {
			fprintf(stderr, "%s: %s wants a value\n", argv[0], argv[i]);
			return 2;
		}
		const char *v = argv[++i];
		if (bench_rounds::take_option(a, v, reps, secs, only))
			continue;
		if (a == "--voices")
			only_voices = atoi(v);
		else if (a == "--block")
			only_block = atoi(v);
		else {
			fprintf(stderr, "%s: unknown option %s\n", argv[0], a.c_str());
			return 2;
		}
	}
	std::vector<int16_t> wave = make_wave();
	bench_synth::Library lib(conf_text, "peer.raw", wave);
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
				cases.push_back({{interp == FLUID_INTERP_4THORDER ? "FluidSynth 4-point" : "FluidSynth 7-point",
						  {}, {}},
						 voices, block, interp == FLUID_INTERP_4THORDER, [p] { p->run(); },
						 [p] { return p->count(); }});
			}
#endif
			for (const PathInfo &pi : paths) {
				if (!pi.ok)
					continue;
				owns.push_back(std::make_unique<Own>(voices, block, pi.fn));
				Own *o = owns.back().get();
				cases.push_back({{std::string("engine ") + pi.name, {}, {}}, voices, block, false,
						 [o] { o->run(); }, [o] { return o->count(); }});
			}
		}
	}
	cases.erase(std::remove_if(cases.begin(), cases.end(),
				   [&only](const Case &c) { return c.c.name.find(only) == std::string::npos; }),
		    cases.end());
	// Warm up: past the voices' attacks, and every case's counts checked.
	for (Case &c : cases) {
		for (int b = 0; b < RATE / c.block / 2; b++)
			c.block_fn();
		if (c.count_fn() != c.voices) {
			fprintf(stderr, "%s, %d voices: %d sound after the attack\n", c.c.name.c_str(), c.voices,
				c.count_fn());
			return 1;
		}
	}
	if (count) {
		printf("instructions per voice and output frame, counted over 375 frames or more\n");
		printf("%-20s %6s %6s %12s\n", "case", "voices", "block", "instructions");
		for (Case &c : cases) {
			// Blocks that span an LFO segment, so that every tone's events
			// count once.
			const int blocks = (375 + c.block - 1) / c.block;
			bench_steps::Where w;
			const std::function<void()> fn = c.block_fn;
			const long n = bench_steps::count([fn, blocks] {
				for (int b = 0; b < blocks; b++)
					fn();
			}, where ? &w : nullptr);
			const double per = (double)c.voices * c.block * blocks;
			printf("%-20s %6d %6d %12.1f\n", c.c.name.c_str(), c.voices, c.block, n < 0 ? -1.0 : (double)n / per);
			if (where)
				bench_steps::print_where(w, per, 0.5);
			fflush(stdout);
		}
		return 0;
	}
	std::vector<bench_rounds::Case *> all;
	for (Case &c : cases) {
		const double per = (double)c.voices * c.block;
		std::function<void()> fn = c.block_fn;
		c.c.measure = [fn, per](double s) { return bench_rounds::seconds_per_call(fn, s) * 1e9 / per; };
		all.push_back(&c.c);
	}
	bench_rounds::run(all, reps, secs);
	int failed = 0;
	for (Case &c : cases)
		if (c.count_fn() != c.voices) {
			fprintf(stderr, "%s, %d voices: %d sound at the end\n", c.c.name.c_str(), c.voices, c.count_fn());
			failed = 1;
		}
	printf("Whole engine and FluidSynth, 48 kHz, effects off; %d interleaved rounds of %.2f s a case\n", reps,
	       secs);
	for (int voices : {64, 256})
		for (int block : {64, 256}) {
			const Case *ref = nullptr;
			bool any = false;
			for (const Case &c : cases)
				if (c.voices == voices && c.block == block) {
					any = true;
					if (c.peer4)
						ref = &c;
				}
			if (!any)
				continue;
			char title[64];
			snprintf(title, sizeof title, "%d voices, blocks of %d: ns a voice-frame", voices, block);
			printf("\n");
			bench_rounds::header(title, 46);
			for (const Case &c : cases)
				if (c.voices == voices && c.block == block)
					bench_rounds::row("  ", c.c.name, 44, c.c.v, "%.3f");
			if (!ref)
				continue;
			printf("  / FluidSynth 4-point within each round\n");
			for (const Case &c : cases)
				if (c.voices == voices && c.block == block && &c != ref)
					bench_rounds::row("    ", c.c.name, 42, bench_rounds::ratios(c.c.v, ref->c.v),
							  "%.2f");
		}
#ifdef QUORVEL_HAVE_FLUIDSYNTH
	peers.clear();
	unlink(sf.c_str());
#else
	printf("(built without libfluidsynth: the peer's rows are left out)\n");
#endif
	return failed;
}
