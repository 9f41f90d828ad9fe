// Chorus and saturation modules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/capture.h"
#include "synth/chorus.h"
#include "synth/sat.h"
#include "synth/wave.h"
#include "synth_helpers.h"
#include "utils/plugin.h"

namespace {

const int kRate48 = 8;  // rate index of 48000 Hz

// A module instance driven through its table, with its own buses.
struct Fx {
	// The module's function table; every call goes through it.
	const plugin_ops *ops;
	void *inst;
	int blk;
	// One vector per bus. in holds no samples: its size only gives run the input count.
	std::vector<std::vector<int32_t>> in, out;

	// Follows the host's order: info, init with fx_host_ops, then start at the rate index and
	// block size, which must return 1. Then each control's default is applied through onctl.
	Fx(const plugin_ops *o, int rateidx = kRate48, int block = 256) : ops(o), blk(block)
	{
		plugin_info info;
		ops->info(&info);
		inst = ops->init(&fx_host_ops, nullptr);
		EXPECT_NE(inst, nullptr);
		EXPECT_EQ(ops->start(inst, rateidx, block, nullptr), 1);
		// The host applies every default right after start.
		for (int c = 0; c < info.controls; c++) {
			plugin_ctlinfo ci;
			ops->ctlinfo(c, &ci);
			ops->onctl(inst, c, ci.def);
		}
		in.assign((size_t)info.inputs, {});
		out.assign((size_t)info.outputs, {});
	}
	// stop comes before done, reversing start after init.
	~Fx()
	{
		ops->stop(inst);
		ops->done(inst);
	}
	// Runs the whole input (one vector per channel) in runs of at most n.
	void run(const std::vector<std::vector<int32_t>> &src, int n)
	{
		// Every source channel must be as long as src[0]. Each call refills the outputs with zeros
		// of that length.
		size_t len = src[0].size();
		for (auto &o : out)
			o.assign(len, 0);
		for (size_t at = 0; at < len; at += (size_t)n) {
			// The last run is shorter when len isn't a multiple of n; 3000 samples in runs of 256
			// ends with 184.
			int k = (int)std::min((size_t)n, len - at);
			std::vector<int32_t *> ip, op;
			for (size_t c = 0; c < in.size(); c++)
				ip.push_back(const_cast<int32_t *>(src[c].data()) + at);
			for (auto &o : out)
				op.push_back(o.data() + at);
			ops->run(inst, ip.data(), op.data(), k);
		}
	}
};

// A linear congruential generator, repeatable for a given seed. Each state, read as signed 32
// bits, is multiplied by amp and shifted right by 31, giving values in [-amp, amp).
std::vector<int32_t> noise(size_t n, int32_t amp, uint32_t seed)
{
	std::vector<int32_t> v(n);
	for (auto &x : v) {
		seed = seed * 1103515245u + 12345u;
		x = (int32_t)((int64_t)(int32_t)seed * amp >> 31);
	}
	return v;
}

std::vector<int32_t> sine(size_t n, double freq, double amp)
{
	std::vector<int32_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = (int32_t)std::lround(amp * std::sin(2 * M_PI * freq * (double)i / 48000.0));
	return v;
}

double rms(const std::vector<int32_t> &v, size_t from)
{
	double s = 0;
	for (size_t i = from; i < v.size(); i++)
		s += (double)v[i] * v[i];
	// from skips the first samples, while filters are still settling.
	return std::sqrt(s / (double)(v.size() - from));
}

// Indices of the operations a table provides, compared below as sets.
std::vector<int> offered(const plugin_ops *ops)
{
	std::vector<int> s;
	for (int i = 0; i < PLUGIN_NOPS; i++)
		if (plugin_hasop(ops, i))
			s.push_back(i);
	return s;
}

}  // namespace

