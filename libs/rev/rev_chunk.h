// Internal to the room reverb: the per-chunk run path, built three times (a
// generic copy, one for processors with 256-bit and one for those with
// 512-bit vectors), and the helpers
// it shares with the parameter code.
#pragma once

#include <cstdint>

#include "rev/rev.h"
#include "utils/fixed.h"

#define ONE FP27_ONE
#define SQRT_HALF 94906265  // 0.70710677
// Longest run of frames made stage by stage: below the shortest network delay
// (233 frames, at 8 kHz), and a power of two so that usual blocks split into
// whole chunks; longer chunks spread each chunk's set-up over more frames.
#define REV_CHUNK 128

// Sign rows of the feedback matrix: bit i set means + for line i.
static constexpr uint16_t bmp[REV_NLINES] = {
	0x6996, 0x3CC3, 0x5AA5, 0x0FF0, 0x6699, 0x33CC, 0x55AA, 0x00FF,
	0x6969, 0x3C3C, 0x5A5A, 0x0F0F, 0x6666, 0x3333, 0x5555, 0x0000};

// Every row of bmp is a Walsh function with a sign, row k being
// sign_k * (-1)^popcount(i & mask_k); one fast Walsh-Hadamard transform
// (64 additions) then gives all sixteen feedback sums, exactly.
struct rev_walsh {
	int mask[REV_NLINES];
	int neg[REV_NLINES];
};

static constexpr struct rev_walsh rev_walsh_rows()
{
	struct rev_walsh w = {};
	for (int k = 0; k < REV_NLINES; k++) {
		int s0 = bmp[k] & 1;
		int m = 0;
		for (int b = 0; b < 4; b++)
			if (((bmp[k] >> (1 << b)) & 1) != s0)
				m |= 1 << b;
		w.mask[k] = m;
		w.neg[k] = !s0;
	}
	return w;
}

static constexpr bool rev_walsh_ok()
{
	struct rev_walsh w = rev_walsh_rows();
	for (int k = 0; k < REV_NLINES; k++)
		for (int i = 0; i < REV_NLINES; i++) {
			int par = __builtin_popcount((unsigned)(i & w.mask[k])) & 1;
			int plus = (par == 0) != (w.neg[k] != 0);
			if (plus != ((bmp[k] >> i) & 1))
				return false;
		}
	return true;
}

static_assert(rev_walsh_ok(), "feedback rows must be signed Walsh functions");
static constexpr struct rev_walsh walsh = rev_walsh_rows();

static inline int32_t mul27(int64_t a, int64_t b)
{
	return (int32_t)((a * b) >> 27);
}

static inline int64_t mul27l(int64_t a, int64_t b)
{
	return (a * b) >> 27;
}

void rev_chunk_generic(struct rev_inst *r, const int32_t *L, const int32_t *R, int32_t *outl,
		       int32_t *outr, int n);
void rev_chunk_v3(struct rev_inst *r, const int32_t *L, const int32_t *R, int32_t *outl,
		  int32_t *outr, int n);
void rev_chunk_v4(struct rev_inst *r, const int32_t *L, const int32_t *R, int32_t *outl,
		  int32_t *outr, int n);
// The vector paths are built where the compiler takes the target pragmas
// they use; elsewhere only the generic one is.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define REV_VECTOR_PATHS 1
#endif
// Whether this processor runs rev_chunk_v3, rev_chunk_v4.
int rev_chunk_v3_ok(void);
int rev_chunk_v4_ok(void);

// The run paths, slowest first.
enum rev_path { REV_PATH_GENERIC, REV_PATH_V3, REV_PATH_V4, REV_NPATHS };
// The run path `path`, or nullptr where this processor cannot run it.
rev_chunk_fn rev_chunk_path(int path);
// The fastest path this processor runs.
rev_chunk_fn rev_chunk_best(void);
