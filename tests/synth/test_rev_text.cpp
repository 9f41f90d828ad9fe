// Room reverb: value texts, typed values, and the settings text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rev/rev.h"
#include "utils/plugin.h"
#include "utils/utils.h"

namespace {

// Checks the room reverb's text handling through its plugin ops: printing one control value,
// parsing a typed value, writing all settings as text, and reading that text back. The helpers
// below wrap those ops on fixed-size buffers. Level1Log sends level-1 log lines into g_log, so
// restore's error messages can be compared as exact strings. Restore is called with no reverb
// instance, so the text work needs no running reverb.
std::string g_log;

// Appends the raw bytes with nothing added, so each expected log text carries its own newlines.
void capture(const char *buf, size_t len)
{
	g_log.append(buf, len);
}

// Collects level-1 log lines while alive.
struct Level1Log {
	int level;
	log_func_t func;
	// Saves the current level and sink before taking them over; the destructor puts both back, so
	// other tests keep their own logging.
	Level1Log() : level(log_level.load()), func(log_func.load())
	{
		g_log.clear();
		log_level = 1;
		log_func = capture;
	}
	~Level1Log()
	{
		log_level = level;
		log_func = func;
	}
};

// The 'x' fill means an empty or short text only comes back as such if printval wrote its
// terminator into the buffer.
std::string printval(int c, int v)
{
	char out[PLUGIN_NAMELEN];
	memset(out, 'x', sizeof(out));
	rev_plugin_ops.printval(c, v, out);
	return out;
}

// ok is restore's result: on success, the number of bytes read (the whole text, or up to a '['
// line); not positive on failure.
struct Restored {
	int ok;
	char name[PLUGIN_NAMELEN];
	int vals[REV_NCTLS];
};

// The cases below expect every setting not read to hold its default and the name to be "Default",
// so r needs no initialising here.
Restored restore(const std::string &text)
{
	Restored r;
	r.ok = rev_plugin_ops.restore(nullptr, r.name, r.vals, text.data(), (int)text.size());
	return r;
}

// Runs dump twice: with no buffer to learn the length n, then into n + 1 bytes filled with '#'.
// The second call must report the same n, and the string stops at n so the terminator is left out.
std::string dump(const char *name, const int *vals)
{
	int n = rev_plugin_ops.dump(nullptr, name, vals, nullptr);
	std::vector<char> buf((size_t)n + 1, '#');
	EXPECT_EQ(rev_plugin_ops.dump(nullptr, name, vals, buf.data()), n);
	return std::string(buf.data(), (size_t)n);
}

// In control-index order; dump writes these as, for example, "mix = 83" and "pan = center".
const int kDefaults[REV_NCTLS] = {0, 83, 27, 1, 8, 0, 82, 83, 0};

}  // namespace

TEST(SynthRevText, PrintedValues)
{
	struct {
		int ctl, val;
		const char *text;
	} cases[] = {
		{REV_MIX, 83, "76%"},         {REV_MIX, 64, "50%"},
		{REV_MIX, 0, "0.00%"},        {REV_MIX, 127, "100.00%"},
		{REV_DEPTH, 40, "19.5%"},     {REV_DEPTH, 41, "21%"},
		{REV_DECAY, 82, "1.48 s"},    {REV_DECAY, 64, "1.00 s"},
		{REV_DECAY, 0, "0.250 s"},    {REV_DECAY, 127, "4.00 s"},
		{REV_LO_CUT, 0, "Disabled"},  {REV_LO_CUT, 1, "20.0 Hz"},
		{REV_LO_CUT, 64, "100 Hz"},   {REV_LO_CUT, 127, "500 Hz"},
		{REV_HI_FREQ, 0, "25.0%"},    {REV_HI_FREQ, 64, "62.5%"},
		{REV_HI_FREQ, 127, "100.0%"}, {REV_PAN, 0, "-100% (L)"},
		{REV_PAN, 8, "0% (Center)"},  {REV_PAN, 9, "+12.5% (R)"},
		{REV_DIST, 0, "0% (Front)"},  {REV_DIST, 4, "100% (Back)"},
		{REV_MODEL, 1, "Medium"},     {REV_BYPASS, 0, "0"},
		{REV_BYPASS, 5, "1"},         {REV_BYPASS, -1, "1"},
		// Out of range: clamped, never a table index.
		{REV_MIX, 1000, "100.00%"},   {REV_DECAY, -7, "0.250 s"},
		{REV_PAN, 17, "+100% (R)"},   {REV_MODEL, INT32_MIN, "Small"},
		// Not a control of the reverb.
		{9, 5, "005"},                {-1, 42, "042"},
	};
	for (auto &c : cases)
		EXPECT_EQ(printval(c.ctl, c.val), c.text) << c.ctl << " " << c.val;

	// Every table text fits and rises with its index.
	for (int c : {REV_MIX, REV_DECAY, REV_HI_FREQ, REV_LO_CUT})
		for (int v = 0; v < 128; v++) {
			// Each text must leave room for its terminator, and neighbouring values must print
			// differently so that no two steps read the same.
			std::string t = printval(c, v);
			ASSERT_FALSE(t.empty());
			ASSERT_LT(t.size(), (size_t)PLUGIN_NAMELEN);
			if (v > 0)
				ASSERT_NE(t, printval(c, v - 1)) << c << " " << v;
		}
}