TEST(SynthChorus, DescriptionAndSlots)
{
	plugin_info info;
	chorus_plugin_ops.info(&info);
	EXPECT_EQ(info.inputs, 2);
	EXPECT_EQ(info.outputs, 2);
	EXPECT_EQ(info.controls, 1);
	EXPECT_STREQ(info.name, "default");
	plugin_ctlinfo ci;
	chorus_plugin_ops.ctlinfo(0, &ci);
	EXPECT_EQ(ci.type, PLUGIN_CTL_NUM);
	EXPECT_EQ(ci.max, 128);
	EXPECT_EQ(ci.def, 127);
	EXPECT_STREQ(ci.name, "wet_level");
	EXPECT_STREQ(ci.label, "Level");
	// The two tables differ only in index 2, which only the saturation provides.
	EXPECT_EQ(offered(&chorus_plugin_ops), (std::vector<int>{0, 1, 5, 6, 7, 8, 9, 10, 11}));
	EXPECT_EQ(offered(&sat_plugin_ops), (std::vector<int>{0, 1, 2, 5, 6, 7, 8, 9, 10, 11}));
}

// Wet 0 leaves only the dry path: out = in * (127 * 1056832) >> 27, a gain just under unity,
// checked sample by sample on both channels.
TEST(SynthChorus, WetZeroIsTheDryGainBitExact)
{
	Fx fx(&chorus_plugin_ops);
	fx.ops->onctl(fx.inst, 0, 0);
	auto l = noise(3000, 1 << 27, 1), r = noise(3000, 1 << 27, 2);
	fx.run({l, r}, 256);
	for (size_t i = 0; i < l.size(); i++) {
		ASSERT_EQ(fx.out[0][i], (int32_t)(((int64_t)l[i] * (127 * 1056832)) >> 27)) << i;
		ASSERT_EQ(fx.out[1][i], (int32_t)(((int64_t)r[i] * (127 * 1056832)) >> 27)) << i;
	}
	// 127 * 1056832 = 134217664 = 2^27 - 64.
	EXPECT_EQ(127 * 1056832, (1 << 27) - 64);
}

TEST(SynthChorus, TapsSitAtTheVoiceDelays)
{
	// Wet 127: only the taps are heard. An impulse shows each voice's tap,
	// odd voices on the left and even ones on the right, each spread over
	// the two samples around its base delay.
	Fx fx(&chorus_plugin_ops);
	const int32_t A = 1 << 26;
	std::vector<int32_t> l(1000, 0), r(1000, 0);
	l[0] = A;
	fx.run({l, r}, 1000);

	std::vector<int> expect_left, expect_right;
	for (int j = 0; j < CHORUS_NVOICES; j++) {
		// Base delay of voice j, in 1/2048 samples, is 96 samples (2 ms at 48000 Hz) times
		// ((j*j*400 >> 6) + 100) / 100. Voice 0 gives 96; voice 7, with 19600 >> 6 = 306, gives 96
		// * 4.06.
		int32_t base = (int32_t)(48000.0 / 500 * 2048 * (((j * j * 400) >> 6) + 100) / 100);
		// d is the whole part and f the fraction. The tap puts (1 - f) of the impulse at d - 1 and
		// f at d.
		int d = base >> 11;
		double f = (base & 0x7FF) / 2048.0;
		auto &side = (j & 1) ? fx.out[0] : fx.out[1];
		// Voice 0: 2 ms, voice 7: 4.06 times that.
		double expect0 = A * 0.25 * (127 * 528416 / 134217728.0) * (1 - f);
		double expect1 = A * 0.25 * (127 * 528416 / 134217728.0) * f;
		EXPECT_NEAR(side[(size_t)d - 1], expect0, 4) << "voice " << j;
		EXPECT_NEAR(side[(size_t)d], expect1, 4) << "voice " << j;
		((j & 1) ? expect_left : expect_right).push_back(d - 1);
		((j & 1) ? expect_left : expect_right).push_back(d);
	}
	EXPECT_EQ((48000.0 / 500 * 2048 * ((((7 * 7 * 400) >> 6) + 100)) / 100) / 2048, 96 * 4.06);
	// Any nonzero output must sit on one of the listed tap samples.
	for (int side = 0; side < 2; side++) {
		auto &allowed = side == 0 ? expect_left : expect_right;
		for (int i = 0; i < 1000; i++) {
			if (fx.out[(size_t)side][(size_t)i] != 0)
				EXPECT_NE(std::find(allowed.begin(), allowed.end(), i), allowed.end())
					<< "side " << side << " sample " << i;
		}
	}
}

