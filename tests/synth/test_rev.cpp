// Room reverb: bypass and dry paths, decay times, stability, smoothing
// period, control clamping, and the run path's freedom from allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rev/rev.h"
#include "rev/rev_chunk.h"
#include "synth_helpers.h"
#include "utils/plugin.h"
#include "utils/utils.h"

namespace {

// Tests the room reverb plugin through its operation table. It covers the op list and control
// descriptions, the fixed tables the voicing depends on, and the mix-weight and curve helpers. It
// also checks the audio path under bypass, dry mix, long tails, control changes, clamping, reset
// and restart. The Rev helper sets up an instance the way a host would: init, then start with a
// rate index and block size, then each control's default through onctl; it tears down with stop
// and then done. Audio is 32-bit fixed point where kOne, 1 << 27, is 1.0; noise gives repeatable
// signals, and decay_time measures a tail from an impulse response.
const int kRate44 = 7, kRate48 = 8;
const int32_t kOne = 1 << 27;

// One reverb instance started like the host bridge does: start, then every
// control's default through onctl.
struct Rev {
	// The instance returned by init; tests read its internal fields directly.
	struct rev_inst *r;
	// The rate index passed to start, which selects the table column, e.g. kRate44 for 44.1 kHz.
	int rateidx;

	explicit Rev(int rate, int blk = 512) : rateidx(rate)
	{
		r = (struct rev_inst *)rev_plugin_ops.init(&fx_host_ops, nullptr);
		EXPECT_EQ(rev_plugin_ops.start(r, rate, blk, nullptr), 1);
		// Defaults go through onctl rather than being assumed, so the instance matches what
		// ctlinfo describes.
		for (int c = 0; c < REV_NCTLS; c++) {
			struct plugin_ctlinfo ci;
			rev_plugin_ops.ctlinfo(c, &ci);
			rev_plugin_ops.onctl(r, c, ci.def);
		}
	}
	~Rev()
	{
		rev_plugin_ops.stop(r);
		rev_plugin_ops.done(r);
	}
	void set(int c, int v) { rev_plugin_ops.onctl(r, c, v); }
	// Runs in blocks of blk frames; outl/outr receive the result.
	void run(const std::vector<int32_t> &l, const std::vector<int32_t> &rr,
		 std::vector<int32_t> &outl, std::vector<int32_t> &outr, int blk = 256)
	{
		// Outputs are resized to the left input's length and zeroed; the right input must be at
		// least that long.
		outl.assign(l.size(), 0);
		outr.assign(l.size(), 0);
		// Feeds consecutive blocks of at most blk frames; 1000 frames in blocks of 256 run as 256,
		// 256, 256 and 232.
		for (size_t i = 0; i < l.size(); i += (size_t)blk) {
			int n = (int)std::min(l.size() - i, (size_t)blk);
			// run takes non-const input pointers, so the const vectors are cast.
			int32_t *in[2] = {const_cast<int32_t *>(&l[i]), const_cast<int32_t *>(&rr[i])};
			int32_t *out[2] = {&outl[i], &outr[i]};
			rev_plugin_ops.run(r, in, out, n);
		}
	}
};

std::vector<int32_t> noise(size_t n, uint32_t seed, int32_t amp = kOne / 2)
{
	std::vector<int32_t> v(n);
	for (auto &x : v) {
		// One linear congruential step per sample; the state, read as signed 32-bit, times amp and
		// shifted down 31 bits lands in [-amp, amp).
		seed = seed * 1664525u + 1013904223u;
		x = (int32_t)((int64_t)(int32_t)seed * amp >> 31);
	}
	return v;
}

// Energy decay curve (backward integration of the squared impulse
// response); the decay time is the 60 dB time of the straight line through
// its -5 dB and -35 dB points.
double decay_time(const std::vector<int32_t> &l, const std::vector<int32_t> &r, double rate)
{
	// edc[i] is the summed squared left and right energy from frame i to the end, and edc[n] is 0.
	std::vector<double> edc(l.size() + 1, 0.0);
	for (size_t i = l.size(); i-- > 0;)
		edc[i] = edc[i + 1] + (double)l[i] * l[i] + (double)r[i] * r[i];
	double total = edc[0];
	double t5 = -1, t35 = -1;
	for (size_t i = 0; i < l.size(); i++) {
		// Adding 1e-300 keeps log10 finite once the remaining energy reaches zero.
		double db = 10.0 * std::log10(edc[i] / total + 1e-300);
		if (t5 < 0 && db <= -5.0)
			t5 = (double)i / rate;
		if (t35 < 0 && db <= -35.0) {
			t35 = (double)i / rate;
			break;
		}
	}
	// Returns -1 when the curve never falls 35 dB within the signal.
	if (t5 < 0 || t35 < 0)
		return -1.0;
	// The 30 dB fall between the two points is scaled to 60 dB: -5 dB at 0.1 s and -35 dB at 0.6 s
	// give 60 * 0.5 / 30 = 1.0 s.
	return 60.0 * (t35 - t5) / 30.0;
}

}  // namespace

