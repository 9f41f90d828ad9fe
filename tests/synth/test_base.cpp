// Library base: rate index, formatter, scanners, conversions, allocator,
// logger and generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "synth_helpers.h"
#include "utils/audmod.h"
#include "utils/plugin.h"
#include "utils/utils.h"

TEST(SynthRate, IndexOfKnownRatesAndRefusal)
{
	// Rates within a small tolerance match (44099 gives 7, 48010 gives 8), but 44000 and 50000 are
	// refused, as are 0, a negative rate and NaN.
	struct { double rate; int idx; } cases[] = {
		{8000.0, 0}, {44100.0, 7}, {44099.0, 7}, {48000.0, 8}, {48010.0, 8},
		{192000.0, 14}, {50000.0, -1}, {44000.0, -1}, {0.0, -1}, {-1.0, -1}, {NAN, -1},
	};
	for (auto &c : cases) {
		LogCapture log(1);
		EXPECT_EQ(audmod_rateidx(c.rate), c.idx) << c.rate;
		// "not found" must be logged for every refused rate and for no accepted one.
		EXPECT_EQ(log.has("not found"), c.idx < 0) << c.rate;
	}
	LogCapture log(1);
	audmod_rateidx(50000.0);
	EXPECT_TRUE(log.has("audmod_rateidx: 50000 (50000): not found\n")) << LogCapture::text();
	// The rate table ends with a 0 entry after its AUDMOD_NRATES rates.
	EXPECT_EQ(audmod_rates[AUDMOD_NRATES], 0);
}

static std::string fmt(const char *f, ...)
{
	char buf[512];
	va_list ap;
	va_start(ap, f);
	// The length check below shows no case here is truncated by the 512-byte buffer.
	int n = snfmt_va(buf, sizeof(buf), f, ap);
	va_end(ap);
	EXPECT_EQ(n, (int)strlen(buf));
	return buf;
}

TEST(SynthFormat, ConversionsIgnoreWidthAndTakeTheRightSize)
{
	// Width and precision are ignored: %5.2f gives the default six decimals, and %08x gives no
	// padding.
	EXPECT_EQ(fmt("%5.2f", 1.5), "1.500000");
	EXPECT_EQ(fmt("%d", -3), "-3");
	EXPECT_EQ(fmt("%d%%", 100), "100%");
	EXPECT_EQ(fmt("%08x|%u|%c", 0xbeefu, 4000000000u, 'z'), "beef|4000000000|z");
	EXPECT_EQ(fmt("%lld %zu %ld", -1234567890123LL, (size_t)7, -5L), "-1234567890123 7 -5");
	EXPECT_EQ(fmt("%s and %s", "one", (const char *)nullptr), "one and (null)");
	EXPECT_EQ(fmt("%g %e", 0.25, 2.0), "0.25 2.000000e+00");
}

TEST(SynthFormat, TruncatesLikeSnprintfAndMeasures)
{
	char buf[6];
	memset(buf, 'x', sizeof(buf));
	// The return is the full length 7, while the buffer holds only 5 characters plus the nul, as
	// snprintf does.
	EXPECT_EQ(snfmt(buf, sizeof(buf), "%s-%d", "abcd", 42), 7);
	EXPECT_STREQ(buf, "abcd-");
	EXPECT_EQ(snfmt(nullptr, 0, "%d", 12345), 5);
	buf[0] = 'q';
	// Size 0 writes nothing, not even a nul, so buf[0] keeps its 'q'.
	EXPECT_EQ(snfmt(buf, 0, "abc"), 3);
	EXPECT_EQ(buf[0], 'q');
}

static int fmt_pair(char *buf, size_t size, const union snfmt_arg *a)
{
	// Arguments come in the order of the key's conversions: %d is read into .i and %s into .p.
	return snprintf(buf, size, "<%lld/%s>", a[0].i, (const char *)a[1].p);
}

static int fmt_bare(char *buf, size_t size, const union snfmt_arg *)
{
	return snprintf(buf, size, "BARE");
}

