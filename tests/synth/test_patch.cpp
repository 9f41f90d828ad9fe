// Patches, drum keys, wave maps, wave files and the wave generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "synth/patch.h"
#include "synth/sat.h"
#include "synth/wave.h"
#include "synth/wavegen.h"
#include "synth_helpers.h"

namespace {

// Tests the patch table, layer parameters and dependencies, the saturation effect hookup, wave
// maps with their search tree, raw wave file reading and the generated test waves. Each test first
// creates a PatchTables guard. When the test ends, the guard's destructor frees every patch and
// wave map the test put into the global tables, whether the test passed or failed. Helpers write
// byte files whose contents are known in advance and build waves with given key, velocity and
// random ranges. Before any lookup, the tests call wavemap_load, which arranges a map's sorted
// waves into the tree that wave_find walks.
struct PatchTables {
	// Runs when each test's scope ends, even after a failed ASSERT returns early, so one test's
	// patches and maps never carry over into the next.
	~PatchTables()
	{
		patch_freeall();
		wavemap_freeall();
	}
};

// Byte i is the low eight bits of seed + 7 * i, so tests can compute the samples they expect; with
// seed 1 the first two bytes are 1 and 8.
void write_bytes(const std::string &path, size_t n, unsigned char seed = 1)
{
	std::ofstream f(path, std::ios::binary);
	for (size_t i = 0; i < n; i++)
		f.put((char)(unsigned char)(seed + i * 7));
}

// Builds a wave with only its key, velocity and random ranges set, all bounds inclusive, with
// velocity and random covering 0..127 by default; the caller must free it unless wavemap_add
// accepts it.
struct wave *mkwave(int klo, int khi, int vlo = 0, int vhi = 127, int rlo = 0, int rhi = 127)
{
	struct wave *w = wave_new();
	w->key_lo = klo;
	w->key_hi = khi;
	w->vel_lo = vlo;
	w->vel_hi = vhi;
	w->rnd_lo = rlo;
	w->rnd_hi = rhi;
	return w;
}

}  // namespace

