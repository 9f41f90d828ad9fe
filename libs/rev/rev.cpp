// Room reverb: module slots, parameter updates and the run loop.
#include "rev/rev.h"
#include "rev/rev_chunk.h"

#include <cstring>

#include "utils/audmod.h"
#include "utils/utils.h"

#define LOG_5_DECADES 111848106  // 106 2/3 log steps

static const char *const rev_vendor = "Halvex";
static const char *const rev_product = "Room";

// rev_ctls[ctl] is read with the same index rev_onctl switches on, so rows stay in REV_* order;
// the second field is the count of values, valid ones running 0 to count − 1.
const struct rev_ctldef rev_ctls[REV_NCTLS] = {
	{PLUGIN_CTL_SWITCH, 2, 0, "bypass", "Bypass"},
	{PLUGIN_CTL_NUM, 128, 83, "mix", "Mix"},
	{PLUGIN_CTL_NUM, 128, 27, "depth", "Diffusion"},
	{PLUGIN_CTL_SEL, 3, 1, "model", "Room size"},
	{PLUGIN_CTL_SEL, 17, 8, "pan", "Pan angle"},
	{PLUGIN_CTL_SEL, 5, 0, "dist", "Distance"},
	{PLUGIN_CTL_NUM, 128, 82, "decay", "Decay"},
	{PLUGIN_CTL_NUM, 128, 83, "hi_freq", "Brightness"},
	{PLUGIN_CTL_NUM, 128, 0, "lo_cut", "Lo-Bypass"},
};

// These lengths equal the max of the model, pan and dist rows, and rev_selinfo and rev_maxreftime
// (3 × 17 × 5 records) hard-code the same counts.
static const char *const rev_model_names[3] = {"small", "medium", "large"};
static const char *const rev_pan_names[17] = {
	"l200", "l175", "l150", "l125", "l100", "l075", "l050", "l025", "center",
	"r025", "r050", "r075", "r100", "r125", "r150", "r175", "r200"};
static const char *const rev_dist_names[5] = {"d100", "d125", "d150", "d175", "d200"};

// Indexed by rateidx from 0 to REV_NRATES − 1; the trailing 0 ends the list.
static const int rev_rates[REV_NRATES + 1] = {
	8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100,
	48000, 64000, 88200, 96000, 128000, 176400, 192000, 0};

static inline int32_t clampi(int v, int lo, int hi)
{
	return v < lo ? lo : v > hi ? hi : v;
}

/* ------------------------------------------------------------ descriptions */

void rev_info(struct plugin_info *out)
{
	memset(out, 0, sizeof(*out));
	out->inputs = 2;
	out->outputs = 2;
	out->controls = REV_NCTLS;
	out->flags = 0;
	out->name = "Default";
	out->ext_flags = 0;
	out->ext_rate = 8000;
	out->vendor = rev_vendor;
	out->product = rev_product;
	out->version[0] = 1;
	out->version[1] = 5;
	out->version[2] = 8;
	out->version[3] = 0;
}

void rev_ctlinfo(int ctl, struct plugin_ctlinfo *out)
{
	memset(out, 0, sizeof(*out));
	if (ctl < 0 || ctl >= REV_NCTLS)
		return;
	const struct rev_ctldef *d = &rev_ctls[ctl];
	out->type = d->type;
	out->min = 0;
	out->max = d->max;
	out->def = d->def;
	snfmt(out->name, sizeof(out->name), "%s", d->name);
	snfmt(out->label, sizeof(out->label), "%s", d->label);
}

void rev_selinfo(int ctl, int ent, char *out)
{
	const char *const *names;
	int n;

	switch (ctl) {
	case REV_MODEL: names = rev_model_names; n = 3; break;
	case REV_PAN: names = rev_pan_names; n = 17; break;
	case REV_DIST: names = rev_dist_names; n = 5; break;
	default: return;
	}
	// Unknown controls and entries outside the list leave out untouched.
	if (ent < 0 || ent >= n)
		return;
	snfmt(out, PLUGIN_NAMELEN, "%s", names[ent]);
}

