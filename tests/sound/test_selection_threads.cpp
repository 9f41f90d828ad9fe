// Sounds chosen on one thread while another plays blocks, as the message
// thread and the audio thread do: every sound leaves whole, in one block.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "selection_fixture.h"
#include "sound/midi.h"

class SelectionThreads : public Processor_test
{
};

TEST_F(SelectionThreads, EachSoundLeavesWholeInOneBlockWhileBlocksPlay)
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

    int whole = 0;
    auto play = [&] {
        const Messages out = Play(*p, {});
        ASSERT_EQ(out.size() % 160, 0u);
        for (size_t at = 0; at < out.size(); at += 160) {
            const int PC = out[at + 2][1] + 1;
            EXPECT_EQ(Messages(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + 160)),
                      Sound_messages(121, 0, PC, midi_controllers));
            ++whole;
        }
    };
    while (!done)
        play();
    chooser.join();
    play();
    EXPECT_EQ(whole, sounds);
}
