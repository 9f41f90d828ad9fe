#pragma once
// One plug-in instance as its engines see it: the engines themselves, who the
// instance is among the live ones, its clock, and the process-wide list of
// instances. The plug-in's processor (plugin/) is one of these: it builds the
// engines, fills these members and registers itself; nothing below it needs
// to know more of the processor than this.
//
// Names kept from the processor: the engines' `p_processor`, `L_processors`,
// `mtx_L_processors` and `Processor_for_Markov` name instances of this class,
// as do the hooks' arguments that still say `processor`;
// `Processor::Add_STM_message_note_on`, `index_of_plugin` and
// `Date_from_start_in_s` are members of this class.
//
// Locks, outermost first: `mtx_L_processors`; then an instance's `mtx_tuning1`
// (the audio-side engine's own mutex); then `mtx_quorvel`; `mtx_pitch1` is
// taken inside `mtx_tuning1` or alone, and nothing is taken inside it.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "instance/window_rects.h"
#include "tuning/midi_list.h"

namespace juce {
class MidiMessage;
}

class Com;
class EC_Sender;
class EdSyn;
class Manager;
class Markov;
class Midi;
class Musician;
class Netplot;
class Parameters;
class Pitch;
class Quorvel;
class Tuning;
class Tunplot;

// Where a message stands in an instance's own stream: the index of its block
// among those the instance has played, its sample offset in that block, and
// its place among the block's messages (0 for what the engines queued, which
// comes first; the host's messages from 1 on), so that two pads at one
// sample keep their order. An instance's moments order its messages as they
// came; other instances count their blocks apart, so a moment means nothing
// to them.
using Moment = std::int64_t;
inline constexpr int moment_offset_bits = 20, moment_index_bits = 12;
constexpr Moment Moment_at(std::int64_t block, int offset, int index = 0)
{
    return (block << (moment_offset_bits + moment_index_bits))
         + (Moment { std::clamp(offset, 0, (1 << moment_offset_bits) - 1) } << moment_index_bits)
         + std::clamp(index, 0, (1 << moment_index_bits) - 1);
}
// Before and after every moment.
inline constexpr Moment moment_first = std::numeric_limits<Moment>::min();
inline constexpr Moment moment_last = std::numeric_limits<Moment>::max();

class Instance
{
public:
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // "Quorvel_DuriVU" or "Quorvel_Synth": shared code tells the bundles
    // apart by it. Not on the audio thread (it allocates).
    virtual std::string Plugin_name() const = 0;
    // Position of this instance among the live ones, from 0; -1 when absent.
    int index_of_plugin() const;
    // Seconds since the last preparation to play (since the clock's epoch before it).
    double Date_from_start_in_s() const;

    // The note-on sequence in the editor-side engine's coordinate mode, for
    // the engines that play a note at a lattice point through the block.
    void Add_STM_message_note_on(int ch_in, int key_in, std::vector<int>& L_n, int lead, int ch_out, int key_out,
                                 int vel, double pitch, std::vector<Midi_message>& out);

    // The manager's own timer, which runs it while no editor is open; the
    // hub stops it while its own timer runs (message thread).
    virtual void Start_manager_timer() = 0;
    virtual void Stop_manager_timer() = 0;

    Com* p_com = nullptr;
    EdSyn* edsyn = nullptr;
    // Instance index handed to both temperament engines: the number of live
    // instances when this one was created (not unique once instances go).
    const int index_created;
    // Audio-side temperament engine, bound to the shared lattice, and its mutex.
    Tuning* tuning1 = nullptr;
    std::mutex& mtx_tuning1;
    // Audio-side pitch engine and its mutex; the editor-side one.
    Pitch* pitch1 = nullptr;
    std::mutex mtx_pitch1;
    Pitch* pitch = nullptr;
    std::chrono::steady_clock::time_point time_start {};
    // Editor-side engine: widgets, host state and the plots write it.
    Tuning* tuning = nullptr;
    Manager* manager = nullptr;
    Quorvel* quorvel = nullptr;
    // The pitch plot: painted on the message thread, its MIDI list drained
    // by the block processing.
    Tunplot* tunplot = nullptr;
    // The lattice plot, likewise.
    Netplot* netplot = nullptr;
    // Where the nine detachable windows were left; kept across editors.
    Window_rects window_rects;
    Markov* markov = nullptr;
    Musician* musician = nullptr;
    Midi* midi = nullptr;
    // The host's parameters and saved state; made after every engine.
    Parameters* parameters = nullptr;
    // Outgoing bytes of the external connection: records of a type byte, a
    // length byte and the payload. The sender thread sends and clears them.
    std::vector<unsigned char> L_bytes;
    std::mutex mtx_L_bytes;
    // Set when an opening of the connection failed: the next block drops
    // what it kept for it, which no later connection is to send.
    std::atomic<bool> EC_out_stale { false };
    // A chord change asked by controller 3; the manager's tick performs it.
    std::atomic<bool> mc_change_chord { false };

