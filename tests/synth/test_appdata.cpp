// Application-data files, the file logger and the settings text.
#include <gtest/gtest.h>

#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "synth/sat.h"
#include "synth_helpers.h"
#include "utils/audmod.h"
#include "utils/plugin.h"

static std::string slurp(const std::string &path)
{
	// Opens in binary mode so the bytes come back exactly as stored; if the file cannot be opened,
	// nothing is read and the result is empty.
	std::ifstream f(path, std::ios::binary);
	std::stringstream ss;
	ss << f.rdbuf();
	return ss.str();
}

static void put(const std::string &path, const std::string &data)
{
	// Creates or truncates the file at path and writes the bytes unchanged; the stream closes when
	// f leaves scope.
	std::ofstream f(path, std::ios::binary);
	f << data;
}

TEST(SynthAppdata, SaveLoadAndReplace)
{
	TempDir dir;
	char path[APPDATA_PATHMAX];
	size_t size = 0;

	// appdata_path builds <base>/<vendor>-<product>/<name>, with a dash between vendor and
	// product, and creates that folder, as the stat below checks.
	ASSERT_GT(appdata_path("Vend", "Prod", "state", path), 0u);
	EXPECT_EQ(std::string(path), dir.file("Vend-Prod/state"));
	struct stat st;
	ASSERT_EQ(stat(dir.file("Vend-Prod").c_str(), &st), 0);
	EXPECT_TRUE(S_ISDIR(st.st_mode));

	// The counts 13 and 6 are the byte lengths of the two texts; the second save must replace the
	// first completely rather than overwrite only its start.
	ASSERT_EQ(appdata_save("Vend", "Prod", "state", "first version", 13), 1);
	ASSERT_EQ(appdata_save("Vend", "Prod", "state", "second", 6), 1);
	char *data = (char *)appdata_load("Vend", "Prod", "state", &size);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::string(data, size), "second");
	// Loaded blocks come from the library's allocator, so they are released with xfree.
	xfree(data);
	// The save goes through a <name>.tmp file, which the next test relies on; none may be left
	// behind after success.
	EXPECT_NE(access(dir.file("Vend-Prod/state.tmp").c_str(), F_OK), 0);

	// A zero-length file loads as an empty block.
	ASSERT_EQ(appdata_save("Vend", "Prod", "empty", "", 0), 1);
	// An empty file still gives a non-null block of size 0, so callers can tell it apart from a
	// failed load, which returns nullptr.
	data = (char *)appdata_load("Vend", "Prod", "empty", &size);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(size, 0u);
	xfree(data);
}

TEST(SynthAppdata, FailedSaveKeepsTheGoodFile)
{
	TempDir dir;
	ASSERT_EQ(appdata_save("V", "P", "keep", "good content", 12), 1);
	// A folder where the temporary file must go makes the save fail.
	ASSERT_EQ(mkdir(dir.file("V-P/keep.tmp").c_str(), 0755), 0);
	// Capturing at level 1 records the error lines the save logs.
	LogCapture log(1);
	EXPECT_EQ(appdata_save("V", "P", "keep", "x", 1), 0);
	// Only the prefix is matched because the text after ": " is the system's error string.
	EXPECT_TRUE(log.has("keep.tmp: can't open for writing: ")) << LogCapture::text();
	// The earlier file must keep its content when the temporary file cannot be written.
	EXPECT_EQ(slurp(dir.file("V-P/keep")), "good content");
}