TEST(SynthPatch, Defaults)
{
	PatchTables t;
	// patch_set allocates a fresh patch for program 5, stores it in conf_patches and names it p
	// followed by the program number in three digits.
	struct patch *p = patch_set(5);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(conf_patches[5], p);
	EXPECT_STREQ(p->name, "p005");
	EXPECT_EQ(p->tempo, 500000);
	EXPECT_EQ(p->ckey, -1);
	EXPECT_EQ(p->fx, -1);
	// Every effect control starts at the same fixed value until an effect is chosen with
	// patch_setfx.
	for (int c = 0; c < conf_plugin_nctl; c++)
		EXPECT_EQ(p->fx_vals[c], (int)0xdeadbeef);
	for (const struct layer &l : p->layers) {
		EXPECT_EQ(l.wave, -1);
		EXPECT_EQ(l.output, 0);
		EXPECT_EQ(l.filter, 0);
		EXPECT_EQ(l.release, RELEASE_NOFF);
		EXPECT_EQ(std::vector<int>(l.shape, l.shape + 4), (std::vector<int>{0, 0, 127, 127}));
		EXPECT_EQ(l.delay, 0);
		const int32_t *m = l.pars;
		// Parameters are fixed point with 20 fraction bits, so 64 << 20 is 64.0 and 127 << 20 is
		// 127.0.
		EXPECT_EQ(m[PAR_INDEX(PAR_PITCH, MOD_BASE)], 64 << 20);
		EXPECT_EQ(m[PAR_INDEX(PAR_VOL, MOD_BASE)], 127 << 20);
		EXPECT_EQ(m[PAR_INDEX(PAR_VOL, MOD_ILEVEL)], (int32_t)0xe98fffff);
		EXPECT_EQ(m[PAR_INDEX(PAR_VOL, MOD_RLEVEL)], (int32_t)0xe98fffff);
		EXPECT_EQ(m[PAR_INDEX(PAR_RES, MOD_ILEVEL)], (int32_t)0xe98fffff);
		EXPECT_EQ(m[PAR_INDEX(PAR_CUT, MOD_BASE)], 64 << 20);
		EXPECT_EQ(m[PAR_INDEX(PAR_RES, MOD_BASE)], 0);
		EXPECT_EQ(m[PAR_INDEX(PAR_PAN, MOD_ILEVEL)], 64 << 20);
		EXPECT_EQ(m[PAR_INDEX(PAR_PAN, MOD_RLEVEL)], 64 << 20);
		// For every parameter, envelope times default to -1, envelope levels and LFO settings to
		// 0, and the LFO time to 67.0.
		for (int par = 0; par < PATCH_NPARAMS; par++) {
			for (int mod : {MOD_ATIME, MOD_DTIME, MOD_STIME, MOD_RTIME})
				EXPECT_EQ(m[PAR_INDEX(par, mod)], -1);
			for (int mod : {MOD_ALEVEL, MOD_DLEVEL, MOD_SLEVEL, MOD_LFO, MOD_LFOTYPE, MOD_LFOTICKS})
				EXPECT_EQ(m[PAR_INDEX(par, mod)], 0);
			EXPECT_EQ(m[PAR_INDEX(par, MOD_LFOTIME)], 67 << 20);
		}
		// This pins the flat index of the pitch LFO slot, which the modwheel dependency below
		// targets.
		EXPECT_EQ(PAR_INDEX(PAR_PITCH, MOD_LFO), 10);
		// The first five dependency records come preset, with fixed-point values, so 128 << 20 is
		// 128.0; the modwheel record targets index 10, the pitch LFO slot.
		struct dep want[] = {
			{DEP_KEY, 128 << 20, 0}, {DEP_VEL, 128 << 20, 16}, {DEP_EXPRESSION, 128 << 20, 16},
			{DEP_BEND, 2 << 20, 0}, {DEP_MODWHEEL, 1 << 20, 10},
		};
		// Records from index 5 on hold value 0, which layer_dep treats as a free record.
		for (int i = 0; i < PATCH_NDEPS; i++) {
			if (i < 5) {
				EXPECT_EQ(l.deps[i].ctl, want[i].ctl) << i;
				EXPECT_EQ(l.deps[i].value, want[i].value) << i;
				EXPECT_EQ(l.deps[i].target, want[i].target) << i;
			} else {
				EXPECT_EQ(l.deps[i].ctl, (int)0xdeadbeef);
				EXPECT_EQ(l.deps[i].value, 0);
			}
		}
	}

	// drumkey_set fills conf_drumkeys and names keys k followed by three digits; drum layers use
	// RELEASE_NEVER and start with a velocity dependency of 1.0.
	struct patch *k = drumkey_set(36);
	ASSERT_NE(k, nullptr);
	EXPECT_STREQ(k->name, "k036");
	EXPECT_EQ(conf_drumkeys[36], k);
	EXPECT_EQ(k->layers[2].release, RELEASE_NEVER);
	EXPECT_EQ(k->layers[2].deps[0].ctl, DEP_VEL);
	EXPECT_EQ(k->layers[2].deps[0].value, 1 << 20);
	EXPECT_EQ(k->layers[2].deps[1].value, 0);

	// Setting a program again replaces its patch.
	unsigned long live = xmalloc_live.load();
	struct patch *again = patch_set(5);
	EXPECT_EQ(conf_patches[5], again);
	EXPECT_EQ(xmalloc_live.load(), live);
	// Program 128 and key -1 are out of range, so both calls log an error and return null.
	LogCapture log(1);
	EXPECT_EQ(patch_set(128), nullptr);
	EXPECT_EQ(drumkey_set(-1), nullptr);
}