TEST(SynthChorus, LongRunsMatchSlicedRunsAndControlsClamp)
{
	// Two instances prepared for 128-sample blocks: one fed in 128-sample runs, one in a single
	// 5000-sample run. The outputs must match exactly.
	auto l = noise(5000, 1 << 26, 3), r = noise(5000, 1 << 26, 4);
	Fx a(&chorus_plugin_ops, kRate48, 128), b(&chorus_plugin_ops, kRate48, 128);
	a.run({l, r}, 128);
	b.run({l, r}, 5000);  // longer than the prepared block
	EXPECT_EQ(a.out, b.out);

	// Out-of-range wet levels clamp. 1000 gives the same output as the default 127 of a, and -5
	// the same as 0.
	Fx hi(&chorus_plugin_ops), lo(&chorus_plugin_ops), zero(&chorus_plugin_ops);
	hi.ops->onctl(hi.inst, 0, 1000);
	lo.ops->onctl(lo.inst, 0, -5);
	zero.ops->onctl(zero.inst, 0, 0);
	hi.ops->onctl(hi.inst, 7, 3);  // an unknown control is ignored
	hi.run({l, r}, 256);
	lo.run({l, r}, 256);
	zero.run({l, r}, 256);
	EXPECT_EQ(hi.out, a.out);
	EXPECT_EQ(lo.out, zero.out);
}

TEST(SynthChorus, ExtremeInputStaysDefined)
{
	// Inputs at the ends of the 32-bit range: the sum into the delay line
	// saturates and the outputs stay within their own range.
	std::vector<int32_t> hi(3000, INT32_MAX), lo(3000, INT32_MIN);
	Fx fx(&chorus_plugin_ops);
	fx.run({hi, hi}, 256);
	// After 3000 samples of constant input, the output stays beyond 2^29 in the input's direction
	// rather than wrapping; the second run starts from the first run's state.
	EXPECT_GT(fx.out[0].back(), (1 << 29));
	fx.run({lo, lo}, 256);
	EXPECT_LT(fx.out[1].back(), -(1 << 29));
}

// After reset, the output equals a fresh instance's, bit for bit.
TEST(SynthChorus, ResetForgetsTheHistory)
{
	auto l = noise(4000, 1 << 26, 5), r = noise(4000, 1 << 26, 6);
	Fx used(&chorus_plugin_ops), fresh(&chorus_plugin_ops);
	used.run({l, r}, 256);
	used.ops->reset(used.inst);
	used.run({l, r}, 256);
	fresh.run({l, r}, 256);
	EXPECT_EQ(used.out, fresh.out);
	// A second start reuses the delay line and starts clean too.
	EXPECT_EQ(used.ops->start(used.inst, kRate48, 256, nullptr), 1);
	used.run({l, r}, 256);
	EXPECT_EQ(used.out, fresh.out);
}

TEST(SynthSaturation, DescriptionAndShapeNames)
{
	plugin_info info;
	sat_plugin_ops.info(&info);
	EXPECT_EQ(info.inputs, 1);
	EXPECT_EQ(info.outputs, 1);
	EXPECT_EQ(info.controls, SAT_NCTL);
	// Each row gives a control's name, label and three numbers in the order expect_controls checks
	// them. The shape default 12 is soft_66, as the selinfo call below shows.
	const CtlRow ctls[] = {
		{"level", "Output Level", 1, 128, 127},
		{"prehp", "Input Hi-Pass Freq", 1, 128, 38},
		{"prelp", "Input Lo-Pass Freq", 1, 128, 117},
		{"postlp", "Input Lo-Pass Freq", 1, 128, 117},
		{"wave_shape", "Wave shape function", 3, 15, 12},
	};
	expect_controls(sat_plugin_ops, ctls, SAT_NCTL);
	char name[PLUGIN_NAMELEN];
	// selinfo names the entries of control 4, the shape selector.
	sat_plugin_ops.selinfo(4, 0, name);
	EXPECT_STREQ(name, "poly");
	sat_plugin_ops.selinfo(4, 12, name);
	EXPECT_STREQ(name, "soft_66");
}

