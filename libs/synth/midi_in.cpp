// MIDI input of the synthesizer: the byte parser with running status, the
// channel-message dispatch with its reports to the host, and the decoder of
// the system-exclusive commands (GM reset, master volume, single-note
// tuning change, and the non-commercial 0x7D 0x0E commands for scales,
// modulation and per-note velocity and tuning).
#include <climits>
#include <cstring>

#include "synth/synth.h"
#include "utils/utils.h"

// One key step of pitch with 20 fraction bits; key k sits at k * ONE20, and tunings are stored as
// offsets from that.
#define ONE20 ((int64_t)1 << 20)

// The drift grows with every modulation step; a long walk in one direction
// stops at the end of the range instead of wrapping round.
static inline int32_t sat32(int64_t v)
{
	return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

// Length of a channel message including its status byte: program change and channel pressure
// (0xC0, 0xD0) take one data byte, the rest two. For example, 0xC3 gives 2 and 0x93 gives 3.
static int msglen(int status)
{
	switch (status & 0xf0) {
	case 0xc0:
	case 0xd0:
		return 2;
	default:
		return 3;
	}
}

// Host control number c * 5 + k, with k 0 program, 1 volume, 2 pan, 3 reverb and 4 chorus, as
// synth_midiev and synth_gmon use it; nothing is sent when the host has no setctl.
static void report(struct synth_state *s, int c, int k, int val)
{
	if (s->host && s->host->setctl)
		s->host->setctl(s->arg, c * 5 + k, val);
}

// The parser state (status, running status, pos, len, msg) lives in the instance, so a message
// split across calls is still completed.
void synth_midi(void *inst, const uint8_t *data, int n)
{
	struct synth_state *s = (struct synth_state *)inst;

	for (int i = 0; i < n; i++) {
		int b = data[i];

		// Real-time bytes can arrive inside any message; they are dropped without touching the
		// state.
		if (b >= 0xf8)
			continue;
		// A sysex ends here. A body that never got a data byte still gets its leading 0xF0, and
		// the whole F0..F7 message goes to the decoder; a stray F7 only restores the status.
		if (b == 0xf7) {
			if (s->status == 0xf0) {
				if (s->pos == 0)
					s->msg[s->pos++] = 0xf0;
				s->msg[s->pos++] = 0xf7;
				synth_midisysex(s, s->msg, (size_t)s->pos);
			}
			// The channel running status from before the sysex comes back, with its length
			// recomputed because the sysex start set len to 0.
			s->status = s->rstatus;
			if (s->status)
				s->len = msglen(s->status);
			s->pos = 0;
			continue;
		}
		// len 0 never equals pos, so the body keeps collecting until F7 or the size limit.
		if (b == 0xf0) {
			s->status = 0xf0;
			s->len = 0;
			s->pos = 0;
			continue;
		}
		// Other system common bytes cancel the current status, so their data bytes are skipped;
		// rstatus is kept for after the next F7.
		if (b > 0xf0) {
			s->status = 0;
			continue;
		}
		if (b >= 0x80) {
			s->msg[0] = (uint8_t)b;
			s->len = msglen(b);
			s->status = s->rstatus = b;
			s->pos = 1;
			continue;
		}
		if (s->status == 0)
			continue;
		// Running status: a data byte after a finished message starts a new one with the
		// remembered status, so 0x90 0x3C 0x40 0x3E 0x40 plays two notes.
		if (s->pos == 0)
			s->msg[s->pos++] = (uint8_t)s->status;
		// A sysex beyond SYNTH_SYSEXMAX body bytes is dropped whole: status 0 discards the rest,
		// and the closing F7 then dispatches nothing.
		if (s->pos >= 1 + SYNTH_SYSEXMAX) {
			s->status = 0;
			continue;
		}
		s->msg[s->pos++] = (uint8_t)b;
		if (s->pos == s->len) {
			synth_midiev(s, s->msg);
			s->pos = 0;
		}
	}
}

void synth_midiev(struct synth_state *s, const uint8_t *m)
{
	// d2 stays 0 for two-byte messages, since their m[2] is not part of the message.
	int c = m[0] & 0x0f, d1 = m[1], d2 = msglen(m[0]) == 3 ? m[2] : 0;
	struct synth_chan *ch = &s->chan[c];

	logx(3, "midi voice event: {midiev:%p}", m);
	switch (m[0] & 0xf0) {
	case 0x90:
		// A note-on with velocity 0 counts as a note-off.
		if (d2 > 0) {
			synth_noteon(s, c, d1, d2);
			break;
		}
		[[fallthrough]];
	case 0x80:
		synth_noteoff(s, c, d1);
		break;
	case 0xb0:
		switch (d1) {
		case 1:
			synth_chan_ctl(s, c, DEP_MODWHEEL, d2);
			break;
		case 2:
			synth_chan_breath(s, c, d2);
			break;
		case 7:
			synth_chan_vol(s, c, d2);
			report(s, c, 1, ch->vol);
			break;
		case 10:
			synth_chan_pan(s, c, d2);
			report(s, c, 2, ch->pan);
			break;
		case 11:
			synth_chan_ctl(s, c, DEP_EXPRESSION, d2);
			break;
		case 64:
			synth_chan_hold(s, c, d2 >= 64);
			break;
		case 65:
			synth_chan_sust(s, c, d2 >= 64);
			break;
		case 91:
			synth_chan_rev(s, c, d2);
			report(s, c, 3, ch->rev);
			break;
		case 93:
			synth_chan_cho(s, c, d2);
			report(s, c, 4, ch->cho);
			break;
		default:
			break;
		}
		break;
	case 0xc0:
		synth_chan_prog(s, c, d1);
		report(s, c, 0, ch->prog);
		break;
	case 0xd0:
		synth_chan_ctl(s, c, DEP_AFTERTOUCH, d1);
		break;
	case 0xe0:
		// The 14-bit bend, sent low byte first; 8192 is the centre that synth_chan_reset stores.
		synth_chan_ctl(s, c, DEP_BEND, d2 * 128 + d1);
		break;
	default:
		// Polyphonic aftertouch is not played.
		break;
	}
}

// A 21-bit pitch of three data bytes, times 64: 20 fraction bits.
static inline int32_t pitch21(const uint8_t *p)
{
	// Example: bytes 60, 0, 0 give 60 << 20, key 60 exactly; each step of the last byte is 64,
	// which is 1/16384 of a key.
	return (int32_t)((p[0] << 14) + (p[1] << 7) + p[2]) * 64;
}

// Layout: F0 7F dev 08 02 0 count, then count groups of a key and three pitch bytes, then F7,
// hence count * 4 + 8 bytes. Only s->ktune changes, and synth_noteon reads it only for notes
// started later.
static void sysex_tuning(struct synth_state *s, const uint8_t *m, size_t n)
{
	unsigned count = m[6];

	logx(3, "Tuning change");
	if (n != (size_t)count * 4 + 8) {
		logx(1, "wrong tuning sysex size, len = %zu, count = %u", n, count);
		return;
	}
	for (unsigned i = 0; i < count; i++) {
		const uint8_t *g = m + 7 + 4 * i;
		int key = g[0];
		// Stored relative to the key: key 60 with pitch bytes 61, 0, 0 gives one key step (1 <<
		// 20).
		s->ktune[key] = pitch21(g + 1) - (int32_t)(key * ONE20);
		logx(3, "Tuning key = 0x%x, pitch = {fp:%u,%d}", (unsigned)key, 20u, s->ktune[key]);
	}
}

// Reads twelve three-byte offsets from m[5], centred so that 0x40 0 0 is 0; a new scale also drops
// any modulation.
static void sysex_scale(struct synth_state *s, const uint8_t *m)
{
	for (int j = 0; j < 12; j++) {
		const uint8_t *g = m + 5 + 3 * j;
		s->scale[j] = (int32_t)((g[0] << 14) + (g[1] << 7) + g[2] - (1 << 20)) * 64;
	}
	s->ref = 0;
	s->drift = 0;
	logx(2, "Scale change:");
	for (size_t j = 0; j < 12; j++)
		logx(2, "\tpitch[%zu] = {fp:%u,%d}", j, 20u, s->scale[j]);
}

// m[4] picks the command, and each command accepts only its exact length, F0 and F7 included; a
// wrong length is ignored silently.
static void sysex_private(struct synth_state *s, const uint8_t *m, size_t n)
{
	int k;

	switch (m[4]) {
	// 5 header bytes, 36 scale bytes and F7.
	case 0x01:
		if (n == 42)
			sysex_scale(s, m);
		return;
	case 0x02:
	case 0x03:
	case 0x04:
		if (n != 7)
			return;
		k = m[5];
		if (k > 11) {
			logx(1, m[4] == 0x02 ? "Mod-up out of range" :
				m[4] == 0x03 ? "Mod-down out of range" : "Mod-reset out of range");
			return;
		}
		if (m[4] == 0x02) {
			// Moving up from ref to k adds the scale step of their interval mod 12: ref 7 and k 2
			// add scale[7].
			s->drift = sat32((int64_t)s->drift + s->scale[(k + 12 - s->ref) % 12]);
			s->ref = k;
			logx(2, "Mod-up: key = %d, dirft = {fp:%u,%d}", k, 20u, s->drift);
		} else if (m[4] == 0x03) {
			// Moving down subtracts the step of ref - k mod 12: ref 2 and k 7 subtract scale[7].
			s->drift = sat32((int64_t)s->drift - s->scale[(s->ref + 12 - k) % 12]);
			s->ref = k;
			logx(2, "Mod-down: key = %d, dirft = {fp:%u,%d}", k, 20u, s->drift);
		} else {
			// Reset replaces the drift instead of adding to it.
			s->drift = s->scale[k];
			s->ref = k;
			logx(2, "Mod-reset: key = %d, dirft = {fp:%u,%d}", k, 20u, s->drift);
		}
		return;
	case 0x05:
		if (n != 9)
			return;
		logx(2, "Chg-vel: ch = %d, key = %d, vel = %d", m[5], m[6], m[7]);
		// The channel byte allows 0..127; the instance has sixteen.
		if (m[5] >= SYNTH_NCHAN) {
			logx(1, "Chg-vel: %d: no such channel", m[5]);
			return;
		}
		synth_note_vel(s, m[5], m[6], m[7]);
		return;
	case 0x06: {
		if (n != 11)
			return;
		// The new tuning as an offset from the key, the same form that sysex_tuning stores.
		int32_t t = pitch21(m + 7) - (int32_t)(m[6] * ONE20);
		logx(2, "Chg-tun: ch = %d, key = %d, tun = {fp:%u,%d}", m[5], m[6], 20u, t);
		if (m[5] >= SYNTH_NCHAN) {
			logx(1, "Chg-tun: %d: no such channel", m[5]);
			return;
		}
		synth_note_tune(s, m[5], m[6], t);
		return;
	}
	case 0x07:
		if (n != 10)
			return;
		// Index and value reach none of the controls: traced only.
		logx(2, "Chg-par: idx = %d, val = %d", m[5] + m[6] * 128, m[7] + m[8] * 128);
		return;
	default:
		return;
	}
}

// n counts F0 and F7. Byte 2 is never checked, so any device number is accepted, and the first
// matching form wins.
void synth_midisysex(struct synth_state *s, const uint8_t *m, size_t n)
{
	logx(3, "received sysex: {sysex:%p,%zu}", m, n);
	if (n < 6)
		return;
	if (n == 6 && m[1] == 0x7e && m[3] == 0x09) {
		logx(2, "GM reset");
		synth_gmon(s);
		return;
	}
	// Byte 6 is the coarse value; byte 5 is not read.
	if (n == 8 && m[3] == 0x04 && m[4] == 0x01) {
		logx(2, "GM master vol %u", (unsigned)m[6]);
		synth_master(s, m[6]);
		return;
	}
	if (n >= 12 && m[1] == 0x7f && m[3] == 0x08 && m[4] == 0x02 && m[5] == 0) {
		sysex_tuning(s, m, n);
		return;
	}
	if (n >= 7 && m[1] == 0x7d && m[3] == 0x0e)
		sysex_private(s, m, n);
}
