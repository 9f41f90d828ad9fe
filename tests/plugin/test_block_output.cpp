// A block never hands the host more events than it takes; the rest waits, in
// order, and only what overflows the waiting room too is dropped, said aloud.

#include "processor_fixture.h"

#include "plugin/block_output.h"

namespace {

constexpr int cap = Block_output::max_events_per_block;

// Message number i: a three-byte message, or a longer system-exclusive one
// every seventh, its bytes telling its number.
Bytes Message(int i)
{
    const auto hi = static_cast<unsigned char>((i >> 7) & 0x7F);
    const auto lo = static_cast<unsigned char>(i & 0x7F);
    if (i % 7 == 3)
        return { 0xF0, 0x7D, hi, lo, 0x01, 0x02, 0x03, 0xF7 };
    return { 0xB0, hi, lo };
}

Messages Events_of(const juce::MidiBuffer& b)
{
    Messages out;
    for (const auto meta : b) {
        EXPECT_EQ(meta.samplePosition, 0);
        out.emplace_back(meta.data, meta.data + meta.numBytes);
    }
    return out;
}

} // namespace

// Events added per block (one row each), and what the blocks must hold.
TEST(BlockOutput, WhatDoesNotFitWaitsInOrderForTheNextBlocks)
{
    struct Case
    {
        const char* what;
        std::vector<int> added;        // events made in each block
        std::vector<int> expected;     // events handed over in each block
    };
    const Case cases[] = {
        { "fits", { 10, 0 }, { 10, 0 } },
        { "exactly full", { cap, 0 }, { cap, 0 } },
        { "one too many", { cap + 1, 0, 0 }, { cap, 1, 0 } },
        { "240 notes of a dense block", { 2400, 0, 0 }, { cap, 2400 - cap, 0 } },
        { "more keeps coming", { 3 * cap, 100, cap, 0, 0, 0 }, { cap, cap, cap, cap, 100, 0 } },
        { "new events queue behind the old", { cap + 5, 7, 0 }, { cap, 12, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Block_output out;
        int made = 0;
        Messages all;
        for (size_t b = 0; b < c.added.size(); ++b) {
            out.Begin();
            for (int k = 0; k < c.added[b]; ++k) {
                const Bytes m = Message(made++);
                out.Add(m.data(), m.size());
            }
            out.End();
            const Messages got = Events_of(out.Block());
            EXPECT_EQ(static_cast<int>(got.size()), c.expected[b]) << "block " << b;
            EXPECT_EQ(out.Events_in_block(), c.expected[b]);
            all.insert(all.end(), got.begin(), got.end());
        }
        EXPECT_EQ(out.Events_waiting(), 0);
        EXPECT_EQ(out.Events_dropped(), 0);
        ASSERT_EQ(static_cast<int>(all.size()), made);
        for (int i = 0; i < made; ++i)
            ASSERT_EQ(all[static_cast<size_t>(i)], Message(i)) << "event " << i;
    }
}

TEST(BlockOutput, AnOverflowingWaitingRoomDropsTheNewestAndSaysSo)
{
    Block_output out;
    const int room = cap + Block_output::max_waiting_events;
    Capture cap_out;
    out.Begin();
    const Bytes note = { 0x90, 0x40, 0x64 };
    for (int i = 0; i < room + 5; ++i) {
        const Bytes m = i < room ? Message(i) : note;
        out.Add(m.data(), m.size());
    }
    out.End();
    EXPECT_EQ(out.Events_dropped(), 5);
    EXPECT_EQ(out.Events_waiting(), Block_output::max_waiting_events);
    EXPECT_NE(cap_out.out().find("Block output: 5 MIDI events dropped, 32768 events already wait"),
              std::string::npos) << cap_out.out();

    // The room empties a block's share at a time, and what was kept is whole.
    int handed = static_cast<int>(Events_of(out.Block()).size());
    for (int b = 0; b < 20 && out.Events_waiting() > 0; ++b) {
        out.Begin();
        out.End();
        const Messages got = Events_of(out.Block());
        EXPECT_LE(static_cast<int>(got.size()), cap);
        for (const Bytes& m : got)
            EXPECT_NE(m, note);
        handed += static_cast<int>(got.size());
    }
    EXPECT_EQ(handed, room);
    EXPECT_EQ(out.Events_dropped(), 5);

    // A block without drops says nothing.
    Capture quiet;
    out.Begin();
    out.Add(note.data(), note.size());
    out.End();
    EXPECT_EQ(quiet.out(), "");
}

TEST(BlockOutput, LongMessagesFillTheWaitingRoomByTheirBytes)
{
    Block_output out;
    out.Begin();
    Bytes sysex(1000, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    for (int i = 0; i < cap; ++i) {
        const Bytes m = Message(0);
        out.Add(m.data(), m.size());
    }
    const size_t fit = Block_output::max_waiting_bytes / (sysex.size() + 6);
    Capture quiet;
    for (size_t i = 0; i < fit + 3; ++i)
        out.Add(sysex.data(), sysex.size());
    EXPECT_EQ(out.Events_waiting(), static_cast<int>(fit));
    EXPECT_EQ(out.Events_dropped(), 3);
    out.Begin();
    const Messages got = Events_of(out.Block());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), sysex);
}

// Through the processor: a block of 240 note events leaves over the next
// blocks, every note-on followed by its note-off, nothing lost.
TEST_F(Processor_test, ADenseBlockLeavesWhole)
{
    auto p = New_processor();
    Messages in;
    for (int k = 0; k < 120; ++k) {
        const auto key = static_cast<unsigned char>(60 + k % 12);
        in.push_back({ 0x90, key, 0x64 });
        in.push_back({ 0x80, key, 0x00 });
    }
    Capture quiet;
    Messages all = Play(*p, in);
    EXPECT_EQ(static_cast<int>(all.size()), cap);
    for (int b = 0; b < 3; ++b) {
        const Messages more = Play(*p, {});
        EXPECT_LE(static_cast<int>(more.size()), cap);
        all.insert(all.end(), more.begin(), more.end());
    }
    EXPECT_EQ(all.size(), 2400u);
    // Each note-on's own note-off (its channel and key) comes before the next note-on.
    int ons = 0, offs = 0;
    Bytes sounding;
    for (const Bytes& m : all) {
        if ((m[0] & 0xF0) == 0x90) {
            EXPECT_TRUE(sounding.empty()) << "a note-on while " << Hex({ sounding }) << " sounds";
            sounding = { static_cast<unsigned char>(m[0] & 0x0F), m[1] };
            ++ons;
        } else if ((m[0] & 0xF0) == 0x80) {
            EXPECT_EQ(Bytes({ static_cast<unsigned char>(m[0] & 0x0F), m[1] }), sounding);
            sounding.clear();
            ++offs;
        }
    }
    EXPECT_EQ(ons, 120);
    EXPECT_EQ(offs, 120);
    EXPECT_EQ(quiet.out().find("dropped"), std::string::npos);
}