TEST(SynthPatch, LayersFillInOrder)
{
	PatchTables t;
	struct patch *p = patch_set(0);
	struct layer *l = patch_addlayer(p, "first");
	EXPECT_EQ(l, &p->layers[0]);
	// A layer whose wave never came stays free: the next block reuses it.
	EXPECT_EQ(patch_addlayer(p, "second"), &p->layers[0]);
	// Giving a wave to each of the four layers fills them all, so the fifth request finds no free
	// layer and returns null.
	for (int i = 0; i < 4; i++)
		patch_addlayer(p, "x")->wave = i;
	EXPECT_EQ(patch_addlayer(p, "fifth"), nullptr);
}

TEST(SynthPatch, ParameterConversions)
{
	PatchTables t;
	struct layer *l = &patch_set(1)->layers[0];
	// Each case holds the value passed in and the value stored. A time of 0 becomes -1, a time of
	// 127.0 gains one unit, and other times are kept. Volume base and sustain levels at or below
	// -127.0 become LEVEL_SILENCE. A decay level of -126.0, a volume LFO depth and a pitch base
	// all pass unchanged.
	struct { int index; int32_t value; int32_t stored; } cases[] = {
		{PAR_INDEX(PAR_VOL, MOD_ATIME), 0, -1},
		{PAR_INDEX(PAR_PITCH, MOD_RTIME), FP20(127), FP20(127) + 1},
		{PAR_INDEX(PAR_CUT, MOD_DTIME), FP20(3.5), FP20(3.5)},
		{PAR_INDEX(PAR_VOL, MOD_BASE), -FP20(127), LEVEL_SILENCE},
		{PAR_INDEX(PAR_VOL, MOD_SLEVEL), -FP20(200), LEVEL_SILENCE},
		{PAR_INDEX(PAR_VOL, MOD_DLEVEL), -FP20(126), -FP20(126)},
		{PAR_INDEX(PAR_VOL, MOD_LFO), -FP20(127), -FP20(127)},
		{PAR_INDEX(PAR_PITCH, MOD_BASE), -FP20(127), -FP20(127)},
	};
	for (auto &c : cases) {
		EXPECT_EQ(layer_par(l, c.index, c.value), 1);
		EXPECT_EQ(l->pars[c.index], c.stored) << c.index;
	}
	LogCapture log(1);
	// Indices 80 and -1 are rejected with 0 and a logged message.
	EXPECT_EQ(layer_par(l, 80, 1), 0);
	EXPECT_EQ(layer_par(l, -1, 1), 0);
}

TEST(SynthPatch, Dependencies)
{
	PatchTables t;
	struct layer *l = &patch_set(2)->layers[1];
	// 0 on a free target stores nothing; on an existing one it frees it.
	EXPECT_EQ(layer_dep(l, DEP_AFTERTOUCH, 48, 0), 1);
	EXPECT_EQ(l->deps[5].value, 0);
	// DEP_BEND at target 0 is the preset record 3, so value 0 frees that record.
	EXPECT_EQ(layer_dep(l, DEP_BEND, 0, 0), 1);
	EXPECT_EQ(l->deps[3].value, 0);
	// The freed record is the first one reused.
	EXPECT_EQ(layer_dep(l, DEP_AFTERTOUCH, 48, FP20(5)), 1);
	EXPECT_EQ(l->deps[3].ctl, DEP_AFTERTOUCH);
	EXPECT_EQ(l->deps[3].target, 48);
	// Replacing keeps the record.
	EXPECT_EQ(layer_dep(l, DEP_KEY, 0, FP20(64)), 1);
	EXPECT_EQ(l->deps[0].value, FP20(64));
	// The three modwheel targets take records 5, 6 and 7, so all eight records now hold values and
	// a ninth control/target pair finds no room.
	for (int target = 60; target < 63; target++)
		EXPECT_EQ(layer_dep(l, DEP_MODWHEEL, target, 1), 1);
	EXPECT_EQ(layer_dep(l, DEP_MODWHEEL, 70, 1), 0);  // all eight hold values
	LogCapture log(1);
	// Control 6 and target 80 are both refused.
	EXPECT_EQ(layer_dep(l, 6, 0, 1), 0);
	EXPECT_EQ(layer_dep(l, DEP_KEY, 80, 1), 0);
}

