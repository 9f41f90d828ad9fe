#pragma once
// Raw MIDI messages on the audio thread.

#include <cstddef>
#include <initializer_list>
#include <vector>

// One raw MIDI message: its bytes, status byte first.
using Midi_message = std::vector<unsigned char>;

// Length of a message that begins with `status`; 0 for system exclusive (up
// to its F7), -1 for a byte that begins none.
int Midi_message_length(unsigned char status);

// True when the bytes are exactly one complete message: a status byte, then
// data bytes only (a system-exclusive message ends with its F7).
bool Is_one_midi_message(const unsigned char* data, size_t size);

// A list of raw MIDI messages that keeps each message's storage when it is
// cleared, so that the audio thread refills it block after block without
// allocating once it has grown to what a block needs.
class Midi_list {
public:
    // Room for `n_messages` messages of `bytes_each` bytes.
    void reserve(size_t n_messages, size_t bytes_each);

    void clear() { n = 0; }
    bool empty() const { return n == 0; }
    size_t size() const { return n; }
    const Midi_message& operator[](size_t i) const { return slots[i]; }
    Midi_message& operator[](size_t i) { return slots[i]; }
    const Midi_message* begin() const { return slots.data(); }
    const Midi_message* end() const { return slots.data() + n; }

    void push_back(const unsigned char* data, size_t size);
    void push_back(const Midi_message& m) { push_back(m.data(), m.size()); }
    void push_back(std::initializer_list<unsigned char> bytes) { push_back(bytes.begin(), bytes.size()); }

    // Keeps, in order, only the messages for which keep(message) is true.
    template <typename Keep>
    void keep_if(Keep keep) {
        size_t w = 0;
        for (size_t r = 0; r < n; ++r)
            if (keep(static_cast<const Midi_message&>(slots[r]))) {
                if (w != r)
                    slots[w].swap(slots[r]);
                ++w;
            }
        n = w;
    }

private:
    std::vector<Midi_message> slots;
    size_t n = 0;
};