int rev_clampval(int ctl, int val)
{
	if (ctl < 0 || ctl >= REV_NCTLS)
		return 0;
	// Valid values run 0 to max − 1: pan 20 becomes 16 and −3 becomes 0; an unknown ctl gives 0.
	return clampi(val, 0, rev_ctls[ctl].max - 1);
}

/* ------------------------------------------------------------ load, init */

void rev_load(void)
{
	audmod_loginit(rev_vendor, rev_product);
	// These formatters serve the {fp:…} conversions in log lines such as rev_mix_weights' and the
	// su16 one; rev_unload removes them in reverse order.
	snfmt_addfunc(snfmt_fp, "fp:%u,%d");
	snfmt_addfunc(snfmt_su16, "su16:%p");
}

void rev_unload(void)
{
	snfmt_rmfunc(snfmt_su16);
	snfmt_rmfunc(snfmt_fp);
	audmod_logdone();
}

void *rev_init(const struct plugin_host_ops *host, void *arg)
{
	struct rev_inst *r = (struct rev_inst *)xmalloc(sizeof(struct rev_inst));
	memset(r, 0, sizeof(*r));
	r->host = host;
	r->arg = arg;
	// The zeroed model, pan and dist select record [0][0][0], so r->rec is valid before any
	// control arrives.
	r->rec = rev_refpars[0][0][0];
	return r;
}

// Every line pointer points into r->mem, so all are cleared together; started = 0 makes
// rev_process emit silence until the next rev_start.
static void rev_freebufs(struct rev_inst *r)
{
	if (r->mem)
		xfree(r->mem);
	r->mem = nullptr;
	for (int j = 0; j < REV_NLINES; j++) {
		r->dif[j].bufa = r->dif[j].bufb = nullptr;
		r->dif[j].lena = r->dif[j].lenb = 0;
	}
	for (int l = 0; l < REV_NREFLINES; l++) {
		r->ref[l].mid = r->ref[l].side = nullptr;
		r->ref[l].len = 0;
	}
	r->started = 0;
}

void rev_done(void *inst)
{
	struct rev_inst *r = (struct rev_inst *)inst;
	if (!r)
		return;
	rev_freebufs(r);
	xfree(r);
}

static int32_t rev_samples(int32_t t, int rateidx)
{
	// Multiplies t by the rate and drops 27 fraction bits: t = 1<<26 at the 48000 index gives
	// 24000 samples.
	return (int32_t)(((int64_t)t * rev_rates[rateidx]) >> 27);
}

// Longest reflection time of any record, in samples at the rate.
static int32_t rev_maxreftime(int rateidx)
{
	int32_t best = 0;
	const int32_t *rec = &rev_refpars[0][0][0][0];
	// Walks every model × pan × dist record and both time values of each tap (the first two of its
	// six), so lines sized from the result fit whatever the controls pick later.
	for (int k = 0; k < 3 * 17 * 5; k++, rec += REV_RECLEN)
		for (int t = 0; t < REV_NREFTAPS; t++)
			for (int ab = 0; ab < 2; ab++) {
				int32_t s = rev_samples(rec[REV_REC_TAPS + 6 * t + ab], rateidx);
				if (s > best)
					best = s;
			}
	return best;
}

static void rev_bypass_rule(struct rev_inst *r)
{
	// xo.c depends only on lo_cut and the rate; bypass only sets goals, so a switch ramps over the
	// next period through sv_schedule.
	const int32_t *bp = rev_bypasspars[r->lo_cut][r->rateidx];
	r->xo.c = bp[0];
	if (r->bypass) {
		r->procgain.goal = 0;
		r->drygain.goal = ONE;
	} else {
		r->procgain.goal = bp[1];
		r->drygain.goal = 0;
	}
}

