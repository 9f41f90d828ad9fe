// The audio thread must not allocate: a dense block through the processor,
// with every operator new of this program counted while the calling thread
// is inside processBlock.

#include "common/held_elsewhere.h"
#include "dense_block.h"
#include "processor_fixture.h"

#include "hub/manager.h"
#include "hub/parameters.h"
#include "tuning/quorvel.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>

namespace {

thread_local bool counting = false;
std::atomic<long> allocations { 0 };

void* Allocate(std::size_t n)
{
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

} // namespace

// Every form that a plain delete may end: a form left out would pair this
// program's delete with the library's new (a sanitizer reports the mismatch).
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Allocation_case
{
    const char* name;
    int n_keys;
    int temperament;
    Messages block;
    bool scan = false;  // the remote-control map reads the host's messages
    // Another instance, played before this one in each round, presses pad
    // 49 in every fourth round; loads are queued in the manager's list, some
    // pressed before a reset; every other block plays while the manager
    // holds its list.
    bool others = false;
};

} // namespace

using BlockAllocation = Processor_test;

TEST_F(BlockAllocation, DenseBlocksAllocateNothingOnTheAudioThread)
{
    // The count sees what it should: a test that counts nothing proves nothing.
    {
        allocations = 0;
        counting = true;
        auto probe = std::make_unique<std::vector<int>>(8);
        counting = false;
        ASSERT_EQ(allocations.load(), 2);
    }

    Messages with_coordinates = Dense_ons();
    with_coordinates.resize(8);
    for (const Bytes& m : Parse("B5 0E 03, B5 15 01, B5 16 7F, B5 0F 05, B5 23 3E, B5 29 01, 95 3E 64, "
                                "F0 7E 01 06 7F 01 00 01 00 00 00 00 F7, 96 45 64, "
                                "B7 0E 02, E7 00 50, 97 47 64, E7 00 48, B7 02 50, 85 3E 00, 86 45 00, 87 47 00"))
        with_coordinates.push_back(m);
    const Messages offs = Dense_offs(false);
    with_coordinates.insert(with_coordinates.end(), offs.begin(), offs.begin() + 8);

    Messages with_resets = Dense_ons();
    with_resets.push_back({ 0x99, 51, 100 });
    const Messages ons = Dense_ons();
    with_resets.insert(with_resets.end(), ons.begin(), ons.end());
    with_resets.push_back({ 0x99, 49, 100 });
    with_resets.insert(with_resets.end(), ons.begin(), ons.begin() + 8);

    // Pads 39 (save 1 and 5) and 36 (load 1 and 5) besides "Reset notes"
    // and the keys: the saves stay pending, each press keeping its chord.
    // Pad 49 is the other instance's, whose presses this one learns of.
    Messages with_every_pad = Dense_ons();
    with_every_pad.insert(with_every_pad.begin() + 4, { 0x99, 39, 100 });
    with_every_pad.push_back({ 0x99, 51, 100 });
    with_every_pad.insert(with_every_pad.end(), ons.begin(), ons.end());
    with_every_pad.push_back({ 0x99, 36, 100 });
    with_every_pad.push_back({ 0x99, 39, 100 });

    const std::vector<Allocation_case> cases = {
        { "keys 0", 0, 0, Dense_block() },
        { "keys 3", 3, 0, Dense_block() },
        { "keys 4", 4, 0, Dense_block() },
        { "fixed temperament", 0, 4, Dense_block() },
        { "received coordinates and slide", 4, 0, with_coordinates },
        // Each reset's pad ends the sixteen notes where it stands; the keys
        // after it sound into the next block, whose pads end them.
        { "reset pads among the keys", 0, 0, with_resets, true },
        { "every pad, another instance's resets, loads queued", 0, 0, with_every_pad, true, true },
    };
    for (const Allocation_case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the blocks print is taken on the writer's thread, which is not counted.
        Capture printed;
        auto p = New_processor();
        p->tuning->N_keys = p->tuning1->N_keys = c.n_keys;
        p->tuning->temperament = p->tuning1->temperament = c.temperament;
        p->tuning->opt_scan_midicontrol = c.scan ? 1 : 0;
        juce::AudioBuffer<float> audio(2, test_block);
        // A host reuses one buffer with room for a block's events.
        juce::MidiBuffer midi;
        midi.ensureSize(16384);
        std::unique_ptr<Processor> other;
        if (c.others) {
            other = New_processor();
            other->tuning->opt_scan_midicontrol = 1;
        }
        long during = 0;
        const unsigned resets_before = Resets_of_all_notes.Count();
        for (int block = 0; block < 20; ++block) {
            if (other != nullptr) {
                juce::MidiBuffer theirs;
                const Messages keys = block % 4 == 1 ? Messages { { 0x91, 70, 90 }, { 0x99, 49, 100 }, { 0x91, 72, 90 } }
                                                      : Messages { { 0x81, 70, 0 }, { 0x81, 72, 0 } };
                for (const Bytes& m : keys)
                    theirs.addEvent(m.data(), static_cast<int>(m.size()), 0);
                juce::AudioBuffer<float> their_audio(2, test_block);
                other->processBlock(their_audio, theirs);
                // A load pressed before the last reset, which the block
                // drops, and one pressed where the next block begins.
                std::vector<Note> none, chord(4);
                for (int k = 0; k < 4; ++k) {
                    chord[static_cast<size_t>(k)].ch_in = 5;
                    chord[static_cast<size_t>(k)].key_in = 50 + 4 * k;
                    chord[static_cast<size_t>(k)].key_out = 50 + 4 * k;
                    chord[static_cast<size_t>(k)].pitch_out = 50 + 4 * k;
                    chord[static_cast<size_t>(k)].ch_out = 8 + k;
                    chord[static_cast<size_t>(k)].vel = 70;
                    chord[static_cast<size_t>(k)].L_n = { k };
                }
                p->manager->Play_new_notes(none, chord, block % 4 == 0 ? moment_first + 1 : p->Moment_of_next_block());
            }
            // The manager holding its list: the block leaves it for the next.
            std::optional<Held_elsewhere> held;
            if (other != nullptr && block % 2 == 1)
                held.emplace(p->manager->mtx_L_midi_messages);
            midi.clear();
            // With the other instance, this one presses its pads every fourth
            // round, a round after the other's press.
            const Messages& keys = other != nullptr && block % 4 != 2 ? Dense_block() : c.block;
            for (const Bytes& m : keys)
                midi.addEvent(m.data(), static_cast<int>(m.size()), 0);
            const int events_in = midi.getNumEvents();
            allocations = 0;
            counting = true;
            p->processBlock(audio, midi);
            counting = false;
            during += allocations.load();
            ASSERT_GT(midi.getNumEvents(), events_in / 2);
        }
        EXPECT_EQ(during, 0);
        if (c.scan && !c.others)
            EXPECT_EQ(Resets_of_all_notes.Count() - resets_before, 20u) << "the pads were not taken for resets";
        if (c.others) {
            // The other instance's five presses.
            EXPECT_EQ(Resets_of_all_notes.Count() - resets_before, 5u);
            EXPECT_TRUE(p->parameters->mc_pads[1].load()) << "the save's request was not kept";
        }
    }
}
