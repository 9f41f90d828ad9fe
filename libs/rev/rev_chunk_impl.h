// The run path of the room reverb over one chunk of frames. Included by
// rev_chunk_generic.cpp and rev_chunk_v4.cpp, each naming the function
// REV_CHUNK_FN and choosing its instruction set.
#include <cstring>

#include "rev/rev_chunk.h"

#if defined(REV_AVX512) || defined(REV_AVX2)
#include <immintrin.h>
#elif defined(__SSE2__) && !defined(REV_NO_SSE2)
// The generic path's SSE2 parts; REV_NO_SSE2 builds the plain code that
// other processors run, so that it can be tested here too.
#define REV_SSE2 1
#include <emmintrin.h>
#endif

// The frames of a run are made in chunks of at most REV_CHUNK frames that
// lie inside one update period and are shorter than every network delay:
// a chunk then reads only what earlier chunks wrote, every ramp moves by a
// fixed step, and each stage runs as a plain loop over the chunk. The
// result is the same, sample for sample, as making one frame after the other.

// Copies of at most one chunk; a library call per copy would cost more than
// the copy itself here.
static inline void copy32(int32_t *dst, const int32_t *src, int n)
{
#ifdef REV_AVX512
	int k = 0;
	for (; k + 16 <= n; k += 16)
		_mm512_storeu_si512((void *)(dst + k), _mm512_loadu_si512((const void *)(src + k)));
	if (k < n) {
		__mmask16 m = (__mmask16)((1u << (n - k)) - 1);
		_mm512_mask_storeu_epi32(dst + k, m, _mm512_maskz_loadu_epi32(m, src + k));
	}
#else
	// Plain, so the compiler widens it (the run paths' files keep it from
	// turning the loop back into a library call).
	for (int k = 0; k < n; k++)
		dst[k] = src[k];
#endif
}

#ifdef REV_AVX512
// 16 x 16 transpose of int32 in registers, rows dstride and sstride apart.
static inline void tr16(int32_t *dst, int dstride, const int32_t *src, int sstride)
{
	__m512i r[16], t[16];
	for (int k = 0; k < 16; k++)
		r[k] = _mm512_loadu_si512((const void *)(src + k * sstride));
	for (int k = 0; k < 16; k += 2) {
		t[k] = _mm512_unpacklo_epi32(r[k], r[k + 1]);
		t[k + 1] = _mm512_unpackhi_epi32(r[k], r[k + 1]);
	}
	for (int k = 0; k < 16; k += 4) {
		r[k] = _mm512_unpacklo_epi64(t[k], t[k + 2]);
		r[k + 1] = _mm512_unpackhi_epi64(t[k], t[k + 2]);
		r[k + 2] = _mm512_unpacklo_epi64(t[k + 1], t[k + 3]);
		r[k + 3] = _mm512_unpackhi_epi64(t[k + 1], t[k + 3]);
	}
	for (int k = 0; k < 4; k++) {
		t[k] = _mm512_shuffle_i32x4(r[k], r[k + 4], 0x88);
		t[k + 4] = _mm512_shuffle_i32x4(r[k], r[k + 4], 0xDD);
		t[k + 8] = _mm512_shuffle_i32x4(r[k + 8], r[k + 12], 0x88);
		t[k + 12] = _mm512_shuffle_i32x4(r[k + 8], r[k + 12], 0xDD);
	}
	for (int k = 0; k < 4; k++) {
		r[k] = _mm512_shuffle_i32x4(t[k], t[k + 8], 0x88);
		r[k + 8] = _mm512_shuffle_i32x4(t[k], t[k + 8], 0xDD);
		r[k + 4] = _mm512_shuffle_i32x4(t[k + 4], t[k + 12], 0x88);
		r[k + 12] = _mm512_shuffle_i32x4(t[k + 4], t[k + 12], 0xDD);
	}
	for (int k = 0; k < 16; k++)
		_mm512_storeu_si512((void *)(dst + k * dstride), r[k]);
}
#endif

#ifdef REV_AVX2
// 8 x 8 transpose of int32 in registers, rows dstride and sstride apart.
static inline void tr8(int32_t *dst, int dstride, const int32_t *src, int sstride)
{
	__m256i r[8], t[8];
	for (int k = 0; k < 8; k++)
		r[k] = _mm256_loadu_si256((const __m256i *)(src + k * sstride));
	for (int k = 0; k < 8; k += 2) {
		t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
		t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
	}
	for (int k = 0; k < 8; k += 4) {
		r[k] = _mm256_unpacklo_epi64(t[k], t[k + 2]);
		r[k + 1] = _mm256_unpackhi_epi64(t[k], t[k + 2]);
		r[k + 2] = _mm256_unpacklo_epi64(t[k + 1], t[k + 3]);
		r[k + 3] = _mm256_unpackhi_epi64(t[k + 1], t[k + 3]);
	}
	for (int k = 0; k < 4; k++) {
		t[k] = _mm256_permute2x128_si256(r[k], r[k + 4], 0x20);
		t[k + 4] = _mm256_permute2x128_si256(r[k], r[k + 4], 0x31);
	}
	for (int k = 0; k < 8; k++)
		_mm256_storeu_si256((__m256i *)(dst + k * dstride), t[k]);
}
#endif

// The 32 half-lines of the first `frames` frames, frame-major to line-major.
static inline void to_lines(int32_t (*dst)[REV_CHUNK], const int32_t (*src)[32], int frames)
{
	const int rows = frames;
	int i0 = 0;
#ifdef REV_AVX512
	for (; i0 + 16 <= rows; i0 += 16)
		for (int j0 = 0; j0 < 32; j0 += 16)
			tr16(&dst[j0][i0], REV_CHUNK, &src[i0][j0], 32);
#elif defined(REV_AVX2)
	for (; i0 + 8 <= rows; i0 += 8)
		for (int j0 = 0; j0 < 32; j0 += 8)
			tr8(&dst[j0][i0], REV_CHUNK, &src[i0][j0], 32);
#endif
	for (int j = 0; j < 32; j++)
		for (int i = i0; i < rows; i++)
			dst[j][i] = src[i][j];
}

// The same, line-major to frame-major.
static inline void to_frames(int32_t (*dst)[32], const int32_t (*src)[REV_CHUNK], int frames)
{
	const int rows = frames;
	int i0 = 0;
#ifdef REV_AVX512
	for (; i0 + 16 <= rows; i0 += 16)
		for (int j0 = 0; j0 < 32; j0 += 16)
			tr16(&dst[i0][j0], 32, &src[j0][i0], REV_CHUNK);
#elif defined(REV_AVX2)
	for (; i0 + 8 <= rows; i0 += 8)
		for (int j0 = 0; j0 < 32; j0 += 8)
			tr8(&dst[i0][j0], 32, &src[j0][i0], REV_CHUNK);
#endif
	for (int i = i0; i < rows; i++)
		for (int j = 0; j < 32; j++)
			dst[i][j] = src[j][i];
}

// n samples of a line read at tap t, starting at write position pos.
static inline void gather(const int32_t *buf, int32_t len, int32_t pos, int32_t t, int n,
			  int32_t *dst)
{
	int32_t b = pos - t;
	if (b < 0)
		b += len;
	int n1 = len - b < n ? len - b : n;
	copy32(dst, buf + b, n1);
	if (n1 < n)
		copy32(dst + n1, buf, n - n1);
}

static inline void scatter(int32_t *buf, int32_t len, int32_t pos, int n, const int32_t *src)
{
	int n1 = len - pos < n ? len - pos : n;
	copy32(buf + pos, src, n1);
	if (n1 < n)
		copy32(buf, src + n1, n - n1);
}

static inline int32_t advance(int32_t pos, int n, int32_t len)
{
	pos += n;
	return pos >= len ? pos - len : pos;
}

// A tap read over the chunk: at the old place, cross-faded towards the
// current place while the cross-fade value (c0, then c0 + inc each frame) is
// not 0.
static inline void tapread(const int32_t *buf, int32_t len, int32_t pos, const struct rev_fadeval *f,
			   int32_t c0, int32_t cinc, int fading, int n, int32_t *dst)
{
	gather(buf, len, pos, f->old, n, dst);
	if (!fading)
		return;
	int32_t cur[REV_CHUNK];
	gather(buf, len, pos, f->cur, n, cur);
	int64_t c = c0;
	for (int i = 0; i < n; i++, c += cinc)
		dst[i] = (int32_t)(dst[i] + mul27l(c, cur[i]) - mul27l(c, dst[i]));
}

// One side of a reflection tap: acc += g_m * mid + g_s * side, both gains ramping.
static inline void tapmix(int64_t *acc, const int32_t *mid, const int32_t *side,
			  struct rev_smoothval *gm, struct rev_smoothval *gs, int n)
{
	// Each gain stays between two goals, so it runs on in 32 bits.
	const int32_t a = gm->value, b = gs->value;
	if (gm->inc == 0 && gs->inc == 0) {
		for (int i = 0; i < n; i++)
			acc[i] += mul27l(a, mid[i]) + mul27l(b, side[i]);
		return;
	}
	uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
	for (int i = 0; i < n; i++, ua += (uint32_t)gm->inc, ub += (uint32_t)gs->inc)
		acc[i] += mul27l((int32_t)ua, mid[i]) + mul27l((int32_t)ub, side[i]);
	gm->value += (int32_t)(n * (int64_t)gm->inc);
	gs->value += (int32_t)(n * (int64_t)gs->inc);
}

// Frames i0..n-1 of four reflection taps at fixed gains.
static inline void tapmix4_frames(const int32_t (*gv)[4], const int32_t *const *ma,
				  const int32_t *const *mb, const int32_t *const *sa,
				  const int32_t *const *sb, int i0, int n, int64_t *refl, int64_t *refr)
{
	for (int k = 0; k < 4; k += 2) {
		const int64_t g00 = gv[k][0], g01 = gv[k][1], g02 = gv[k][2], g03 = gv[k][3];
		const int64_t g10 = gv[k + 1][0], g11 = gv[k + 1][1], g12 = gv[k + 1][2],
			      g13 = gv[k + 1][3];
		const int32_t *ma0 = ma[k], *sa0 = sa[k], *mb0 = mb[k], *sb0 = sb[k];
		const int32_t *ma1 = ma[k + 1], *sa1 = sa[k + 1], *mb1 = mb[k + 1], *sb1 = sb[k + 1];
		for (int i = i0; i < n; i++) {
			refl[i] += ((g00 * ma0[i]) >> 27) + ((g02 * sa0[i]) >> 27) +
				   ((g10 * ma1[i]) >> 27) + ((g12 * sa1[i]) >> 27);
			refr[i] += ((g01 * mb0[i]) >> 27) + ((g03 * sb0[i]) >> 27) +
				   ((g11 * mb1[i]) >> 27) + ((g13 * sb1[i]) >> 27);
		}
	}
}

// Where tap tp's reads A and B start in a line of length len, at write
// position pos; 0 where either of them wraps within n frames.
static inline int tap_starts(const struct rev_reftap *tp, int32_t pos, int32_t len, int n,
			     int32_t *ba, int32_t *bb)
{
	*ba = pos - tp->tapa.old;
	*bb = pos - tp->tapb.old;
	if (*ba < 0)
		*ba += len;
	if (*bb < 0)
		*bb += len;
	return *ba + n <= len && *bb + n <= len;
}

