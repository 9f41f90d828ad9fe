// Saturation effect module.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "synth/sat.h"
#include "utils/fixed.h"
#include "utils/utils.h"

// Shape names in shape-index order; sat_selinfo reports them, and the control default 12 is
// "soft_66".
const char *const sat_tabs[SAT_NSHAPES] = {
	"poly", "atan", "tanh", "soft_30", "med_30", "hard_30", "soft_42", "med_42",
	"hard_42", "soft_54", "med_54", "hard_54", "soft_66", "med_66", "hard_66",
};

// Only half the kernel plus its centre K[64] is stored; sat_run applies each tap at two mirrored
// slots and uses the same kernel for both interpolation and decimation.
const int32_t sat_kernel[SAT_KLEN] = {
	0, 8741, 20406, 34870, 51619, 69670, 87501, 103031, 113659, 116370, 107932,
	85181, 45387, -13294, -91349, -187414, -297845, -416399, -534101, -639349,
	-718329, -755766, -736024, -644535, -469487, -203678, 153626, 594993,
	1103500, 1651986, 2203090, 2710218, 3119578, 3373282, 3413471, 3187285,
	2652412, 1782830, 574303, -950879, -2740424, -4710309, -6745199, -8701293,
	-10411696, -11694248, -12361508, -12232391, -11144784, -8968291, -5616201,
	-1055718, 4684426, 11509756, 19259772, 27711927, 36589841, 45575457,
	54324492, 62484291, 69712978, 75698640, 80177269, 82948214, 83886080,
};

/*
 * The curves are fixed only by their values at a few inputs (fractions of
 * full scale at 1/512, 1/16, 1/4, 1/2 and 1). Between those, a monotone
 * cubic (Fritsch-Carlson) through the origin keeps every curve odd and
 * increasing without overshoot; the slope at the origin is the first
 * secant, which makes the curve locally linear for small signals. "tanh" is
 * the exact function.
 */
#define SAT_NANCHOR 5

static const double sat_anchor_x[SAT_NANCHOR] = {1.0 / 512, 1.0 / 16, 0.25, 0.5, 1.0};
static const double sat_anchor_y[SAT_NSHAPES][SAT_NANCHOR] = {
	{0.033, 0.817, 1.000, 1.000, 1.000},  // poly
	{0.033, 0.658, 0.906, 0.953, 0.976},  // atan
	{0.033, 0.789, 1.000, 1.000, 1.000},  // tanh (exact function used)
	{0.043, 0.434, 0.708, 0.821, 0.902},
	{0.054, 0.626, 0.903, 0.966, 0.991},
	{0.061, 0.823, 0.993, 1.000, 1.000},
	{0.089, 0.525, 0.747, 0.834, 0.899},
	{0.135, 0.746, 0.927, 0.968, 0.989},
	{0.201, 0.966, 0.999, 1.000, 1.000},
	{0.149, 0.592, 0.775, 0.845, 0.899},
	{0.229, 0.785, 0.923, 0.960, 0.981},
	{0.391, 0.971, 0.998, 1.000, 1.000},
	{0.226, 0.665, 0.815, 0.872, 0.914},
	{0.338, 0.831, 0.935, 0.964, 0.981},
	{0.519, 0.963, 0.994, 0.998, 1.000},
};

// Filled once by sat_maketables under sat_once; sat_shape and sat_coef build them first, and
// sat_init calls sat_shape before any instance can run.
static int32_t sat_shapes[SAT_NSHAPES][SAT_SHAPELEN];
static int32_t sat_coefs[AUDMOD_NRATES][128];
static std::once_flag sat_once;

// Harmonic mean of the neighbouring secants, weighted by the interval widths; 0 where they differ
// in sign or one is flat, so the curve never overshoots between anchors.
static double pchip_slope(double h0, double h1, double s0, double s1)
{
	if (s0 * s1 <= 0.0)
		return 0.0;
	double w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
	return (w1 + w2) / (w1 / s0 + w2 / s1);
}

