#pragma once
// What the treatment keeps between the messages of one player: per input
// channel the coordinate mode and the identity and coordinates received ahead
// of a note, its bend, and the output channel of its last note. The local
// player's is the audio-side engine's own; each source of the external
// connection keeps its own here, swapped into the engine while its messages
// are treated, and its notes sit in the lattice under its own owner. So what
// a peer sends changes only that peer's notes.
//
// Audio thread only; swapped under the engine's mutex.

#include <vector>

class Tuning;

struct Link_source {
    Link_source();
    Link_source(const Link_source&) = delete;
    Link_source& operator=(const Link_source&) = delete;

    std::vector<int> L_mode_ch_in;
    std::vector<std::vector<int>> L_cc_Ln;
    std::vector<int> L_cc_ch_in;
    std::vector<int> L_cc_key_in;
    std::vector<int> L_cc_lead;
    std::vector<double> L_dx_ch_in;
    int ch_out_last = -1;
    int force_breath = 0;

    // Back to what a new player has, without allocating.
    void Reset();
    // Exchanges this state with the engine's: twice gives both back. The
    // engine's notes are then this source's (`Tuning::source_owner`) until
    // the second exchange. The caller holds the engine's mutex.
    void Swap(Tuning& t);
};
