// The per-sample work of tones, included once per target with TONE_PATH
// naming the copy (and TONE_AVX2 or TONE_AVX512 set for the
// 256-bit and 512-bit copies).
// Every path computes exactly what the plain loop would: each tap is the
// kernel interpolated on 21 fractional bits, the same shifts, the same
// bounds; only the order of work and the instructions differ.
#include <climits>

#include "synth/tone_run.h"

#if defined(TONE_AVX512) || defined(TONE_AVX2)
#include <immintrin.h>
#endif
// The generic copy uses the 128-bit vectors every x86-64 processor has
// (SSE2); TONE_PLAIN keeps it to plain C++, as other processors build it.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(TONE_AVX512) && !defined(TONE_AVX2) && !defined(TONE_PLAIN)
#define TONE_SSE2 1
#include <emmintrin.h>
#endif

#define TONE_UNLIKELY(x) __builtin_expect(!!(x), 0)
// Keeps a value in a general register. Left alone, GCC moves the filter's
// 64-bit state into vector registers to use their min and max, and every
// sample then pays for the moves back and forth on the feedback path.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__))
#define TONE_GPR(x) __asm__("" : "+r"(x))
#else
#define TONE_GPR(x) ((void)0)
#endif

namespace {

#ifdef TONE_AVX2
// What 256-bit vectors lack for 64-bit lanes: the arithmetic shift and the
// bounds.
inline __m256i tone_srai64(__m256i x, int n)
{
	__m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), x);
	return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(sign, 64 - n));
}

inline __m256i tone_clamp64(__m256i x, __m256i lo, __m256i hi)
{
	x = _mm256_blendv_epi8(x, hi, _mm256_cmpgt_epi64(x, hi));
	return _mm256_blendv_epi8(x, lo, _mm256_cmpgt_epi64(lo, x));
}

// Adds four 64-bit values to four 32-bit samples, each sum saturated.
inline void tone_add_store(int32_t *dst, __m256i x, __m256i lo, __m256i hi)
{
	__m256i cur = _mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i *)dst));
	__m256i sum = tone_clamp64(_mm256_add_epi64(cur, x), lo, hi);
	const __m256i pack = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
	_mm_storeu_si128((__m128i *)dst, _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(sum, pack)));
}

// A send, (sum * g) >> 27, with the 64-bit sum taken in halves; the gain
// is below 2^31.
inline __m256i tone_send(__m256i sum, __m256i g)
{
	__m256i lo32 = _mm256_mul_epu32(sum, g);
	__m256i hi32 = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(sum, 32), g), 32);
	return tone_srai64(_mm256_add_epi64(lo32, hi32), 27);
}

#endif

inline int64_t tone_clamp(int64_t v, int64_t lo, int64_t hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

inline int32_t tone_sat(int64_t v)
{
	return (int32_t)tone_clamp(v, INT32_MIN, INT32_MAX);
}

// Holds two values within +/-lim, a power of two, as a stable filter always
// is: one test, by a branch that is never taken rather than clamps on the
// feedback path. Only its rare side clamps, so a value of exactly lim that
// takes it comes out unchanged.
inline void tone_bound2(int64_t &a, int64_t &b, int64_t lim)
{
	if (TONE_UNLIKELY(((uint64_t)(a + lim) | (uint64_t)(b + lim)) >= (uint64_t)(2 * lim))) {
		a = tone_clamp(a, -lim, lim);
		b = tone_clamp(b, -lim, lim);
	}
}

#ifdef TONE_SSE2
// (x g) >> 27 of four signed x and gains 0 <= g <= 2^27 whose results fit
// 32 bits: the unsigned products' bits 27..58, less g 2^5 where x < 0 (the
// product of x's unsigned reading is g 2^32 too large there). xo is x's odd
// lanes moved down, xs its signs, g5 is g 2^5.
inline __m128i tone_mul27(__m128i x, __m128i xo, __m128i xs, __m128i g, __m128i g5, __m128i lo32, __m128i hi32)
{
	const __m128i pe = _mm_mul_epu32(x, g), po = _mm_mul_epu32(xo, _mm_srli_epi64(g, 32));
	const __m128i p = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(pe, 27), lo32),
				       _mm_and_si128(_mm_slli_epi64(po, 5), hi32));
	return _mm_sub_epi32(p, _mm_and_si128(xs, g5));
}

// a + b in 32-bit lanes; the lanes whose sum overflows get their sign bit
// set in ovf (which collects them).
inline __m128i tone_add_ovf(__m128i a, __m128i b, __m128i &ovf)
{
	const __m128i s = _mm_add_epi32(a, b);
	ovf = _mm_or_si128(ovf, _mm_and_si128(_mm_xor_si128(a, s), _mm_xor_si128(b, s)));
	return s;
}

