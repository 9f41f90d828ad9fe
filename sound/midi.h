#pragma once
// The external-synthesizer selection of one instance: for now the message list
// that the block processing drains.

#include <mutex>
#include <vector>

class Com;

class Midi {
public:
    Midi() = default;
    ~Midi() = default;
    Midi(const Midi&) = delete;
    Midi& operator=(const Midi&) = delete;

    Com* p_com = nullptr;

    // Bank-select, program-change and controller messages for the external
    // synthesizer. They leave with the block as they are, without the note
    // treatment; the block processing takes them with a try-lock.
    std::vector<std::vector<unsigned char>> L_midi_messages;
    std::mutex mtx_L_midi_messages;
};
