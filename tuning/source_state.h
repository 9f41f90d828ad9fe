#pragma once
// What the treatment keeps between the messages of one player: per input
// channel the coordinate mode and the identity and coordinates received ahead
// of a note, its bend; then the output channel of its last note and its breath
// figures. The audio-side engine holds the local player's; each source of the
// external connection keeps its own and swaps it in while its messages are
// treated (Link_source), so what a peer sends changes only that peer's.
//
// A coordinate of -64 is one that did not arrive (it counts 0); a channel or
// key of -1 is the note-on's own.

#include <vector>

// The largest magnitude of a lattice coordinate that a note-on sequence
// carries whole, on controllers as in the system-exclusive form: the byte
// that would carry -64 (or 64) reads back as -64, the mark of a coordinate
// that did not arrive.
inline constexpr int max_sent_coordinate = 63;

struct Source_state {
    static constexpr int channels = 16;

    std::vector<int> L_mode_ch_in;
    std::vector<std::vector<int>> L_cc_Ln;
    std::vector<int> L_cc_ch_in;
    std::vector<int> L_cc_key_in;
    std::vector<int> L_cc_lead;
    std::vector<double> L_dx_ch_in;
    // What the manager's replay of a chord adds to the coordinates received
    // for the channel's next note (zeros otherwise): a chord that the lattice
    // carried far from its origin travels relative to a point near it.
    std::vector<std::vector<int>> L_cc_base;

    int ch_out_last = -1;
    int force_breath = 0;
    // The last breath value (or velocity of a note tuned from a slide or
    // coordinates), and the largest breath since the last note-off.
    int vel_last = 50;
    int breath_max = 0;

    // The channels' tables, as a new player has them (allocates).
    void Make_tables();
    // Back to what a new player has, without allocating.
    void Reset();
    // What channel `ch` was told for one note-on is spent: the channel is as
    // a new player's again. Nothing for a channel outside the tables.
    void Reset_channel(int ch);
    // Exchanges every member with `other`, without allocating.
    void Swap_state(Source_state& other) noexcept;
};