// Four reflection taps at once, straight from their lines, when none of
// their reads wraps inside the chunk: the sums then meet the accumulators
// once instead of four times. Returns 0, doing nothing, otherwise.
static inline int tapmix4(struct rev_inst *r, const struct rev_refline *l0,
			  const struct rev_refline *l1, const struct rev_refline *l2, int n0, int n1,
			  int t0, int32_t pos, int n, int64_t *refl, int64_t *refr)
{
	const int32_t *ma[4], *sa[4], *mb[4], *sb[4];
	int64_t g[4][4], gi[4][4];
	const int32_t len = l0->len;

	for (int k = 0; k < 4; k++) {
		const int t = t0 + k;
		const struct rev_refline *l = t < n0 ? l0 : t < n0 + n1 ? l1 : l2;
		const struct rev_reftap *tp = &r->tap[t];
		int32_t ba, bb;
		if (!tap_starts(tp, pos, len, n, &ba, &bb))
			return 0;
		ma[k] = l->mid + ba;
		sa[k] = l->side + ba;
		mb[k] = l->mid + bb;
		sb[k] = l->side + bb;
		for (int e = 0; e < 4; e++) {
			g[k][e] = tp->g[e].value;
			gi[k][e] = tp->g[e].inc;
		}
	}
	int i0 = 0;
	// Usually no gain moves; the loops are then made without the steps.
	int moving = 0;
	for (int k = 0; k < 4; k++)
		for (int e = 0; e < 4; e++)
			moving |= gi[k][e] != 0;
#ifdef REV_AVX512
	{
		// Lanes hold eight frames; a gain's ramp steps by eight each time.
		__m512i G[4][4], S[4][4];
		const __m512i lane = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
		for (int k = 0; k < 4; k++)
			for (int e = 0; e < 4; e++) {
				G[k][e] = _mm512_add_epi64(_mm512_set1_epi64(g[k][e]),
							   _mm512_mullo_epi64(lane, _mm512_set1_epi64(gi[k][e])));
				S[k][e] = _mm512_set1_epi64(8 * gi[k][e]);
			}
		for (; i0 + 8 <= n; i0 += 8) {
			__m512i al = _mm512_loadu_si512((const void *)(refl + i0));
			__m512i ar = _mm512_loadu_si512((const void *)(refr + i0));
#pragma GCC unroll 4
			for (int k = 0; k < 4; k++) {
				const int32_t *src[4] = {ma[k], mb[k], sa[k], sb[k]};
#pragma GCC unroll 4
				for (int e = 0; e < 4; e++) {
					// g0: mid A, g1: mid B, g2: side A, g3: side B
					__m512i x = _mm512_cvtepi32_epi64(
						_mm256_loadu_si256((const __m256i *)(src[e] + i0)));
					__m512i p = _mm512_srai_epi64(_mm512_mul_epi32(G[k][e], x), 27);
					if (e & 1)
						ar = _mm512_add_epi64(ar, p);
					else
						al = _mm512_add_epi64(al, p);
					if (moving)
						G[k][e] = _mm512_add_epi64(G[k][e], S[k][e]);
				}
			}
			_mm512_storeu_si512((void *)(refl + i0), al);
			_mm512_storeu_si512((void *)(refr + i0), ar);
		}
	}
#elif defined(REV_AVX2)
	{
		// Lanes hold four frames. Without a 64-bit arithmetic shift, each
		// product is shifted logically and its sign bit (now bit 36) flipped,
		// (p >>> 27) ^ 2^36 = (p >> 27) + 2^36; the eight 2^36 of a sum are
		// taken off once.
		__m256i G[4][4], S[4][4];
		const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
		const __m256i flip = _mm256_set1_epi64x((int64_t)1 << 36);
		const __m256i bias = _mm256_set1_epi64x((int64_t)8 << 36);
		for (int k = 0; k < 4; k++)
			for (int e = 0; e < 4; e++) {
				G[k][e] = _mm256_add_epi64(_mm256_set1_epi64x(g[k][e]),
							   _mm256_mul_epi32(lane, _mm256_set1_epi64x(gi[k][e])));
				S[k][e] = _mm256_set1_epi64x(4 * gi[k][e]);
			}
		for (; i0 + 4 <= n; i0 += 4) {
			__m256i al = _mm256_sub_epi64(_mm256_loadu_si256((const __m256i *)(refl + i0)), bias);
			__m256i ar = _mm256_sub_epi64(_mm256_loadu_si256((const __m256i *)(refr + i0)), bias);
#pragma GCC unroll 4
			for (int k = 0; k < 4; k++) {
				const int32_t *src[4] = {ma[k], mb[k], sa[k], sb[k]};
#pragma GCC unroll 4
				for (int e = 0; e < 4; e++) {
					// g0: mid A, g1: mid B, g2: side A, g3: side B
					__m256i x = _mm256_cvtepi32_epi64(
						_mm_loadu_si128((const __m128i *)(src[e] + i0)));
					__m256i p = _mm256_xor_si256(
						_mm256_srli_epi64(_mm256_mul_epi32(G[k][e], x), 27), flip);
					if (e & 1)
						ar = _mm256_add_epi64(ar, p);
					else
						al = _mm256_add_epi64(al, p);
					if (moving)
						G[k][e] = _mm256_add_epi64(G[k][e], S[k][e]);
				}
			}
			_mm256_storeu_si256((__m256i *)(refl + i0), al);
			_mm256_storeu_si256((__m256i *)(refr + i0), ar);
		}
	}
#else
	(void)moving;  // the frame loop below works it out for itself
#endif
	if (i0 < n) {
		// Each gain stays between two goals, so it runs on in 32 bits; while
		// no gain moves (the usual case) the loop needs no steps.
		int32_t gv[4][4];
		uint32_t gs[4][4], moving = 0;
		for (int k = 0; k < 4; k++)
			for (int e = 0; e < 4; e++) {
				gv[k][e] = (int32_t)(g[k][e] + i0 * gi[k][e]);
				gs[k][e] = (uint32_t)gi[k][e];
				moving |= gs[k][e];
			}
		if (!moving)
			tapmix4_frames(gv, ma, mb, sa, sb, i0, n, refl, refr);
		else
			for (int i = i0; i < n; i++) {
				tapmix4_frames(gv, ma, mb, sa, sb, i, i + 1, refl, refr);
				for (int k = 0; k < 4; k++)
					for (int e = 0; e < 4; e++)
						gv[k][e] = (int32_t)((uint32_t)gv[k][e] + gs[k][e]);
			}
	}
	for (int k = 0; k < 4; k++)
		for (int e = 0; e < 4; e++)
			r->tap[t0 + k].g[e].value += (int32_t)(n * gi[k][e]);
	return 1;
}

// tapmix straight from a line, in at most two pieces where it wraps.
static inline void tapmix_line(int64_t *acc, const struct rev_refline *l, int32_t pos, int32_t t,
			       struct rev_smoothval *gm, struct rev_smoothval *gs, int n)
{
	int32_t b = pos - t;
	if (b < 0)
		b += l->len;
	int n1 = l->len - b < n ? l->len - b : n;
	tapmix(acc, l->mid + b, l->side + b, gm, gs, n1);
	if (n1 < n)
		tapmix(acc + n1, l->mid, l->side, gm, gs, n - n1);
}

#if defined(REV_AVX512) || defined(REV_AVX2)
// Every tap of the three reflection lines in one pass over the chunk, the
// sums held in registers across all of them. A block of frames goes into two
// halves of 64-bit lanes, the even frames and the odd ones, each loaded as
// 32-bit samples of which the products take every other one. Reads that wrap
// inside the chunk are first made contiguous. Only where no place moves (no
// cross-fade).
#ifdef REV_AVX512
#define REV_TW 16  // frames a block
#define REV_TNB 2  // blocks a pass (four are slower)
typedef __m512i rev_vq;
typedef __mmask16 rev_vmask;
#else
#define REV_TW 8
#define REV_TNB 1  // two would want more than sixteen registers
typedef __m256i rev_vq;
typedef __m256i rev_vmask;
#endif

struct rev_taprun {
	const int32_t *src[REV_NREFTAPS][4];  // per gain: mid A, mid B, side A, side B
	rev_vq ge[REV_NREFTAPS][4], go[REV_NREFTAPS][4], step[REV_NREFTAPS][4];  // moving gains
};

// Lanes 0..k-1 of a block (k may exceed the block).
static inline rev_vmask rev_lanes(int k)
{
#ifdef REV_AVX512
	return k >= 16 ? (__mmask16)0xFFFF : k <= 0 ? (__mmask16)0 : (__mmask16)((1u << k) - 1);
#else
	return _mm256_cmpgt_epi32(_mm256_set1_epi32(k), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
#endif
}

// The few operations of a block, for either width. The 256-bit path has no
// 64-bit arithmetic shift: each product is shifted logically, which adds 2^37
// to a negative one, and the sum is mended once per block (tapall_store).
#ifdef REV_AVX512
static inline rev_vq vq_add(rev_vq a, rev_vq b) { return _mm512_add_epi64(a, b); }
static inline rev_vq vq_prod(rev_vq g, rev_vq x) { return _mm512_srai_epi64(_mm512_mul_epi32(g, x), 27); }
static inline rev_vq vq_gain(int32_t g) { return _mm512_set1_epi32(g); }
static inline rev_vq vq_zero(void) { return _mm512_setzero_si512(); }

// The even frames of a block at even 32-bit lanes of *x, the odd ones at
// even lanes of *xo: shifted down from the same load, which costs less here
// than a second load one frame on.
template <bool FULL>
static inline void vq_load(const int32_t *p, rev_vmask me, rev_vmask mo, rev_vq *x, rev_vq *xo)
{
	(void)mo;
	*x = FULL ? _mm512_loadu_si512((const void *)p) : _mm512_maskz_loadu_epi32(me, p);
	*xo = _mm512_srli_epi64(*x, 32);
}
#else
static inline rev_vq vq_add(rev_vq a, rev_vq b) { return _mm256_add_epi64(a, b); }
static inline rev_vq vq_prod(rev_vq g, rev_vq x) { return _mm256_srli_epi64(_mm256_mul_epi32(g, x), 27); }
static inline rev_vq vq_gain(int32_t g) { return _mm256_set1_epi32(g); }
static inline rev_vq vq_zero(void) { return _mm256_setzero_si256(); }

template <bool FULL>
static inline void vq_load(const int32_t *p, rev_vmask me, rev_vmask, rev_vq *x, rev_vq *xo)
{
	*x = FULL ? _mm256_loadu_si256((const __m256i *)p) : _mm256_maskload_epi32(p, me);
	*xo = _mm256_srli_epi64(*x, 32);
}
#endif

// One tap's four products over NB blocks from frame i0, added to the sums of
// each block: left even and odd frames, right even and odd. me, mo: the
// lanes to load for each block. Moving gains step block by block, so they
// come one block at a time.
template <bool MOVING, bool FULL, int NB>
static inline void tapall_tap(struct rev_taprun *tr, const struct rev_reftap *tp, int t, int i0,
			      const rev_vmask *me, const rev_vmask *mo, rev_vq (*acc)[4])
{
	static_assert(!MOVING || NB == 1, "moving gains step one block at a time");
#pragma GCC unroll 4
	for (int e = 0; e < 4; e++) {
		const rev_vq ge = MOVING ? tr->ge[t][e] : vq_gain(tp->g[e].value);
		const rev_vq go = MOVING ? tr->go[t][e] : ge;
#pragma GCC unroll 4
		for (int b = 0; b < NB; b++) {
			rev_vq x, xo;
			vq_load<FULL>(tr->src[t][e] + i0 + b * REV_TW, me[b], mo[b], &x, &xo);
			acc[b][(e & 1) * 2] = vq_add(acc[b][(e & 1) * 2], vq_prod(ge, x));
			acc[b][(e & 1) * 2 + 1] = vq_add(acc[b][(e & 1) * 2 + 1], vq_prod(go, xo));
		}
		if (MOVING) {
			tr->ge[t][e] = vq_add(tr->ge[t][e], tr->step[t][e]);
			tr->go[t][e] = vq_add(tr->go[t][e], tr->step[t][e]);
		}
	}
}

// The even and odd sums of a block back in frame order, at out[0..nv-1].
static inline void tapall_store(rev_vq e, rev_vq o, int nv, int64_t *out)
{
#ifdef REV_AVX512
	const __m512i lo = _mm512_permutex2var_epi64(e, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), o);
	const __m512i hi = _mm512_permutex2var_epi64(e, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), o);
	if (nv >= 16) {
		_mm512_storeu_si512((void *)out, lo);
		_mm512_storeu_si512((void *)(out + 8), hi);
	} else {
		_mm512_mask_storeu_epi64(out, (__mmask8)(nv >= 8 ? 0xFF : (1u << nv) - 1), lo);
		if (nv > 8)
			_mm512_mask_storeu_epi64(out + 8, (__mmask8)((1u << (nv - 8)) - 1), hi);
	}
