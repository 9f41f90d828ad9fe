#include "plugin/block_output.h"

#include <cstring>

#include "tuning/print.h"

namespace {

constexpr size_t head_size = sizeof(juce::int32) + sizeof(juce::uint16);

// An event of the block's layout at `at`: its time (always 0 here), its size, its bytes.
void Write_event(unsigned char* at, const unsigned char* bytes, size_t size)
{
    juce::writeUnaligned<juce::int32>(at, 0);
    juce::writeUnaligned<juce::uint16>(at + sizeof(juce::int32), static_cast<juce::uint16>(size));
    std::memcpy(at + head_size, bytes, size);
}

size_t Event_length(const unsigned char* at)
{
    return head_size + juce::readUnaligned<juce::uint16>(at + sizeof(juce::int32));
}

} // namespace

Block_output::Block_output()
{
    // A full block of three-byte messages, and some longer ones.
    block.ensureSize(max_events_per_block * 16);
    waiting.reserve(max_waiting_bytes);
}

void Block_output::Begin()
{
    block.clear();
    in_block = 0;
    dropped_in_block = 0;
    if (n_waiting == 0)
        return;
    size_t bytes = 0;
    while (in_block < n_waiting && in_block < max_events_per_block) {
        bytes += Event_length(waiting.data() + bytes);
        ++in_block;
    }
    block.data.addArray(waiting.data(), static_cast<int>(bytes));
    // Shrinking a vector keeps its storage.
    std::memmove(waiting.data(), waiting.data() + bytes, waiting.size() - bytes);
    waiting.resize(waiting.size() - bytes);
    n_waiting -= in_block;
}

void Block_output::Add(const unsigned char* bytes, size_t size)
{
    if (size == 0 || size > 0xFFFF)
        return;
    // Once the block is full, everything after waits: nothing may pass the
    // events that already wait. Every event sits at sample 0 after the ones
    // before it, so it is appended in the buffer's own layout, without the
    // search for its place that MidiBuffer::addEvent makes from the start.
    if (in_block < max_events_per_block) {
        unsigned char head[head_size];
        juce::writeUnaligned<juce::int32>(head, 0);
        juce::writeUnaligned<juce::uint16>(head + sizeof(juce::int32), static_cast<juce::uint16>(size));
        block.data.addArray(static_cast<const unsigned char*>(head), static_cast<int>(head_size));
        block.data.addArray(bytes, static_cast<int>(size));
        ++in_block;
        return;
    }
    const size_t at = waiting.size();
    if (n_waiting >= max_waiting_events || at + head_size + size > max_waiting_bytes) {
        ++dropped_in_block;
        ++dropped_total;
        return;
    }
    waiting.resize(at + head_size + size);
    Write_event(waiting.data() + at, bytes, size);
    ++n_waiting;
}

void Block_output::End()
{
    if (dropped_in_block > 0)
        Print_out() << "Block output: " << dropped_in_block << " MIDI events dropped, " << n_waiting
                    << " events already wait for the next blocks" << '\n';
}