// Monotone cubic through (0,0) and the anchors, for x >= 0.
static double sat_curve(const double *ay, double x)
{
	double px[SAT_NANCHOR + 1], py[SAT_NANCHOR + 1], h[SAT_NANCHOR], s[SAT_NANCHOR];
	double d[SAT_NANCHOR + 1];
	const int n = SAT_NANCHOR;  // intervals

	px[0] = 0;
	py[0] = 0;
	for (int i = 0; i < n; i++) {
		px[i + 1] = sat_anchor_x[i];
		py[i + 1] = ay[i];
	}
	for (int i = 0; i < n; i++) {
		h[i] = px[i + 1] - px[i];
		s[i] = (py[i + 1] - py[i]) / h[i];
	}
	// An odd curve mirrors the first interval through the origin.
	d[0] = s[0];
	for (int i = 1; i < n; i++)
		d[i] = pchip_slope(h[i - 1], h[i], s[i - 1], s[i]);
	// One-sided three-point end slope, set to 0 when it points against the last secant and limited
	// to three times that secant when the last two secants change sign.
	d[n] = ((2 * h[n - 1] + h[n - 2]) * s[n - 1] - h[n - 1] * s[n - 2]) / (h[n - 1] + h[n - 2]);
	if (d[n] * s[n - 1] <= 0.0)
		d[n] = 0.0;
	else if (s[n - 1] * s[n - 2] <= 0.0 && std::fabs(d[n]) > 3 * std::fabs(s[n - 1]))
		d[n] = 3 * s[n - 1];
	// Past the last anchor the curve goes on as a straight line; the tables reach x = 514/512.
	if (x >= px[n])
		return py[n] + d[n] * (x - px[n]);
	int i = 0;
	// x = 0 stays in the first interval, which yields py[0] = 0.
	while (x > px[i + 1])
		i++;
	double t = (x - px[i]) / h[i], t2 = t * t, t3 = t2 * t;
	return (2 * t3 - 3 * t2 + 1) * py[i] + (t3 - 2 * t2 + t) * h[i] * d[i] +
	       (-2 * t3 + 3 * t2) * py[i + 1] + (t3 - t2) * h[i] * d[i + 1];
}

static void sat_maketables(void)
{
	for (int n = 0; n < SAT_NSHAPES; n++) {
		// d runs to 514 so the spline in sat_shapeone has a point beyond either end. Entry 514 + d
		// gets +y and 514 - d gets -y, mirrored through entry 514, which is 0. For example, d =
		// 512 (x = 1) writes entries 1026 and 2, and d = 514 writes only entry 0, since entry 1028
		// does not exist.
		for (int d = 0; d <= 514; d++) {
			double x = d / 512.0, y;
			y = (n == 2) ? std::tanh(17.086 * x) : sat_curve(sat_anchor_y[n], x);
			// 27 fraction bits, with FP27_ONE as full scale.
			int32_t v = (int32_t)std::lround(y * FP27_ONE);
			if (514 + d < SAT_SHAPELEN)
				sat_shapes[n][514 + d] = v;
			sat_shapes[n][514 - d] = -v;
		}
	}
	for (int r = 0; r < AUDMOD_NRATES; r++) {
		for (int v = 0; v < 128; v++) {
			// v is a MIDI key: 440 Hz at 69, doubling every 12 keys. The coefficient is 1 -
			// e^(-2πf/rate), stored negated in 27 bits.
			double f = 440.0 * std::pow(2.0, (v - 69) / 12.0);
			double c = 1.0 - std::exp(-2.0 * M_PI * f / audmod_rates[r]);
			sat_coefs[r][v] = -(int32_t)std::lround(c * FP27_ONE);
		}
	}
}

const int32_t *sat_shape(int n)
{
	std::call_once(sat_once, sat_maketables);
	return (n >= 0 && n < SAT_NSHAPES) ? sat_shapes[n] : nullptr;
}

int32_t sat_coef(int rateidx, int v)
{
	std::call_once(sat_once, sat_maketables);
	// No range check here: rateidx must be below AUDMOD_NRATES and v within 0..127.
	return sat_coefs[rateidx][v];
}

static const struct plugin_ctlinfo sat_ctls[SAT_NCTL] = {
	{PLUGIN_CTL_NUM, 0, 128, 127, "level", "Output Level"},
	{PLUGIN_CTL_NUM, 0, 128, 38, "prehp", "Input Hi-Pass Freq"},
	{PLUGIN_CTL_NUM, 0, 128, 117, "prelp", "Input Lo-Pass Freq"},
	{PLUGIN_CTL_NUM, 0, 128, 117, "postlp", "Input Lo-Pass Freq"},
	{PLUGIN_CTL_SEL, 0, SAT_NSHAPES, 12, "wave_shape", "Wave shape function"},
};

static void sat_info(struct plugin_info *info)
{
	memset(info, 0, sizeof(*info));
	info->inputs = 1;
	info->outputs = 1;
	info->controls = SAT_NCTL;
	info->name = "default";
}

static void sat_ctlinfo(int c, struct plugin_ctlinfo *ci)
{
	if (c >= 0 && c < SAT_NCTL)
		*ci = sat_ctls[c];
}

// An out-of-range entry gets an empty name.
static void sat_selinfo(int, int e, char *out)
{
	snprintf(out, PLUGIN_NAMELEN, "%s", (e >= 0 && e < SAT_NSHAPES) ? sat_tabs[e] : "");
}

