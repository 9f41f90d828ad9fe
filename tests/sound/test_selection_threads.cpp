// Sounds chosen on one thread while another plays blocks, as the message
// thread and the audio thread do: every sound leaves whole, never torn by a
// block taking the list while it is written. A block hands the host at most
// its event limit, so a pile of sounds may run on into the next block, whole
// and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "selection_fixture.h"
#include "plugin/block_output.h"
#include "sound/midi.h"

class SelectionThreads : public Processor_test
{
};

TEST_F(SelectionThreads, EachSoundLeavesWholeWhileBlocksPlay)
{
    const auto p = New_processor();
    Midi& m = *p->midi;
    m.choix_synthe = 2;
    m.choix_MSB = 121;
    m.choix_LSB = 0;
    m.choix_PC = 0;

    constexpr int sounds = 200;
    std::atomic<bool> done { false };
    std::thread chooser([&] {
        // Programs 1..128 of the FP-7F's GM2 set alternate with programs of no row.
        for (int i = 0; i < sounds; ++i) {
            m.Set_PC_from_host(1 + i % 128);
            m.Set_PC_from_host(0);
        }
        done = true;
    });

    // What the blocks hand the host, joined: a selection that reaches the
    // block limit runs on into the next block.
    Messages joined;
    int blocks_under_limit_whole = 0;
    auto play = [&] {
        const Messages out = Play(*p, {});
        if (out.size() < static_cast<size_t>(Block_output::max_events_per_block) && joined.size() % 160 == 0
            && out.size() % 160 == 0)
            ++blocks_under_limit_whole;
        joined.insert(joined.end(), out.begin(), out.end());
    };
    while (!done)
        play();
    chooser.join();
    // What waited for room leaves in the next blocks; an empty block ends it.
    for (size_t before = ~size_t(0); before != joined.size();) {
        before = joined.size();
        play();
    }

    ASSERT_EQ(joined.size() % 160, 0u);
    int whole = 0;
    for (size_t at = 0; at < joined.size(); at += 160) {
        const int PC = joined[at + 2][1] + 1;
        EXPECT_EQ(Messages(joined.begin() + static_cast<long>(at), joined.begin() + static_cast<long>(at + 160)),
                  Sound_messages(121, 0, PC, midi_controllers));
        ++whole;
    }
    EXPECT_GT(blocks_under_limit_whole, 0);
    EXPECT_EQ(whole, sounds);
}
