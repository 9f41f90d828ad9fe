#pragma once
// Two instances' audio-side engines on one shared lattice, played the way the
// processor plays them: the engine's mutex held around each note.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "tuning/tuning.h"

struct Played {
    int ch_in = 0;
    int key_in = 0;
    int ch_out = -1;
    int key_out = -1;
    double dx = 0.0;
    std::vector<int> L_n;  // absolute coordinates
    double pitch() const { return key_out + dx; }
};

inline Played play_on(Tuning& t, int ch, int key, int vel = 100) {
    Played p;
    p.ch_in = ch;
    p.key_in = key;
    std::lock_guard<std::mutex> lock(t.mtx_tuning);
    t.If_note_on(p.ch_in, p.key_in, vel, p.ch_out, p.key_out, p.dx, p.L_n);
    return p;
}

inline std::pair<int, int> play_off(Tuning& t, int ch, int key) {
    int ch_out = -1, key_out = -1;
    std::lock_guard<std::mutex> lock(t.mtx_tuning);
    t.If_note_off(ch, key, ch_out, key_out);
    return {ch_out, key_out};
}

inline AB ratio(const std::vector<int>& L_n) { return Convert_Ln_to_AB(L_n); }

class Shared_lattice : public ::testing::Test {
protected:
    Quorvel lattice{1};
    std::unique_ptr<Tuning> a, b;

    void SetUp() override {
        a = std::make_unique<Tuning>(0, 1);
        b = std::make_unique<Tuning>(1, 1);
        a->Bind_lattice(&lattice);
        b->Bind_lattice(&lattice);
    }

    size_t sounding() {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        return lattice.L_notes.size();
    }
    Note last_note() {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        return lattice.L_notes.back();
    }
    // The manager's pitch reset: the reference stays where the last leader
    // left it until then.
    void reset_lattice() {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        lattice.L_notes.clear();
        lattice.L_owners.clear();
        lattice.Ln_min = {0};
        lattice.pitch_Ln_min = lattice.X0;
        lattice.dis_Ln_min = 0.0;
        for (Tuning* t : lattice.L_tunings)
            t->key_min = 60;
    }
    void set_i_dim(Tuning& t, int i_dim) {
        t.i_dim = i_dim;
        t.Create_rational_table();
    }
};
