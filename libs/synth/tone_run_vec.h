// The resampler of the 256-bit and 512-bit copies of the run, included by
// tone_run_impl.h inside its namespace. The same frames as tone_resample,
// in the same order of arithmetic per frame; what differs is the work
// around the kernels: the wave samples move into the ring a vector at a
// time, and the kernels of a vector's worth of frames are summed together,
// their sums then scaled in one go.
#if defined(TONE_AVX512) || defined(TONE_AVX2)

#ifdef TONE_AVX512
#define TONE_LANES 8
typedef __m512i tone_part;
#else
#define TONE_LANES 4
typedef __m256i tone_part;
#endif

// The kernel pairs at positions p0 and p1 (21 fraction bits), entry in the
// low half of each lane, difference in the high half.
inline __m128i tone_kload2(uint32_t p0, uint32_t p1)
{
	__m128i x = _mm_loadl_epi64((const __m128i *)tone_kpair[p0 >> 21]);
	return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(x), (const double *)tone_kpair[p1 >> 21]));
}

#ifdef TONE_AVX512
// The pairs of eight taps h apart from position p.
inline __m512i tone_kload8(uint32_t p, uint32_t h)
{
	__m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(tone_kload2(p, p + h)),
					     tone_kload2(p + 2 * h, p + 3 * h), 1);
	__m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(tone_kload2(p + 4 * h, p + 5 * h)),
					     tone_kload2(p + 6 * h, p + 7 * h), 1);
	return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}
#endif

// One frame's products at or below the wave's own speed, to be summed over
// the lanes: eight taps, one table row, the same fraction for all.
inline tone_part tone_narrow_part(const int32_t *ring, int32_t phase)
{
	const int32_t *kp = tone_kphase[phase >> 16];
	int32_t f = phase & 0xffff;
#ifdef TONE_AVX512
	__m512i k = _mm512_cvtepi32_epi64(_mm256_loadu_si256((const __m256i *)kp));
	__m512i d = _mm512_cvtepi32_epi64(_mm256_loadu_si256((const __m256i *)(kp + 8)));
	d = _mm512_srai_epi64(_mm512_mul_epi32(d, _mm512_set1_epi64(f)), 16);
	k = _mm512_add_epi64(k, d);
	__m512i r = _mm512_cvtepi32_epi64(_mm256_loadu_si256((const __m256i *)ring));
	return _mm512_mul_epi32(r, k);
#else
	// Each entry's share of its difference fits 32 bits, so the low half
	// of the product shifted as unsigned is the signed shift's.
	__m256i k = _mm256_loadu_si256((const __m256i *)kp);
	__m256i d = _mm256_loadu_si256((const __m256i *)(kp + 8));
	const __m256i vf = _mm256_set1_epi64x(f);
	__m256i de = _mm256_srli_epi64(_mm256_mul_epi32(d, vf), 16);
	__m256i dodd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(d, 32), vf), 16);
	k = _mm256_add_epi32(k, _mm256_blend_epi32(de, dodd, 0xaa));
	__m256i r = _mm256_loadu_si256((const __m256i *)ring);
	__m256i pe = _mm256_mul_epi32(r, k);
	__m256i po = _mm256_mul_epi32(_mm256_srli_epi64(r, 32), _mm256_srli_epi64(k, 32));
	return _mm256_add_epi64(pe, po);
#endif
}

