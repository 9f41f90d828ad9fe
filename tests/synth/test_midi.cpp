// MIDI input of the synthesizer: the byte parser with running status, the
// channel messages and their reports, and the system-exclusive commands.
#include "engine_helpers.h"
#include "synth/tone.h"

static const char *midi_conf =
	"wav sine { map { data \"sine.raw\"\n"
	"  loop 4800\n"
	"  pitch 69\n"
	"}\n"
	"}\n"
	"patch 0 \"sine\" { layer a { wav sine\n"
	"  vol.rtime 60\n"
	"}\n"
	"}\n";

class Midi : public ::testing::Test {
protected:
	static TempDir *dir;

	static void SetUpTestSuite()
	{
		dir = new TempDir;
		write_resource(dir->path, "ondrix.conf", midi_conf);
		write_wave(dir->path, "sine.raw", WAVEGEN_SINE, 440.0, 4800, 0.9);
		synth_plugin_ops.load();
	}
	static void TearDownTestSuite()
	{
		synth_plugin_ops.unload();
		delete dir;
		dir = nullptr;
	}
};

TempDir *Midi::dir = nullptr;

static std::vector<uint8_t> bytes(std::initializer_list<int> b)
{
	return std::vector<uint8_t>(b.begin(), b.end());
}

TEST_F(Midi, RunningStatus)
{
	struct {
		std::vector<uint8_t> in;
		int notes;
	} cases[] = {
		{bytes({0x90, 0x3c, 0x40, 0x3e, 0x40}), 2},
		// A real-time byte between data bytes changes nothing.
		{bytes({0x90, 0x3c, 0xf8, 0x40, 0xfe, 0x3e, 0xff, 0x40}), 2},
		// 0xF1 ends running status until a status byte...
		{bytes({0x90, 0x3c, 0x40, 0xf1, 0x3e, 0x40}), 1},
		// ... and a following 0xF7 brings it back.
		{bytes({0x90, 0x3c, 0x40, 0xf1, 0x3e, 0x40, 0xf7, 0x3e, 0x40}), 2},
		// Running status survives a system-exclusive message.
		{bytes({0x90, 0x3c, 0x40, 0xf0, 0x01, 0x02, 0xf7, 0x3e, 0x40}), 2},
		// Data before any status byte is ignored.
		{bytes({0x3c, 0x40, 0x90, 0x3e, 0x40}), 1},
		// A message split over two calls.
		{bytes({0x90, 0x3c}), 0},
	};
	for (auto &c : cases) {
		Synth syn;
		syn.midi(c.in);
		EXPECT_EQ(syn.notes(0), c.notes) << ::testing::PrintToString(c.in);
	}
	Synth syn;
	syn.midi({0x90, 0x3c});
	syn.midi({0x40});
	EXPECT_EQ(syn.notes(0), 1);
}

TEST_F(Midi, ChannelMessages)
{
	Synth syn;

	// Velocity 0 is a note off; 0xA0 is not played.
	syn.midi({0x92, 60, 100});
	ASSERT_EQ(syn.notes(2), 1);
	syn.midi({0xa2, 60, 10, 0x92, 60, 0});
	EXPECT_EQ(syn.s->chan[2].notes->state, NOTE_RELEASING);

	// Controller 64 is on from 64.
	syn.midi({0xb3, 64, 63});
	EXPECT_EQ(syn.s->chan[3].hold, 0);
	syn.midi({0xb3, 64, 64});
	EXPECT_EQ(syn.s->chan[3].hold, 1);

	syn.midi({0xe4, 0x7f, 0x7f, 0xd4, 33, 0xb4, 1, 44, 0xb4, 11, 55, 0xb4, 2, 66});
	EXPECT_EQ(syn.s->chan[4].bend, 16383);
	EXPECT_EQ(syn.s->chan[4].at, 33);
	EXPECT_EQ(syn.s->chan[4].mod, 44);
	EXPECT_EQ(syn.s->chan[4].expr, 55);
	EXPECT_EQ(syn.s->chan[4].breath, 66);

	// Reports after program, volume, pan and both sends, changed or not.
	syn.host.n = 0;
	syn.midi({0xb5, 7, 127, 0xb5, 10, 3, 0xb5, 91, 4, 0xb5, 93, 5, 0xc5, 9, 0xb5, 12, 1});
	ASSERT_EQ(syn.host.n, 5);
	const int want[5][2] = {{26, 127}, {27, 3}, {28, 4}, {29, 5}, {25, 9}};
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(syn.host.ctl[i], want[i][0]);
		EXPECT_EQ(syn.host.val[i], want[i][1]);
	}
}

