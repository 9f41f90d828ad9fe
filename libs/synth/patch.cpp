// Patches, drum keys and their layers.
#include <cstdio>
#include <cstring>

#include "synth/patch.h"
#include "synth/sat.h"
#include "utils/utils.h"

// Indexed by program and by drum key; null means not defined. patch_new replaces entries, and
// patch_freeall clears them all.
struct patch *conf_patches[PATCH_NPROGS];
struct patch *conf_drumkeys[PATCH_NPROGS];
// Sets the size of fx_vals in every patch, so it must not change while any patch exists.
int conf_plugin_nctl = SAT_NCTL;

// Defaults for each parameter in par_param order: base values 64, 127, 64, 0 and 64 (FP20). The
// volume and resonance envelopes start and end silent, and every envelope time is absent.
static void layer_init(struct layer *l)
{
	static const int32_t base[PATCH_NPARAMS] = {FP20(64), FP20(127), FP20(64), 0, FP20(64)};
	static const int32_t edge[PATCH_NPARAMS] = {0, LEVEL_SILENCE, 0, LEVEL_SILENCE, FP20(64)};

	memset(l, 0, sizeof(*l));
	// -1 marks the layer free, which is what patch_addlayer looks for.
	l->wave = -1;
	for (int p = 0; p < PATCH_NPARAMS; p++) {
		int32_t *m = &l->pars[PAR_INDEX(p, 0)];
		m[MOD_BASE] = base[p];
		m[MOD_ILEVEL] = m[MOD_RLEVEL] = edge[p];
		m[MOD_ATIME] = m[MOD_DTIME] = m[MOD_STIME] = m[MOD_RTIME] = TIME_ABSENT;
		m[MOD_LFOTIME] = FP20(67);
		m[MOD_LFOTYPE] = LFO_SINE;
	}
	l->output = OUTPUT_MAIN;
	l->filter = FILTER_OFF;
	l->release = RELEASE_NOFF;
	// Full blend weight for every velocity 0..127, so a new layer sounds at any velocity.
	l->shape[0] = 0;
	l->shape[1] = 0;
	l->shape[2] = 127;
	l->shape[3] = 127;
	l->delay = 0;
	for (int i = 0; i < PATCH_NDEPS; i++) {
		// A value of 0 marks a record free for layer_dep.
		l->deps[i].ctl = PATCH_UNSET;
		l->deps[i].value = 0;
		l->deps[i].target = 0;
	}
}

// Melodic layers map the key to pitch one to one (FP20(128) times the key value, shifted right by
// 27, is the key value). Velocity and expression lower the volume one level unit per step below
// 127, bend moves about ±2 keys at full swing, and the mod wheel drives pitch LFO depth. Drum
// layers get only a weak velocity dependency and never release on note-off.
void patch_init(struct patch *p, int drum)
{
	p->name[0] = 0;
	// 500000 microseconds per beat is 120 beats per minute.
	p->tempo = 500000;
	p->ckey = -1;
	p->fx = -1;
	for (int i = 0; i < conf_plugin_nctl; i++)
		p->fx_vals[i] = PATCH_UNSET;
	for (int i = 0; i < PATCH_NLAYERS; i++) {
		struct layer *l = &p->layers[i];
		layer_init(l);
		if (drum) {
			// Velocity 0 here lowers the volume by (0 - 127) / 128, about one level unit.
			layer_dep(l, DEP_VEL, PAR_INDEX(PAR_VOL, MOD_BASE), FP20(1));
			l->release = RELEASE_NEVER;
		} else {
			layer_dep(l, DEP_KEY, PAR_INDEX(PAR_PITCH, MOD_BASE), FP20(128));
			layer_dep(l, DEP_VEL, PAR_INDEX(PAR_VOL, MOD_BASE), FP20(128));
			layer_dep(l, DEP_EXPRESSION, PAR_INDEX(PAR_VOL, MOD_BASE), FP20(128));
			layer_dep(l, DEP_BEND, PAR_INDEX(PAR_PITCH, MOD_BASE), FP20(2));
			layer_dep(l, DEP_MODWHEEL, PAR_INDEX(PAR_PITCH, MOD_LFO), FP20(1));
		}
	}
}

// Any existing entry is freed first, so a repeated definition replaces the old one. The block
// holds conf_plugin_nctl extra ints for fx_vals, and the name takes the form "p007" or "k035".
static struct patch *patch_new(struct patch **table, int n, int drum, const char *fmt)
{
	struct patch *p;

	if (n < 0 || n >= PATCH_NPROGS) {
		logx(1, "%d: program or key out of range", n);
		return nullptr;
	}
	patch_del(table[n]);
	p = (struct patch *)xmalloc(sizeof(struct patch) + sizeof(int) * (size_t)conf_plugin_nctl);
	patch_init(p, drum);
	snprintf(p->name, sizeof(p->name), fmt, (unsigned int)n);
	table[n] = p;
	return p;
}

struct patch *patch_set(int n)
{
	return patch_new(conf_patches, n, 0, "p%03u");
}

struct patch *drumkey_set(int k)
{
	return patch_new(conf_drumkeys, k, 1, "k%03u");
}

void patch_del(struct patch *p)
{
	xfree(p);
}

