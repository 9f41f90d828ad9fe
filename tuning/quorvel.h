#pragma once

// The lattice of sounding notes: the note record with its text form (the body
// of the chord files), and the MIDI encodings of a pitch offset and of a
// lattice vector.

#include <cstdint>
#include <iosfwd>
#include <vector>

//------------------------------------------------------------------------------
// One sounding note. A plain value: copies copy the lattice vector.

struct Note
{
    int ch_in = 0;                 // input MIDI channel, 0 to 15
    int key_in = 60;               // input key
    int vel = 0;                   // velocity
    double pitch_in = -1.0;        // pitch of the input in semitones, -1 until set
    int lead = 1;                  // 1 when the note is a leader
    int key_n = 60;                // key that the chosen lattice point belongs to
    std::vector<int> L_n;          // lattice vector, relative to the reference of its list
    double pitch_n = 60.0;         // pitch of the lattice point (60.0 is middle C)
    double dis = 0.0;              // dissonance against the leaders of its list
    int ch_out = 0;                // output MIDI channel, 0 to 15
    int key_out = 60;              // output key
    double pitch_out = 60.0;       // pitch actually sounded
    std::uint32_t col = 0xffff0000; // display colour, ARGB
};

// The text form names each written field, so the chord files keep their
// format whatever else a note comes to carry.
std::ostream& operator<<(std::ostream& os, const Note& note);
std::istream& operator>>(std::istream& is, Note& note);

// Largest note count the list reader accepts from a file: more than every
// channel and key sounding at once.
inline constexpr int max_notes_count_read = 4096;

std::ostream& operator<<(std::ostream& os, const std::vector<Note>& l);
std::istream& operator>>(std::istream& is, std::vector<Note>& l);

//------------------------------------------------------------------------------
// MIDI encodings of a pitch offset (semitones) and of lattice vectors.

// Pitch-bend data bytes of an offset dx, least significant first. Offsets
// beyond the bend range give the end of the range, so both bytes stay data bytes.
void convert_dx_to_PitchWheel(double dx, int& lsb, int& msb);
double convert_PitchWheel_to_dx(int v);
// The 14-bit bend value of dx, clamped into 0..16383 with a message.
int convert_pitch_to_midi_wheel(double dx);

// Byte form of a lattice vector: per component a sign byte (0 or 1), the
// base-64 digits of its magnitude (least significant first) and 112.
inline constexpr unsigned char MIDIseq_end = 112;
void convert_Ln_to_MIDIseq(std::vector<int>& L, std::vector<unsigned char>& bytes);
void convert_MIDIseq_to_Ln(std::vector<unsigned char>& bytes, std::vector<int>& L);

// Body of the lattice's self-test of the byte form: prints a fixed vector and
// the vector that comes back from its encoding.
void Test_convert_MIDIseq(std::ostream& os);

//------------------------------------------------------------------------------
// The lattice of sounding notes. One shared lattice per loaded bundle
// (`quorvel1`, guarded by `mtx_quorvel`) on which every instance's audio-side
// engine places its notes, and one copy per instance for the editor side.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "tuning/divers.h"

class Tuning;

// A count that only grows, shared by every engine of the bundle and safe on
// any thread: which of two changes came later.
std::uint64_t Change_stamp();

// Opaque identity of the instance that played a note. Lookups by input or
// output channel only see the notes of their own instance, while every
// instance tunes against all notes. A null owner matches every note.
using Note_owner = const void*;

class Quorvel {
public:
    explicit Quorvel(int for_processor);
    // Engines still attached lose their pointer to the lattice.
    ~Quorvel();
    Quorvel(const Quorvel&) = delete;
    Quorvel& operator=(const Quorvel&) = delete;

    int for_processor;
    double X0 = 60.0;
    std::vector<int> Ln_min{0};
    double pitch_Ln_min = 60.0;
    double dis_Ln_min = 0.0;
    int N_lead = 0;
    std::vector<Note> L_notes;
    double dis_tot = 0.0;

    // When the reference (Ln_min and its figures) last moved (Change_stamp).
    std::atomic<std::uint64_t> reference_moved_at{0};

    // Owner of each note, index-aligned with L_notes. Entries missing (a list
    // written from outside) count as unowned.
    std::vector<Note_owner> L_owners;
    // When its owner struck each note, index-aligned with L_notes, in the
    // owner's own reckoning (the block processing's moments): a reset that
    // another instance reports ends only what sounded before it.
    std::vector<std::int64_t> L_struck;

    // Audio-side engines told of every change of notes (`notes_changed`) and
    // of every move of the reference (`key_min`), in registration order. Every
    // instance's tuning1 registers here while it lives (Tuning::Bind_lattice).
    // Callers hold the lattice's mutex (mtx_quorvel for the shared lattice).
    std::vector<Tuning*> L_tunings;
    void Attach(Tuning* t);
    void Detach(Tuning* t);

    void Add_note(Note& note, Note_owner owner = nullptr, std::int64_t struck = 0);
    void Remove_note(int ch_in, int key_in, int& ch_out, int& key_out, Note_owner owner = nullptr);
    void Change_reference();
    double Dis_A(std::vector<int>& L);
    int Is_note_present(int ch_in, int key_in, Note_owner owner = nullptr);
    void get_ch_out_key_out(int ch_in, int key_in, int& ch_out, int& key_out, Note_owner owner = nullptr);
    void Change_vel_for_notes_from_ch_out(int ch_out, int ch_in, int vel, Note_owner owner = nullptr);
    void Change_vel_for_notes(int ch_in, int key_in, int vel, Note_owner owner = nullptr);
    double Change_pitch_in_for_notes(int ch_out, int ch_in, double x, int mode, Note_owner owner = nullptr);
    void Test_convert();

    // Copy of notes, reference and figures from another lattice (the manager's
    // copy of the shared lattice into an instance's own), owners included.
    void Copy_from(const Quorvel& q);

    Note_owner Owner_of(size_t i) const { return i < L_owners.size() ? L_owners[i] : nullptr; }
    std::int64_t Struck_of(size_t i) const { return i < L_struck.size() ? L_struck[i] : 0; }
    // When the note (ch_in, key_in) of `owner` was struck; 0 for none.
    std::int64_t Struck_of(int ch_in, int key_in, Note_owner owner) const;

    // The lattice vectors of the leaders (lead exactly 1), for one note-on to
    // measure all its candidates against without holding the lattice's mutex.
    // `out` is reused: once it has grown, taking a snapshot allocates nothing.
    void Snapshot_leaders(std::vector<std::vector<int>>& out, size_t& count) const;

private:
    bool Owned_by(size_t i, Note_owner owner) const;
    void Notes_changed();

    // Adding and removing notes runs on the audio thread: the list and the
    // owners have room for a full lattice, a removed note's vector is kept
    // for the next note, and the reference's move has its own scratch, so a
    // note-on or note-off allocates nothing once the lattice is in use.
    static constexpr size_t notes_reserved = 256;
    static constexpr size_t vector_room = 16;
    std::vector<std::vector<int>> spare_vectors;
    std::vector<int> shift;
    void Append_note(const Note& note);
    void Keep_vector(std::vector<int>& v);
};

// One per loaded bundle: created by the first instance, deleted by the last.
extern Quorvel* quorvel1;
extern std::mutex mtx_quorvel;