TEST_F(Midi, BreathPlaysTheVelocity)
{
	Synth syn;

	syn.midi({0xb0, 2, 90, 0x90, 60, 10});
	ASSERT_EQ(syn.notes(0), 1);
	EXPECT_EQ(syn.s->chan[0].notes->vel, 90);
	EXPECT_EQ(syn.s->chan[0].notes->breath, 90);
	syn.midi({0xb0, 2, 50});
	EXPECT_EQ(syn.s->chan[0].notes->breath, 50);
	// The hold pedal makes the sounding notes stop following breath.
	syn.midi({0xb0, 64, 127, 0xb0, 2, 70});
	EXPECT_EQ(syn.s->chan[0].notes->breath, 0);
}

TEST_F(Midi, SystemExclusiveCommands)
{
	Synth syn;

	// Master volume: 127 gives -9, 0 gives -136.
	syn.midi({0xf0, 0x7f, 0x7f, 0x04, 0x01, 0x00, 0, 0xf7});
	EXPECT_EQ(syn.s->master, -136);
	syn.midi({0xf0, 0x7f, 0x7f, 0x04, 0x01, 0x00, 127, 0xf7});
	EXPECT_EQ(syn.s->master, -9);

	// Single-note tuning change of key 60: x = 60 is no change, 61 one
	// semitone up; two groups in one message.
	syn.midi({0xf0, 0x7f, 0x00, 0x08, 0x02, 0x00, 2, 60, 61, 0, 0, 61, 60, 0, 0, 0xf7});
	EXPECT_EQ(syn.s->ktune[60], 1 << 20);
	EXPECT_EQ(syn.s->ktune[61], -(1 << 20));
	syn.midi({0xf0, 0x7f, 0x00, 0x08, 0x02, 0x00, 1, 60, 60, 0, 0, 0xf7});
	EXPECT_EQ(syn.s->ktune[60], 0);
	// y = 64 is half a semitone: 8192 steps of 2^-14 semitone, times 64.
	syn.midi({0xf0, 0x7f, 0x00, 0x08, 0x02, 0x00, 1, 70, 70, 64, 0, 0xf7});
	EXPECT_EQ(syn.s->ktune[70], 8192 * 64);

	// A length that does not match the count changes nothing.
	{
		LogCapture log(1);
		syn.midi({0xf0, 0x7f, 0x00, 0x08, 0x02, 0x00, 2, 60, 61, 0, 0, 0xf7});
		EXPECT_EQ(syn.s->ktune[60], 0);
		EXPECT_TRUE(log.has("wrong tuning sysex size, len = 12, count = 2\n"));
	}

	// Scale: bytes 64 0 0 are 0, 65 0 0 one semitone.
	std::vector<uint8_t> m = bytes({0xf0, 0x7d, 0x00, 0x0e, 0x01});
	for (int j = 0; j < 12; j++)
		m.insert(m.end(), {(uint8_t)(j == 7 ? 65 : 64), 0, (uint8_t)j});
	m.push_back(0xf7);
	syn.s->drift = 123;
	syn.midi(m);
	EXPECT_EQ(syn.s->scale[0], 0);
	EXPECT_EQ(syn.s->scale[7], (1 << 20) + 7 * 64);
	EXPECT_EQ(syn.s->drift, 0);

	// Modulation: up to 7 adds scale[7]; down to 0 takes scale[7] off again.
	syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x02, 7, 0xf7});
	EXPECT_EQ(syn.s->ref, 7);
	EXPECT_EQ(syn.s->drift, syn.s->scale[7]);
	syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x03, 0, 0xf7});
	EXPECT_EQ(syn.s->ref, 0);
	EXPECT_EQ(syn.s->drift, 0);
	syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x04, 5, 0xf7});
	EXPECT_EQ(syn.s->drift, syn.s->scale[5]);
	EXPECT_EQ(syn.s->ref, 5);
	{
		LogCapture log(1);
		syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x02, 12, 0xf7});
		EXPECT_TRUE(log.has("Mod-up out of range\n"));
		EXPECT_EQ(syn.s->ref, 5);
	}
	// A long walk up a scale of large steps ends at the top of the range,
	// and a note then still starts.
	{
		Synth walk;
		std::vector<uint8_t> big = bytes({0xf0, 0x7d, 0x00, 0x0e, 0x01});
		for (int j = 0; j < 12; j++)
			big.insert(big.end(), {127, 127, 127});
		big.push_back(0xf7);
		walk.midi(big);
		for (int i = 0; i < 40; i++)
			walk.midi({0xf0, 0x7d, 0x00, 0x0e, 0x02, (i % 2) * 7, 0xf7});
		EXPECT_EQ(walk.s->drift, INT32_MAX);
		walk.midi({0x90, 60, 100});
		EXPECT_EQ(walk.notes(0), 1);
	}
	// Wrong lengths are no command at all.
	syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x02, 7, 0, 0xf7});
	syn.midi({0xf0, 0x7e, 0x7f, 0x09, 0x01, 0x00, 0xf7});
	EXPECT_EQ(syn.s->ref, 5);
	EXPECT_EQ(syn.s->scale[7], (1 << 20) + 7 * 64);

	// The parameter command reaches no control; it is traced.
	{
		LogCapture log(2);
		syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x07, 1, 1, 2, 2, 0xf7});
		EXPECT_TRUE(log.has("Chg-par: idx = 129, val = 258\n"));
	}

	// GM reset clears the tunings.
	syn.midi({0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7});
	EXPECT_EQ(syn.s->ref, 0);
	EXPECT_EQ(syn.s->drift, 0);
	EXPECT_EQ(syn.s->scale[7], 0);
	EXPECT_EQ(syn.s->ktune[70], 0);
}

