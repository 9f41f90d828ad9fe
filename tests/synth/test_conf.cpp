// Configuration language: a reference file read into patches and wave
// maps, number conversions, the lexer's limits, and the file and line of
// every error.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "synth/conf.h"
#include "synth/patch.h"
#include "synth/sat.h"
#include "synth/wave.h"
#include "synth_helpers.h"
#include "tone_units.h"

namespace {

// Each test starts from conf_init with an empty temporary data root and ends with conf_done and
// wavemap_freeall. The teardown compares the xmalloc_live count with the value taken before
// conf_init. Loads that fail midway must therefore still release every partial patch, map and
// string.
struct ConfFixture : ::testing::Test {
	TempDir dir;
	LogCapture log{1};
	unsigned long live0 = 0;

	void SetUp() override
	{
		// Taken before conf_init, so allocations made by initialisation itself must also be
		// released by conf_done.
		live0 = xmalloc_live.load();
		conf_init();
	}
	void TearDown() override
	{
		conf_done();
		wavemap_freeall();
		// Nothing the parser held is left behind, whatever the error.
		EXPECT_EQ(xmalloc_live.load(), live0);
	}
	// Writes a resource file of the synthesizer ("data/..." and so on).
	void put(const std::string &name, const std::string &text)
	{
		// The resource tree lives under the temporary directory joined with SYNTH_VENDOR and
		// SYNTH_PRODUCT; name is relative to that, e.g. "data/sub/more.conf".
		std::string full = dir.path + "/" SYNTH_VENDOR "/" SYNTH_PRODUCT "/" + name;
		// Starts just past the temporary directory's own slash and creates each parent folder in
		// turn. mkdir on a folder that already exists fails and is ignored.
		for (size_t i = dir.path.size() + 1; i < full.size(); i++)
			if (full[i] == '/')
				mkdir(full.substr(0, i).c_str(), 0755);
		// Binary mode keeps the text byte for byte, so 0xff bytes and absent final line feeds
		// reach the lexer as written.
		std::ofstream(full, std::ios::binary) << text;
	}
	int load(const std::string &text)
	{
		// With CONF_TOPFILE, conf_load reads this file from disk. That is why errors name
		// data/ondrix.conf and why load directives resolve inside the data folder.
		put("data/ondrix.conf", text);
		// Clearing first lets each check see only the messages of this load.
		LogCapture::text().clear();
		return conf_load(nullptr, CONF_TOPFILE);
	}
	int load_text(const std::string &text)
	{
		LogCapture::text().clear();
		// Parses the text in memory under the same top-file name. Nothing is reset, so patches and
		// maps from earlier loads stay defined.
		return conf_load_text(nullptr, CONF_TOPFILE, text.data(), text.size());
	}
	// A layer setting of patch 0, read back from the first layer.
	int32_t layer_value(const std::string &setting, int index)
	{
		if (!load_text("patch 0 {\nlayer a {\n" + setting + "\n}\n}\n"))
			return INT_MIN;
		return conf_patches[0]->layers[0].pars[index];
	}
	std::string log_text() const { return LogCapture::text(); }
};

// Linear search of the saturation's shape names; returns -1 when none matches.
int sat_entry(const char *name)
{
	for (int e = 0; e < SAT_NSHAPES; e++)
		if (strcmp(sat_tabs[e], name) == 0)
			return e;
	return -1;
}

} // namespace

