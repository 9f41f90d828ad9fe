#pragma once
// The text of a chord file: the date it was written, the notes of the chord
// with their lattice vectors relative to a reference, and that reference.
//
//   Date: year = 2024
//    month = 2
//    day = 22
//
//   List of notes=
//   (the text form of a list of notes)
//
//   Ln_min=vector<T>, size=2
//   -1
//   1
//

#include <iosfwd>
#include <string>
#include <vector>

#include "tuning/quorvel.h"

struct Chord_file {
    int year = 0, month = 0, day = 0;
    std::vector<Note> notes;   // L_n relative to Ln_min
    std::vector<int> Ln_min;
};

// Files written before this date hold another format.
inline constexpr int chord_file_first_year = 2022, chord_file_first_month = 12, chord_file_first_day = 2;
// A lattice vector has a component per prime of the lattice; components past
// this size cannot come from a played note.
inline constexpr int chord_file_max_component = 1000000;

// Whether a note, or a lattice vector, is one the replay can send: channels,
// keys, velocity and lead in their MIDI ranges, finite pitches, a vector of at
// most one component per prime, each within the bound above.
bool Chord_note_ok(const Note& n);
bool Chord_vector_ok(const std::vector<int>& v);

// Why the reader would refuse a chord of these notes (L_n relative to
// Ln_min), or empty when it reads it: a save writes no file that no load
// could replay.
std::string Chord_unreadable(const std::vector<Note>& notes, const std::vector<int>& Ln_min);

// Writes a chord dated y/m/d.
void Write_chord_file(std::ostream& os, int year, int month, int day, const std::vector<Note>& notes,
                      const std::vector<int>& Ln_min);

// Reads a whole chord from the stream, from its "Date" on. False, with the
// reason printed on standard output, when the date is missing or older than
// the format, when anything after it is missing, cut short or out of range,
// or when its notes spread wider than a replay carries (Replay_base);
// `out` is then unspecified. Prints the file's date when it reads one.
bool Read_chord_file(std::istream& is, Chord_file& out);
