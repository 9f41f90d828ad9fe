// The synthesizer engine through its operation table: levels, latency and
// pitch of a plain sine patch, controllers, voice stealing, pedals, resets,
// controls, saturation of the mix, and a render path that allocates nothing.
#include <cmath>

#include "engine_helpers.h"
#include "synth/tone.h"

static const char *engine_conf =
	"wav sine { map { data \"sine440.raw\"\n"
	"  loop 48000\n"
	"  pitch 69\n"
	"}\n"
	"}\n"
	"patch 0 \"sine\" { layer a { wav sine\n"
	"}\n"
	"}\n"
	"patch 1 \"sine lfo\" { layer a { wav sine\n"
	"  filt lowpass\n"
	"  cut.base 100\n"
	"  pitch.lfo 0.2\n"
	"}\n"
	"}\n"
	"patch 2 \"four\" {\n"
	"  layer a { wav sine\n"
	"  }\n"
	"  layer b { wav sine\n"
	"  }\n"
	"  layer c { wav sine\n"
	"  }\n"
	"  layer d { wav sine\n"
	"  }\n"
	"}\n"
	"patch 5 \"released\" { layer a { wav sine\n"
	"  vol.rtime 60\n"
	"}\n"
	"}\n"
	"patch 6 \"sat\" {\n"
	"  fx sat {\n"
	"    level 100\n"
	"  }\n"
	"  layer a { wav sine\n"
	"    output fx\n"
	"  }\n"
	"}\n"
	"drumkey 36 { layer a { wav sine\n"
	"}\n"
	"}\n";

class Engine : public ::testing::Test {
protected:
	static TempDir *dir;

	static void SetUpTestSuite()
	{
		dir = new TempDir;
		write_resource(dir->path, "ondrix.conf", engine_conf);
		write_wave(dir->path, "sine440.raw", WAVEGEN_SINE, 440.0, 48000, 1.0);
		synth_plugin_ops.load();
	}
	static void TearDownTestSuite()
	{
		synth_plugin_ops.unload();
		delete dir;
		dir = nullptr;
	}
};

TempDir *Engine::dir = nullptr;

static const double sqrt_half = 0.70710678118654752;  // master volume -9 = 2^(-9/18)

TEST_F(Engine, FullScaleSineLevelAndLatency)
{
	Synth syn;
	std::vector<int32_t> L, R;

	syn.dry();
	syn.midi({0x90, 69, 127});
	syn.render(4800, &L, &R);
	// Centre pan gives each side half; the master volume takes 9 level units.
	double want = 134217728.0 * 0.5 * sqrt_half;
	EXPECT_NEAR(peak(L, 200) / want, 1.0, 0.01);
	EXPECT_NEAR(peak(R, 200) / want, 1.0, 0.01);

	// Four samples of the resampling kernel's half-width and three of the
	// filter's: the output is the wave seven samples late.
	int best = -1;
	double best_err = 1e300;
	for (int lag = 0; lag < 20; lag++) {
		double err = 0;
		for (int i = 400; i < 4000; i++) {
			double ref = want * std::sin(2 * M_PI * 440.0 * (i - lag) / 48000.0);
			err += (L[(size_t)i] - ref) * (L[(size_t)i] - ref);
		}
		if (err < best_err) {
			best_err = err;
			best = lag;
		}
	}
	EXPECT_EQ(best, 7);
	// Nothing before the first wave sample has passed the kernel.
	EXPECT_EQ(L[0], 0);
}

TEST_F(Engine, Velocity64Level)
{
	std::vector<int32_t> A, B;
	{
		Synth syn;
		syn.dry();
		syn.midi({0x90, 69, 127});
		syn.render(4800, &A);
	}
	{
		Synth syn;
		syn.dry();
		syn.midi({0x90, 69, 64});
		syn.render(4800, &B);
	}
	// 63 level units of 1/18 octave below full velocity.
	EXPECT_NEAR(peak(B, 200) / peak(A, 200), std::pow(2.0, -63.0 / 18.0), 0.002);
}

TEST_F(Engine, Pitch440AtThreeRates)
{
	for (int idx : {7, 8, 11}) {
		Synth syn(idx, 128);
		std::vector<int32_t> L;
		syn.dry();
		syn.midi({0x90, 69, 100});
		int rate = audmod_rates[idx];
		syn.render(rate / 4, &L);
		EXPECT_NEAR(pitch_hz(L, 1000, 4096, rate), 440.0, 0.5) << "rate " << rate;
	}
}