TEST(SynthRev, ModuleTableAndDescriptions)
{
	// Every op slot is present except the MIDI one.
	for (int s = 0; s < PLUGIN_NOPS; s++)
		EXPECT_EQ(plugin_hasop(&rev_plugin_ops, s), s != PLUGIN_OP_MIDI) << "slot " << s;

	struct plugin_info info;
	rev_plugin_ops.info(&info);
	EXPECT_EQ(info.inputs, 2);
	EXPECT_EQ(info.outputs, 2);
	EXPECT_EQ(info.controls, 9);
	EXPECT_STREQ(info.name, "Default");
	EXPECT_EQ(info.ext_rate, 8000);
	EXPECT_STREQ(info.vendor, "Halvex");
	EXPECT_STREQ(info.product, "Room");
	EXPECT_EQ(info.version[0], 1);
	EXPECT_EQ(info.version[2], 8);
	EXPECT_EQ(info.version[3], 0);

	// Each row gives a control's name and label with the numbers expect_controls checks against
	// ctlinfo.
	const CtlRow rows[] = {
		{"bypass", "Bypass", 2, 2, 0}, {"mix", "Mix", 1, 128, 83},
		{"depth", "Diffusion", 1, 128, 27}, {"model", "Room size", 3, 3, 1},
		{"pan", "Pan angle", 3, 17, 8}, {"dist", "Distance", 3, 5, 0},
		{"decay", "Decay", 1, 128, 82}, {"hi_freq", "Brightness", 1, 128, 83},
		{"lo_cut", "Lo-Bypass", 1, 128, 0},
	};
	expect_controls(rev_plugin_ops, rows, 9);
	// selinfo writes entry names only for selector controls; for mix it leaves the buffer as it
	// was.
	char e[PLUGIN_NAMELEN] = "";
	rev_plugin_ops.selinfo(REV_PAN, 0, e);
	EXPECT_STREQ(e, "l200");
	rev_plugin_ops.selinfo(REV_PAN, 8, e);
	EXPECT_STREQ(e, "center");
	rev_plugin_ops.selinfo(REV_DIST, 4, e);
	EXPECT_STREQ(e, "d200");
	rev_plugin_ops.selinfo(REV_MODEL, 2, e);
	EXPECT_STREQ(e, "large");
	strcpy(e, "untouched");
	rev_plugin_ops.selinfo(REV_MIX, 0, e);
	EXPECT_STREQ(e, "untouched");
}