// The narrow kernel's sum over x = ring / 32, the wave's own 16 bits, in
// 16-bit lanes: each entry k = kh 2^13 + kl with 0 <= kl < 2^13 and |kh| <
// 2^15, so both halves of the sum fit 32 bits (|x| <= 2^15, and the eight
// entries' sizes add up to less than 2^28). The entries' shares of their
// differences come from the 16-bit halves of the difference plus 2^23,
// which leaves 128 f too many.
inline int64_t tone_narrow_sse2(const int32_t *ring, int32_t phase)
{
	const struct tone_krow16 *kr = &tone_kphase16[phase >> 16];
	const int32_t f = phase & 0xffff;
	const __m128i vf = _mm_set1_epi16((short)f), zero = _mm_setzero_si128();
	const __m128i dl = _mm_loadu_si128((const __m128i *)kr->dl), dh = _mm_loadu_si128((const __m128i *)kr->dh);
	const __m128i sl = _mm_mulhi_epu16(dl, vf);
	const __m128i hl = _mm_mullo_epi16(dh, vf), hh = _mm_mulhi_epu16(dh, vf);
	const __m128i extra = _mm_set1_epi32(128 * f);
	__m128i k0 = _mm_add_epi32(_mm_unpacklo_epi16(hl, hh), _mm_unpacklo_epi16(sl, zero));
	__m128i k1 = _mm_add_epi32(_mm_unpackhi_epi16(hl, hh), _mm_unpackhi_epi16(sl, zero));
	k0 = _mm_sub_epi32(_mm_add_epi32(k0, _mm_load_si128((const __m128i *)kr->k)), extra);
	k1 = _mm_sub_epi32(_mm_add_epi32(k1, _mm_load_si128((const __m128i *)(kr->k + 4))), extra);
	const __m128i m13 = _mm_set1_epi32(0x1fff);
	const __m128i kh = _mm_packs_epi32(_mm_srai_epi32(k0, 13), _mm_srai_epi32(k1, 13));
	const __m128i kl = _mm_packs_epi32(_mm_and_si128(k0, m13), _mm_and_si128(k1, m13));
	const __m128i x = _mm_packs_epi32(_mm_srai_epi32(_mm_loadu_si128((const __m128i *)ring), 5),
					  _mm_srai_epi32(_mm_loadu_si128((const __m128i *)(ring + 4)), 5));
	const __m128i a = _mm_madd_epi16(x, kh), b = _mm_madd_epi16(x, kl);
	__m128i t = _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
	t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
	const int64_t hi = _mm_cvtsi128_si32(t), lo = _mm_cvtsi128_si32(_mm_unpackhi_epi64(t, t));
	// The plain loop's sum, over the samples as stored (32 x).
	return (hi * 8192 + lo) * 32;
}

// The wide kernel two taps a round. Each entry's share of its difference
// comes from the unsigned product of its fraction and the difference plus
// 2^23 (4 f too many, taken off); the products with the samples go in
// doubles, exact since every sum stays below 2^53 (samples below 2^20,
// the entries' sizes adding up to less than 2^33). A round's second tap
// may lie past the kernel's end, where the table's entries are zero; its
// sample is still in the ring, which holds one more than the widest window.
inline __m128d tone_wide_round(const int32_t *ring, int32_t li, int32_t hi, __m128i lv, __m128d acc)
{
	const __m128i fmask = _mm_set1_epi32(0x1fffff);
	__m128i a = _mm_loadl_epi64((const __m128i *)tone_kwide[li >> 21]);
	a = _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(a), (const __m64 *)(const void *)tone_kwide[(li + hi) >> 21]));
	const __m128i fr = _mm_and_si128(lv, fmask);
	// floor((d + 2^23) f / 2^21) into the upper halves, where the entries
	// are.
	const __m128i q = _mm_slli_epi64(_mm_mul_epu32(a, fr), 11);
	const __m128i k = _mm_sub_epi32(_mm_add_epi32(a, q), _mm_slli_epi32(fr, 2));
	const __m128d kd = _mm_cvtepi32_pd(_mm_shuffle_epi32(k, _MM_SHUFFLE(3, 1, 3, 1)));
	const __m128d rd = _mm_cvtepi32_pd(_mm_loadl_epi64((const __m128i *)ring));
	return _mm_add_pd(acc, _mm_mul_pd(kd, rd));
}

// A round into acc and on to the next, while the kernel lasts.
inline bool tone_wide_step(const int32_t *&ring, int32_t &li, int32_t hi, __m128i &lv, __m128i step, __m128d &acc)
{
	if (li >= (int32_t)(8 * TONE_ONE27))
		return false;
	acc = tone_wide_round(ring, li, hi, lv, acc);
	li += 2 * hi;
	ring += 2;
	lv = _mm_add_epi32(lv, step);
	return true;
}

// l: the first tap's kernel position, (phase * h) >> 22, as tone_wide has it.
inline int64_t tone_wide_sse2(const int32_t *ring, int64_t l, int64_t h)
{
	int32_t li = (int32_t)l;
	const int32_t hi = (int32_t)h;
	const __m128i step = _mm_set1_epi32(2 * hi);
	__m128i lv = _mm_setr_epi32(li, li, li + hi, li + hi);
	// Two sums in turn, which halves the wait for the additions.
	__m128d acc = _mm_setzero_pd(), acc2 = _mm_setzero_pd();
	while (tone_wide_step(ring, li, hi, lv, step, acc) && tone_wide_step(ring, li, hi, lv, step, acc2))
		;
	acc = _mm_add_pd(acc, acc2);
	acc = _mm_add_sd(acc, _mm_unpackhi_pd(acc, acc));
	return (int64_t)_mm_cvtsd_f64(acc);
}
#endif

