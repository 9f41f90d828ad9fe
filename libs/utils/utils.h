// Base of the synthesizer library: levelled logger, printf-like formatter
// with named formatters, line scanners, text conversions, the debug
// allocator and the shared random generator. Nothing here depends on the
// rest of the system; the library takes no locks.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "utils/fixed.h"

/*
 * Logger. Level 0 always passes, 1 errors and warnings, 2 progress, 3
 * per-event traces. Messages above log_level are dropped.
 */
typedef void (*log_func_t)(const char *buf, size_t len);

extern std::atomic<int> log_level;
extern std::atomic<log_func_t> log_func;

#define LOG_MAXLEN 256

void logx(int level, const char *fmt, ...);
void log_stderr(const char *buf, size_t len);

/*
 * Formatter: snprintf-like, with %[flags][len]{a,e,f,g,c,d,u,x,p,s} where
 * flags, width and precision are read and ignored, and named conversions
 * such as "{fp:%u,%d}" dispatched to registered formatters.
 */
union snfmt_arg {
	long long i;
	unsigned long long u;
	double f;
	const void *p;
};

#define SNFMT_NARG 8
#define SNFMT_KEYLEN 64

// Writes within size (may be 0) and returns the length it would write.
typedef int (*snfmt_func_t)(char *buf, size_t size, const union snfmt_arg *args);

int snfmt(char *buf, size_t size, const char *fmt, ...);
int snfmt_va(char *buf, size_t size, const char *fmt, va_list ap);
void snfmt_addfunc(snfmt_func_t fn, const char *key);
void snfmt_rmfunc(snfmt_func_t fn);

// Ready-made formatters: "fp:%u,%d" (bits, value) and "su16:%p".
int snfmt_fp(char *buf, size_t size, const union snfmt_arg *args);
int snfmt_su16(char *buf, size_t size, const union snfmt_arg *args);

/*
 * Scanners over a cursor and the count of characters left; both advance on
 * success. They return 1 on success and 0 after a level-1 message.
 */
int parse_ignored(const char **p, size_t *n);
int parse_space(const char **p, size_t *n);
int parse_endl(const char **p, size_t *n);
int parse_name(const char **p, size_t *n, char *dst, size_t size);
int parse_str(const char **p, size_t *n, char *dst, size_t size);
int parse_uint(const char **p, size_t *n, unsigned int *out);

/*
 * Conversions; both return the full length like snprintf.
 */
int u16tostr(char *buf, size_t size, const uint16_t *text);
int fptostr(char *buf, size_t size, int bits, int64_t value);

/*
 * Debug allocator: every block is tagged with its source location, guarded
 * by a random trailer and kept in a list of live blocks. A failed
 * allocation, a damaged trailer or a foreign pointer stops the process.
 */
#define UTILS_STR2(x) #x
#define UTILS_STR(x) UTILS_STR2(x)
#ifdef __FILE_NAME__
#define UTILS_TAG __FILE_NAME__ ":" UTILS_STR(__LINE__)
#else
#define UTILS_TAG __FILE__ ":" UTILS_STR(__LINE__)
#endif

#define xmalloc(size) xmalloc_debug((size), UTILS_TAG)
#define xfree(p) xfree_debug(p)
#define xstrdup(s) xstrdup_debug((s), UTILS_TAG)

void *xmalloc_debug(size_t size, const char *tag);
void xfree_debug(void *p);
char *xstrdup_debug(const char *s, const char *tag);
void xmalloc_dump(void);
[[noreturn]] void xabort(void);

// Number of blocks handed out so far and of blocks live now; lets tests
// show that a code path allocates nothing.
extern std::atomic<unsigned long> xmalloc_count;
extern std::atomic<unsigned long> xmalloc_live;

/*
 * The library's one random generator: x <- 1664525 x + 1013904223 (mod 2^32)
 * starting at 1989123, shared by the wave lookup, the random LFO shapes and
 * memrnd. Advanced atomically, so instances on several threads never lose
 * or repeat a step through a torn update.
 */
#define RND_INIT 1989123u

extern std::atomic<uint32_t> rnd_seed;

uint32_t rnd_next(void);
void memrnd(void *buf, size_t len);
