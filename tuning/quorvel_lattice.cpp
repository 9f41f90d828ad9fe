// The lattice of sounding notes and its moving reference.
#include "tuning/quorvel.h"

#include <algorithm>
#include <iostream>

#include "tuning/tuning.h"

Quorvel* quorvel1 = nullptr;
std::mutex mtx_quorvel;

Quorvel::Quorvel(int for_processor_) : for_processor(for_processor_) {
    pitch_Ln_min = X0;
}

Quorvel::~Quorvel() {
    for (Tuning* t : L_tunings)
        if (t->p_quorvel == this)
            t->p_quorvel = nullptr;
}

void Quorvel::Attach(Tuning* t) {
    if (t && std::find(L_tunings.begin(), L_tunings.end(), t) == L_tunings.end())
        L_tunings.push_back(t);
}

void Quorvel::Detach(Tuning* t) {
    auto it = std::find(L_tunings.begin(), L_tunings.end(), t);
    if (it != L_tunings.end())
        L_tunings.erase(it);
}

bool Quorvel::Owned_by(size_t i, Note_owner owner) const {
    Note_owner o = Owner_of(i);
    return owner == nullptr || o == nullptr || o == owner;
}

void Quorvel::Notes_changed() {
    for (Tuning* t : L_tunings)
        t->notes_changed = 1;
}

double Quorvel::Dis_A(std::vector<int>& L) {
    double d = 0.0;
    for (const Note& n : L_notes)
        if (n.lead != 0)
            d += Dis(L - n.L_n);
    return d;
}

void Quorvel::Add_note(Note& note, Note_owner owner) {
    note.dis = Dis_A(note.L_n);
    if (note.lead == 1) {
        dis_tot += note.dis;
        for (Note& k : L_notes)
            k.dis += Dis(note.L_n - k.L_n);
    }
    L_owners.resize(L_notes.size(), nullptr);
    L_notes.push_back(note);
    L_owners.push_back(owner);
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
            const std::vector<int> Ln = n.L_n;
            for (Note& k : L_notes)
                k.dis -= Dis(k.L_n - Ln);
        }
        ch_out = n.ch_out;
        key_out = n.key_out;
        L_notes.erase(L_notes.begin() + static_cast<std::ptrdiff_t>(i));
        if (i < L_owners.size())
            L_owners.erase(L_owners.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    if (was_leader && !L_notes.empty())
        Change_reference();
    Notes_changed();
    if (!found)
        std::cout << "Error: note off not found in the list, ch_in=" << ch_in << "  key_in=" << key_in
                  << std::endl;
}

void Quorvel::Change_reference() {
    N_lead = 0;
    Note* best = nullptr;
    for (Note& n : L_notes) {
        if (n.lead == 0)
            continue;
        ++N_lead;
        if (best == nullptr)
            best = &n;
        if (best->dis > n.dis)
            best = &n;
        if (n.dis == best->dis && Is_strictly_positive(best->L_n - n.L_n))
            best = &n;
    }
    if (best == nullptr)
        return;
    const std::vector<int> L0 = best->L_n;
    const int key = best->key_n;
    Ln_min = Ln_min + L0;
    pitch_Ln_min = X0 + Pitch_x(Ln_min);
    dis_Ln_min = Dis(Ln_min);
    for (Note& n : L_notes)
        n.L_n = n.L_n - L0;
    for (Tuning* t : L_tunings)
        t->key_min = key;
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
    for (size_t i = 0; i < L_notes.size(); ++i)
        if (L_notes[i].ch_out == ch_out && L_notes[i].ch_in == ch_in && Owned_by(i, owner)) {
            L_notes[i].vel = vel;
            changed = true;
        }
    if (changed)
        Notes_changed();
}

void Quorvel::Change_vel_for_notes(int ch_in, int key_in, int vel, Note_owner owner) {
    for (size_t i = 0; i < L_notes.size(); ++i)
        if (L_notes[i].ch_in == ch_in && L_notes[i].key_in == key_in && Owned_by(i, owner)) {
            L_notes[i].vel = vel;
            Notes_changed();
            return;
        }
}

double Quorvel::Change_pitch_in_for_notes(int ch_out, int ch_in, double x, int mode, Note_owner owner) {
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
        if (count == out.size())
            out.emplace_back();
        out[count++].assign(n.L_n.begin(), n.L_n.end());
    }
}

void Quorvel::Test_convert() { Test_convert_MIDIseq(std::cout); }

void Quorvel::Copy_from(const Quorvel& q) {
    Ln_min = q.Ln_min;
    pitch_Ln_min = q.pitch_Ln_min;
    dis_Ln_min = q.dis_Ln_min;
    N_lead = q.N_lead;
    L_notes = q.L_notes;
    L_owners = q.L_owners;
    L_owners.resize(L_notes.size(), nullptr);
    dis_tot = q.dis_tot;
}