#else
	// Each true sum lies within +-2^36 (tapmix_all checks the gains), so
	// it is the logical one modulo 2^37, counted from -2^36.
	const __m256i half = _mm256_set1_epi64x((int64_t)1 << 36);
	const __m256i mod = _mm256_set1_epi64x(((int64_t)1 << 37) - 1);
	const __m256i ul = _mm256_unpacklo_epi64(e, o), uh = _mm256_unpackhi_epi64(e, o);
	__m256i lo = _mm256_permute2x128_si256(ul, uh, 0x20), hi = _mm256_permute2x128_si256(ul, uh, 0x31);
	lo = _mm256_sub_epi64(_mm256_and_si256(_mm256_add_epi64(lo, half), mod), half);
	hi = _mm256_sub_epi64(_mm256_and_si256(_mm256_add_epi64(hi, half), mod), half);
	if (nv >= 8) {
		_mm256_storeu_si256((__m256i *)out, lo);
		_mm256_storeu_si256((__m256i *)(out + 4), hi);
	} else {
		const __m256i lanes = _mm256_set_epi64x(3, 2, 1, 0);
		_mm256_maskstore_epi64((long long *)out, _mm256_cmpgt_epi64(_mm256_set1_epi64x(nv), lanes), lo);
		_mm256_maskstore_epi64((long long *)(out + 4),
				       _mm256_cmpgt_epi64(_mm256_set1_epi64x(nv - 4), lanes), hi);
	}
#endif
}

// NB blocks from frame i0, nv frames on.
template <bool MOVING, bool FULL, int NB>
static inline void tapall_block(struct rev_taprun *tr, const struct rev_reftap *tap, int n0, int i0,
				int nv, int64_t *dirl, int64_t *dirr, int64_t *refl, int64_t *refr)
{
	// Even frames sit at even 32-bit lanes of the first load, odd ones
	// at even lanes of the second, one frame on.
	rev_vmask me[NB], mo[NB];
	rev_vq acc[NB][4];
	for (int b = 0; b < NB; b++) {
		me[b] = rev_lanes(nv - b * REV_TW);
		mo[b] = rev_lanes(nv - b * REV_TW - 1);
	}
	for (int d = 0; d < 2; d++) {
		for (int b = 0; b < NB; b++)
			for (int k = 0; k < 4; k++)
				acc[b][k] = vq_zero();
		for (int t = d ? n0 : 0; t < (d ? REV_NREFTAPS : n0); t++)
			tapall_tap<MOVING, FULL, NB>(tr, &tap[t], t, i0, me, mo, acc);
		for (int b = 0; b < NB && b * REV_TW < nv; b++) {
			const int j = i0 + b * REV_TW;
			tapall_store(acc[b][0], acc[b][1], nv - b * REV_TW, (d ? refl : dirl) + j);
			tapall_store(acc[b][2], acc[b][3], nv - b * REV_TW, (d ? refr : dirr) + j);
		}
	}
}

template <bool MOVING>
static inline void tapall_run(struct rev_taprun *tr, const struct rev_reftap *tap, int n0, int n,
			      int64_t *dirl, int64_t *dirr, int64_t *refl, int64_t *refr)
{
	int i0 = 0;
	if (!MOVING && REV_TNB > 1)
		// Several blocks at a time, so that each gain and each line's
		// place serve them all.
		for (; i0 < n - REV_TW; i0 += REV_TNB * REV_TW) {
			const int nv = n - i0;
			if (nv >= REV_TNB * REV_TW)
				tapall_block<MOVING, true, MOVING ? 1 : REV_TNB>(tr, tap, n0, i0, nv, dirl, dirr,
										 refl, refr);
			else
				tapall_block<MOVING, false, MOVING ? 1 : REV_TNB>(tr, tap, n0, i0, nv, dirl, dirr,
										  refl, refr);
		}
	for (; i0 < n; i0 += REV_TW) {
		const int nv = n - i0;
		if (nv >= REV_TW)
			tapall_block<MOVING, true, 1>(tr, tap, n0, i0, nv, dirl, dirr, refl, refr);
		else
			tapall_block<MOVING, false, 1>(tr, tap, n0, i0, nv, dirl, dirr, refl, refr);
	}
}

// Returns 0, doing nothing, where the 256-bit path's sums could leave the
// bound it needs.
static int tapmix_all(struct rev_inst *r, int32_t pos, int n, int64_t *dirl, int64_t *dirr,
		      int64_t *refl, int64_t *refr)
{
	struct rev_taprun tr;
	int32_t wrapped[REV_NREFTAPS * 4][REV_CHUNK];
	int nw = 0;
	uint32_t moving = 0;
	const int n0 = r->rec[REV_REC_NTAPS], n1 = r->rec[REV_REC_NTAPS + 1];
	const int32_t len = r->ref[0].len;
	// The sizes of the gains of the direct taps, then of the others.
	uint64_t size[2];
	for (int d = 0; d < 2; d++) {
		uint64_t sz = 0;
		for (int t = d ? n0 : 0; t < (d ? REV_NREFTAPS : n0); t++) {
			const struct rev_refline *l = &r->ref[t < n0 ? 0 : t < n0 + n1 ? 1 : 2];
			const struct rev_reftap *tp = &r->tap[t];
			int32_t ba, bb;
			if (tap_starts(tp, pos, len, n, &ba, &bb)) {
				tr.src[t][0] = l->mid + ba;
				tr.src[t][1] = l->mid + bb;
				tr.src[t][2] = l->side + ba;
				tr.src[t][3] = l->side + bb;
			} else {
				for (int e = 0; e < 4; e++) {
					gather(e < 2 ? l->mid : l->side, len, pos,
					       e & 1 ? tp->tapb.old : tp->tapa.old, n, wrapped[nw]);
					tr.src[t][e] = wrapped[nw++];
				}
			}
			for (int e = 0; e < 4; e++) {
				const int32_t v = tp->g[e].value;
				moving |= (uint32_t)tp->g[e].inc;
				sz += v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
			}
		}
		size[d] = sz;
	}
#ifdef REV_AVX2
	// Each product is at most 2^4 |g| + 1 in size (|x| <= 2^31), so a sum
	// stays within 2^36 while the gains that feed it, each taken at the
	// larger of its ends within the chunk (it moves straight between them),
	// add up to less than 2^32 - 2^8. Both sums of a group are bounded at
	// once.
	if (moving)
		for (int d = 0; d < 2; d++) {
			uint64_t sz = 0;
			for (int t = d ? n0 : 0; t < (d ? REV_NREFTAPS : n0); t++)
				for (int e = 0; e < 4; e++) {
					const struct rev_smoothval *g = &r->tap[t].g[e];
					const int64_t a = g->value, b = a + (int64_t)(n - 1) * g->inc;
					const int64_t ma = a < 0 ? -a : a, mb = b < 0 ? -b : b;
					sz += (uint64_t)(ma > mb ? ma : mb);
				}
			size[d] = sz;
		}
	if (size[0] >= ((uint64_t)1 << 32) - 256 || size[1] >= ((uint64_t)1 << 32) - 256)
		return 0;
#else
	(void)size;
#endif
	if (moving) {
		for (int t = 0; t < REV_NREFTAPS; t++)
			for (int e = 0; e < 4; e++) {
				const struct rev_smoothval *g = &r->tap[t].g[e];
				alignas(64) int64_t ve[REV_TW / 2], vo[REV_TW / 2], st[REV_TW / 2];
				for (int j = 0; j < REV_TW / 2; j++) {
					ve[j] = g->value + 2 * j * (int64_t)g->inc;
					vo[j] = ve[j] + g->inc;
					st[j] = REV_TW * (int64_t)g->inc;
				}
				memcpy(&tr.ge[t][e], ve, sizeof(ve));
				memcpy(&tr.go[t][e], vo, sizeof(vo));
				memcpy(&tr.step[t][e], st, sizeof(st));
			}
		tapall_run<true>(&tr, r->tap, n0, n, dirl, dirr, refl, refr);
		for (int t = 0; t < REV_NREFTAPS; t++)
			for (int e = 0; e < 4; e++)
				r->tap[t].g[e].value += (int32_t)(n * (int64_t)r->tap[t].g[e].inc);
	} else {
		tapall_run<false>(&tr, r->tap, n0, n, dirl, dirr, refl, refr);
	}
	return 1;
}
#endif

// The low-passes of reflection lines 1 and 2, one after the other, for mid
// and side; on the vector paths only where they cannot run inside the
// network's loop (chain_begin).
static void rev_refchain(struct rev_refline *l1, struct rev_refline *l2, const int32_t *M,
			 const int32_t *S, int n, int32_t (*out)[REV_CHUNK])
{
	int64_t a1 = l1->lpm.s, b1 = l1->lps.s, a2 = l2->lpm.s, b2 = l2->lps.s;
	const int64_t ca1 = l1->lpm.c, cb1 = l1->lps.c, ca2 = l2->lpm.c, cb2 = l2->lps.c;
	for (int i = 0; i < n; i++) {
		a1 += (ca1 * (M[i] - a1)) >> 27;
		b1 += (cb1 * (S[i] - b1)) >> 27;
		out[0][i] = (int32_t)a1;
		out[1][i] = (int32_t)b1;
		a2 += (ca2 * (out[0][i] - a2)) >> 27;
		b2 += (cb2 * (out[1][i] - b2)) >> 27;
		out[2][i] = (int32_t)a2;
		out[3][i] = (int32_t)b2;
	}
	l1->lpm.s = (int32_t)a1;
	l1->lps.s = (int32_t)b1;
	l2->lpm.s = (int32_t)a2;
	l2->lps.s = (int32_t)b2;
}

#if defined(REV_AVX512) || defined(REV_AVX2)
// The same made a frame at a time inside the network's low-pass loop, so that
// the two loops' chains of dependent steps overlap; mid and side are made
// again from the input there. With c in [0, 2^27], s + ((c (x - s)) >> 27)
// is (s (2^27 - c) + c x) >> 27, exactly (each state stays between samples,
// so no term leaves 2^58), and the chain is one product shorter.
struct rev_chainrun {
	int64_t a1, b1, a2, b2;
	int64_t ca1, cb1, ca2, cb2, ka1, kb1, ka2, kb2;
	const int32_t *L, *R;
	int32_t (*out)[REV_CHUNK];  // lines 1 and 2, mid and side
};

// Whether the chains can run so.
static inline int chain_begin(struct rev_chainrun *ch, const struct rev_refline *l1,
			      const struct rev_refline *l2, const int32_t *L, const int32_t *R,
			      int32_t (*out)[REV_CHUNK])
{
	ch->a1 = l1->lpm.s;
	ch->b1 = l1->lps.s;
	ch->a2 = l2->lpm.s;
	ch->b2 = l2->lps.s;
	ch->ca1 = l1->lpm.c;
	ch->cb1 = l1->lps.c;
	ch->ca2 = l2->lpm.c;
	ch->cb2 = l2->lps.c;
	ch->ka1 = ONE - ch->ca1;
	ch->kb1 = ONE - ch->cb1;
	ch->ka2 = ONE - ch->ca2;
	ch->kb2 = ONE - ch->cb2;
	ch->L = L;
	ch->R = R;
	ch->out = out;
	return ch->ca1 >= 0 && ch->ca1 <= ONE && ch->cb1 >= 0 && ch->cb1 <= ONE && ch->ca2 >= 0 &&
	       ch->ca2 <= ONE && ch->cb2 >= 0 && ch->cb2 <= ONE;
}

