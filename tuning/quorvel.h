#pragma once
// The lattice of sounding notes. One shared lattice per loaded bundle
// (`quorvel1`, guarded by `mtx_quorvel`) on which every instance's audio-side
// engine places its notes, and one copy per instance for the editor side.

#include <mutex>
#include <vector>

#include "tuning/divers.h"

class Tuning;

// Opaque identity of the instance that played a note. Lookups by input or
// output channel only see the notes of their own instance, while every
// instance tunes against all notes. A null owner matches every note.
using Note_owner = const void*;

class Quorvel {
public:
    explicit Quorvel(int for_processor);

    int for_processor;
    double X0 = 60.0;
    std::vector<int> Ln_min{0};
    double pitch_Ln_min = 60.0;
    double dis_Ln_min = 0.0;
    int N_lead = 0;
    std::vector<Note> L_notes;
    double dis_tot = 0.0;

    // Owner of each note, index-aligned with L_notes. Entries missing (a list
    // written from outside) count as unowned.
    std::vector<Note_owner> L_owners;

    // Audio-side engines told of every change of notes (`notes_changed`) and
    // of every move of the reference (`key_min`), in registration order. Every
    // instance's tuning1 registers here while it lives. Callers hold the
    // lattice's mutex (mtx_quorvel for the shared lattice).
    std::vector<Tuning*> L_tunings;
    void Attach(Tuning* t);
    void Detach(Tuning* t);

    void Add_note(Note& note, Note_owner owner = nullptr);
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

private:
    bool Owned_by(size_t i, Note_owner owner) const;
    void Notes_changed();
};

// One per loaded bundle: created by the first instance, deleted by the last.
extern Quorvel* quorvel1;
extern std::mutex mtx_quorvel;
