/*
 * Holds the state every instance of the bundle shares (the live list and its mutex, the ring of
 * "Reset all notes" presses, the block counter) and the instance methods that need more than the
 * header. index_of_plugin reads the list under mtx_L_processors. Press and Read meet in a ring of
 * 64 slots, picked by press number modulo the ring and written and read as a sequence lock, so no
 * thread, the audio one included, waits on another.
 */
#include "instance/instance.h"

#include <algorithm>

#include "tuning/note_output.h"
#include "tuning/tuning.h"

std::vector<Instance*> L_processors;
std::mutex mtx_L_processors;
All_notes_resets Resets_of_all_notes;
std::atomic<std::uint64_t> Block_starts { 0 };

int (*Instance::scan_midi_control)(Instance&, const juce::MidiMessage&, Moment) = nullptr;
void (*Instance::wake_sender)(EC_Sender*) = nullptr;

// mtx_tuning1 binds to the audio-side engine's own mutex, so made.tuning1 must point to a live
// engine before the instance is built.
Instance::Instance(Audio_side made)
    : index_created(made.index), tuning1(made.tuning1), mtx_tuning1(made.tuning1->mtx_tuning)
{
}

int Instance::index_of_plugin() const
{
    std::lock_guard<std::mutex> lock(mtx_L_processors);
    // A linear search under the list's lock; the position drops by one whenever an earlier
    // instance leaves.
    auto it = std::find(L_processors.begin(), L_processors.end(), this);
    return it == L_processors.end() ? -1 : static_cast<int>(it - L_processors.begin());
}

double Instance::Date_from_start_in_s() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - time_start).count();
}

void Instance::Add_STM_message_note_on(int ch_in, int key_in, std::vector<int>& L_n, int lead, int ch_out,
                                       int key_out, int vel, double pitch, std::vector<Midi_message>& out)
{
    ::Add_STM_message_note_on(tuning->opt_STM_mode, ch_in, key_in, L_n, lead, ch_out, key_out, vel, pitch, out);
}

// Each slot is written as a sequence lock: its number cleared, the fields,
// then its number; a reader that finds the same number before and after
// the fields has read one press whole. A maker that finds a later press in
// its slot leaves it: its own is lost to the readers, which end every note
// for it.
unsigned All_notes_resets::Press(const All_notes_press& p)
{
    // fetch_add returns the old count, so numbering starts at 1 and 0 stays free to mark a slot
    // being written.
    const unsigned n = count.fetch_add(1, std::memory_order_acq_rel) + 1;
    Slot& s = slots[n % ring];
    // A signed difference keeps the order across wrap-around of the counter: with a ring of 64,
    // press 3 that finds 67 in its slot leaves it.
    if (static_cast<int>(s.number.load(std::memory_order_relaxed) - n) > 0)
        return n;
    s.number.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s.from.store(p.from, std::memory_order_relaxed);
    s.block_start.store(p.block_start, std::memory_order_relaxed);
    s.previous_start.store(p.previous_start, std::memory_order_relaxed);
    s.timed.store(p.timed, std::memory_order_relaxed);
    s.block_timeline.store(p.block_timeline, std::memory_order_relaxed);
    s.timeline.store(p.timeline, std::memory_order_relaxed);
    s.number.store(n, std::memory_order_release);
    return n;
}

All_notes_resets::Read_result All_notes_resets::Read(unsigned number, All_notes_press& out) const
{
    const Slot& s = slots[number % ring];
    const unsigned before = s.number.load(std::memory_order_acquire);
    if (before != number)
        return before == 0 || static_cast<int>(before - number) < 0 ? Read_result::pending : Read_result::lost;
    out.from = s.from.load(std::memory_order_relaxed);
    out.block_start = s.block_start.load(std::memory_order_relaxed);
    out.previous_start = s.previous_start.load(std::memory_order_relaxed);
    out.timed = s.timed.load(std::memory_order_relaxed);
    out.block_timeline = s.block_timeline.load(std::memory_order_relaxed);
    out.timeline = s.timeline.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed number means another press took the slot during the read.
    return s.number.load(std::memory_order_relaxed) == number ? Read_result::ready : Read_result::lost;
}