TEST(SynthRevText, TypedValuesSnapToTheNearestStep)
{
	struct {
		int ctl;
		const char *text;
		int ok, val;
	} cases[] = {
		{REV_MIX, "50", 1, 64},        {REV_MIX, "76%", 1, 83},
		{REV_DECAY, "1", 1, 64},       {REV_DECAY, "1.48 s", 1, 82},
		{REV_DECAY, "99", 1, 127},     {REV_LO_CUT, "1000", 1, 127},
		{REV_LO_CUT, "0", 1, 0},       {REV_LO_CUT, "20", 1, 1},
		{REV_PAN, "-300", 1, 0},       {REV_PAN, "12.5", 1, 9},
		{REV_PAN, "+100", 1, 16},      {REV_DIST, "50", 1, 2},
		{REV_HI_FREQ, "62.5", 1, 64},  {REV_BYPASS, "7", 1, 1},
		{REV_BYPASS, "0", 1, 0},       {REV_BYPASS, "-2", 1, 1},
		{REV_MODEL, "m", 1, 1},        {REV_MODEL, "Large hall", 1, 2},
		{REV_MODEL, " S m a", 1, 0},   {REV_MODEL, "MEDIUMS", 1, 1},
		{REV_MODEL, "", 0, -9},        {REV_MODEL, "  ", 0, -9},
		{REV_MODEL, "tiny", 0, -9},    {REV_MIX, "", 0, -9},
		{REV_MIX, "loud", 0, -9},      {REV_MIX, "-", 0, -9},
		{REV_DECAY, ".", 0, -9},       {9, "5", 0, -9},
	};
	for (auto &c : cases) {
		// Starting at -9 lets the failing cases check that scanval leaves the value untouched.
		int v = -9;
		EXPECT_EQ(rev_plugin_ops.scanval(c.ctl, &v, c.text) != 0, c.ok != 0) << c.ctl << " '" << c.text << "'";
		EXPECT_EQ(v, c.val) << c.ctl << " '" << c.text << "'";
	}
	// Each printed text reads back as its own value, except "Disabled",
	// which is no number (typing 0 selects it).
	for (int c = 0; c < REV_NCTLS; c++) {
		struct plugin_ctlinfo ci;
		rev_plugin_ops.ctlinfo(c, &ci);
		for (int v = 0; v < ci.max; v++) {
			int back = -1;
			int ok = rev_plugin_ops.scanval(c, &back, printval(c, v).c_str());
			// Lo cut 0 prints "Disabled", which scanval does not take as a number.
			if (c == REV_LO_CUT && v == 0) {
				EXPECT_FALSE(ok);
				continue;
			}
			ASSERT_TRUE(ok) << c << " " << v;
			ASSERT_EQ(back, v) << c << " " << printval(c, v);
		}
	}
}

TEST(SynthRevText, DumpOfTheDefaults)
{
	EXPECT_EQ(dump("Default", kDefaults),
		  "name = \"Default\"\n"
		  "bypass = 0\n"
		  "mix = 83\n"
		  "depth = 27\n"
		  "model = medium\n"
		  "pan = center\n"
		  "dist = d100\n"
		  "decay = 82\n"
		  "hi_freq = 83\n"
		  "lo_cut = 0\n");
	// Values outside their range are written clamped.
	int v[REV_NCTLS] = {3, 200, -1, 9, 40, -2, 82, 83, 128};
	std::string t = dump("x", v);
	EXPECT_NE(t.find("bypass = 1\n"), std::string::npos);
	EXPECT_NE(t.find("mix = 127\n"), std::string::npos);
	EXPECT_NE(t.find("model = large\n"), std::string::npos);
	EXPECT_NE(t.find("pan = r200\n"), std::string::npos);
	EXPECT_NE(t.find("dist = d100\n"), std::string::npos);
	EXPECT_NE(t.find("lo_cut = 127\n"), std::string::npos);
}