// Clears only the signal history; coefficients, level, shape and rate stay as they are.
static void sat_reset(void *inst)
{
	struct sat *st = (struct sat *)inst;

	memset(st->in, 0, sizeof(st->in));
	memset(st->acc, 0, sizeof(st->acc));
	st->count = 0;
	st->pos = 0;
	st->hp.state = st->lp.state = st->post.state = 0;
	st->hp.prev = st->lp.prev = st->post.prev = 0;
}

// The level stays 0 from the memset, so output is silent until onctl sets it; the shape defaults
// to 12, like the control default.
static void *sat_init(const struct plugin_host_ops *host, void *arg)
{
	struct sat *st = (struct sat *)xmalloc(sizeof(struct sat));

	memset(st, 0, sizeof(*st));
	st->host = host;
	st->arg = arg;
	st->rateidx = 8;
	// Neutral until the host applies the defaults: filters open, no output.
	st->lp.coef = st->post.coef = -FP27_ONE;
	// Also builds the tables, which sat_onctl later reads without the once-guard.
	st->shape = sat_shape(12);
	return st;
}

static void sat_done(void *inst)
{
	xfree(inst);
}

// Coefficients already set are not recomputed for the new rate; only later onctl calls use it.
static int sat_start(void *inst, int rateidx, int, void *)
{
	struct sat *st = (struct sat *)inst;

	if (rateidx < 0 || rateidx >= AUDMOD_NRATES) {
		logx(1, "sat_start: %d: bad rate index", rateidx);
		return 0;
	}
	st->rateidx = rateidx;
	sat_reset(st);
	return 1;
}

static void sat_stop(void *)
{
}

// Reported without the stdio lock: onctl may run on the audio thread.
static void sat_complain(const char *msg, unsigned int c)
{
	char buf[64];
	// snprintf returns the full length, so a message of 64 characters or more is written as the 63
	// that fit.
	int n = snprintf(buf, sizeof(buf), msg, c);
	log_stderr(buf, (size_t)(n < (int)sizeof(buf) ? n : (int)sizeof(buf) - 1));
}

// init built the tables, so onctl reads them without the once-guard.
static void sat_onctl(void *inst, int c, int v)
{
	struct sat *st = (struct sat *)inst;
	// Numeric controls are clamped into 0..127; the shape control uses v unclamped.
	int cv = v < 0 ? 0 : v > 127 ? 127 : v;

	switch (c) {
	case SAT_LEVEL:
		st->level = cv * 528416;
		break;
	case SAT_PREHP:
		// A value of 0 gives coef 0, which opens the high-pass (see sat_highpass).
		st->hp.coef = cv == 0 ? 0 : sat_coefs[st->rateidx][cv];
		break;
	case SAT_PRELP:
		// A value of 127 gives -FP27_ONE, which makes the low-pass follow its input (see
		// sat_lowpass).
		st->lp.coef = cv == 127 ? -FP27_ONE : sat_coefs[st->rateidx][cv];
		break;
	case SAT_POSTLP:
		st->post.coef = cv == 127 ? -FP27_ONE : sat_coefs[st->rateidx][cv];
		break;
	case SAT_SHAPE:
		// An unknown shape keeps the current one.
		if (v >= 0 && v < SAT_NSHAPES)
			st->shape = sat_shapes[v];
		else
			sat_complain("sat_onctl: bad shape number\n", 0);
		break;
	default:
		sat_complain("sat_onctl: %u: bad control number\n", (unsigned int)c);
		break;
	}
}

// One-pole high-pass that keeps 27 extra fraction bits in state. With coef 0 the state only sums
// the input differences, which telescope back to the input, so the filter is open.
static int32_t sat_highpass(struct sat_filter *f, int32_t x)
{
	f->state += fp_shl64((int64_t)x - f->prev, 27) + f->coef * (f->state >> 27);
	f->prev = x;
	return fp_sat32(f->state >> 27);
}

// Each sample the output moves toward x by the fraction -coef; with coef -FP27_ONE it lands on x,
// so the filter is open.
static int32_t sat_lowpass(struct sat_filter *f, int32_t x)
{
	f->state -= f->coef * ((int64_t)x - (f->state >> 27));
	return fp_sat32(f->state >> 27);
}

