// The built-in synthesizer as a sound module (synth_plugin_ops): sixteen
// MIDI channels, 64 voices playing the patches of the configuration through
// the tone generator, and three effects of its own (a saturation on a
// separate effect bus, a reverb and a chorus fed by per-tone sends).
//
// Everything that runs per sample or per MIDI message works from fixed pools
// made at init and buffers made at start: nothing is allocated, no lock is
// taken and no floating point is used there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/patch.h"
#include "synth/pool.h"
#include "utils/plugin.h"

#define SYNTH_NCHAN 16
#define SYNTH_NNOTES 64
#define SYNTH_NTONES 256
#define SYNTH_NHOOKS 3840
#define SYNTH_NKEYS 128
#define SYNTH_PERC 127          // the program of a percussion channel
#define SYNTH_SYSEXMAX 518      // data bytes between 0xF0 and 0xF7
#define SYNTH_MSGLEN (1 + SYNTH_SYSEXMAX + 1)
#define SYNTH_MASTER_INIT (-9)  // whole level units

// Own controls, then those of the effects in the order saturation, reverb,
// chorus.
enum synth_ctl { SYNTH_CTL_PATCH, SYNTH_CTL_VOLUME, SYNTH_CTL_PAN, SYNTH_CTL_REVERB,
		 SYNTH_CTL_CHORUS, SYNTH_NOWNCTL };
#define SYNTH_NCTL 20

// Effect slots.
enum synth_fxslot { SYNTH_FX_SAT, SYNTH_FX_REV, SYNTH_FX_CHO, SYNTH_NFX };
#define SYNTH_FXBUFS 8

// Note states.
enum { NOTE_DOWN, NOTE_HELD, NOTE_RELEASING };

struct tone;

struct synth_note {
	struct synth_note *next;
	struct tone *tones[PATCH_NLAYERS];  // one per layer, null when silent
	const struct patch *patch;
	int state;    // NOTE_*
	int key;
	int vel;
	int breath;   // 0 when the note does not follow breath
	int32_t ktune;  // the key's tuning when the note started, 20 bits
};

struct synth_chan {
	struct synth_note *notes;  // newest first
	int bend;       // 14-bit, 8192 centre
	int at;         // channel aftertouch
	int mod;
	int pan;
	int expr;
	int vol;
	int hold;
	int prog;       // 0..127, 127 percussion
	int rev;        // reverb send
	int cho;        // chorus send
	int breath;     // 0: none
};

struct synth_fx {
	const struct plugin_ops *ops;
	const char *name;
	void *inst;
	int nin, nout;
	int32_t *in[SYNTH_FXBUFS];
	int32_t *out[SYNTH_FXBUFS];
	int32_t vol, rev, cho;  // saturation slot only, 27 bits
	int started;            // 0: left out of the mix
};

struct synth_state {
	// MIDI input.
	int status;      // current status, 0: none
	int rstatus;     // running status
	int pos;         // bytes in msg
	int len;         // expected length, 0 for system exclusive
	uint8_t msg[SYNTH_MSGLEN];

	struct pool notepool;
	struct synth_chan chan[SYNTH_NCHAN];
	int32_t ktune[SYNTH_NKEYS];  // 20 bits
	int32_t scale[12];           // 20 bits, relative to the reference
	int ref;                     // pitch class 0..11
	int32_t drift;               // 20 bits
	int master;                  // whole level units
	int nnotes;
	int maxnotes;
	int dropped;
	int rateidx;
	struct pool tonepool;
	struct pool hookpool;
	struct synth_fx fx[SYNTH_NFX];
	const struct plugin_host_ops *host;
	void *arg;
	int blksz;       // frames a run may ask for, set by start
	void *scratch;   // the tones' frames between resampler and buses, made by start
	int fx_cleared;  // all sound off cleared the effects, which have not run since
};

// Slots of the module (see utils/plugin.h for the calling order).
void synth_info(struct plugin_info *out);
void synth_ctlinfo(int ctl, struct plugin_ctlinfo *out);
void synth_selinfo(int ctl, int ent, char *out);
void synth_load(void);
void synth_unload(void);
// 1 when the last load found the sound set (its configuration CONF_TOPFILE);
// otherwise 0, with the folders it was looked for in written to places (see
// appdata_resplaces). Not for the audio thread.
int synth_soundset(char *places, size_t size);
void *synth_init(const struct plugin_host_ops *host, void *arg);
void synth_done(void *inst);
int synth_start(void *inst, int rateidx, int blksz, void *ctx);
void synth_stop(void *inst);
void synth_reset(void *inst);
void synth_run(void *inst, int32_t **in, int32_t **out, int n);
void synth_onctl(void *inst, int ctl, int val);
void synth_midi(void *inst, const uint8_t *data, int n);
int synth_dump(void *inst, const char *name, const int *vals, char *buf);
int synth_restore(void *inst, char *name, int *vals, const char *text, int len);
void synth_printval(int ctl, int val, char *out);
int synth_scanval(int ctl, int *val, const char *text);

// MIDI decoding (midi_in.cpp): one channel message of 2 or 3 bytes, one
// system-exclusive message from its 0xF0 to its 0xF7.
void synth_midiev(struct synth_state *s, const uint8_t *msg);
void synth_midisysex(struct synth_state *s, const uint8_t *msg, size_t n);

// Channel operations, shared by the MIDI decoder and the controls.
void synth_noteon(struct synth_state *s, int c, int key, int vel);
void synth_noteoff(struct synth_state *s, int c, int key);
void synth_chan_hold(struct synth_state *s, int c, int on);
void synth_chan_sust(struct synth_state *s, int c, int on);
void synth_chan_ctl(struct synth_state *s, int c, int dep, int val);  // DEP_AFTERTOUCH, DEP_BEND, DEP_MODWHEEL, DEP_EXPRESSION
void synth_chan_breath(struct synth_state *s, int c, int val);
void synth_chan_pan(struct synth_state *s, int c, int val);
void synth_chan_vol(struct synth_state *s, int c, int val);
void synth_chan_rev(struct synth_state *s, int c, int val);
void synth_chan_cho(struct synth_state *s, int c, int val);
void synth_chan_prog(struct synth_state *s, int c, int prog);
void synth_chan_reset(struct synth_state *s, int c);
// All sound off: channel c's notes stop at once, released ones too; once no
// note is left on any channel, the effects' tails stop as well. The
// channel's controllers stay.
void synth_sound_off(struct synth_state *s, int c);
void synth_master(struct synth_state *s, int coarse);
void synth_gmon(struct synth_state *s);
// The note-velocity and note-tuning commands: every note of channel c on key.
void synth_note_vel(struct synth_state *s, int c, int key, int vel);
void synth_note_tune(struct synth_state *s, int c, int key, int32_t tune);

// Level of a MIDI value: (v - 127) whole units, the silence mark for 0.
int32_t synth_level(int v);
// Number of entries of control 0 (defined patches of programs 0..126, then
// "Percussions").
int synth_npatchsel(void);
