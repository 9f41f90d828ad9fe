// Room reverb: a direct sound and 24 early reflections from three tapped
// delay lines, then a diffuse tail from a sixteen-line feedback delay
// network, all in Q27 fixed point. Offered as rev_plugin_ops (utils/plugin.h);
// the declarations below are its slots and the helpers tests reach directly.
#pragma once

#include <cstdint>

#include "rev/rev_tables.h"
#include "utils/plugin.h"

// Controls, in the order of the operation table.
enum rev_ctl {
	REV_BYPASS, REV_MIX, REV_DEPTH, REV_MODEL, REV_PAN, REV_DIST,
	REV_DECAY, REV_HI_FREQ, REV_LO_CUT, REV_NCTLS
};

// Description of one control.
struct rev_ctldef {
	int type, max, def;
	const char *name, *label;
};

extern const struct rev_ctldef rev_ctls[REV_NCTLS];

#define REV_NLINES 16
#define REV_NREFLINES 3

// A value that moves linearly to its goal over one update period.
struct rev_smoothval {
	int32_t value, inc, end, goal;
};

// A delay tap (samples) that cross-fades from its old to its current place.
struct rev_fadeval {
	int32_t old, cur, target;
};

struct rev_filt {
	int32_t s, c;
};

struct rev_difline {
	int32_t *bufa, *bufb;
	int32_t lena, lenb;
	int32_t posa, posb;
	struct rev_fadeval tapa, tapb;
	struct rev_filt lpa, lpb;
	struct rev_smoothval ga, gb;
};

struct rev_refline {
	int32_t len, pos;
	int32_t *mid, *side;
	struct rev_filt lpm, lps;
};

struct rev_reftap {
	struct rev_smoothval g[4];
	struct rev_fadeval tapa, tapb;
};

struct rev_xover {
	int32_t c;
	int32_t sl, sr;
	int32_t pl, pr;
};

struct rev_inst;
// The run path over one chunk of frames (rev_chunk.h).
typedef void (*rev_chunk_fn)(struct rev_inst *r, const int32_t *L, const int32_t *R,
			     int32_t *outl, int32_t *outr, int n);

struct rev_inst {
	const struct plugin_host_ops *host;
	void *arg;
	struct rev_difline dif[REV_NLINES];
	struct rev_refline ref[REV_NREFLINES];
	struct rev_reftap tap[REV_NREFTAPS];
	const int32_t *rec;
	struct rev_xover xo;
	struct rev_smoothval procgain, drygain;
	int32_t norma, normb;  // Q17
	struct rev_smoothval difl, difr, direct, xfade;
	int32_t left;          // samples left in the current period
	int rateidx;
	int decay, hi_freq, depth, model, pan, dist, bypass, lo_cut, mix;
	unsigned pending;
	int started;
	int32_t *mem;  // one block holding every line's buffers
	int32_t refmax;  // longest reflection tap at the started rate
	rev_chunk_fn chunk;
};

// Updates a control change marks; the next run performs them in this order.
#define REV_UPD_DIFTAPS 0x01u
#define REV_UPD_DIFGAINS 0x02u
#define REV_UPD_REFFILT 0x04u
#define REV_UPD_REFGAINS 0x08u
#define REV_UPD_REFTAPS 0x10u
#define REV_UPD_DIFMIX 0x20u
#define REV_UPD_DIRMIX 0x40u
#define REV_UPD_RESET 0x80u
#define REV_UPD_ALL 0x7Fu

// Mix weights of the direct sound, the reflections and the diffuse tail.
struct rev_weights {
	int32_t direct, ref, dif;
};

void rev_info(struct plugin_info *out);
void rev_ctlinfo(int ctl, struct plugin_ctlinfo *out);
void rev_selinfo(int ctl, int ent, char *out);
void rev_load(void);
void rev_unload(void);
void *rev_init(const struct plugin_host_ops *host, void *arg);
void rev_done(void *inst);
int rev_start(void *inst, int rateidx, int blksz, void *ctx);
void rev_stop(void *inst);
void rev_reset(void *inst);
void rev_process(void *inst, int32_t **in, int32_t **out, int n);
void rev_onctl(void *inst, int ctl, int val);
int rev_dump(void *inst, const char *name, const int *vals, char *buf);
int rev_restore(void *inst, char *name, int *vals, const char *text, int len);
void rev_printval(int ctl, int val, char *out);
int rev_scanval(int ctl, int *val, const char *text);
int rev_ctlbyname(const char *name);

int32_t rev_t60func(const int32_t *table, int32_t x, int decay);
int32_t rev_refamp_func(const int32_t *curve, int32_t a);
struct rev_weights rev_mix_weights(int mix, int depth, int32_t dist_corr);

// Value clamped to the range of the control (0 for an unknown control).
int rev_clampval(int ctl, int val);