TEST_F(Midi, PerNoteVelocityAndTuning)
{
	Synth syn;

	syn.midi({0x90, 69, 100});
	struct synth_note *n = syn.s->chan[0].notes;
	ASSERT_NE(n, nullptr);
	struct tone *t = n->tones[0];
	int32_t pitch = t->pars[PAR_INDEX(PAR_PITCH, MOD_BASE)];
	int32_t vol = t->pars[PAR_INDEX(PAR_VOL, MOD_BASE)];

	// Key 69 tuned to 69.5.
	syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x06, 0, 69, 69, 64, 0, 0xf7});
	EXPECT_EQ(n->ktune, 1 << 19);
	EXPECT_EQ(t->pars[PAR_INDEX(PAR_PITCH, MOD_BASE)], pitch + (1 << 19));
	syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x05, 0, 69, 80, 0xf7});
	EXPECT_EQ(n->vel, 80);
	EXPECT_EQ(t->pars[PAR_INDEX(PAR_VOL, MOD_BASE)], vol - 20 * (1 << 20));

	// Channel bytes above 15 name no channel: nothing changes, nothing is
	// read beyond the sixteen channels.
	for (int ch : {16, 0x40, 0x7f}) {
		syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x06, ch, 69, 70, 0, 0, 0xf7});
		syn.midi({0xf0, 0x7d, 0x00, 0x0e, 0x05, ch, 69, 10, 0xf7});
	}
	EXPECT_EQ(n->ktune, 1 << 19);
	EXPECT_EQ(n->vel, 80);
	EXPECT_EQ(t->pars[PAR_INDEX(PAR_PITCH, MOD_BASE)], pitch + (1 << 19));
}

TEST_F(Midi, SystemExclusiveLengthLimit)
{
	LogCapture log(3);
	Synth syn;

	// 518 data bytes are decoded (the trace shows it); 519 are dropped.
	for (int n : {518, 519}) {
		LogCapture::text().clear();
		std::vector<uint8_t> m = {0xf0};
		m.insert(m.end(), (size_t)n, 0x11);
		m.push_back(0xf7);
		syn.midi(m);
		EXPECT_EQ(log.has("received sysex: 0xf0 0x11"), n == 518) << n;
	}
	// A note after the dropped message still plays.
	syn.midi({0x90, 60, 100});
	EXPECT_EQ(syn.notes(0), 1);
}