TEST_F(Engine, PitchBendOneSemitoneAfterGlide)
{
	Synth syn;
	std::vector<int32_t> L;

	syn.dry();
	syn.midi({0x90, 69, 100});
	syn.render(960);
	// 8192 + 4096 is half the way up: one of the two default semitones.
	syn.midi({0xe0, 0x00, 0x60});
	syn.render(4800 + 64);
	syn.render(6000, &L);
	EXPECT_NEAR(pitch_hz(L, 0, 5000, 48000), 440.0 * std::pow(2.0, 1.0 / 12.0), 0.5);
}

TEST_F(Engine, StealingTheOldestNoteOfTheFullestChannel)
{
	LogCapture log(2);
	Synth syn;

	for (int k = 0; k < 40; k++)
		syn.midi({0x90, 20 + k, 100});
	for (int k = 0; k < 24; k++)
		syn.midi({0x91, 20 + k, 90});
	EXPECT_EQ(syn.s->nnotes, 64);
	EXPECT_FALSE(log.has("notes reached"));
	syn.midi({0x91, 100, 90});
	EXPECT_EQ(syn.s->nnotes, 64);
	EXPECT_EQ(syn.notes(0), 39);
	EXPECT_EQ(syn.notes(1), 25);
	EXPECT_TRUE(log.has("64 notes reached, dropping\n"));
	EXPECT_TRUE(log.has("killed chan = 0x0, key = 0x14, vel = 0x64\n"));
	// The oldest note of channel 0 (key 20) is the one that went.
	for (struct synth_note *n = syn.s->chan[0].notes; n; n = n->next)
		EXPECT_NE(n->key, 20);
	syn.render(64);
	for (int k = 0; k < 40; k++)
		syn.midi({0x80, 20 + k, 0});
	for (int k = 0; k < 24; k++)
		syn.midi({0x81, 20 + k, 0});
	EXPECT_FALSE(log.has("max polyphony reached"));
	syn.midi({0x81, 100, 0});
	EXPECT_EQ(syn.s->nnotes, 0);
	EXPECT_TRUE(log.has("max polyphony reached, killed 1 notes\n"));
	size_t first = LogCapture::text().find("notes reached, dropping");
	EXPECT_EQ(LogCapture::text().find("notes reached, dropping", first + 1), std::string::npos);
}

TEST_F(Engine, TwoNotesOfOneKeyAndNoteOffReleasesTheNewer)
{
	Synth syn;

	syn.midi({0xc0, 5});  // a release ramp keeps a released note in the list
	syn.midi({0x90, 60, 100, 60, 50});
	ASSERT_EQ(syn.notes(0), 2);
	syn.midi({0x80, 60, 0});
	EXPECT_EQ(syn.s->chan[0].notes->vel, 50);
	EXPECT_EQ(syn.s->chan[0].notes->state, NOTE_RELEASING);
	EXPECT_EQ(syn.s->chan[0].notes->next->state, NOTE_DOWN);
}

TEST_F(Engine, HoldAndSustPedals)
{
	Synth syn;

	// Hold: a note released under the pedal waits, and lifting the pedal
	// releases it.
	syn.midi({0xb0, 64, 64, 0x90, 60, 100, 0x80, 60, 0});
	ASSERT_EQ(syn.notes(0), 1);
	EXPECT_EQ(syn.s->chan[0].notes->state, NOTE_HELD);
	syn.midi({0xb0, 64, 63});
	EXPECT_EQ(syn.notes(0), 0);

	// Sust: pressing it again first releases what waits; lifting it only
	// clears the flag.
	syn.midi({0xb0, 65, 127, 0x90, 61, 100, 0x80, 61, 0});
	EXPECT_EQ(syn.notes(0), 1);
	syn.midi({0xb0, 65, 127});
	EXPECT_EQ(syn.notes(0), 0);
	syn.midi({0x90, 62, 100, 0x80, 62, 0, 0xb0, 65, 0});
	EXPECT_EQ(syn.notes(0), 1);
	EXPECT_EQ(syn.s->chan[0].hold, 0);
}