// One file uses each top-level definition: two wave maps, a nested load, a patch with an effect
// and two layers, and a drum key. The checks below read the resulting global tables.
TEST_F(ConfFixture, ReferenceConfiguration)
{
	put("data/sub/more.conf", "patch 7 {\n}\n");
	ASSERT_EQ(load(
		"# reference\n"
		"wav piano {\n"
		"  map key = 60:127 {\n"
		"    data \"high.raw\"\n"
		"    pitch 72.5\n"
		"  }\n"
		"  map vel = 0:127 key = 0:59 {\n"
		"    data \"low.raw\"\n"
		"    loop 100\n"
		"    pitch 48\n"
		"    vol 1/3\n"
		"  }\n"
		"}\n"
		"wav drum { map key=36 { \n data \"sub/kick.raw\"\n } }\n"
		"load \"sub/more.conf\"\n"
		"patch 5 \"first\" \"Grand\" {\n"
		"  tempo 120\n"
		"  ckey 42\n"
		"  fx sat {\n"
		"    level 100\n"
		"    wave_shape hard_42\n"
		"  }\n"
		"  layer a {\n"
		"    wav drum\n"
		"    shape 0 10 100 127\n"
		"    delay 24\n"
		"    filt lowpass\n"
		"    release never\n"
		"    output fx\n"
		"    vol.atime 0\n"
		"    cut.base 69.0\n"
		"    pitch.lfotype gauss\n"
		"    pitch.lfoticks 96\n"
		"    pan.rtime 127.0\n"
		"    vol.base -127.0\n"
		"    vel.cut.base 64\n"
		"    key.pitch.base 0\n"
		"  }\n"
		"  layer b {\n"
		"    wav piano\n"
		"  }\n"
		"}\n"
		"drumkey 36 {\n"
		"  layer k { wav drum\n"
		"  }\n"
		"}"),
		  1) << log_text();

	// Maps are numbered in definition order, and the table ends with a null entry.
	ASSERT_NE(conf_wavemaps[0], nullptr);
	EXPECT_STREQ(conf_wavemaps[0]->name, "piano");
	EXPECT_STREQ(conf_wavemaps[1]->name, "drum");
	EXPECT_EQ(conf_wavemaps[2], nullptr);
	// Kept in key order while loading: low keys first.
	const struct wave *lo = conf_wavemaps[0]->waves, *hi = lo->right;
	ASSERT_NE(hi, nullptr);
	EXPECT_EQ(lo->key_lo, 0);
	EXPECT_EQ(lo->key_hi, 59);
	EXPECT_EQ(lo->vel_hi, 127);
	EXPECT_STREQ(lo->path, "data/low.raw");
	EXPECT_EQ(lo->loop, 100);
	// Numbers are fixed point with ONE per unit; 1.5 giving 1572864 in Numbers puts ONE at
	// 1048576. So pitch 72.5 becomes 72.5 * 1048576 = 76021760.
	EXPECT_EQ(lo->pitch, 48 * ONE);
	// vol 1/3 is 1048576 / 3, truncated to 349525.
	EXPECT_EQ(lo->vol, 349525);
	EXPECT_EQ(hi->key_lo, 60);
	EXPECT_EQ(hi->pitch, 76021760);
	// A map without vol keeps 127 * ONE, and one without loop keeps 0.
	EXPECT_EQ(hi->vol, 127 * ONE);
	EXPECT_EQ(hi->loop, 0);
	const struct wave *kick = conf_wavemaps[1]->waves;
	EXPECT_EQ(kick->key_lo, 36);
	EXPECT_EQ(kick->key_hi, 36);
	// Data paths are stored with the data folder prefixed, subfolders included.
	EXPECT_STREQ(kick->path, "data/sub/kick.raw");

	ASSERT_NE(conf_patches[7], nullptr);  // from the loaded file
	const struct patch *p = conf_patches[5];
	ASSERT_NE(p, nullptr);
	EXPECT_STREQ(p->name, "Grand");
	// Tempo 120 is stored as 1440000000 / (24 * 120) = 500000, the formula Numbers checks over its
	// whole range.
	EXPECT_EQ(p->tempo, 500000);
	EXPECT_EQ(p->ckey, 42);
	// fx sat selects effect 0. fx_vals follows the saturation's control order, and controls left
	// unset keep their defaults.
	EXPECT_EQ(p->fx, 0);
	EXPECT_EQ(p->fx_vals[0], 100);
	EXPECT_EQ(p->fx_vals[1], 38);  // default of prehp
	EXPECT_EQ(p->fx_vals[4], sat_entry("hard_42"));
	const struct layer *l = &p->layers[0];
	// A layer's wave is the index of the wave map named: drum is map 1.
	EXPECT_EQ(l->wave, 1);
	EXPECT_EQ(l->shape[0], 0);
	EXPECT_EQ(l->shape[1], 10);
	EXPECT_EQ(l->shape[2], 100);
	EXPECT_EQ(l->shape[3], 127);
	EXPECT_EQ(l->delay, 24);
	EXPECT_EQ(l->filter, FILTER_LOWPASS);
	EXPECT_EQ(l->release, RELEASE_NEVER);
	EXPECT_EQ(l->output, OUTPUT_FX);
	// Time and level settings are not stored as plain fixed point: vol.atime 0 reads back as -1,
	// pan.rtime 127.0 as 127 * ONE + 1, and vol.base -127.0 as LEVEL_SILENCE.
	EXPECT_EQ(l->pars[PAR_INDEX(PAR_VOL, MOD_ATIME)], -1);
	EXPECT_EQ(l->pars[PAR_INDEX(PAR_CUT, MOD_BASE)], 69 * ONE);
	EXPECT_EQ(l->pars[PAR_INDEX(PAR_PITCH, MOD_LFOTYPE)], LFO_GAUSS);
	EXPECT_EQ(l->pars[PAR_INDEX(PAR_PITCH, MOD_LFOTICKS)], 96);
	EXPECT_EQ(l->pars[PAR_INDEX(PAR_PAN, MOD_RTIME)], 127 * ONE + 1);
	EXPECT_EQ(l->pars[PAR_INDEX(PAR_VOL, MOD_BASE)], LEVEL_SILENCE);
	// Dependencies live in a fixed array where value 0 marks a free record. The search skips those
	// and finds each controller and target pair by its fields.
	int vel_cut = 0, key_pitch = 0;
	for (const struct dep &d : l->deps) {
		if (d.value == 0)
			continue;
		if (d.ctl == DEP_VEL && d.target == PAR_INDEX(PAR_CUT, MOD_BASE))
			vel_cut = d.value;
		if (d.ctl == DEP_KEY && d.target == PAR_INDEX(PAR_PITCH, MOD_BASE))
			key_pitch = d.value;
	}
	EXPECT_EQ(vel_cut, 64 * ONE);
	EXPECT_EQ(key_pitch, 0);  // a 0 frees the default record
	EXPECT_EQ(p->layers[1].wave, 0);
	// Unused layer slots hold wave -1.
	EXPECT_EQ(p->layers[2].wave, -1);
	EXPECT_EQ(conf_patches[6], nullptr);

	const struct patch *k = conf_drumkeys[36];
	ASSERT_NE(k, nullptr);
	// Drum keys get a generated name: k followed by the key in three digits.
	EXPECT_STREQ(k->name, "k036");
	EXPECT_EQ(k->layers[0].release, RELEASE_NEVER);
	EXPECT_EQ(k->layers[0].wave, 1);
}

