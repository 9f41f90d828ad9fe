/*
 * Keeps a reusable list of MIDI messages whose slots keep their storage between uses, and checks
 * raw bytes as exactly one message.
 */
#include "tuning/midi_list.h"

void Midi_list::reserve(size_t n_messages, size_t bytes_each) {
    if (slots.size() < n_messages)
        slots.resize(n_messages);
    for (Midi_message& m : slots)
        m.reserve(bytes_each);
}

void Midi_list::push_back(const unsigned char* data, size_t size) {
    if (n == slots.size())
        slots.emplace_back();
    slots[n].assign(data, data + size);
    ++n;
}

// -1 for a data byte or undefined status, 0 for sysex of any length, else the fixed length: 0x90
// gives 3, 0xC0 gives 2.
int Midi_message_length(unsigned char status) {
    if (status < 0x80)
        return -1;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    switch (status) {
        case 0xF0: return 0;
        case 0xF1: case 0xF3: return 2;
        case 0xF2: return 3;
        case 0xF4: case 0xF5: case 0xF7: return -1;
        default: return 1;
    }
}

bool Is_one_midi_message(const unsigned char* data, size_t size) {
    if (size == 0)
        return false;
    const int len = Midi_message_length(data[0]);
    if (len < 0)
        return false;
    // A sysex must end with 0xF7; that terminator is left out of the data-byte check.
    if (len == 0) {
        if (size < 2 || data[size - 1] != 0xF7)
            return false;
        --size;
    } else if (size != static_cast<size_t>(len)) {
        return false;
    }
    for (size_t i = 1; i < size; ++i)
        if (data[i] >= 0x80)
            return false;
    return true;
}
