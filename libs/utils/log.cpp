// Levelled logger and the snprintf-like formatter with named conversions.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utils/outq.h"
#include "utils/textout.h"
#include "utils/utils.h"

// Messages whose level is above this value are dropped before any formatting; read relaxed on each
// call.
std::atomic<int> log_level{0};
// Receives each finished line, newline included and with no terminating NUL.
std::atomic<log_func_t> log_func{log_stderr};

// Through the image's queue of printed lines: the audio thread logs too.
void log_stderr(const char *buf, size_t len)
{
	// errno is saved and restored so that a log call placed between a failing system call and the
	// caller's check of errno leaves the error intact.
	int e = errno;
	outq_put(2, buf, len);
	errno = e;
}

void logx(int level, const char *fmt, ...)
{
	char buf[LOG_MAXLEN];
	va_list ap;
	int n;

	if (level > log_level.load(std::memory_order_relaxed))
		return;
	va_start(ap, fmt);
	n = snfmt_va(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	if (n < 0)
		n = 0;
	// The count is capped one short of the buffer so the newline always fits at buf[n]; a message
	// that fills the buffer loses its last character to it.
	if (n > LOG_MAXLEN - 1)
		n = LOG_MAXLEN - 1;
	buf[n] = '\n';
	log_func.load(std::memory_order_relaxed)(buf, (size_t)n + 1);
}

/*
 * Registered named formatters, newest first. They are added and removed by
 * the modules' load and unload, outside audio processing; the head is atomic
 * so a reader never sees a half-linked node.
 */
struct snfmt_node {
	struct snfmt_node *next;
	snfmt_func_t fn;
	char key[SNFMT_KEYLEN];
};

static std::atomic<struct snfmt_node *> snfmt_list{nullptr};

void snfmt_addfunc(snfmt_func_t fn, const char *key)
{
	struct snfmt_node *n;

	// A key too long to store with its terminator is silently not registered.
	if (strlen(key) >= SNFMT_KEYLEN)
		return;
	// Plain malloc: registrations outlive the modules' debug-block lists.
	n = (struct snfmt_node *)malloc(sizeof(*n));
	if (n == nullptr)
		return;
	n->fn = fn;
	strcpy(n->key, key);
	// The node is complete before the head is stored, so a reader walking the list never follows
	// an unset next.
	n->next = snfmt_list.load();
	snfmt_list.store(n);
}

void snfmt_rmfunc(snfmt_func_t fn)
{
	struct snfmt_node *n, *prev = nullptr;

	// Only the first node holding fn is removed; a function registered under several keys needs
	// one call per key.
	for (n = snfmt_list.load(); n != nullptr; prev = n, n = n->next) {
		if (n->fn == fn) {
			if (prev)
				prev->next = n->next;
			else
				snfmt_list.store(n->next);
			free(n);
			return;
		}
	}
}

static snfmt_func_t snfmt_lookup(const char *key)
{
	for (struct snfmt_node *n = snfmt_list.load(); n != nullptr; n = n->next) {
		// The list runs newest first, so a later registration of the same key hides an earlier
		// one.
		if (strcmp(n->key, key) == 0)
			return n->fn;
	}
	return nullptr;
}

static char *out_room(struct textout *o, size_t *room)
{
	if (o->pos < o->size) {
		*room = o->size - o->pos;
		return o->buf + o->pos;
	}
	*room = 0;
	return nullptr;
}

template <typename T>
static void out_printf(struct textout *o, const char *f, T v)
{
	size_t room;
	char *p = out_room(o, &room);
	int n = snprintf(p, room, f, v);
	// pos advances by the count snprintf reports, which may pass size when output is cut; out_room
	// then gives null and room 0, which snprintf accepts and only counts.
	if (n > 0)
		o->pos += (size_t)n;
}

/*
 * Reads one conversion after its '%': flags, width and precision (ignored),
 * an optional length, the letter. Returns the length read.
 */
static size_t snfmt_scanpct(const char *f, int *is64, char *letter)
{
	const char *s = f;

	// Flags, width and precision are skipped, not applied: "%08llx" reads as 64-bit 'x' and
	// returns 6, printing without padding.
	while (*s == ' ' || *s == '#' || *s == '+' || *s == '-' || *s == '.' ||
	       (*s >= '0' && *s <= '9'))
		s++;
	*is64 = 0;
	if (s[0] == 'l' && s[1] == 'l') {
		*is64 = 1;
		s += 2;
	} else if (*s == 'l' || *s == 'j' || *s == 't' || *s == 'z') {
		*is64 = 1;
		s++;
	}
	// Only these ten letters are known; 'i', 'o' or a bare '%' at the end of the string stop the
	// process.
	switch (*s) {
	case 'a': case 'e': case 'f': case 'g': case 'c': case 'd':
	case 'u': case 'x': case 'p': case 's':
		*letter = *s;
		return (size_t)(s + 1 - f);
	default:
		// A programming error in a format string of the library itself.
		char msg[64];
		int n = snprintf(msg, sizeof(msg), "%s: %c: unsupported fmt\n", "snfmt_scanpct", *s);
		outq_put(2, msg, n < 0 ? 0 : n < (int)sizeof(msg) ? (size_t)n : sizeof(msg) - 1);
		xabort();
	}
}

static union snfmt_arg snfmt_take(va_list *ap, int is64, char letter)
{
	union snfmt_arg a;

	// Zeroed first so every member holds defined bits whatever the letter.
	a.u = 0;
	switch (letter) {
	case 'a': case 'e': case 'f': case 'g':
		a.f = va_arg(*ap, double);
		break;
	case 'c':
		a.i = va_arg(*ap, int);
		break;
	case 'd':
		// Signed and unsigned values are widened to 64 bits here so that snfmt_put needs a single
		// printing path per letter.
		a.i = is64 ? va_arg(*ap, long long) : va_arg(*ap, int);
		break;
	case 'u': case 'x':
		a.u = is64 ? va_arg(*ap, unsigned long long) : va_arg(*ap, unsigned int);
		break;
	case 'p':
		a.p = va_arg(*ap, const void *);
		break;
	case 's':
		a.p = va_arg(*ap, const char *);
		break;
	}
	return a;
}

static void snfmt_put(struct textout *o, char letter, union snfmt_arg a)
{
	switch (letter) {
	case 'a': out_printf(o, "%a", a.f); break;
	case 'e': out_printf(o, "%e", a.f); break;
	case 'f': out_printf(o, "%f", a.f); break;
	case 'g': out_printf(o, "%g", a.f); break;
	case 'c': out_printf(o, "%c", (int)a.i); break;
	case 'd': out_printf(o, "%lld", a.i); break;
	case 'u': out_printf(o, "%llu", a.u); break;
	case 'x': out_printf(o, "%llx", a.u); break;
	case 'p': out_printf(o, "%p", a.p); break;
	// A null string prints as "(null)".
	case 's': out_printf(o, "%s", a.p ? (const char *)a.p : "(null)"); break;
	}
}

static int is_namechar(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
	       (c >= '0' && c <= '9') || c == '_';
}

/*
 * Parses a named conversion starting after '{'. On success fills the key,
 * the letters and sizes of its conversions and returns the length consumed
 * up to and including '}'; returns 0 when it is not one.
 */
static size_t snfmt_scankey(const char *f, char *key, char *letters, int *sizes, int *nargs)
{
	const char *s = f;
	size_t k = 0;

	*nargs = 0;
	while (is_namechar(*s)) {
		if (k + 1 >= SNFMT_KEYLEN)
			return 0;
		key[k++] = *s++;
	}
	if (k == 0)
		return 0;
	// A bare "{name}" takes no arguments and its key is just the name.
	if (*s == '}') {
		key[k] = 0;
		return (size_t)(s + 1 - f);
	}
	if (*s != ':')
		return 0;
	if (k + 1 >= SNFMT_KEYLEN)
		return 0;
	// The key is the name plus each conversion's letter with flags dropped: "{fp:%08u,%d}" is
	// looked up as "fp:%u,%d".
	key[k++] = *s++;
	for (;;) {
		int is64;
		char letter;
		if (*s != '%' || *nargs == SNFMT_NARG)
			return 0;
		s++;
		// An unsupported letter here aborts too, even inside braces.
		s += snfmt_scanpct(s, &is64, &letter);
		if (k + 2 >= SNFMT_KEYLEN)
			return 0;
		key[k++] = '%';
		key[k++] = letter;
		letters[*nargs] = letter;
		sizes[*nargs] = is64;
		(*nargs)++;
		if (*s == '}')
			break;
		if (*s != ',')
			return 0;
		if (k + 1 >= SNFMT_KEYLEN)
			return 0;
		key[k++] = *s++;
	}
	key[k] = 0;
	return (size_t)(s + 1 - f);
}

int snfmt_va(char *buf, size_t size, const char *fmt, va_list ap0)
{
	struct textout o = {buf, size, 0};
	const char *f = fmt;
	va_list ap;

	// Works on a copy, so the caller's list stays usable after the call.
	va_copy(ap, ap0);
	while (*f) {
		if (*f == '%') {
			int is64;
			char letter;
			if (f[1] == '%') {
				textout_put(&o, '%');
				f += 2;
				continue;
			}
			f++;
			f += snfmt_scanpct(f, &is64, &letter);
			snfmt_put(&o, letter, snfmt_take(&ap, is64, letter));
			continue;
		}
		if (*f == '{') {
			char key[SNFMT_KEYLEN], letters[SNFMT_NARG];
			int sizes[SNFMT_NARG], nargs;
			size_t len = snfmt_scankey(f + 1, key, letters, sizes, &nargs);
			// A '{' that does not parse, or whose key is not registered, is copied as plain text,
			// and its arguments stay in the list for the conversions that follow.
			snfmt_func_t fn = len ? snfmt_lookup(key) : nullptr;
			if (fn) {
				union snfmt_arg args[SNFMT_NARG];
				size_t room;
				char *p;
				int n;
				for (int i = 0; i < nargs; i++)
					args[i] = snfmt_take(&ap, sizes[i], letters[i]);
				p = out_room(&o, &room);
				// Once the buffer is full the formatter is handed null and room 0; a return of
				// zero or less adds nothing.
				n = fn(p, room, args);
				if (n > 0)
					o.pos += (size_t)n;
				f += 1 + len;
				continue;
			}
		}
		textout_put(&o, *f++);
	}
	va_end(ap);
	return textout_end(&o);
}

int snfmt(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = snfmt_va(buf, size, fmt, ap);
	va_end(ap);
	return n;
}

int snfmt_fp(char *buf, size_t size, const union snfmt_arg *args)
{
	// Reads the first argument through its unsigned member and the second through its signed one.
	return fptostr(buf, size, (int)args[0].u, args[1].i);
}

int snfmt_su16(char *buf, size_t size, const union snfmt_arg *args)
{
	// The argument's pointer member is read as the address of 16-bit units.
	return u16tostr(buf, size, (const uint16_t *)args[0].p);
}
