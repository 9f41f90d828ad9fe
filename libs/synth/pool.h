// Fixed object pools: everything a note needs while playing (notes, tones,
// hooks) comes from blocks made once at init, so the audio thread never
// allocates.
#pragma once

#include <cstddef>

struct pool {
	const char *name;
	unsigned char *data;     // count items of itemsize bytes
	void *freelist;          // free items, threaded through their first word
	size_t itemsize;         // a multiple of 8, at least 8
	unsigned count;
	unsigned used;
	unsigned maxused;
};

void pool_init(struct pool *p, const char *name, size_t itemsize, unsigned count);
void pool_done(struct pool *p);
// An item filled with 0xD0, or null (logged) when none is left.
void *pool_new(struct pool *p);
// Gives the item back, filled with 0xDF; the last freed is the next given.
void pool_del(struct pool *p, void *item);