int rev_start(void *inst, int rateidx, int blksz, void *ctx)
{
	struct rev_inst *r = (struct rev_inst *)inst;
	(void)blksz;
	(void)ctx;
	// Rejected before anything is freed, so a bad index keeps the old buffers and state.
	if (rateidx < 0 || rateidx >= REV_NRATES) {
		logx(1, "rev_start: %d: bad rate index", rateidx);
		return 0;
	}
	rev_freebufs(r);
	r->rateidx = rateidx;

	size_t total = 0;
	for (int j = 0; j < REV_NLINES; j++) {
		int32_t la = 0, lb = 0;
		// Column 1 + rateidx holds a delay at this rate (column 0 feeds rev_t60func in
		// rev_update); each line is sized for the longest of the three models, so a model change
		// never reallocates.
		for (int m = 0; m < 3; m++) {
			if (rev_delaypars[m][0][j][1 + rateidx] > la)
				la = rev_delaypars[m][0][j][1 + rateidx];
			if (rev_delaypars[m][1][j][1 + rateidx] > lb)
				lb = rev_delaypars[m][1][j][1 + rateidx];
		}
		r->dif[j].lena = la;
		r->dif[j].lenb = lb;
		total += (size_t)la + (size_t)lb;
	}
	// Room for one chunk beyond the longest tap: a chunk writes all its
	// frames before it reads them (see rev_chunk).
	r->refmax = rev_maxreftime(rateidx);
	int32_t rl = r->refmax + 1 + REV_CHUNK;
	total += (size_t)REV_NREFLINES * 2 * (size_t)rl;

	// One block for every line keeps them close together in memory.
	int32_t *p = (int32_t *)xmalloc(total * sizeof(int32_t));
	// Carved in order: for each diffusion line its a then b part, then for each reflection line
	// its mid then side part; rev_freebufs frees only mem.
	r->mem = p;
	for (int j = 0; j < REV_NLINES; j++) {
		r->dif[j].bufa = p;
		p += r->dif[j].lena;
		r->dif[j].bufb = p;
		p += r->dif[j].lenb;
	}
	for (int l = 0; l < REV_NREFLINES; l++) {
		r->ref[l].len = rl;
		r->ref[l].mid = p;
		p += rl;
		r->ref[l].side = p;
		p += rl;
	}
	r->chunk = rev_chunk_best();
	r->started = 1;
	r->xfade.goal = 0;
	// Everything derived from the rate is computed again, so a restart at
	// another rate never keeps delays or coefficients of the old one.
	rev_bypass_rule(r);
	// The work runs in the first rev_process: rev_update recomputes every target, then the reset
	// clears the new buffers and puts each smoothed value at its goal.
	r->pending = REV_UPD_ALL | REV_UPD_RESET;
	return 1;
}

void rev_stop(void *inst)
{
	rev_freebufs((struct rev_inst *)inst);
}

static void sv_reset(struct rev_smoothval *v)
{
	v->value = v->end = v->goal;
	v->inc = 0;
}

static void sv_schedule(struct rev_smoothval *v, int n)
{
	// Each period starts where the last ramp was aimed; inc is the per-frame step that covers goal
	// − value in n frames, truncated toward zero: 0 to 3000 over n = 3000 gives 1.
	v->value = v->end;
	v->end = v->goal;
	v->inc = (int32_t)(((int64_t)v->goal - v->value) / n);
}

static void fv_reset(struct rev_fadeval *f)
{
	f->old = f->cur = f->target;
}

static void fv_schedule(struct rev_fadeval *f)
{
	// The outgoing tap stays in old while cur takes the new target, so a chunk has both positions.
	f->old = f->cur;
	f->cur = f->target;
}