static inline void chain_step(struct rev_chainrun *ch, int i)
{
#ifdef REV_AVX2
	// This path hands the chains mid and side as made already (in L, R).
	const int64_t m = ch->L[i], s = ch->R[i];
#else
	const int64_t m = mul27((int64_t)ch->L[i] + ch->R[i], SQRT_HALF);
	const int64_t s = mul27((int64_t)ch->L[i] - ch->R[i], SQRT_HALF);
#endif
	ch->a1 = (ch->a1 * ch->ka1 + ch->ca1 * m) >> 27;
	ch->b1 = (ch->b1 * ch->kb1 + ch->cb1 * s) >> 27;
	const int32_t m1 = (int32_t)ch->a1, s1 = (int32_t)ch->b1;
	ch->a2 = (ch->a2 * ch->ka2 + ch->ca2 * m1) >> 27;
	ch->b2 = (ch->b2 * ch->kb2 + ch->cb2 * s1) >> 27;
	ch->out[0][i] = m1;
	ch->out[1][i] = s1;
	ch->out[2][i] = (int32_t)ch->a2;
	ch->out[3][i] = (int32_t)ch->b2;
}

static inline void chain_end(const struct rev_chainrun *ch, struct rev_refline *l1,
			     struct rev_refline *l2)
{
	l1->lpm.s = (int32_t)ch->a1;
	l1->lps.s = (int32_t)ch->b1;
	l2->lpm.s = (int32_t)ch->a2;
	l2->lps.s = (int32_t)ch->b2;
}

// Reflection lines 1 and 2 over the chunk: to be made inside the network's
// low-pass loop (chain_step) where that returns 1, already made in chain
// where it returns 0. The 256-bit path hands it mid and side, made already,
// in L and R (as chain_step takes them there).
static inline int chain_prepare(struct rev_inst *r, struct rev_chainrun *ch, const int32_t *L,
				const int32_t *R, int n, int32_t (*chain)[REV_CHUNK])
{
	struct rev_refline *l1 = &r->ref[1], *l2 = &r->ref[2];
	if (chain_begin(ch, l1, l2, L, R, chain))
		return 1;
#ifdef REV_AVX2
	rev_refchain(l1, l2, L, R, n, chain);
#else
	int32_t M[REV_CHUNK], S[REV_CHUNK];
	for (int i = 0; i < n; i++) {
		M[i] = mul27((int64_t)L[i] + R[i], SQRT_HALF);
		S[i] = mul27((int64_t)L[i] - R[i], SQRT_HALF);
	}
	rev_refchain(l1, l2, M, S, n, chain);
#endif
	return 0;
}

// Their states kept and their frames into the lines.
static inline void chain_finish(struct rev_inst *r, const struct rev_chainrun *ch, int fused, int n,
				const int32_t (*chain)[REV_CHUNK])
{
	struct rev_refline *l1 = &r->ref[1], *l2 = &r->ref[2];
	if (fused)
		chain_end(ch, l1, l2);
	for (int k = 0; k < 4; k++) {
		struct rev_refline *l = k < 2 ? l1 : l2;
		scatter(k & 1 ? l->side : l->mid, l->len, l->pos, n, chain[k]);
	}
}
#endif

#ifdef REV_SSE2
// A reflection tap's read of one line at a fixed gain g, for SSE2's unsigned
// 32 x 32-bit products: m = |g| in the even lanes, zero in the odd ones.
struct rev_stream {
	const int32_t *src;
	int32_t g;
	__m128i m;
};

// The streams that feed one sum, gains >= 0 from the front, < 0 from the back.
#define REV_MAXSTREAMS (2 * REV_NREFTAPS)
struct rev_streams {
	int npos, nneg;
	int64_t cor;  // 16 m summed over the streams
	struct rev_stream s[REV_MAXSTREAMS];
};

static inline void streams_add(struct rev_streams *ss, const int32_t *src, int32_t g)
{
	const uint32_t m = g >= 0 ? (uint32_t)g : 0u - (uint32_t)g;
	struct rev_stream *st = g >= 0 ? &ss->s[ss->npos++] : &ss->s[REV_MAXSTREAMS - ++ss->nneg];
	st->src = src;
	st->g = g;
	st->m = _mm_set_epi32(0, (int)m, 0, (int)m);
	ss->cor += 16 * (int64_t)m;
}

// Adds tap t's four reads to the streams of the left (ls), right (rs) and
// both sums (bs), where no read wraps inside the chunk and no gain moves; a
// read that the two sides share at one gain is made once, for both. Returns
// 0, doing nothing, otherwise.
static inline int streams_tap(const struct rev_reftap *tp, const struct rev_refline *l, int32_t pos,
			      int n, struct rev_streams *ls, struct rev_streams *rs,
			      struct rev_streams *bs)
{
	int32_t ba, bb;
	if (!tap_starts(tp, pos, l->len, n, &ba, &bb))
		return 0;
	for (int e = 0; e < 4; e++)
		if (tp->g[e].inc != 0)
			return 0;
	// g0: mid A (left), g1: mid B (right), g2: side A (left), g3: side B (right)
	const int32_t *src[2] = {l->mid, l->side};
	for (int k = 0; k < 2; k++) {
		const int32_t ga = tp->g[2 * k].value, gb = tp->g[2 * k + 1].value;
		if (ba == bb && ga == gb) {
			streams_add(bs, src[k] + ba, ga);
		} else {
			streams_add(ls, src[k] + ba, ga);
			streams_add(rs, src[k] + bb, gb);
		}
	}
	return 1;
}

// acc[i] (and acc2[i], where given) += the sum over the streams of
// floor(g x[i] / 2^27), for frames 0..n-1. With x' = x + 2^31 for g >= 0
// and x' = 2^31 - 1 - x for g < 0 (each an XOR), g x is m x' - 2^31 m and
// m x' + m - 2^31 m; the 2^31 m are a whole 16 m after the shift and are
// taken off once per sum.
static inline void streams_run(const struct rev_streams *ss, int n, int64_t *acc, int64_t *acc2)
{
	const int np = ss->npos, nn = ss->nneg;
	if (np + nn == 0)
		return;
	const struct rev_stream *sp = ss->s, *sn = ss->s + REV_MAXSTREAMS - nn;
	const __m128i xp = _mm_set1_epi32(INT32_MIN), xn = _mm_set1_epi32(INT32_MAX);
	const __m128i cor = _mm_set1_epi64x(ss->cor);
	int i = 0;
	for (; i + 4 <= n; i += 4) {
		// Frames i and i + 2 in the even lanes' sums, i + 1 and i + 3 in the odd.
		__m128i e = _mm_setzero_si128(), o = e;
		for (int j = 0; j < np; j++) {
			const __m128i t = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(sp[j].src + i)), xp);
			e = _mm_add_epi64(e, _mm_srli_epi64(_mm_mul_epu32(sp[j].m, t), 27));
			o = _mm_add_epi64(o, _mm_srli_epi64(_mm_mul_epu32(sp[j].m, _mm_srli_epi64(t, 32)), 27));
		}
		for (int j = 0; j < nn; j++) {
			const __m128i m = sn[j].m;
			const __m128i t = _mm_xor_si128(_mm_loadu_si128((const __m128i *)(sn[j].src + i)), xn);
			e = _mm_add_epi64(e, _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(m, t), m), 27));
			o = _mm_add_epi64(
				o, _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(m, _mm_srli_epi64(t, 32)), m), 27));
		}
		e = _mm_sub_epi64(e, cor);
		o = _mm_sub_epi64(o, cor);
		const __m128i f01 = _mm_unpacklo_epi64(e, o), f23 = _mm_unpackhi_epi64(e, o);
		int64_t *a = acc + i;
		_mm_storeu_si128((__m128i *)a, _mm_add_epi64(_mm_loadu_si128((const __m128i *)a), f01));
		_mm_storeu_si128((__m128i *)(a + 2),
				 _mm_add_epi64(_mm_loadu_si128((const __m128i *)(a + 2)), f23));
		if (acc2) {
			a = acc2 + i;
			_mm_storeu_si128((__m128i *)a, _mm_add_epi64(_mm_loadu_si128((const __m128i *)a), f01));
			_mm_storeu_si128((__m128i *)(a + 2),
					 _mm_add_epi64(_mm_loadu_si128((const __m128i *)(a + 2)), f23));
		}
	}
	for (; i < n; i++) {
		int64_t v = 0;
		for (int j = 0; j < np; j++)
			v += mul27l(sp[j].g, sp[j].src[i]);
		for (int j = 0; j < nn; j++)
			v += mul27l(sn[j].g, sn[j].src[i]);
		acc[i] += v;
		if (acc2)
			acc2[i] += v;
	}
}
#endif

static void rev_chunk_ref(struct rev_inst *r, const int32_t *M, const int32_t *S, int n,
			  int64_t *dirl, int64_t *dirr, int64_t *refl, int64_t *refr)
{
	struct rev_refline *l0 = &r->ref[0], *l1 = &r->ref[1], *l2 = &r->ref[2];
	const int32_t len = l0->len, pos = l0->pos;
	const int32_t c0 = r->xfade.value, cinc = r->xfade.inc;
	const int fading = c0 != 0 || cinc != 0;
	int32_t ma[REV_CHUNK], sa[REV_CHUNK];

	scatter(l0->mid, len, pos, n, M);
	scatter(l0->side, len, pos, n, S);
#if defined(REV_AVX512) || defined(REV_AVX2)
	// Lines 1 and 2 are made by rev_chunk_dif, which runs first here.
#else
	int32_t ch[4][REV_CHUNK];
	rev_refchain(l1, l2, M, S, n, ch);
	scatter(l1->mid, len, pos, n, ch[0]);
	scatter(l1->side, len, pos, n, ch[1]);
	scatter(l2->mid, len, pos, n, ch[2]);
	scatter(l2->side, len, pos, n, ch[3]);
#endif

#if defined(REV_AVX512) || defined(REV_AVX2)
	if (!fading && tapmix_all(r, pos, n, dirl, dirr, refl, refr)) {
		l0->pos = l1->pos = l2->pos = advance(pos, n, len);
		return;
	}
#endif
	for (int i = 0; i < n; i++)
		dirl[i] = dirr[i] = refl[i] = refr[i] = 0;
	const int n0 = r->rec[REV_REC_NTAPS], n1 = r->rec[REV_REC_NTAPS + 1];
#ifdef REV_SSE2
	// Sums of the direct taps (0) and of the reflections (1): left, right, both.
	struct rev_streams st[2][3];
	for (int k = 0; k < 2; k++)
		for (int e = 0; e < 3; e++)
			st[k][e].npos = st[k][e].nneg = 0, st[k][e].cor = 0;
#endif
	for (int t = 0; t < REV_NREFTAPS; t++) {
		const struct rev_refline *l = t < n0 ? l0 : t < n0 + n1 ? l1 : l2;
		struct rev_reftap *tp = &r->tap[t];
		int64_t *al = t < n0 ? dirl : refl, *ar = t < n0 ? dirr : refr;
#ifdef REV_SSE2
		struct rev_streams *sk = st[t >= n0];
		if (!fading && streams_tap(tp, l, pos, n, &sk[0], &sk[1], &sk[2]))
			continue;
#endif
		if (fading) {
			tapread(l->mid, len, pos, &tp->tapa, c0, cinc, fading, n, ma);
			tapread(l->side, len, pos, &tp->tapa, c0, cinc, fading, n, sa);
			tapmix(al, ma, sa, &tp->g[0], &tp->g[2], n);
			tapread(l->mid, len, pos, &tp->tapb, c0, cinc, fading, n, ma);
			tapread(l->side, len, pos, &tp->tapb, c0, cinc, fading, n, sa);
			tapmix(ar, ma, sa, &tp->g[1], &tp->g[3], n);
		} else if (t < n0 || t + 4 > REV_NREFTAPS || !tapmix4(r, l0, l1, l2, n0, n1, t, pos, n, refl, refr)) {
			tapmix_line(al, l, pos, tp->tapa.old, &tp->g[0], &tp->g[2], n);
			tapmix_line(ar, l, pos, tp->tapb.old, &tp->g[1], &tp->g[3], n);
		} else {
			t += 3;
		}
	}
#ifdef REV_SSE2
	streams_run(&st[0][0], n, dirl, nullptr);
	streams_run(&st[0][1], n, dirr, nullptr);
	streams_run(&st[0][2], n, dirl, dirr);
	streams_run(&st[1][0], n, refl, nullptr);
	streams_run(&st[1][1], n, refr, nullptr);
	streams_run(&st[1][2], n, refl, refr);
#endif
	l0->pos = l1->pos = l2->pos = advance(pos, n, len);
}