TEST(SynthRevText, DumpAndRestoreRoundTrip)
{
	Restored r = restore(dump("Default", kDefaults));
	EXPECT_GT(r.ok, 0);
	EXPECT_STREQ(r.name, "Default");
	for (int c = 0; c < REV_NCTLS; c++)
		EXPECT_EQ(r.vals[c], kDefaults[c]) << c;

	const char *name = "Hall \"B\" \\ 2";
	int v[REV_NCTLS] = {1, 0, 127, 2, 16, 4, 0, 127, 64};
	std::string t = dump(name, v);
	// Quotes and backslashes in the name are each written with a backslash before them, and the
	// whole name is quoted.
	EXPECT_EQ(t.substr(0, t.find('\n')), "name = \"Hall \\\"B\\\" \\\\ 2\"");
	r = restore(t);
	// A fully read text reports its whole length, not just a positive value.
	EXPECT_EQ(r.ok, (int)t.size());
	EXPECT_STREQ(r.name, name);
	for (int c = 0; c < REV_NCTLS; c++)
		EXPECT_EQ(r.vals[c], v[c]) << c;
}

TEST(SynthRevText, RestoreWordsAndFailures)
{
	struct {
		const char *text;
		int ok;
		int ctl, val;
		const char *log;
	} cases[] = {
		{"pan = left\n", 1, REV_PAN, 4, ""},
		{"pan = l100\n", 1, REV_PAN, 4, ""},
		{"pan = full_left\n", 1, REV_PAN, 0, ""},
		{"pan = right\n", 1, REV_PAN, 12, ""},
		{"pan = full_right\n", 1, REV_PAN, 16, ""},
		{"dist = far\n", 1, REV_DIST, 4, ""},
		{"dist = medium\n", 1, REV_DIST, 2, ""},
		{"dist = near\n", 1, REV_DIST, 0, ""},
		{"  mix\t=  12  # comment\n\n# only a comment\n", 1, REV_MIX, 12, ""},
		{"model = large\r\n", 1, REV_MODEL, 2, ""},
		{"pan = up\n", 0, REV_PAN, 8, "pan: up: bad value\n"},
		{"model = left\n", 0, REV_MODEL, 1, "model: left: bad value\n"},
		{"mix = 128\n", 0, REV_MIX, 83, "mix: 128: out of range\n"},
		{"bypass = 2\n", 0, REV_BYPASS, 0, "bypass: 2: out of range\n"},
		{"mix = -1\n", 0, REV_MIX, 83, "expected decmal\n"},
		{"mix 12\n", 0, REV_MIX, 83, "expected '=' after 'mix'\n"},
		{"mix = 12 13\n", 0, REV_MIX, 12, "new line expected\n"},
		{"mix = 12", 0, REV_MIX, 12, "new line expected\n"},
		{"name = \"open\n", 0, REV_MIX, 83, "missing terminating '\"'\n"},
		{"reverb = 3\nmix = 5\n", 1, REV_MIX, 5, "rev_restore: reverb: ignored unknown setting\n"},
	};
	for (auto &c : cases) {
		// Made inside the loop, so each case starts with an empty log and the old logging is back
		// before the next case.
		Level1Log lc;
		Restored r = restore(c.text);
		EXPECT_EQ(r.ok > 0, c.ok != 0) << c.text;
		// A rejected line leaves its control at the default (mix 83), but "mix = 12 13" still
		// shows 12: the value is kept before the trailing text fails.
		EXPECT_EQ(r.vals[c.ctl], c.val) << c.text;
		EXPECT_EQ(g_log, c.log) << c.text;
	}

	// A line starting with "[" ends the reverb's settings; the cursor stops there.
	std::string t = "mix = 10\n[chorus]\nmix = 20\n";
	Restored r = restore(t);
	// Reading stops at the '[' line, so ok is its offset and the chorus section's mix is never
	// applied.
	EXPECT_EQ(r.ok, (int)t.find('['));
	EXPECT_EQ(r.vals[REV_MIX], 10);
	EXPECT_STREQ(r.name, "Default");
}