TEST_F(Engine, GmResetPutsChannels9And10OnPercussion)
{
	Synth syn;

	syn.midi({0xc3, 1, 0xb3, 7, 20, 0x93, 60, 100});
	syn.host.n = 0;
	syn.midi({0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7});
	for (int c = 0; c < 16; c++) {
		EXPECT_EQ(syn.s->chan[c].prog, c == 9 || c == 10 ? 127 : 0) << c;
		EXPECT_EQ(syn.s->chan[c].vol, 127);
		EXPECT_EQ(syn.s->chan[c].notes, nullptr);
	}
	EXPECT_EQ(syn.s->master, -9);
	// Pan, volume, reverb, chorus, program, channel after channel.
	ASSERT_EQ(syn.host.n, 80);
	const int order[5] = {2, 1, 3, 4, 0};
	for (int i = 0; i < 80; i++)
		EXPECT_EQ(syn.host.ctl[i], (i / 5) * 5 + order[i % 5]);
	EXPECT_EQ(syn.host.val[9 * 5 + 4], 127);

	// Percussion plays drum keys: key 36 has one, key 37 none.
	syn.midi({0x99, 36, 100, 0x99, 37, 100});
	EXPECT_EQ(syn.notes(9), 1);
}

TEST_F(Engine, ProgramWithoutPatchPlaysNothing)
{
	Synth syn;

	syn.midi({0xc0, 40, 0x90, 60, 100});
	EXPECT_EQ(syn.s->chan[0].prog, 40);
	EXPECT_EQ(syn.notes(0), 0);
	EXPECT_EQ(syn.s->nnotes, 0);
}

TEST_F(Engine, ScaleEntryOfTheKeyRelativeToTheReference)
{
	Synth syn;
	std::vector<int> b = {0xf0, 0x7d, 0x00, 0x0e, 0x01};
	for (int j = 0; j < 12; j++) {
		b.push_back(64);
		b.push_back(0);
		b.push_back(j);  // scale[j] = j * 64 in 20-bit units
	}
	b.push_back(0xf7);
	std::vector<uint8_t> m(b.begin(), b.end());
	syn.midi(m);
	syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x04, 5, 0xf7});  // reference 5, drift scale[5]
	syn.midi({0x90, 3, 100});
	ASSERT_EQ(syn.notes(0), 1);
	struct tone *t = syn.s->chan[0].notes->tones[0];
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->pars[PAR_INDEX(PAR_PITCH, MOD_BASE)], 3 * (1 << 20) + 10 * 64 + 5 * 64);
}

TEST_F(Engine, ControlsAndTheirTexts)
{
	struct plugin_info info;
	struct plugin_ctlinfo ci;
	char text[PLUGIN_NAMELEN];

	synth_plugin_ops.info(&info);
	EXPECT_EQ(info.inputs, 0);
	EXPECT_EQ(info.outputs, 2);
	EXPECT_EQ(info.controls, 20);
	EXPECT_STREQ(info.name, "default");
	struct {
		int ctl;
		const char *name;
		int type, max, def;
	} want[] = {
		{0, "patch", PLUGIN_CTL_SEL, 6, 0},   {1, "volume", PLUGIN_CTL_NUM, 128, 127},
		{2, "pan", PLUGIN_CTL_NUM, 128, 64},  {4, "chorus", PLUGIN_CTL_NUM, 128, 64},
		{5, "sat_level", PLUGIN_CTL_NUM, 128, 127}, {9, "sat_wave_shape", PLUGIN_CTL_SEL, 15, 12},
		{11, "rev_mix", 0, 0, 127},           {19, "cho_wet_level", PLUGIN_CTL_NUM, 128, 127},
	};
	for (auto &w : want) {
		synth_plugin_ops.ctlinfo(w.ctl, &ci);
		EXPECT_STREQ(ci.name, w.name);
		EXPECT_EQ(ci.def, w.def) << w.name;
		if (w.type) {
			EXPECT_EQ(ci.type, w.type) << w.name;
			EXPECT_EQ(ci.max, w.max) << w.name;
		}
	}
	// Entries of control 0: the defined patches in program order, then
	// percussion.
	synth_plugin_ops.selinfo(0, 0, text);
	EXPECT_STREQ(text, "sine");
	synth_plugin_ops.selinfo(0, 3, text);
	EXPECT_STREQ(text, "released");
	synth_plugin_ops.selinfo(0, 5, text);
	EXPECT_STREQ(text, "Percussions");
	synth_plugin_ops.selinfo(9, 12, text);
	EXPECT_STREQ(text, "soft_66");

	synth_plugin_ops.printval(1, 5, text);
	EXPECT_STREQ(text, "005");
	synth_plugin_ops.printval(0, 5, text);
	EXPECT_STREQ(text, "Percussions");
	int v = -1;
	EXPECT_TRUE(synth_plugin_ops.scanval(1, &v, "200"));
	EXPECT_EQ(v, 127);
	EXPECT_TRUE(synth_plugin_ops.scanval(9, &v, "hard_42"));
	EXPECT_EQ(v, 8);
	EXPECT_FALSE(synth_plugin_ops.scanval(20, &v, "1"));

	// The settings text goes round.
	Synth syn;
	int vals[SYNTH_NCTL], back[SYNTH_NCTL];
	for (int c = 0; c < SYNTH_NCTL; c++) {
		synth_plugin_ops.ctlinfo(c, &ci);
		vals[c] = ci.def;
	}
	vals[1] = 99;
	vals[9] = 3;
	int len = synth_plugin_ops.dump(syn.s, "my \"preset\"", vals, nullptr);
	std::string buf((size_t)len + 1, 0);
	ASSERT_EQ(synth_plugin_ops.dump(syn.s, "my \"preset\"", vals, buf.data()), len);
	char name[PLUGIN_NAMELEN];
	EXPECT_EQ(synth_plugin_ops.restore(syn.s, name, back, buf.data(), len), len);
	EXPECT_STREQ(name, "my \"preset\"");
	for (int c = 0; c < SYNTH_NCTL; c++)
		EXPECT_EQ(back[c], vals[c]) << c;
}

