#pragma once
// The built-in synthesizer's sound editor of one instance: for now its link to
// the owning processor and the queue of messages for the built-in synthesizer
// (played by the instrument's block processing, not by the MIDI effect's).

#include <mutex>
#include <vector>

class Com;
class Processor;

class EdSyn {
public:
    EdSyn() = default;
    ~EdSyn() = default;
    EdSyn(const EdSyn&) = delete;
    EdSyn& operator=(const EdSyn&) = delete;

    Com* p_com = nullptr;
    Processor* processor = nullptr;

    std::vector<std::vector<unsigned char>> L_midi_messages;
    std::mutex mtx_L_midi_messages;
};
