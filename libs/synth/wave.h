// Wave maps and waves: recorded samples chosen by key, velocity and a
// random draw. Waves are headerless 16-bit signed little-endian mono PCM
// files, read whole at load and played from memory.
#pragma once

#include <cstdint>

#include "utils/fixed.h"

// Application-data vendor and product of the synthesizer's resources.
#define SYNTH_VENDOR "Halvex"
#define SYNTH_PRODUCT "Synth"

#define WAVE_NMAPS 128

struct wave {
	int key_lo, key_hi;
	int vel_lo, vel_hi;
	int rnd_lo, rnd_hi;
	struct wave *left;
	struct wave *right;  // also the list link while loading
	int len;             // samples
	int loop;            // loop length, 0: plays once
	int16_t *data;       // null until loaded
	char *path;
	int32_t pitch;       // 20 fraction bits: key of the recorded speed
	int32_t vol;         // 20 fraction bits: reference level
};

struct wavemap {
	struct wavemap *next;
	struct wave *waves;  // sorted list while loading, balanced tree after
	char *name;
};

extern struct wavemap *wavemap_list;
extern struct wavemap *conf_wavemaps[WAVE_NMAPS];

struct wavemap *wavemap_new(const char *name);
struct wave *wave_new(void);
int wavemap_add(struct wavemap *map, struct wave *w);
int wavemap_lookup(const char *name);
int wavemap_load(struct wavemap *map);
struct wave *wave_find(struct wave *tree, int key, int vel);
void wavemap_del(struct wavemap *map);

// conf_wavemaps from wavemap_list, in list order; returns the map count.
int wavemap_index(void);
// Frees every map of wavemap_list in list order and clears the tables.
void wavemap_freeall(void);

// Reads a sample file (relative to the synthesizer's resource folder, or
// absolute) into 16-bit samples; a trailing odd byte is ignored.
int16_t *wave_read(const char *path, int *len);