// Resampler output at or below the wave's own speed: eight taps, one
// table row, the same fraction for all.
inline int64_t tone_narrow(const int32_t *ring, int32_t phase)
{
#ifdef TONE_SSE2
	int64_t sum = tone_narrow_sse2(ring, phase);
#else
	const int32_t *kp = tone_kphase[phase >> 16];
	int32_t f = phase & 0xffff;
	int64_t sum = 0;
	for (int j = 0; j < 8; j++)
		sum += (int64_t)ring[j] * (kp[j] + (int32_t)(((int64_t)kp[8 + j] * f) >> 16));
#endif
	// h is 1.0 here: y = ((sum >> 27) * h) >> 27 is sum >> 27.
	return sum >> 27;
}

// Resampler output above the wave's speed: the kernel stretched by h < 1.0,
// 8 / h taps.
inline int64_t tone_wide(const int32_t *ring, int32_t phase, int64_t h)
{
	int64_t l = ((int64_t)phase * h) >> 22, sum;
#ifdef TONE_SSE2
	sum = tone_wide_sse2(ring, l, h);
#else
	sum = 0;
	for (; l < 8 * TONE_ONE27; l += h, ring++) {
		const int32_t *kd = tone_kpair[l >> 21];
		sum += (int64_t)*ring * (kd[0] + ((kd[1] * (l & 0x1fffff)) >> 21));
	}
#endif
	return ((sum >> 27) * h) >> 27;
}

// The resampler makes frames in chunks of up to this many.
#define TONE_CHUNK 64

// Where a stretch of frames from k (of cnt) ends: short enough that its
// reads leave every window of it in the ring. At up to r samples a frame a
// window spans at most 8 r + 1 of them, so (m - 1) r + 8 r + 1 must not pass
// 256. fmax: the highest frequency of the frames left.
inline int tone_stretch_end(int32_t freq, int32_t dfreq, int k, int cnt, int64_t &fmax)
{
	int64_t last = (int64_t)freq + (int64_t)dfreq * (cnt - k - 1);
	fmax = last > freq ? last : freq;
	int64_t r = (fmax + TONE_ONE22 - 1) >> 22;
	if (r < 1)
		r = 1;
	int64_t m = (TONE_RINGSZ - 1 - 8 * r) / r + 1;
	return m < 1 ? k + 1 : m < cnt - k ? k + (int)m : cnt;
}

// Resampler output of up to cnt frames into y; returns the frames made,
// fewer when the wave ends. The wave samples of a stretch of frames are
// read into the ring first and the kernels run after: a kernel reading
// samples stored just before would wait for the stores to complete.
inline int tone_resample(tone_regs &v, int64_t *__restrict y, int cnt, int fetched)
{
	const int16_t *data = v.data;
	int64_t len = v.len, loop = v.loop, pos = v.pos;
	int32_t *ring = v.ring;
	int ringpos = v.ringpos;
	int32_t phase = v.phase, freq = v.freq, dfreq = v.dfreq;
	int rp[TONE_CHUNK];
	int32_t ph[TONE_CHUNK];
	const int fetched0 = fetched;
	int k = 0;

	while (k < cnt) {
		int64_t fmax;
		int end = tone_stretch_end(freq, dfreq, k, cnt, fmax);
		int stop = end;
		int32_t f = freq, p = phase;

		// The samples each frame reads are counted first and then copied
		// in one run, unless a wave that plays once ends in the stretch.
		// The phase is summed whole: by frame n the stretch has read
		// P >> 22 samples (none for a frame already fetched, whose phase
		// is below one) and the frame sits at P's fraction, so no frame
		// waits for the one before.
		int64_t P = p, need = 0;
		int n = k;
#ifdef TONE_SSE2
		// Two frames a step: P of frames i and i + 1, and what the next
		// two add to them, 2 f + (2 i + 3) dfreq and 2 dfreq more.
		if (end - k >= 2) {
			const int64_t f0 = freq;
			__m128i Pv = _mm_set_epi64x(P + f0 + dfreq, P);
			__m128i Dv = _mm_set_epi64x(2 * f0 + 5 * (int64_t)dfreq, 2 * f0 + 3 * (int64_t)dfreq);
			const __m128i D4 = _mm_set1_epi64x(4 * (int64_t)dfreq), base = _mm_set1_epi32(ringpos);
			const __m128i rmask = _mm_set1_epi64x(TONE_RINGSZ - 1), pmask = _mm_set1_epi64x(TONE_ONE22 - 1);
			for (; n + 2 <= end; n += 2) {
				const __m128i r = _mm_and_si128(_mm_sub_epi32(base, _mm_srli_epi64(Pv, 22)), rmask);
				const __m128 both = _mm_shuffle_ps(_mm_castsi128_ps(r), _mm_castsi128_ps(_mm_and_si128(Pv, pmask)),
								   _MM_SHUFFLE(2, 0, 2, 0));
				_mm_storel_epi64((__m128i *)(rp + n), _mm_castps_si128(both));
				_mm_storeh_pi((__m64 *)(void *)(ph + n), both);
				Pv = _mm_add_epi64(Pv, Dv);
				Dv = _mm_add_epi64(Dv, D4);
			}
			// P of frame n, the first not done.
			const int64_t i = n - k;
			P += i * f0 + (int64_t)dfreq * (i * (i + 1) / 2);
			f = (int32_t)(f0 + i * (int64_t)dfreq);
			need = (P - f) >> 22;
		}
#endif
		for (; n < end; n++) {
			need = P >> 22;
			rp[n] = (ringpos - (int)need) & (TONE_RINGSZ - 1);
			ph[n] = (int32_t)(P & (TONE_ONE22 - 1));
			f += dfreq;
			P += f;
		}
		p = (int32_t)(P - (need << 22));
		if (loop > 0 || need <= len - pos) {
			int w = ringpos;
			for (int64_t left = need; left > 0;) {
				if (pos >= len)
					pos -= loop;
				int64_t c = len - pos < left ? len - pos : left;
				const int16_t *src = data + pos;
				for (int64_t j = 0; j < c; j++) {
#ifdef TONE_SSE2
					// Four samples at a time, stored in reverse below w,
					// while they do not wrap.
					if (c - j >= 4 && w >= 4) {
						__m128i x = _mm_loadl_epi64((const __m128i *)(src + j));
						x = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_setzero_si128(), x), 11);
						x = _mm_shuffle_epi32(x, _MM_SHUFFLE(0, 1, 2, 3));
						_mm_storeu_si128((__m128i *)(ring + w - 4), x);
						_mm_storeu_si128((__m128i *)(ring + w - 4 + TONE_RINGSZ), x);
						w -= 4;
						j += 3;
						continue;
					}
#endif
					w = (w - 1) & (TONE_RINGSZ - 1);
					int32_t x = src[j] * 32;
					ring[w] = x;
					ring[w + TONE_RINGSZ] = x;
				}
				pos += c;
				left -= c;
			}
			ringpos = w;
		} else {
			fetched = k == 0 ? fetched0 : 0;
			f = freq;
			p = phase;
			for (int n = k; n < end; n++) {
				if (!fetched && !tone_fetch(data, len, loop, pos, ring, ringpos, p)) {
					stop = n;
					break;
				}
				fetched = 0;
				rp[n] = ringpos;
				ph[n] = p;
				f += dfreq;
				p += f;
			}
		}
		phase = p;
		if (fmax <= TONE_ONE22) {
			for (int n = k; n < stop; n++)
				y[n] = tone_narrow(ring + rp[n], ph[n]);
			freq = f;
		} else {
			// The kernel step h = 2^49 / freq changes only with the
			// frequency.
			int32_t hfreq = -1;
			int64_t h = TONE_ONE27;
			for (int n = k; n < stop; n++, freq += dfreq) {
				if (freq <= TONE_ONE22) {
					y[n] = tone_narrow(ring + rp[n], ph[n]);
					continue;
				}
				if (freq != hfreq) {
					hfreq = freq;
					h = ((int64_t)1 << 49) / hfreq;
				}
				y[n] = tone_wide(ring + rp[n], ph[n], h);
			}
		}
		k = stop;
		if (stop < end)
			break;
	}
	v.pos = pos;
	v.ringpos = ringpos;
	v.phase = phase;
	v.freq = freq;
	return k;
}