// One frame's products above the wave's speed, kernel position l, step h:
// rounds of a vector's worth of taps, all inside the kernel, then one that
// ends it, where a lane past the end fetches a zero row and reads no
// sample. The positions stay below 2^31 while any lane is inside.
inline tone_part tone_wide_part(const int32_t *ring, uint32_t l, uint32_t h)
{
	const uint32_t end = 8 * TONE_ONE27;
#ifdef TONE_AVX512
	// Each entry and its difference fetched as one pair by plain loads,
	// which here cost a third of a gather.
	__m256i lv = _mm256_add_epi32(_mm256_set1_epi32((int)l),
				      _mm256_mullo_epi32(_mm256_set1_epi32((int)h),
							 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
	const __m256i step = _mm256_set1_epi32((int)(8 * h));
	const __m256i fmask = _mm256_set1_epi32(0x1fffff);
	__m512i acc = _mm512_setzero_si512();
	auto round = [&](__m512i r) {
		__m512i kd = tone_kload8(l, h);
		__m512i fr = _mm512_cvtepu32_epi64(_mm256_and_si256(lv, fmask));
		__m512i d = _mm512_srai_epi64(_mm512_mul_epi32(_mm512_srai_epi64(kd, 32), fr), 21);
		// The low half of each lane is the entry plus its share of the
		// difference, which is all the next multiplication reads.
		__m512i k = _mm512_add_epi64(kd, d);
		acc = _mm512_add_epi64(acc, _mm512_mul_epi32(r, k));
	};
	for (; l + 7 * h < end; ring += 8, lv = _mm256_add_epi32(lv, step), l += 8 * h)
		round(_mm512_cvtepi32_epi64(_mm256_loadu_si256((const __m256i *)ring)));
	if (l < end) {
		__mmask8 m = _mm256_cmplt_epu32_mask(lv, _mm256_set1_epi32((int)end));
		if (m & 0xf0) {
			round(_mm512_cvtepi32_epi64(_mm256_maskz_loadu_epi32(m, ring)));
		} else {
			// Four taps or fewer left, as in about half the frames:
			// half a round, with half the fetches.
			__m256i kd = _mm256_inserti128_si256(_mm256_castsi128_si256(tone_kload2(l, l + h)),
							     tone_kload2(l + 2 * h, l + 3 * h), 1);
			__m256i fr = _mm256_cvtepu32_epi64(_mm_and_si128(_mm256_castsi256_si128(lv), _mm256_castsi256_si128(fmask)));
			__m256i d = _mm256_srai_epi64(_mm256_mul_epi32(_mm256_srai_epi64(kd, 32), fr), 21);
			__m256i k = _mm256_add_epi64(kd, d);
			__m256i r = _mm256_cvtepi32_epi64(_mm_maskz_loadu_epi32(m, ring));
			acc = _mm512_add_epi64(acc, _mm512_zextsi256_si512(_mm256_mul_epi32(r, k)));
		}
	}
	return acc;
#else
	__m128i lv = _mm_add_epi32(_mm_set1_epi32((int)l),
				   _mm_mullo_epi32(_mm_set1_epi32((int)h), _mm_setr_epi32(0, 1, 2, 3)));
	const __m128i step = _mm_set1_epi32((int)(4 * h));
	const __m128i fmask = _mm_set1_epi32(0x1fffff);
	__m256i acc = _mm256_setzero_si256();
	auto round = [&](__m256i r) {
		__m256i kd = _mm256_inserti128_si256(_mm256_castsi128_si256(tone_kload2(l, l + h)),
						     tone_kload2(l + 2 * h, l + 3 * h), 1);
		__m256i fr = _mm256_cvtepu32_epi64(_mm_and_si128(lv, fmask));
		// The share of the difference fits 32 bits: the low half of the
		// product shifted as unsigned is the signed shift's.
		__m256i d = _mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(kd, 32), fr), 21);
		__m256i k = _mm256_add_epi64(kd, d);
		acc = _mm256_add_epi64(acc, _mm256_mul_epi32(r, k));
	};
	for (; l + 3 * h < end; ring += 4, lv = _mm_add_epi32(lv, step), l += 4 * h)
		round(_mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i *)ring)));
	if (l < end)
		round(_mm256_cvtepi32_epi64(_mm_maskload_epi32(ring, _mm_cmplt_epi32(lv, _mm_set1_epi32((int)end)))));
	return acc;
#endif
}

// Lane i of the result: the sum of the lanes of v[i].
inline tone_part tone_sum_parts(const tone_part *v)
{
#ifdef TONE_AVX512
	__m512i t[4];
	for (int j = 0; j < 4; j++)
		t[j] = _mm512_add_epi64(_mm512_unpacklo_epi64(v[2 * j], v[2 * j + 1]),
					_mm512_unpackhi_epi64(v[2 * j], v[2 * j + 1]));
	__m512i u0 = _mm512_add_epi64(_mm512_shuffle_i64x2(t[0], t[1], _MM_SHUFFLE(2, 0, 2, 0)),
				      _mm512_shuffle_i64x2(t[0], t[1], _MM_SHUFFLE(3, 1, 3, 1)));
	__m512i u1 = _mm512_add_epi64(_mm512_shuffle_i64x2(t[2], t[3], _MM_SHUFFLE(2, 0, 2, 0)),
				      _mm512_shuffle_i64x2(t[2], t[3], _MM_SHUFFLE(3, 1, 3, 1)));
	return _mm512_add_epi64(_mm512_shuffle_i64x2(u0, u1, _MM_SHUFFLE(2, 0, 2, 0)),
				_mm512_shuffle_i64x2(u0, u1, _MM_SHUFFLE(3, 1, 3, 1)));
#else
	__m256i t0 = _mm256_add_epi64(_mm256_unpacklo_epi64(v[0], v[1]), _mm256_unpackhi_epi64(v[0], v[1]));
	__m256i t1 = _mm256_add_epi64(_mm256_unpacklo_epi64(v[2], v[3]), _mm256_unpackhi_epi64(v[2], v[3]));
	return _mm256_add_epi64(_mm256_permute2x128_si256(t0, t1, 0x20), _mm256_permute2x128_si256(t0, t1, 0x31));
#endif
}