TEST_F(ConfFixture, Numbers)
{
	const int pb = PAR_INDEX(PAR_PITCH, MOD_BASE);
	// Each case puts the number in pitch.base. Plain integers must lie in -256..256 and divisors
	// in 1..128, while decimals are bounded only by the fixed-point width. So 300 fails but 300.0
	// passes, and 3000.0 overflows because 3000 * 1048576 exceeds 2^31. Six fractional digits
	// pass, seven overflow.
	struct Case { const char *text; int32_t value; const char *err; } cases[] = {
		{"1/3", 349525, nullptr},
		{"-1/3", -349525, nullptr},
		{"1.5", 1572864, nullptr},
		{"300.0", 300 * ONE, nullptr},
		{"-2047.999999", -2147483646, nullptr},
		{"256", 256 * ONE, nullptr},
		{"-256/128", -2 * ONE, nullptr},
		{"300", 0, "data/ondrix.conf: 3: number not in -256..256 range"},
		{"3000.0", 0, "data/ondrix.conf: 3: overflow in integer part"},
		{"0.1234567", 0, "data/ondrix.conf: 3: overflow in frac part"},
		{"1/0", 0, "data/ondrix.conf: 3: divisor not in 1..128 range"},
		{"1/129", 0, "data/ondrix.conf: 3: divisor not in 1..128 range"},
		{"1 2", 0, "data/ondrix.conf: 3: endline expected"},
	};
	// Tables are reset after each case, so a patch 0 left by one case can't be read by the next.
	for (auto &c : cases) {
		int32_t v = layer_value(std::string("pitch.base ") + c.text, pb);
		if (c.err) {
			EXPECT_EQ(v, INT_MIN) << c.text;
			EXPECT_NE(log_text().find(c.err), std::string::npos) << c.text << ": " << log_text();
		} else {
			EXPECT_EQ(v, c.value) << c.text << ": " << log_text();
		}
		conf_done();
		conf_init();
	}

	// 20 to 480 beats per minute are accepted; 19 and 481 are the first values refused on each
	// side.
	struct Tempo { int bpm, ok; } tempos[] = {{120, 1}, {20, 1}, {480, 1}, {19, 0}, {481, 0}};
	for (auto t : tempos) {
		int ok = load_text("patch 1 {\ntempo " + std::to_string(t.bpm) + "\n}\n");
		EXPECT_EQ(ok, t.ok) << t.bpm;
		if (ok)
			EXPECT_EQ(conf_patches[1]->tempo, 1440000000 / (24 * t.bpm));
		else  // checked after the line's sub-rule: reported on the next line
			EXPECT_NE(log_text().find("data/ondrix.conf: 3: tempo out of range"), std::string::npos);
	}
	EXPECT_EQ(layer_value("pitch.lfoticks 9600", PAR_INDEX(PAR_PITCH, MOD_LFOTICKS)), 9600);
	EXPECT_EQ(layer_value("pitch.lfoticks 9601", 0), INT_MIN);
	EXPECT_NE(log_text().find("data/ondrix.conf: 4: lfo ticks out of range"), std::string::npos);
}

