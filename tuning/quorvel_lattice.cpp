// The lattice of sounding notes and its moving reference.
#include "tuning/quorvel.h"

#include <algorithm>
#include <sstream>

#include "tuning/print.h"
#include "tuning/tuning.h"

// Keeps the sounding notes on a lattice whose origin moves to the leader of least dissonance.
// Add_note and Remove_note update each note's dissonance one pair at a time and keep L_owners and
// L_struck index-aligned with L_notes. When a leader arrives or leaves, they call
// Change_reference, which subtracts the chosen leader's vector from every note and adds it to
// Ln_min. Every change sets notes_changed on each attached Tuning. Lookups filter by owner through
// Owned_by.
Quorvel* quorvel1 = nullptr;
std::mutex mtx_quorvel;

std::uint64_t Change_stamp()
{
    static std::atomic<std::uint64_t> count { 0 };
    // Adding one to the old count makes the first stamp 1, so a reference_moved_at of 0 means the
    // reference has not moved yet.
    return count.fetch_add(1, std::memory_order_relaxed) + 1;
}

Quorvel::Quorvel(int for_processor_) : for_processor(for_processor_) {
    pitch_Ln_min = X0;
    Ln_min.reserve(vector_room);
    shift.reserve(vector_room);
    L_notes.reserve(notes_reserved);
    L_owners.reserve(notes_reserved);
    L_struck.reserve(notes_reserved);
    // This is resize, not reserve: 256 empty vectors, each with room for 16, are ready for
    // Append_note. The capacity they fix also bounds what Keep_vector gives back.
    spare_vectors.resize(notes_reserved);
    for (std::vector<int>& v : spare_vectors)
        v.reserve(vector_room);
}

Quorvel::~Quorvel() {
    // Only pointers that still name this lattice are cleared, since an engine may already be bound
    // elsewhere.
    for (Tuning* t : L_tunings)
        if (t->p_quorvel == this)
            t->p_quorvel = nullptr;
}

void Quorvel::Attach(Tuning* t) {
    // A null or already registered engine is ignored, so no engine is flagged twice per change.
    if (t && std::find(L_tunings.begin(), L_tunings.end(), t) == L_tunings.end())
        L_tunings.push_back(t);
}

void Quorvel::Detach(Tuning* t) {
    auto it = std::find(L_tunings.begin(), L_tunings.end(), t);
    if (it != L_tunings.end())
        L_tunings.erase(it);
}

std::int64_t Quorvel::Struck_of(int ch_in, int key_in, Note_owner owner) const {
    for (size_t i = 0; i < L_notes.size(); ++i)
        if (L_notes[i].ch_in == ch_in && L_notes[i].key_in == key_in && Owned_by(i, owner))
            return Struck_of(i);
    return 0;
}

bool Quorvel::Owned_by(size_t i, Note_owner owner) const {
    Note_owner o = Owner_of(i);
    // A null on either side matches: a null query sees every note, and an unowned note is seen by
    // every owner.
    return owner == nullptr || o == nullptr || o == owner;
}

void Quorvel::Notes_changed() {
    for (Tuning* t : L_tunings)
        t->notes_changed = 1;
}

double Quorvel::Dis_A(std::vector<int>& L) {
    double d = 0.0;
    // Any nonzero lead counts here, whereas Add_note and Snapshot_leaders take only lead == 1.
    for (const Note& n : L_notes)
        if (n.lead != 0)
            d += Dis_of_difference(L, n.L_n);
    return d;
}

// A copy of the note whose vector lives in a kept one.
void Quorvel::Append_note(const Note& note) {
    L_notes.emplace_back();
    Note& n = L_notes.back();
    // With no spare left, the copy below allocates as usual.
    if (!spare_vectors.empty()) {
        n.L_n.swap(spare_vectors.back());
        spare_vectors.pop_back();
    }
    n = note;  // the vector is copied into the storage it has
}

// Keeps the storage of a vector that leaves the lattice, up to a bound.
void Quorvel::Keep_vector(std::vector<int>& v) {
    // Vectors without capacity are not kept, because they would save no allocation.
    if (spare_vectors.size() < spare_vectors.capacity() && v.capacity() > 0) {
        v.clear();
        spare_vectors.push_back(std::move(v));
    }
}