// y = ((sum >> 27) * h) >> 27 per lane, for the first cnt lanes. sum >> 27
// stays within 2^28 (at most 257 taps of 2^20 by 0.75 * 2^27) and h within
// 2^27, so both fit the 32-bit halves the multiplication reads. At or below
// the wave's speed (ONE) h is 2^27, which leaves sum >> 27.
template <bool ONE>
inline void tone_scale_store(int64_t *y, tone_part sum, tone_part h, int cnt)
{
#ifdef TONE_AVX512
	__m512i x = _mm512_srai_epi64(sum, 27);
	if (!ONE)
		x = _mm512_srai_epi64(_mm512_mul_epi32(x, h), 27);
	_mm512_mask_storeu_epi64(y, (__mmask8)((1u << cnt) - 1), x);
#else
	// The low half of sum >> 27 is the same shifted as unsigned.
	__m256i x = ONE ? tone_srai64(sum, 27) : tone_srai64(_mm256_mul_epi32(_mm256_srli_epi64(sum, 27), h), 27);
	if (cnt == 4)
		_mm256_storeu_si256((__m256i *)y, x);
	else
		_mm256_maskstore_epi64((long long *)y,
				       _mm256_cmpgt_epi64(_mm256_set1_epi64x(cnt), _mm256_setr_epi64x(0, 1, 2, 3)), x);
#endif
}

inline tone_part tone_set1(int64_t h)
{
#ifdef TONE_AVX512
	return _mm512_set1_epi64(h);
#else
	return _mm256_set1_epi64x(h);
#endif
}

// h into lane i of v.
inline tone_part tone_set_lane(tone_part v, int i, int64_t h)
{
#ifdef TONE_AVX512
	return _mm512_mask_set1_epi64(v, (__mmask8)(1u << i), h);
#else
	return _mm256_blendv_epi8(v, _mm256_set1_epi64x(h),
				  _mm256_cmpeq_epi64(_mm256_set1_epi64x(i), _mm256_setr_epi64x(0, 1, 2, 3)));
#endif
}

// Resampler output of cnt frames into y, frame n reading the ring from
// rp[n] at phase ph[n], the frequency starting at freq and stepping by
// dfreq. KIND: 0 every frame at or below the wave's speed, 1 every frame
// above it, 2 either.
template <int KIND>
void tone_kernels(const int32_t *ring, const int *rp, const int32_t *ph, int32_t freq, int32_t dfreq, int cnt,
		  int64_t *y)
{
	int32_t hfreq = -1;
	int64_t h = TONE_ONE27;

	for (int n = 0; n < cnt; n += TONE_LANES) {
		tone_part v[TONE_LANES];
		// The steps as a vector built lane by lane: one stored as numbers
		// and read back whole would wait for the stores.
		tone_part hs = tone_part{};
		int b = cnt - n < TONE_LANES ? cnt - n : TONE_LANES;
#pragma GCC unroll 8
		for (int i = 0; i < TONE_LANES; i++) {
			if (i >= b) {
				v[i] = tone_part{};
				continue;
			}
			if (KIND == 0 || (KIND == 2 && freq <= TONE_ONE22)) {
				v[i] = tone_narrow_part(ring + rp[n + i], ph[n + i]);
				if (KIND == 2)
					hs = tone_set_lane(hs, i, TONE_ONE27);
			} else {
				// The kernel step h = 2^49 / freq changes only with
				// the frequency.
				if (freq != hfreq) {
					hfreq = freq;
					h = ((int64_t)1 << 49) / hfreq;
				}
				int64_t l = ((int64_t)ph[n + i] * h) >> 22;
				v[i] = tone_wide_part(ring + rp[n + i], (uint32_t)l, (uint32_t)h);
				if (KIND == 2 || dfreq)
					hs = tone_set_lane(hs, i, h);
			}
			freq += dfreq;
		}
		// Above the wave's speed without a ramp h is the same for all.
		if (KIND == 1 && !dfreq)
			hs = tone_set1(h);
		tone_scale_store<KIND == 0>(y + n, tone_sum_parts(v), hs, b);
	}
}

// Copies cnt wave samples from src into the ring below w (newest first, each
// also TONE_RINGSZ further on, x 32); returns the new w.
inline int tone_ring_fill(const int16_t *src, int64_t cnt, int32_t *ring, int w)
{
	while (cnt > 0) {
		if (w == 0)
			w = TONE_RINGSZ;
		// A run that does not wrap: positions w - 1 down to w - run.
		int run = cnt < w ? (int)cnt : w;
		cnt -= run;
#ifdef TONE_AVX512
		const __m256i rev = _mm256_setr_epi16(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
		while (run > 0) {
			int q = run < 16 ? run : 16;
			__mmask16 mk = (__mmask16)((1u << q) - 1);
			__m256i s = _mm256_maskz_loadu_epi16(mk, src);
			// Lane i takes sample q - 1 - i.
			s = _mm256_permutexvar_epi16(_mm256_sub_epi16(rev, _mm256_set1_epi16((short)(16 - q))), s);
			__m512i x = _mm512_slli_epi32(_mm512_cvtepi16_epi32(s), 5);
			_mm512_mask_storeu_epi32(ring + w - q, mk, x);
			_mm512_mask_storeu_epi32(ring + w - q + TONE_RINGSZ, mk, x);
			src += q;
			w -= q;
			run -= q;
		}
#else
		const __m256i rev = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
		for (; run >= 8; src += 8, w -= 8, run -= 8) {
			__m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i *)src));
			x = _mm256_permutevar8x32_epi32(_mm256_slli_epi32(x, 5), rev);
			_mm256_storeu_si256((__m256i *)(ring + w - 8), x);
			_mm256_storeu_si256((__m256i *)(ring + w - 8 + TONE_RINGSZ), x);
		}
		for (; run > 0; src++, run--) {
			w--;
			int32_t x = *src * 32;
			ring[w] = x;
			ring[w + TONE_RINGSZ] = x;
		}
