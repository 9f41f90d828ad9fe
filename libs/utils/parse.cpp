// Scanners of the library's line-oriented texts, and text conversions.
#include <cstdio>
#include <cstring>

#include "utils/textout.h"
#include "utils/utils.h"

// Consumes everything up to the next '\n' but not the newline itself, so a following parse_endl or
// blank-line check still sees the line end; it succeeds even when the text runs out first.
int parse_ignored(const char **p, size_t *n)
{
	while (*n > 0 && **p != '\n') {
		(*p)++;
		(*n)--;
	}
	return 1;
}

int parse_space(const char **p, size_t *n)
{
	while (*n > 0 && (**p == ' ' || **p == '\t' || **p == '\r')) {
		(*p)++;
		(*n)--;
	}
	// A '#' after the blanks opens a comment that runs to the line end, so "x = 1  # note\n" scans
	// as "x = 1\n".
	if (*n > 0 && **p == '#')
		parse_ignored(p, n);
	return 1;
}

int parse_endl(const char **p, size_t *n)
{
	parse_space(p, n);
	// Blanks and a trailing comment are consumed first; an empty rest of text counts as a missing
	// newline too.
	if (*n == 0 || **p != '\n') {
		logx(1, "new line expected");
		return 0;
	}
	(*p)++;
	(*n)--;
	return 1;
}

static int is_namechar(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
	       (c >= '0' && c <= '9') || c == '_';
}

// Zero name characters still succeed with an empty dst, so callers must notice an empty result
// themselves.
int parse_name(const char **p, size_t *n, char *dst, size_t size)
{
	const char *s = *p;
	size_t left = *n, len = 0;

	while (left > 0 && is_namechar(*s)) {
		// Keeps a byte for the terminator: with size 48 at most 47 characters fit, and the 48th
		// fails with the cursor left where it was.
		if (len + 1 >= size) {
			logx(1, "name too long");
			return 0;
		}
		dst[len++] = *s++;
		left--;
	}
	if (size > 0)
		dst[len] = 0;
	*p = s;
	*n = left;
	return 1;
}

int parse_str(const char **p, size_t *n, char *dst, size_t size)
{
	const char *s = *p;
	size_t left = *n, len = 0;
	unsigned char c;

	// All work is done on the copies s and left, so on any failure *p and *n are untouched.
	if (left == 0 || *s != '"') {
		logx(1, "expected '\"'");
		return 0;
	}
	s++;
	left--;
	for (;;) {
		if (left == 0 || *s == '\n' || *s == '\r') {
			logx(1, "missing terminating '\"'");
			return 0;
		}
		c = (unsigned char)*s;
		if (c == '"') {
			s++;
			left--;
			break;
		}
		if (c == '\\') {
			if (left == 1) {
				logx(1, "unterminated escape sequence");
				return 0;
			}
			s++;
			left--;
			c = (unsigned char)*s;
		}
		// Only printable ASCII 0x20..0x7E is kept, escaped or not, so UTF-8 text in quotes is
		// rejected.
		if (c < ' ' || c >= 127) {
			logx(1, "non-ascii char in string");
			return 0;
		}
		if (len + 1 >= size) {
			logx(1, "string too long");
			return 0;
		}
		dst[len++] = (char)c;
		s++;
		left--;
	}
	dst[len] = 0;
	*p = s;
	*n = left;
	return 1;
}

int parse_uint(const char **p, size_t *n, unsigned int *out)
{
	const char *s = *p;
	size_t left = *n;
	unsigned long v = 0;

	if (left == 0 || *s < '0' || *s > '9') {
		logx(1, "expected decmal");
		return 0;
	}
	while (left > 0 && *s >= '0' && *s <= '9') {
		v = v * 10 + (unsigned long)(*s - '0');
		// The check runs after each digit: "2147483647" passes, "2147483648" fails on its last
		// digit.
		if (v > 2147483647UL) {
			logx(1, "overflow in decimal");
			return 0;
		}
		s++;
		left--;
	}
	*out = (unsigned int)v;
	*p = s;
	*n = left;
	return 1;
}

int u16tostr(char *buf, size_t size, const uint16_t *text)
{
	struct textout o = {buf, size, 0};
	const uint16_t *s = text;

	while (s && *s) {
		uint32_t c = *s++;
		// A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
		// (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate falls through and is written as a
		// three-byte sequence.
		if (c >= 0xD800 && c < 0xDC00 && *s >= 0xDC00 && *s < 0xE000) {
			c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t)(*s++ - 0xDC00);
		}
		if (c < 0x80) {
			textout_put(&o, (char)c);
		} else if (c < 0x800) {
			textout_put(&o, (char)(0xC0 | (c >> 6)));
			textout_put(&o, (char)(0x80 | (c & 0x3F)));
		} else if (c < 0x10000) {
			textout_put(&o, (char)(0xE0 | (c >> 12)));
			textout_put(&o, (char)(0x80 | ((c >> 6) & 0x3F)));
			textout_put(&o, (char)(0x80 | (c & 0x3F)));
		} else {
			textout_put(&o, (char)(0xF0 | (c >> 18)));
			textout_put(&o, (char)(0x80 | ((c >> 12) & 0x3F)));
			textout_put(&o, (char)(0x80 | ((c >> 6) & 0x3F)));
			textout_put(&o, (char)(0x80 | (c & 0x3F)));
		}
	}
	// Returns the full length even when cut short, so a call with size 0 only measures.
	return textout_end(&o);
}

int fptostr(char *buf, size_t size, int bits, int64_t value)
{
	struct textout o = {buf, size, 0};
	unsigned __int128 mag, frac, mask;
	char digits[24];
	int ndig, i;
	unsigned long long ip;

	if (bits < 0)
		bits = 0;
	if (bits > 63)
		bits = 63;
	if (value < 0) {
		textout_put(&o, '-');
		// Negating value + 1 avoids overflow for the most negative int64_t, whose magnitude is
		// then 2^63.
		mag = (unsigned __int128)(-(value + 1)) + 1;
	} else {
		mag = (unsigned __int128)value;
	}
	mask = ((unsigned __int128)1 << bits) - 1;
	ip = (unsigned long long)(mag >> bits);
	frac = mag & mask;
	snprintf(digits, sizeof(digits), "%llu", ip);
	for (i = 0; digits[i]; i++)
		textout_put(&o, digits[i]);
	// This is ceil(bits * log10 2), 5050446 / 2^24 being about 0.30103: 27 fraction bits give at
	// most 9 digits.
	ndig = (int)(((long long)bits * 5050446 + 0xFFFFFF) >> 24);
	if (frac != 0 && ndig > 0) {
		textout_put(&o, '.');
		// Digits stop once the fraction is exact, so no trailing zeros appear: bits 27 and value 3
		// << 26 print "1.5". Digits past ndig are cut off, not rounded.
		for (i = 0; i < ndig && frac != 0; i++) {
			frac *= 10;
			// frac is below 2^bits before the multiply, so frac >> bits is a single digit 0..9.
			textout_put(&o, (char)('0' + (int)(frac >> bits)));
			frac &= mask;
		}
	}
	return textout_end(&o);
}
