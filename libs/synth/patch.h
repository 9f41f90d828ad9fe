// Patches and drum keys: the sound definitions the configuration builds
// and the engine reads when a note starts. Built once at load, read-only
// while instances run.
#pragma once

#include <cstdint>

#include "utils/fixed.h"
#include "utils/plugin.h"

#define PATCH_NPROGS 128
#define PATCH_NLAYERS 4
#define PATCH_NPARAMS 5
#define PATCH_NMODS 16
#define PATCH_NPARS (PATCH_NPARAMS * PATCH_NMODS)  // 80
#define PATCH_NDEPS 8

// Parameters, each with sixteen modulator slots.
enum par_param { PAR_PITCH, PAR_VOL, PAR_CUT, PAR_RES, PAR_PAN };
enum par_mod {
	MOD_BASE, MOD_ILEVEL, MOD_ATIME, MOD_ALEVEL, MOD_DTIME, MOD_DLEVEL,
	MOD_STIME, MOD_SLEVEL, MOD_RTIME, MOD_RLEVEL, MOD_LFO, MOD_LFOTIME,
	MOD_LFOTYPE, MOD_LFOTICKS, MOD_SPARE1, MOD_SPARE2
};
#define PAR_INDEX(param, mod) (PATCH_NMODS * (param) + (mod))

enum lfo_type { LFO_SINE, LFO_DIRAC, LFO_RAND, LFO_RANDPEAK, LFO_RANDBIN, LFO_GAUSS };

// Dependency controls.
enum dep_ctl { DEP_KEY, DEP_VEL, DEP_AFTERTOUCH, DEP_BEND, DEP_MODWHEEL, DEP_EXPRESSION };
#define DEP_NCTLS 6

#define PATCH_UNSET ((int)0xdeadbeef)
// A level just below the lowest of the level table: amplitude 0.
#define LEVEL_SILENCE ((int32_t)0xe98fffff)
#define TIME_ABSENT (-1)
#define TIME_FOREVER (FP20(127) + 1)

enum layer_output { OUTPUT_MAIN = 0, OUTPUT_FX = 4 };
enum layer_filter { FILTER_OFF, FILTER_LOWPASS, FILTER_HIGHPASS, FILTER_BANDPASS,
		    FILTER_BANDREJECT, FILTER_PEAK };
enum layer_release { RELEASE_NOFF, RELEASE_NEVER };

struct dep {
	int ctl;     // DEP_*, PATCH_UNSET in a record never used
	int value;   // 20 fraction bits; 0 marks the record free
	int target;  // parameter index 0..79
};

struct layer {
	int wave;                     // index in conf_wavemaps, -1: free layer
	int32_t pars[PATCH_NPARS];
	int output;                   // OUTPUT_*
	int filter;                   // FILTER_*
	int release;                  // RELEASE_*
	int shape[4];                 // velocity blend f0, l0, l1, f1
	int delay;                    // MIDI clock ticks
	struct dep deps[PATCH_NDEPS];
};

struct patch {
	char name[PLUGIN_NAMELEN];
	struct layer layers[PATCH_NLAYERS];
	int tempo;   // microseconds per beat
	int ckey;    // cut key, -1: none
	int fx;      // -1: none, 0: saturation
	int fx_vals[];  // conf_plugin_nctl values
};

extern struct patch *conf_patches[PATCH_NPROGS];
extern struct patch *conf_drumkeys[PATCH_NPROGS];
extern int conf_plugin_nctl;

struct patch *patch_set(int n);
struct patch *drumkey_set(int k);
void patch_init(struct patch *p, int drum);
struct layer *patch_addlayer(struct patch *p, const char *name);
int layer_par(struct layer *l, int index, int32_t value);
int layer_dep(struct layer *l, int ctl, int target, int32_t value);
const struct plugin_ops *patch_setfx(struct patch *p, const char *name);
int patch_setfxctl(struct patch *p, int ctl, int value);
void patch_del(struct patch *p);
// Frees every patch and drum key and clears both tables.
void patch_freeall(void);

int fx_ctlbyname(const struct plugin_ops *ops, const char *name);
int fx_ctltype(const struct plugin_ops *ops, int ctl);
int fx_entbyname(const struct plugin_ops *ops, int ctl, const char *name);