// The numbers other settings were voiced against.
TEST(SynthRev, TablesHoldTheirVoicedValues)
{
	// The first index is the room model and the last is 1 plus the rate index, as the period and
	// restart tests confirm.
	EXPECT_EQ(rev_delaypars[0][0][0][1 + 0], 233);
	EXPECT_EQ(rev_delaypars[0][0][0][1 + kRate44], 1292);
	EXPECT_EQ(rev_delaypars[0][0][0][1 + 14], 5631);
	EXPECT_EQ(rev_delaypars[0][0][15][1 + kRate44], 2808);
	EXPECT_EQ(rev_delaypars[2][0][0][1 + kRate44], 1980);

	struct {
		int step;
		double coef;
	} lpf[] = {{0, 0.9994}, {60, 0.765}, {80, 0.339}, {100, 0.0063}};
	// The coefficients fall as the step rises and reach 0 at step 127.
	for (auto &c : lpf)
		EXPECT_NEAR(rev_lpf[kRate44][c.step] / (double)kOne, c.coef, 0.002) << c.step;
	EXPECT_EQ(rev_lpf[kRate44][127], 0);

	// Indexed by lo-cut value and rate, this table holds the crossover coefficient and the
	// processed-signal gain; lo cut 0 gives coefficient 0 and gain 1.0.
	EXPECT_EQ(rev_bypasspars[0][kRate44][0], 0);
	EXPECT_EQ(rev_bypasspars[0][kRate44][1], kOne);
	EXPECT_NEAR(rev_bypasspars[1][kRate44][0] / (double)kOne, 0.00285, 0.00002);
	EXPECT_NEAR(rev_bypasspars[1][kRate44][1] / (double)kOne, 0.9986, 0.0001);
	EXPECT_NEAR(rev_bypasspars[127][kRate44][0] / (double)kOne, 0.0738, 0.0002);
	EXPECT_NEAR(rev_bypasspars[127][kRate44][1] / (double)kOne, 0.9624, 0.0002);

	EXPECT_EQ(rev_dif_norm[512], 1 << 17);
	EXPECT_EQ(rev_dif_norm[0], -kOne);
	EXPECT_EQ(rev_t60ratio_tlog[127], -kOne);
	EXPECT_EQ(rev_mix_amp[127], kOne);
	EXPECT_NEAR(rev_mix_amp[64] / (double)kOne, std::sqrt(0.5), 1e-8);

	// This is the record for model 1, pan 8 (center) and distance 0; its first three entries sum
	// to 25, the tap count the loop below walks.
	const int32_t *rec = rev_refpars[1][8][0];
	EXPECT_EQ(rec[0] + rec[1] + rec[2], 25);
	EXPECT_EQ(rec[0], 1);
	EXPECT_EQ(rec[1], 6);
	EXPECT_EQ(rec[REV_REC_TAPS + 0], 0);
	EXPECT_EQ(rec[REV_REC_TAPS + 1], 0);
	// The gains of the first tap follow its two time entries; each tap spans six entries.
	const double g[4] = {0.7071, 0.7071, 0.7071, -0.7071};
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(rec[REV_REC_TAPS + 2 + i] / (double)kOne, g[i], 1e-4);

	// Every record: times within 0.0955 s, a rising curve from 0 to 1.0,
	// a distance correction in (0, 1.0].
	for (int m = 0; m < 3; m++)
		for (int p = 0; p < 17; p++)
			for (int d = 0; d < 5; d++) {
				const int32_t *x = rev_refpars[m][p][d];
				// Reads the two time entries of each of the 25 six-entry taps.
				for (int t = 0; t < 50; t++)
					ASSERT_LE(x[REV_REC_TAPS + 6 * (t / 2) + t % 2], (int32_t)(0.0955 * kOne));
				ASSERT_EQ(x[REV_REC_CURVE], 0);
				ASSERT_EQ(x[REV_REC_CURVE + 128], kOne);
				for (int k = 0; k < 128; k++)
					ASSERT_LE(x[REV_REC_CURVE + k], x[REV_REC_CURVE + k + 1]);
				ASSERT_GT(x[REV_REC_DIST], 0);
				ASSERT_LE(x[REV_REC_DIST], kOne);
			}
	// The farthest distance index scales the sound by 0.438.
	EXPECT_EQ(rev_refpars[0][0][4][REV_REC_DIST], (int32_t)std::lround(0.438 * kOne));
}