TEST_F(ConfFixture, LexerLimits)
{
	// s257 is the longest string accepted and s46 the longest patch name; one more character fails
	// each.
	std::string s257(257, 's'), s46(46, 'n');
	// The cases share state, with no conf_done between them. The map with the 257-byte path
	// becomes map 1 after abcdefghijklmnopq, and patch 2 keeps the escaped name checked at the
	// end. 12abc lexes as a number followed by an identifier, hence the '{' error. 4294967295
	// still fits a decimal and fails only the patch range.
	struct Case { std::string text; const char *err; } cases[] = {
		{"wav abcdefghijklmnopq {\n}\n", nullptr},
		{"wav abcdefghijklmnopqr {\n}\n", "data/ondrix.conf: 1: identifier too long"},
		{"wav w {\nmap {\ndata \"" + s257 + "\"\n}\n}\n", nullptr},
		{"wav w {\nmap {\ndata \"" + s257 + "x\"\n}\n}\n", "data/ondrix.conf: 3: string too long"},
		{"patch 1 \"" + s46 + "\" {\n}\n", nullptr},
		{"patch 1 \"" + s46 + "x\" {\n}\n", "data/ondrix.conf: 1: patch name too long"},
		{"patch 12abc {\n}\n", "data/ondrix.conf: 1: '{' expected"},
		{"patch -x {\n}\n", "data/ondrix.conf: 1: decimal expected after '-'"},
		{"patch 4294967296 {\n}\n", "data/ondrix.conf: 1: overflow in decimal"},
		{"patch 4294967295 {\n}\n", "data/ondrix.conf: 1: patch not in 0..127 range"},
		{"patch 1 \"a\\nb\" {\n}\n", "data/ondrix.conf: 1: unknown escape sequence"},
		{"patch 1 \"a\\\"b\\\\\" {\n}\n", nullptr},
		{"patch 2 \"a\\\"b\\\\\" {\n}\n", nullptr},
		{"patch 1 $\n", "data/ondrix.conf: 1: character doesn't start any token"},
	};
	for (auto &c : cases) {
		int ok = load_text(c.text);
		EXPECT_EQ(ok, c.err == nullptr) << c.text.substr(0, 40) << ": " << log_text();
		if (c.err)
			EXPECT_NE(log_text().find(c.err), std::string::npos) << c.text.substr(0, 40) << ": " << log_text();
	}
	ASSERT_NE(conf_patches[2], nullptr);
	EXPECT_STREQ(conf_patches[2]->name, "a\"b\\");
	// The stored path is the string with "data/" prefixed: 5 + 257 bytes.
	EXPECT_EQ(strlen(conf_wavemaps[1]->waves->path), strlen("data/") + 257);
}

