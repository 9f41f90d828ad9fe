/*
 * Builds lookup tables once at static start-up (pitch, level, time, LFO shapes, a windowed-sinc
 * resampling kernel in several layouts, filter coefficients, per-rate shifts) and picks a render
 * path. It also runs each tone's envelopes, LFOs and glides as linear segments whose ends sit in a
 * delta-timed hook list. At each hook, tone_event updates the segment and tone_eval projects
 * frequency, amplitudes and filter coefficients to the next hook; tone_adj turns them into
 * per-sample ramps. tone_prep interleaves those events with the resampler, and tone_render or
 * tone_render_group then filters and mixes into buses. A tone is made by tone_new, configured,
 * then tone_start must run before any rendering.
 */
#include "synth/tone.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "synth/pool.h"
#include "synth/tone_run.h"
#include "synth/wave.h"
#include "utils/plugin.h"
#include "utils/utils.h"

// Fixed-point units: ONE20 is one step of pitch (semitone), level or time values; ONE22 is one
// wave sample per output sample; ONE27 is a gain or LFO value of 1.0.
#define ONE20 ((int64_t)1 << 20)
#define ONE22 ((int64_t)1 << 22)
#define ONE27 ((int64_t)1 << 27)
#define FREQ_MAX ((int32_t)(32 * ONE22))   // the kernel must fit in the ring

/*
 * Tables, filled once before main by the constructor below.
 */
static int32_t pitch_tab[152];
// 2^(j / 1024 / 12) in 30 fraction bits, j = 0..1024: the step within one
// semitone. Interpolating the semitone table straight would put a re-tuned
// pitch up to 0.7 cent sharp (a bend of a seventh of a semitone 0.4 cent).
static int32_t pitch_frac_tab[1025];
// level_tab[i] is 2^27 * 2^((i - 486) / 18): one level unit is 1/18 octave of amplitude, and entry
// 486 is full scale.
static int32_t level_tab[488];
// time_tab[i] is 12000 * 2^((i - 67) / 6) samples at 48 kHz: one time unit is 1/6 octave, and 67
// units is 12000 samples.
static int32_t time_tab[128];
static int32_t lfo_sine[32], lfo_gauss[32];
// A 513-point kernel spans t = -4..4 at 64 points per unit, with three zero pads so every t + 1
// read stays in bounds.
static int32_t kernel[516];
int32_t tone_kpair[TONE_KPAIR_ROWS][2];
int32_t tone_kphase[64][16];
struct tone_krow16 tone_kphase16[64];
int32_t tone_kwide[TONE_KWIDE][2];
const struct tone_path *tone_path = &tone_path_generic;
// Two-pole coefficients indexed [cutoff note][resonance], computed for 48 kHz; tone_eval adds the
// rate's pitch shift to the cutoff to make up for other rates.
static int32_t filt_F[128][128], filt_Q[128][128];
// Per rate index: the pitch offset that keeps the wave in tune and the time offset that keeps
// envelope times in seconds.
static int32_t pitch_shift[AUDMOD_NRATES], time_shift[AUDMOD_NRATES];