TEST(SynthRev, MixWeightsShareTheEnergy)
{
	// Mix 0 at the nearest distance: all direct sound. This reads the
	// complement curve at exactly 1.0, its last point.
	struct rev_weights w = rev_mix_weights(0, 27, kOne);
	EXPECT_EQ(w.direct, kOne);
	EXPECT_EQ(w.ref, 0);
	EXPECT_EQ(w.dif, 0);

	// For every mix, depth and distance tried, the squares of the three weights sum to 1.0 within
	// 1%, so the total energy stays constant.
	for (int mix : {1, 64, 83, 127})
		for (int depth : {0, 27, 127})
			for (double d : {1.0, 0.438}) {
				w = rev_mix_weights(mix, depth, (int32_t)(d * kOne));
				double D = w.direct / (double)kOne, F = w.ref / (double)kOne,
				       G = w.dif / (double)kOne;
				EXPECT_NEAR(D * D + F * F + G * G, 1.0, 0.01) << mix << " " << depth << " " << d;
			}
	// A farther seat hears less direct sound.
	EXPECT_LT(rev_mix_weights(83, 27, (int32_t)(0.438 * kOne)).direct,
		  rev_mix_weights(83, 27, kOne).direct);
}

TEST(SynthRev, CurveAndDecayLookupsStayInsideTheirTables)
{
	// Positions count 1 << 20 per curve point, so kOne is point 128, the last; 0 and negative
	// positions give 1.0; (64 << 20) + (1 << 19) is point 64.5, halfway between points 64 and 65.
	EXPECT_EQ(rev_refamp_func(rev_amp_compl, kOne), rev_amp_compl[128]);
	EXPECT_EQ(rev_refamp_func(rev_amp_compl, 0), kOne);
	EXPECT_EQ(rev_refamp_func(rev_amp_compl, -5), kOne);
	// Half-way between two points.
	int32_t mid = rev_refamp_func(rev_amp_compl, (64 << 20) + (1 << 19));
	EXPECT_EQ(mid, rev_amp_compl[64] + ((rev_amp_compl[65] - rev_amp_compl[64]) >> 1));

	// rev_t60func clamps its position to both ends of rev_amp and its last argument to 127.
	EXPECT_EQ(rev_t60func(rev_amp, INT32_MIN / 2, 64), rev_amp[0]);
	EXPECT_EQ(rev_t60func(rev_amp, INT32_MAX / 2, 64), rev_amp[127]);
	EXPECT_EQ(rev_t60func(rev_amp, 0, 500), rev_t60func(rev_amp, 0, 127));
}

TEST(SynthRev, BypassIsBitExact)
{
	// Bypass from the start: the first run's reset puts every gain at its goal.
	{
		Rev rv(kRate48);
		rv.set(REV_BYPASS, 1);
		auto l = noise(20000, 1, kOne), r = noise(20000, 2, kOne);
		// Extreme samples show that bypass passes even full-range values unchanged.
		l[5] = INT32_MAX;
		r[6] = INT32_MIN;
		std::vector<int32_t> ol, orr;
		rv.run(l, r, ol, orr);
		EXPECT_EQ(ol, l);
		EXPECT_EQ(orr, r);
	}
	// Bypass switched on during sound at 44.1 kHz: the gains ramp over the
	// next whole period of 2756 samples, and the output is exact from then on.
	{
		Rev rv(kRate44);
		auto l = noise(12000, 3), r = noise(12000, 4);
		std::vector<int32_t> ol, orr;
		std::vector<int32_t> l1(l.begin(), l.begin() + 1000), r1(r.begin(), r.begin() + 1000);
		rv.run(l1, r1, ol, orr);
		rv.set(REV_BYPASS, 1);
		std::vector<int32_t> l2(l.begin() + 1000, l.end()), r2(r.begin() + 1000, r.end());
		rv.run(l2, r2, ol, orr);
		// Frames 1000.. of the stream: the ramp runs over [2756, 5512).
		bool differs = false;
		// At least one sample in the ramp period must differ from the input, which shows the gains
		// did not switch at once; 2756 is 44100 / 16 rounded down.
		for (size_t i = 2756 - 1000; i < 5512 - 1000; i++)
			differs |= ol[i] != l2[i];
		EXPECT_TRUE(differs);
		for (size_t i = 5512 - 1000; i < l2.size(); i++) {
			ASSERT_EQ(ol[i], l2[i]) << i;
			ASSERT_EQ(orr[i], r2[i]) << i;
		}
	}
}