// Fast Walsh-Hadamard transform of 16 values: y[m] = sum over i of
// (-1)^popcount(i & m) x[i], exactly.
static inline void fwht16(int64_t *y)
{
#pragma GCC unroll 4
	for (int h = 1; h < REV_NLINES; h <<= 1)
#pragma GCC unroll 8
		for (int k = 0; k < REV_NLINES; k += h << 1)
#pragma GCC unroll 8
			for (int j = k; j < k + h; j++) {
				int64_t p = y[j], q = y[j + h];
				y[j] = p + q;
				y[j + h] = p - q;
			}
}

// Half-lines inside a chunk, in the order A of lines 0-7, B of lines 8-15,
// B of lines 0-7, A of lines 8-15. Lines 8 to 15 cross their outputs, so in
// this order half-lines 0-15 make the outputs A and 16-31 the outputs B, each
// in line order, and the per-frame loop over them needs no shuffling.
#define REV_NHALF (2 * REV_NLINES)

static inline int half_isb(int q)
{
	return (q >> 4) ^ ((q >> 3) & 1);
}

// Whether 16 half-line outputs and one input sample, summed with any signs,
// stay within 32 bits over frames i0..n-1. v ^ (v >> 31) is |v| or |v| - 1,
// and the OR of them bounds the largest.
static inline int fits32(const int32_t (*x)[REV_CHUNK], const int32_t *L, const int32_t *R, int i0,
			 int n)
{
	uint32_t mx = 0, mi = 0;
	for (int q = 0; q < REV_NHALF; q++)
		for (int i = i0; i < n; i++)
			mx |= (uint32_t)(x[q][i] ^ (x[q][i] >> 31));
	for (int i = i0; i < n; i++)
		mi |= (uint32_t)(L[i] ^ (L[i] >> 31)) | (uint32_t)(R[i] ^ (R[i] >> 31));
	return (uint64_t)REV_NLINES * ((uint64_t)mx + 1) + (uint64_t)mi + 1 <= (uint64_t)INT32_MAX;
}

// fwht16 of each half of the 32 half-lines, frame by frame over i0..n-1, in
// 32-bit lanes: only where fits32 holds.
static inline void fwht32(int32_t (*x)[REV_CHUNK], int i0, int n)
{
	for (int half = 0; half < REV_NHALF; half += REV_NLINES)
		for (int h = 1; h < REV_NLINES; h <<= 1)
			for (int k = half; k < half + REV_NLINES; k += h << 1)
				for (int j = k; j < k + h; j++) {
					int32_t *__restrict p0 = x[j], *__restrict p1 = x[j + h];
					for (int i = i0; i < n; i++) {
						int32_t u = p0[i], v = p1[i];
						p0[i] = u + v;
						p1[i] = u - v;
					}
				}
}

// Vectors of 32-bit lanes for the transform: 256 bits where the path has
// them (512 are no faster here and need twice the registers).
#if defined(REV_AVX512) || defined(REV_AVX2)
#define REV_VBYTES 32
#else
#define REV_VBYTES 16
#endif
typedef int32_t rev_v32 __attribute__((vector_size(REV_VBYTES)));
#define REV_VLANES (REV_VBYTES / 4)

template <class V = rev_v32>
static inline V vload(const int32_t *p)
{
	V v;
	memcpy(&v, p, sizeof(v));
	return v;
}

template <class V>
static inline void vstore(int32_t *p, V v)
{
	memcpy(p, &v, sizeof(v));
}

// fwht16 of 16 vectors, lane by lane, in registers. (fwht_feedback32 keeps
// its own copy: through this one the 256-bit path ran 3 to 5 % slower.)
template <class V>
static inline void fwht16_lanes(V *v)
{
#pragma GCC unroll 4
	for (int h = 1; h < REV_NLINES; h <<= 1)
#pragma GCC unroll 16
		for (int j = 0; j < REV_NLINES; j++)
			if (!(j & h)) {
				V p = v[j], q = v[j + h];
				v[j] = p + q;
				v[j + h] = p - q;
			}
}

// fwht16 of one half's 16 half-lines and its feedback, as many frames as V
// has lanes (REV_VLANES by default) from frame i, in registers: only where
// fits32 holds. w[k] + i: where line k's feedback of frame i goes.
template <class W, class V = rev_v32>
static inline void fwht_feedback32(const int32_t (*x)[REV_CHUNK], const int32_t *in, int i,
				   int32_t *sum, W w)
{
	V v[REV_NLINES];
#pragma GCC unroll 16
	for (int k = 0; k < REV_NLINES; k++)
		v[k] = vload<V>(&x[k][i]);
#pragma GCC unroll 4
	for (int h = 1; h < REV_NLINES; h <<= 1)
#pragma GCC unroll 16
		for (int j = 0; j < REV_NLINES; j++)
			if (!(j & h)) {
				V p = v[j], q = v[j + h];
				v[j] = p + q;
				v[j + h] = p - q;
			}
	vstore(sum + i, v[0]);
	const V a = vload<V>(in + i);
#pragma GCC unroll 16
	for (int k = 0; k < REV_NLINES; k++)
		vstore(&w[k][i], walsh.neg[k] ? a - v[walsh.mask[k]] : a + v[walsh.mask[k]]);
}

#if !defined(REV_AVX512) && !defined(REV_AVX2)
// The 32 low-passes and gains over the chunk, eight lines interleaved so
// that their chains of dependent steps overlap. The states stay between
// samples and the gains between two goals, so both fit in 32 bits. Kept out
// of the compiler's vectoriser: without 64-bit vector products, scalar steps
// are faster.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize", "no-tree-loop-vectorize")))
#endif
static void lowpass8(int32_t (*x)[REV_CHUNK], int32_t *s, const int32_t *c, int32_t *g,
		     const int32_t *gi, int n)
{
	int64_t cc[REV_NHALF];
	uint32_t gg[REV_NHALF];
	int moving = 0;
	for (int q = 0; q < REV_NHALF; q++) {
		cc[q] = c[q];
		gg[q] = (uint32_t)g[q];
		moving |= gi[q] != 0;
	}
	for (int q = 0; q < REV_NHALF; q += 8) {
		int64_t ss[8];
		for (int k = 0; k < 8; k++)
			ss[k] = s[q + k];
		if (!moving) {
			int64_t gv[8];
			for (int k = 0; k < 8; k++)
				gv[k] = (int32_t)gg[q + k];
			// One pointer walks the frames; the lines lie at fixed offsets.
			int32_t *p = x[q];
			for (int i = 0; i < n; i++, p++)
#pragma GCC unroll 8
				for (int k = 0; k < 8; k++) {
					ss[k] += (cc[q + k] * (p[k * REV_CHUNK] - ss[k])) >> 27;
					p[k * REV_CHUNK] = (int32_t)((ss[k] * gv[k]) >> 27);
				}
		} else {
			for (int i = 0; i < n; i++)
#pragma GCC unroll 8
				for (int k = 0; k < 8; k++) {
					ss[k] += (cc[q + k] * (x[q + k][i] - ss[k])) >> 27;
					x[q + k][i] = (int32_t)((ss[k] * (int32_t)gg[q + k]) >> 27);
					gg[q + k] += (uint32_t)gi[q + k];
				}
		}
		for (int k = 0; k < 8; k++)
			s[q + k] = (int32_t)ss[k];
	}
	for (int q = 0; q < REV_NHALF; q++)
		g[q] = (int32_t)gg[q];
}
#endif

// The network's reads over the chunk, with each half-line's low-pass state
// and coefficient and its gain and step; the cross-fade value has already
// advanced by one frame here.
static inline void dif_read(struct rev_inst *r, int n, int32_t (*x)[REV_CHUNK], int64_t *s, int64_t *c,
			    int64_t *g, int64_t *gi)
{
	const int32_t cinc = r->xfade.inc, c0 = r->xfade.value + cinc;
	const int fading = c0 != 0 || cinc != 0;
	for (int q = 0; q < REV_NHALF; q++) {
		struct rev_difline *d = &r->dif[q & (REV_NLINES - 1)];
		if (half_isb(q)) {
			tapread(d->bufb, d->lenb, d->posb, &d->tapb, c0, cinc, fading, n, x[q]);
			s[q] = d->lpb.s;
			c[q] = d->lpb.c;
			g[q] = d->gb.value;
			gi[q] = d->gb.inc;
		} else {
			tapread(d->bufa, d->lena, d->posa, &d->tapa, c0, cinc, fading, n, x[q]);
			s[q] = d->lpa.s;
			c[q] = d->lpa.c;
			g[q] = d->ga.value;
			gi[q] = d->ga.inc;
		}
	}
}

// The low-pass states and gains where the chunk left them.
static inline void dif_keep(struct rev_inst *r, const int64_t *s, const int64_t *g)
{
	for (int q = 0; q < REV_NHALF; q++) {
		struct rev_difline *d = &r->dif[q & (REV_NLINES - 1)];
		if (half_isb(q)) {
			d->lpb.s = (int32_t)s[q];
			d->gb.value = (int32_t)g[q];
		} else {
			d->lpa.s = (int32_t)s[q];
			d->ga.value = (int32_t)g[q];
		}
	}
}

#ifdef REV_AVX512
// The 512-bit path runs the network in two passes around the reflections:
// first the reads and low-passes (which also make reflection lines 1 and 2,
// that the reflections read), then, once the reflections are summed, the
// transform and the feedback a few frames at a time, each few followed by
// their frames of the crossover, so that the crossover's chain of dependent
// steps overlaps the next few's transform. No stage reads what a later one
// writes, so the samples are those of one stage after the other.

// The three helpers below are this path's own: the other paths' chunk
// function keeps the same steps inline, and so runs the 256-bit path 4 %
// faster.

// The chunk's feedback into the lines from wa and wb, but for the lines
// where it went straight (da[k] or db[k] not wa[k] or wb[k]), and every
// line's place moved on.
static inline void dif_write(struct rev_inst *r, int n, const int32_t (*wa)[REV_CHUNK],
			     const int32_t (*wb)[REV_CHUNK], int32_t *const *da, int32_t *const *db)
{
	for (int j = 0; j < REV_NLINES; j++) {
		struct rev_difline *d = &r->dif[j];
		if (da[j] == wa[j])
			scatter(d->bufa, d->lena, d->posa, n, wa[j]);
		if (db[j] == wb[j])
			scatter(d->bufb, d->lenb, d->posb, n, wb[j]);
		d->posa = advance(d->posa, n, d->lena);
		d->posb = advance(d->posb, n, d->lenb);
	}
}