TEST(SynthPatch, SaturationEffect)
{
	PatchTables t;
	struct patch *p = patch_set(3);
	// An unknown effect name returns null and leaves fx at -1; choosing sat sets fx to 0 and loads
	// its control defaults.
	EXPECT_EQ(patch_setfx(p, "rev"), nullptr);
	EXPECT_EQ(p->fx, -1);
	const plugin_ops *ops = patch_setfx(p, "sat");
	EXPECT_EQ(ops, &sat_plugin_ops);
	EXPECT_EQ(p->fx, 0);
	EXPECT_EQ(std::vector<int>(p->fx_vals, p->fx_vals + SAT_NCTL),
		  (std::vector<int>{127, 38, 117, 117, 12}));
	// Control names and selector entries are matched exactly, so the prefix hard does not find
	// hard_54.
	EXPECT_EQ(fx_ctlbyname(ops, "prelp"), 2);
	EXPECT_EQ(fx_ctlbyname(ops, "nope"), -1);
	EXPECT_EQ(fx_ctltype(ops, 4), PLUGIN_CTL_SEL);
	EXPECT_EQ(fx_entbyname(ops, 4, "hard_54"), 11);
	EXPECT_EQ(fx_entbyname(ops, 4, "hard"), -1);
	EXPECT_EQ(patch_setfxctl(p, 0, 999), 1);  // the value is stored as given
	EXPECT_EQ(p->fx_vals[0], 999);
	LogCapture log(1);
	// SAT_NCTL is one past the last control index, so the call is refused.
	EXPECT_EQ(patch_setfxctl(p, SAT_NCTL, 1), 0);
}

TEST(SynthWaveMap, OrderAndCompatibility)
{
	PatchTables t;
	// Each range array holds key lo/hi, velocity lo/hi and random lo/hi, the order mkwave takes.
	struct case_ {
		int a[6], b[6];
		int ok;           // the second is accepted
		int second_first; // and sorts before the first
	} cases[] = {
		{{0, 60, 0, 127, 0, 127}, {61, 127, 0, 127, 0, 127}, 1, 0},
		{{61, 127, 0, 127, 0, 127}, {0, 60, 0, 127, 0, 127}, 1, 1},
		{{0, 60, 0, 127, 0, 127}, {30, 90, 0, 127, 0, 127}, 0, 0},
		{{0, 60, 0, 63, 0, 127}, {0, 127, 64, 127, 0, 127}, 1, 0},
		{{0, 60, 0, 63, 0, 127}, {0, 127, 32, 127, 0, 127}, 0, 0},
		{{0, 60, 0, 127, 0, 63}, {0, 60, 0, 127, 64, 127}, 1, 0},
		{{0, 60, 0, 127, 64, 127}, {0, 60, 0, 127, 0, 63}, 1, 1},
		{{0, 60, 0, 127, 0, 63}, {0, 60, 0, 127, 63, 127}, 0, 0},
		{{0, 60, 0, 127, 0, 127}, {60, 50, 0, 127, 0, 127}, 0, 0},    // reversed, overlapping
		{{0, 60, 0, 127, 0, 127}, {70, 60, 0, 127, 0, 127}, 1, 0},    // reversed, apart
		{{0, 60, 0, 127, 0, 127}, {61, 128, 0, 127, 0, 127}, 0, 0},   // beyond 127
	};
	// Two waves can share a map when they are apart in key, velocity or random range. Keys 0..60
	// and 30..90 overlap in all three ranges and are refused. Velocities 0..63 and 64..127 coexist
	// even though the key ranges overlap. A key bound of 128 is refused.
	for (auto &c : cases) {
		struct wavemap *m = wavemap_new("m");
		struct wave *a = mkwave(c.a[0], c.a[1], c.a[2], c.a[3], c.a[4], c.a[5]);
		struct wave *b = mkwave(c.b[0], c.b[1], c.b[2], c.b[3], c.b[4], c.b[5]);
		LogCapture log(1);
		ASSERT_EQ(wavemap_add(m, a), 1);
		EXPECT_EQ(wavemap_add(m, b), c.ok) << c.b[0] << ".." << c.b[1];
		// When wavemap_add refuses b, the map does not take it and the test frees it.
		if (c.ok)
			EXPECT_EQ(m->waves, c.second_first ? b : a);
		else
			xfree(b);
		// wavemap_del unlinks the map from wavemap_list, so the list is empty after the last case.
		wavemap_del(m);
	}
	EXPECT_EQ(wavemap_list, nullptr);
}

