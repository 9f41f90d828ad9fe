// Constant tables of the room reverb (generated into rev_tables.cpp by
// gen_rev_tables.py). Q27 unless said; rows per rate follow audmod_rates.
#pragma once

#include <cstdint>

#define REV_NRATES 15
#define REV_RECLEN 284  // one reflection record

// Layout of a reflection record.
#define REV_REC_NTAPS 0     // three counts: taps of reflection lines 0, 1, 2
#define REV_REC_TAPS 3      // 25 taps: time A, time B (Q27 s), g0..g3
#define REV_REC_CURVE 153   // 129 points, 0 to 1.0, read by rev_refamp_func
#define REV_REC_BRIGHT 282  // brightness offset, log units
#define REV_REC_DIST 283    // distance correction
#define REV_NREFTAPS 25

// Text of a control value and the physical value behind it.
struct rev_label {
	const char *text;
	double value;
};

extern const int32_t rev_mix_amp[128];
extern const int32_t rev_amp_compl[129];
extern const int32_t rev_t60_tlog[128];       // log units
extern const int32_t rev_t60ratio_tlog[128];  // log units
extern const int32_t rev_amp[128];
extern const int32_t rev_lpf[REV_NRATES][128];
extern const int32_t rev_dif_norm[1024];      // Q17
extern const int32_t rev_bypasspars[128][REV_NRATES][2];  // {coefficient, gain}
extern const int32_t rev_delaypars[3][2][16][16];         // {log s, samples per rate}
extern const int32_t rev_refpars[3][17][5][REV_RECLEN];

extern const struct rev_label rev_mix_label[128];
extern const struct rev_label rev_model_label[3];
extern const struct rev_label rev_pan_label[17];
extern const struct rev_label rev_dist_label[5];
extern const struct rev_label rev_t60_label[128];
extern const struct rev_label rev_t60ratio_label[128];
extern const struct rev_label rev_bypass_label[128];