#include "synth/tone_run_vec.h"

inline int32_t tone_ramp(int32_t v, int32_t step, int n)
{
	return (int32_t)((uint32_t)v + (uint32_t)step * (uint32_t)n);
}

// Frames [k, end) of tone_gains, one at a time.
template <bool REV, bool CHO>
inline void tone_gains_plain(const int64_t *__restrict o, const int32_t *__restrict gainl,
			     const int32_t *__restrict gainr, int k, int end, int64_t rev, int64_t cho,
			     int32_t *__restrict outl, int32_t *__restrict outr, int32_t *__restrict outrev,
			     int32_t *__restrict outcho)
{
	for (; k < end; k++) {
		int32_t lk = gainl[k], rk = gainr[k];
		int64_t x = tone_sat(o[k] >> 20);
		int64_t gl = (x * lk) >> 27, gr = (x * rk) >> 27;
		outl[k] = tone_sat(outl[k] + gl);
		outr[k] = tone_sat(outr[k] + gr);
		if (REV)
			outrev[k] = tone_sat(outrev[k] + (((gl + gr) * rev) >> 27));
		if (CHO)
			outcho[k] = tone_sat(outcho[k] + (((gl + gr) * cho) >> 27));
	}
}

// Takes the filter output from its state (s1 >> 20, saturated to 32 bits),
// scales it by the frames' left and right amplitudes and adds it, and the
// sends, to frames [0, cnt) of the buses, each sum saturated.
template <bool REV, bool CHO>
void tone_gains(const int64_t *__restrict o, const int32_t *__restrict gainl, const int32_t *__restrict gainr,
		int cnt, int64_t rev, int64_t cho, int32_t *__restrict outl, int32_t *__restrict outr,
		int32_t *__restrict outrev, int32_t *__restrict outcho)
{
#ifdef TONE_AVX512
	const __m512i vrev = _mm512_set1_epi64(rev), vcho = _mm512_set1_epi64(cho);
	const __m512i lo = _mm512_set1_epi64(INT32_MIN), hi = _mm512_set1_epi64(INT32_MAX);
	for (int k = 0; k < cnt; k += 8) {
		__mmask8 m = cnt - k >= 8 ? (__mmask8)0xff : (__mmask8)((1u << (cnt - k)) - 1);
		__m512i x = _mm512_srai_epi64(_mm512_maskz_loadu_epi64(m, o + k), 20);
		__m512i gl = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(m, gainl + k));
		__m512i gr = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(m, gainr + k));
		x = _mm512_max_epi64(_mm512_min_epi64(x, hi), lo);
		__m512i l = _mm512_srai_epi64(_mm512_mul_epi32(x, gl), 27);
		__m512i r = _mm512_srai_epi64(_mm512_mul_epi32(x, gr), 27);
		__m512i cur = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(m, outl + k));
		_mm512_mask_cvtsepi64_storeu_epi32(outl + k, m, _mm512_add_epi64(cur, l));
		cur = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(m, outr + k));
		_mm512_mask_cvtsepi64_storeu_epi32(outr + k, m, _mm512_add_epi64(cur, r));
		__m512i sum = _mm512_add_epi64(l, r);
		if (REV) {
			__m512i s = _mm512_srai_epi64(_mm512_mullo_epi64(sum, vrev), 27);
			cur = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(m, outrev + k));
			_mm512_mask_cvtsepi64_storeu_epi32(outrev + k, m, _mm512_add_epi64(cur, s));
		}
		if (CHO) {
			__m512i s = _mm512_srai_epi64(_mm512_mullo_epi64(sum, vcho), 27);
			cur = _mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(m, outcho + k));
			_mm512_mask_cvtsepi64_storeu_epi32(outcho + k, m, _mm512_add_epi64(cur, s));
		}
	}