TEST(SynthFormat, NamedConversions)
{
	// Unregistered: the brace is a plain character and no argument is taken.
	EXPECT_EQ(fmt("{nope:%d}", 7), "{nope:7}");

	snfmt_addfunc(fmt_pair, "pair:%d,%s");
	snfmt_addfunc(fmt_bare, "bare");
	snfmt_addfunc(snfmt_fp, "fp:%u,%d");
	EXPECT_EQ(fmt("a{pair:%d,%s}b", -4, "x"), "a<-4/x>b");
	// Width and length are dropped from the key but still size the argument.
	EXPECT_EQ(fmt("{pair:%5lld,%-3s}", -5000000000LL, "y"), "<-5000000000/y>");
	EXPECT_EQ(fmt("[{bare}]"), "[BARE]");
	// snfmt_fp takes a count of fraction bits and a value: 3<<19 at 20 bits is 1.5, and -(1<<25)
	// at 27 bits is -0.25.
	EXPECT_EQ(fmt("{fp:%u,%d} {fp:%u,%ld}", 20u, 3 << 19, 27u, (long)-(1L << 25)), "1.5 -0.25");
	// Output truncated inside a formatter's text still reports the full length.
	char small[4];
	// 5 counts "BARE" plus "!", although the 4-byte buffer holds only "BAR".
	EXPECT_EQ(snfmt(small, sizeof(small), "{bare}!"), 5);
	EXPECT_STREQ(small, "BAR");
	snfmt_rmfunc(fmt_pair);
	snfmt_rmfunc(fmt_bare);
	snfmt_rmfunc(snfmt_fp);
	EXPECT_EQ(fmt("{bare}"), "{bare}");
}

TEST(SynthFormatDeathTest, UnsupportedLetterStops)
{
	char buf[16];
	// An unsupported conversion letter ends the process with the message shown.
	EXPECT_DEATH(snfmt(buf, sizeof(buf), "%q", 1), "snfmt_scanpct: q: unsupported fmt");
}

TEST(SynthLog, LevelAndLength)
{
	LogCapture log(1);
	// Level 2 is above the captured level 1, so nothing is written.
	logx(2, "hidden");
	EXPECT_EQ(LogCapture::text(), "");
	logx(1, "shown %d", 1);
	EXPECT_EQ(LogCapture::text(), "shown 1\n");
	LogCapture::text().clear();
	std::string big(300, 'm');
	logx(0, "%s", big.c_str());
	// A log line is cut to 255 characters, and the newline is then added.
	EXPECT_EQ(LogCapture::text(), std::string(255, 'm') + "\n");
}

struct ScanCase {
	const char *text;
	int ok;
	const char *result;   // what was read
	const char *rest;     // what is left on success
	const char *message;  // logged on failure
};

// size is the destination limit passed to the scanner; on failure the cursor must not move and the
// case's message must be logged.
static void check_scan(int (*scan)(const char **, size_t *, char *, size_t), const ScanCase &c,
		       size_t size)
{
	LogCapture log(1);
	const char *p = c.text;
	size_t n = strlen(p);
	char dst[64] = "";
	EXPECT_EQ(scan(&p, &n, dst, size), c.ok) << c.text;
	if (c.ok) {
		EXPECT_STREQ(dst, c.result) << c.text;
		EXPECT_STREQ(p, c.rest) << c.text;
		EXPECT_EQ(n, strlen(c.rest));
	} else {
		EXPECT_EQ(p, c.text) << "cursor moved on failure: " << c.text;
		EXPECT_TRUE(log.has(c.message)) << c.text << " -> " << LogCapture::text();
	}
}