TEST(SynthSaturation, FilterCoefficients)
{
	// sat_coef maps a rate index and a control value 0..127 to a coefficient; at 48000 Hz, value
	// 69 gives -7511980.
	EXPECT_EQ(sat_coef(kRate48, 69), -7511980);
	for (int r = 0; r < AUDMOD_NRATES; r++)
		for (int v = 1; v < 128; v++) {
			// Coefficients fall strictly as the value rises and never go below -2^27.
			ASSERT_LT(sat_coef(r, v), sat_coef(r, v - 1));  // higher frequency, larger step
			ASSERT_GE(sat_coef(r, v), -(1 << 27));
		}
	Fx fx(&sat_plugin_ops);
	auto *st = (struct sat *)fx.inst;
	// The filters take their coefficients from sat_coef at the start rate: 0 gives 0, 127 gives
	// -2^27, and 69 gives the value checked above.
	fx.ops->onctl(fx.inst, SAT_PREHP, 0);
	fx.ops->onctl(fx.inst, SAT_PRELP, 127);
	fx.ops->onctl(fx.inst, SAT_POSTLP, 69);
	EXPECT_EQ(st->hp.coef, 0);
	EXPECT_EQ(st->lp.coef, -(1 << 27));
	EXPECT_EQ(st->post.coef, -7511980);
}

TEST(SynthSaturation, ShapesAreOddIncreasingAndMeetTheirValues)
{
	// Points as fractions of full scale. Tables hold 512 entries per unit centred on 514, so point
	// x is read at 514 + x * 512; for example, 0.25 is entry 642.
	static const double at[] = {1.0 / 512, 1.0 / 16, 0.25, 0.5, 1.0};
	static const double want[SAT_NSHAPES][5] = {
		{0.033, 0.817, 1.000, 1.000, 1.000}, {0.033, 0.658, 0.906, 0.953, 0.976},
		{0.033, 0.789, 1.000, 1.000, 1.000}, {0.043, 0.434, 0.708, 0.821, 0.902},
		{0.054, 0.626, 0.903, 0.966, 0.991}, {0.061, 0.823, 0.993, 1.000, 1.000},
		{0.089, 0.525, 0.747, 0.834, 0.899}, {0.135, 0.746, 0.927, 0.968, 0.989},
		{0.201, 0.966, 0.999, 1.000, 1.000}, {0.149, 0.592, 0.775, 0.845, 0.899},
		{0.229, 0.785, 0.923, 0.960, 0.981}, {0.391, 0.971, 0.998, 1.000, 1.000},
		{0.226, 0.665, 0.815, 0.872, 0.914}, {0.338, 0.831, 0.935, 0.964, 0.981},
		{0.519, 0.963, 0.994, 0.998, 1.000},
	};
	// Each shape must be zero at the centre, odd over 513 entries each side, never decreasing,
	// within 0.0005 of its reference values, and end no higher than 1.01 times 2^27.
	for (int n = 0; n < SAT_NSHAPES; n++) {
		const int32_t *s = sat_shape(n);
		ASSERT_NE(s, nullptr);
		EXPECT_EQ(s[514], 0);
		for (int d = 0; d <= 513; d++)
			ASSERT_EQ(s[514 + d], -s[514 - d]) << sat_tabs[n] << " at " << d;
		for (int k = 1; k < SAT_SHAPELEN; k++)
			ASSERT_GE(s[k], s[k - 1]) << sat_tabs[n] << " at " << k;
		for (int a = 0; a < 5; a++)
			EXPECT_NEAR(s[514 + (int)(at[a] * 512)] / 134217728.0, want[n][a], 0.0005)
				<< sat_tabs[n] << " at " << at[a];
		EXPECT_LE(s[SAT_SHAPELEN - 1], (int32_t)(1.01 * (1 << 27))) << sat_tabs[n];
	}
	// Shape 2 matches tanh(17.086 x) to within 10 units over the whole table.
	const int32_t *t = sat_shape(2);
	for (int k = 0; k < SAT_SHAPELEN; k++)
		ASSERT_NEAR(t[k], std::tanh(17.086 * (k - 514) / 512.0) * 134217728.0, 10) << k;
	// Numbers outside the shapes give a null table.
	EXPECT_EQ(sat_shape(15), nullptr);
	EXPECT_EQ(sat_shape(-1), nullptr);
}

