// The render loop against a plain model of the resampler and filter, and
// its independence from how the host cuts the stream into blocks. The loop
// is tuned for speed; these pin its output to the sample.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "synth/patch.h"
#include "synth/pool.h"
#include "synth/tone.h"
#include "synth/tone_run.h"
#include "synth/wave.h"
#include "tone_units.h"

namespace {

// The windowed-sinc kernel, computed the way the tables are.
struct Kernel {
	int32_t k[516] = {};
	Kernel()
	{
		for (int i = 0; i <= 512; i++) {
			double t = (i - 256) / 64.0, u = 0.75 * t;
			double sinc = u == 0 ? 1.0 : sin(M_PI * u) / (M_PI * u);
			double win = 0.42 + 0.5 * cos(M_PI * t / 4) + 0.08 * cos(M_PI * t / 2);
			k[i] = (int32_t)(134217728.0 * 0.75 * sinc * win);
		}
	}
};

// n frames of a freshly started tone, before its first event, the slow way:
// every tap interpolated, one sample at a time.
void model(const struct tone *t, const struct wave *w, int n, std::vector<int32_t> out[4])
{
	static const Kernel K;
	int64_t freq = t->freq, left = t->left, right = t->right, F = t->F, Q = t->Q;
	int64_t phase = 1 << 22, pos = 0, x1 = 0, x2 = 0, s1 = 0, s2 = 0;
	int32_t ring[256] = {};
	int rp = 0;

	for (int b = 0; b < 4; b++)
		out[b].assign(n, 0);
	for (int i = 0; i < n; i++) {
		while (phase >= (1 << 22)) {
			if (pos >= w->len)
				pos -= w->loop;
			rp = (rp - 1) & 255;
			ring[rp] = w->data[pos++] * 32;
			phase -= 1 << 22;
		}
		int64_t h = freq >= (1 << 22) ? ((int64_t)1 << 49) / freq : (int64_t)1 << 27;
		int64_t l = (phase * h) >> 22, sum = 0;
		for (int r = rp; l < ((int64_t)8 << 27); l += h, r = (r + 1) & 255) {
			int64_t idx = l >> 21;
			int64_t k = K.k[idx] + (((int64_t)(K.k[idx + 1] - K.k[idx]) * (l & 0x1fffff)) >> 21);
			sum += ring[r] * k;
		}
		int64_t y = ((sum >> 27) * h) >> 27;
		int64_t a = x1 + x2, b = y - a;
		int64_t acc = F * ((x1 & t->m1) - (s1 >> 27)) - Q * (s2 >> 27) + ((x2 & t->m2) << 27);
		s1 += s2;
		s2 += F * (acc >> 27) + (((b - x2) & t->m3) << 27);
		int64_t o = s1 >> 20;
		x1 = a;
		x2 = b;
		int64_t g = (o * left) >> 27, gr = (o * right) >> 27;
		out[0][i] = (int32_t)g;
		out[1][i] = (int32_t)gr;
		out[2][i] = (int32_t)(((g + gr) * t->rev) >> 27);
		out[3][i] = (int32_t)(((g + gr) * t->cho) >> 27);
		freq += t->freq_step;
		left += t->left_step;
		right += t->right_step;
		F += t->F_step;
		Q += t->Q_step;
		phase += freq;
	}
}

// The copies of the run, generic first; each test runs on every one this
// processor can execute.
struct RunPath {
	const char *name;
	const struct tone_path *fn;
	int (*ok)(void);
};
int always(void) { return 1; }
} // namespace
// The generic copy built without vector code, as other processors run it.
extern const struct tone_path tone_path_plain;
namespace {
const RunPath run_paths[] = {
	{"Generic", &tone_path_generic, always},
	{"Plain", &tone_path_plain, always},
	{"Avx2", &tone_path_v3, tone_run_v3_ok},
	{"Avx512", &tone_path_v4, tone_run_v4_ok},
};

struct RenderFixture : ::testing::TestWithParam<int> {
	struct pool tones, hooks;
	const struct tone_path *saved = tone_path;
	struct wave w;
	std::vector<int16_t> data;
	int32_t pars[PATCH_NPARS];