static void tone_tables(void)
{
	const double pi = 3.14159265358979323846;
	int i, k, a, o;

	// Entry i is 2^20 * 2^((i - 56) / 12), so tone_ptof's index a = semitone + 12 yields a 22-bit
	// frequency ratio that is 1.0 at semitone 68.
	for (i = 0; i < 152; i++)
		pitch_tab[i] = (int32_t)floor(1048576.0 * pow(2.0, (i - 56) / 12.0));
	for (i = 0; i <= 1024; i++)
		pitch_frac_tab[i] = (int32_t)llround(1073741824.0 * pow(2.0, i / 1024.0 / 12.0));
	for (i = 0; i <= 486; i++)
		level_tab[i] = (int32_t)floor(134217728.0 * pow(2.0, (i - 486) / 18.0));
	level_tab[487] = 0;
	for (i = 0; i < 128; i++)
		time_tab[i] = (int32_t)floor(12000.0 * pow(2.0, (i - 67) / 6.0));
	for (k = 0; k < 32; k++) {
		// Wraps k into -16..15 so the Gauss bump peaks at position 0 and falls off symmetrically
		// on both sides of the cycle.
		double kk = k < 16 ? k : k - 32;
		lfo_sine[k] = (int32_t)(134217727.0 * sin(2 * pi * k / 32));
		lfo_gauss[k] = (int32_t)(134217727.0 * exp(-(kk / 1.6) * (kk / 1.6)));
	}
	for (i = 0; i <= 512; i++) {
		// Sinc at 0.75 of the sample rate under a Blackman window four units wide each way, scaled
		// by 0.75 so the passband gain stays near 1.0.
		double t = (i - 256) / 64.0, u = 0.75 * t;
		double sinc = u == 0 ? 1.0 : sin(pi * u) / (pi * u);
		double win = 0.42 + 0.5 * cos(pi * t / 4) + 0.08 * cos(pi * t / 2);
		kernel[i] = (int32_t)(134217728.0 * 0.75 * sinc * win);
	}
	kernel[513] = kernel[514] = kernel[515] = 0;
	for (i = 0; i < 516; i++) {
		tone_kpair[i][0] = kernel[i];
		// Each entry pairs a kernel value with the difference to the next, so a fractional phase
		// interpolates with one multiply.
		tone_kpair[i][1] = i < 515 ? kernel[i + 1] - kernel[i] : 0;
	}
	// Regroups the kernel by sub-phase: row i holds the eight taps i, i+64, ..., i+448 and then
	// their eight differences.
	for (i = 0; i < 64; i++)
		for (k = 0; k < 8; k++) {
			tone_kphase[i][k] = tone_kpair[i + 64 * k][0];
			tone_kphase[i][8 + k] = tone_kpair[i + 64 * k][1];
			// The difference is biased by 2^23 so it becomes non-negative, then split into 16-bit
			// low and high halves.
			uint32_t d = (uint32_t)(tone_kpair[i + 64 * k][1] + (1 << 23));
			tone_kphase16[i].k[k] = tone_kpair[i + 64 * k][0];
			tone_kphase16[i].dl[k] = (uint16_t)(d & 0xffff);
			tone_kphase16[i].dh[k] = (uint16_t)(d >> 16);
		}
	for (i = 0; i < TONE_KWIDE; i++) {
		// Wide layout puts the biased difference first and the value second; rows past 512 are
		// zero.
		tone_kwide[i][0] = (i < 512 ? tone_kpair[i][1] : 0) + (1 << 23);
		tone_kwide[i][1] = i < 512 ? tone_kpair[i][0] : 0;
	}
	for (a = 0; a < 128; a++) {
		double w = 2 * pi * 440.0 * pow(2.0, (a - 69) / 12.0) / 48000.0;
		for (o = 0; o < 128; o++) {
			// Damping zeta falls from 1 at o = 0 to 1/254 at o = 127; the pole has radius exp(-w
			// zeta) and angle w sqrt(1 - zeta^2).
			double zeta = pow(254.0, -o / 127.0);
			double mag = exp(-w * zeta), arg = w * sqrt(1.0 - zeta * zeta);
			double re = mag * cos(arg), im = mag * sin(arg);
			double F = hypot(re - 1.0, im), Q = 2.0 * (1.0 - re) / F;
			filt_F[a][o] = (int32_t)llround(F * 134217728.0);
			filt_Q[a][o] = (int32_t)llround(Q * 134217728.0);
		}
	}
	for (i = 0; i < AUDMOD_NRATES; i++) {
		double r = audmod_rates[i];
		// At 24 kHz this is +12 * ONE20: the wave is read twice as fast per output sample, so the
		// pitch stays the same.
		pitch_shift[i] = (int32_t)llround(12.0 * log2(48000.0 / r) * 1048576.0);
		time_shift[i] = (int32_t)llround(6.0 * log2(r / 48000.0) * 1048576.0);
	}
	// The path is chosen once here, so every tone and every render uses the same set of functions.
	tone_path = tone_run_v4_ok() ? &tone_path_v4 : tone_run_v3_ok() ? &tone_path_v3 : &tone_path_generic;
}

// Its constructor runs during static initialization, so the tables and tone_path are set before
// main.
static struct tone_tables_init {
	tone_tables_init() { tone_tables(); }
} tone_tables_init_;