TEST(SynthRev, MixZeroPassesTheInput)
{
	for (int rate : {kRate44, kRate48}) {
		Rev rv(rate);
		rv.set(REV_MIX, 0);
		auto l = noise(30000, 5), r = noise(30000, 6);
		std::vector<int32_t> ol, orr;
		rv.run(l, r, ol, orr);
		for (size_t i = 0; i < l.size(); i++) {
			// The output stays within 4 units of the input rather than matching it bit for bit as
			// bypass does.
			ASSERT_NEAR(ol[i], l[i], 4) << i;
			ASSERT_NEAR(orr[i], r[i], 4) << i;
		}
	}
}

TEST(SynthRev, DecayTimesFollowTheControl)
{
	// All diffuse, no damping: the tail decays at the rate of the decay
	// control, 0.25 s, 1 s and 4 s apart by factors of four.
	const int rate = 3;  // 16000 Hz keeps the long tail cheap
	double t[3];
	int decays[3] = {0, 64, 127};
	for (int k = 0; k < 3; k++) {
		Rev rv(rate);
		rv.set(REV_MIX, 127);
		rv.set(REV_DEPTH, 127);
		rv.set(REV_HI_FREQ, 127);
		rv.set(REV_DECAY, decays[k]);
		// Eight seconds of output for the longest tail and three for the others, at 16000 frames
		// per second.
		size_t n = (size_t)(16000 * (decays[k] == 127 ? 8 : 3));
		std::vector<int32_t> l(n, 0), r(n, 0), ol, orr;
		l[0] = r[0] = kOne;
		rv.run(l, r, ol, orr);
		t[k] = decay_time(ol, orr, 16000.0);
		ASSERT_GT(t[k], 0.0) << decays[k];
	}
	// Each step of the control should quadruple the measured decay time, within 0.6 either way.
	EXPECT_NEAR(t[1] / t[0], 4.0, 0.6);
	EXPECT_NEAR(t[2] / t[1], 4.0, 0.6);
	// The measured times are recorded in the test report.
	RecordProperty("decay_0_s", std::to_string(t[0]));
	RecordProperty("decay_64_s", std::to_string(t[1]));
	RecordProperty("decay_127_s", std::to_string(t[2]));
}

TEST(SynthRev, LongestTailStaysStableOverOneMinute)
{
	// The longest, brightest, fully wet setting for 60 s of audio after an
	// impulse, and again after 10 s of full-scale noise: the tail dies away
	// and nothing clips.
	for (int withnoise = 0; withnoise < 2; withnoise++) {
		Rev rv(kRate44, 1024);
		rv.set(REV_MIX, 127);
		rv.set(REV_DEPTH, 127);
		rv.set(REV_DECAY, 127);
		rv.set(REV_HI_FREQ, 127);
		rv.set(REV_MODEL, 2);
		// 60 s at 44.1 kHz is 2646000 frames per channel.
		const size_t n = 44100 * 60;
		std::vector<int32_t> l(n, 0), r(n, 0), ol, orr;
		if (withnoise) {
			// Only the first 10 s, 441000 frames, are full-scale noise, leaving 50 s of tail.
			auto a = noise(441000, 7, kOne), b = noise(441000, 8, kOne);
			std::copy(a.begin(), a.end(), l.begin());
			std::copy(b.begin(), b.end(), r.begin());
		} else {
			l[0] = r[0] = kOne;
		}
		rv.run(l, r, ol, orr, 1024);
		int64_t peak = 0, tail = 0;
		for (size_t i = 0; i < n; i++) {
			int64_t a = std::max(std::llabs(ol[i]), std::llabs(orr[i]));
			peak = std::max(peak, a);
			// tail tracks the peak of the last 10 s only.
			if (i >= n - 44100 * 10)
				tail = std::max(tail, a);
		}
		// Staying under half of INT32_MAX shows nothing built up to clipping, and at most 16 units
		// in the last 10 s shows the tail died away.
		EXPECT_LT(peak, INT32_MAX / 2) << withnoise;
		EXPECT_LE(tail, 16) << withnoise;
	}
}

