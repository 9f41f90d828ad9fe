// Debug allocator and the library's random generator.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "utils/outq.h"
#include "utils/utils.h"

std::atomic<uint32_t> rnd_seed{RND_INIT};
std::atomic<unsigned long> xmalloc_count{0};
std::atomic<unsigned long> xmalloc_live{0};

uint32_t rnd_next(void)
{
	uint32_t x = rnd_seed.load(std::memory_order_relaxed), y;

	do {
		y = x * 1664525u + 1013904223u;
	} while (!rnd_seed.compare_exchange_weak(x, y, std::memory_order_relaxed));
	return y;
}

void memrnd(void *buf, size_t len)
{
	unsigned char *p = (unsigned char *)buf;

	for (size_t i = 0; i < len; i++)
		p[i] = (unsigned char)(rnd_next() >> 24);
}

#define GUARD_LEN 8

struct xblock {
	struct xblock *next;
	const char *tag;
	size_t size;
	unsigned char guard[GUARD_LEN];
};

static_assert(sizeof(struct xblock) % 16 == 0, "caller's bytes stay aligned");

/*
 * The live list is touched only by allocation and release, which happen at
 * load, init, start, stop and done, never while rendering. Plug-in instances
 * may be created on several host threads at once, so the list is guarded.
 */
static struct xblock *xblock_list;
static std::mutex xblock_mtx;

// What was said before the stop (why it stops) is written first.
[[noreturn]] void xabort(void)
{
	outq_flush(1000);
	abort();
}

void *xmalloc_debug(size_t size, const char *tag)
{
	struct xblock *b;
	unsigned char *data;

	if (size > SIZE_MAX - sizeof(struct xblock) - GUARD_LEN ||
	    (b = (struct xblock *)malloc(sizeof(struct xblock) + size + GUARD_LEN)) == nullptr) {
		logx(1, "xmalloc: failed to allocate %zu bytes", size);
		xabort();
	}
	b->tag = tag;
	b->size = size;
	memrnd(b->guard, GUARD_LEN);
	data = (unsigned char *)(b + 1);
	memset(data, 0xD0, size);
	memcpy(data + size, b->guard, GUARD_LEN);
	{
		std::lock_guard<std::mutex> lock(xblock_mtx);
		b->next = xblock_list;
		xblock_list = b;
	}
	xmalloc_count.fetch_add(1, std::memory_order_relaxed);
	xmalloc_live.fetch_add(1, std::memory_order_relaxed);
	return data;
}

void xfree_debug(void *p)
{
	struct xblock *b, **link;
	unsigned char *data;

	if (p == nullptr)
		return;
	{
		std::lock_guard<std::mutex> lock(xblock_mtx);
		for (link = &xblock_list; (b = *link) != nullptr; link = &b->next) {
			if ((void *)(b + 1) == p)
				break;
		}
		if (b == nullptr) {
			logx(1, "xfree: %s: %p: not allocated (double free?)", "?", p);
			xabort();
		}
		data = (unsigned char *)p;
		if (memcmp(data + b->size, b->guard, GUARD_LEN) != 0) {
			logx(1, "xfree: %s: block trailer corrupted", b->tag);
			xabort();
		}
		*link = b->next;
	}
	memset(data, 0xDF, b->size);
	free(b);
	xmalloc_live.fetch_sub(1, std::memory_order_relaxed);
}

char *xstrdup_debug(const char *s, const char *tag)
{
	size_t n = strlen(s) + 1;
	char *d = (char *)xmalloc_debug(n, tag);

	memcpy(d, s, n);
	return d;
}

void xmalloc_dump(void)
{
	std::lock_guard<std::mutex> lock(xblock_mtx);

	if (xblock_list == nullptr)
		return;
	logx(1, "allocated memory blocs: ");
	for (struct xblock *b = xblock_list; b != nullptr; b = b->next)
		logx(1, "%s", b->tag);
}