#endif
	}
	return w;
}

// The ring windows and phases of frames [0, cnt) from phase q0, frequency f0
// and its step d: frame i sits at q0 + i f0 + d i (i + 1) / 2 (22 fraction
// bits), which stays below 2^31 within a stretch (at most 2^27 to start
// with and 256 ring samples on), so 32-bit lanes hold it; the products
// that lead to it may wrap, as the sum does not.
inline void tone_positions(int32_t q0, int32_t f0, int32_t d, int ringpos, int *rp, int32_t *ph, int cnt)
{
	int64_t qb = q0, fb = f0;
#ifdef TONE_AVX512
	const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	const __m512i tri = _mm512_setr_epi32(0, 1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 66, 78, 91, 105, 120);
	const __m512i vd = _mm512_mullo_epi32(tri, _mm512_set1_epi32(d)), rpos = _mm512_set1_epi32(ringpos);
	const __m512i fmask = _mm512_set1_epi32((int)(TONE_ONE22 - 1)), rmask = _mm512_set1_epi32(TONE_RINGSZ - 1);
	for (int n = 0; n < cnt; n += 16) {
		__m512i q = _mm512_add_epi32(_mm512_set1_epi32((int32_t)qb),
					     _mm512_add_epi32(_mm512_mullo_epi32(iota, _mm512_set1_epi32((int32_t)fb)), vd));
		__mmask16 m = cnt - n >= 16 ? (__mmask16)0xffff : (__mmask16)((1u << (cnt - n)) - 1);
		__m512i r = _mm512_and_si512(_mm512_sub_epi32(rpos, _mm512_srli_epi32(q, 22)), rmask);
		_mm512_mask_storeu_epi32(rp + n, m, r);
		_mm512_mask_storeu_epi32(ph + n, m, _mm512_and_si512(q, fmask));
		qb += 16 * fb + 136 * (int64_t)d;
		fb += 16 * (int64_t)d;
	}
#else
	const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
	const __m256i tri = _mm256_setr_epi32(0, 1, 3, 6, 10, 15, 21, 28);
	const __m256i vd = _mm256_mullo_epi32(tri, _mm256_set1_epi32(d)), rpos = _mm256_set1_epi32(ringpos);
	const __m256i fmask = _mm256_set1_epi32((int)(TONE_ONE22 - 1)), rmask = _mm256_set1_epi32(TONE_RINGSZ - 1);
	int n = 0;
	for (; n < cnt; n += 8) {
		__m256i q = _mm256_add_epi32(_mm256_set1_epi32((int32_t)qb),
					     _mm256_add_epi32(_mm256_mullo_epi32(iota, _mm256_set1_epi32((int32_t)fb)), vd));
		__m256i r = _mm256_and_si256(_mm256_sub_epi32(rpos, _mm256_srli_epi32(q, 22)), rmask);
		q = _mm256_and_si256(q, fmask);
		if (cnt - n >= 8) {
			_mm256_storeu_si256((__m256i *)(rp + n), r);
			_mm256_storeu_si256((__m256i *)(ph + n), q);
		} else {
			__m256i m = _mm256_cmpgt_epi32(_mm256_set1_epi32(cnt - n), iota);
			_mm256_maskstore_epi32(rp + n, m, r);
			_mm256_maskstore_epi32(ph + n, m, q);
		}
		qb += 8 * fb + 36 * (int64_t)d;
		fb += 8 * (int64_t)d;
	}
#endif
}

