// Tone generator: one layer of one note. Envelopes, LFOs and glides move
// linearly between events kept as hooks in a time-ordered list; at each
// event the tone works out the frequency, amplitudes and filter
// coefficients due at the next one, and the render loop only ramps toward
// them, resamples, filters, scales and adds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/patch.h"

struct pool;
struct wave;

#define TONE_RINGSZ 256
// The frames a tone rendered alone takes at a time.
#define TONE_SLICE 64
#define TONE_GROUP 8

// Hook types.
enum { TONE_HOOK_ENV, TONE_HOOK_LFO, TONE_HOOK_GLIDE, TONE_HOOK_WEIGHT };

struct tone_hook {
	struct tone_hook *next;
	int delay;    // samples after the previous hook (the first: after now)
	int type;     // TONE_HOOK_*
	int param;    // 0..4, unused for the weight glide
};

struct tone_glide {
	int32_t cur, len, step, target;
};

struct tone_lfo {
	int32_t value, len, step;
	int pos;                      // table position 0..31
	int32_t steplen, steprem, stepdiv, acc;
};

struct tone_env {
	int32_t value, len, step;
	int stage;                    // 0 attack, 1 decay, 2 sustain, 3 release
};

struct tone {
	struct tone_hook *hooks;
	struct tone_hook *spare;      // while an event runs, its own hook
	int32_t delay;                // samples before the tone sounds
	int64_t pos;                  // next wave sample to read
	int output;                   // OUTPUT_MAIN or OUTPUT_FX
	const struct wave *wave;
	int32_t phase;                // 22 fraction bits
	int ringpos;
	// What every block reads, kept together ahead of the ring: a tone
	// among hundreds then costs a few lines from the caches, not two
	// places.
	int32_t x1, x2;
	int64_t s1, s2;
	int32_t freq, freq_step;      // wave samples per output sample, 22 bits
	int32_t left, left_step, right, right_step;
	int32_t F, F_step, Q, Q_step;
	int32_t rev, cho;             // send gains, 27 bits
	int32_t m1, m2, m3;
	int filt;
	// Recent wave samples x 32, newest at ringpos, older ones after it;
	// each is also kept TONE_RINGSZ further on, so the kernel reads the
	// window from ringpos onward without wrapping.
	int32_t ring[2 * TONE_RINGSZ];
	struct tone_glide glide[PATCH_NPARAMS];
	struct tone_lfo lfo[PATCH_NPARAMS];
	struct tone_env env[PATCH_NPARAMS];
	struct tone_glide wglide;
	int32_t pars[PATCH_NPARS];
	int32_t weight;               // 27 bits
	int released;
	// Where the tone came from and the rate it plays at.
	struct pool *tonepool, *hookpool;
	int rateidx;
};

// A tone of wave w with a copy of the layer's parameters, from the tone
// pool, with no hooks; null when the pool is empty or the rate index is not
// one of the fifteen. Weight 1.0, filter off, no delay, no sends. The
// caller then adjusts pars and weight for the note, sets filter, delay and
// sends, and starts it; later changes to pars or weight take effect through
// tone_refresh. Hooks come from the hook pool; when it runs dry a stage is
// skipped and an LFO holds, so a tone never hangs on a missing hook.
struct tone *tone_new(struct pool *tones, struct pool *hooks, int rateidx,
		      const struct wave *w, const int32_t *pars, int output);
void tone_setfilt(struct tone *t, int type);
void tone_setdelay(struct tone *t, int tempo, int ticks);
void tone_setrev(struct tone *t, int32_t level);
void tone_setcho(struct tone *t, int32_t level);
void tone_start(struct tone *t, int tempo);
// Adds n frames into bus[0..3] (left, right, reverb send, chorus send);
// returns 0 once the tone has ended.
int tone_render(struct tone *t, int32_t **bus, int n);

// tone_render of count tones into their own buses (bus[j] for t[j]), in
// that order, with the same samples; alive[j] gets what tone_render would
// have returned for t[j]. The filters of several tones run side by side,
// their frames held in scratch, of tone_scratch_size(n) bytes (or more).
size_t tone_scratch_size(int n);
void tone_render_group(struct tone **t, int32_t **const *bus, int count, int n, void *scratch, int *alive);
// Note-off; returns 0 when the tone ends at once.
int tone_rel(struct tone *t);
void tone_refresh(struct tone *t);
void tone_del(struct tone *t);

// Table lookups (exposed for the engine and for tests).
int32_t tone_ptof(int64_t pitch);
int32_t tone_amplitude(int64_t level);
int32_t tone_count(int rateidx, int64_t time);
int32_t tone_pitchshift(int rateidx);
int32_t tone_timeshift(int rateidx);
// Filter coefficients for cutoff a and resonance o, both 0..127.
void tone_filtcoef(int a, int o, int32_t *F, int32_t *Q);