static inline int32_t sat32(int64_t v)
{
	return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

static inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

int32_t tone_ptof(int64_t p)
{
	// Example: p = 68 * ONE20 gives x = 80 * ONE20, a = 80, f = 0, m = 2^30, so the result is
	// pitch_tab[80] = 2^22, a ratio of 1.0.
	int64_t x = p + 12 * ONE20;
	int a;

	if (x < 0)
		return pitch_tab[0];
	if (x >= 151 * ONE20)
		return pitch_tab[151];
	a = (int)(x >> 20);
	// The semitone's entry times 2^(fraction / 12), the latter interpolated
	// in a table fine enough that its error stays under 10^-6 cent.
	const int f = (int)(x & 0xfffff);
	// The top 10 bits of the 20-bit fraction pick the fine-table entry, and the low 10 bits
	// interpolate to the next one. m lies between 2^30 and 2^30 * 2^(1/12).
	const int j = f >> 10;
	const int64_t m = pitch_frac_tab[j] +
		((((int64_t)pitch_frac_tab[j + 1] - pitch_frac_tab[j]) * (f & 0x3ff)) >> 10);
	return (int32_t)(((int64_t)pitch_tab[a] * m) >> 30);
}

int32_t tone_amplitude(int64_t l)
{
	// 127 * ONE20 is full scale 2^27, and each 18 units below it halves the result. Example: l =
	// 109 * ONE20 gives index 468 and 2^26. Levels under -359 units are silent.
	int64_t x = l + 359 * ONE20;
	int a;

	if (x < 0)
		return 0;
	// Tested on l rather than x so the interpolation below never reads past entry 486.
	if (l >= 127 * ONE20)
		return (int32_t)ONE27;
	a = (int)(x >> 20);
	return level_tab[a] + (int32_t)(((int64_t)(level_tab[a + 1] - level_tab[a]) * (x & 0xfffff)) >> 20);
}

int32_t tone_count(int rateidx, int64_t t)
{
	// Example: t = 67 * ONE20 gives 12000 samples at 48 kHz; at 24 kHz the shift is -6 * ONE20,
	// giving 6000 samples, still a quarter second.
	int64_t x = t + time_shift[rateidx];
	int a;

	if (x < 0)
		return 0;
	if (x >= 127 * ONE20)
		return time_tab[127];
	a = (int)(x >> 20);
	return time_tab[a] + (int32_t)(((int64_t)(time_tab[a + 1] - time_tab[a]) * (x & 0xfffff)) >> 20);
}

int32_t tone_pitchshift(int rateidx)
{
	return pitch_shift[rateidx];
}

int32_t tone_timeshift(int rateidx)
{
	return time_shift[rateidx];
}

// Indices are masked, not clamped, so 128 reads the same entry as 0.
void tone_filtcoef(int a, int o, int32_t *F, int32_t *Q)
{
	*F = filt_F[a & 127][o & 127];
	*Q = filt_Q[a & 127][o & 127];
}

/*
 * Hooks.
 */
static int hook_add(struct tone *t, int32_t delay, int type, int param)
{
	// Delays are relative: each hook counts samples after the one before it, so only the head ever
	// needs decrementing.
	struct tone_hook *h, **pp;

	// An event's own hook, kept in spare by tone_event, is used first, before the pool is asked.
	if (t->spare) {
		h = t->spare;
		t->spare = nullptr;
	} else {
		h = (struct tone_hook *)pool_new(t->hookpool);
		if (h == nullptr)
			return 0;
	}
	h->type = type;
	h->param = param;
	// The walk passes hooks due at or before the new time, so hooks due at the same sample run in
	// insertion order. Example: delays 10, 5 and a new hook at 12 give delays 10, 2, 3.
	for (pp = &t->hooks; *pp != nullptr && (*pp)->delay <= delay; pp = &(*pp)->next)
		delay -= (*pp)->delay;
	h->delay = delay;
	h->next = *pp;
	// The successor's delay is cut by the new gap, so its absolute time does not move.
	if (*pp)
		(*pp)->delay -= delay;
	*pp = h;
	return 1;
}

// Samples until the hook of this kind is due, or -1 when none is pending.
static int32_t hook_due(const struct tone *t, int type, int param)
{
	int32_t d = 0;

	for (struct tone_hook *h = t->hooks; h; h = h->next) {
		d += h->delay;
		if (h->type == type && h->param == param)
			return d;
	}
	return -1;
}

// Unlinks the first matching hook and returns the samples that were left until it fell due, or -1
// when none matches.
static int32_t hook_remove(struct tone *t, int type, int param)
{
	struct tone_hook *h, **pp;
	int32_t d = 0;

	for (pp = &t->hooks; (h = *pp) != nullptr; pp = &h->next) {
		d += h->delay;
		if (h->type == type && h->param == param) {
			*pp = h->next;
			// The removed gap passes to the successor so its absolute time is kept.
			if (h->next)
				h->next->delay += h->delay;
			pool_del(t->hookpool, h);
			return d;
		}
	}
	return -1;
}

static inline int32_t *par(struct tone *t, int j)
{
	// Each patch parameter owns 16 slots in pars, indexed by the MOD_* constants.
	return &t->pars[16 * j];
}

static inline int tone_rate(const struct tone *t)
{
	return audmod_rates[t->rateidx];
}

/*
 * Envelopes.
 */
static void env_hold(struct tone_env *e, int64_t v)
{
	e->value = sat32(v);
	e->len = 0;
	e->step = 0;
}

// A stage from u to v over time tm; 0 when the stage does not run.
static int env_step(struct tone *t, int j, int32_t u, int32_t v, int32_t tm)
{
	struct tone_env *e = &t->env[j];
	int32_t len;

	if (tm < 0) {
		env_hold(e, v);
		return 0;
	}
	env_hold(e, u);
	// A time above 127 units means the stage never ends: it holds u and schedules no hook.
	if (tm > 127 * ONE20)
		return 1;
	// A stage shorter than a sample (very short times at low rates) still
	// takes one, so its step needs no division by zero.
	len = tone_count(t->rateidx, tm);
	if (len < 1)
		len = 1;
	if (!hook_add(t, len, TONE_HOOK_ENV, j)) {
		// Out of hooks: the stage is skipped rather than stuck.
		env_hold(e, v);
		return 0;
	}
	e->len = len;
	// The step truncates toward zero, so the ramp may stop short of v by less than len. The next
	// stage starts exactly at v, since env_step holds its u first.
	e->step = sat32(((int64_t)v - u) / len);
	return 1;
}

// Runs attack, then decay, then the approach to sustain. Each stage with a negative time is
// skipped, and the first one that runs stops the cascade.
static void env_start(struct tone *t, int j)
{
	int32_t *p = par(t, j);
	struct tone_env *e = &t->env[j];

	e->stage = 0;
	if (env_step(t, j, p[MOD_ILEVEL], p[MOD_ALEVEL], p[MOD_ATIME]))
		return;
	e->stage = 1;
	if (env_step(t, j, p[MOD_ALEVEL], p[MOD_DLEVEL], p[MOD_DTIME]))
		return;
	e->stage = 2;
	env_step(t, j, p[MOD_DLEVEL], p[MOD_SLEVEL], p[MOD_STIME]);
}

// Release of envelope j; 0 when the envelope has ended.
static int env_release(struct tone *t, int j)
{
	int32_t *p = par(t, j);
	struct tone_env *e = &t->env[j];
	int32_t rt = p[MOD_RTIME], d;
	int64_t lvl;

	// A note-off during attack or decay does nothing here; env_event calls this again when decay
	// ends, because tone_rel has set released.
	if (e->stage < 2)
		return 1;
	e->stage = 3;
	d = hook_remove(t, TONE_HOOK_ENV, j);
	// With a stage hook pending, the reached level is projected from the elapsed len - d samples;
	// without one the envelope is holding at sustain.
	lvl = d >= 0 ? e->value + (int64_t)e->step * (e->len - d) : p[MOD_SLEVEL];
	if (rt > 127 * ONE20) {
		// The release holds: the level reached stays.
		env_hold(e, lvl);
		return 1;
	}
	if (rt < 0) {
		env_hold(e, lvl);
		return 0;
	}
	// Releasing from the reached level, not from sustain, avoids a jump when the note-off lands
	// mid-ramp.
	if (!env_step(t, j, sat32(lvl), p[MOD_RLEVEL], rt))
		return 0;
	return 1;
}

// A stage ended; 0 when the envelope has ended.
static int env_event(struct tone *t, int j)
{
	int32_t *p = par(t, j);
	struct tone_env *e = &t->env[j];

	// The fallthroughs let a stage that does not run pass straight on to the next one within the
	// same event.
	switch (e->stage) {
	case 0:
		e->stage = 1;
		if (env_step(t, j, p[MOD_ALEVEL], p[MOD_DLEVEL], p[MOD_DTIME]))
			return 1;
		[[fallthrough]];
	case 1:
		e->stage = 2;
		if (t->released)
			return env_release(t, j);
		if (env_step(t, j, p[MOD_DLEVEL], p[MOD_SLEVEL], p[MOD_STIME]))
			return 1;
		[[fallthrough]];
	case 2:
		// A sustain that matches the release level is final: the envelope ends at once. Only the
		// volume envelope's end stops the tone.
		if (p[MOD_SLEVEL] != p[MOD_RLEVEL]) {
			env_hold(e, p[MOD_SLEVEL]);
			return 1;
		}
		[[fallthrough]];
	default:
		e->stage = 3;
		env_hold(e, p[MOD_RLEVEL]);
		return 0;
	}
}

/*
 * LFOs.
 */
static int32_t lfo_next(struct tone *t, int j)
{
	struct tone_lfo *l = &t->lfo[j];
	int pos = l->pos;

	// pos advances before the shape is chosen, so every shape steps through the same 32-point
	// cycle.
	l->pos = (pos + 1) & 31;
	switch (par(t, j)[MOD_LFOTYPE]) {
	case LFO_SINE:
		return lfo_sine[pos];
	case LFO_DIRAC:
		return pos == 0 ? (int32_t)ONE27 : 0;
	case LFO_RAND:
		// Signed and scaled to +/-2^27 like every other shape.
		return (int32_t)rnd_next() >> 4;
	case LFO_RANDPEAK:
		// A peak occurs when the top bits of the random value are all zero, and zero otherwise.
		return (rnd_next() >> 28) == 0 ? (int32_t)ONE27 : 0;
	case LFO_RANDBIN:
		return (rnd_next() >> 31) ? (int32_t)ONE27 : 0;
	case LFO_GAUSS:
		return lfo_gauss[pos];
	default:
		return 0;
	}
}

static void lfo_segment(struct tone *t, int j, int32_t len)
{
	struct tone_lfo *l = &t->lfo[j];
	int32_t next = lfo_next(t, j);

	l->len = len;
	// len is positive here: lfo_start only segments when steplen > 0, and lfo_event never shortens
	// it.
	l->step = (int32_t)(((int64_t)next - l->value) / len);
	// Without a hook the LFO holds its current value.
	if (!hook_add(t, len, TONE_HOOK_LFO, j)) {
		l->len = 0;
		l->step = 0;
	}
}

static void lfo_start(struct tone *t, int j, int tempo)
{
	struct tone_lfo *l = &t->lfo[j];
	int32_t *p = par(t, j);
	int rate = tone_rate(t);
	int64_t total, div;

	l->pos = 0;
	l->value = lfo_next(t, j);
	l->len = 0;
	l->step = 0;
	// Tempo-synced: the same tempo * ticks / (24000000 / rate) as tone_setdelay, split in 32.
	// Example: tempo 500000, 24 ticks at 48 kHz is 24000 samples, 750 per segment.
	if (p[MOD_LFOTICKS] > 0) {
		total = (int64_t)tempo * p[MOD_LFOTICKS];
		div = (int64_t)(24000000 / rate) * 32;
	} else {
		total = tone_count(t->rateidx, p[MOD_LFOTIME]);
		// A free-running cycle lasts at least rate / 12 samples, i.e. 4000 at 48 kHz or 125 per
		// segment.
		if (total < rate / 12)
			total = rate / 12;
		div = 32;
	}
	if (total < 0)
		total = 0;
	// steplen is the whole part of a segment and steprem the remainder. Example: total 1000, div
	// 32 gives 31 rem 8, so every fourth segment gets 32, and 32 segments sum to 1000.
	l->steplen = (int32_t)clamp64(total / div, 0, INT32_MAX / 2);
	l->steprem = (int32_t)(total % div);
	l->stepdiv = (int32_t)div;
	l->acc = 0;
	// With zero-length segments the LFO schedules nothing and holds its first value.
	if (l->steplen > 0)
		lfo_segment(t, j, l->steplen);
}

static void lfo_event(struct tone *t, int j)
{
	struct tone_lfo *l = &t->lfo[j];
	int32_t len = l->steplen;

	// The next segment starts from the value actually reached rather than the table point, so
	// truncated steps cause no jump.
	l->value = sat32(l->value + (int64_t)l->step * l->len);
	l->acc += l->steprem;
	if (l->acc >= l->stepdiv) {
		l->acc -= l->stepdiv;
		len++;
	}
	lfo_segment(t, j, len);
}

/*
 * Glides of the bases and of the weight.
 */
static void glide_start(struct tone *t, struct tone_glide *g, int32_t target, int type, int j)
{
	// Every glide lasts a tenth of a second at the tone's rate.
	int32_t len = tone_rate(t) / 10;

	g->target = target;
	g->len = len;
	g->step = sat32(((int64_t)target - g->cur) / len);
	// Out of hooks, the glide jumps straight to its target.
	if (!hook_add(t, len, type, j)) {
		g->cur = target;
		g->len = 0;
		g->step = 0;
	}
}

static void glide_event(struct tone *t, int type, int j)
{
	struct tone_glide *g = type == TONE_HOOK_WEIGHT ? &t->wglide : &t->glide[j];
	int32_t follow = type == TONE_HOOK_WEIGHT ? t->weight : par(t, j)[MOD_BASE];

	g->cur = g->target;
	g->len = 0;
	g->step = 0;
	// If the parameter changed again while this glide ran (tone_refresh skips busy glides), a new
	// glide chases the latest value.
	if (follow != g->target)
		glide_start(t, g, follow, type, j);
}

/*
 * Frequency, amplitudes and filter coefficients T samples ahead.
 */
struct tone_target {
	int32_t freq, left, right, F, Q;
};

static inline int64_t ahead(int64_t start, int64_t step, int64_t len, int32_t due, int32_t T)
{
	return due < 0 ? start : start + step * (len - due + T);
}

static void tone_eval(struct tone *t, int32_t T, struct tone_target *out)
{
	int32_t d_env[PATCH_NPARAMS], d_lfo[PATCH_NPARAMS], d_gl[PATCH_NPARAMS], d_w = -1, d = 0;
	int64_t B[PATCH_NPARAMS], E[PATCH_NPARAMS], L[PATCH_NPARAMS], W;
	int j;

	for (j = 0; j < PATCH_NPARAMS; j++)
		d_env[j] = d_lfo[j] = d_gl[j] = -1;
	// Only the first pending hook of each kind and parameter counts: it marks the end of the
	// running segment, and ahead() needs the samples left until then.
	for (struct tone_hook *h = t->hooks; h; h = h->next) {
		d += h->delay;
		if (h->type == TONE_HOOK_WEIGHT)
			d_w = d;
		else if (h->param >= 0 && h->param < PATCH_NPARAMS) {
			int32_t *slot = h->type == TONE_HOOK_ENV ? d_env : h->type == TONE_HOOK_LFO ? d_lfo : d_gl;
			if (slot[h->param] < 0)
				slot[h->param] = d;
		}
	}
	for (j = 0; j < PATCH_NPARAMS; j++) {
		struct tone_env *e = &t->env[j];
		struct tone_lfo *l = &t->lfo[j];
		struct tone_glide *g = &t->glide[j];
		E[j] = ahead(e->value, e->step, e->len, d_env[j], T);
		L[j] = ahead(l->value, l->step, l->len, d_lfo[j], T);
		B[j] = ahead(g->cur, g->step, g->len, d_gl[j], T);
	}
	W = ahead(t->wglide.cur, t->wglide.step, t->wglide.len, d_w, T);

	int32_t pshift = pitch_shift[t->rateidx];
	// 68 * ONE20 is where tone_ptof gives a ratio of 1.0; the wave's own pitch is subtracted so it
	// plays at the requested note.
	int64_t p = B[PAR_PITCH] + pshift + E[PAR_PITCH] + 68 * ONE20 - t->wave->pitch +
		(((int64_t)par(t, PAR_PITCH)[MOD_LFO] * L[PAR_PITCH]) >> 27);
	int32_t f = tone_ptof(p);
	out->freq = f > FREQ_MAX ? FREQ_MAX : f;

	int64_t lv = E[PAR_VOL] + B[PAR_VOL] + 127 * ONE20 - t->wave->vol +
		(((int64_t)par(t, PAR_VOL)[MOD_LFO] * (L[PAR_VOL] - ONE27)) >> 27);
	// The weight glide scales the amplitude, which is then kept within 0..1.0.
	int64_t a = clamp64(((int64_t)tone_amplitude(lv) * W) >> 27, 0, ONE27);
	int64_t pan = E[PAR_PAN] + B[PAR_PAN] +
		(((int64_t)par(t, PAR_PAN)[MOD_LFO] * L[PAR_PAN]) >> 27);
	pan = clamp64(pan, 0, ONE27);
	// Linear pan: pan 0 sends all of a to the left, 2^27 all of it to the right.
	out->left = (int32_t)((a * (ONE27 - pan)) >> 27);
	out->right = (int32_t)((a * pan) >> 27);

	if (t->filt == FILTER_OFF) {
		out->F = (int32_t)ONE27;
		out->Q = (int32_t)(2 * ONE27);
		return;
	}
	int64_t c = B[PAR_CUT] + E[PAR_CUT] + pshift +
		(((int64_t)par(t, PAR_CUT)[MOD_LFO] * L[PAR_CUT]) >> 27);
	int64_t r = (t->filt == FILTER_BANDREJECT ? 0 : B[PAR_RES]) + E[PAR_RES] +
		(((int64_t)par(t, PAR_RES)[MOD_LFO] * (L[PAR_RES] + ONE27)) >> 27);
	// 0x7efffff is just under 127 * ONE20, so ia and io stay at most 126 and the +1 reads stay
	// inside the tables.
	c = clamp64(c, 0, 0x7efffff);
	r = clamp64(r, 0, 0x7efffff);
	int ia = (int)(c >> 20), io = (int)(r >> 20);
	int64_t fa = c & 0xfffff, fo = r & 0xfffff;
	// Each axis interpolates from the lower corner, and the two corrections are added.
	out->F = filt_F[ia][io] + (int32_t)((((int64_t)filt_F[ia + 1][io] - filt_F[ia][io]) * fa) >> 20) +
		(int32_t)((((int64_t)filt_F[ia][io + 1] - filt_F[ia][io]) * fo) >> 20);
	out->Q = filt_Q[ia][io] + (int32_t)((((int64_t)filt_Q[ia + 1][io] - filt_Q[ia][io]) * fa) >> 20) +
		(int32_t)((((int64_t)filt_Q[ia][io + 1] - filt_Q[ia][io]) * fo) >> 20);
}

static void tone_adj(struct tone *t)
{
	struct tone_target g;
	int32_t T;

	// With no hooks nothing moves any more, so the values are fixed exactly and the ramps are
	// zeroed.
	if (t->hooks == nullptr) {
		tone_eval(t, 0, &g);
		t->freq = g.freq;
		t->left = g.left;
		t->right = g.right;
		t->F = g.F;
		t->Q = g.Q;
		t->freq_step = t->left_step = t->right_step = t->F_step = t->Q_step = 0;
		return;
	}
	T = t->hooks->delay;
	// A hook due now leaves the ramps alone; tone_prep runs its event first, and that event calls
	// this again.
	if (T <= 0)
		return;
	tone_eval(t, T, &g);
	// Steps are chosen so that after T samples each value reaches the projected target, within
	// truncation.
	t->freq_step = (int32_t)(((int64_t)g.freq - t->freq) / T);
	t->left_step = (int32_t)(((int64_t)g.left - t->left) / T);
	t->right_step = (int32_t)(((int64_t)g.right - t->right) / T);
	t->F_step = (int32_t)(((int64_t)g.F - t->F) / T);
	t->Q_step = (int32_t)(((int64_t)g.Q - t->Q) / T);
}

// Handles the first hook, which is due; 0 when the tone has ended.
static int tone_event(struct tone *t)
{
	struct tone_hook *h = t->hooks;
	int type = h->type, j = h->param;

	t->hooks = h->next;
	// Most events schedule the next one at once: the hook just due serves
	// it, with no trip through the pool (the pool would give the same one).
	t->spare = h;
	int alive = 1;
	switch (type) {
	case TONE_HOOK_ENV:
		// Only the end of the volume envelope ends the tone; other envelopes just stop moving.
		alive = env_event(t, j) || j != PAR_VOL;
		break;
	case TONE_HOOK_LFO:
		lfo_event(t, j);
		break;
	default:
		glide_event(t, type, j);
		break;
	}
	// A spare the handler did not reuse goes back to the pool, so each event ends with no hook
	// lost or held.
	if (t->spare) {
		pool_del(t->hookpool, t->spare);
		t->spare = nullptr;
	}
	if (!alive)
		return 0;
	tone_adj(t);
	return 1;
}

static void hooks_free(struct tone *t)
{
	while (t->hooks) {
		struct tone_hook *h = t->hooks;
		t->hooks = h->next;
		pool_del(t->hookpool, h);
	}
}

/*
 * Interface.
 */
struct tone *tone_new(struct pool *tones, struct pool *hooks, int rateidx,
		      const struct wave *w, const int32_t *pars, int output)
{
	struct tone *t;

	// Checked before the pool is touched, so a bad rate index or a null wave takes no tone from
	// it.
	if (rateidx < 0 || rateidx >= AUDMOD_NRATES || w == nullptr)
		return nullptr;
	t = (struct tone *)pool_new(tones);
	if (t == nullptr)
		return nullptr;
	memset(t, 0, sizeof(*t));
	t->tonepool = tones;
	t->hookpool = hooks;
	t->rateidx = rateidx;
	t->wave = w;
	t->output = output;
	memcpy(t->pars, pars, sizeof(t->pars));
	t->weight = (int32_t)ONE27;
	// Also sets the m1..m3 masks that filt_from hands to the filter.
	tone_setfilt(t, FILTER_OFF);
	return t;
}

void tone_setfilt(struct tone *t, int type)
{
	static const int32_t masks[6][3] = {
		{-1, 0, 0}, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, -1}, {-1, -1, -1},
	};

	// Types outside 0..5 become FILTER_OFF, so the mask rows are never read out of range.
	if (type < 0 || type > 5)
		type = FILTER_OFF;
	t->filt = type;
	t->m1 = masks[type][0];
	t->m2 = masks[type][1];
	t->m3 = masks[type][2];
}

