// Internal to the tone generator: the per-sample run between events, built
// three times (a generic copy, one for processors with 256-bit vectors and
// one for those with 512-bit vectors, which give the same samples faster),
// and the kernel tables it reads.
#pragma once

#include <cstdint>

#include "synth/tone.h"

#define TONE_ONE22 ((int64_t)1 << 22)
#define TONE_ONE27 ((int64_t)1 << 27)
// Filter state bound, never reached by a stable filter.
#define TONE_STATE_MAX ((int64_t)1 << 57)

// The resampling kernel (eight input samples at 64 entries each) as pairs
// of an entry and the difference to the next one, so a tap costs one
// multiplication and one fetch. Zero rows after the kernel let the vector
// copies fetch a whole round of taps past its end without a bound.
#define TONE_KPAIR_ROWS 1024
extern int32_t tone_kpair[TONE_KPAIR_ROWS][2];
// At or below the wave's own speed the eight taps of an output sample sit
// exactly 64 entries apart, at phase >> 16: row p holds those eight entries
// and then their eight differences.
extern int32_t tone_kphase[64][16];
// The same kernel for 128-bit vectors with no signed 64-bit products. A
// narrow row: the eight entries, then their differences plus 2^23 (never
// negative) split into low and high 16 bits.
struct tone_krow16 {
	alignas(16) int32_t k[8];
	uint16_t dl[8], dh[8];
};
extern struct tone_krow16 tone_kphase16[64];
// Wide taps: per entry its difference plus 2^23 (never negative), then the
// entry; past the kernel's end rows of zero, so that taps beyond it add
// nothing.
#define TONE_KWIDE 576
extern int32_t tone_kwide[TONE_KWIDE][2];

// Everything the run carries from frame to frame; kept in registers while it
// runs, copied from and back to the tone around it.
struct tone_regs {
	const int16_t *data;
	int64_t len, loop, pos;
	int32_t *ring;
	int ringpos;
	int32_t phase;
	int32_t freq, dfreq, left, dleft, right, dright, F, dF, Q, dQ;
};

struct tone_loop : tone_regs {};

// Moves the phase below one wave sample, reading the samples it passes into
// the ring (each stored twice, 256 apart, so a kernel's window never wraps);
// 0 when the wave has no sample left for it.
static inline int tone_fetch(const int16_t *data, int64_t len, int64_t loop, int64_t &pos,
			     int32_t *ring, int &ringpos, int32_t &phase)
{
	while (phase >= TONE_ONE22) {
		if (pos >= len) {
			if (loop <= 0)
				return 0;
			pos -= loop;
		}
		ringpos = (ringpos - 1) & (TONE_RINGSZ - 1);
		int32_t x = data[pos++] * 32;
		ring[ringpos] = x;
		ring[ringpos + TONE_RINGSZ] = x;
		phase -= (int32_t)TONE_ONE22;
	}
	return 1;
}

// A tone's frames between the resampler and the buses: per frame the
// resampler output (then the filter's state s1, of which the gains take the
// output), the filter coefficients and the left and right gains.
struct tone_frames {
	int64_t *y;
	int32_t *F, *Q, *L, *R;
};

// A tone's filter while its frames [from, to) go through it.
struct tone_filt {
	int64_t x1, x2, s1, s2, m1, m2, m3;
	const struct tone_frames *fr;
	int from, to;
};

// One copy of the run, built for a kind of processor.
struct tone_path {
	// Resamples frames [i, end), among which no event is due, into fr,
	// with the ramps of the coefficients and gains; the first frame's
	// wave samples are already read when `fetched`. Returns the frame it
	// stopped at: end, or the frame for which the wave had no sample (the
	// tone ends).
	int (*prep)(struct tone_loop *s, const struct tone_frames *fr, int i, int end, int fetched);
	// The filters of count tones (at most TONE_GROUP), side by side: the
	// feedback chain of one alone would leave the processor waiting on
	// its multiplications.
	void (*filter)(struct tone_filt *f, int count);
	// Adds the filter output of frames [from, to) of fr, scaled by the
	// gains, and the sends, to the buses (left, right, reverb, chorus).
	void (*gains)(const struct tone_frames *fr, int from, int to, int64_t rev, int64_t cho,
		      int32_t *const *bus);
};

extern const struct tone_path tone_path_generic, tone_path_v3, tone_path_v4;
// Whether this processor runs tone_path_v3 (AVX2 with FMA), tone_path_v4.
int tone_run_v3_ok(void);
int tone_run_v4_ok(void);
// The copy the tones use, chosen once at start-up: the widest this
// processor runs. Tests and benchmarks set it to force one.
extern const struct tone_path *tone_path;