void rev_reset(void *inst)
{
	struct rev_inst *r = (struct rev_inst *)inst;
	logx(2, "%s", "rev_reset");
	// Buffers exist only between rev_start and rev_stop; the states below are reset either way.
	if (r->mem) {
		for (int j = 0; j < REV_NLINES; j++) {
			memset(r->dif[j].bufa, 0, (size_t)r->dif[j].lena * sizeof(int32_t));
			memset(r->dif[j].bufb, 0, (size_t)r->dif[j].lenb * sizeof(int32_t));
		}
		for (int l = 0; l < REV_NREFLINES; l++) {
			memset(r->ref[l].mid, 0, (size_t)r->ref[l].len * sizeof(int32_t));
			memset(r->ref[l].side, 0, (size_t)r->ref[l].len * sizeof(int32_t));
		}
	}
	for (int j = 0; j < REV_NLINES; j++) {
		struct rev_difline *d = &r->dif[j];
		d->posa = d->posb = 0;
		d->lpa.s = d->lpb.s = 0;
		fv_reset(&d->tapa);
		fv_reset(&d->tapb);
		sv_reset(&d->ga);
		sv_reset(&d->gb);
	}
	for (int l = 0; l < REV_NREFLINES; l++) {
		r->ref[l].pos = 0;
		r->ref[l].lpm.s = r->ref[l].lps.s = 0;
	}
	for (int t = 0; t < REV_NREFTAPS; t++) {
		for (int i = 0; i < 4; i++)
			sv_reset(&r->tap[t].g[i]);
		fv_reset(&r->tap[t].tapa);
		fv_reset(&r->tap[t].tapb);
	}
	r->xo.sl = r->xo.sr = r->xo.pl = r->xo.pr = 0;
	sv_reset(&r->procgain);
	sv_reset(&r->drygain);
	sv_reset(&r->difl);
	sv_reset(&r->difr);
	sv_reset(&r->direct);
	sv_reset(&r->xfade);
	// left = 0 makes the next rev_process schedule a fresh period.
	r->left = 0;
}

/* ------------------------------------------------------------ controls */

void rev_onctl(void *inst, int ctl, int val)
{
	struct rev_inst *r = (struct rev_inst *)inst;
	logx(2, "%s: %d -> %d", "rev_onctl", ctl, val);
	if (ctl < 0 || ctl >= REV_NCTLS)
		return;
	// Clamped first, so every stored setting indexes its tables within range.
	val = rev_clampval(ctl, val);
	// Cases that return keep the reflection record; model, pan and dist break out to select a new
	// one at the end.
	switch (ctl) {
	case REV_BYPASS:
		r->bypass = val;
		rev_bypass_rule(r);
		return;
	case REV_LO_CUT:
		r->lo_cut = val;
		rev_bypass_rule(r);
		return;
	case REV_MIX:
		r->mix = val;
		r->pending |= REV_UPD_REFGAINS | REV_UPD_DIFMIX | REV_UPD_DIRMIX;
		return;
	case REV_DEPTH:
		r->depth = val;
		r->pending |= REV_UPD_REFGAINS | REV_UPD_DIFMIX | REV_UPD_DIRMIX;
		return;
	case REV_MODEL:
		r->model = val;
		r->pending |= REV_UPD_ALL;
		break;
	case REV_PAN:
		r->pan = val;
		r->pending |= REV_UPD_REFFILT | REV_UPD_REFGAINS | REV_UPD_REFTAPS |
			      REV_UPD_DIFMIX | REV_UPD_DIRMIX;
		break;
	case REV_DIST:
		r->dist = val;
		r->pending |= REV_UPD_REFFILT | REV_UPD_REFGAINS | REV_UPD_REFTAPS |
			      REV_UPD_DIFMIX | REV_UPD_DIRMIX;
		break;
	case REV_DECAY:
		r->decay = val;
		r->pending |= REV_UPD_DIFGAINS | REV_UPD_REFFILT | REV_UPD_DIFMIX;
		return;
	case REV_HI_FREQ:
		r->hi_freq = val;
		r->pending |= REV_UPD_DIFGAINS | REV_UPD_REFFILT | REV_UPD_DIFMIX;
		return;
	}
	// rev_update reads this record at the next rev_process.
	r->rec = rev_refpars[r->model][r->pan][r->dist];
}

/* ------------------------------------------------------------ parameter math */