void tone_setdelay(struct tone *t, int tempo, int ticks)
{
	// Samples are tempo * ticks / (24000000 / rate), with the divisor truncated. Example: tempo
	// 500000, 12 ticks at 48 kHz gives 12000.
	int64_t d = (int64_t)tempo * ticks / (24000000 / tone_rate(t));

	t->delay = (int32_t)clamp64(d, 0, INT32_MAX);
}

/*
 * A send's gain. The silence mark (a send of 0) gives none, as a send of 0
 * means: not the level table's lowest step, which the 127 units added here
 * would otherwise lift it to. A gain of 0 also spares the tone the send's
 * work on every render path.
 */
static int32_t send_gain(const struct tone *t, int32_t level)
{
	if (t->output != OUTPUT_MAIN || level <= LEVEL_SILENCE)
		return 0;
	return tone_amplitude((int64_t)level + 127 * ONE20);
}

void tone_setrev(struct tone *t, int32_t level)
{
	t->rev = send_gain(t, level);
}

void tone_setcho(struct tone *t, int32_t level)
{
	t->cho = send_gain(t, level);
}

void tone_start(struct tone *t, int tempo)
{
	struct tone_target g;
	int j;

	// Frees any hooks from a previous start, so restarting never stacks schedules.
	hooks_free(t);
	t->pos = 0;
	t->phase = (int32_t)ONE22;
	t->ringpos = 0;
	memset(t->ring, 0, sizeof(t->ring));
	t->x1 = t->x2 = 0;
	t->s1 = t->s2 = 0;
	t->released = 0;
	for (j = 0; j < PATCH_NPARAMS; j++)
		lfo_start(t, j, tempo);
	for (j = 0; j < PATCH_NPARAMS; j++)
		env_start(t, j);
	for (j = 0; j < PATCH_NPARAMS; j++) {
		struct tone_glide *gl = &t->glide[j];
		gl->cur = gl->target = par(t, j)[MOD_BASE];
		gl->len = gl->step = 0;
	}
	t->wglide.cur = t->wglide.target = t->weight;
	t->wglide.len = t->wglide.step = 0;
	// Evaluating at T = 0 sets the current values; tone_adj then ramps them toward the first hook.
	tone_eval(t, 0, &g);
	t->freq = g.freq;
	t->left = g.left;
	t->right = g.right;
	t->F = g.F;
	t->Q = g.Q;
	tone_adj(t);
}

