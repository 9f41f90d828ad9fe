// Saturation effect: a waveshaper run at eight times the sample rate
// between input filters and an output low-pass.
#pragma once

#include <cstdint>

#include "utils/plugin.h"

#define SAT_NCTL 5
#define SAT_NSHAPES 15
#define SAT_SHAPELEN 1028  // entry k shapes the input (k - 514) / 512
#define SAT_KLEN 65        // half of the 129-tap kernel and its centre
#define SAT_INLEN 16
#define SAT_ACCLEN 256

enum sat_ctl { SAT_LEVEL, SAT_PREHP, SAT_PRELP, SAT_POSTLP, SAT_SHAPE };

struct sat_filter {
	int64_t state;
	int32_t prev;
	int32_t coef;  // -(1 - e^-w) with 27 fraction bits
};

struct sat {
	const struct plugin_host_ops *host;
	void *arg;
	int rateidx;
	unsigned int count;    // input samples so far
	unsigned int pos;      // oversampled position, a multiple of 8
	int32_t in[SAT_INLEN];
	int64_t acc[SAT_ACCLEN];
	int32_t level;         // output gain, 27 fraction bits
	const int32_t *shape;
	struct sat_filter hp, lp, post;
};

extern const char *const sat_tabs[SAT_NSHAPES];
extern const int32_t sat_kernel[SAT_KLEN];

// Tables made on first use (init): shapes [15][1028] and filter
// coefficients [rate index][0..127].
const int32_t *sat_shape(int n);
int32_t sat_coef(int rateidx, int v);