int32_t rev_t60func(const int32_t *table, int32_t x, int decay)
{
	decay = clampi(decay, 0, 127);
	// The index rises with x and falls as the decay's log grows; its bits above 20 pick the entry,
	// and results outside 0..127 are logged and held at the end entries.
	int64_t y = (int64_t)x + LOG_5_DECADES - rev_t60_tlog[decay];
	if (y < 0) {
		logx(1, "rev_t60func: %d: negative index", (int)(y >> 20));
		return table[0];
	}
	int64_t step = y >> 20;
	if (step >= 128) {
		logx(1, "rev_t60func: %d + %d: index too large", 128, (int)(step - 128));
		return table[127];
	}
	return table[step];
}

int32_t rev_refamp_func(const int32_t *curve, int32_t a)
{
	// The top of the curve is its last point: a = 1.0 would otherwise read
	// one entry past the 129.
	if (a <= 0)
		return curve[0];
	// Integer part in k, 20-bit fraction in f, interpolated linearly: a = 3.5 × 2^20 gives the
	// midpoint of curve[3] and curve[4].
	int32_t k = a >> 20;
	if (k >= 128)
		return curve[128];
	int32_t f = a & 0xFFFFF;
	return curve[k] + (int32_t)((((int64_t)curve[k + 1] - curve[k]) * f) >> 20);
}

struct rev_weights rev_mix_weights(int mix, int depth, int32_t dist_corr)
{
	struct rev_weights w;
	mix = clampi(mix, 0, 127);
	depth = clampi(depth, 0, 127);
	int32_t wm = rev_mix_amp[mix];
	// The mix entry and its rev_amp_compl image set the direct weight, w2 cutting it less as
	// dist_corr nears ONE; the remainder, mapped through rev_amp_compl again, goes to diffusion by
	// depth's entry and to reflections by that entry's rev_amp_compl image.
	int32_t b = rev_refamp_func(rev_amp_compl, wm);
	int32_t w2 = mul27(wm, (int64_t)ONE - dist_corr);
	w.direct = mul27(b, (int64_t)ONE - w2);
	int32_t rest = rev_refamp_func(rev_amp_compl, w.direct);
	w.ref = mul27(rest, rev_refamp_func(rev_amp_compl, rev_mix_amp[depth]));
	w.dif = mul27(rest, rev_mix_amp[depth]);
	// tot feeds only the log line.
	int32_t tot = mul27(w.direct, w.direct) + mul27(w.ref, w.ref) + mul27(w.dif, w.dif);
	logx(2, "rev: dir = {fp:%u,%d}, ref = {fp:%u,%d}, dif = {fp:%u,%d}, tot = {fp:%u,%d}: "
		"dist_corr: {fp:%u,%d} -> {fp:%u,%d}",
	     27, w.direct, 27, w.ref, 27, w.dif, 27, tot, 27, dist_corr, 27, ONE - w2);
	return w;
}