// tone_resample with the work above. The phase stays at or above zero and
// the frequency above it (a tone's pitch is always positive), so a frame
// takes phase >> 22 samples, none when they are already read, and the
// positions follow from their running sum; anything else goes the plain way.
inline int tone_resample_v(tone_regs &v, int64_t *__restrict y, int cnt, int fetched)
{
	int32_t freq = v.freq, dfreq = v.dfreq;
	int64_t flast = (int64_t)freq + (int64_t)dfreq * (cnt - 1);

	if (v.phase < 0 || freq <= 0 || flast <= 0)
		return tone_resample(v, y, cnt, fetched);

	const int16_t *data = v.data;
	int64_t len = v.len, loop = v.loop, pos = v.pos;
	int32_t *ring = v.ring;
	int ringpos = v.ringpos;
	int32_t phase = v.phase;
	int rp[TONE_CHUNK];
	int32_t ph[TONE_CHUNK];
	int k = 0;

	while (k < cnt) {
		int64_t fmax;
		int end = tone_stretch_end(freq, dfreq, k, cnt, fmax);
		tone_positions(phase, freq, dfreq, ringpos, rp + k, ph + k, end - k);
		// After frame i the position has moved by the frequencies of
		// frames 1 to i + 1: (i + 1) freq + dfreq (i + 1)(i + 2) / 2.
		int64_t M = end - k;
		int32_t f = (int32_t)(freq + dfreq * M);
		int64_t q = phase + M * freq + dfreq * (M * (M + 1) / 2);
		int64_t need = (q - f) >> 22;
		int32_t p = (int32_t)(q - (need << 22));
		if (loop <= 0 && need > len - pos) {
			// A wave that plays once ends in the stretch: the rest goes
			// the plain way, which stops at the frame it ends on.
			v.pos = pos;
			v.ringpos = ringpos;
			v.phase = phase;
			v.freq = freq;
			return k + tone_resample(v, y + k, cnt - k, k == 0 ? fetched : 0);
		}
		int w = ringpos;
		for (int64_t left = need; left > 0;) {
			if (pos >= len)
				pos -= loop;
			int64_t c = len - pos < left ? len - pos : left;
			w = tone_ring_fill(data + pos, c, ring, w);
			pos += c;
			left -= c;
		}
		ringpos = w & (TONE_RINGSZ - 1);
		phase = p;
		if (fmax <= TONE_ONE22)
			tone_kernels<0>(ring, rp + k, ph + k, freq, dfreq, end - k, y + k);
		else if (freq > TONE_ONE22 && f - dfreq > TONE_ONE22)
			tone_kernels<1>(ring, rp + k, ph + k, freq, dfreq, end - k, y + k);
		else
			tone_kernels<2>(ring, rp + k, ph + k, freq, dfreq, end - k, y + k);
		freq = f;
		k = end;
	}
	v.pos = pos;
	v.ringpos = ringpos;
	v.phase = phase;
	v.freq = freq;
	return k;
}

#endif

#if defined(TONE_AVX512) || defined(TONE_AVX2)
// The few operations on 64-bit lanes the group filter needs, for either
// width.
#ifdef TONE_AVX512
inline __m512i tone_add(__m512i a, __m512i b) { return _mm512_add_epi64(a, b); }
inline __m512i tone_sub(__m512i a, __m512i b) { return _mm512_sub_epi64(a, b); }
inline __m512i tone_and(__m512i a, __m512i b) { return _mm512_and_si512(a, b); }
inline __m512i tone_or(__m512i a, __m512i b) { return _mm512_or_si512(a, b); }
inline __m512i tone_srli(__m512i a, int n) { return _mm512_srli_epi64(a, n); }
inline __m512i tone_slli(__m512i a, int n) { return _mm512_slli_epi64(a, n); }
inline __m512i tone_mul32(__m512i a, __m512i b) { return _mm512_mul_epi32(a, b); }
inline bool tone_zero(__m512i a) { return _mm512_test_epi64_mask(a, a) == 0; }
inline __m512i tone_load64(const int64_t *p) { return _mm512_loadu_si512(p); }
inline void tone_store64(int64_t *p, __m512i a) { _mm512_storeu_si512(p, a); }
inline __m512i tone_load32(const int32_t *p) { return _mm512_cvtepi32_epi64(_mm256_loadu_si256((const __m256i *)p)); }