#else
	int k = 0;
#ifdef TONE_AVX2
	const __m256i vrev = _mm256_set1_epi64x(rev), vcho = _mm256_set1_epi64x(cho);
	const __m256i lo = _mm256_set1_epi64x(INT32_MIN), hi = _mm256_set1_epi64x(INT32_MAX);
	tone_gains8<REV, CHO>(o, gainl, gainr, cnt, k, vrev, vcho, outl, outr, outrev, outcho);
	// Four frames a round in 64-bit lanes, the gains exact in their low
	// halves as in the plain loop.
	for (; k + 4 <= cnt; k += 4) {
		__m256i x = tone_clamp64(tone_srai64(_mm256_loadu_si256((const __m256i *)(o + k)), 20), lo, hi);
		__m256i gl = _mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i *)(gainl + k)));
		__m256i gr = _mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i *)(gainr + k)));
		__m256i l = tone_srai64(_mm256_mul_epi32(x, gl), 27);
		__m256i r = tone_srai64(_mm256_mul_epi32(x, gr), 27);
		tone_add_store(outl + k, l, lo, hi);
		tone_add_store(outr + k, r, lo, hi);
		__m256i sum = _mm256_add_epi64(l, r);
		if (REV)
			tone_add_store(outrev + k, tone_send(sum, vrev), lo, hi);
		if (CHO)
			tone_add_store(outcho + k, tone_send(sum, vcho), lo, hi);
	}
#endif
#ifdef TONE_SSE2
	// Four frames a round in 32-bit lanes while everything fits them: the
	// filter output within +/-2^30, gains and sends within [0, 2^27] (so a
	// gain's product and the sum of both fit, and a send's product), no
	// bus sum saturating. A round that leaves them goes the plain way.
	if ((uint64_t)rev <= (uint64_t)TONE_ONE27 && (uint64_t)cho <= (uint64_t)TONE_ONE27) {
		const __m128i lo32 = _mm_set1_epi64x(0xffffffff), hi32 = _mm_slli_epi64(lo32, 32);
		const __m128i vrev = _mm_set1_epi32((int)rev), vcho = _mm_set1_epi32((int)cho);
		const __m128i rev5 = _mm_slli_epi32(vrev, 5), cho5 = _mm_slli_epi32(vcho, 5);
		const __m128i bias = _mm_set1_epi32(1 << 18), zero = _mm_setzero_si128();
		for (; k + 4 <= cnt; k += 4) {
			const __m128i o0 = _mm_loadu_si128((const __m128i *)(o + k));
			const __m128i o1 = _mm_loadu_si128((const __m128i *)(o + k + 2));
			const __m128i gl4 = _mm_loadu_si128((const __m128i *)(gainl + k));
			const __m128i gr4 = _mm_loadu_si128((const __m128i *)(gainr + k));
			// x = o >> 20 in the low halves; o's upper halves within
			// +/-2^18 keep it within +/-2^30.
			const __m128i x = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(o0, 20)),
									  _mm_castsi128_ps(_mm_srli_epi64(o1, 20)),
									  _MM_SHUFFLE(2, 0, 2, 0)));
			const __m128i up = _mm_castps_si128(
				_mm_shuffle_ps(_mm_castsi128_ps(o0), _mm_castsi128_ps(o1), _MM_SHUFFLE(3, 1, 3, 1)));
			__m128i bad = _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(up, bias), 19),
						   _mm_srli_epi32(_mm_or_si128(gl4, gr4), 27));
			if (_mm_movemask_epi8(_mm_cmpeq_epi32(bad, zero)) != 0xffff) {
				tone_gains_plain<REV, CHO>(o, gainl, gainr, k, k + 4, rev, cho, outl, outr, outrev, outcho);
				continue;
			}
			const __m128i xs = _mm_srai_epi32(x, 31), xo = _mm_srli_epi64(x, 32);
			const __m128i l = tone_mul27(x, xo, xs, gl4, _mm_slli_epi32(gl4, 5), lo32, hi32);
			const __m128i r = tone_mul27(x, xo, xs, gr4, _mm_slli_epi32(gr4, 5), lo32, hi32);
			__m128i ovf = zero;
			const __m128i nl = tone_add_ovf(_mm_loadu_si128((const __m128i *)(outl + k)), l, ovf);
			const __m128i nr = tone_add_ovf(_mm_loadu_si128((const __m128i *)(outr + k)), r, ovf);
			const __m128i t = _mm_add_epi32(l, r), ts = _mm_srai_epi32(t, 31), to = _mm_srli_epi64(t, 32);
			__m128i nrev = zero, ncho = zero;
			if (REV)
				nrev = tone_add_ovf(_mm_loadu_si128((const __m128i *)(outrev + k)),
						    tone_mul27(t, to, ts, vrev, rev5, lo32, hi32), ovf);
			if (CHO)
				ncho = tone_add_ovf(_mm_loadu_si128((const __m128i *)(outcho + k)),
						    tone_mul27(t, to, ts, vcho, cho5, lo32, hi32), ovf);
			if (_mm_movemask_ps(_mm_castsi128_ps(ovf))) {
				tone_gains_plain<REV, CHO>(o, gainl, gainr, k, k + 4, rev, cho, outl, outr, outrev, outcho);
				continue;
			}
			_mm_storeu_si128((__m128i *)(outl + k), nl);
			_mm_storeu_si128((__m128i *)(outr + k), nr);
			if (REV)
				_mm_storeu_si128((__m128i *)(outrev + k), nrev);
			if (CHO)
				_mm_storeu_si128((__m128i *)(outcho + k), ncho);
		}
	}
