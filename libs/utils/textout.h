// A text written into a buffer of fixed size. What does not fit is counted
// but not stored, as snprintf does, so that a first pass can size the buffer.
#pragma once

#include <cstddef>

struct textout {
	char *buf;
	size_t size;
	size_t pos;
};

static inline void textout_put(struct textout *o, char c)
{
	if (o->pos + 1 < o->size)
		o->buf[o->pos] = c;
	o->pos++;
}

// Terminates the text, cut short where it did not fit; returns its full length.
static inline int textout_end(struct textout *o)
{
	if (o->size > 0)
		o->buf[o->pos < o->size ? o->pos : o->size - 1] = 0;
	return (int)o->pos;
}
