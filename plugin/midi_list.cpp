/*
 * reserve sizes the slots ahead of time; push_back overwrites slot n, adding a slot only when
 * every slot is already in use.
 */
#include "plugin/midi_list.h"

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
