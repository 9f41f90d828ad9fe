/*
 * Hands out fixed-size items from one block made at init, with no allocation afterwards. Free
 * items form a singly linked list through their first word: pool_new pops the head, pool_del
 * pushes an item back on it, and used and maxused count the live items and their peak. pool_done
 * warns of items never given back before freeing the block.
 */
#include "synth/pool.h"

#include <cstring>

#include "utils/utils.h"

void pool_init(struct pool *p, const char *name, size_t itemsize, unsigned count)
{
	// Example: 13 bytes round up to 16, and 3 bytes round to 8 through the floor below.
	size_t sz = (itemsize + 7) & ~(size_t)7;

	if (sz < 8)
		sz = 8;
	p->name = name;
	p->itemsize = sz;
	p->count = count;
	p->used = 0;
	p->maxused = 0;
	p->freelist = nullptr;
	p->data = count ? (unsigned char *)xmalloc(sz * count) : nullptr;
	// Thread the free list so that the first item is given first.
	for (unsigned i = count; i > 0; i--) {
		void *item = p->data + (size_t)(i - 1) * sz;
		memcpy(item, &p->freelist, sizeof(void *));
		p->freelist = item;
	}
}

void pool_done(struct pool *p)
{
	if (p->used > 0)
		logx(1, "%s: WARNING: %u items still allocated", p->name, p->used);
	if (p->data)
		xfree(p->data);
	p->data = nullptr;
	p->freelist = nullptr;
	p->count = p->used = 0;
}

void *pool_new(struct pool *p)
{
	void *item = p->freelist;

	if (item == nullptr) {
		logx(1, "%s: pool empty", p->name);
		return nullptr;
	}
	// The link to the next free item is read before the fill overwrites it.
	memcpy(&p->freelist, item, sizeof(void *));
	memset(item, 0xD0, p->itemsize);
	p->used++;
	if (p->used > p->maxused)
		p->maxused = p->used;
	return item;
}

void pool_del(struct pool *p, void *item)
{
	// Nothing is out, so the item is refused and left unchanged.
	if (p->used == 0) {
		logx(1, "%s: pool is full", p->name);
		return;
	}
	memset(item, 0xDF, p->itemsize);
	memcpy(item, &p->freelist, sizeof(void *));
	p->freelist = item;
	p->used--;
}