TEST(SynthWaveMap, BalancedTreeAndLookup)
{
	PatchTables t;
	struct wavemap *m = wavemap_new("keys");
	// Maps get indices in creation order, and wavemap_lookup returns that index, or -1 for an
	// unknown name.
	wavemap_new("other");
	EXPECT_EQ(wavemap_lookup("keys"), 0);
	EXPECT_EQ(wavemap_lookup("other"), 1);
	EXPECT_EQ(wavemap_lookup("none"), -1);
	EXPECT_EQ(wavemap_index(), 2);
	EXPECT_EQ(conf_wavemaps[0], m);

	// Seven waves over key bands, added out of order.
	struct wave *w[7];
	// The waves arrive out of order, so the tree shape comes from the sorted key bands: band
	// 30..39 becomes the root, with 10..19 and 50..59 as its children.
	int order[7] = {3, 0, 6, 1, 5, 2, 4};
	for (int i : order) {
		w[i] = mkwave(i * 10, i * 10 + 9);
		ASSERT_EQ(wavemap_add(m, w[i]), 1);
	}
	ASSERT_EQ(wavemap_load(m), 1);  // no paths: nothing to read
	EXPECT_EQ(m->waves, w[3]);
	EXPECT_EQ(w[3]->left, w[1]);
	EXPECT_EQ(w[3]->right, w[5]);
	EXPECT_EQ(w[1]->left, w[0]);
	EXPECT_EQ(w[1]->right, w[2]);
	EXPECT_EQ(w[5]->left, w[4]);
	EXPECT_EQ(w[5]->right, w[6]);
	// Every key below 70 finds band key / 10; key 70 lies past the last band, and a null tree
	// finds nothing.
	for (int key = 0; key < 70; key++)
		EXPECT_EQ(wave_find(m->waves, key, 64), w[key / 10]) << key;
	EXPECT_EQ(wave_find(m->waves, 70, 64), nullptr);
	EXPECT_EQ(wave_find(nullptr, 10, 64), nullptr);
}

TEST(SynthWaveMap, RandomChoiceHalfAndHalf)
{
	PatchTables t;
	struct wavemap *m = wavemap_new("rr");
	// Both waves cover all keys and velocities and split the random range at 63/64.
	struct wave *a = mkwave(0, 127, 0, 127, 0, 63), *b = mkwave(0, 127, 0, 127, 64, 127);
	ASSERT_EQ(wavemap_add(m, b), 1);
	ASSERT_EQ(wavemap_add(m, a), 1);
	ASSERT_EQ(wavemap_load(m), 1);
	// Seeding the shared generator lets the test replay it. Each wave_find draws once, x takes the
	// same linear congruential step, and its top seven bits, 0..127, pick a when they are at most
	// 63.
	rnd_seed.store(RND_INIT);
	int na = 0, nb = 0;
	uint32_t x = RND_INIT;
	for (int i = 0; i < 2000; i++) {
		struct wave *f = wave_find(m->waves, 60, 100);
		x = x * 1664525u + 1013904223u;
		ASSERT_EQ(f, (x >> 25) <= 63 ? a : b) << i;  // one draw per lookup
		(f == a ? na : nb)++;
	}
	// Each wave holds half of the 0..127 draw range, so a should come up about half the time.
	EXPECT_NEAR(na / 2000.0, 0.5, 0.05);
	EXPECT_EQ(na + nb, 2000);
}