TEST(SynthRev, PeriodAndCrossFadeAt44100)
{
	Rev rv(kRate44);
	std::vector<int32_t> ol, orr;
	std::vector<int32_t> one(1, 0);
	// A single frame starts the first period, leaving 2755 of its frames.
	rv.run(std::vector<int32_t>(1, 0), one, ol, orr);
	EXPECT_EQ(rv.r->left, 2755);

	// A model change cross-fades every tap over the next period.
	rv.set(REV_MODEL, 2);
	// Running exactly the remaining frames ends the period without starting the next one.
	std::vector<int32_t> l1(2755, 0), r1(2755, 0);
	rv.run(l1, r1, ol, orr);
	EXPECT_EQ(rv.r->left, 0);
	// The next frame starts a period that picks up the model change: the fade steps by 1.0 / 2756
	// per sample, and each tap keeps its old delay beside the new one.
	rv.run(std::vector<int32_t>(1, 0), one, ol, orr);
	EXPECT_EQ(rv.r->xfade.inc, kOne / 2756);
	EXPECT_NE(rv.r->dif[0].tapa.old, rv.r->dif[0].tapa.cur);
	EXPECT_EQ(rv.r->dif[0].tapa.cur, rev_delaypars[2][0][0][1 + kRate44]);
	std::vector<int32_t> l2(2755, 0), r2(2755, 0);
	rv.run(l2, r2, ol, orr);
	// Near the end of the period the fade has almost reached 1.0; the next frame completes it,
	// resets the fade to 0 and makes old equal cur.
	EXPECT_GT(rv.r->xfade.value, kOne - 2756);
	rv.run(std::vector<int32_t>(1, 0), one, ol, orr);
	EXPECT_EQ(rv.r->xfade.value, 0);
	EXPECT_EQ(rv.r->dif[0].tapa.old, rv.r->dif[0].tapa.cur);
}

TEST(SynthRev, BrightnessAndLowCutExtremes)
{
	Rev rv(kRate48);
	rv.set(REV_HI_FREQ, 127);
	std::vector<int32_t> z(16, 0), ol, orr;
	// Brightness takes effect when a run starts a period, so a short run follows each change to
	// it.
	rv.run(z, z, ol, orr);
	for (int j = 0; j < REV_NLINES; j++) {
		// Brightness 127 opens every damping filter fully, and lo cut 0 leaves the crossover at 0
		// with full processed gain.
		EXPECT_EQ(rv.r->dif[j].lpa.c, kOne);
		EXPECT_EQ(rv.r->dif[j].lpb.c, kOne);
	}
	for (int l = 0; l < REV_NREFLINES; l++)
		EXPECT_EQ(rv.r->ref[l].lpm.c, kOne);
	EXPECT_EQ(rv.r->xo.c, 0);
	EXPECT_EQ(rv.r->procgain.goal, kOne);

	// Lo cut takes effect inside onctl itself, with no run, using values from rev_bypasspars.
	rv.set(REV_LO_CUT, 127);
	EXPECT_EQ(rv.r->xo.c, rev_bypasspars[127][kRate48][0]);
	EXPECT_EQ(rv.r->procgain.goal, rev_bypasspars[127][kRate48][1]);
	rv.set(REV_HI_FREQ, 83);
	rv.run(z, z, ol, orr);
	EXPECT_LT(rv.r->dif[0].lpa.c, kOne);
}

