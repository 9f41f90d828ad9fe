// Tone generator: tables, envelopes, LFOs, the filter and the resampler,
// measured on rendered output.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "synth/patch.h"
#include "synth/pool.h"
#include "synth/tone.h"
#include "synth/wave.h"
#include "synth_helpers.h"
#include "tone_units.h"
#include "utils/plugin.h"

namespace {

constexpr int32_t SILENCE = LEVEL_SILENCE;

// A layer's parameters as a fresh patch has them.
void default_pars(int32_t *p)
{
	std::vector<char> mem(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
	struct patch *pt = (struct patch *)mem.data();
	patch_init(pt, 0);
	for (int i = 0; i < PATCH_NPARS; i++)
		p[i] = pt->layers[0].pars[i];
}

struct ToneFixture : ::testing::Test {
	struct pool tones, hooks;
	struct wave w;
	std::vector<int16_t> data;
	int32_t pars[PATCH_NPARS];
	std::vector<int32_t> L, R, V, C;
	int32_t *bus[4];

	void SetUp() override
	{
		pool_init(&tones, "tone", sizeof(struct tone), 4);
		pool_init(&hooks, "hook", sizeof(struct tone_hook), 64);
		memset(&w, 0, sizeof(w));
		w.pitch = fp(64);
		w.vol = fp(127);
		w.path = (char *)"test.raw";
		default_pars(pars);
	}
	void TearDown() override
	{
		pool_done(&tones);
		pool_done(&hooks);
	}
	void set_wave(std::vector<int16_t> d, int loop = 0)
	{
		data = std::move(d);
		w.data = data.data();
		w.len = (int)data.size();
		w.loop = loop;
	}
	struct tone *make(int rateidx = RATE_48, int filt = FILTER_OFF)
	{
		struct tone *t = tone_new(&tones, &hooks, rateidx, &w, pars, OUTPUT_MAIN);
		EXPECT_NE(t, nullptr);
		tone_setfilt(t, filt);
		tone_start(t, 500000);
		return t;
	}
	// Renders n frames in blocks of 256 into fresh buffers; returns alive.
	int render(struct tone *t, int n)
	{
		L.assign(n, 0);
		R.assign(n, 0);
		V.assign(n, 0);
		C.assign(n, 0);
		int alive = 1;
		for (int i = 0; i < n && alive; i += 256) {
			int k = n - i < 256 ? n - i : 256;
			int32_t *b[4] = {&L[i], &R[i], &V[i], &C[i]};
			alive = tone_render(t, b, k);
		}
		return alive;
	}
};

std::vector<int16_t> sine_wave(double hz, int len, double amp = 30000)
{
	std::vector<int16_t> d(len);
	for (int i = 0; i < len; i++)
		d[i] = (int16_t)lrint(amp * sin(2 * M_PI * hz * i / 48000.0));
	return d;
}

double rms(const std::vector<int32_t> &x, size_t from)
{
	double s = 0;
	for (size_t i = from; i < x.size(); i++)
		s += (double)x[i] * x[i];
	return sqrt(s / (double)(x.size() - from));
}

// Frequency from upward zero crossings, interpolated between samples.
double measure_hz(const std::vector<int32_t> &x, size_t from, double rate)
{
	double first = -1, last = -1;
	int count = 0;
	for (size_t i = from + 1; i < x.size(); i++) {
		if (x[i - 1] < 0 && x[i] >= 0) {
			double t = (double)(i - 1) + (double)-x[i - 1] / ((double)x[i] - x[i - 1]);
			if (first < 0)
				first = t;
			last = t;
			count++;
		}
	}
	return count > 1 ? (count - 1) * rate / (last - first) : 0;
}

} // namespace

TEST(ToneTables, PartNumbers)
{
	int32_t F, Q;
	tone_filtcoef(69, 0, &F, &Q);
	EXPECT_EQ(F, 7511980);
	EXPECT_EQ(Q, 268435456);
	tone_filtcoef(127, 127, &F, &Q);
	EXPECT_EQ(F, 195814083);
	EXPECT_EQ(Q, 196995865);

	EXPECT_EQ(tone_timeshift(RATE_441), -769167);
	EXPECT_EQ(tone_count(RATE_48, fp(67)), 12000);
	EXPECT_EQ(tone_count(RATE_441, fp(67)), 11039);
	EXPECT_EQ(tone_count(RATE_48, -1), 0);
	EXPECT_EQ(tone_count(RATE_48, INT32_MAX), 12288000);

	EXPECT_EQ(tone_ptof(fp(68)), 1 << 22);
	EXPECT_EQ(tone_ptof(fp(80)), 1 << 23);
	// Between semitones too: a re-tuned pitch (here a just third and fifth
	// and steps of a seventh of a semitone) sounds where it was set.
	for (double p : {68 - 0.136863, 68 + 0.019550, 68.5, 40.25, 100.9}) {
		for (int k = 0; k < 7; k++) {
			const double q = p + k / 7.0;
			const double want = 4194304.0 * std::pow(2.0, (q - 68) / 12.0);
			const double got = tone_ptof((int64_t)std::llround(q * (1 << 20)));
			EXPECT_LT(std::fabs(1200.0 * std::log2(got / want)), 0.01) << q;
		}
	}
	EXPECT_EQ(tone_ptof(INT64_MIN / 4), tone_ptof(fp(-12)));
	EXPECT_EQ(tone_ptof(INT64_MAX / 4), tone_ptof(fp(139)));
	EXPECT_EQ(tone_pitchshift(RATE_48), 0);
	EXPECT_EQ(tone_pitchshift(RATE_96), -12 * ONE);

	EXPECT_EQ(tone_amplitude(fp(127)), 1 << 27);
	EXPECT_EQ(tone_amplitude(fp(200)), 1 << 27);
	EXPECT_EQ(tone_amplitude(SILENCE), 0);
	EXPECT_EQ(tone_amplitude(fp(-359)), 1);
	EXPECT_EQ(tone_amplitude(fp(109)), 1 << 26);  // 18 units halve
}

// With the filter off (F 1.0, Q 2.0, low-pass masks) the output is the
// resampler's output three samples late, times 128; at the wave's own
// speed the resampler is the kernel taken at whole samples.
TEST_F(ToneFixture, OffFilterDelayAndGain)
{
	std::vector<int16_t> d(64, 0);
	d[0] = 32767;
	set_wave(d);
	struct tone *t = make();
	EXPECT_EQ(t->freq, 1 << 22);
	ASSERT_TRUE(render(t, 32));
	for (int n = 0; n < 32; n++) {
		int m = n - 3;
		int64_t y = 0;
		if (m >= 0 && m < 8) {
			double tt = m - 4, u = 0.75 * tt;
			double sinc = u == 0 ? 1.0 : sin(M_PI * u) / (M_PI * u);
			double win = 0.42 + 0.5 * cos(M_PI * tt / 4) + 0.08 * cos(M_PI * tt / 2);
			int64_t k = (int64_t)(134217728.0 * 0.75 * sinc * win);
			y = (32767 * 32 * k) >> 27;
		}
		// Pan centre: each side gets half the amplitude.
		EXPECT_EQ(L[n], (int32_t)((y * 128 * (1 << 26)) >> 27)) << n;
		EXPECT_EQ(R[n], L[n]) << n;
	}
	tone_del(t);
}

TEST_F(ToneFixture, LowPassResponse)
{
	pars[16 * PAR_CUT + MOD_BASE] = fp(69);  // 440 Hz
	struct Case { double hz, db, tol; } cases[] = {{440, -6.02, 0.4}, {4400, -40.0, 1.5}};
	// The cutoff follows the rate: the same response at 44.1 and 96 kHz.
	for (int ri : {RATE_441, RATE_48, RATE_96}) {
		for (auto c : cases) {
			set_wave(sine_wave(c.hz, 24000));
			struct tone *t = make(ri, FILTER_OFF);
			render(t, 20000);
			double ref = rms(L, 4000);
			tone_del(t);
			t = make(ri, FILTER_LOWPASS);
			render(t, 20000);
			double got = rms(L, 4000);
			tone_del(t);
			EXPECT_NEAR(20 * log10(got / ref), c.db, c.tol) << c.hz << " Hz at rate " << ri;
		}
	}
}

TEST_F(ToneFixture, PitchAt440AcrossRates)
{
	// A 220 Hz recording rooted at 57 played at 69: twice its speed.
	set_wave(sine_wave(220, 96000));
	w.pitch = fp(57);
	pars[16 * PAR_PITCH + MOD_BASE] = fp(69);
	for (int ri : {RATE_441, RATE_48, RATE_96}) {
		double rate = audmod_rates[ri];
		struct tone *t = make(ri);
		ASSERT_TRUE(render(t, (int)rate / 2));
		EXPECT_NEAR(measure_hz(L, 1000, rate), 440.0, 0.3) << rate;
		tone_del(t);
	}
}

// Every rate plays the wave at the same pitch (pitch shift) and keeps the
// output bounded.
TEST_F(ToneFixture, AllRatesPlay)
{
	set_wave(sine_wave(440, 48000));
	for (int ri = 0; ri < AUDMOD_NRATES; ri++) {
		struct tone *t = make(ri, FILTER_LOWPASS);
		double expect = (1 << 22) * 48000.0 / audmod_rates[ri];
		EXPECT_NEAR(t->freq, expect, expect * 1e-3) << ri;
		EXPECT_EQ(render(t, 4000), 1);
		EXPECT_GT(rms(L, 1000), 1e6) << ri;
		tone_del(t);
	}
}

TEST_F(ToneFixture, ReleaseRamp)
{
	set_wave(std::vector<int16_t>(100, 16000), 100);
	// Default vol: no release stage, the tone ends at note-off.
	struct tone *t = make();
	ASSERT_TRUE(render(t, 1000));
	EXPECT_EQ(tone_rel(t), 0);
	tone_del(t);

	// Only rtime set: slevel from the start, then a ramp to silence over
	// count(rtime) samples, and the tone ends at its end.
	pars[16 * PAR_VOL + MOD_RTIME] = fp(67);
	t = make();
	L.assign(1000, 0);
	R = V = C = L;
	int32_t *b[4] = {L.data(), R.data(), V.data(), C.data()};
	unsigned long allocs = alloc_events();
	ASSERT_TRUE(tone_render(t, b, 1000));
	EXPECT_EQ(alloc_events(), allocs);  // the audio thread allocates nothing
	int32_t before = L[999];
	EXPECT_GT(before, 0);
	EXPECT_EQ(tone_rel(t), 1);
	ASSERT_TRUE(render(t, 12000));
	EXPECT_LT(L[0], before + 1);
	EXPECT_LT(L[6000], before / 2);
	EXPECT_GT(L[6000], before / 1000);
	for (int i = 1; i < 12000; i++)
		ASSERT_LE(L[i], L[i - 1] + 1) << i;
	EXPECT_EQ(render(t, 1), 0);
	tone_del(t);
	EXPECT_EQ(hooks.used, 0u);
}

TEST_F(ToneFixture, AttackDecaySustain)
{
	set_wave(std::vector<int16_t>(100, 16000), 100);
	int32_t *v = pars + 16 * PAR_VOL;
	v[MOD_ILEVEL] = SILENCE;
	v[MOD_ATIME] = fp(55);            // 3000 samples at 48 kHz
	v[MOD_ALEVEL] = 0;
	v[MOD_DTIME] = fp(55);
	v[MOD_DLEVEL] = fp(-18);          // half the amplitude
	v[MOD_SLEVEL] = fp(-18);
	struct tone *t = make();
	ASSERT_TRUE(render(t, 9000));
	EXPECT_LT(L[10], L[2999] / 100);
	EXPECT_NEAR(L[3000], L[2999], L[2999] / 100);
	EXPECT_NEAR(L[8000], L[3000] / 2, L[3000] / 50);
	// slevel equal to rlevel ends the tone when the sustain is reached.
	v[MOD_RLEVEL] = fp(-18);
	tone_del(t);
	t = make();
	EXPECT_EQ(render(t, 9000), 0);
	tone_del(t);
}

TEST_F(ToneFixture, LfoPeriod)
{
	struct tone *t = make(RATE_48);
	// Five LFO steps due together, kept in the order they were added.
	struct tone_hook *h = t->hooks;
	for (int j = 0; j < PATCH_NPARAMS; j++, h = h->next) {
		ASSERT_NE(h, nullptr);
		EXPECT_EQ(h->type, TONE_HOOK_LFO);
		EXPECT_EQ(h->param, j);
		EXPECT_EQ(h->delay, j == 0 ? 375 : 0);
	}
	EXPECT_EQ(h, nullptr);
	EXPECT_EQ(t->lfo[PAR_PAN].steplen, 375);
	EXPECT_EQ(t->lfo[PAR_PAN].steprem, 0);
	tone_del(t);
	t = make(RATE_441);
	EXPECT_EQ(t->lfo[PAR_PAN].steplen, 344);  // 11039 = 32 x 344 + 31
	EXPECT_EQ(t->lfo[PAR_PAN].steprem, 31);
	tone_del(t);

	// A pan LFO on a constant wave: the left side peaks every 12000 samples.
	set_wave(std::vector<int16_t>(100, 16000), 100);
	pars[16 * PAR_PAN + MOD_LFO] = fp(60);
	t = make(RATE_48);
	ASSERT_TRUE(render(t, 48000));
	std::vector<int> peaks;
	for (int i = 100; i + 1 < 48000; i++)
		if (L[i] > L[i - 1] && L[i] >= L[i + 1] && (peaks.empty() || i - peaks.back() > 2000))
			peaks.push_back(i);
	ASSERT_GE(peaks.size(), 3u);
	for (size_t k = 1; k < peaks.size(); k++)
		EXPECT_EQ(peaks[k] - peaks[k - 1], 12000);
	tone_del(t);
}

TEST_F(ToneFixture, PanLimits)
{
	set_wave(std::vector<int16_t>(100, 16000), 100);
	for (double p : {0.0, -50.0, 128.0, 300.0}) {
		pars[16 * PAR_PAN + MOD_BASE] = fp(p);
		struct tone *t = make();
		render(t, 100);
		if (p <= 0) {
			EXPECT_GT(L[50], 0);
			EXPECT_EQ(R[50], 0);
		} else {
			EXPECT_EQ(L[50], 0);
			EXPECT_GT(R[50], 0);
		}
		tone_del(t);
	}
}

TEST_F(ToneFixture, WaveEndAndLoop)
{
	set_wave(std::vector<int16_t>(1000, 1000));
	struct tone *t = make();
	EXPECT_EQ(render(t, 999), 1);
	EXPECT_EQ(render(t, 10), 0);
	tone_del(t);
	// A loop longer than the wave loops all of it.
	set_wave(std::vector<int16_t>(1000, 1000), 5000);
	t = make();
	EXPECT_EQ(render(t, 10000), 1);
	tone_del(t);
	// An empty wave ends at once.
	set_wave(std::vector<int16_t>(), 10);
	t = make();
	EXPECT_EQ(render(t, 10), 0);
	tone_del(t);
}

TEST_F(ToneFixture, StartDelay)
{
	set_wave(std::vector<int16_t>(100, 16000), 100);
	struct tone *t = tone_new(&tones, &hooks, RATE_48, &w, pars, OUTPUT_MAIN);
	tone_setdelay(t, 500000, 24);  // one beat at 120 bpm
	EXPECT_EQ(t->delay, 24000);
	tone_setdelay(t, 3000000, INT_MAX);  // would not fit in 32 bits
	EXPECT_EQ(t->delay, INT32_MAX);
	tone_setdelay(t, 500000, -5);
	EXPECT_EQ(t->delay, 0);
	tone_setdelay(t, 500000, 1);
	EXPECT_EQ(t->delay, 1000);
	tone_start(t, 500000);
	ASSERT_TRUE(render(t, 1100));
	EXPECT_EQ(L[999], 0);
	EXPECT_NE(L[1010], 0);
	tone_del(t);
}

TEST_F(ToneFixture, SendsAndEffectBus)
{
	set_wave(std::vector<int16_t>(100, 16000), 100);
	struct tone *t = make();
	tone_setrev(t, 0);
	tone_setcho(t, fp(-18));
	EXPECT_EQ(t->rev, 1 << 27);
	EXPECT_EQ(t->cho, 1 << 26);
	render(t, 100);
	EXPECT_EQ(V[50], L[50] + R[50]);
	EXPECT_NEAR(C[50], (L[50] + R[50]) / 2, 2);
	tone_del(t);
	t = tone_new(&tones, &hooks, RATE_48, &w, pars, OUTPUT_FX);
	tone_setrev(t, 0);
	EXPECT_EQ(t->rev, 0);
	tone_del(t);
}

TEST_F(ToneFixture, RefreshGlides)
{
	set_wave(sine_wave(440, 48000));
	w.pitch = fp(69);
	pars[16 * PAR_PITCH + MOD_BASE] = fp(69);
	struct tone *t = make();
	render(t, 1000);
	t->pars[16 * PAR_PITCH + MOD_BASE] = fp(81);
	tone_refresh(t);
	// The glide takes a tenth of a second; the frequency only rises.
	int32_t f0 = t->freq;
	render(t, 2400);
	EXPECT_GT(t->freq, f0);
	EXPECT_LT(t->freq, 1 << 23);
	render(t, 2700);
	EXPECT_NEAR(t->freq, 1 << 23, 400);  // within the steps' truncation
	tone_del(t);
}

// Short stages at low rates, extreme pitches and full resonance stay
// bounded; the bus saturates instead of wrapping.
TEST_F(ToneFixture, ExtremesStayBounded)
{
	std::vector<int16_t> sq(4000);
	for (int i = 0; i < 4000; i++)
		sq[i] = (i / 37) % 2 ? 32767 : -32768;
	set_wave(sq, 4000);
	struct Case { double pitch, cut, res; int filt, rate; } cases[] = {
		{64, 64, 0, FILTER_LOWPASS, 0},
		{200, 127, 127, FILTER_LOWPASS, 0},
		{-100, 0, 127, FILTER_BANDPASS, 14},
		{1000, 127, 127, FILTER_PEAK, 14},
		{64, 100, 127, FILTER_HIGHPASS, 8},
		{64, 60, 127, FILTER_BANDREJECT, 3},
	};
	for (auto c : cases) {
		int32_t *p = pars;
		p[16 * PAR_PITCH + MOD_BASE] = fp(c.pitch);
		p[16 * PAR_CUT + MOD_BASE] = fp(c.cut);
		p[16 * PAR_RES + MOD_BASE] = fp(c.res);
		for (int j = 0; j < 5; j++) {
			p[16 * j + MOD_ATIME] = 1;   // far below a sample at 8 kHz
			p[16 * j + MOD_DTIME] = 1;
			p[16 * j + MOD_RTIME] = 0;
			p[16 * j + MOD_LFOTIME] = INT32_MIN;
			p[16 * j + MOD_LFO] = INT32_MAX;
		}
		p[16 * PAR_VOL + MOD_ALEVEL] = fp(2000);
		// The same tone into an empty bus and into one near full scale:
		// every sum must be the saturated one.
		std::vector<int32_t> z[2];
		for (int pass = 0; pass < 2; pass++) {
			int32_t fill = pass ? INT32_MAX - 5 : 0;
			L.assign(4096, fill);
			R.assign(4096, -fill);
			V.assign(4096, 0);
			C.assign(4096, 0);
			struct tone *t = make(c.rate, c.filt);
			for (int b = 0; b < 16; b++) {
				int32_t *bus[4] = {&L[b * 256], &R[b * 256], &V[b * 256], &C[b * 256]};
				tone_render(t, bus, 256);
			}
			tone_rel(t);
			tone_del(t);
			if (pass == 0) {
				z[0] = L;
				z[1] = R;
				continue;
			}
			for (int i = 0; i < 4096; i++) {
				int64_t l = (int64_t)INT32_MAX - 5 + z[0][i], r = -(int64_t)INT32_MAX + 5 + z[1][i];
				ASSERT_EQ(L[i], l > INT32_MAX ? INT32_MAX : l) << i;
				ASSERT_EQ(R[i], r < INT32_MIN ? INT32_MIN : r) << i;
			}
		}
		default_pars(pars);
	}
	EXPECT_EQ(hooks.used, 0u);
}

TEST(TonePool, ReuseAndExhaustion)
{
	LogCapture log(1);
	struct pool p;
	pool_init(&p, "hook", 3, 1);
	EXPECT_EQ(p.itemsize, 8u);
	pool_done(&p);
	pool_init(&p, "hook", 12, 2);
	EXPECT_EQ(p.itemsize, 16u);
	void *a = pool_new(&p), *b = pool_new(&p);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(((unsigned char *)a)[12], 0xD0);
	EXPECT_EQ(pool_new(&p), nullptr);
	EXPECT_TRUE(log.has("hook: pool empty"));
	pool_del(&p, a);
	EXPECT_EQ(((unsigned char *)a)[12], 0xDF);  // past the free-list link
	EXPECT_EQ(pool_new(&p), a);  // the last freed is the next given
	EXPECT_EQ(p.maxused, 2u);
	pool_done(&p);
	EXPECT_TRUE(log.has("hook: WARNING: 2 items still allocated"));
}

// Without hooks the tone still plays and still ends: stages are skipped
// rather than stuck, LFOs hold.
TEST_F(ToneFixture, NoHooksLeft)
{
	LogCapture log(1);
	struct pool none;
	pool_init(&none, "hook", sizeof(struct tone_hook), 0);
	set_wave(std::vector<int16_t>(100, 16000), 100);
	pars[16 * PAR_VOL + MOD_ATIME] = fp(60);
	pars[16 * PAR_VOL + MOD_RTIME] = fp(60);
	struct tone *t = tone_new(&tones, &none, RATE_48, &w, pars, OUTPUT_MAIN);
	tone_start(t, 500000);
	EXPECT_EQ(render(t, 1000), 1);
	EXPECT_GT(L[500], 0);
	EXPECT_EQ(tone_rel(t), 0);
	tone_del(t);
	pool_done(&none);
	EXPECT_TRUE(log.has("hook: pool empty"));
}