int tone_rel(struct tone *t)
{
	t->released = 1;
	env_release(t, PAR_PITCH);
	// When the volume release ends at once, the other envelopes are left as they are, since the
	// tone stops.
	if (!env_release(t, PAR_VOL))
		return 0;
	env_release(t, PAR_CUT);
	env_release(t, PAR_RES);
	env_release(t, PAR_PAN);
	tone_adj(t);
	return 1;
}

void tone_refresh(struct tone *t)
{
	for (int j = 0; j < PATCH_NPARAMS; j++) {
		// Only idle glides start here; a running one picks up the new value when its hook fires.
		if (par(t, j)[MOD_BASE] != t->glide[j].target && hook_due(t, TONE_HOOK_GLIDE, j) < 0)
			glide_start(t, &t->glide[j], par(t, j)[MOD_BASE], TONE_HOOK_GLIDE, j);
	}
	if (t->weight != t->wglide.target && hook_due(t, TONE_HOOK_WEIGHT, 0) < 0)
		glide_start(t, &t->wglide, t->weight, TONE_HOOK_WEIGHT, 0);
	tone_adj(t);
}

void tone_del(struct tone *t)
{
	hooks_free(t);
	// Logged before pool_del, while t->wave can still be read.
	logx(2, "%s: deleted", t->wave->path);
	pool_del(t->tonepool, t);
}