TEST_F(Engine, ControlsApplyToEveryChannelWithoutReports)
{
	Synth syn;

	syn.host.n = 0;
	synth_plugin_ops.onctl(syn.s, 0, 1);   // the second patch: program 1
	synth_plugin_ops.onctl(syn.s, 1, 100);
	synth_plugin_ops.onctl(syn.s, 2, 10);
	synth_plugin_ops.onctl(syn.s, 0, 99);  // no such entry: nothing
	synth_plugin_ops.onctl(syn.s, 20, 5);  // no such control: nothing
	for (int c = 0; c < 16; c++) {
		EXPECT_EQ(syn.s->chan[c].prog, 1);
		EXPECT_EQ(syn.s->chan[c].vol, 100);
		EXPECT_EQ(syn.s->chan[c].pan, 10);
	}
	EXPECT_EQ(syn.host.n, 0);
	synth_plugin_ops.onctl(syn.s, 0, 5);
	EXPECT_EQ(syn.s->chan[0].prog, 127);
}

TEST_F(Engine, SaturationPatchSoundsThroughTheEffectBus)
{
	Synth syn;
	std::vector<int32_t> L;

	syn.dry();
	syn.midi({0xc0, 6});
	EXPECT_GT(syn.s->fx[SYNTH_FX_SAT].vol, 0);
	syn.midi({0x90, 69, 127});
	syn.render(4800, &L);
	EXPECT_GT(peak(L, 1000), 1e6);
	EXPECT_NEAR(pitch_hz(L, 1000, 3000, 48000), 440.0, 1.0);
}

TEST_F(Engine, ManyLoudVoicesSaturateInsteadOfWrapping)
{
	Synth syn;
	std::vector<int32_t> L, one;

	syn.midi({0xb0, 10, 0});  // all left, twice the level of the centre
	for (int i = 0; i < 64; i++)
		syn.midi({0x90, 69, 127});
	syn.render(2400, &L);
	{
		Synth ref;
		ref.midi({0xb0, 10, 0});
		ref.midi({0x90, 69, 127});
		ref.render(2400, &one);
	}
	EXPECT_EQ(*std::max_element(L.begin(), L.end()), INT32_MAX);
	EXPECT_EQ(*std::min_element(L.begin(), L.end()), INT32_MIN);
	// The sum follows the sign of one voice wherever that voice is loud.
	for (size_t i = 0; i < L.size(); i++) {
		if (std::abs(one[i]) > (1 << 24))
			ASSERT_EQ(L[i] > 0, one[i] > 0) << i;
	}
}

TEST_F(Engine, LargerRunIsRenderedInSlices)
{
	Synth a(8, 64), b(8, 256);
	std::vector<int32_t> L(200, 0), R(200, 0), L2, R2;
	int32_t *bus[2] = {L.data(), R.data()};

	for (Synth *s : {&a, &b}) {
		s->dry();
		s->midi({0x90, 69, 127});
	}
	synth_plugin_ops.run(a.s, nullptr, bus, 200);
	b.render(200, &L2, &R2);
	EXPECT_EQ(L, L2);
	EXPECT_EQ(R, R2);
}