	void SetUp() override
	{
		const RunPath &p = run_paths[GetParam()];
		if (!p.ok())
			GTEST_SKIP() << "this processor does not run the " << p.name << " path";
		tone_path = p.fn;
		pool_init(&tones, "tone", sizeof(struct tone), 2);
		pool_init(&hooks, "hook", sizeof(struct tone_hook), 64);
		std::vector<char> mem(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
		struct patch *pt = (struct patch *)mem.data();
		patch_init(pt, 0);
		memcpy(pars, pt->layers[0].pars, sizeof(pars));
		// A bright, uneven wave: two partials and a slow sweep, looped.
		data.resize(5000);
		for (size_t i = 0; i < data.size(); i++)
			data[i] = (int16_t)lrint(9000 * sin(0.05 * i) + 5000 * sin(1.9 * i) +
						 3000 * sin(1e-4 * i * i));
		memset(&w, 0, sizeof(w));
		w.data = data.data();
		w.len = (int)data.size();
		w.loop = w.len;
		w.pitch = fp(60);
		w.vol = fp(127);
		w.path = (char *)"render.raw";
	}
	void TearDown() override
	{
		tone_path = saved;
		if (IsSkipped())
			return;
		pool_done(&tones);
		pool_done(&hooks);
	}
	struct tone *make(int rateidx, int filt)
	{
		struct tone *t = tone_new(&tones, &hooks, rateidx, &w, pars, OUTPUT_MAIN);
		EXPECT_NE(t, nullptr);
		tone_setfilt(t, filt);
		tone_setrev(t, fp(-6));
		tone_setcho(t, fp(-30));
		tone_start(t, 500000);
		return t;
	}
	// Renders frames [from, to) of the four buses in blocks of at most b.
	static int render(struct tone *t, std::vector<int32_t> out[4], int from, int to, int b)
	{
		int alive = 1;
		for (int i = from; i < to && alive; i += b) {
			int32_t *bus[4] = {&out[0][i], &out[1][i], &out[2][i], &out[3][i]};
			alive = tone_render(t, bus, to - i < b ? to - i : b);
		}
		return alive;
	}
};

} // namespace

// Pitches from below the wave's speed to near the widest kernel the ring
// holds, ramps of frequency, gain and coefficients, every filter kind.
TEST_P(RenderFixture, MatchesModelBeforeFirstEvent)
{
	struct Case {
		double up, pitchlfo;
		int filt;
		double cut, res;
		int rate;
	} cases[] = {
		{-13.3, 0, FILTER_LOWPASS, 80, 20, RATE_48},
		{-0.02, 0.5, FILTER_PEAK, 100, 100, RATE_48},  // crosses the wave's speed
		{0, 0, FILTER_OFF, 0, 0, RATE_48},
		{0.7, 0.3, FILTER_HIGHPASS, 60, 90, RATE_441},
		{12, 0, FILTER_BANDPASS, 90, 60, RATE_48},
		{31, 1, FILTER_BANDREJECT, 110, 40, RATE_48},
		{59, 0, FILTER_LOWPASS, 126.5, 127, RATE_48},
		{5, 2, FILTER_PEAK, 70, 110, RATE_96},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "up " << c.up << " filter " << c.filt << " rate " << c.rate);
		pars[PAR_INDEX(PAR_PITCH, MOD_BASE)] = fp(60 + c.up);
		pars[PAR_INDEX(PAR_PITCH, MOD_LFO)] = fp(c.pitchlfo);
		pars[PAR_INDEX(PAR_CUT, MOD_BASE)] = fp(c.cut);
		pars[PAR_INDEX(PAR_CUT, MOD_LFO)] = fp(20);
		pars[PAR_INDEX(PAR_RES, MOD_BASE)] = fp(c.res);
		pars[PAR_INDEX(PAR_VOL, MOD_LFO)] = fp(6);
		pars[PAR_INDEX(PAR_PAN, MOD_LFO)] = fp(40);
		struct tone *t = make(c.rate, c.filt);
		ASSERT_NE(t->hooks, nullptr);
		int n = t->hooks->delay;
		ASSERT_GT(n, 200);
		if (c.pitchlfo != 0)
			EXPECT_NE(t->freq_step, 0);
		EXPECT_NE(t->left_step, 0);
		std::vector<int32_t> want[4], got[4];
		model(t, &w, n, want);
		for (auto &g : got)
			g.assign(n, 0);
		ASSERT_TRUE(render(t, got, 0, n, 64));
		for (int b = 0; b < 4; b++)
			for (int i = 0; i < n; i++)
				ASSERT_EQ(got[b][i], want[b][i]) << "bus " << b << " frame " << i;
		tone_del(t);
	}
}