namespace {
// The saturation with transparent filters, full level and a chosen shape.
struct OpenSat : Fx {
	explicit OpenSat(int shape) : Fx(&sat_plugin_ops)
	{
		// prehp 0 and low-passes at 127 give coefficients 0 and -2^27, per FilterCoefficients.
		ops->onctl(inst, SAT_PREHP, 0);
		ops->onctl(inst, SAT_PRELP, 127);
		ops->onctl(inst, SAT_POSTLP, 127);
		ops->onctl(inst, SAT_SHAPE, shape);
	}
};
const double kLevel = 127 * 528416 / 134217728.0;  // about 0.5
}  // namespace

TEST(SynthSaturation, SmallSignalGainIsTheShapeSlope)
{
	for (int shape : {0, 3, 12, 14}) {
		OpenSat fx(shape);
		const int32_t *s = sat_shape(shape);
		// s[515] is the first step past the centre, so times 512 it is the slope in full-scale
		// units.
		double slope = s[515] / 134217728.0 * 512;  // gain near zero
		double amp = (1 << 27) / 8192.0;            // well inside the first table step
		auto x = sine(4800, 1000.0, amp);
		fx.run({x}, 256);
		// The gain is measured from sample 480 on and should equal the slope times the level,
		// within 3%.
		double gain = rms(fx.out[0], 480) / rms(x, 480);
		EXPECT_NEAR(gain / (slope * kLevel), 1.0, 0.03) << sat_tabs[shape];
	}
}

TEST(SynthSaturation, LatencyIsFifteenSamples)
{
	// Interpolation centres an input on the slot 64 beyond its own (eight
	// input samples) and decimation reads the slot 56 behind the newest
	// (seven more): a small impulse comes out 15 samples later.
	OpenSat fx(12);
	std::vector<int32_t> x(200, 0);
	x[10] = 1 << 15;
	fx.run({x}, 64);
	size_t peak = 0;
	for (size_t i = 0; i < x.size(); i++)
		if (std::abs(fx.out[0][i]) > std::abs(fx.out[0][peak]))
			peak = i;
	EXPECT_EQ(peak, 25u);
	// Nothing comes out before the impulse at sample 10.
	for (size_t i = 0; i < 10; i++)
		EXPECT_EQ(fx.out[0][i], 0) << i;
	// Both filters are symmetric: so is the response around its peak.
	for (size_t k = 1; k <= 15; k++)
		EXPECT_NEAR(fx.out[0][25 - k], fx.out[0][25 + k], 3) << k;
}

TEST(SynthSaturation, FullScaleAndBeyondStayBounded)
{
	// Exactly full scale lands on the last table entry; beyond it is clamped.
	for (int32_t level : {1 << 27, INT32_MAX, INT32_MIN, -(1 << 27)}) {
		// 2^27 lands on entry 1026 (514 + 512), and the int32 extremes clamp there too. All four
		// inputs give plus or minus s[1026] times the level.
		OpenSat fx(0);
		std::vector<int32_t> x(2000, level);
		fx.run({x}, 256);
		double expect = (level > 0 ? 1 : -1) * (sat_shape(0)[1026] / 134217728.0) * kLevel * (1 << 27);
		EXPECT_NEAR(fx.out[0].back(), expect, 1e-4 * (1 << 27)) << level;
	}
	// A full-scale square wave with default filters and every shape: the
	// output never leaves the level times the shape's end plus the
	// decimation filter's ripple.
	std::vector<int32_t> sq(9600);
	// Half periods of 40 samples swinging between the int32 extremes.
	for (size_t i = 0; i < sq.size(); i++)
		sq[i] = ((i / 40) & 1) ? INT32_MIN : INT32_MAX;
	for (int shape = 0; shape < SAT_NSHAPES; shape++) {
		Fx fx(&sat_plugin_ops);
		fx.ops->onctl(fx.inst, SAT_SHAPE, shape);
		fx.run({sq}, 256);
		for (int32_t y : fx.out[0])
			ASSERT_LE(std::abs((double)y), 1.25 * kLevel * (1 << 27)) << sat_tabs[shape];
	}
}