    // Hooks of engines that sit around the block processing; each owner
    // installs its own once, an empty one does nothing.
    // The remote-control map: Remote_consumed when the message is the map's,
    // with the resets the block is to carry out where it stands.
    // `at`: where the message stands in the instance's stream.
    static int (*scan_midi_control)(Instance&, const juce::MidiMessage&, Moment at);

    // Where a chord load clicked in the editor stands in the stream: at the
    // start of the next block the instance plays (set by the audio thread).
    Moment Moment_of_next_block() const { return next_block_moment.load(std::memory_order_relaxed); }
    // The latest moment up to which a reset has ended the instance's notes
    // (set by the audio thread): a chord load pressed before it never starts.
    Moment Resets_reached() const { return resets_reached_shared.load(std::memory_order_relaxed); }
    // Wakes the external connection's sender thread; called under mtx_L_bytes.
    static void (*wake_sender)(EC_Sender*);

    // The audio-side engine, made and bound to the shared lattice before
    // anything else of the instance, and the index it was made with.
    struct Audio_side {
        Tuning* tuning1;
        int index;
    };

protected:
    explicit Instance(Audio_side made);
    virtual ~Instance() = default;
    std::atomic<Moment> next_block_moment { Moment_at(0, 0) };
    std::atomic<Moment> resets_reached_shared { moment_first };
};

// A reset in the manager's list: the block that reaches it ends every note
// of the instance's own player as they stand then, whatever the pre-filter
// and the hold. A list written from notes the editor last copied would miss a
// note begun since, and start again one released since. No message of a host
// reaches that list: a system reset's status byte is free to mean this there.
inline constexpr unsigned char Reset_notes_mark = 0xFF;

// What the remote-control map makes of a host's message, as bits. The
// resets' pads act where they arrive in the host's stream: a request left
// for the manager's tick would end, whenever the tick comes, keys struck
// since the pad as well.
enum Remote_scan : int {
    Remote_ignored = 0,
    Remote_consumed = 1,
    Remote_reset_notes = 2,      // this instance's notes, now
    // and in every other instance, at its next block, what was struck there
    // before the press
    Remote_reset_all_notes = 4,
};

// A chord load in the manager's list: Load_mark_size bytes, Reset_notes_mark
// then 'L', the number of the load's messages that follow (three groups of
// seven bits, most significant first) and the moment its pad was pressed
// (ten groups of seven bits): data bytes, as in every message of that list.
// The block drops the load when a reset came after the press, so that a
// chord loaded before a reset never sounds after it.
inline constexpr unsigned char Load_mark_kind = 'L';
inline constexpr std::size_t Load_mark_count_bytes = 3, Load_mark_moment_bytes = 10;
inline constexpr std::size_t Load_mark_size = 2 + Load_mark_count_bytes + Load_mark_moment_bytes;

// Blocks begun so far by every instance of this bundle, in the order they
// began: whether one instance's block began before another's. The host plays
// each instance once in each of its rounds, so a block that began before
// another instance's previous block belongs to an earlier round.
extern std::atomic<std::uint64_t> Block_starts;

// One press of "Reset all notes", as every instance of this bundle reads it.
struct All_notes_press
{
    // The instance whose pad it was; null for an editor's button.
    const void* from = nullptr;
    // Block_starts of the pad's block, and of that instance's block before it
    // (0: none).
    std::uint64_t block_start = 0;
    std::uint64_t previous_start = 0;
    // While the host's transport played: where the pad's block began on the
    // host's timeline and where the pad stood on it, in samples. An instance
    // whose own block began at the same place on its timeline shares it.
    bool timed = false;
    std::int64_t block_timeline = 0;
    std::int64_t timeline = 0;
};

// "Reset all notes" asked so far, from an editor or a pad of any instance of
// this bundle. An instance whose count lags learns of the presses at its next
// block and carries them out: the presses reach every instance from the
// audio thread without walking the list of instances or taking a lock.
class All_notes_resets
{
public:
    // Any thread, the audio thread included. Returns the press's number.
    unsigned Press(const All_notes_press& p);
    unsigned Count() const { return count.load(std::memory_order_acquire); }
    enum class Read_result { ready, pending, lost };
    // Press `number` (1..Count()): pending while its maker is still writing
    // it; lost once so many presses came after it that its place was taken.
    Read_result Read(unsigned number, All_notes_press& out) const;

private:
    static constexpr unsigned ring = 64;
    struct Slot
    {
        std::atomic<unsigned> number { 0 };
        std::atomic<const void*> from { nullptr };
        std::atomic<std::uint64_t> block_start { 0 };
        std::atomic<std::uint64_t> previous_start { 0 };
        std::atomic<bool> timed { false };
        std::atomic<std::int64_t> block_timeline { 0 };
        std::atomic<std::int64_t> timeline { 0 };
    };
    std::array<Slot, ring> slots {};
    std::atomic<unsigned> count { 0 };
};
extern All_notes_resets Resets_of_all_notes;

// The live instances of this bundle in order of creation, guarded by
// `mtx_L_processors`. An instance appears once its engines are built and
// leaves before any of them goes; walk the list only while holding the mutex.
extern std::vector<Instance*> L_processors;
extern std::mutex mtx_L_processors;