// Events, a release and the end of an unlooped wave land on the same
// samples however the stream is cut into blocks.
TEST_P(RenderFixture, BlockSizeDoesNotMatter)
{
	const int N = 30000, REL = 15000;
	for (int p = 0; p < PATCH_NPARAMS; p++) {
		pars[PAR_INDEX(p, MOD_LFO)] = fp(p == PAR_PITCH ? 0.7 : 9);
		pars[PAR_INDEX(p, MOD_LFOTIME)] = fp(40 + 5 * p);
	}
	int32_t *v = pars + PAR_INDEX(PAR_VOL, 0);
	v[MOD_ILEVEL] = LEVEL_SILENCE;
	v[MOD_ATIME] = fp(40);
	v[MOD_ALEVEL] = 0;
	v[MOD_DTIME] = fp(50);
	v[MOD_DLEVEL] = fp(-10);
	v[MOD_SLEVEL] = fp(-10);
	v[MOD_RTIME] = fp(80);  // longer than the rest of the run
	pars[PAR_INDEX(PAR_PITCH, MOD_BASE)] = fp(60.4);
	pars[PAR_INDEX(PAR_CUT, MOD_BASE)] = fp(95);
	pars[PAR_INDEX(PAR_RES, MOD_BASE)] = fp(70);

	std::vector<int16_t> looped = data, once(25000);
	for (size_t i = 0; i < once.size(); i++)
		once[i] = data[i % data.size()];
	for (int unlooped = 0; unlooped < 2; unlooped++) {
		if (unlooped) {
			data = once;  // at 1.02 times its speed it ends after the release began
			w.data = data.data();
			w.len = (int)data.size();
			w.loop = 0;
		}
		std::vector<int32_t> ref[4];
		int ref_alive = 0;
		for (int b : {N, 1, 64, 1000, 333}) {
			SCOPED_TRACE(testing::Message() << "blocks of " << b << (unlooped ? ", unlooped" : ""));
			std::vector<int32_t> out[4];
			for (auto &o : out)
				o.assign(N, 0);
			struct tone *t = make(RATE_48, FILTER_LOWPASS);
			int alive = render(t, out, 0, REL, b);
			ASSERT_TRUE(alive);
			ASSERT_EQ(tone_rel(t), 1);
			alive = render(t, out, REL, N, b);
			tone_del(t);
			if (b == N) {
				for (int k = 0; k < 4; k++)
					ref[k] = out[k];
				ref_alive = alive;
				EXPECT_NE(ref[0][REL + 100], 0);
				continue;
			}
			EXPECT_EQ(alive, ref_alive);
			for (int k = 0; k < 4; k++)
				for (int i = 0; i < N; i++)
					ASSERT_EQ(out[k][i], ref[k][i]) << "bus " << k << " frame " << i;
		}
		if (unlooped)
			EXPECT_EQ(ref_alive, 0);
	}
	data = looped;
	EXPECT_EQ(hooks.used, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, RenderFixture, ::testing::Values(0, 1, 2, 3),
			 [](const ::testing::TestParamInfo<int> &i) { return run_paths[i.param].name; });

// The path chosen at start is the widest this processor runs.
TEST(ToneRenderPaths, WidestPathIsChosen)
{
	const struct tone_path *want = tone_run_v4_ok() ? &tone_path_v4 : tone_run_v3_ok() ? &tone_path_v3 : &tone_path_generic;
	EXPECT_EQ(tone_path, want);
}

// The generic path's vectors take the kernel apart on the strength of its
// sizes: differences within +/-2^23 (made unsigned by adding 2^23), the
// eight entries of a narrow frame adding up to less than 2^28 (their 16-bit
// halves' sums then fit 32 bits), and the entries the widest kernel meets,
// at least two apart, to less than 2^33 (sums of products with 21-bit
// samples stay exact in doubles). A kernel that outgrew them would give other
// samples on that path only where the waves are loud.
TEST(ToneRenderPaths, KernelFitsTheGenericVectors)
{
	auto size = [](int i) { return std::max(std::abs((int64_t)tone_kpair[i][0]),
						 std::abs((int64_t)tone_kpair[i][0] + tone_kpair[i][1])); };
	for (int i = 0; i < 516; i++)
		ASSERT_LT(std::abs((int64_t)tone_kpair[i][1]), (int64_t)1 << 23) << "entry " << i;
	for (int row = 0; row < 64; row++) {
		int64_t sum = 0;
		for (int j = 0; j < 8; j++)
			sum += size(row + 64 * j);
		EXPECT_LT(sum, (int64_t)1 << 28) << "row " << row;
	}
	// The most any set of entries at least two apart adds up to.
	int64_t before = 0, best = 0;
	for (int i = 0; i < 512; i++) {
		int64_t with = before + size(i);
		before = best;
		best = std::max(best, with);
	}
	EXPECT_LT(best, (int64_t)1 << 33);
}

namespace {

// Renders a tone of wave w with layer parameters p on every path this
// processor runs, in blocks of 64 over buses that start at zero or near
// full scale (full), releasing it at frame rel (none when negative);
// expects the samples and the frame the tone ends at to be the generic
// path's. Returns the generic path's end; hash gets a digest of its
// samples.
int expect_paths_agree(const struct wave &w, const int32_t *p, int filt, int rate, int32_t send, int frames,
		       int rel, bool full, uint64_t *hash = nullptr)
{
	struct pool tones, hooks;
	pool_init(&tones, "tone", sizeof(struct tone), 1);
	pool_init(&hooks, "hook", sizeof(struct tone_hook), 64);
	const struct tone_path *saved = tone_path;
	std::vector<int32_t> ref[4];
	int ref_end = 0;
	for (const RunPath &path : run_paths) {
		if (!path.ok())
			continue;
		SCOPED_TRACE(path.name);
		tone_path = path.fn;
		std::vector<int32_t> out[4];
		for (int b = 0; b < 4; b++)
			out[b].assign(frames, !full ? 0 : b == 0 ? INT32_MAX - 5 : b == 1 ? INT32_MIN + 5 : b == 2 ? 1 << 30 : 0);
		struct tone *t = tone_new(&tones, &hooks, rate, &w, p, OUTPUT_MAIN);
		EXPECT_NE(t, nullptr);
		if (t == nullptr)
			break;
		tone_setfilt(t, filt);
		tone_setrev(t, send);
		tone_setcho(t, send);
		tone_start(t, 500000);
		int end = frames, alive = 1;
		for (int i = 0; i < frames && alive; i += 64) {
			if (i == rel && !tone_rel(t)) {
				end = i;
				break;
			}
			int32_t *bus[4] = {&out[0][i], &out[1][i], &out[2][i], &out[3][i]};
			alive = tone_render(t, bus, frames - i < 64 ? frames - i : 64);
			if (!alive)
				end = i;
		}
		tone_del(t);
		if (path.fn == &tone_path_generic) {
			for (int b = 0; b < 4; b++)
				ref[b] = out[b];
			ref_end = end;
			if (hash) {
				*hash = 14695981039346656037ull;
				for (int b = 0; b < 4; b++)
					for (int32_t x : out[b])
						*hash = (*hash ^ (uint32_t)x) * 1099511628211ull;
			}
			continue;
		}
		EXPECT_EQ(end, ref_end);
		for (int b = 0; b < 4; b++) {
			auto diff = std::mismatch(out[b].begin(), out[b].end(), ref[b].begin());
			if (diff.first != out[b].end()) {
				ADD_FAILURE() << "bus " << b << " frame " << (diff.first - out[b].begin());
				break;
			}
		}
	}
	tone_path = saved;
	EXPECT_EQ(hooks.used, 0u);
	pool_done(&tones);
	pool_done(&hooks);
	return ref_end;
}

// Full-scale square waves through resonant filters at the extremes of pitch
// and rate, where the bounds of the filter state and the bus saturation
// come into play.
struct Extreme {
	double pitch, cut, res, lfo;
	int filt, rate;
	// Sends off and full. The full ones were taken before the run was tuned
	// for speed. The ones with the sends off were taken again once the
	// silence mark stopped sending at the level table's lowest step (-120 dB):
	// the send buses now keep what they held, left and right are as before.
	uint64_t hash[2];
};

const Extreme extremes[] = {
	{200, 127, 127, 2, FILTER_PEAK, 14, {0xeba8c0b6a31ea8b4ull, 0x2a8e64f850c03644ull}},
	{-100, 0, 127, 0, FILTER_BANDPASS, 0, {0xa71db0fde1ced06eull, 0x66ea0a27942ec6e6ull}},
	{64, 126, 127, 5, FILTER_HIGHPASS, 8, {0xd569dfd6fc3fd1d1ull, 0xfd3573048d9ba38cull}},
	{120, 60, 127, 1, FILTER_BANDREJECT, 3, {0xe4d5a5a635531e4aull, 0x87e3f89095ed1342ull}},
	{90, 127, 127, 0.5, FILTER_LOWPASS, 8, {0x493a981d315d0262ull, 0x2ea441a85a8b7b0aull}},
	{70, 127, 127, 0, FILTER_OFF, 8, {0x900732072c211d9ull, 0xb64e023c8a0725d9ull}},
};

struct SquareWave {
	std::vector<int16_t> sq;
	struct wave w;
	SquareWave() : sq(4000)
	{
		for (int i = 0; i < 4000; i++)
			sq[i] = (i / 37) % 2 ? 32767 : -32768;
		memset(&w, 0, sizeof(w));
		w.data = sq.data();
		w.len = w.loop = 4000;
		w.pitch = fp(64);
		w.vol = fp(127);
		w.path = (char *)"square.raw";
	}
};

void extreme_pars(struct patch *pt, const Extreme &c)
{
	patch_init(pt, 0);
	int32_t *p = pt->layers[0].pars;
	p[PAR_INDEX(PAR_PITCH, MOD_BASE)] = fp(c.pitch);
	p[PAR_INDEX(PAR_PITCH, MOD_LFO)] = fp(c.lfo);
	p[PAR_INDEX(PAR_CUT, MOD_BASE)] = fp(c.cut);
	p[PAR_INDEX(PAR_RES, MOD_BASE)] = fp(c.res);
	p[PAR_INDEX(PAR_VOL, MOD_ALEVEL)] = fp(2000);
}

} // namespace

// Every copy of the run gives the generic one's samples at the extremes.
TEST(ToneRenderPaths, AgreeAtTheExtremes)
{
	SquareWave sw;
	std::vector<char> mem(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
	struct patch *pt = (struct patch *)mem.data();
	for (const Extreme &c : extremes) {
		SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " filter " << c.filt);
		extreme_pars(pt, c);
		for (int k = 0; k < 2; k++) {
			uint64_t hash = 0;
			expect_paths_agree(sw.w, pt->layers[0].pars, c.filt, c.rate, k ? 0 : LEVEL_SILENCE, 4096, -1, true,
					   &hash);
			EXPECT_EQ(hash, c.hash[k]) << std::hex << "0x" << hash;
		}
	}
}

// The same extremes as a group of tones that share their frames, where the
// filters run side by side in lanes, against the tones one by one: the
// bounds and the full products on the feedback path must come out as the
// plain code's, on every path. Eight tones (each case, two of them twice at
// another rate) and six (lanes left over) over blocks of several lengths.
TEST(ToneRenderPaths, GroupAgreesAtTheExtremes)
{
	SquareWave sw;
	std::vector<char> mem(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
	struct patch *pt = (struct patch *)mem.data();
	const int N = 203, BLOCKS = 24;
	for (const RunPath &path : run_paths) {
		if (!path.ok())
			continue;
		for (int count : {8, 6}) {
			SCOPED_TRACE(testing::Message() << path.name << ", " << count << " tones");
			const struct tone_path *saved = tone_path;
			tone_path = path.fn;
			struct pool tones, hooks;
			pool_init(&tones, "tone", sizeof(struct tone), 16);
			pool_init(&hooks, "hook", sizeof(struct tone_hook), 16 * 64);
			struct tone *t[2][8];
			for (int set = 0; set < 2; set++)
				for (int j = 0; j < count; j++) {
					const Extreme &c = extremes[j % 6];
					extreme_pars(pt, c);
					int rate = j < 6 ? c.rate : c.rate == 8 ? 11 : 8;
					t[set][j] = tone_new(&tones, &hooks, rate, &sw.w, pt->layers[0].pars, OUTPUT_MAIN);
					ASSERT_NE(t[set][j], nullptr);
					tone_setfilt(t[set][j], c.filt);
					tone_setrev(t[set][j], j % 2 ? 0 : LEVEL_SILENCE);
					tone_setcho(t[set][j], LEVEL_SILENCE);
					tone_start(t[set][j], 500000);
				}
			std::vector<int32_t> out[2][4];
			std::vector<char> scratch(tone_scratch_size(N));
			for (int blk = 0; blk < BLOCKS; blk++) {
				// Lengths that leave a few frames over for the plain code.
				int n = N - 7 * (blk % 4);
				int32_t *bus[2][4];
				for (int set = 0; set < 2; set++)
					for (int b = 0; b < 4; b++) {
						out[set][b].assign(n, 0);
						bus[set][b] = out[set][b].data();
					}
				for (int j = 0; j < count; j++)
					ASSERT_TRUE(tone_render(t[0][j], bus[0], n));
				int32_t **lbus[8];
				int alive[8];
				for (int j = 0; j < count; j++)
					lbus[j] = bus[1];
				tone_render_group(t[1], lbus, count, n, scratch.data(), alive);
				for (int j = 0; j < count; j++)
					ASSERT_TRUE(alive[j]);
				for (int b = 0; b < 4; b++)
					ASSERT_EQ(out[0][b], out[1][b]) << "bus " << b << " block " << blk;
			}
			for (int set = 0; set < 2; set++)
				for (int j = 0; j < count; j++)
					tone_del(t[set][j]);
			pool_done(&tones);
			pool_done(&hooks);
			tone_path = saved;
		}
	}
}

// Ordinary tones through their events: envelopes with a release, LFOs on
// every parameter, glide-free ramps of pitch across the wave's root, looped
// and played-once waves that end, at several rates.
TEST(ToneRenderPaths, AgreeThroughEvents)
{
	std::vector<int16_t> data(6000);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = (int16_t)lrint(11000 * sin(0.031 * i) + 6000 * sin(2.3 * i) + 2500 * sin(3e-4 * i * i));
	struct wave w;
	memset(&w, 0, sizeof(w));
	w.data = data.data();
	w.len = (int)data.size();
	w.pitch = fp(60);
	w.vol = fp(127);
	w.path = (char *)"events.raw";
	std::vector<char> mem(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
	struct patch *pt = (struct patch *)mem.data();
	struct Case {
		double up, pitchlfo, lfotime;
		int filt;
		double cut, res;
		int rate, loop, rel;
		double send;
		uint64_t hash;  // of the samples the run made before it was tuned for speed
	} cases[] = {
		{-7, 0.3, 30, FILTER_LOWPASS, 70, 30, RATE_48, 6000, 9000, -12, 0x556c06a69feed87full},
		{0, 0.6, 25, FILTER_PEAK, 95, 110, RATE_48, 4000, 12000, -127, 0xbaa762bbd6b7877eull},
		{0.5, 1.5, 20, FILTER_HIGHPASS, 50, 80, RATE_441, 6000, 8000, 0, 0x39da3e5c8c2f4ad7ull},
		{7, 0.2, 35, FILTER_BANDPASS, 85, 60, RATE_48, 0, 20000, -20, 0x8b80d9a4b5dbe08dull},  // the wave ends first
		{14.2, 0.4, 28, FILTER_BANDREJECT, 100, 20, RATE_96, 3000, 16000, -3, 0xd6f57c44264ed7d9ull},
		{19, 0, 40, FILTER_OFF, 0, 0, RATE_48, 6000, 10000, -127, 0x655580a7e7f41716ull},
		{26, 3, 22, FILTER_LOWPASS, 120, 120, RATE_48, 1, 7000, -6, 0x6dd4642b67fc9a1ull},  // a loop of one sample
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "up " << c.up << " filter " << c.filt << " loop " << c.loop);
		w.loop = c.loop;
		patch_init(pt, 0);
		int32_t *p = pt->layers[0].pars;
		for (int j = 0; j < PATCH_NPARAMS; j++) {
			p[PAR_INDEX(j, MOD_LFO)] = fp(j == PAR_PITCH ? c.pitchlfo : 12);
			p[PAR_INDEX(j, MOD_LFOTIME)] = fp(c.lfotime + 3 * j);
		}
		p[PAR_INDEX(PAR_PITCH, MOD_BASE)] = fp(60 + c.up);
		p[PAR_INDEX(PAR_CUT, MOD_BASE)] = fp(c.cut);
		p[PAR_INDEX(PAR_RES, MOD_BASE)] = fp(c.res);
		int32_t *v = p + PAR_INDEX(PAR_VOL, 0);
		v[MOD_ILEVEL] = LEVEL_SILENCE;
		v[MOD_ATIME] = fp(35);
		v[MOD_ALEVEL] = fp(3);
		v[MOD_DTIME] = fp(45);
		v[MOD_DLEVEL] = fp(-8);
		v[MOD_SLEVEL] = fp(-8);
		v[MOD_RTIME] = fp(50);
		int32_t *cut = p + PAR_INDEX(PAR_CUT, 0);
		cut[MOD_ILEVEL] = fp(-30);
		cut[MOD_ATIME] = fp(40);
		cut[MOD_ALEVEL] = fp(10);
		cut[MOD_RTIME] = fp(45);
		cut[MOD_RLEVEL] = fp(-20);
		uint64_t hash = 0;
		int end = expect_paths_agree(w, p, c.filt, c.rate, fp(c.send), 24000, c.rel / 64 * 64, false, &hash);
		EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
		// A looped tone sounds past its release and ends with it; the
		// played-once wave runs out first.
		EXPECT_EQ(end > c.rel, c.loop != 0) << "ends at " << end;
		EXPECT_LT(end, 24000);
	}
}

// Tones rendered as a group, as the engine renders them, against the same
// tones rendered one after the other: several filter kinds side by side,
// tones that start late, end mid-block or are released, sends, two sets of
// buses near full scale (the sums saturate in order), on every path.
TEST(ToneRenderPaths, GroupMatchesOneByOne)
{
	std::vector<int16_t> data(7000);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = (int16_t)lrint(14000 * sin(0.043 * i) + 7000 * sin(1.7 * i) + 4000 * sin(2e-4 * i * i));
	struct wave looped, once;
	memset(&looped, 0, sizeof(looped));
	looped.data = data.data();
	looped.len = (int)data.size();
	looped.loop = 5000;
	looped.pitch = fp(60);
	looped.vol = fp(127);
	looped.path = (char *)"group.raw";
	once = looped;
	once.loop = 0;
	std::vector<char> mem(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
	struct patch *pt = (struct patch *)mem.data();
	struct Voice {
		double up;
		int filt;
		double cut, res;
		bool played_once;
		int delay_ticks, rel_block;
		double send;
		int busset;
	} voices[] = {
		{0, FILTER_LOWPASS, 90, 40, false, 0, -1, -127, 0},
		{-12, FILTER_PEAK, 100, 120, false, 0, 6, -10, 0},
		{7.3, FILTER_HIGHPASS, 60, 90, true, 0, -1, 0, 1},   // ends mid-block
		{19, FILTER_BANDPASS, 95, 70, false, 30, -1, -127, 0},  // starts late
		{-3, FILTER_BANDREJECT, 80, 20, false, 0, 3, -40, 1},
		{12, FILTER_OFF, 0, 0, false, 5, -1, -3, 0},
		{24.5, FILTER_LOWPASS, 120, 127, true, 0, -1, -127, 1},
	};
	const int NV = (int)(sizeof(voices) / sizeof(voices[0])), N = 192, BLOCKS = 60;
	for (const RunPath &path : run_paths) {
		if (!path.ok())
			continue;
		SCOPED_TRACE(path.name);
		const struct tone_path *saved = tone_path;
		tone_path = path.fn;
		struct pool tones, hooks;
		pool_init(&tones, "tone", sizeof(struct tone), 2 * NV);
		pool_init(&hooks, "hook", sizeof(struct tone_hook), 40 * NV);
		struct tone *t[2][8];
		for (int set = 0; set < 2; set++)
			for (int j = 0; j < NV; j++) {
				const Voice &v = voices[j];
				patch_init(pt, 0);
				int32_t *p = pt->layers[0].pars;
				p[PAR_INDEX(PAR_PITCH, MOD_BASE)] = fp(60 + v.up);
				p[PAR_INDEX(PAR_PITCH, MOD_LFO)] = fp(0.3 * j);
				p[PAR_INDEX(PAR_CUT, MOD_BASE)] = fp(v.cut);
				p[PAR_INDEX(PAR_CUT, MOD_LFO)] = fp(15);
				p[PAR_INDEX(PAR_RES, MOD_BASE)] = fp(v.res);
				p[PAR_INDEX(PAR_VOL, MOD_ALEVEL)] = fp(40);
				p[PAR_INDEX(PAR_VOL, MOD_ATIME)] = fp(30);
				p[PAR_INDEX(PAR_VOL, MOD_RTIME)] = fp(45);
				t[set][j] = tone_new(&tones, &hooks, RATE_48, v.played_once ? &once : &looped, p, OUTPUT_MAIN);
				ASSERT_NE(t[set][j], nullptr);
				tone_setfilt(t[set][j], v.filt);
				tone_setrev(t[set][j], fp(v.send));
				tone_setcho(t[set][j], fp(v.send - 6));
				tone_setdelay(t[set][j], 500000, v.delay_ticks);
				tone_start(t[set][j], 500000);
			}
		std::vector<int32_t> out[2][2][4];
		for (auto &set : out)
			for (auto &bs : set)
				for (int b = 0; b < 4; b++)
					bs[b].assign(N, 0);
		std::vector<char> scratch(tone_scratch_size(N));
		int ended[2] = {0, 0};
		for (int blk = 0; blk < BLOCKS; blk++) {
			for (int set = 0; set < 2; set++)
				for (auto &bs : out[set])
					for (int b = 0; b < 4; b++)
						std::fill(bs[b].begin(), bs[b].end(), b < 2 ? (b ? INT32_MIN + 9000 : INT32_MAX - 9000) : 0);
			int32_t *bus[2][2][4];
			for (int set = 0; set < 2; set++)
				for (int k = 0; k < 2; k++)
					for (int b = 0; b < 4; b++)
						bus[set][k][b] = out[set][k][b].data();
			for (int set = 0; set < 2; set++)
				for (int j = 0; j < NV; j++)
					if (t[set][j] && voices[j].rel_block == blk && !tone_rel(t[set][j])) {
						tone_del(t[set][j]);
						t[set][j] = nullptr;
					}
			// One after the other.
			for (int j = 0; j < NV; j++)
				if (t[0][j] && !tone_render(t[0][j], bus[0][voices[j].busset], N)) {
					tone_del(t[0][j]);
					t[0][j] = nullptr;
					ended[0]++;
				}
			// As a group.
			struct tone *list[8];
			int32_t **lbus[8];
			int idx[8], alive[8], count = 0;
			for (int j = 0; j < NV; j++)
				if (t[1][j]) {
					idx[count] = j;
					lbus[count] = bus[1][voices[j].busset];
					list[count++] = t[1][j];
				}
			tone_render_group(list, lbus, count, N, scratch.data(), alive);
			for (int c = 0; c < count; c++)
				if (!alive[c]) {
					tone_del(list[c]);
					t[1][idx[c]] = nullptr;
					ended[1]++;
				}
			for (int j = 0; j < NV; j++)
				ASSERT_EQ(t[0][j] == nullptr, t[1][j] == nullptr) << "tone " << j << " block " << blk;
			for (int k = 0; k < 2; k++)
				for (int b = 0; b < 4; b++)
					ASSERT_EQ(out[0][k][b], out[1][k][b]) << "buses " << k << "." << b << " block " << blk;
		}
		// The played-once tones ran out, the released ones ended.
		EXPECT_EQ(ended[0], 4);
		for (int set = 0; set < 2; set++)
			for (int j = 0; j < NV; j++)
				if (t[set][j])
					tone_del(t[set][j]);
		EXPECT_EQ(hooks.used, 0u);
		pool_done(&tones);
		pool_done(&hooks);
		tone_path = saved;
	}
}

// The filters of a group straight from each copy of the run, against the
// generic copy's filter of one tone at a time, from states at and near the
// bounds, with inputs and coefficients that drive them there: the clamps,
// and on the vector copies the fall back to the exact code from the start
// of a block or in its middle, must leave every frame and state as the
// plain code does. Each scenario drives its tones one way, so that no other limit
// hides the one it is about; tones share their frames (the lanes) or not.
TEST(ToneRenderPaths, GroupFilterAtTheBounds)
{
	const int N = 150;
	const int64_t S = (int64_t)1 << 57, X = (int64_t)1 << 30;
	struct Start {
		int64_t x1, x2, s1, s2;
	} starts[] = {
		{0, 0, 0, 0},
		{X, -X, S, -S},
		{X - 1, -X, S - 1, -S},
		{-X, X - 1, -S, S - 1},
		{12345, -999, (int64_t)1 << 50, -((int64_t)1 << 49)},
		// In bounds, but the feedback sum outgrows what 32-bit factors hold.
		{X - 1, 1 - X, -S, 0},
		{-X, X - 1, S - 1, 0},
		// At a bound, where x1 - (s1 >> 27) is 2^31.
		{X, -X, -S + ((int64_t)1 << 27) - 1, 0},
		{X - 1, 0, -S, 0},
	};
	// Coefficient and input ranges: a stable filter and huge inputs (the
	// x bounds), one that grows (the s bounds), ordinary ones, and some
	// that single out one limit. F is 0 before frame fstart; a steady input
	// is y throughout.
	struct Drive {
		int32_t F0, F1, Q0, Q1, y;
		int fstart;
		bool steady;
	} drives[] = {
		{1 << 24, 1 << 27, 1 << 26, 1 << 28, INT32_MAX, 0, false},
		{1 << 28, 1 << 28, 0, 1 << 10, 1 << 20, 0, false},
		{1 << 22, 1 << 25, 1 << 27, 1 << 28, 1 << 22, 0, false},
		{1 << 28, 1 << 28, 1 << 20, 1 << 20, 1 << 16, 0, false},
		{0, 0, 0, 0, INT32_MAX, 0, false},
		{1, 1, 0, 0, 1 << 10, 0, false},
		// Still until frame 5, the last of the first four, where the
		// feedback sum jumps past what 32-bit factors hold.
		{1 << 28, 1 << 28, 0, 0, (int32_t)(X - 1), 5, true},
	};
	const int32_t masks[6][3] = {{-1, 0, 0}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, -1}, {-1, -1, -1}};
	// Tones alternate between two starts, with one drive; the filter kinds
	// cycle through the first `kinds`.
	struct Scenario {
		const char *name;
		int start[2], drive, kinds;
	} scenarios[] = {
		{"ordinary", {0, 4}, 2, 6},
		{"huge inputs", {0, 4}, 0, 6},
		{"growing", {0, 4}, 1, 6},
		{"at the bounds", {1, 3}, 0, 6},
		{"just inside", {2, 3}, 2, 6},
		// Lowpass and off, which leave out the term that would push the
		// state out of bounds first.
		{"feedback sum", {5, 6}, 3, 2},
		{"feedback sum at a block's end", {8, 8}, 6, 2},
		{"x bounds alone", {0, 4}, 4, 2},
		{"difference of 2^31", {7, 0}, 5, 2},
	};
	uint32_t seed = 12345;
	auto rnd = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
	auto check = [&](const RunPath &path, const Scenario &sc, int count, bool shared) {
		SCOPED_TRACE(testing::Message() << path.name << ", " << sc.name << ", " << count << " tones, shared "
						<< shared);
		std::vector<int64_t> y[2][8];
		std::vector<int32_t> F[8], Q[8], none(N, 0);
		struct tone_frames fr[2][8];
		struct tone_filt f[2][8];
		for (int j = 0; j < count; j++) {
			const Drive &d = drives[sc.drive];
			const Start &s = starts[sc.start[j % 2]];
			y[0][j].resize(N);
			F[j].resize(N);
			Q[j].resize(N);
			for (int k = 0; k < N; k++) {
				y[0][j][k] = d.steady ? d.y : (int64_t)(int32_t)rnd() % ((int64_t)d.y + 1);
				F[j][k] = k < d.fstart ? 0 : d.F0 + (int32_t)(rnd() % (uint32_t)(d.F1 - d.F0 + 1));
				Q[j][k] = d.Q0 + (int32_t)(rnd() % (uint32_t)(d.Q1 - d.Q0 + 1));
			}
			y[1][j] = y[0][j];
			for (int set = 0; set < 2; set++) {
				fr[set][j] = {y[set][j].data(), F[j].data(), Q[j].data(), none.data(), none.data()};
				const int32_t *m = masks[j % sc.kinds];
				f[set][j] = {s.x1, s.x2, s.s1, s.s2, m[0], m[1], m[2], &fr[set][j],
					     shared ? 2 : 2 + j % 3, shared ? N - 3 : N - 3 - 5 * (j % 2)};
			}
		}
		for (int j = 0; j < count; j++)
			tone_path_generic.filter(&f[0][j], 1);
		path.fn->filter(f[1], count);
		for (int j = 0; j < count; j++) {
			EXPECT_EQ(y[1][j], y[0][j]) << "tone " << j;
			EXPECT_EQ(f[1][j].x1, f[0][j].x1) << "tone " << j;
			EXPECT_EQ(f[1][j].x2, f[0][j].x2) << "tone " << j;
			EXPECT_EQ(f[1][j].s1, f[0][j].s1) << "tone " << j;
			EXPECT_EQ(f[1][j].s2, f[0][j].s2) << "tone " << j;
			EXPECT_EQ(f[1][j].from, f[1][j].to) << "tone " << j;
		}
	};
	for (const RunPath &path : run_paths)
		if (path.ok())
			for (const Scenario &sc : scenarios)
				for (int count : {8, 5, 3})
					for (bool shared : {true, false})
						check(path, sc, count, shared);
}

// The gains straight from each copy of the run against the generic copy's:
// filter outputs at and past the edge where their top 32 bits saturate,
// gains up to and past a tone's largest, buses near full scale, every mix
// of sends, and spans that leave frames over for the plain code.
TEST(ToneRenderPaths, GainsAtTheLimits)
{
	const int N = 77;
	const int64_t E = (int64_t)1 << 51;
	const int64_t edges[] = {E - 1, E, -E, -E - 1, (int64_t)1 << 57, -((int64_t)1 << 57), 0, -1};
	const int32_t G = 1 << 27;
	uint32_t seed = 777;
	auto rnd = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
	struct Span {
		int from, to;
		bool edge, big_gain;
	} spans[] = {
		{0, N, false, false}, {3, N - 2, true, false}, {0, N, false, true}, {5, 70, true, true}, {8, 16, false, false},
	};
	for (const RunPath &path : run_paths) {
		if (!path.ok())
			continue;
		for (const Span &sp : spans)
			for (int sends = 0; sends < 4; sends++) {
				SCOPED_TRACE(testing::Message() << path.name << ", frames " << sp.from << "-" << sp.to << ", sends "
								<< sends);
				std::vector<int64_t> y(N);
				std::vector<int32_t> F(N), Q(N), L(N), R(N);
				for (int k = 0; k < N; k++) {
					// Mostly ordinary outputs, and now and then one at an edge.
					y[k] = sp.edge && rnd() % 5 == 0 ? edges[rnd() % 8] : (int64_t)(int32_t)rnd() * (1 << 20);
					L[k] = (int32_t)(rnd() % (G + 1));
					R[k] = (int32_t)(rnd() % (G + 1));
					if (sp.big_gain && rnd() % 7 == 0)
						L[k] = G + 1 + (int32_t)(rnd() % G);
				}
				struct tone_frames fr = {y.data(), F.data(), Q.data(), L.data(), R.data()};
				std::vector<int32_t> bus[2][4];
				for (int b = 0; b < 4; b++) {
					bus[0][b].resize(N);
					for (int k = 0; k < N; k++)
						bus[0][b][k] = (int32_t)rnd() % 4 == 0 ? (k % 2 ? INT32_MAX - 3 : INT32_MIN + 3)
											 : (int32_t)rnd();
					bus[1][b] = bus[0][b];
				}
				int64_t rev = sends & 1 ? G / 3 : 0, cho = sends & 2 ? G : 0;
				int32_t *b0[4] = {bus[0][0].data(), bus[0][1].data(), bus[0][2].data(), bus[0][3].data()};
				int32_t *b1[4] = {bus[1][0].data(), bus[1][1].data(), bus[1][2].data(), bus[1][3].data()};
				tone_path_generic.gains(&fr, sp.from, sp.to, rev, cho, b0);
				path.fn->gains(&fr, sp.from, sp.to, rev, cho, b1);
				for (int b = 0; b < 4; b++)
					EXPECT_EQ(bus[1][b], bus[0][b]) << "bus " << b;
			}
	}
}