static void rev_update(struct rev_inst *r)
{
	unsigned pend = r->pending;
	const int rate = r->rateidx;
	const int32_t *rec = r->rec;
	struct rev_weights w = {0, 0, 0};

	if (!pend)
		return;
	r->pending = 0;
	// Weights are computed only when a step below uses them; otherwise w stays zero and unread.
	if (pend & (REV_UPD_REFGAINS | REV_UPD_DIFMIX | REV_UPD_DIRMIX))
		w = rev_mix_weights(r->mix, r->depth, rec[REV_REC_DIST]);

	if (pend & REV_UPD_DIFTAPS) {
		for (int j = 0; j < REV_NLINES; j++) {
			struct rev_difline *d = &r->dif[j];
			// A tap stays at least one chunk back and within its allocated line.
			d->tapa.target = clampi(rev_delaypars[r->model][0][j][1 + rate], REV_CHUNK, d->lena);
			d->tapb.target = clampi(rev_delaypars[r->model][1][j][1 + rate], REV_CHUNK, d->lenb);
		}
		// Moving taps start a cross-fade for the next period; rev_schedule drops it after that
		// one.
		r->xfade.goal = ONE;
	}
	if (pend & REV_UPD_DIFGAINS) {
		int64_t ea = 0, eb = 0;
		for (int j = 0; j < REV_NLINES; j++) {
			struct rev_difline *d = &r->dif[j];
			int32_t loga = rev_delaypars[r->model][0][j][0];
			int32_t logb = rev_delaypars[r->model][1][j][0];
			int32_t ga = rev_t60func(rev_amp, loga, r->decay);
			int32_t gb = rev_t60func(rev_amp, logb, r->decay);
			if ((j & 1) == 0) {
				ga = -ga;
				gb = -gb;
			}
			d->ga.goal = ga;
			d->gb.goal = gb;
			// ea and eb sum the squared gains of the a and b sides over all lines.
			ea += mul27(ga, ga);
			eb += mul27(gb, gb);
			// Brightness at its top value 127 sets the coefficient to ONE with no table lookup.
			if (r->hi_freq == 127) {
				d->lpa.c = d->lpb.c = ONE;
			} else {
				int32_t br = rev_t60ratio_tlog[r->hi_freq];
				d->lpa.c = rev_t60func(rev_lpf[rate], loga + br, r->decay);
				d->lpb.c = rev_t60func(rev_lpf[rate], logb + br, r->decay);
			}
		}
		// Entry 0 marks "no energy" and is no gain.
		r->norma = rev_dif_norm[clampi((int)((ea + 65536) >> 17), 1, 1023)];
		r->normb = rev_dif_norm[clampi((int)((eb + 65536) >> 17), 1, 1023)];
	}
	if (pend & REV_UPD_REFFILT) {
		int32_t c = ONE;
		if (r->hi_freq != 127)
			c = rev_t60func(rev_lpf[rate], rec[REV_REC_BRIGHT] + rev_t60ratio_tlog[r->hi_freq],
					r->decay);
		for (int l = 0; l < REV_NREFLINES; l++)
			r->ref[l].lpm.c = r->ref[l].lps.c = c;
	}
	if (pend & REV_UPD_REFGAINS) {
		int32_t a = rev_refamp_func(rec + REV_REC_CURVE, w.ref);
		int32_t a2 = mul27(a, a);
		int n0 = rec[REV_REC_NTAPS], n1 = rec[REV_REC_NTAPS + 1];
		for (int t = 0; t < REV_NREFTAPS; t++) {
			// The first n0 taps keep full gain, the next n1 are scaled by a and the rest by a²; a
			// tap's four gains are the last four of its six values.
			int32_t f = t < n0 ? ONE : t < n0 + n1 ? a : a2;
			for (int i = 0; i < 4; i++)
				r->tap[t].g[i].goal = mul27(rec[REV_REC_TAPS + 6 * t + 2 + i], f);
		}
	}
	if (pend & REV_UPD_REFTAPS) {
		int32_t maxt = r->refmax;
		for (int t = 0; t < REV_NREFTAPS; t++) {
			r->tap[t].tapa.target = clampi(rev_samples(rec[REV_REC_TAPS + 6 * t], rate), 0, maxt);
			r->tap[t].tapb.target = clampi(rev_samples(rec[REV_REC_TAPS + 6 * t + 1], rate), 0, maxt);
		}
		// The direct sound reaches its later side without delay.
		int32_t db = r->tap[0].tapb.target, da = r->tap[0].tapa.target;
		// When the first tap's b time is positive, every b time moves back by it, otherwise every
		// a time by the first tap's a time; times stay within 0..refmax.
		if (db > 0) {
			for (int t = 0; t < REV_NREFTAPS; t++)
				r->tap[t].tapb.target = clampi(r->tap[t].tapb.target - db, 0, maxt);
		} else if (da > 0) {
			for (int t = 0; t < REV_NREFTAPS; t++)
				r->tap[t].tapa.target = clampi(r->tap[t].tapa.target - da, 0, maxt);
		}
		r->xfade.goal = ONE;
	}
	if (pend & REV_UPD_DIFMIX) {
		// The diffusion weight times each side's norm, dropping 17 fraction bits.
		r->difl.goal = (int32_t)(((int64_t)w.dif * r->norma) >> 17);
		r->difr.goal = (int32_t)(((int64_t)w.dif * r->normb) >> 17);
	}
	if (pend & REV_UPD_DIRMIX)
		r->direct.goal = w.direct;
	// Last, after every goal is set, so a reset starts each smoothed value at its new goal.
	if (pend & REV_UPD_RESET)
		rev_reset(r);
}

