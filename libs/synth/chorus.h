// Chorus effect: eight modulated delay taps spread over left and right.
#pragma once

#include <cstdint>

#include "utils/plugin.h"

#define CHORUS_NVOICES 8
#define CHORUS_LINELEN 65536
#define CHORUS_LFOLEN 32
#define CHORUS_DELAYBITS 11  // delays in 1/2048 of a sample

struct chorus_voice {
	int32_t lgain;    // 27 fraction bits
	int32_t rgain;
	int steplen;      // samples per LFO step
	int pos;          // LFO table position, 0..31
	int count;        // samples to the next LFO step
	int32_t base;     // delays in 1/2048 sample
	int32_t cur;
	int32_t step;
	int32_t depth;
};

struct chorus {
	const struct plugin_host_ops *host;
	void *arg;
	struct chorus_voice voices[CHORUS_NVOICES];
	int rateidx;
	unsigned int wpos;  // 0..65535
	int32_t dry;        // 27 fraction bits
	int32_t wet;
	int32_t *line;      // CHORUS_LINELEN samples, made by start
};

extern const int32_t chorus_lfo[CHORUS_LFOLEN];