#endif
	tone_gains_plain<REV, CHO>(o, gainl, gainr, k, cnt, rev, cho, outl, outr, outrev, outcho);
#endif
}

// The filter of G tones side by side over their next len frames.
template <int G>
__attribute__((noinline)) void tone_filter_side(struct tone_filt *const *f, int len)
{
	int64_t x1[G], x2[G], s1[G], s2[G], m1[G], m2[G], m3[G];
	int64_t *y[G];
	const int32_t *F[G], *Q[G];

	for (int j = 0; j < G; j++) {
		x1[j] = f[j]->x1;
		x2[j] = f[j]->x2;
		s1[j] = f[j]->s1;
		s2[j] = f[j]->s2;
		m1[j] = f[j]->m1;
		m2[j] = f[j]->m2;
		m3[j] = f[j]->m3;
		y[j] = f[j]->fr->y + f[j]->from;
		F[j] = f[j]->fr->F + f[j]->from;
		Q[j] = f[j]->fr->Q + f[j]->from;
	}
	for (int k = 0; k < len; k++) {
#pragma GCC unroll 4
		for (int j = 0; j < G; j++) {
			int64_t a = x1[j] + x2[j], b = y[j][k] - a;
			int64_t acc = (int64_t)F[j][k] * ((x1[j] & m1[j]) - (s1[j] >> 27)) -
				      (int64_t)Q[j][k] * (s2[j] >> 27) + (x2[j] & m2[j]) * TONE_ONE27;
			// s2 reads s1 as it was, so s1 may be held in bounds with it.
			int64_t n1 = s1[j] + s2[j];
			s2[j] = s2[j] + (int64_t)F[j][k] * (acc >> 27) + ((b - x2[j]) & m3[j]) * TONE_ONE27;
			s1[j] = n1;
			tone_bound2(s1[j], s2[j], TONE_STATE_MAX);
			y[j][k] = s1[j];
			tone_bound2(a, b, TONE_STATE_MAX >> 27);
			x1[j] = a;
			x2[j] = b;
			TONE_GPR(s1[j]);
			TONE_GPR(s2[j]);
		}
	}
	for (int j = 0; j < G; j++) {
		f[j]->x1 = x1[j];
		f[j]->x2 = x2[j];
		f[j]->s1 = s1[j];
		f[j]->s2 = s2[j];
		f[j]->from += len;
	}
}

void tone_filter_pairs(struct tone_filt *f, int count)
{
	// Two at a time: the state of more would not stay in the general
	// registers. Each round finishes at least one of the pair.
	struct tone_filt *side[2];

	for (int j = 0; j < count;) {
		if (f[j].from >= f[j].to) {
			j++;
			continue;
		}
		int k = j + 1;
		while (k < count && f[k].from >= f[k].to)
			k++;
		if (k == count) {
			side[0] = &f[j];
			tone_filter_side<1>(side, f[j].to - f[j].from);
			return;
		}
		side[0] = &f[j];
		side[1] = &f[k];
		int lj = f[j].to - f[j].from, lk = f[k].to - f[k].from;
		tone_filter_side<2>(side, lj < lk ? lj : lk);
	}
}