// Each error with the file and line it is reported at.
TEST_F(ConfFixture, ErrorLines)
{
	// Empty input, comments, blank lines and a final closing brace without line feed all load. A
	// comment or token unfinished at end of input, or an open string, leaves the lexer in a state
	// reported as bad. An unclosed brace at the end is reported on the line after the last line
	// feed.
	struct Case { std::string text; const char *err; } cases[] = {
		{"", nullptr},
		{"# only a comment\n\n   \n", nullptr},
		{"patch 1 {\n}", nullptr},
		{"\xff\npatch 1 {\n}\n\xff", nullptr},
		{"foo\n", "data/ondrix.conf: 1: definition expected"},
		{"\npatch 1\n{\n}\n", "data/ondrix.conf: 2: '{' expected"},  // at the line feed of line 2
		{"\npatch 1 {\nlayer a {\nbogus 1\n}\n}\n", "data/ondrix.conf: 4: '}' expected"},
		{"patch 1 {\n\xff\n}\n", "data/ondrix.conf: 2: '}' expected"},
		{"patch 1 \"abc\n", "data/ondrix.conf: 1: bad lexer state"},  // still in the string
		{"patch 1 \"a\nb\" {\nfoo\n}\n", "data/ondrix.conf: 2: '}' expected"},
		{"patch 1 {\n", "data/ondrix.conf: 2: stack not empty"},
		{"patch 1 {\n}\n# no line feed", "bad lexer state"},
		{"patch 1 {\n}\npatch", "bad lexer state"},
		{"patch 200 {\n}\n", "data/ondrix.conf: 1: patch not in 0..127 range"},
		{"drumkey x {\n}\n", "data/ondrix.conf: 1: number expected after 'drumkey'"},
		{"drumkey -1 {\n}\n", "data/ondrix.conf: 1: key not in 0..127 range"},
		{"wav w {\nmap {\nloop 3\n}\n}\n", "data/ondrix.conf: 4: 'data' path expected"},
		{"wav w {\nmap {\ndata \"a\"\ndata \"b\"\n}\n}\n", "data/ondrix.conf: 5: map file already set"},
		{"wav w {\nmap key = 0:60 {\ndata \"a\"\n}\nmap key = 30:90 {\ndata \"b\"\n}\n}\n",
		 "data/ondrix.conf: 7: incompatible map ranges"},
		{"wav w {\nmap key = 128 {\n}\n}\n", "data/ondrix.conf: 2: not a number in 0..127 range"},
		{"wav w {\nmap {\ndata \"a\"\nloop -1\n}\n}\n", "data/ondrix.conf: 5: loop out of range"},
		{"patch 1 {\nlayer a {\nwav nope\n}\n}\n", "data/ondrix.conf: 4: no such wave"},
		{"patch 1 {\nlayer a {\noutput fx\n}\n}\n", "data/ondrix.conf: 3: no fx for this patch"},
		{"patch 1 {\nlayer a {\ndelay -1\n}\n}\n", "data/ondrix.conf: 4: delay out of range"},
		{"patch 1 {\nlayer a {\nshape 0 50 40 127\n}\n}\n", "data/ondrix.conf: 3: bad shape definition"},
		{"patch 1 {\nlayer a {\npitch.lfotype square\n}\n}\n", "data/ondrix.conf: 3: no such lfo type"},
		{"patch 1 {\nlayer a {\nfilt notch\n}\n}\n", "data/ondrix.conf: 3: wrong filter type"},
		{"patch 1 {\nlayer a {\natime.base 1\n}\n}\n", "data/ondrix.conf: 3: parameter not implemented"},
		{"patch 1 {\nlayer a {\nvol.foo 1\n}\n}\n", "data/ondrix.conf: 3: modulator not implemented"},
		{"patch 1 {\nfx rev {\n}\n}\n", "data/ondrix.conf: 2: unknown fx"},
		{"patch 1 {\nfx sat {\nnope 3\n}\n}\n", "data/ondrix.conf: 3: bad fx control name"},
		{"patch 1 {\nfx sat {\nlevel 128\n}\n}\n", "data/ondrix.conf: 4: fx value out of range"},
		{"patch 1 {\nfx sat {\nlevel -1\n}\n}\n", "data/ondrix.conf: 4: fx value out of range"},
		{"patch 1 {\nfx sat {\nwave_shape nope\n}\n}\n", "data/ondrix.conf: 4: bad fx selector entry"},
		{"load \"../secret.conf\"\n", "data/ondrix.conf: 1: path outside the data folder"},
		{"load \"/etc/passwd\"\n", "data/ondrix.conf: 1: path outside the data folder"},
		{"wav w {\nmap {\ndata \"a/../../x\"\n}\n}\n", "data/ondrix.conf: 3: path outside the data folder"},
		{"load \"" + std::string(250, 'a') + "\"\n", "aaaaaaaaaaaaaaaaaaaa: pat"},  // cut at 255
	};
	// Each case loads from disk and gets fresh tables afterwards, so the cases are independent.
	for (auto &c : cases) {
		int ok = load(c.text);
		EXPECT_EQ(ok, c.err == nullptr) << c.text << ": " << log_text();
		if (c.err)
			EXPECT_NE(log_text().find(c.err), std::string::npos) << c.text << ": " << log_text();
		conf_done();
		wavemap_freeall();
		conf_init();
	}
}