TEST(SynthWaveMap, SharedBoundMapsStillFindTheirWave)
{
	// A: keys 0..60 vel 0..63, B: keys 0..127 vel 64..127, C: keys 61..127
	// vel 0..63. Sorted A, C, B with C at the root; key 30 at velocity 100
	// goes left to A although B matches.
	PatchTables t;
	struct wavemap *m = wavemap_new("split");
	struct wave *a = mkwave(0, 60, 0, 63), *b = mkwave(0, 127, 64, 127), *c = mkwave(61, 127, 0, 63);
	ASSERT_EQ(wavemap_add(m, a), 1);
	ASSERT_EQ(wavemap_add(m, b), 1);
	ASSERT_EQ(wavemap_add(m, c), 1);
	ASSERT_EQ(wavemap_load(m), 1);
	EXPECT_EQ(m->waves, c);
	// B is returned even though the search heads left to A, so a branch that fails to match does
	// not end the search.
	EXPECT_EQ(wave_find(m->waves, 30, 100), b);
	EXPECT_EQ(wave_find(m->waves, 30, 10), a);
	EXPECT_EQ(wave_find(m->waves, 100, 10), c);
	EXPECT_EQ(wave_find(m->waves, 100, 100), b);
}

TEST(SynthWave, FilesAreReadAsRawLittleEndian)
{
	PatchTables t;
	TempDir dir;
	// Creates the data directory inside the temporary tree so the relative path below resolves
	// against it.
	ASSERT_EQ(system(("mkdir -p '" + dir.file("Halvex/Synth/data") + "'").c_str()), 0);
	// 10001 bytes make 5000 whole 16-bit samples; the odd last byte is dropped.
	write_bytes(dir.file("Halvex/Synth/data/odd.raw"), 10001);
	write_bytes(dir.file("Halvex/Synth/data/CAPS.WAV"), 4, 0x10);

	int len = 0;
	int16_t *s = wave_read("data/odd.raw", &len);  // relative to the resources
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(len, 5000);
	// Little-endian: byte 0 (value 1) is the low half and byte 1 (value 8) is the high half,
	// giving 0x0801.
	EXPECT_EQ(s[0], (int16_t)(1 | (8 << 8)));
	EXPECT_EQ(s[4999], (int16_t)(uint16_t)((unsigned char)(1 + 9998 * 7) | ((unsigned char)(1 + 9999 * 7) << 8)));
	xfree(s);

	// An upper-case .WAV extension is still read as raw: 4 bytes give 2 samples, and bytes 0x10
	// and 0x17 form 0x1710.
	s = wave_read(dir.file("Halvex/Synth/data/CAPS.WAV").c_str(), &len);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(len, 2);
	EXPECT_EQ(s[0], (int16_t)0x1710);
	xfree(s);
}

TEST(SynthWave, BadFilesAreRefused)
{
	PatchTables t;
	TempDir dir;
	write_bytes(dir.file("empty.raw"), 0);
	write_bytes(dir.file("one.raw"), 1);
	write_bytes(dir.file("real.wav"), 100);
	// Zero or one byte yields no whole sample, a lower-case .wav is refused by its extension, and
	// a missing file fails to open whether its path is absolute or relative.
	struct { std::string path; const char *msg; } cases[] = {
		{dir.file("empty.raw"), "no samples"},
		{dir.file("one.raw"), "no samples"},
		{dir.file("real.wav"), ".wav files not supported"},
		{dir.file("missing.raw"), "failed to open for reading"},
		{"data/missing.raw", "failed to open for reading"},
	};
	unsigned long live = xmalloc_live.load();
	for (auto &c : cases) {
		LogCapture log(1);
		// len starts at -7 to show that a failed read leaves it untouched.
		int len = -7;
		EXPECT_EQ(wave_read(c.path.c_str(), &len), nullptr) << c.path;
		EXPECT_EQ(len, -7);
		EXPECT_TRUE(log.has(c.msg)) << c.path << " -> " << LogCapture::text();
	}
	// None of these failures leaves an allocation behind.
	EXPECT_EQ(xmalloc_live.load(), live);

	// In a map, a wave that fails makes the load fail with the path.
	struct wavemap *m = wavemap_new("bad");
	struct wave *w = mkwave(0, 127);
	w->path = xstrdup(dir.file("empty.raw").c_str());
	ASSERT_EQ(wavemap_add(m, w), 1);
	LogCapture log(1);
	EXPECT_EQ(wavemap_load(m), 0);
	EXPECT_TRUE(log.has("empty.raw: couldn't load wave"));
}