#ifdef TONE_AVX512
// The filters of up to eight tones in the lanes of one vector, frame by
// frame over the frames any of them has; a lane outside its tone's frames
// keeps its state. The bounds clamp every lane: a value within them comes
// out unchanged, as from the plain test.
void tone_filter_group(struct tone_filt *f, int count)
{
	alignas(64) int64_t x1[8], x2[8], s1[8], s2[8], m1[8], m2[8], m3[8], from[8], to[8];
	alignas(64) int64_t yb[8], Fb[8], Qb[8];
	int64_t lo = INT64_MAX, hi = 0;

	// Lanes pay for all eight: a tone or two go faster in general registers.
	if (count <= 2) {
		tone_filter_pairs(f, count);
		return;
	}
	// Tones that share their frames, as most do, go eight frames at a
	// time in lanes while their values stay clear of the bounds; what is
	// left goes frame by frame below.
	bool shared = true;
	for (int j = 1; j < count; j++)
		shared = shared && f[j].from == f[0].from && f[j].to == f[0].to;
	if (shared && f[0].to - f[0].from >= 8)
		tone_filter_lanes(f, count);
	for (int j = 0; j < 8; j++) {
		const struct tone_filt *t = &f[j < count ? j : 0];
		x1[j] = t->x1;
		x2[j] = t->x2;
		s1[j] = t->s1;
		s2[j] = t->s2;
		m1[j] = t->m1;
		m2[j] = t->m2;
		m3[j] = t->m3;
		from[j] = j < count ? t->from : 0;
		to[j] = j < count ? t->to : 0;
		yb[j] = (int64_t)(intptr_t)t->fr->y;
		Fb[j] = (int64_t)(intptr_t)t->fr->F;
		Qb[j] = (int64_t)(intptr_t)t->fr->Q;
		if (from[j] < to[j]) {
			lo = from[j] < lo ? from[j] : lo;
			hi = to[j] > hi ? to[j] : hi;
		}
	}
	if (lo >= hi)
		return;  // none of them has a frame
	__m512i vx1 = _mm512_load_si512(x1), vx2 = _mm512_load_si512(x2);
	__m512i vs1 = _mm512_load_si512(s1), vs2 = _mm512_load_si512(s2);
	const __m512i vm1 = _mm512_load_si512(m1), vm2 = _mm512_load_si512(m2), vm3 = _mm512_load_si512(m3);
	const __m512i vfrom = _mm512_load_si512(from), vto = _mm512_load_si512(to);
	__m512i yaddr = _mm512_add_epi64(_mm512_load_si512(yb), _mm512_set1_epi64(lo * 8));
	__m512i Faddr = _mm512_add_epi64(_mm512_load_si512(Fb), _mm512_set1_epi64(lo * 4));
	__m512i Qaddr = _mm512_add_epi64(_mm512_load_si512(Qb), _mm512_set1_epi64(lo * 4));
	const __m512i y8 = _mm512_set1_epi64(8), f4 = _mm512_set1_epi64(4), one = _mm512_set1_epi64(1);
	const __m512i smax = _mm512_set1_epi64(TONE_STATE_MAX), smin = _mm512_set1_epi64(-TONE_STATE_MAX);
	const __m512i xmax = _mm512_set1_epi64(TONE_STATE_MAX >> 27), xmin = _mm512_set1_epi64(-(TONE_STATE_MAX >> 27));
	__m512i vk = _mm512_set1_epi64(lo);

	for (int64_t k = lo; k < hi; k++) {
		__mmask8 on = _mm512_cmpge_epi64_mask(vk, vfrom) & _mm512_cmplt_epi64_mask(vk, vto);
		__m512i y = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), on, yaddr, nullptr, 1);
		__m512i F = _mm512_cvtepi32_epi64(
			_mm512_mask_i64gather_epi32(_mm256_setzero_si256(), on, Faddr, nullptr, 1));
		__m512i Q = _mm512_cvtepi32_epi64(
			_mm512_mask_i64gather_epi32(_mm256_setzero_si256(), on, Qaddr, nullptr, 1));
		__m512i a = _mm512_add_epi64(vx1, vx2), b = _mm512_sub_epi64(y, a);
		__m512i acc = _mm512_sub_epi64(
			_mm512_mullo_epi64(F, _mm512_sub_epi64(_mm512_and_si512(vx1, vm1), _mm512_srai_epi64(vs1, 27))),
			_mm512_mullo_epi64(Q, _mm512_srai_epi64(vs2, 27)));
		acc = _mm512_add_epi64(acc, _mm512_slli_epi64(_mm512_and_si512(vx2, vm2), 27));
		__m512i n1 = _mm512_add_epi64(vs1, vs2);
		__m512i n2 = _mm512_add_epi64(vs2, _mm512_mullo_epi64(F, _mm512_srai_epi64(acc, 27)));
		n2 = _mm512_add_epi64(n2, _mm512_slli_epi64(_mm512_and_si512(_mm512_sub_epi64(b, vx2), vm3), 27));
		n1 = _mm512_max_epi64(_mm512_min_epi64(n1, smax), smin);
		n2 = _mm512_max_epi64(_mm512_min_epi64(n2, smax), smin);
		_mm512_mask_i64scatter_epi64(nullptr, on, yaddr, n1, 1);
		a = _mm512_max_epi64(_mm512_min_epi64(a, xmax), xmin);
		b = _mm512_max_epi64(_mm512_min_epi64(b, xmax), xmin);
		vs1 = _mm512_mask_mov_epi64(vs1, on, n1);
		vs2 = _mm512_mask_mov_epi64(vs2, on, n2);
		vx1 = _mm512_mask_mov_epi64(vx1, on, a);
		vx2 = _mm512_mask_mov_epi64(vx2, on, b);
		yaddr = _mm512_add_epi64(yaddr, y8);
		Faddr = _mm512_add_epi64(Faddr, f4);
		Qaddr = _mm512_add_epi64(Qaddr, f4);
		vk = _mm512_add_epi64(vk, one);
	}
	_mm512_store_si512(x1, vx1);
	_mm512_store_si512(x2, vx2);
	_mm512_store_si512(s1, vs1);
	_mm512_store_si512(s2, vs2);
	for (int j = 0; j < count; j++) {
		f[j].x1 = x1[j];
		f[j].x2 = x2[j];
		f[j].s1 = s1[j];
		f[j].s2 = s2[j];
		f[j].from = f[j].to;
	}
}
#elif defined(TONE_AVX2)
void tone_filter_group(struct tone_filt *f, int count)
{
	// Tones that share their frames, as most do, go four frames at a time
	// in lanes while their values stay clear of the bounds; what is left
	// goes tone by tone.
	bool shared = count >= 3;
	for (int j = 1; j < count; j++)
		shared = shared && f[j].from == f[0].from && f[j].to == f[0].to;
	if (shared && f[0].to - f[0].from >= 4)
		tone_filter_lanes(f, count);
	tone_filter_pairs(f, count);
}
#else
void tone_filter_group(struct tone_filt *f, int count)
{
	tone_filter_pairs(f, count);
}
#endif