TEST_F(ConfFixture, Layers)
{
	// A layer without a wave stays free: the next block fills it further.
	const char *wav = "wav w {\nmap {\ndata \"a\"\n}\n}\n";
	ASSERT_EQ(load_text(std::string(wav) +
			    "patch 2 {\nlayer a {\ncut.base 10\n}\nlayer b {\nwav w\n}\n"
			    "layer c {\nwav w\n}\nlayer d {\nwav w\n}\nlayer e {\nwav w\n}\n}\n"),
		  1) << log_text();
	// Layer a has no wave, so layer b fills the same slot. Slot 0 ends with cut.base 10 and wave
	// 0, and layers c, d and e take slots 1 to 3.
	const struct patch *p = conf_patches[2];
	EXPECT_EQ(p->layers[0].pars[PAR_INDEX(PAR_CUT, MOD_BASE)], 10 * ONE);
	EXPECT_EQ(p->layers[0].wave, 0);
	EXPECT_EQ(p->layers[3].wave, 0);
	EXPECT_EQ(load_text("patch 2 {\nlayer a {\nwav w\n}\nlayer b {\nwav w\n}\nlayer c {\nwav w\n}\n"
			    "layer d {\nwav w\n}\nlayer e {\n}\n}\n"),
		  0);
	EXPECT_NE(log_text().find("data/ondrix.conf: 14: too many layers"), std::string::npos) << log_text();

	// A later definition of a patch replaces it wholly.
	ASSERT_EQ(load_text("patch 2 \"again\" {\n}\n"), 1);
	EXPECT_STREQ(conf_patches[2]->name, "again");
	EXPECT_EQ(conf_patches[2]->layers[0].wave, -1);

	// Eight dependencies at most: five defaults and three more.
	std::string deps = "patch 3 {\nlayer a {\n";
	const char *more[] = {"cat.cut.base 1", "mod.res.base 1", "expr.pan.base 1", "cat.vol.lfo 1"};
	for (const char *m : more)
		deps += std::string(m) + "\n";
	EXPECT_EQ(load_text(deps + "}\n}\n"), 0);
	EXPECT_NE(log_text().find("data/ondrix.conf: 7: too many controls"), std::string::npos) << log_text();
}

// Files that load themselves, directly or in a ring, stop at the nesting
// limit with an error line.
TEST_F(ConfFixture, LoadNesting)
{
	// The file loading itself recurses until the nesting limit. a.conf and b.conf below form a
	// two-file ring that reaches the same limit.
	EXPECT_EQ(load("load \"ondrix.conf\"\n"), 0);
	EXPECT_NE(log_text().find(": 1: too many nested loads"), std::string::npos) << log_text();
	put("data/a.conf", "\nload \"b.conf\"\n");
	put("data/b.conf", "load \"a.conf\"\n");
	EXPECT_EQ(load("load \"a.conf\"\n"), 0);
	EXPECT_NE(log_text().find("too many nested loads"), std::string::npos);
	// A missing file is skipped.
	EXPECT_EQ(load("load \"missing.conf\"\npatch 4 {\n}\n"), 1) << log_text();
	EXPECT_NE(conf_patches[4], nullptr);
}