void Quorvel::Add_note(Note& note, Note_owner owner, std::int64_t struck) {
    // The new note's dissonance against the leaders (Dis_A) and, for a
    // leader, its share in every other note's: one measure per pair.
    const bool leads = note.lead == 1;
    double d = 0.0;
    for (Note& k : L_notes) {
        // Two non-leaders are never measured. A new leader adds its distance x to every note's
        // dis, while a new non-leader only gathers d from the leaders.
        if (k.lead == 0 && !leads)
            continue;
        const double x = Dis_of_difference(note.L_n, k.L_n);
        if (k.lead != 0)
            d += x;
        if (leads)
            k.dis += x;
    }
    note.dis = d;
    if (leads)
        dis_tot += note.dis;
    // Owners are padded with nulls first, so a list written from outside without owners stays
    // aligned before the new owner is pushed.
    L_owners.resize(L_notes.size(), nullptr);
    Append_note(note);
    L_owners.push_back(owner);
    // Append_note has already counted the new note, hence size minus one.
    L_struck.resize(L_notes.size() - 1, 0);
    L_struck.push_back(struck);
    if (note.lead == 1)
        Change_reference();
    Notes_changed();
}

void Quorvel::Remove_note(int ch_in, int key_in, int& ch_out, int& key_out, Note_owner owner) {
    ch_out = -1;
    key_out = -1;
    bool found = false, was_leader = false;
    for (size_t i = 0; i < L_notes.size(); ++i) {
        Note& n = L_notes[i];
        if (n.ch_in != ch_in || n.key_in != key_in || !Owned_by(i, owner))
            continue;
        found = true;
        if (n.lead == 1) {
            was_leader = true;
            dis_tot -= n.dis;
            // No vector changes in this loop: the note's own is read in place.
            const std::vector<int>& Ln = n.L_n;
            // This mirrors Add_note: every note loses the share the leaving leader gave it.
            for (Note& k : L_notes)
                k.dis -= Dis_of_difference(k.L_n, Ln);
        }
        ch_out = n.ch_out;
        key_out = n.key_out;
        // Moving the later notes down then frees nothing either.
        Keep_vector(n.L_n);
        L_notes.erase(L_notes.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < L_owners.size())
            L_owners.erase(L_owners.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < L_struck.size())
            L_struck.erase(L_struck.begin() + static_cast<std::ptrdiff_t>(i));
        // Only the first matching note is removed.
        break;
    }
    if (was_leader) {
        // A running sum drifts: with fewer than two leaders there is no pair,
        // and the total is exactly zero (never below, whatever the rounding).
        size_t leaders = 0;
        for (const Note& k : L_notes)
            leaders += k.lead == 1;
        dis_tot = leaders < 2 ? 0.0 : std::max(dis_tot, 0.0);
    }
    // An empty list leaves Ln_min where it was.
    if (was_leader && !L_notes.empty())
        Change_reference();
    Notes_changed();
    if (!found)
        Print_out() << "Error: note off not found in the list, ch_in=" << ch_in << "  key_in=" << key_in
                    << '\n';
}

void Quorvel::Change_reference() {
    N_lead = 0;
    Note* best = nullptr;
    for (Note& n : L_notes) {
        if (n.lead == 0)
            continue;
        // N_lead counts every nonzero lead.
        ++N_lead;
        if (best == nullptr)
            best = &n;
        if (best->dis > n.dis)
            best = &n;
        // Among equal dissonances, Is_strictly_positive_difference decides whether the later
        // leader replaces the one held.
        if (n.dis == best->dis && Is_strictly_positive_difference(best->L_n, n.L_n))
            best = &n;
    }
    if (best == nullptr)
        return;
    // A copy: the best note's own vector becomes 0 below.
    shift.assign(best->L_n.begin(), best->L_n.end());
    const int key = best->key_n;
    // Ln_min gains what every L_n loses, so Ln_min + L_n stays fixed. For example, leader (1,0)
    // and note (2,1) become (0,0) and (1,1), with Ln_min one step further.
    Add_in_place(Ln_min, shift);
    pitch_Ln_min = X0 + Pitch_x(Ln_min);
    dis_Ln_min = Dis(Ln_min);
    reference_moved_at.store(Change_stamp(), std::memory_order_relaxed);
    for (Note& n : L_notes)
        Subtract_in_place(n.L_n, shift);
    for (Tuning* t : L_tunings) {
        // Every engine receives the key_n of the new origin's leader.
        t->key_min = key;
        t->Mark_changed(Tuning::carried_key_min);
    }
}