TEST(SynthRev, OutOfRangeControlsAreClampedOrIgnored)
{
	Rev rv(kRate48);
	// Each case pairs an out-of-range value with the clamped value the instance should keep, read
	// through a member pointer.
	struct {
		int ctl, val, want;
		int rev_inst::*field;
	} cases[] = {
		{REV_MIX, 1000, 127, &rev_inst::mix},       {REV_DEPTH, -4, 0, &rev_inst::depth},
		{REV_MODEL, 3, 2, &rev_inst::model},        {REV_PAN, 99, 16, &rev_inst::pan},
		{REV_DIST, -1, 0, &rev_inst::dist},         {REV_DECAY, 128, 127, &rev_inst::decay},
		{REV_HI_FREQ, INT32_MIN, 0, &rev_inst::hi_freq}, {REV_LO_CUT, INT32_MAX, 127, &rev_inst::lo_cut},
		{REV_BYPASS, 2, 1, &rev_inst::bypass},
	};
	for (auto &c : cases) {
		rv.set(c.ctl, c.val);
		EXPECT_EQ(rv.r->*c.field, c.want) << c.ctl;
	}
	// After clamping, the reflection record follows model 2, pan 16 and distance 0.
	EXPECT_EQ(rv.r->rec, rev_refpars[2][16][0]);
	// Controls 9 and -1 don't exist, so the whole instance must stay byte-identical after them.
	struct rev_inst before = *rv.r;
	rv.set(9, 5);
	rv.set(-1, 5);
	EXPECT_EQ(memcmp(&before, rv.r, sizeof(before)), 0);
	auto l = noise(8000, 11), r = noise(8000, 12);
	std::vector<int32_t> ol, orr;
	rv.set(REV_BYPASS, 0);
	rv.run(l, r, ol, orr);
}

TEST(SynthRev, RunAllocatesNothingAndWorksInPlace)
{
	Rev a(kRate48), b(kRate48);
	auto l = noise(48000, 13), r = noise(48000, 14);
	std::vector<int32_t> ol, orr;
	// No allocation may happen across runs, control changes and reset.
	unsigned long count = xmalloc_count.load();
	a.run(l, r, ol, orr);
	a.set(REV_MODEL, 0);
	a.set(REV_PAN, 2);
	a.set(REV_DECAY, 10);
	a.run(l, r, ol, orr);
	rev_plugin_ops.reset(a.r);
	a.run(l, r, ol, orr);
	EXPECT_EQ(xmalloc_count.load(), count);

	// The same stream processed in place gives the same samples.
	std::vector<int32_t> bl = l, br = r;
	// b runs blocks of 300 with the same buffers as input and output, and c runs the same input
	// out of place for comparison.
	for (size_t i = 0; i < bl.size(); i += 300) {
		int n = (int)std::min((size_t)300, bl.size() - i);
		int32_t *io[2] = {&bl[i], &br[i]};
		rev_plugin_ops.run(b.r, io, io, n);
	}
	Rev c(kRate48);
	std::vector<int32_t> dl, dr;
	c.run(l, r, dl, dr, 300);
	EXPECT_EQ(bl, dl);
	EXPECT_EQ(br, dr);
}

TEST(SynthRev, RestartAtAnotherRateUsesItsOwnDelays)
{
	// The instance starts at rate index 14, so the restart at index 0 must replace delays that
	// were set for another rate.
	Rev rv(14);
	auto l = noise(20000, 15), r = noise(20000, 16);
	std::vector<int32_t> ol, orr;
	rv.run(l, r, ol, orr);
	rev_plugin_ops.stop(rv.r);
	ASSERT_EQ(rev_plugin_ops.start(rv.r, 0, 256, nullptr), 1);
	rv.run(l, r, ol, orr);
	// At rate index 0 with the default model 1, the first tap takes that model's delay.
	EXPECT_EQ(rv.r->dif[0].tapa.cur, rev_delaypars[1][0][0][1 + 0]);
	// An unknown rate index is refused and changes nothing.
	EXPECT_EQ(rev_plugin_ops.start(rv.r, 15, 256, nullptr), 0);
	EXPECT_EQ(rev_plugin_ops.start(rv.r, -1, 256, nullptr), 0);
	EXPECT_EQ(rv.r->rateidx, 0);
	rv.run(l, r, ol, orr);
}

TEST(SynthRev, UnstartedInstanceIsSilent)
{
	void *r = rev_plugin_ops.init(&fx_host_ops, nullptr);
	// The output is prefilled with 7 to show that the run writes zeros rather than leaving the
	// buffer as it was.
	std::vector<int32_t> l = noise(64, 19), o(64, 7);
	int32_t *in[2] = {l.data(), l.data()}, *out[2] = {o.data(), o.data()};
	rev_plugin_ops.run(r, in, out, 64);
	EXPECT_EQ(o, std::vector<int32_t>(64, 0));
	rev_plugin_ops.done(r);
}