// The chunk's input copied, so the output may overwrite it, and its mid
// and side.
static inline void chunk_input(const int32_t *L, const int32_t *R, int n, int32_t *__restrict Lc,
			       int32_t *__restrict Rc, int32_t *__restrict M, int32_t *__restrict S)
{
	copy32(Lc, L, n);
	copy32(Rc, R, n);
	for (int i = 0; i < n; i++) {
		M[i] = mul27((int64_t)Lc[i] + Rc[i], SQRT_HALF);
		S[i] = mul27((int64_t)Lc[i] - Rc[i], SQRT_HALF);
	}
}

// The outputs: the filtered reverb (yl, yr) at gain pg and the input (L, R)
// at gain dg, both ramping. Every gain stays between two goals, so within
// 32 bits.
static inline void out_gains(const int32_t *yl, const int32_t *yr, const int32_t *L, const int32_t *R,
			     int64_t pg, int32_t pg_inc, int64_t dg, int32_t dg_inc, int n,
			     int32_t *__restrict outl, int32_t *__restrict outr)
{
	for (int i = 0; i < n; i++) {
		const int64_t gp = (int32_t)(pg + (int64_t)i * pg_inc);
		const int64_t gd = (int32_t)(dg + (int64_t)i * dg_inc);
		outl[i] = fp_sat32(mul27l(yl[i], gp) + mul27l(L[i], gd));
		outr[i] = fp_sat32(mul27l(yr[i], gp) + mul27l(R[i], gd));
	}
}

// The network's first pass: x gets the half-lines, low-passed and gained.
static void dif_lowpass_v4(struct rev_inst *r, const int32_t *L, const int32_t *R, int n,
			   int32_t (*x)[REV_CHUNK])
{
	int32_t xt[REV_CHUNK][REV_NHALF];
	int64_t s[REV_NHALF], c[REV_NHALF], g[REV_NHALF], gi[REV_NHALF];

	dif_read(r, n, x, s, c, g, gi);
	// Each low-pass is a chain of dependent steps, so all 32 run side by
	// side, frame by frame, from frame-major copies.
	to_frames(xt, x, n);
	int32_t chain[4][REV_CHUNK];
	struct rev_chainrun ch;
	const int fuse = chain_prepare(r, &ch, L, R, n, chain);
	{
		// The 32 states, coefficients and gains stay in registers.
		__m512i S[4], C[4], G[4], GI[4];
		for (int v = 0; v < 4; v++) {
			S[v] = _mm512_loadu_si512((const void *)(s + 8 * v));
			C[v] = _mm512_loadu_si512((const void *)(c + 8 * v));
			G[v] = _mm512_loadu_si512((const void *)(g + 8 * v));
			GI[v] = _mm512_loadu_si512((const void *)(gi + 8 * v));
		}
		for (int i = 0; i < n; i++) {
			if (fuse)
				chain_step(&ch, i);
#pragma GCC unroll 4
			for (int v = 0; v < 4; v++) {
				__m512i xv = _mm512_cvtepi32_epi64(
					_mm256_loadu_si256((const __m256i *)&xt[i][8 * v]));
				__m512i d = _mm512_mullo_epi64(C[v], _mm512_sub_epi64(xv, S[v]));
				S[v] = _mm512_add_epi64(S[v], _mm512_srai_epi64(d, 27));
				__m512i y = _mm512_srai_epi64(_mm512_mul_epi32(S[v], G[v]), 27);
				_mm256_storeu_si256((__m256i *)&xt[i][8 * v], _mm512_cvtepi64_epi32(y));
				G[v] = _mm512_add_epi64(G[v], GI[v]);
			}
		}
		for (int v = 0; v < 4; v++) {
			_mm512_storeu_si512((void *)(s + 8 * v), S[v]);
			_mm512_storeu_si512((void *)(g + 8 * v), G[v]);
		}
	}
	to_lines(x, xt, n);
	chain_finish(r, &ch, fuse, n, chain);
	dif_keep(r, s, g);
}

// The transform and the feedback of frames i0 to i0 + m - 1 (m <= 8) in
// 64-bit lanes, every sum held to 32 bits: right where fits32 fails too.
// Line k's feedback of frame i goes to da[k][i] and db[k][i].
static inline void fwht_feedback64(const int32_t (*x)[REV_CHUNK], const int32_t *L, const int32_t *R, int i0,
				   int m, int32_t *suma, int32_t *sumb, int32_t *const *da,
				   int32_t *const *db)
{
	const __mmask8 mk = (__mmask8)((1u << m) - 1);
	const __m512i hi = _mm512_set1_epi64(INT32_MAX), lo = _mm512_set1_epi64(INT32_MIN);
	for (int half = 0; half < 2; half++) {
		__m512i v[REV_NLINES];
#pragma GCC unroll 16
		for (int k = 0; k < REV_NLINES; k++)
			v[k] = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(mk, &x[half * REV_NLINES + k][i0]));
		fwht16_lanes(v);
		_mm256_mask_storeu_epi32((half ? sumb : suma) + i0, mk,
					 _mm512_cvtepi64_epi32(_mm512_max_epi64(_mm512_min_epi64(v[0], hi), lo)));
		const __m512i in = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(mk, (half ? R : L) + i0));
		int32_t *const *w = half ? db : da;
#pragma GCC unroll 16
		for (int k = 0; k < REV_NLINES; k++) {
			__m512i f = walsh.neg[k] ? _mm512_sub_epi64(in, v[walsh.mask[k]])
						 : _mm512_add_epi64(in, v[walsh.mask[k]]);
			f = _mm512_max_epi64(_mm512_min_epi64(f, hi), lo);
			_mm256_mask_storeu_epi32(w[k] + i0, mk, _mm512_cvtepi64_epi32(f));
		}
	}
}

// The crossover over a chunk: the gains that feed it, from their values at
// the chunk's start, and its state.
struct rev_xorun {
	int64_t difl, difr, dir;
	int32_t difl_inc, difr_inc, dir_inc;
	int64_t c, k;    // its coefficient, and ONE - c
	int64_t sl, sr;  // its states
	int32_t pl, pr;  // the sums fed in at the frame before
};

// Frames i0 to i0 + m - 1 (m <= 8) of the crossover: the sums that feed it,
// then its chain; yl, yr get the filtered outputs. Every gain stays between
// two goals, so within 32 bits; sl + ((c (x - sl)) >> 27) + e is
// (sl (2^27 - c) + c x + e 2^27) >> 27, exactly, and every term stays within
// 2^59 as the table's coefficients lie in [0, 2^27]: all but one product is
// made ahead, off the chain.
static inline void xover_frames(struct rev_xorun *xo, const int32_t *suma, const int32_t *sumb,
				const int64_t *dirl, const int64_t *dirr, const int64_t *refl,
				const int64_t *refr, const int32_t *L, const int32_t *R, int i0, int m,
				int32_t *yl, int32_t *yr)
{
	alignas(64) int64_t kl[8], kr[8];
	if (m == 8) {
		// A frame a 64-bit lane; a gain's low 32 bits are its value.
		const __m512i at = _mm512_add_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_epi64(i0));
		const __m512i hi = _mm512_set1_epi64(INT32_MAX), lo = _mm512_set1_epi64(INT32_MIN);
		const __m512i c = _mm512_set1_epi64(xo->c);
		__m512i gd = _mm512_add_epi64(_mm512_set1_epi64(xo->dir),
					      _mm512_mullo_epi64(at, _mm512_set1_epi64(xo->dir_inc)));
		gd = _mm512_srai_epi64(_mm512_slli_epi64(gd, 32), 32);
		for (int side = 0; side < 2; side++) {
			const __m512i g = _mm512_add_epi64(
				_mm512_set1_epi64(side ? xo->difr : xo->difl),
				_mm512_mullo_epi64(at, _mm512_set1_epi64(side ? xo->difr_inc : xo->difl_inc)));
			const __m512i sum = _mm512_cvtepi32_epi64(
				_mm256_loadu_si256((const __m256i *)((side ? sumb : suma) + i0)));
			const __m512i ref = _mm512_loadu_si512((const void *)((side ? refr : refl) + i0));
			const __m512i dir = _mm512_loadu_si512((const void *)((side ? dirr : dirl) + i0));
			__m512i q = _mm512_add_epi64(_mm512_srai_epi64(_mm512_mul_epi32(sum, g), 27), ref);
			q = _mm512_add_epi64(q, _mm512_srai_epi64(_mm512_mullo_epi64(dir, gd), 27));
			q = _mm512_max_epi64(_mm512_min_epi64(q, hi), lo);
			// Each lane's sum of the frame before.
			int32_t *p = side ? &xo->pr : &xo->pl;
			const __m512i prev = _mm512_alignr_epi64(q, _mm512_set1_epi64(*p), 7);
			const __m512i in = _mm512_cvtepi32_epi64(
				_mm256_loadu_si256((const __m256i *)((side ? R : L) + i0)));
			_mm512_store_si512((void *)(side ? kr : kl),
					   _mm512_add_epi64(_mm512_mul_epi32(c, in),
							    _mm512_slli_epi64(_mm512_sub_epi64(q, prev), 27)));
			*p = (int32_t)_mm_extract_epi64(_mm512_extracti64x2_epi64(q, 3), 1);
		}
	} else {
		int32_t ql[9], qr[9];
		ql[0] = xo->pl;
		qr[0] = xo->pr;
		for (int j = 0; j < m; j++) {
			const int i = i0 + j;
			const int64_t gl = (int32_t)(xo->difl + (int64_t)i * xo->difl_inc);
			const int64_t gr = (int32_t)(xo->difr + (int64_t)i * xo->difr_inc);
			const int64_t gd = (int32_t)(xo->dir + (int64_t)i * xo->dir_inc);
			ql[j + 1] = fp_sat32(mul27l(suma[i], gl) + refl[i] + mul27l(dirl[i], gd));
			qr[j + 1] = fp_sat32(mul27l(sumb[i], gr) + refr[i] + mul27l(dirr[i], gd));
		}
		for (int j = 0; j < m; j++) {
			kl[j] = xo->c * L[i0 + j] + ((int64_t)ql[j + 1] - ql[j]) * ONE;
			kr[j] = xo->c * R[i0 + j] + ((int64_t)qr[j + 1] - qr[j]) * ONE;
		}
		xo->pl = ql[m];
		xo->pr = qr[m];
	}
	int64_t sl = xo->sl, sr = xo->sr;
	const int64_t k = xo->k;
	for (int j = 0; j < m; j++) {
		sl = fp_sat32((sl * k + kl[j]) >> 27);
		sr = fp_sat32((sr * k + kr[j]) >> 27);
		yl[i0 + j] = (int32_t)sl;
		yr[i0 + j] = (int32_t)sr;
	}
	xo->sl = sl;
	xo->sr = sr;
}