// The levels and their ramps, which the tone's events change.
static inline void tone_loop_ramps(struct tone_loop *s, const struct tone *t)
{
	s->freq = t->freq;
	s->left = t->left;
	s->right = t->right;
	s->F = t->F;
	s->Q = t->Q;
	s->dfreq = t->freq_step;
	s->dleft = t->left_step;
	s->dright = t->right_step;
	s->dF = t->F_step;
	s->dQ = t->Q_step;
}

// Events and resampler of frames [0, n) of t into fr, all but the filter
// and the gains: the frames made are [*from, *to). Returns 0 once the tone
// has ended.
static int tone_prep(struct tone *t, const struct tone_frames *fr, int n, int *from, int *to)
{
	const struct wave *w = t->wave;
	struct tone_loop s;
	int32_t due = t->hooks ? t->hooks->delay : -1;
	int alive = 1, i;

	*from = *to = 0;
	// When the whole block falls inside the start delay, nothing is made and from = to = 0.
	if (t->delay >= n) {
		t->delay -= n;
		return 1;
	}
	i = t->delay;
	*from = *to = i;
	t->delay = 0;
	s.data = w->data;
	s.len = w->data ? w->len : 0;
	s.loop = w->loop > s.len ? s.len : w->loop;
	s.pos = t->pos;
	s.ring = t->ring;
	s.ringpos = t->ringpos;
	s.phase = t->phase;
	tone_loop_ramps(&s, t);
	// The block is made in runs between events; each run goes to the path's prep, which may stop
	// early.
	while (i < n) {
		int fetched = 0, end, stop;

		if (due == 0) {
			// The frame's wave samples come in before its events.
			if (!tone_fetch(s.data, s.len, s.loop, s.pos, s.ring, s.ringpos, s.phase)) {
				alive = 0;
				break;
			}
			fetched = 1;
			// Stores the ramped values reached so far, because tone_eval and tone_adj measure
			// their steps from t's fields.
			t->freq = s.freq;
			t->left = s.left;
			t->right = s.right;
			t->F = s.F;
			t->Q = s.Q;
			do {
				t->hooks->delay = 0;
				if (!tone_event(t)) {
					alive = 0;
					goto out;
				}
				due = t->hooks ? t->hooks->delay : -1;
			} while (due == 0);
			tone_loop_ramps(&s, t);
		}
		// Up to the next event, or to the end of the block.
		end = due > 0 && due < n - i ? i + due : n;
		// fetched tells the path whether this frame's wave samples were already brought in above.
		stop = tone_path->prep(&s, fr, i, end, fetched);
		if (due > 0)
			due -= stop - i;
		i = stop;
		// A run that stops short of end means the tone has ended, so the frames made so far are
		// kept.
		if (stop < end) {
			alive = 0;
			break;
		}
	}
out:
	*to = i;
	t->pos = s.pos;
	t->phase = s.phase;
	t->ringpos = s.ringpos;
	t->freq = s.freq;
	t->left = s.left;
	t->right = s.right;
	t->F = s.F;
	t->Q = s.Q;
	// Writes the remaining gap back to the head hook, because the loop counted it down only in
	// due.
	if (t->hooks && due >= 0)
		t->hooks->delay = due;
	return alive;
}