int tone_prep(struct tone_loop *s, const struct tone_frames *fr, int i, int end, int fetched)
{
	// In place, not copied: the caller has just stored the fields one by
	// one, and a wide copy would wait for those stores to land.
	tone_regs &v = *s;
	int stop = i;

	while (stop < end) {
		int cnt = end - stop < TONE_CHUNK ? end - stop : TONE_CHUNK;
#if defined(TONE_AVX512) || defined(TONE_AVX2)
		int made = tone_resample_v(v, fr->y + stop, cnt, fetched);
#else
		int made = tone_resample(v, fr->y + stop, cnt, fetched);
#endif
		fetched = 0;
		stop += made;
		if (made < cnt)
			break;
	}
	const int m = stop - i;
	int32_t *__restrict F = fr->F + i, *__restrict Q = fr->Q + i;
	int32_t *__restrict L = fr->L + i, *__restrict R = fr->R + i;
	// By additions, which wrap as the products would: the loop widens to
	// vectors on every processor (SSE2 has no 32-bit products).
	uint32_t rf = (uint32_t)v.F, rq = (uint32_t)v.Q, rl = (uint32_t)v.left, rr = (uint32_t)v.right;
	const uint32_t df = (uint32_t)v.dF, dq = (uint32_t)v.dQ, dl = (uint32_t)v.dleft, dr = (uint32_t)v.dright;
#if defined(TONE_AVX512) || defined(TONE_AVX2)
	// Lane i starts i steps on; the products wrap as the sums do. A short
	// stretch costs the compiler's set-up of its own vectors more than the
	// stores themselves.
	int32_t *const dst[4] = {F, Q, L, R};
	const uint32_t r0[4] = {rf, rq, rl, rr}, d0[4] = {df, dq, dl, dr};
	for (int c = 0; c < 4; c++) {
#if defined(TONE_AVX512)
		const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
		const __m512i step = _mm512_set1_epi32((int)(d0[c] * 16u));
		__m512i x = _mm512_add_epi32(_mm512_set1_epi32((int)r0[c]),
					     _mm512_mullo_epi32(iota, _mm512_set1_epi32((int)d0[c])));
		for (int k = 0; k < m; k += 16, x = _mm512_add_epi32(x, step))
			_mm512_mask_storeu_epi32(dst[c] + k, m - k >= 16 ? (__mmask16)0xffff : (__mmask16)((1u << (m - k)) - 1), x);
#else
		const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
		const __m256i step = _mm256_set1_epi32((int)(d0[c] * 8u));
		__m256i x = _mm256_add_epi32(_mm256_set1_epi32((int)r0[c]),
					     _mm256_mullo_epi32(iota, _mm256_set1_epi32((int)d0[c])));
		for (int k = 0; k < m; k += 8, x = _mm256_add_epi32(x, step)) {
			if (m - k >= 8)
				_mm256_storeu_si256((__m256i *)(dst[c] + k), x);
			else
				_mm256_maskstore_epi32(dst[c] + k, _mm256_cmpgt_epi32(_mm256_set1_epi32(m - k), iota), x);
		}
#endif
	}
#else
	for (int k = 0; k < m; k++) {
		F[k] = (int32_t)rf;
		Q[k] = (int32_t)rq;
		L[k] = (int32_t)rl;
		R[k] = (int32_t)rr;
		rf += df;
		rq += dq;
		rl += dl;
		rr += dr;
	}
#endif
	s->F = tone_ramp(v.F, v.dF, m);
	s->Q = tone_ramp(v.Q, v.dQ, m);
	s->left = tone_ramp(v.left, v.dleft, m);
	s->right = tone_ramp(v.right, v.dright, m);
	return stop;
}

void tone_gains_at(const struct tone_frames *fr, int from, int to, int64_t rev, int64_t cho, int32_t *const *bus)
{
	const int64_t *o = fr->y + from;
	const int32_t *l = fr->L + from, *r = fr->R + from;
	int n = to - from;

	if (n <= 0)
		return;
	// The sends are off for most tones: no work for them then.
	if (rev && cho)
		tone_gains<true, true>(o, l, r, n, rev, cho, bus[0] + from, bus[1] + from, bus[2] + from, bus[3] + from);
	else if (rev)
		tone_gains<true, false>(o, l, r, n, rev, cho, bus[0] + from, bus[1] + from, bus[2] + from, bus[3] + from);
	else if (cho)
		tone_gains<false, true>(o, l, r, n, rev, cho, bus[0] + from, bus[1] + from, bus[2] + from, bus[3] + from);
	else
		tone_gains<false, false>(o, l, r, n, rev, cho, bus[0] + from, bus[1] + from, bus[2] + from, bus[3] + from);
}

} // namespace

extern const struct tone_path TONE_PATH = {tone_prep, tone_filter_group, tone_gains_at};