// Catmull-Rom through the table; the input is in 27 fraction bits and the
// result has 54, like the accumulator slots.
static int64_t sat_shapeone(const int32_t *shape, int64_t slot)
{
	int64_t v = slot >> 27;

	// Below -1 full scale the result is the table's value at -1, entry 2.
	if (v < -FP27_ONE)
		return fp_shl64(shape[2], 27);
	// Exactly full scale lands on the last entry; the spline would read one
	// entry past the table with a zero weight.
	if (v >= FP27_ONE)
		return fp_shl64(shape[SAT_SHAPELEN - 2], 27);
	// w runs 0..2 FP27_ONE, and one table step is 2^18 because 512 steps span FP27_ONE. So entry k
	// + 2 is the point at or below the input, and h is the fraction past it in 27 bits. For
	// example, input 0 gives k = 512 and h = 0, so only shape[514] weighs in.
	int64_t w = v + FP27_ONE;
	int64_t k = w >> 18;
	int64_t h = (w & 0x3FFFF) << 9;
	int64_t h2 = (h * h) >> 27;
	int64_t h3 = (h * h2) >> 27;
	// The Catmull-Rom weights are doubled to stay whole and halved at the end; at h = 0 the result
	// is shape[k + 2] << 27.
	return ((int64_t)shape[k + 1] * (2 * h2 - h3 - h) +
		(int64_t)shape[k + 2] * (3 * h3 - 5 * h2 + ((int64_t)1 << 28)) +
		(int64_t)shape[k + 3] * (4 * h2 + h - 3 * h3) +
		(int64_t)shape[k + 4] * (h3 - h2)) / 2;
}

// For each input sample: both input filters, the sample into a 16-entry history, eightfold
// interpolation into the 256-slot accumulator, shaping of eight new slots, decimation back to the
// rate, the output low-pass, and a scaled add into dst. The caller must have zeroed or filled dst.
static void sat_run(void *inst, int32_t **in, int32_t **out, int n)
{
	struct sat *st = (struct sat *)inst;
	const int32_t *src = in[0];
	int32_t *dst = out[0];
	const int32_t *K = sat_kernel;
	int64_t *acc = st->acc;

	for (int s = 0; s < n; s++) {
		int32_t x = sat_lowpass(&st->lp, sat_highpass(&st->hp, src[s]));
		unsigned int P, c;
		int64_t sum;
		int32_t y;

		c = ++st->count;
		st->in[c % SAT_INLEN] = x;
		// Clears the eight slots 120 to 127 past the new position before this step adds into them,
		// since the 256-slot ring last used them for older samples.
		for (unsigned int i = 0; i < 8; i++)
			acc[(st->pos + 128 + i) % SAT_ACCLEN] = 0;
		st->pos += 8;
		P = st->pos;

		// Interpolation to eight times the rate.
		for (unsigned int o = 0; o < 8; o++) {
			int64_t sv = st->in[(c - o) % SAT_INLEN];
			for (unsigned int i = 0; i < 8; i++) {
				// Each product goes to two mirrored slots, so the 65 stored taps act as the full
				// 129-tap kernel.
				int64_t e = sv * K[8 * o + i];
				acc[(P + i) % SAT_ACCLEN] += e;
				acc[(P + 128 - 16 * o - i) % SAT_ACCLEN] += e;
			}
		}
		// The centre tap falls at P for the sample eight inputs back.
		acc[P % SAT_ACCLEN] += (int64_t)st->in[(c - 8) % SAT_INLEN] * K[64];

		// These eight slots have now received every contribution, so they are shaped in place; the
		// decimation below reads them in later steps.
		for (unsigned int i = 0; i < 8; i++) {
			int64_t *slot = &acc[(P + i) % SAT_ACCLEN];
			*slot = sat_shapeone(st->shape, *slot);
		}

		// Decimation back to the rate.
		sum = 0;
		// Symmetric pairs around P - 56, with the centre tap added after the loop; slots are
		// brought back to 27 bits before the taps multiply them.
		for (unsigned int k = 0; k < 64; k++)
			sum += ((acc[(P + 8 - k) % SAT_ACCLEN] + acc[(P - 120 + k) % SAT_ACCLEN]) >> 27) * K[k];
		sum += (acc[(P - 56) % SAT_ACCLEN] >> 27) * K[64];
		y = fp_sat32((sum / 8) >> 27);

		y = sat_lowpass(&st->post, y);
		// Added to dst, not stored over it.
		dst[s] = fp_sat32(dst[s] + (((int64_t)y * st->level) >> 27));
	}
}

// Filled in the slot order of plugin_ops. Load, unload, midi, dump, restore, printval and scanval
// are null, so synth_printval and synth_scanval fall back to the generic routines.
const struct plugin_ops sat_plugin_ops = {
	sat_info, sat_ctlinfo, sat_selinfo, nullptr, nullptr,
	sat_init, sat_done, sat_start, sat_stop, sat_reset,
	sat_run, sat_onctl, nullptr, nullptr, nullptr, nullptr, nullptr,
};
