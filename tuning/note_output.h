#pragma once
// The MIDI form of a re-tuned note: what leaves the plug-in for each note-on
// and note-off, and what an instance downstream (or the manager and the plots,
// through their message lists) hands back in to play a note at a lattice point.
//
// Coordinate modes (`opt_STM_mode` of the editor-side engine): 0 the
// coordinates on controllers, 1 as one system-exclusive message, 2 none.
//
// Every byte written is a valid MIDI byte: channels, keys, velocities and flags
// outside their range are clamped into it; coordinates are clamped to
// [-64, 63] in the system-exclusive form and, on controllers, to the range
// whose byte stays a data byte. A channel outside 0..15 writes nothing.

#include <array>
#include <vector>

#include "tuning/divers.h"
#include "tuning/midi_list.h"

inline bool is_channel(int ch)
{
    return ch >= 0 && ch <= 15;
}

// Controller `c` on any channel.
inline bool is_control(const Midi_message& m, int c)
{
    return m.size() == 3 && (m[0] & 0xF0) == 0xB0 && m[1] == c;
}

// Appends the note-on sequence. `L_n` holds absolute lattice coordinates; it is
// brought to eight entries and each is replaced by the byte that is sent.
void Add_STM_message_note_on(int mode, int ch_in, int key_in, std::vector<int>& L_n, int lead, int ch_out,
                             int key_out, int vel, double pitch, Midi_list& out);
void Add_STM_message_note_on(int mode, int ch_in, int key_in, std::vector<int>& L_n, int lead, int ch_out,
                             int key_out, int vel, double pitch, std::vector<Midi_message>& out);

// The manager's replay of a chord, ahead of a note-on sequence on channel
// `ch`: the base that the coordinates of the channel's next note are relative
// to, F0 7D 52 ch, the base as bytes of a lattice vector (sign, base-64
// digits, terminator), F7. Components past the lattice's primes are not sent.
// Only the manager's own list is read for it: from anywhere else it is
// consumed like any other system-exclusive message.
void Add_replay_base(int ch, const std::vector<int>& base, std::vector<Midi_message>& out);
// Reads such a message: false for any other bytes, a channel past 15, or a
// base that is not one lattice vector of ints (the missing components are 0).
bool Read_replay_base(const Midi_message& m, int& ch, std::array<int, primes.size()>& base);

// Appends the note-off sequence.
void Add_STM_message_note_off(int mode, int ch_in, int key_in, int ch_out, int key_out, Midi_list& out);
void Add_STM_message_note_off(int mode, int ch_in, int key_in, int ch_out, int key_out,
                              std::vector<Midi_message>& out);

// The 13-byte coordinate message of channel `ch` in `sysex`: F0 7E 01 ch, the
// eight coordinates (clamped to [-64, 63], negatives + 128), F7.
void Convert_Ln_to_SysEx(std::vector<int>& L_n, int ch, std::vector<unsigned char>& sysex);