int Quorvel::Is_note_present(int ch_in, int key_in, Note_owner owner) {
    for (size_t i = 0; i < L_notes.size(); ++i)
        if (L_notes[i].ch_in == ch_in && L_notes[i].key_in == key_in && Owned_by(i, owner))
            return L_notes[i].vel;
    return -1;
}

void Quorvel::get_ch_out_key_out(int ch_in, int key_in, int& ch_out, int& key_out, Note_owner owner) {
    ch_out = -1;
    key_out = -1;
    for (size_t i = 0; i < L_notes.size(); ++i)
        if (L_notes[i].ch_in == ch_in && L_notes[i].key_in == key_in && Owned_by(i, owner)) {
            ch_out = L_notes[i].ch_out;
            key_out = L_notes[i].key_out;
            return;
        }
}

void Quorvel::Change_vel_for_notes_from_ch_out(int ch_out, int ch_in, int vel, Note_owner owner) {
    bool changed = false;
    // Every match is changed, but the flags are raised once, and only if something changed.
    for (size_t i = 0; i < L_notes.size(); ++i)
        if (L_notes[i].ch_out == ch_out && L_notes[i].ch_in == ch_in && Owned_by(i, owner)) {
            L_notes[i].vel = vel;
            changed = true;
        }
    if (changed)
        Notes_changed();
}

// Only the first match is changed.
void Quorvel::Change_vel_for_notes(int ch_in, int key_in, int vel, Note_owner owner) {
    for (size_t i = 0; i < L_notes.size(); ++i)
        if (L_notes[i].ch_in == ch_in && L_notes[i].key_in == key_in && Owned_by(i, owner)) {
            L_notes[i].vel = vel;
            Notes_changed();
            return;
        }
}

double Quorvel::Change_pitch_in_for_notes(int ch_out, int ch_in, double x, int mode, Note_owner owner) {
    // -10.0 comes back when nothing matches, and for modes 2 and others. Otherwise the value is
    // the last match's. For example, in mode 0 with pitch_n 60.1, x 0.2 and key_out 60, pitch_out
    // becomes 60.3 and 0.3 is returned.
    double result = -10.0;
    bool matched = false;
    for (size_t i = 0; i < L_notes.size(); ++i) {
        Note& n = L_notes[i];
        if (n.ch_out != ch_out || n.ch_in != ch_in || !Owned_by(i, owner))
            continue;
        matched = true;
        switch (mode) {
        case 0:
            n.pitch_out = n.pitch_n + x;
            result = n.pitch_out - n.key_out;
            break;
        case 1:
            n.pitch_in = n.key_in + x;
            result = n.pitch_in - n.key_in;
            break;
        case 2:
            n.pitch_in = n.key_in + x;
            break;
        default:
            break;
        }
    }
    if (matched)
        Notes_changed();
    return result;
}

void Quorvel::Snapshot_leaders(std::vector<std::vector<int>>& out, size_t& count) const {
    count = 0;
    for (const Note& n : L_notes) {
        if (n.lead != 1)
            continue;
        // out only grows. Entries past count keep older vectors and must not be read.
        if (count == out.size())
            out.emplace_back();
        out[count++].assign(n.L_n.begin(), n.L_n.end());
    }
}

void Quorvel::Test_convert()
{
    std::ostringstream text;
    Test_convert_MIDIseq(text);
    Print_out() << text.str();
}

// X0, the attached engines, the spare vectors and reference_moved_at are left as they are.
void Quorvel::Copy_from(const Quorvel& q) {
    Ln_min = q.Ln_min;
    pitch_Ln_min = q.pitch_Ln_min;
    dis_Ln_min = q.dis_Ln_min;
    N_lead = q.N_lead;
    L_notes = q.L_notes;
    L_owners = q.L_owners;
    // Owners and strike moments are padded so they stay aligned with the copied notes.
    L_owners.resize(L_notes.size(), nullptr);
    L_struck = q.L_struck;
    L_struck.resize(L_notes.size(), 0);
    dis_tot = q.dis_tot;
}
