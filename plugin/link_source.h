#pragma once
// One source of the external connection: the player's state it keeps between
// its messages (Source_state), swapped into the audio-side engine while its
// messages are treated; its notes sit in the lattice under its own owner. So
// what a peer sends changes only that peer's notes and figures.
//
// Audio thread only; swapped under the engine's mutex.

#include "tuning/source_state.h"

class Tuning;

struct Link_source : Source_state {
    Link_source() { Make_tables(); }
    Link_source(const Link_source&) = delete;
    Link_source& operator=(const Link_source&) = delete;

    // The output identifier its last message came under, -1 when none came
    // since its notes last ended: while the instance listens to that
    // identifier no more, its notes end.
    int id = -1;

    // Exchanges this state with the engine's: twice gives both back. The
    // engine's notes are then this source's (`Tuning::source_owner`), and the
    // local player's state waits here (`Tuning::local_parked`), until the
    // second exchange. The caller holds the engine's mutex.
    void Swap(Tuning& t);
};