static void filt_from(struct tone_filt *f, const struct tone *t, const struct tone_frames *fr, int from, int to)
{
	f->x1 = t->x1;
	f->x2 = t->x2;
	f->s1 = t->s1;
	f->s2 = t->s2;
	f->m1 = t->m1;
	f->m2 = t->m2;
	f->m3 = t->m3;
	f->fr = fr;
	f->from = from;
	f->to = to;
}

static void filt_to(struct tone *t, const struct tone_filt *f)
{
	// The filter's input history is carried in a wider type and narrowed back to the tone's 32-bit
	// fields.
	t->x1 = (int32_t)f->x1;
	t->x2 = (int32_t)f->x2;
	t->s1 = f->s1;
	t->s2 = f->s2;
}

int tone_render(struct tone *t, int32_t **bus, int n)
{
	int64_t y[TONE_SLICE];
	int32_t F[TONE_SLICE], Q[TONE_SLICE], L[TONE_SLICE], R[TONE_SLICE];
	const struct tone_frames fr = {y, F, Q, L, R};

	// A tone alone goes in slices: the samples do not depend on them.
	for (int i = 0; i < n; i += TONE_SLICE) {
		// from and to mark the frames actually made in this slice; the path's gains only add those
		// into the buses.
		int m = n - i < TONE_SLICE ? n - i : TONE_SLICE, from, to;
		int alive = tone_prep(t, &fr, m, &from, &to);
		struct tone_filt f;
		filt_from(&f, t, &fr, from, to);
		tone_path->filter(&f, 1);
		filt_to(t, &f);
		int32_t *b[4] = {bus[0] + i, bus[1] + i, bus[2] + i, bus[3] + i};
		tone_path->gains(&fr, from, to, t->rev, t->cho, b);
		// A tone that has just ended still has its last frames filtered and mixed before 0 is
		// returned.
		if (!alive)
			return 0;
	}
	return 1;
}