TEST(SynthSaturation, BadControlsAreReportedAndIgnored)
{
	OpenSat fx(3);
	auto *st = (struct sat *)fx.inst;
	// Captures stderr to compare the module's messages exactly.
	Capture_stderr();
	fx.ops->onctl(fx.inst, SAT_SHAPE, 15);
	fx.ops->onctl(fx.inst, SAT_SHAPE, -1);
	fx.ops->onctl(fx.inst, 9, 1);
	std::string err = Captured_stderr();
	EXPECT_EQ(err, "sat_onctl: bad shape number\nsat_onctl: bad shape number\n"
		       "sat_onctl: 9: bad control number\n");
	// Refused shapes leave the selected table unchanged.
	EXPECT_EQ(st->shape, sat_shape(3));
	// Level 300 clamps to 127. Below, prelp 500 clamps to the coefficient of 127, and prehp -4 to
	// that of 0.
	fx.ops->onctl(fx.inst, SAT_LEVEL, 300);
	EXPECT_EQ(st->level, 127 * 528416);
	fx.ops->onctl(fx.inst, SAT_PRELP, 500);
	EXPECT_EQ(st->lp.coef, -(1 << 27));
	fx.ops->onctl(fx.inst, SAT_PREHP, -4);
	EXPECT_EQ(st->hp.coef, 0);
}

TEST(SynthSaturation, ResetAndSlicedRuns)
{
	auto x = noise(3000, 1 << 27, 9);
	// b is prepared for 64-sample blocks but fed 3000 samples at once, then reset and fed 7 at a
	// time. Both runs must equal a's 256-sample runs.
	Fx a(&sat_plugin_ops), b(&sat_plugin_ops, kRate48, 64);
	a.run({x}, 256);
	b.run({x}, 3000);  // far beyond the prepared block
	EXPECT_EQ(a.out, b.out);
	b.ops->reset(b.inst);
	b.run({x}, 7);
	EXPECT_EQ(a.out, b.out);
}

TEST(SynthEffects, RenderAndControlPathsAllocateNothing)
{
	auto l = noise(2048, 1 << 27, 11), r = noise(2048, 1 << 27, 12);
	Fx ch(&chorus_plugin_ops), sat(&sat_plugin_ops);
	std::vector<int32_t> o0(256), o1(256);
	int32_t *cin[2] = {l.data(), r.data()}, *cout[2] = {o0.data(), o1.data()};
	int32_t *sin_[1] = {l.data()}, *sout[1] = {o0.data()};

	// alloc_events counts allocations. Eight rounds of run, onctl on every control, and a final
	// reset must add none.
	unsigned long before = alloc_events();
	for (int k = 0; k < 8; k++) {
		ch.ops->run(ch.inst, cin, cout, 256);
		// Wet values step by 16 from 0 to 112. The saturation gets k = 0..7 on every control, all
		// valid shapes too.
		ch.ops->onctl(ch.inst, 0, k * 16);
		sat.ops->run(sat.inst, sin_, sout, 256);
		for (int c = 0; c < SAT_NCTL; c++)
			sat.ops->onctl(sat.inst, c, k);
	}
	ch.ops->reset(ch.inst);
	sat.ops->reset(sat.inst);
	EXPECT_EQ(alloc_events(), before);
}

TEST(SynthEffects, NoteStartLookupAllocatesNothing)
{
	struct wavemap *m = wavemap_new("alloc");
	// Sixteen waves of eight keys each, 0..7 up to 120..127, so every key has a wave. wave_find at
	// velocity 100 must find each without allocating.
	for (int i = 0; i < 16; i++) {
		struct wave *w = wave_new();
		w->key_lo = i * 8;
		w->key_hi = i * 8 + 7;
		ASSERT_EQ(wavemap_add(m, w), 1);
	}
	ASSERT_EQ(wavemap_load(m), 1);
	unsigned long before = alloc_events();
	int found = 0;
	for (int key = 0; key < 128; key++)
		found += wave_find(m->waves, key, 100) != nullptr;
	EXPECT_EQ(alloc_events(), before);
	EXPECT_EQ(found, 128);
	// This test has no fixture, so the maps are freed here.
	wavemap_freeall();
}