/* ------------------------------------------------------------ run */

rev_chunk_fn rev_chunk_path(int path)
{
	switch (path) {
	case REV_PATH_GENERIC: return rev_chunk_generic;
#ifdef REV_VECTOR_PATHS
	case REV_PATH_V3: return rev_chunk_v3_ok() ? rev_chunk_v3 : nullptr;
	case REV_PATH_V4: return rev_chunk_v4_ok() ? rev_chunk_v4 : nullptr;
#endif
	default: return nullptr;
	}
}

rev_chunk_fn rev_chunk_best(void)
{
	// Tries the paths from the highest down to 1 and takes the first whose routine is built in and
	// whose check passes; if none does, the generic routine.
	for (int path = REV_NPATHS - 1; path > 0; path--)
		if (rev_chunk_fn fn = rev_chunk_path(path))
			return fn;
	return rev_chunk_generic;
}

static void rev_schedule(struct rev_inst *r, int n)
{
	for (int j = 0; j < REV_NLINES; j++) {
		struct rev_difline *d = &r->dif[j];
		fv_schedule(&d->tapa);
		fv_schedule(&d->tapb);
		sv_schedule(&d->ga, n);
		sv_schedule(&d->gb, n);
	}
	for (int t = 0; t < REV_NREFTAPS; t++) {
		for (int i = 0; i < 4; i++)
			sv_schedule(&r->tap[t].g[i], n);
		fv_schedule(&r->tap[t].tapa);
		fv_schedule(&r->tap[t].tapb);
	}
	sv_schedule(&r->procgain, n);
	sv_schedule(&r->drygain, n);
	sv_schedule(&r->difl, n);
	sv_schedule(&r->difr, n);
	sv_schedule(&r->direct, n);
	sv_schedule(&r->xfade, n);
	// A cross-fade lasts one period.
	r->xfade.end = r->xfade.goal = 0;
}

void rev_process(void *inst, int32_t **in, int32_t **out, int n)
{
	struct rev_inst *r = (struct rev_inst *)inst;
	const int32_t *inl = in[0], *inr = in[1];
	int32_t *outl = out[0], *outr = out[1];

	if (!r->started) {
		// No buffers before start: silence, as an unstarted module makes.
		for (int i = 0; i < n; i++)
			outl[i] = outr[i] = 0;
		return;
	}
	rev_update(r);
	// A smoothing period is a sixteenth of the rate: 3000 frames at 48000.
	const int period = rev_rates[r->rateidx] / 16;
	for (int i = 0; i < n;) {
		if (r->left == 0) {
			rev_schedule(r, period);
			r->left = period;
		}
		// Each call covers at most the input left, what remains of the period and REV_CHUNK
		// frames.
		int k = n - i;
		if (k > r->left)
			k = r->left;
		if (k > REV_CHUNK)
			k = REV_CHUNK;
		r->chunk(r, inl + i, inr + i, outl + i, outr + i, k);
		i += k;
	}
}

/* ------------------------------------------------------------ table */

const struct plugin_ops rev_plugin_ops = {
	rev_info, rev_ctlinfo, rev_selinfo, rev_load, rev_unload, rev_init, rev_done,
	rev_start, rev_stop, rev_reset, rev_process, rev_onctl, nullptr, rev_dump,
	rev_restore, rev_printval, rev_scanval,
};