TEST(SynthAppdata, ReadFailuresAreRefused)
{
	TempDir dir;
	// Set to 99 so that the check after the three failures shows no failed load writes the size.
	size_t size = 99;
	{
		LogCapture log(1);
		EXPECT_EQ(unix_loadfile(dir.file("missing").c_str(), &size), nullptr);
		EXPECT_TRUE(log.has("missing: can't open for reading: No such file or directory"));
	}
	{
		LogCapture log(1);
		// A directory must fail at the read step, so the expected message is "can't read" rather
		// than "can't open".
		EXPECT_EQ(unix_loadfile(dir.path.c_str(), &size), nullptr);
		EXPECT_TRUE(log.has("can't read: Is a directory")) << LogCapture::text();
	}
	{
		LogCapture log(1);
		// Resources are looked up in the data folders, and none of them holds this path.
		EXPECT_EQ(appdata_loadres("V", "P", "nothing/here", &size), nullptr);
		EXPECT_TRUE(log.has("can't open for reading")) << LogCapture::text();
	}
	EXPECT_EQ(size, 99u);
	{
		LogCapture log(1);
		char path[APPDATA_PATHMAX];
		// A name of APPDATA_PATHMAX characters cannot fit in the path buffer together with the
		// base, so appdata_path returns 0.
		std::string longname(APPDATA_PATHMAX, 'n');
		EXPECT_EQ(appdata_path("V", "P", longname.c_str(), path), 0u);
		EXPECT_TRUE(log.has("home dir too long"));
	}
}

TEST(SynthAppdata, ResourcesFromTheDataFolders)
{
	TempDir dir;
	// Resource folders are <base>/<vendor>/<product>, nested without the dash that appdata_path
	// uses.
	ASSERT_EQ(system(("mkdir -p '" + dir.file("Halvex/Synth/data") + "'").c_str()), 0);
	put(dir.file("Halvex/Synth/data/ondrix.conf"), "conf text");
	size_t size = 0;
	char *data = (char *)appdata_loadres("Halvex", "Synth", "data/ondrix.conf", &size);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::string(data, size), "conf text");
	xfree(data);
}

// A bundle carries its own sound set in <bundle>/Contents/Resources: found
// there when no data folder holds it, after every data folder, and named in
// the places looked in.
TEST(SynthAppdata, TheBundlesOwnResourcesComeAfterTheDataFolders)
{
	TempDir dir;
	const std::string bundle = dir.file("Q.vst3/Contents/Resources");
	ASSERT_EQ(system(("mkdir -p '" + bundle + "/data' '" + dir.file("Halvex/Synth/data") + "'").c_str()), 0);
	// Registers the bundle's Resources folder as a further place to look for resources.
	appdata_setbundle(bundle.c_str());
	char path[APPDATA_PATHMAX];
	size_t size = 0;

	// Nowhere: the first place looked at is the data folder's.
	EXPECT_EQ(appdata_findres("Halvex", "Synth", "data/ondrix.conf", path), 0u);
	// Even when it finds nothing, findres returns 0 but still leaves the first candidate path in
	// path.
	EXPECT_EQ(std::string(path), dir.file("Halvex/Synth/data/ondrix.conf"));
	EXPECT_EQ(appdata_loadres("Halvex", "Synth", "data/ondrix.conf", &size), nullptr);

	put(bundle + "/data/ondrix.conf", "from the bundle");
	char *data = (char *)appdata_loadres("Halvex", "Synth", "data/ondrix.conf", &size);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::string(data, size), "from the bundle");
	xfree(data);

	// A file in the data folder takes precedence over the bundle's copy of the same name.
	put(dir.file("Halvex/Synth/data/ondrix.conf"), "from the data folder");
	data = (char *)appdata_loadres("Halvex", "Synth", "data/ondrix.conf", &size);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::string(data, size), "from the data folder");
	xfree(data);

	char places[4096];
	// Length check: first place + ", " (2 characters) + bundle path, and the returned length
	// excludes the terminating nul.
	EXPECT_EQ(appdata_resplaces("Halvex", "Synth", places, sizeof places),
		  dir.file("Halvex/Synth").size() + 2 + bundle.size());
	EXPECT_EQ(std::string(places), dir.file("Halvex/Synth") + ", " + bundle);
	// A list that does not fit ends after the last whole place.
	appdata_resplaces("Halvex", "Synth", places, dir.file("Halvex/Synth").size() + 10);
	EXPECT_EQ(std::string(places), dir.file("Halvex/Synth") + ", ...");

	// The test program itself lies in no bundle: no place of its own.
	appdata_setbundle(nullptr);
	// With no bundle set, the program's own data path is 0, and the list shrinks to the data
	// folder alone.
	EXPECT_EQ(audmod_datapath(path, sizeof path), 0);
	EXPECT_EQ(std::string(places, appdata_resplaces("Halvex", "Synth", places, sizeof places)),
		  dir.file("Halvex/Synth"));
}