// The network's second pass, with the crossover: the feedback into the lines
// and the crossover's filtered outputs in yl, yr.
static void dif_feedback_v4(struct rev_inst *r, const int32_t (*x)[REV_CHUNK], const int32_t *L,
			    const int32_t *R, int n, struct rev_xorun *xo, const int64_t *dirl,
			    const int64_t *dirr, const int64_t *refl, const int64_t *refr, int32_t *yl,
			    int32_t *yr)
{
	int32_t wa[REV_NLINES][REV_CHUNK], wb[REV_NLINES][REV_CHUNK];
	int32_t suma[REV_CHUNK], sumb[REV_CHUNK];
	// The feedback goes straight into the lines whose chunk does not wrap;
	// the others take it through wa, wb and scatter.
	int32_t *da[REV_NLINES], *db[REV_NLINES];
	for (int j = 0; j < REV_NLINES; j++) {
		const struct rev_difline *d = &r->dif[j];
		da[j] = d->posa + n <= d->lena ? d->bufa + d->posa : wa[j];
		db[j] = d->posb + n <= d->lenb ? d->bufb + d->posb : wb[j];
	}
	// Where no sum can leave 32 bits, the transform and the feedback run in
	// 32-bit lanes and no saturation can act.
	const int narrow = fits32(x, L, R, 0, n);
	int i0 = 0;
	// Sixteen frames a vector where they can, eight for the rest.
	typedef int32_t v16 __attribute__((vector_size(64)));
	for (; narrow && i0 + 16 <= n; i0 += 16) {
		fwht_feedback32<int32_t **, v16>(x, L, i0, suma, da);
		fwht_feedback32<int32_t **, v16>(x + REV_NLINES, R, i0, sumb, db);
		xover_frames(xo, suma, sumb, dirl, dirr, refl, refr, L, R, i0, 8, yl, yr);
		xover_frames(xo, suma, sumb, dirl, dirr, refl, refr, L, R, i0 + 8, 8, yl, yr);
	}
	for (; i0 + REV_VLANES <= n; i0 += REV_VLANES) {
		if (narrow) {
			fwht_feedback32(x, L, i0, suma, da);
			fwht_feedback32(x + REV_NLINES, R, i0, sumb, db);
		} else {
			fwht_feedback64(x, L, R, i0, REV_VLANES, suma, sumb, da, db);
		}
		xover_frames(xo, suma, sumb, dirl, dirr, refl, refr, L, R, i0, REV_VLANES, yl, yr);
	}
	if (i0 < n) {
		fwht_feedback64(x, L, R, i0, n - i0, suma, sumb, da, db);
		xover_frames(xo, suma, sumb, dirl, dirr, refl, refr, L, R, i0, n - i0, yl, yr);
	}
	dif_write(r, n, wa, wb, da, db);
}

void REV_CHUNK_FN(struct rev_inst *r, const int32_t *L, const int32_t *R, int32_t *outl,
		      int32_t *outr, int n)
{
	int32_t M[REV_CHUNK], S[REV_CHUNK], Lc[REV_CHUNK], Rc[REV_CHUNK];
	int64_t dirl[REV_CHUNK], dirr[REV_CHUNK], refl[REV_CHUNK], refr[REV_CHUNK];
	int32_t x[REV_NHALF][REV_CHUNK];
	int32_t yl[REV_CHUNK], yr[REV_CHUNK];

	chunk_input(L, R, n, Lc, Rc, M, S);
	dif_lowpass_v4(r, Lc, Rc, n, x);
	rev_chunk_ref(r, M, S, n, dirl, dirr, refl, refr);
	struct rev_xover *xv = &r->xo;
	struct rev_xorun xo = {r->difl.value, r->difr.value, r->direct.value, r->difl.inc, r->difr.inc,
			       r->direct.inc, xv->c, ONE - (int64_t)xv->c, xv->sl, xv->sr, xv->pl, xv->pr};
	dif_feedback_v4(r, x, Lc, Rc, n, &xo, dirl, dirr, refl, refr, yl, yr);
	r->xfade.value += n * r->xfade.inc;

	const int64_t pg = r->procgain.value, dg = r->drygain.value;
	const int32_t pg_inc = r->procgain.inc, dg_inc = r->drygain.inc;
	out_gains(yl, yr, Lc, Rc, pg, pg_inc, dg, dg_inc, n, outl, outr);
	xv->sl = (int32_t)xo.sl;
	xv->sr = (int32_t)xo.sr;
	xv->pl = xo.pl;
	xv->pr = xo.pr;
	r->difl.value = (int32_t)(xo.difl + (int64_t)n * xo.difl_inc);
	r->difr.value = (int32_t)(xo.difr + (int64_t)n * xo.difr_inc);
	r->direct.value = (int32_t)(xo.dir + (int64_t)n * xo.dir_inc);
	r->procgain.value = (int32_t)(pg + (int64_t)n * pg_inc);
	r->drygain.value = (int32_t)(dg + (int64_t)n * dg_inc);
	r->left -= n;
}
#else
// The network over the chunk; the cross-fade value has already advanced by
// one frame here. Returns sum A and sum B per frame, held to 32 bits so that
// their product with the diffuse gains always fits in 64.
static void rev_chunk_dif(struct rev_inst *r, const int32_t *L, const int32_t *R, int n,
			  int32_t *suma, int32_t *sumb, const int32_t *M, const int32_t *S)
{
	(void)M;  // mid and side, which the 256-bit path's chains take
	(void)S;
	int32_t x[REV_NHALF][REV_CHUNK];
	int32_t xt[REV_CHUNK][REV_NHALF];
	int32_t wa[REV_NLINES][REV_CHUNK], wb[REV_NLINES][REV_CHUNK];
	int64_t s[REV_NHALF], c[REV_NHALF], g[REV_NHALF], gi[REV_NHALF];
	int64_t y[REV_NHALF][REV_CHUNK];

	dif_read(r, n, x, s, c, g, gi);
	// Each low-pass is a chain of dependent steps, so several chains are
	// interleaved. With vectors, frame by frame, all 32 half-lines side by
	// side: frame-major copies keep the loop over half-lines contiguous.
#ifdef REV_AVX2
	to_frames(xt, x, n);
	int32_t chain[4][REV_CHUNK];
	struct rev_chainrun ch;
	const int fuse = chain_prepare(r, &ch, M, S, n, chain);
#endif
	{
		// The states and gains stay within 32 bits (the state lies between
		// samples, the gain between two goals), so they are kept so; the
		// 64-bit difference of two products is the exact c * (x - s).
		int32_t s32[REV_NHALF], c32[REV_NHALF], g32[REV_NHALF], gi32[REV_NHALF];
		for (int q = 0; q < REV_NHALF; q++) {
			s32[q] = (int32_t)s[q];
			c32[q] = (int32_t)c[q];
			g32[q] = (int32_t)g[q];
			gi32[q] = (int32_t)gi[q];
		}
		int i = 0;
#ifdef REV_AVX2
		// Eight half-lines a vector; the products of the odd lanes are made
		// from copies shifted down, and each lane keeps bits 27 to 58.
		__m256i S[4], C[4], CO[4], G[4], GI[4];
		for (int v = 0; v < 4; v++) {
			S[v] = _mm256_loadu_si256((const __m256i *)(s32 + 8 * v));
			C[v] = _mm256_loadu_si256((const __m256i *)(c32 + 8 * v));
			CO[v] = _mm256_srli_epi64(C[v], 32);
			G[v] = _mm256_loadu_si256((const __m256i *)(g32 + 8 * v));
			GI[v] = _mm256_loadu_si256((const __m256i *)(gi32 + 8 * v));
		}
		for (; i < n; i++) {
			if (fuse)
				chain_step(&ch, i);
#pragma GCC unroll 4
			for (int v = 0; v < 4; v++) {
				__m256i xv = _mm256_loadu_si256((const __m256i *)&xt[i][8 * v]);
				__m256i de = _mm256_sub_epi64(_mm256_mul_epi32(C[v], xv),
							      _mm256_mul_epi32(C[v], S[v]));
				__m256i dod = _mm256_sub_epi64(
					_mm256_mul_epi32(CO[v], _mm256_srli_epi64(xv, 32)),
					_mm256_mul_epi32(CO[v], _mm256_srli_epi64(S[v], 32)));
				S[v] = _mm256_add_epi32(S[v], _mm256_blend_epi32(_mm256_srli_epi64(de, 27),
										 _mm256_slli_epi64(dod, 5), 0xAA));
				__m256i ye = _mm256_mul_epi32(S[v], G[v]);
				__m256i yo = _mm256_mul_epi32(_mm256_srli_epi64(S[v], 32),
							      _mm256_srli_epi64(G[v], 32));
				_mm256_storeu_si256((__m256i *)&xt[i][8 * v],
						    _mm256_blend_epi32(_mm256_srli_epi64(ye, 27),
								       _mm256_slli_epi64(yo, 5), 0xAA));
				G[v] = _mm256_add_epi32(G[v], GI[v]);
			}
		}
		for (int v = 0; v < 4; v++) {
			_mm256_storeu_si256((__m256i *)(s32 + 8 * v), S[v]);
			_mm256_storeu_si256((__m256i *)(g32 + 8 * v), G[v]);
		}
#else
		(void)i;
		(void)xt;
		lowpass8(x, s32, c32, g32, gi32, n);
#endif
		for (int q = 0; q < REV_NHALF; q++) {
			s[q] = s32[q];
			g[q] = g32[q];
		}
	}
#ifdef REV_AVX2
	to_lines(x, xt, n);
	chain_finish(r, &ch, fuse, n, chain);
#endif
	int i0 = 0;
	// Where no sum can leave 32 bits, the transform and the feedback run in
	// 32-bit lanes and no saturation can act; otherwise in 64 bits below.
	if (fits32(x, L, R, 0, n)) {
		for (; i0 + REV_VLANES <= n; i0 += REV_VLANES) {
			fwht_feedback32(x, L, i0, suma, wa);
			fwht_feedback32(x + REV_NLINES, R, i0, sumb, wb);
		}
		fwht32(x, i0, n);
		for (int i = i0; i < n; i++) {
			suma[i] = x[0][i];
			sumb[i] = x[REV_NLINES][i];
		}
		for (int k = 0; k < REV_NLINES; k++) {
			const int32_t *fa = x[walsh.mask[k]], *fb = x[REV_NLINES + walsh.mask[k]];
			if (walsh.neg[k])
				for (int i = i0; i < n; i++) {
					wa[k][i] = L[i] - fa[i];
					wb[k][i] = R[i] - fb[i];
				}
			else
				for (int i = i0; i < n; i++) {
					wa[k][i] = L[i] + fa[i];
					wb[k][i] = R[i] + fb[i];
				}
		}
		i0 = n;
	}
	// The feedback sums of the other frames, line by line.
	if (i0 < n) {
		const int m = n - i0;
		for (int q = 0; q < REV_NHALF; q++)
			for (int i = 0; i < m; i++)
				y[q][i] = x[q][i0 + i];
		for (int h = 1; h < REV_NLINES; h <<= 1)
			for (int k = 0; k < REV_NHALF; k += h << 1)
				for (int j = k; j < k + h; j++) {
					int64_t *__restrict p0 = y[j], *__restrict p1 = y[j + h];
					for (int i = 0; i < m; i++) {
						int64_t u = p0[i], v = p1[i];
						p0[i] = u + v;
						p1[i] = u - v;
					}
				}
		for (int i = 0; i < m; i++) {
			suma[i0 + i] = fp_sat32(y[0][i]);
			sumb[i0 + i] = fp_sat32(y[REV_NLINES][i]);
		}
		for (int k = 0; k < REV_NLINES; k++) {
			const int64_t *fa = y[walsh.mask[k]], *fb = y[REV_NLINES + walsh.mask[k]];
			const int64_t sg = walsh.neg[k] ? -1 : 1;
			for (int i = 0; i < m; i++) {
				wa[k][i0 + i] = fp_sat32(L[i0 + i] + sg * fa[i]);
				wb[k][i0 + i] = fp_sat32(R[i0 + i] + sg * fb[i]);
			}
		}
	}
	dif_keep(r, s, g);
	for (int j = 0; j < REV_NLINES; j++) {
		struct rev_difline *d = &r->dif[j];
		scatter(d->bufa, d->lena, d->posa, n, wa[j]);
		scatter(d->bufb, d->lenb, d->posb, n, wb[j]);
		d->posa = advance(d->posa, n, d->lena);
		d->posb = advance(d->posb, n, d->lenb);
	}
}