TEST(SynthScan, Strings)
{
	// With a limit of 8, the ten-digit string is too long; a tab and the byte 0x80 are both
	// refused as non-ascii.
	const ScanCase cases[] = {
		{"\"a\\\"b\" rest", 1, "a\"b", " rest", ""},
		{"\"a\\\\b\"", 1, "a\\b", "", ""},
		{"\"\"x", 1, "", "x", ""},
		{"noquote", 0, "", "", "expected '\"'"},
		{"\"open\nnext", 0, "", "", "missing terminating '\"'"},
		{"\"open\r\n", 0, "", "", "missing terminating '\"'"},
		{"\"open", 0, "", "", "missing terminating '\"'"},
		{"\"tab\there\"", 0, "", "", "non-ascii char in string"},
		{"\"\x80\"", 0, "", "", "non-ascii char in string"},
		{"\"ends\\", 0, "", "", "unterminated escape sequence"},
		{"\"0123456789\"", 0, "", "", "string too long"},
	};
	for (const auto &c : cases)
		check_scan(parse_str, c, 8);
}

TEST(SynthScan, NamesSpacesLines)
{
	// With a limit of 8, seven characters fit with the nul but eight do not; an empty name
	// succeeds and leaves the cursor in place.
	const ScanCase names[] = {
		{"ab_9 = 1", 1, "ab_9", " = 1", ""},
		{"= 1", 1, "", "= 1", ""},
		{"abcdefgh", 0, "", "", "name too long"},
		{"abcdefg", 1, "abcdefg", "", ""},
	};
	for (const auto &c : names)
		check_scan(parse_name, c, 8);

	const char *p = " \t\r# comment\nx";
	size_t n = strlen(p);
	// Skips spaces, tabs, CR and a # comment, stopping before the newline.
	EXPECT_EQ(parse_space(&p, &n), 1);
	EXPECT_STREQ(p, "\nx");
	// parse_endl consumes exactly one newline; it fails on other text and on empty input.
	EXPECT_EQ(parse_endl(&p, &n), 1);
	EXPECT_STREQ(p, "x");
	LogCapture log(1);
	EXPECT_EQ(parse_endl(&p, &n), 0);
	EXPECT_TRUE(log.has("new line expected"));
	p = "";
	n = 0;
	EXPECT_EQ(parse_endl(&p, &n), 0);
	p = "skip this\nnext";
	n = strlen(p);
	// Skips up to the newline and leaves it for parse_endl.
	parse_ignored(&p, &n);
	EXPECT_STREQ(p, "\nnext");
}

TEST(SynthScan, Decimals)
{
	// 2147483647 is the largest value accepted; "0x" reads just the 0.
	struct { const char *text; int ok; unsigned v; const char *msg; } cases[] = {
		{"2147483647", 1, 2147483647u, ""},
		{"2147483648", 0, 0, "overflow in decimal"},
		{"99999999999999999999", 0, 0, "overflow in decimal"},
		{"0x", 1, 0, ""},
		{"-1", 0, 0, "expected decmal"},
		{"", 0, 0, "expected decmal"},
	};
	for (auto &c : cases) {
		LogCapture log(1);
		const char *p = c.text;
		size_t n = strlen(p);
		unsigned v = 12345;
		EXPECT_EQ(parse_uint(&p, &n, &v), c.ok) << c.text;
		if (c.ok)
			EXPECT_EQ(v, c.v);
		else
			EXPECT_TRUE(log.has(c.msg)) << c.text;
	}
}

TEST(SynthConvert, FixedPointText)
{
	// bits is the number of fraction bits. 1 at 20 bits is 1/1048576 ≈ 0.00000095, printed as
	// 0.0000009 because the digits are cut rather than rounded; INT64_MIN at 20 bits is -2^43.
	struct { int bits; int64_t v; const char *text; } cases[] = {
		{27, 1 << 26, "0.5"}, {27, 3LL << 27, "3"}, {27, -(1 << 25), "-0.25"}, {27, 0, "0"},
		{20, FP20(64), "64"}, {20, 1, "0.0000009"}, {20, -1, "-0.0000009"},
		{0, -7, "-7"}, {20, INT64_MIN, "-8796093022208"},
	};
	for (auto &c : cases) {
		char buf[64];
		EXPECT_EQ(fptostr(buf, sizeof(buf), c.bits, c.v), (int)strlen(c.text));
		EXPECT_STREQ(buf, c.text) << c.bits << " " << c.v;
	}
	char small[3];
	// "-0.25" needs 5 characters, but the 3-byte buffer holds "-0" and the nul.
	EXPECT_EQ(fptostr(small, sizeof(small), 27, -(1 << 25)), 5);
	EXPECT_STREQ(small, "-0");
}