TEST(SynthAppdata, XdgPlacesWithoutTestBase)
{
	TempDir dir;
	// Clears the base that TempDir set so that places come from HOME and the XDG variables;
	// TempDir still removes its folder afterwards.
	appdata_setbase(nullptr);
	std::string home = dir.file("home"), sys1 = dir.file("sys1"), sys2 = dir.file("sys2");
	// Only sys2 holds V/P; sys1 does not exist, so the lookup must pass over it.
	ASSERT_EQ(system(("mkdir -p '" + home + "' '" + sys2 + "/V/P'").c_str()), 0);
	put(sys2 + "/V/P/res", "from sys2");
	// The environment is shared by the whole process, so HOME is saved here and restored at the
	// end.
	std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
	setenv("HOME", home.c_str(), 1);
	unsetenv("XDG_DATA_HOME");
	setenv("XDG_DATA_DIRS", (sys1 + ":" + sys2).c_str(), 1);

	size_t size = 0;
	// sys1 misses and sys2 supplies the file, which shows the XDG_DATA_DIRS entries are searched
	// in the order given.
	char *data = (char *)appdata_loadres("V", "P", "res", &size);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(std::string(data, size), "from sys2");
	xfree(data);
	char places[4096];
	appdata_resplaces("V", "P", places, sizeof places);
	// The order is the user place ($HOME/.local/share when XDG_DATA_HOME is unset), then each
	// XDG_DATA_DIRS entry, each followed by /V/P.
	EXPECT_EQ(std::string(places), home + "/.local/share/V/P, " + sys1 + "/V/P, " + sys2 + "/V/P");
	char path[APPDATA_PATHMAX];
	ASSERT_GT(appdata_path("V", "P", "user", path), 0u);
	// The writable path uses the dashed V-P folder under the same user place.
	EXPECT_EQ(std::string(path), home + "/.local/share/V-P/user");

	// When set, XDG_DATA_HOME replaces $HOME/.local/share for writable files.
	setenv("XDG_DATA_HOME", (home + "/xdg").c_str(), 1);
	ASSERT_GT(appdata_path("V", "P", "user", path), 0u);
	EXPECT_EQ(std::string(path), home + "/xdg/V-P/user");

	unsetenv("XDG_DATA_HOME");
	// With neither variable set there is no base for user files, so appdata_path fails.
	unsetenv("HOME");
	{
		LogCapture log(1);
		EXPECT_EQ(appdata_path("V", "P", "user", path), 0u);
		EXPECT_TRUE(log.has("can't get home dir"));
	}
	setenv("HOME", saved_home.c_str(), 1);
	unsetenv("XDG_DATA_DIRS");
}