// Rows r[j] become columns: lane j of r[i] afterwards is lane i of r[j] before.
inline void tone_transpose(__m512i *r)
{
	__m512i t[8], u[8];
	for (int j = 0; j < 4; j++) {
		t[2 * j] = _mm512_unpacklo_epi64(r[2 * j], r[2 * j + 1]);
		t[2 * j + 1] = _mm512_unpackhi_epi64(r[2 * j], r[2 * j + 1]);
	}
	// u[0..3] from rows 0-3, u[4..7] from rows 4-7: the frames 0 and 4, 2
	// and 6, 1 and 5, 3 and 7 of two rows per 128 bits.
	for (int h = 0; h < 2; h++) {
		__m512i *a = t + 4 * h, *o = u + 4 * h;
		o[0] = _mm512_shuffle_i64x2(a[0], a[2], _MM_SHUFFLE(2, 0, 2, 0));
		o[1] = _mm512_shuffle_i64x2(a[0], a[2], _MM_SHUFFLE(3, 1, 3, 1));
		o[2] = _mm512_shuffle_i64x2(a[1], a[3], _MM_SHUFFLE(2, 0, 2, 0));
		o[3] = _mm512_shuffle_i64x2(a[1], a[3], _MM_SHUFFLE(3, 1, 3, 1));
	}
	r[0] = _mm512_shuffle_i64x2(u[0], u[4], _MM_SHUFFLE(2, 0, 2, 0));
	r[4] = _mm512_shuffle_i64x2(u[0], u[4], _MM_SHUFFLE(3, 1, 3, 1));
	r[2] = _mm512_shuffle_i64x2(u[1], u[5], _MM_SHUFFLE(2, 0, 2, 0));
	r[6] = _mm512_shuffle_i64x2(u[1], u[5], _MM_SHUFFLE(3, 1, 3, 1));
	r[1] = _mm512_shuffle_i64x2(u[2], u[6], _MM_SHUFFLE(2, 0, 2, 0));
	r[5] = _mm512_shuffle_i64x2(u[2], u[6], _MM_SHUFFLE(3, 1, 3, 1));
	r[3] = _mm512_shuffle_i64x2(u[3], u[7], _MM_SHUFFLE(2, 0, 2, 0));
	r[7] = _mm512_shuffle_i64x2(u[3], u[7], _MM_SHUFFLE(3, 1, 3, 1));
}
#else
inline __m256i tone_add(__m256i a, __m256i b) { return _mm256_add_epi64(a, b); }
inline __m256i tone_sub(__m256i a, __m256i b) { return _mm256_sub_epi64(a, b); }
inline __m256i tone_and(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }
inline __m256i tone_or(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
inline __m256i tone_srli(__m256i a, int n) { return _mm256_srli_epi64(a, n); }
inline __m256i tone_slli(__m256i a, int n) { return _mm256_slli_epi64(a, n); }
inline __m256i tone_mul32(__m256i a, __m256i b) { return _mm256_mul_epi32(a, b); }
inline bool tone_zero(__m256i a) { return _mm256_testz_si256(a, a); }
inline __m256i tone_load64(const int64_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
inline void tone_store64(int64_t *p, __m256i a) { _mm256_storeu_si256((__m256i *)p, a); }
inline __m256i tone_load32(const int32_t *p) { return _mm256_cvtepi32_epi64(_mm_loadu_si128((const __m128i *)p)); }

// Rows r[j] become columns: lane j of r[i] afterwards is lane i of r[j] before.
inline void tone_transpose(__m256i *r)
{
	__m256i t0 = _mm256_unpacklo_epi64(r[0], r[1]), t1 = _mm256_unpackhi_epi64(r[0], r[1]);
	__m256i t2 = _mm256_unpacklo_epi64(r[2], r[3]), t3 = _mm256_unpackhi_epi64(r[2], r[3]);
	r[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
	r[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
	r[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
	r[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
}
#endif

// The filter state of a vector of tones, one a lane.
struct tone_lanes {
	tone_part x1, x2, s1, s2, m1, m2, m3;
};

// The biased values frames of the filters leave, gathered by OR: within
// the bounds each stays below its limit.
struct tone_seen {
	tone_part s, x, acc;

	void state(tone_part s1, tone_part s2, tone_part x1, tone_part x2)
	{
		const tone_part sl = tone_set1(TONE_STATE_MAX), xl = tone_set1(TONE_STATE_MAX >> 27);
		s = tone_or(s, tone_or(tone_add(s1, sl), tone_add(s2, sl)));
		x = tone_or(x, tone_or(tone_add(x1, xl), tone_add(x2, xl)));
	}
	// Whether everything seen is inside: s1 and s2 in [-2^57, 2^57), x1 and
	// x2 in [-2^30, 2^30), acc in [-2^58, 2^58).
	bool inside() const
	{
		const tone_part sm = tone_set1(~(2 * TONE_STATE_MAX - 1)), xm = tone_set1(~((TONE_STATE_MAX >> 26) - 1));
		const tone_part am = tone_set1(~(((int64_t)1 << 59) - 1));
		return tone_zero(tone_or(tone_or(tone_and(s, sm), tone_and(x, xm)), tone_and(acc, am)));
	}
};

// One frame of a vector of filters, the multiplications on 32-bit halves
// and no clamps: exact while the state is strictly within its bounds (then
// every factor fits and no clamp acts) and the feedback sum acc is within
// 2^58, which seen learns for the state it leaves and for acc; if not, the
// frame must be done the exact way. Shorter on the feedback path than the
// full products and clamps.
inline void tone_step(tone_lanes &s, tone_part y, tone_part F, tone_part Q, tone_part &out, tone_seen &seen)
{
	tone_part a = tone_add(s.x1, s.x2), b = tone_sub(y, a);
	// The low halves of s1 >> 27 and s2 >> 27 shifted as unsigned are the
	// signed shifts'; the difference below fits 32 bits.
	tone_part d1 = tone_sub(tone_and(s.x1, s.m1), tone_srli(s.s1, 27));
	tone_part acc = tone_add(tone_mul32(F, d1), tone_slli(tone_and(s.x2, s.m2), 27));
	acc = tone_sub(acc, tone_mul32(Q, tone_srli(s.s2, 27)));
	tone_part n1 = tone_add(s.s1, s.s2);
	tone_part n2 = tone_add(s.s2, tone_slli(tone_and(tone_sub(b, s.x2), s.m3), 27));
	n2 = tone_add(n2, tone_mul32(F, tone_srli(acc, 27)));
	seen.state(n1, n2, a, b);
	seen.acc = tone_or(seen.acc, tone_add(acc, tone_set1((int64_t)1 << 58)));
	s.s1 = n1;
	s.s2 = n2;
	s.x1 = a;
	s.x2 = b;
	out = n1;
}

#define TONE_HALVES (8 / TONE_LANES)

// The filters of count (3 to 8) tones that share their frames [from, to),
// one tone a lane, a vector's worth of frames at a time: the frames of the
// tones are read as rows and turned into one vector a frame, which costs
// less than gathering them frame by frame. A stretch of frames that would
// take a value to or past a bound, where the clamps and the full products
// matter, is left with the rest (from is moved past the frames done) to the
// exact code. Lanes past count repeat tone 0 and are dropped.
void tone_filter_lanes(struct tone_filt *f, int count)
{
	const int64_t *y[8];
	const int32_t *F[8], *Q[8];
	alignas(64) int64_t st[7][8];
	const int halves = (count + TONE_LANES - 1) / TONE_LANES;

	for (int j = 0; j < 8; j++) {
		const struct tone_filt *t = &f[j < count ? j : 0];
		y[j] = t->fr->y;
		F[j] = t->fr->F;
		Q[j] = t->fr->Q;
		int64_t v[7] = {t->x1, t->x2, t->s1, t->s2, t->m1, t->m2, t->m3};
		for (int i = 0; i < 7; i++)
			st[i][j] = v[i];
	}
	tone_lanes s[TONE_HALVES];
	tone_seen seen = {tone_part{}, tone_part{}, tone_part{}};
	for (int h = 0; h < TONE_HALVES; h++) {
		tone_part *v[7] = {&s[h].x1, &s[h].x2, &s[h].s1, &s[h].s2, &s[h].m1, &s[h].m2, &s[h].m3};
		for (int i = 0; i < 7; i++)
			*v[i] = tone_load64(&st[i][TONE_LANES * h]);
		seen.state(s[h].s1, s[h].s2, s[h].x1, s[h].x2);
	}
	if (!seen.inside())
		return;
	const int to = f[0].to;
	int k = f[0].from;
	for (; k + TONE_LANES <= to; k += TONE_LANES) {
		tone_part Y[TONE_HALVES][TONE_LANES], Fv[TONE_HALVES][TONE_LANES], Qv[TONE_HALVES][TONE_LANES];
		for (int h = 0; h < halves; h++) {
			for (int j = 0; j < TONE_LANES; j++) {
				Y[h][j] = tone_load64(y[TONE_LANES * h + j] + k);
				Fv[h][j] = tone_load32(F[TONE_LANES * h + j] + k);
				Qv[h][j] = tone_load32(Q[TONE_LANES * h + j] + k);
			}
			tone_transpose(Y[h]);
			tone_transpose(Fv[h]);
			tone_transpose(Qv[h]);
		}
		tone_lanes was[TONE_HALVES];
		for (int h = 0; h < halves; h++)
			was[h] = s[h];
		seen = {tone_part{}, tone_part{}, tone_part{}};
		for (int i = 0; i < TONE_LANES; i++)
			for (int h = 0; h < halves; h++)
				tone_step(s[h], Y[h][i], Fv[h][i], Qv[h][i], Y[h][i], seen);
		if (!seen.inside()) {
			for (int h = 0; h < halves; h++)
				s[h] = was[h];
			break;
		}
		for (int h = 0; h < halves; h++) {
			tone_transpose(Y[h]);
			for (int j = 0; j < TONE_LANES && TONE_LANES * h + j < count; j++)
				tone_store64(f[TONE_LANES * h + j].fr->y + k, Y[h][j]);
		}
	}
	for (int h = 0; h < halves; h++) {
		tone_store64(&st[0][TONE_LANES * h], s[h].x1);
		tone_store64(&st[1][TONE_LANES * h], s[h].x2);
		tone_store64(&st[2][TONE_LANES * h], s[h].s1);
		tone_store64(&st[3][TONE_LANES * h], s[h].s2);
	}
	for (int j = 0; j < count; j++) {
		f[j].x1 = st[0][j];
		f[j].x2 = st[1][j];
		f[j].s1 = st[2][j];
		f[j].s2 = st[3][j];
		f[j].from = k;
	}
}
#endif

#ifdef TONE_AVX2
// a + b per 32-bit lane, saturated.
inline __m256i tone_adds32(__m256i a, __m256i b)
{
	__m256i s = _mm256_add_epi32(a, b);
	__m256i ov = _mm256_and_si256(_mm256_xor_si256(s, a), _mm256_xor_si256(s, b));
	__m256i sat = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
	return _mm256_castps_si256(
		_mm256_blendv_ps(_mm256_castsi256_ps(s), _mm256_castsi256_ps(sat), _mm256_castsi256_ps(ov)));
}

// The low halves of the 64-bit lanes of a (frames 0-3) and b (4-7), in order.
inline __m256i tone_low32(__m256i a, __m256i b)
{
	__m256 x = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
	return _mm256_permute4x64_epi64(_mm256_castps_si256(x), _MM_SHUFFLE(3, 1, 2, 0));
}

// Eight frames a round of tone_gains from frame k on, while each output
// value is below 2^51 (so o >> 20 needs no bound), each gain at most 2^27
// (so (x g) >> 27 fits 32 bits, as the gains of a tone always are) and
// each send fits 32 bits: the sums then go in 32-bit lanes. Leaves k at the
// first frame it did not do.
template <bool REV, bool CHO>
void tone_gains8(const int64_t *__restrict o, const int32_t *__restrict gainl, const int32_t *__restrict gainr,
		 int cnt, int &k, __m256i vrev, __m256i vcho, int32_t *__restrict outl, int32_t *__restrict outr,
		 int32_t *__restrict outrev, int32_t *__restrict outcho)
{
	const __m256i olim = _mm256_set1_epi64x((int64_t)1 << 51);
	const __m256i omask = _mm256_set1_epi64x(~(((int64_t)1 << 52) - 1));
	const __m256i glim = _mm256_set1_epi32(1 << 27);
	for (; k + 8 <= cnt; k += 8) {
		__m256i o0 = _mm256_loadu_si256((const __m256i *)(o + k));
		__m256i o1 = _mm256_loadu_si256((const __m256i *)(o + k + 4));
		__m256i gl = _mm256_loadu_si256((const __m256i *)(gainl + k));
		__m256i gr = _mm256_loadu_si256((const __m256i *)(gainr + k));
		__m256i gmax = _mm256_max_epu32(gl, gr);
		__m256i bad = _mm256_and_si256(_mm256_or_si256(_mm256_add_epi64(o0, olim), _mm256_add_epi64(o1, olim)), omask);
		bad = _mm256_or_si256(bad, _mm256_xor_si256(_mm256_min_epu32(gmax, glim), gmax));
		// The low halves of o >> 20 shifted as unsigned are the signed
		// shift's, and all the multiplications read; likewise for the
		// sums and sends below, each of which fits 32 bits.
		__m256i x0 = _mm256_srli_epi64(o0, 20), x1 = _mm256_srli_epi64(o1, 20);
		__m256i l0 = _mm256_srli_epi64(_mm256_mul_epi32(x0, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(gl))), 27);
		__m256i l1 = _mm256_srli_epi64(_mm256_mul_epi32(x1, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(gl, 1))), 27);
		__m256i r0 = _mm256_srli_epi64(_mm256_mul_epi32(x0, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(gr))), 27);
		__m256i r1 = _mm256_srli_epi64(_mm256_mul_epi32(x1, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(gr, 1))), 27);
		// A send, ((l + r) g) >> 27, is l g + r g shifted, which fits 32
		// bits while that sum is within 2^58 (which the test below
		// checks; the send gains are below 2^31).
		__m256i send[2][2];
		const __m256i sl = _mm256_set1_epi64x((int64_t)1 << 58), sm = _mm256_set1_epi64x(~(((int64_t)1 << 59) - 1));
		for (int b = 0; b < 2; b++) {
			if (!(b ? CHO : REV))
				continue;
			const __m256i g = b ? vcho : vrev;
			send[b][0] = _mm256_add_epi64(_mm256_mul_epi32(l0, g), _mm256_mul_epi32(r0, g));
			send[b][1] = _mm256_add_epi64(_mm256_mul_epi32(l1, g), _mm256_mul_epi32(r1, g));
			bad = _mm256_or_si256(bad, _mm256_and_si256(_mm256_or_si256(_mm256_add_epi64(send[b][0], sl),
										     _mm256_add_epi64(send[b][1], sl)),
								    sm));
		}
		if (!_mm256_testz_si256(bad, bad))
			break;
		_mm256_storeu_si256((__m256i *)(outl + k),
				    tone_adds32(_mm256_loadu_si256((const __m256i *)(outl + k)), tone_low32(l0, l1)));
		_mm256_storeu_si256((__m256i *)(outr + k),
				    tone_adds32(_mm256_loadu_si256((const __m256i *)(outr + k)), tone_low32(r0, r1)));
		for (int b = 0; b < 2; b++) {
			if (!(b ? CHO : REV))
				continue;
			int32_t *out = (b ? outcho : outrev) + k;
			__m256i v = tone_low32(_mm256_srli_epi64(send[b][0], 27), _mm256_srli_epi64(send[b][1], 27));
			_mm256_storeu_si256((__m256i *)out, tone_adds32(_mm256_loadu_si256((const __m256i *)out), v));
		}
	}
}
#endif
