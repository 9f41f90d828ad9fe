// Generator of small raw PCM waves (16-bit signed little-endian mono) for
// tests and for the default sound set.
#pragma once

#include <cstdint>

enum wavegen_kind {
	WAVEGEN_SINE, WAVEGEN_TRIANGLE, WAVEGEN_SQUARE, WAVEGEN_SAW,
	WAVEGEN_NOISE, WAVEGEN_PLUCK, WAVEGEN_FLUTE, WAVEGEN_NKINDS
};

const char *wavegen_name(int kind);
int wavegen_bykind(const char *name);  // -1 when unknown

// Fills n samples of the wave at freq Hz for the given rate, peak amp
// (0..1 of full scale). Periodic waves are band-limited (additive) so they
// stay clean when transposed up. Deterministic: the noise has its own seed.
// Returns 0 on bad arguments.
int wavegen_make(int kind, double freq, int rate, int n, double amp, int16_t *out);

// Writes samples as raw little-endian bytes; 1 on success.
int wavegen_write(const char *path, const int16_t *s, int n);

// Removes the mean of the loop (the last `loop` samples) from the wave, so a
// held note carries no DC: constant from a short ramp at the start on, which
// keeps the first sample where it was. 0 on bad arguments.
int wavegen_zero_loop_mean(int16_t *s, int n, int loop);