TEST(SynthLogger, HighestLogFileWinsAndUsesAreCounted)
{
	TempDir dir;
	ASSERT_EQ(mkdir(dir.file("V-P").c_str(), 0755), 0);
	// Of log3 and log5 the higher number is chosen, and that number becomes the log level.
	put(dir.file("V-P/log3"), "");
	put(dir.file("V-P/log5"), "");

	audmod_loginit("V", "P");
	EXPECT_EQ(log_level.load(), 5);
	// Uses are counted: this second init only raises the count, so the file must be closed twice.
	audmod_loginit("V", "P");  // a second use opens nothing new
	logx(5, "five");
	// Level 6 is above the level 5 taken from the file name, so "six" is not written.
	logx(6, "six");
	// The first logdone only lowers the use count; the level stays 5 and the file stays open.
	audmod_logdone();
	EXPECT_EQ(log_level.load(), 5);
	logx(2, "still open");
	// The last use closes the file, sets the level back to 0 and restores log_stderr.
	audmod_logdone();
	EXPECT_EQ(log_level.load(), 0);
	EXPECT_EQ(log_func.load(), log_stderr);
	audmod_logdone();  // unbalanced: ignored

	// The opening and closing lines frame everything logged while the file was open; log3 is never
	// written.
	EXPECT_EQ(slurp(dir.file("V-P/log5")), "log open\nfive\nstill open\nlog closed\n");
	EXPECT_EQ(slurp(dir.file("V-P/log3")), "");
}

TEST(SynthLogger, NoLogFileLeavesLevelZero)
{
	TempDir dir;
	audmod_loginit("V", "P");
	// With no log file in the folder the level stays 0.
	EXPECT_EQ(log_level.load(), 0);
	EXPECT_EQ(log_func.load(), log_stderr);
	audmod_logdone();
}

// Settings text over the saturation's table (numbers and a selector).
static const plugin_ops *sat = &sat_plugin_ops;

TEST(SynthSettings, PrintThenScanRoundTrip)
{
	// The values follow the table order level, prehp, prelp, postlp, wave_shape; selector value 3
	// prints as soft_30.
	int vals[SAT_NCTL] = {100, 0, 127, 64, 3};
	// Called with a null buffer, print only measures; the returned length excludes the nul, hence
	// the n + 1 bytes.
	int n = audmod_print(sat, "my \"best\" \\ one", vals, nullptr);
	std::string buf((size_t)n + 1, '\0');
	ASSERT_EQ(audmod_print(sat, "my \"best\" \\ one", vals, buf.data()), n);
	buf.resize((size_t)n);
	// Inside the quoted name, a quote and a backslash are each written with a backslash before
	// them.
	EXPECT_EQ(buf, "name = \"my \\\"best\\\" \\\\ one\"\n"
		       "level = 100\nprehp = 0\nprelp = 127\npostlp = 64\nwave_shape = soft_30\n");

	char name[PLUGIN_NAMELEN];
	int back[SAT_NCTL];
	const char *p = buf.c_str();
	size_t left = buf.size();
	ASSERT_EQ(audmod_scan(sat, name, back, &p, &left), 1);
	EXPECT_STREQ(name, "my \"best\" \\ one");
	EXPECT_EQ(std::vector<int>(back, back + SAT_NCTL), std::vector<int>(vals, vals + SAT_NCTL));
	// left at 0 shows the scan consumed the whole text.
	EXPECT_EQ(left, 0u);
}

TEST(SynthSettings, ScanStopsAtSectionAndAppliesDefaults)
{
	// Comment lines, blank lines and trailing comments are skipped; the scan stops at the "[" of
	// the next section and leaves p there.
	const char *text = "  # comment\n\nlevel = 5 # trailing\n[rev]\nlevel = 9\n";
	const char *p = text;
	size_t left = strlen(text);
	char name[PLUGIN_NAMELEN];
	int vals[SAT_NCTL];
	ASSERT_EQ(audmod_scan(sat, name, vals, &p, &left), 1);
	// Text with no name line gives "default", and unset controls take the module's defaults, 38
	// and 12 here.
	EXPECT_STREQ(name, "default");
	EXPECT_EQ(vals[0], 5);
	EXPECT_EQ(vals[1], 38);
	EXPECT_EQ(vals[4], 12);
	EXPECT_STREQ(p, "[rev]\nlevel = 9\n");
}