TEST(SynthWave, GeneratedWavesLoadWithTheirLoops)
{
	PatchTables t;
	TempDir dir;
	std::vector<int16_t> buf(4800);
	struct wavemap *m = wavemap_new("gen");
	for (int k = 0; k < WAVEGEN_NKINDS; k++) {
		// Each kind is generated at 440 Hz and 48000 Hz for 4800 samples with amplitude 0.5, so it
		// peaks near 16384, half of the int16 range.
		ASSERT_EQ(wavegen_make(k, 440.0, 48000, 4800, 0.5, buf.data()), 1) << wavegen_name(k);
		int peak = 0;
		for (int16_t v : buf)
			peak = std::max(peak, std::abs((int)v));
		EXPECT_NEAR(peak, 16384, 2) << wavegen_name(k);
		std::string path = dir.file(std::string(wavegen_name(k)) + ".raw");
		ASSERT_EQ(wavegen_write(path.c_str(), buf.data(), 4800), 1);
		struct wave *w = mkwave(k * 10, k * 10 + 9);
		w->path = xstrdup(path.c_str());
		w->loop = k == 0 ? 9999 : 100;  // a loop beyond the wave is clipped
		ASSERT_EQ(wavemap_add(m, w), 1);
	}
	EXPECT_EQ(wavegen_bykind("flute"), WAVEGEN_FLUTE);
	EXPECT_EQ(wavegen_bykind("organ"), -1);
	// wavegen_make refuses a 30000 Hz tone at this sample rate.
	EXPECT_EQ(wavegen_make(WAVEGEN_SINE, 30000.0, 48000, 10, 0.5, buf.data()), 0);
	LogCapture log(1);
	ASSERT_EQ(wavemap_load(m), 1);
	struct wave *sine = wave_find(m->waves, 5, 64);
	ASSERT_NE(sine, nullptr);
	EXPECT_EQ(sine->len, 4800);
	// The sine's loop of 9999 was clipped to its length of 4800.
	EXPECT_EQ(sine->loop, 4800);
	// 440 Hz: the first quarter period peaks near sample 27.
	EXPECT_NEAR(sine->data[27], 16384, 40);
	// The pluck decays.
	struct wave *pluck = wave_find(m->waves, WAVEGEN_PLUCK * 10, 64);
	// Compares the summed magnitudes of the pluck's first and last 480 samples, 10 ms each at
	// 48000 Hz.
	double head = 0, tail = 0;
	for (int i = 0; i < 480; i++) {
		head += std::abs((double)pluck->data[i]);
		tail += std::abs((double)pluck->data[4320 + i]);
	}
	EXPECT_LT(tail, head * 0.5);
}

TEST(SynthWaveMap, ReversedRangeMatchesNoKey)
{
	PatchTables t;
	struct wavemap *m = wavemap_new("rev");
	// The low key bound of 70 lies above the high bound of 60; wavemap_add accepts the wave, but
	// no key from 0 to 127 finds it.
	struct wave *w = mkwave(70, 60, 0, 127, 0, 127);
	ASSERT_EQ(wavemap_add(m, w), 1);
	ASSERT_EQ(wavemap_load(m), 1);
	for (int key = 0; key < 128; key++)
		EXPECT_EQ(wave_find(m->waves, key, 64), nullptr) << key;
	wavemap_del(m);
}