void patch_freeall(void)
{
	for (int i = 0; i < PATCH_NPROGS; i++) {
		patch_del(conf_patches[i]);
		patch_del(conf_drumkeys[i]);
		conf_patches[i] = conf_drumkeys[i] = nullptr;
	}
}

// Returns the first free layer; the caller must set its wave, or the same layer comes back next
// time. Null when all PATCH_NLAYERS are taken; the name is unused.
struct layer *patch_addlayer(struct patch *p, const char *)
{
	for (int i = 0; i < PATCH_NLAYERS; i++) {
		if (p->layers[i].wave == -1)
			return &p->layers[i];
	}
	return nullptr;
}

int layer_par(struct layer *l, int index, int32_t value)
{
	int mod;

	if (index < 0 || index >= PATCH_NPARS) {
		logx(1, "%d: bad parameter index", index);
		return 0;
	}
	mod = index % PATCH_NMODS;
	// For envelope times, 0 means absent and 127 means forever.
	if (mod == MOD_ATIME || mod == MOD_DTIME || mod == MOD_STIME || mod == MOD_RTIME) {
		if (value == 0)
			value = TIME_ABSENT;
		else if (value == FP20(127))
			value = TIME_FOREVER;
	}
	// Volume levels at or below -127 become LEVEL_SILENCE, amplitude 0.
	if (index / PATCH_NMODS == PAR_VOL &&
	    (mod == MOD_BASE || mod == MOD_ILEVEL || mod == MOD_ALEVEL || mod == MOD_DLEVEL ||
	     mod == MOD_SLEVEL || mod == MOD_RLEVEL) &&
	    value <= -FP20(127))
		value = LEVEL_SILENCE;
	l->pars[index] = value;
	return 1;
}

// An existing ctl/target pair is overwritten, even with 0, which frees its record; a new pair with
// value 0 is a no-op. Returns 0 when all PATCH_NDEPS records hold values.
int layer_dep(struct layer *l, int ctl, int target, int32_t value)
{
	if (ctl < 0 || ctl >= DEP_NCTLS || target < 0 || target >= PATCH_NPARS) {
		logx(1, "%d -> %d: bad dependency", ctl, target);
		return 0;
	}
	for (int i = 0; i < PATCH_NDEPS; i++) {
		if (l->deps[i].ctl == ctl && l->deps[i].target == target) {
			l->deps[i].value = value;
			return 1;
		}
	}
	if (value == 0)
		return 1;
	for (int i = 0; i < PATCH_NDEPS; i++) {
		if (l->deps[i].value == 0) {
			l->deps[i].ctl = ctl;
			l->deps[i].target = target;
			l->deps[i].value = value;
			return 1;
		}
	}
	return 0;
}

// Only "sat" is known: it sets fx 0 and fills every value with its control's default, which later
// patch_setfxctl calls override. Other names return null and leave the patch unchanged.
const struct plugin_ops *patch_setfx(struct patch *p, const char *name)
{
	const struct plugin_ops *ops = &sat_plugin_ops;
	struct plugin_ctlinfo ci;

	if (strcmp(name, "sat") != 0)
		return nullptr;
	p->fx = 0;
	for (int c = 0; c < conf_plugin_nctl; c++) {
		memset(&ci, 0, sizeof(ci));
		ops->ctlinfo(c, &ci);
		p->fx_vals[c] = ci.def;
	}
	return ops;
}

int patch_setfxctl(struct patch *p, int ctl, int value)
{
	// The value is the effect's to judge; the index is ours.
	if (ctl < 0 || ctl >= conf_plugin_nctl) {
		logx(1, "%d: bad effect control", ctl);
		return 0;
	}
	p->fx_vals[ctl] = value;
	return 1;
}

static int fx_nctl(const struct plugin_ops *ops)
{
	struct plugin_info info;

	memset(&info, 0, sizeof(info));
	ops->info(&info);
	return info.controls;
}

int fx_ctlbyname(const struct plugin_ops *ops, const char *name)
{
	struct plugin_ctlinfo ci;
	int n = fx_nctl(ops);

	for (int c = 0; c < n; c++) {
		memset(&ci, 0, sizeof(ci));
		ops->ctlinfo(c, &ci);
		if (strcmp(ci.name, name) == 0)
			return c;
	}
	return -1;
}

int fx_ctltype(const struct plugin_ops *ops, int ctl)
{
	struct plugin_ctlinfo ci;

	if (ctl < 0 || ctl >= fx_nctl(ops))
		return 0;
	memset(&ci, 0, sizeof(ci));
	ops->ctlinfo(ctl, &ci);
	return ci.type;
}

// Searches entries 0..max-1 of a selector control by name; returns -1 when ctl is out of range,
// when the effect names no entries, or when nothing matches.
int fx_entbyname(const struct plugin_ops *ops, int ctl, const char *name)
{
	struct plugin_ctlinfo ci;
	char ent[PLUGIN_NAMELEN + 1];

	if (ctl < 0 || ctl >= fx_nctl(ops) || ops->selinfo == nullptr)
		return -1;
	memset(&ci, 0, sizeof(ci));
	ops->ctlinfo(ctl, &ci);
	for (int e = 0; e < ci.max; e++) {
		// Cleared each time so a short name leaves no tail of the previous one.
		memset(ent, 0, sizeof(ent));
		ops->selinfo(ctl, e, ent);
		if (strcmp(ent, name) == 0)
			return e;
	}
	return -1;
}