// A loop past the wave's end is refused when the waves load, and very long
// lines only cost time.
TEST_F(ConfFixture, LoopPastEndAndLongLines)
{
	// Twenty bytes of sample data, so loop 50 lies past the end.
	put("data/w.raw", std::string(20, '\1'));
	ASSERT_EQ(load("wav w {\nmap {\ndata \"w.raw\"\nloop 50\n}\n}\n"), 1);
	// The configuration accepts the loop. wavemap_load, reading the data, clips it, logs that and
	// still returns success.
	EXPECT_EQ(wavemap_load(wavemap_list), 1);
	EXPECT_NE(log_text().find("clipped"), std::string::npos) << log_text();
	EXPECT_LE(wavemap_list->waves->loop, wavemap_list->waves->len);

	// A megabyte of blanks on one line. Blank and comment lines of that size load, but a stray
	// token among them fails on its own line, and a string that long exceeds the string limit.
	std::string blanks(1 << 20, ' ');
	EXPECT_EQ(load_text(blanks + "\n#" + blanks + "\npatch 1 {\n}\n"), 1);
	EXPECT_EQ(load_text("patch 1 {\n" + blanks + "x" + blanks + "\n}\n"), 0);
	EXPECT_NE(log_text().find("data/ondrix.conf: 2: '}' expected"), std::string::npos);
	EXPECT_EQ(load_text("patch 1 \"" + blanks + "\" {\n}\n"), 0);
	EXPECT_NE(log_text().find("string too long"), std::string::npos);
}

TEST_F(ConfFixture, Ranges)
{
	// Clauses may repeat in one map header: key = 61 overrides key = 60. Both maps cover key 61
	// and velocity 1..2, but their rnd ranges don't overlap, so both are accepted.
	ASSERT_EQ(load_text("wav w {\nmap key = 60 rnd = 0:63 vel = 1:2 key = 61 {\ndata \"a\"\n}\n"
			    "map key = 61 rnd = 64:127 vel=1:2 {\ndata \"b\"\n}\n}\n"),
		  1) << log_text();
	// The second map follows the first through the right link.
	const struct wave *a = wavemap_list->waves, *b = a->right;
	EXPECT_EQ(a->key_lo, 61);  // the last clause wins
	EXPECT_EQ(a->key_hi, 61);
	EXPECT_EQ(a->vel_lo, 1);
	EXPECT_EQ(a->rnd_hi, 63);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(b->rnd_lo, 64);

	// A second definition of a name adds a map; layers find the first.
	ASSERT_EQ(load_text("wav w {\nmap {\ndata \"c\"\n}\n}\npatch 0 {\nlayer a {\nwav w\n}\n}\n"), 1);
	ASSERT_NE(conf_wavemaps[1], nullptr);
	EXPECT_STREQ(conf_wavemaps[1]->name, "w");
	EXPECT_EQ(conf_patches[0]->layers[0].wave, 0);
}

// Parser traces at level 3 show each token in readable form, indented by
// the rule depth.
TEST_F(ConfFixture, Traces)
{
	// Capturing at level 3 brings in the parser's traces.
	LogCapture trace(3);
	// snfmt_fp prints fixed-point numbers, so pitch 1.5 appears as 1.5 in the trace. It is removed
	// again at the end.
	snfmt_addfunc(snfmt_fp, "fp:%u,%d");  // the synthesizer's load registers it
	ASSERT_EQ(load_text("wav w {\nmap {\ndata \"a\"\npitch 1.5\n}\n}\n\xff"), 1);
	const std::string &t = LogCapture::text();
	for (const char *s : {": 1: wav\n", ": 1: .  @w\n", ": 1: .  {\n", ": 1: .  \\n\n", ": 3: .  .  .  \"a\"\n",
			      ": 4: .  .  .  1.5\n", ": 7: EOF\n"})
		EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
	snfmt_rmfunc(snfmt_fp);
}
