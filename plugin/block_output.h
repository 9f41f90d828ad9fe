#pragma once
// The MIDI one block hands the host, within what the host takes in a block.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

// Every event leaves at sample 0, in the order it was made. A block holds at
// most max_events_per_block of them; the rest waits, in order, for the next
// blocks, so a dense block reaches the host late rather than cut (a cut loses
// note-offs and leaves notes hanging downstream). The waiting room is bounded:
// what does not fit even there is dropped, and the block says how many.
//
// All storage is reserved at construction: a block on the audio thread does
// not allocate, but for the host buffer's own storage met by swapping.
class Block_output
{
public:
    // JUCE's VST3 wrapper hands the host the first 2048 events of a block and
    // silently drops the rest (the VST3 host checker's limit).
    static constexpr int max_events_per_block = 2048;
    // A block of the host's largest input, each event treated into many
    // (a note-on leaves as fifteen), fits in the waiting room.
    static constexpr int max_waiting_events = 16 * max_events_per_block;
    static constexpr size_t max_waiting_bytes = static_cast<size_t>(max_waiting_events) * 16;

    Block_output();

    // Starts a block with the events that waited, oldest first, as many as it holds.
    void Begin();
    // One message after all those before it: in this block while it has room,
    // else in the waiting room, else dropped.
    void Add(const unsigned char* bytes, size_t size);
    // Ends the block: prints how many events were dropped in it, if any.
    void End();

    // The block's events, for the host's buffer to take (by swapping storage).
    juce::MidiBuffer& Block() { return block; }
    int Events_in_block() const { return in_block; }
    int Events_waiting() const { return n_waiting; }
    long Events_dropped() const { return dropped_total; }

private:
    juce::MidiBuffer block;
    int in_block = 0;
    // The waiting events in the buffer's own layout (time, size, bytes), so a
    // run of them is copied into the block as it stands.
    std::vector<unsigned char> waiting;
    int n_waiting = 0;
    long dropped_in_block = 0;
    long dropped_total = 0;
};