TEST(SynthSettings, MalformedTextIsRefused)
{
	// Unknown settings are only logged and the scan goes on (ok 1); a last line without a newline
	// is accepted, and its empty message matches any log.
	struct { const char *text; const char *msg; int ok; } cases[] = {
		{"level 5\n", "expected '=' after 'level'", 0},
		{"level = 128\n", "level: 128: out of range", 0},
		{"level = -1\n", "expected decmal", 0},
		{"wave_shape = square\n", "wave_shape: square: bad value", 0},
		{"level = 5 6\n", "new line expected", 0},
		{"name = \"open\n", "missing terminating", 0},
		{"colour = 3\nlevel = 7\n", "colour: ignored unknown setting", 1},
		{"level = 7", "", 1},
	};
	for (auto &c : cases) {
		LogCapture log(1);
		const char *p = c.text;
		size_t left = strlen(p);
		char name[PLUGIN_NAMELEN];
		int vals[SAT_NCTL];
		EXPECT_EQ(audmod_scan(sat, name, vals, &p, &left), c.ok) << c.text;
		EXPECT_TRUE(log.has(c.msg)) << c.text << " -> " << LogCapture::text();
		if (c.ok)
			EXPECT_EQ(vals[0], 7);
	}
}

TEST(SynthSettings, ValueTexts)
{
	char out[PLUGIN_NAMELEN];
	// Numbers print padded with zeros to three digits, so 5 becomes "005".
	audmod_printval(sat, 0, 5, out);
	EXPECT_STREQ(out, "005");
	audmod_printval(sat, 4, 14, out);
	EXPECT_STREQ(out, "hard_66");
	EXPECT_EQ(audmod_ctlbyname(sat, "postlp"), 3);
	EXPECT_EQ(audmod_ctlbyname(sat, "nope"), -1);

	// Numeric text is clamped into 0..127, so 200 gives 127 and -3 gives 0; a selector accepts
	// only its full names, so med_42 gives 7 while "med_4" and "7" are refused.
	struct { int ctl; const char *text; int ok; int v; } cases[] = {
		{0, "200", 1, 127}, {0, "-3", 1, 0}, {0, "42", 1, 42}, {0, "abc", 0, 0},
		{4, "med_42", 1, 7}, {4, "med_4", 0, 0}, {4, "7", 0, 0},
	};
	for (auto &c : cases) {
		int v = -99;
		EXPECT_EQ(audmod_scanval(sat, c.ctl, &v, c.text), c.ok) << c.text;
		if (c.ok)
			EXPECT_EQ(v, c.v) << c.text;
	}
}

TEST(SynthAppdata, ShortWriteNeverReplacesTheGoodFile)
{
	// A file-size limit makes the write stop short: the save must fail and
	// the earlier file stay whole.
	TempDir dir;
	ASSERT_EQ(appdata_save("V", "P", "big", "the good and complete content", 29), 1);
	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	// SIGXFSZ is ignored so that going past the limit makes write fail with EFBIG instead of
	// killing the process.
	void (*old)(int) = signal(SIGXFSZ, SIG_IGN);
	struct rlimit lim = saved;
	// With an 8-byte limit, the 100-byte write stops after 8 bytes.
	lim.rlim_cur = 8;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
	std::string big(100, 'z');
	int ok;
	{
		LogCapture log(1);
		ok = appdata_save("V", "P", "big", big.data(), big.size());
		// The limit and the signal are restored before any check, so later writes, including
		// gtest's output, are not cut short.
		setrlimit(RLIMIT_FSIZE, &saved);
		signal(SIGXFSZ, old);
		EXPECT_TRUE(log.has("big.tmp: can't write: File too large")) << LogCapture::text();
	}
	EXPECT_EQ(ok, 0);
	EXPECT_EQ(slurp(dir.file("V-P/big")), "the good and complete content");
	// The short temporary file must be removed as well.
	EXPECT_NE(access(dir.file("V-P/big.tmp").c_str(), F_OK), 0);
}
