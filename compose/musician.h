#pragma once
// The player of the composer's events: for now the message list that the
// block processing drains.

#include <mutex>
#include <vector>

class Com;
class Markov;

class Musician {
public:
    Musician() = default;
    ~Musician() = default;
    Musician(const Musician&) = delete;
    Musician& operator=(const Musician&) = delete;

    Com* p_com = nullptr;
    Markov* markov = nullptr;

    // Raw MIDI messages for this instance's block processing, which takes them
    // with a try-lock of `mtx_midi` and leaves a busy list for the next block.
    std::vector<std::vector<unsigned char>> L_midi_messages;
    std::mutex mtx_midi;
};
