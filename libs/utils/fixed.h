// Fixed-point conventions of the synthesizer library.
//
// Pitches and levels carry 20 fraction bits (pitch 60.0 is middle C on the
// MIDI key scale; level 127.0 is full scale, one unit is 1/18 octave of
// amplitude). Gains, weights and audio samples carry 27 fraction bits; a
// sample of +/-2^27 is full scale. Products are taken in 64 bits.
//
// C++20 makes right shifts of negative values arithmetic and left shifts of
// negative values well defined, but a left shift that overflows is still
// undefined, so the helpers below shift through unsigned arithmetic where the
// value may be negative or large.
#pragma once

#include <cstdint>

#define FP_PITCH_BITS 20
#define FP_LEVEL_BITS 20
#define FP_GAIN_BITS 27
#define FP_SAMPLE_BITS 27

#define FP20_ONE (1 << 20)
#define FP27_ONE (1 << 27)

// A literal value with 20 fraction bits, e.g. FP20(64) for pitch 64.0.
#define FP20(x) ((int32_t)((x) * (double)FP20_ONE))
#define FP27(x) ((int32_t)((x) * (double)FP27_ONE))

typedef int32_t fp20_t;    // pitches, levels, times, depths
typedef int32_t fp27_t;    // gains and weights
typedef int32_t sample_t;  // audio samples, +/-2^27 full scale

// Left shift without undefined behaviour for negative values; the result
// wraps like the hardware does if it does not fit.
static inline int64_t fp_shl64(int64_t v, unsigned n)
{
	return (int64_t)((uint64_t)v << n);
}

static inline int32_t fp_shl32(int32_t v, unsigned n)
{
	return (int32_t)((uint32_t)v << n);
}

// (a * b) >> bits in 64 bits, sign kept.
static inline int64_t fp_mul(int64_t a, int64_t b, unsigned bits)
{
	return (a * b) >> bits;
}

// Clamp a 64-bit intermediate to the 32-bit range.
static inline int32_t fp_sat32(int64_t v)
{
	if (v > INT32_MAX)
		return INT32_MAX;
	if (v < INT32_MIN)
		return INT32_MIN;
	return (int32_t)v;
}

static inline double fp_todouble(int64_t v, unsigned bits)
{
	return (double)v / (double)((int64_t)1 << bits);
}