TEST(SynthConvert, Utf16)
{
	// The UTF-8 lengths are 1, 2 and 3 bytes for the first three characters, 4 bytes for the pair
	// D83D DE00, 3 bytes for the lone DC00, which is encoded as is, and 1 byte for z.
	const uint16_t text[] = {'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 'z', 0};
	char buf[32];
	EXPECT_EQ(u16tostr(buf, sizeof(buf), text), 1 + 2 + 3 + 4 + 3 + 1);
	EXPECT_STREQ(buf, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xB0\x80z");
	snfmt_addfunc(snfmt_su16, "su16:%p");
	EXPECT_EQ(fmt("<{su16:%p}>", text + 5), "<\xED\xB0\x80z>");
	snfmt_rmfunc(snfmt_su16);
}

TEST(SynthMemory, BlocksAreFilledTaggedAndListed)
{
	// Counts are compared against this starting value, since other tests may still hold blocks.
	unsigned long live = xmalloc_live.load();
	unsigned char *p = (unsigned char *)xmalloc(5);
	// New blocks are filled with 0xD0 rather than left uninitialised.
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(p[i], 0xD0);
	char *s = xstrdup("dup");
	EXPECT_STREQ(s, "dup");
	EXPECT_EQ(xmalloc_live.load(), live + 2);
	{
		LogCapture log(1);
		xmalloc_dump();
		EXPECT_TRUE(log.has("allocated memory blocs: \n"));
		// The dump names each live block's source file.
		EXPECT_TRUE(log.has("test_base.cpp:")) << LogCapture::text();
	}
	xfree(p);
	xfree(s);
	// xfree accepts nullptr and leaves the count unchanged.
	xfree(nullptr);
	EXPECT_EQ(xmalloc_live.load(), live);
}

TEST(SynthMemoryDeathTest, DamagedOrForeignBlocksStop)
{
	// Each death block runs in a child process; level 1 makes the failure message get logged.
	EXPECT_DEATH({
		log_level.store(1);
		char *p = (char *)xmalloc(4);
		p[4] ^= 0x55;  // the first byte of the trailer
		xfree(p);
	}, "block trailer corrupted");
	EXPECT_DEATH({
		log_level.store(1);
		char *p = (char *)xmalloc(4);
		xfree(p);
		xfree(p);
	}, "not allocated \\(double free\\?\\)");
}

TEST(SynthRandom, SharedGeneratorSequence)
{
	rnd_seed.store(RND_INIT);
	// One step of the shared generator is x * 1664525 + 1013904223, starting from RND_INIT.
	uint32_t x = RND_INIT * 1664525u + 1013904223u;
	EXPECT_EQ(rnd_next(), x);
	unsigned char b[2];
	memrnd(b, 2);
	x = x * 1664525u + 1013904223u;
	// memrnd takes the top byte of one generator step for each byte it fills.
	EXPECT_EQ(b[0], x >> 24);
	x = x * 1664525u + 1013904223u;
	EXPECT_EQ(b[1], x >> 24);
	EXPECT_EQ(rnd_seed.load(), x);
}

TEST(SynthRandomThreads, ConcurrentDrawsLoseNoStep)
{
	// Four threads draw; the state must end where as many single steps lead.
	rnd_seed.store(RND_INIT);
	const int per = 20000;
	std::vector<std::thread> t;
	// 80000 draws in all; if a concurrent update lost a step, the final state would differ from
	// the serial result.
	for (int i = 0; i < 4; i++)
		t.emplace_back([] { for (int k = 0; k < per; k++) rnd_next(); });
	for (auto &th : t)
		th.join();
	uint32_t x = RND_INIT;
	for (int k = 0; k < 4 * per; k++)
		x = x * 1664525u + 1013904223u;
	EXPECT_EQ(rnd_seed.load(), x);
}