static void tone_scratch_init(struct tone_frames *scratch, void *mem, int n);

void tone_render_group(struct tone **t, int32_t **const *bus, int count, int n, void *mem, int *alive)
{
	struct tone_frames scratch[TONE_GROUP];

	tone_scratch_init(scratch, mem, n);
	for (int g = 0; g < count; g += TONE_GROUP) {
		struct tone_filt f[TONE_GROUP];
		int m = count - g < TONE_GROUP ? count - g : TONE_GROUP;
		int from[TONE_GROUP], to[TONE_GROUP];

		// Each tone's events in turn, as if rendered one after the other:
		// an ended tone gives its hooks back before the next one's events.
		for (int j = 0; j < m; j++) {
			struct tone *x = t[g + j];
			// Each tone is prepared over all n frames at once, which is why the scratch holds n
			// frames per tone.
			alive[g + j] = tone_prep(x, &scratch[j], n, &from[j], &to[j]);
			// An ended tone gives back its hooks at once, so later tones in the group can take
			// them during their own events.
			if (!alive[g + j])
				hooks_free(x);
			filt_from(&f[j], x, &scratch[j], from[j], to[j]);
		}
		// The whole group's filters run in one call, reading their frames from scratch.
		tone_path->filter(f, m);
		// Into the buses in the same order, as the sums saturate.
		for (int j = 0; j < m; j++) {
			struct tone *x = t[g + j];
			filt_to(x, &f[j]);
			tone_path->gains(&scratch[j], from[j], to[j], x->rev, x->cho, bus[g + j]);
		}
	}
}

size_t tone_scratch_size(int n)
{
	size_t frames = (size_t)(n > 0 ? n : 1);
	// Per tone: one 64-bit sample array and four 32-bit arrays (F, Q, L, R), each at least one
	// frame long.
	return TONE_GROUP * frames * (sizeof(int64_t) + 4 * sizeof(int32_t));
}

static void tone_scratch_init(struct tone_frames *scratch, void *mem, int n)
{
	size_t frames = (size_t)(n > 0 ? n : 1);
	char *p = (char *)mem;

	// The layout must match tone_scratch_size: for each tone, y comes first, then F, Q, L and R,
	// each frames long.
	for (int j = 0; j < TONE_GROUP; j++) {
		scratch[j].y = (int64_t *)p;
		p += frames * sizeof(int64_t);
		int32_t **g[4] = {&scratch[j].F, &scratch[j].Q, &scratch[j].L, &scratch[j].R};
		for (int32_t **q : g) {
			*q = (int32_t *)p;
			p += frames * sizeof(int32_t);
		}
	}
}