#ifdef REV_AVX2
// The output stage's 64-bit steps, which AVX2 lacks as instructions.
// floor(p1 / 2^27) + floor(p2 / 2^27): with its sign bit flipped, p is
// p + 2^63 as unsigned, so each logical shift is 2^36 too large.
static inline __m256i v3_shr27_sum(__m256i p1, __m256i p2)
{
	const __m256i sb = _mm256_set1_epi64x(INT64_MIN);
	return _mm256_sub_epi64(_mm256_add_epi64(_mm256_srli_epi64(_mm256_xor_si256(p1, sb), 27),
						 _mm256_srli_epi64(_mm256_xor_si256(p2, sb), 27)),
				_mm256_set1_epi64x((int64_t)1 << 37));
}

// fp_sat32 of four 64-bit lanes, as four int32.
static inline __m128i v3_sat32(__m256i v)
{
	const __m256i hi = _mm256_set1_epi64x(INT32_MAX), lo = _mm256_set1_epi64x(INT32_MIN);
	v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
	v = _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
	return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// A gain ramp's values at four frames from frame i, each held to 32 bits as
// the frame loops hold it.
static inline __m128i v3_ramp(int64_t g, int32_t inc, int i)
{
	return _mm_add_epi32(_mm_set1_epi32((int32_t)(g + (int64_t)i * inc)),
			     _mm_mullo_epi32(_mm_set1_epi32(inc), _mm_setr_epi32(0, 1, 2, 3)));
}

// Whether every value lies within 32 bits, so that a product may take it.
static inline int v3_fits32(const int64_t *a, const int64_t *b, int n)
{
	uint64_t out = 0;
	for (int i = 0; i < n; i++)
		out |= ((uint64_t)(a[i] + ((int64_t)1 << 31)) | (uint64_t)(b[i] + ((int64_t)1 << 31))) >> 32;
	return out == 0;
}

// fp_sat32(mul27l(x, g) + mul27l(y, h) + z) for frames i..i+3, g and h
// given as ramps, z as 64-bit values or nullptr.
static inline __m128i v3_mix(const int32_t *x, __m128i g, const int64_t *y64, const int32_t *y32,
			     __m128i h, const int64_t *z)
{
	const __m256i px = _mm256_mul_epi32(_mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i *)x)),
					    _mm256_cvtepi32_epi64(g));
	const __m256i yv = y64 ? _mm256_loadu_si256((const __m256i *)y64)
			       : _mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i *)y32));
	__m256i v = v3_shr27_sum(px, _mm256_mul_epi32(yv, _mm256_cvtepi32_epi64(h)));
	if (z)
		v = _mm256_add_epi64(v, _mm256_loadu_si256((const __m256i *)z));
	return v3_sat32(v);
}
#endif

void REV_CHUNK_FN(struct rev_inst *r, const int32_t *L, const int32_t *R, int32_t *outl,
		      int32_t *outr, int n)
{
	int32_t M[REV_CHUNK], S[REV_CHUNK], Lc[REV_CHUNK], Rc[REV_CHUNK];
	int64_t dirl[REV_CHUNK], dirr[REV_CHUNK], refl[REV_CHUNK], refr[REV_CHUNK];
	int32_t suma[REV_CHUNK], sumb[REV_CHUNK];

	// Copies, so the output may overwrite the input.
	copy32(Lc, L, n);
	copy32(Rc, R, n);
	int i0 = 0;
#ifdef REV_AVX2
	// Eight frames a step: the low 32 bits of (l + r) k >> 27 are those of
	// (l k + r k) >>> 27, and l k and r k serve both sums.
	for (; i0 + 8 <= n; i0 += 8) {
		const __m256i k = _mm256_set1_epi32(SQRT_HALF);
		const __m256i l = _mm256_loadu_si256((const __m256i *)(Lc + i0));
		const __m256i rr = _mm256_loadu_si256((const __m256i *)(Rc + i0));
		const __m256i le = _mm256_mul_epi32(l, k), re = _mm256_mul_epi32(rr, k);
		const __m256i lo = _mm256_mul_epi32(_mm256_srli_epi64(l, 32), k);
		const __m256i ro = _mm256_mul_epi32(_mm256_srli_epi64(rr, 32), k);
		_mm256_storeu_si256((__m256i *)(M + i0),
				    _mm256_blend_epi32(_mm256_srli_epi64(_mm256_add_epi64(le, re), 27),
						       _mm256_slli_epi64(_mm256_add_epi64(lo, ro), 5), 0xAA));
		_mm256_storeu_si256((__m256i *)(S + i0),
				    _mm256_blend_epi32(_mm256_srli_epi64(_mm256_sub_epi64(le, re), 27),
						       _mm256_slli_epi64(_mm256_sub_epi64(lo, ro), 5), 0xAA));
	}
#endif
	for (int i = i0; i < n; i++) {
		M[i] = mul27((int64_t)Lc[i] + Rc[i], SQRT_HALF);
		S[i] = mul27((int64_t)Lc[i] - Rc[i], SQRT_HALF);
	}
#ifdef REV_AVX2
	// The network pass also makes reflection lines 1 and 2.
	rev_chunk_dif(r, Lc, Rc, n, suma, sumb, M, S);
	rev_chunk_ref(r, M, S, n, dirl, dirr, refl, refr);
#else
	rev_chunk_ref(r, M, S, n, dirl, dirr, refl, refr);
	rev_chunk_dif(r, Lc, Rc, n, suma, sumb, M, S);
#endif
	r->xfade.value += n * r->xfade.inc;

	struct rev_xover *x = &r->xo;
	int64_t difl = r->difl.value, difr = r->difr.value, dir = r->direct.value;
	int64_t pg = r->procgain.value, dg = r->drygain.value;
	int64_t sl = x->sl, sr = x->sr, pl = x->pl, pr = x->pr;
	const int64_t c = x->c;
#ifdef REV_AVX2
	// The crossover's feedback is the only chain of dependent steps here:
	// what feeds it and what it feeds run as loops over the chunk of their
	// own, which the compiler widens. Every gain stays between two goals,
	// so within 32 bits. (Without vectors, one loop is faster.)
	// ql[i + 1], qr[i + 1]: the sum each frame feeds in; ql[0], qr[0] the
	// previous chunk's last.
	int32_t ql[REV_CHUNK + 1], qr[REV_CHUNK + 1];
	{
		const int32_t difl_inc = r->difl.inc, difr_inc = r->difr.inc, dir_inc = r->direct.inc;
		ql[0] = (int32_t)pl;
		qr[0] = (int32_t)pr;
		int i = 0;
		// Four frames a step where the direct sums fit the products.
		if (v3_fits32(dirl, dirr, n))
			for (; i + 4 <= n; i += 4) {
				const __m128i gd = v3_ramp(dir, dir_inc, i);
				_mm_storeu_si128((__m128i *)(ql + i + 1),
						 v3_mix(suma + i, v3_ramp(difl, difl_inc, i), dirl + i, nullptr, gd, refl + i));
				_mm_storeu_si128((__m128i *)(qr + i + 1),
						 v3_mix(sumb + i, v3_ramp(difr, difr_inc, i), dirr + i, nullptr, gd, refr + i));
			}
		for (; i < n; i++) {
			const int64_t gl = (int32_t)(difl + (int64_t)i * difl_inc);
			const int64_t gr = (int32_t)(difr + (int64_t)i * difr_inc);
			const int64_t gd = (int32_t)(dir + (int64_t)i * dir_inc);
			ql[i + 1] = fp_sat32(mul27l(suma[i], gl) + refl[i] + mul27l(dirl[i], gd));
			qr[i + 1] = fp_sat32(mul27l(sumb[i], gr) + refr[i] + mul27l(dirr[i], gd));
		}
		difl += (int64_t)n * difl_inc;
		difr += (int64_t)n * difr_inc;
		dir += (int64_t)n * dir_inc;
		pl = ql[n];
		pr = qr[n];
	}
	// The filtered outputs, each held to 32 bits.
	int32_t yl[REV_CHUNK], yr[REV_CHUNK];
	{
		// sl + ((c (x - sl)) >> 27) + e is (sl (2^27 - c) + c x + e 2^27) >> 27,
		// exactly, and every term stays within 2^59 as the table's
		// coefficients lie in [0, 2^27]: all but one product is made ahead,
		// off the chain.
		int64_t kl[REV_CHUNK], kr[REV_CHUNK];
		for (int i = 0; i < n; i++) {
			kl[i] = c * Lc[i] + ((int64_t)ql[i + 1] - ql[i]) * ONE;
			kr[i] = c * Rc[i] + ((int64_t)qr[i + 1] - qr[i]) * ONE;
		}
		const int64_t k = ONE - c;
		int i = 0;
		// While no output leaves 32 bits the clamps do nothing: the chain
		// runs without them, one step shorter, up to the first frame where
		// one would act, and from there on as below.
		for (; i < n; i++) {
			const int64_t tl = (sl * k + kl[i]) >> 27, tr = (sr * k + kr[i]) >> 27;
			if (tl != (int32_t)tl || tr != (int32_t)tr)
				break;
			sl = tl;
			sr = tr;
			yl[i] = (int32_t)sl;
			yr[i] = (int32_t)sr;
		}
		for (; i < n; i++) {
			sl = fp_sat32((sl * k + kl[i]) >> 27);
			sr = fp_sat32((sr * k + kr[i]) >> 27);
			yl[i] = (int32_t)sl;
			yr[i] = (int32_t)sr;
		}
	}
	{
		const int32_t pg_inc = r->procgain.inc, dg_inc = r->drygain.inc;
		int i = 0;
		for (; i + 4 <= n; i += 4) {
			const __m128i gp = v3_ramp(pg, pg_inc, i), gd = v3_ramp(dg, dg_inc, i);
			_mm_storeu_si128((__m128i *)(outl + i), v3_mix(yl + i, gp, nullptr, Lc + i, gd, nullptr));
			_mm_storeu_si128((__m128i *)(outr + i), v3_mix(yr + i, gp, nullptr, Rc + i, gd, nullptr));
		}
		for (; i < n; i++) {
			const int64_t gp = (int32_t)(pg + (int64_t)i * pg_inc);
			const int64_t gd = (int32_t)(dg + (int64_t)i * dg_inc);
			outl[i] = fp_sat32(mul27l(yl[i], gp) + mul27l(Lc[i], gd));
			outr[i] = fp_sat32(mul27l(yr[i], gp) + mul27l(Rc[i], gd));
		}
		pg += (int64_t)n * pg_inc;
		dg += (int64_t)n * dg_inc;
	}
#else
	for (int i = 0; i < n; i++) {
		int64_t ql = fp_sat32(mul27l(suma[i], difl) + refl[i] + mul27l(dirl[i], dir));
		int64_t qr = fp_sat32(mul27l(sumb[i], difr) + refr[i] + mul27l(dirr[i], dir));
		sl = fp_sat32(sl + mul27l(c, Lc[i] - sl) + ql - pl);
		pl = ql;
		sr = fp_sat32(sr + mul27l(c, Rc[i] - sr) + qr - pr);
		pr = qr;
		outl[i] = fp_sat32(mul27l(sl, pg) + mul27l(Lc[i], dg));
		outr[i] = fp_sat32(mul27l(sr, pg) + mul27l(Rc[i], dg));
		difl += r->difl.inc;
		difr += r->difr.inc;
		dir += r->direct.inc;
		pg += r->procgain.inc;
		dg += r->drygain.inc;
	}
#endif
	x->sl = (int32_t)sl;
	x->sr = (int32_t)sr;
	x->pl = (int32_t)pl;
	x->pr = (int32_t)pr;
	r->difl.value = (int32_t)difl;
	r->difr.value = (int32_t)difr;
	r->direct.value = (int32_t)dir;
	r->procgain.value = (int32_t)pg;
	r->drygain.value = (int32_t)dg;
	r->left -= n;
}
#endif