// A send of 0 is the silence mark: neither the reverb nor the chorus hears a
// tone of the channel. Other sends keep their levels to the bit: each
// effect's input is pinned for a send of 1 (the lowest step, -42 dB) and for
// two others, beside a send of 0 to the other effect, with two notes that
// glide and vibrate (patch 1).
TEST_F(Engine, ASendOfZeroIsSilentAndOtherSendsKeepTheirLevels)
{
	struct Case {
		int send[2];          // reverb, chorus
		uint64_t digest[2];  // of each effect's input; 0: silent
	};
	const Case cases[] = {
		{{0, 0}, {0, 0}},
		{{1, 1}, {0x50c35c5e5953f5bbull, 0x50c35c5e5953f5bbull}},
		{{0, 90}, {0, 0x63ada599f0841edeull}},
		{{127, 0}, {0x9fc6b7f3809f246bull, 0}},
	};
	const int effect[2] = {SYNTH_FX_REV, SYNTH_FX_CHO};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "reverb " << c.send[0] << ", chorus " << c.send[1]);
		Synth syn;
		syn.midi({0xc0, 1, 0xb0, 91, c.send[0], 93, c.send[1]});
		syn.midi({0x90, 60, 100, 0x90, 67, 90});
		uint64_t hash[2] = {14695981039346656037ull, 14695981039346656037ull};
		bool silent[2] = {true, true};
		for (int b = 0; b < 40; b++) {
			if (b == 20)
				syn.midi({0xe0, 0, 0x50});
			syn.render(64);
			for (int e = 0; e < 2; e++)
				for (int k = 0; k < 64; k++) {
					int32_t x = syn.s->fx[effect[e]].in[0][k];
					silent[e] = silent[e] && x == 0;
					hash[e] = (hash[e] ^ (uint32_t)x) * 1099511628211ull;
				}
		}
		for (int e = 0; e < 2; e++) {
			if (c.digest[e] == 0) {
				EXPECT_TRUE(silent[e]) << e;
			} else {
				EXPECT_FALSE(silent[e]) << e;
				EXPECT_EQ(hash[e], c.digest[e]) << e << std::hex << " 0x" << hash[e];
			}
		}
	}
}

TEST_F(Engine, MidiAndRenderAllocateNothing)
{
	Synth syn(8, 64);
	std::vector<uint8_t> notes, ctls, scale = {0xf0, 0x7d, 0x00, 0x0e, 0x01};
	for (int j = 0; j < 12; j++)
		scale.insert(scale.end(), {64, 0, 0});
	scale.push_back(0xf7);
	for (int k = 0; k < 70; k++)
		notes.insert(notes.end(), {(uint8_t)(0x90 | (k % 3)), (uint8_t)(30 + k), 100});
	ctls = {0xc1, 1, 0xb1, 7, 90, 0xb1, 10, 30, 0xb1, 91, 50, 0xb1, 93, 40, 0xe1, 0, 0x50,
		0xb1, 1, 40, 0xb1, 11, 100, 0xd1, 30, 0xb1, 2, 60, 0xb1, 64, 127,
		0xf0, 0x7f, 0x7f, 0x04, 0x01, 0, 100, 0xf7,
		0xf0, 0x7f, 0x00, 0x08, 0x02, 0x00, 0x01, 60, 61, 0, 0, 0xf7,
		0xf0, 0x7d, 0x00, 0x0e, 0x06, 0, 31, 40, 0, 0, 0xf7,
		0xc2, 6, 0x92, 69, 127};
	std::vector<uint8_t> reset = {0xb1, 64, 0, 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7};
	int32_t *bus[2] = {syn.l.data(), syn.r.data()};
	syn.render(64);

	unsigned long before = alloc_events();
	for (int round = 0; round < 3; round++) {
		synth_plugin_ops.midi(syn.s, notes.data(), (int)notes.size());
		synth_plugin_ops.midi(syn.s, ctls.data(), (int)ctls.size());
		synth_plugin_ops.midi(syn.s, scale.data(), (int)scale.size());
		for (int b = 0; b < 20; b++)
			synth_plugin_ops.run(syn.s, nullptr, bus, 64);
		synth_plugin_ops.midi(syn.s, reset.data(), (int)reset.size());
		for (int b = 0; b < 5; b++)
			synth_plugin_ops.run(syn.s, nullptr, bus, 64);
	}
	EXPECT_EQ(alloc_events(), before);
}