TEST(SynthRev, ResetClearsTheTail)
{
	Rev rv(kRate48);
	auto l = noise(10000, 17), r = noise(10000, 18);
	std::vector<int32_t> ol, orr;
	rv.run(l, r, ol, orr);
	// reset empties the tail, so silence in gives exact silence out from the first frame.
	rev_plugin_ops.reset(rv.r);
	std::vector<int32_t> z(5000, 0);
	rv.run(z, z, ol, orr);
	EXPECT_EQ(ol, z);
	EXPECT_EQ(orr, z);
}

TEST(SynthRev, GenericAndVectorPathsMakeTheSameSamples)
{
	Rev a(kRate44), b(kRate44);
	// b is forced onto the generic chunk routine, while a keeps the routine it had after start.
	b.r->chunk = rev_chunk_generic;
	auto l = noise(40000, 21), r = noise(40000, 22);
	std::vector<int32_t> al, ar, bl, br;
	for (int round = 0; round < 3; round++) {
		a.run(l, r, al, ar, 333);
		b.run(l, r, bl, br, 333);
		ASSERT_EQ(al, bl) << round;
		ASSERT_EQ(ar, br) << round;
		// Cross-fades, ramps and filters on the next round.
		for (Rev *x : {&a, &b}) {
			x->set(REV_MODEL, round);
			x->set(REV_MIX, 40 + round);
			x->set(REV_HI_FREQ, 20 * round);
			x->set(REV_LO_CUT, 50 * round);
		}
	}
}

TEST(SynthRev, LoadRegistersTheFixedPointFormatter)
{
	rev_plugin_ops.load();
	char buf[64];
	snfmt(buf, sizeof(buf), "{fp:%u,%d}", 27, 1 << 26);
	EXPECT_STREQ(buf, "0.5");

	static std::string lines;
	lines.clear();
	int level = log_level.load();
	log_func_t func = log_func.load();
	log_level = 2;
	// Captures output at log level 2 to check the line that rev_mix_weights logs.
	log_func = [](const char *b, size_t n) { lines.append(b, n); };
	rev_mix_weights(0, 27, kOne);
	// Restores the saved level and function so later tests log as before.
	log_level = level;
	log_func = func;
	EXPECT_EQ(lines, "rev: dir = 1, ref = 0, dif = 0, tot = 1: dist_corr: 1 -> 1\n");
	rev_plugin_ops.unload();
}

TEST(SynthRev, ExtremeInputKeepsArithmeticDefined)
{
	// Far beyond full scale, at the settings that build up the most: every
	// sum saturates instead of overflowing (the sanitizer build checks).
	for (int model = 0; model < 3; model++) {
		Rev rv(kRate48);
		rv.set(REV_MODEL, model);
		rv.set(REV_MIX, 127);
		rv.set(REV_DEPTH, 127);
		rv.set(REV_DECAY, model == 1 ? 0 : 127);
		rv.set(REV_HI_FREQ, 127);
		rv.set(REV_LO_CUT, 127);
		const size_t n = 48000 * 2;
		std::vector<int32_t> l(n), r(n), ol, orr;
		for (size_t i = 0; i < n; i++) {
			// The left channel flips between the two extremes every 7000 frames; the right channel
			// is INT32_MIN on every third frame.
			l[i] = (i / 7000) % 2 ? INT32_MAX : INT32_MIN;
			r[i] = i % 3 ? INT32_MAX : INT32_MIN;
		}
		rv.run(l, r, ol, orr, 512);
		std::vector<int32_t> z(48000, 0);
		rv.run(z, z, ol, orr, 512);
		// After the overload and a second of silence, reset must still bring exact silence.
		rev_plugin_ops.reset(rv.r);
		rv.run(z, z, ol, orr, 512);
		EXPECT_EQ(ol, z);
	}
}
