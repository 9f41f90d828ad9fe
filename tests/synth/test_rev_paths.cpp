// Room reverb: every run path this processor has renders the same samples,
// bit for bit, as the portable path always has. Each scenario's output is
// kept as a fingerprint taken from the portable path before any path was
// made faster, so a change that alters the samples on every path at once is
// caught as well as one that splits the paths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "rev/rev.h"
#include "rev/rev_chunk.h"
#include "utils/plugin.h"

// The generic path built without its SSE2 parts (rev_chunk_plain.cpp).
void rev_chunk_plain(struct rev_inst *r, const int32_t *L, const int32_t *R, int32_t *outl,
		     int32_t *outr, int n);

namespace {

const int32_t kOne = 1 << 27;

enum Input { NOISE, LOUD_NOISE, EDGE_NOISE, FULL_SCALE, IMPULSE };

struct Event {
	int frame, ctl, val;
};

struct Scenario {
	const char *name;
	int rateidx;
	int frames;
	std::vector<int> blocks;  // block sizes, repeated
	Input input;
	std::vector<Event> events;  // applied before the first block at or after frame
	uint64_t fingerprint;
};

int32_t input_sample(Input kind, int ch, int i, uint32_t &seed)
{
	seed = seed * 1664525u + 1013904223u;
	int32_t white = (int32_t)seed;
	switch (kind) {
	case NOISE: return (int32_t)(((int64_t)white * (kOne / 4)) >> 31);
	case LOUD_NOISE: return (int32_t)(((int64_t)white * (kOne * 6)) >> 31);
	case EDGE_NOISE: return (int32_t)(((int64_t)white * (kOne * 3 / 2)) >> 31);
	case FULL_SCALE:
		// Square waves at the rails, a different period per channel.
		return (i / (ch ? 37 : 1500)) % 2 ? INT32_MAX : INT32_MIN;
	case IMPULSE: return i % 20000 == ch * 7 ? kOne : 0;
	}
	return 0;
}

// FNV-1a over the interleaved output.
uint64_t render(const Scenario &s, rev_chunk_fn path)
{
	auto *r = (struct rev_inst *)rev_plugin_ops.init(&fx_host_ops, nullptr);
	EXPECT_EQ(rev_plugin_ops.start(r, s.rateidx, 512, nullptr), 1);
	r->chunk = path;
	for (int c = 0; c < REV_NCTLS; c++) {
		struct plugin_ctlinfo ci;
		rev_plugin_ops.ctlinfo(c, &ci);
		rev_plugin_ops.onctl(r, c, ci.def);
	}
	std::vector<int32_t> l(s.frames), rr(s.frames), ol(s.frames), orr(s.frames);
	uint32_t seed = 12345;
	for (int i = 0; i < s.frames; i++) {
		l[i] = input_sample(s.input, 0, i, seed);
		rr[i] = input_sample(s.input, 1, i, seed);
	}
	size_t ev = 0;
	for (int f = 0, b = 0; f < s.frames; b++) {
		for (; ev < s.events.size() && s.events[ev].frame <= f; ev++)
			rev_plugin_ops.onctl(r, s.events[ev].ctl, s.events[ev].val);
		int n = std::min(s.blocks[b % s.blocks.size()], s.frames - f);
		int32_t *in[2] = {&l[f], &rr[f]}, *out[2] = {&ol[f], &orr[f]};
		rev_plugin_ops.run(r, in, out, n);
		f += n;
	}
	rev_plugin_ops.stop(r);
	rev_plugin_ops.done(r);
	uint64_t h = 1469598103934665603ull;
	for (int i = 0; i < s.frames; i++)
		for (int32_t v : {ol[i], orr[i]})
			for (int k = 0; k < 4; k++) {
				h ^= (uint8_t)((uint32_t)v >> (8 * k));
				h *= 1099511628211ull;
			}
	return h;
}

const std::vector<Scenario> &scenarios()
{
	static const std::vector<Scenario> s = {
		{"default room at 48 kHz", 8, 96000, {256}, NOISE, {}, 0x4b3cbb3a2bbb1626ull},
		{"every control moving at 44.1 kHz", 7, 132300, {333, 17, 64, 1}, NOISE,
		 {{10000, REV_MODEL, 0}, {20000, REV_PAN, 3}, {30000, REV_DIST, 4}, {40000, REV_MIX, 127},
		  {45000, REV_DEPTH, 0}, {50000, REV_DECAY, 127}, {60000, REV_HI_FREQ, 127},
		  {70000, REV_MODEL, 2}, {70000, REV_PAN, 16}, {80000, REV_LO_CUT, 90},
		  {90000, REV_HI_FREQ, 0}, {95000, REV_DEPTH, 127}, {100000, REV_BYPASS, 1},
		  {110000, REV_BYPASS, 0}, {115000, REV_DIST, 0}, {120000, REV_MODEL, 1}},
		 0x80110388cc056268ull},
		{"large, long and wet at 96 kHz", 11, 192000, {1000, 3, 4096}, NOISE,
		 {{0, REV_MODEL, 2}, {0, REV_DECAY, 127}, {0, REV_MIX, 127}, {0, REV_DEPTH, 127}},
		 0x33d22fb26aa3d307ull},
		{"rails at every setting that builds up", 8, 96000, {512}, FULL_SCALE,
		 {{0, REV_MIX, 127}, {0, REV_DEPTH, 127}, {0, REV_DECAY, 127}, {0, REV_HI_FREQ, 127},
		  {30000, REV_MODEL, 2}, {60000, REV_LO_CUT, 127}},
		 0x71439c05cf9ee11bull},
		{"noise far beyond full scale", 8, 96000, {128, 7}, LOUD_NOISE,
		 {{0, REV_MIX, 127}, {0, REV_DEPTH, 100}, {0, REV_DECAY, 127}, {40000, REV_PAN, 0}},
		 0x6dccc6c7ee6f84f3ull},
		// Chunks on both sides of the bound on 32-bit sums.
		{"noise where sums come near 32 bits", 8, 96000, {256}, EDGE_NOISE,
		 {{0, REV_MIX, 127}, {0, REV_DECAY, 127}, {0, REV_HI_FREQ, 127}},
		 0x2dba7f26ce97c89full},
		{"impulses at 8 kHz, small room", 0, 40000, {64, 65, 2}, IMPULSE,
		 {{0, REV_MODEL, 0}, {15000, REV_DECAY, 10}}, 0x13de6a3667c48f0ull},
		{"impulses at 192 kHz", 14, 100000, {2048}, IMPULSE, {{50000, REV_PAN, 12}},
		 0x3599efafd4540479ull},
	};
	return s;
}

// Every path, and the fingerprint each must reproduce; the generic path
// also as processors without SSE2 build it.
TEST(SynthRevPaths, EveryPathRendersWhatThePortablePathAlwaysRendered)
{
	const char *names[REV_NPATHS + 1] = {"generic", "256-bit", "512-bit", "generic without SSE2"};
	int ran = 0;
	for (int p = 0; p <= REV_NPATHS; p++) {
		rev_chunk_fn fn = p < REV_NPATHS ? rev_chunk_path(p) : &rev_chunk_plain;
		if (!fn)
			continue;
		ran++;
		for (const auto &s : scenarios()) {
			uint64_t h = render(s, fn);
			EXPECT_EQ(h, s.fingerprint)
				<< names[p] << ", " << s.name << ": 0x" << std::hex << h;
		}
	}
	EXPECT_GE(ran, 2);
}

// Settings no control reaches, set straight in the running reverb, that take
// the faster paths off their shortcuts (each path against the plain build): reflection gains whose sums leave the
// bound the 256-bit path's sums need, and reflection low-passes that
// overshoot (coefficient above one).
struct Poke {
	const char *name;
	Input input;
	int32_t gain;  // every reflection gain's goal; 0: untouched
	int32_t coef;  // the low-passes of reflection lines 1 and 2; 0: untouched
};

uint64_t render_poked(const Poke &pk, rev_chunk_fn path)
{
	auto *r = (struct rev_inst *)rev_plugin_ops.init(&fx_host_ops, nullptr);
	EXPECT_EQ(rev_plugin_ops.start(r, 8, 256, nullptr), 1);
	r->chunk = path;
	for (int c = 0; c < REV_NCTLS; c++) {
		struct plugin_ctlinfo ci;
		rev_plugin_ops.ctlinfo(c, &ci);
		rev_plugin_ops.onctl(r, c, ci.def);
	}
	const int frames = 48000, block = 256;
	std::vector<int32_t> l(block), rr(block), ol(block), orr(block);
	uint32_t seed = 777;
	uint64_t h = 1469598103934665603ull;
	for (int f = 0; f < frames; f += block) {
		if (f == 8192) {
			for (int t = 0; t < REV_NREFTAPS && pk.gain; t++)
				for (int e = 0; e < 4; e++)
					r->tap[t].g[e].goal = pk.gain;
			for (int k = 1; k < REV_NREFLINES && pk.coef; k++)
				r->ref[k].lpm.c = r->ref[k].lps.c = pk.coef;
		}
		for (int i = 0; i < block; i++) {
			l[i] = input_sample(pk.input, 0, f + i, seed);
			rr[i] = input_sample(pk.input, 1, f + i, seed);
		}
		int32_t *in[2] = {l.data(), rr.data()}, *out[2] = {ol.data(), orr.data()};
		rev_plugin_ops.run(r, in, out, block);
		for (int i = 0; i < block; i++)
			for (int32_t v : {ol[i], orr[i]})
				for (int k = 0; k < 4; k++) {
					h ^= (uint8_t)((uint32_t)v >> (8 * k));
					h *= 1099511628211ull;
				}
	}
	rev_plugin_ops.stop(r);
	rev_plugin_ops.done(r);
	return h;
}

TEST(SynthRevPaths, EveryPathMatchesThePortableOneOffItsShortcuts)
{
	const Poke pokes[] = {
		{"reflection gains of four, at the rails", FULL_SCALE, kOne * 4, 0},
		{"overshooting reflection low-passes", NOISE, 0, kOne / 4 * 7},
		{"both", FULL_SCALE, kOne * 3, kOne / 4 * 7},
	};
	const char *names[REV_NPATHS] = {"generic", "256-bit", "512-bit"};
	for (const Poke &pk : pokes) {
		// The plain build has no shortcut to leave.
		const uint64_t want = render_poked(pk, rev_chunk_plain);
		for (int p = 0; p < REV_NPATHS; p++)
			if (rev_chunk_fn fn = rev_chunk_path(p))
				EXPECT_EQ(render_poked(pk, fn), want) << names[p] << ", " << pk.name;
	}
}

// The vector paths' crossover takes its coefficient to lie in [0, 1].
TEST(SynthRevPaths, CrossoverCoefficientsLieBetweenZeroAndOne)
{
	for (int k = 0; k < 128; k++)
		for (int rate = 0; rate < REV_NRATES; rate++) {
			EXPECT_GE(rev_bypasspars[k][rate][0], 0) << k << ", " << rate;
			EXPECT_LE(rev_bypasspars[k][rate][0], kOne) << k << ", " << rate;
		}
}

// A chunk must be shorter than every network delay, or the delays' lower
// bound (one chunk) would lengthen the shortest of them and change the room.
TEST(SynthRevPaths, EveryNetworkDelayIsAtLeastOneChunk)
{
	for (int m = 0; m < 3; m++)
		for (int side = 0; side < 2; side++)
			for (int j = 0; j < REV_NLINES; j++)
				for (int rate = 0; rate < REV_NRATES; rate++)
					EXPECT_GE(rev_delaypars[m][side][j][1 + rate], REV_CHUNK)
						<< m << ", " << side << ", " << j << ", " << rate;
}

TEST(SynthRevPaths, PortablePathAlwaysExistsAndStartPicksTheFastest)
{
	EXPECT_EQ(rev_chunk_path(REV_PATH_GENERIC), &rev_chunk_generic);
	EXPECT_EQ(rev_chunk_path(-1), nullptr);
	EXPECT_EQ(rev_chunk_path(REV_NPATHS), nullptr);
	rev_chunk_fn best = rev_chunk_generic;
	for (int p = 0; p < REV_NPATHS; p++)
		if (rev_chunk_fn fn = rev_chunk_path(p))
			best = fn;
	EXPECT_EQ(rev_chunk_best(), best);
	auto *r = (struct rev_inst *)rev_plugin_ops.init(&fx_host_ops, nullptr);
	ASSERT_EQ(rev_plugin_ops.start(r, 8, 256, nullptr), 1);
	EXPECT_EQ(r->chunk, best);
	rev_plugin_ops.stop(r);
	rev_plugin_ops.done(r);
}

}  // namespace
