// Instances come and go while others play, and other threads feed the
// players' lists and walk the list of instances. Run under ThreadSanitizer.
// (Standard output is not captured here: its buffer is not for many threads.)

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "compose/musician.h"
#include "hub/manager.h"
#include "processor_fixture.h"
#include "tuning/quorvel.h"

TEST(ProcessorThreads, InstancesComeAndGoWhileAnotherPlays)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto player = New_processor();
    std::atomic<bool> done { false };

    // The host's audio thread of the instance that stays.
    std::thread audio([&] {
        for (int i = 0; !done.load() || i < 200; ++i) {
            const unsigned char key = static_cast<unsigned char>(48 + i % 24);
            Play(*player, { { 0x90, key, 0x50 }, { 0xE0, 0x00, 0x48 }, { 0xB0, 0x02, 0x30 } });
            Play(*player, { { 0x80, key, 0x00 }, { 0xB0, 0x14, static_cast<unsigned char>(i % 80) } });
        }
    });

    // Someone that walks the instances and feeds each one's player, as the
    // composer's player does.
    std::thread feeder([&] {
        while (!done.load()) {
            std::lock_guard<std::mutex> lock(mtx_L_processors);
            for (Instance* p : L_processors) {
                std::lock_guard<std::mutex> list(p->musician->mtx_midi);
                if (p->musician->L_midi_messages.size() < 20)
                    p->musician->L_midi_messages.push_back({ 0xB0, 0x00, 0x01 });
            }
        }
    });

    // The message thread of the staying instance.
    std::thread message([&] {
        while (!done.load()) {
            {
                std::lock_guard<std::mutex> list(player->tuning->mtx_L_midi_messages);
                if (player->tuning->L_midi_messages.size() < 20)
                    player->tuning->L_midi_messages.push_back({ 0xC0, 0x01 });
            }
            EXPECT_GE(player->index_of_plugin(), 0);
        }
    });

    // The host creating, playing and deleting instances, two threads of it.
    auto churn = [&](int seed) {
        for (int i = 0; i < 12; ++i) {
            auto p = New_processor();
            for (int b = 0; b < 4; ++b) {
                const unsigned char key = static_cast<unsigned char>(60 + (seed * 7 + b) % 12);
                Play(*p, { { 0x90, key, 0x40 } });
            }
            // Deleted with its notes still sounding.
        }
    };
    std::thread host1(churn, 1), host2(churn, 2);
    host1.join();
    host2.join();
    done.store(true);
    audio.join();
    feeder.join();
    message.join();

    std::lock_guard<std::mutex> lock(mtx_L_processors);
    ASSERT_EQ(L_processors.size(), 1u);
    EXPECT_EQ(L_processors[0], player.get());
    std::lock_guard<std::mutex> q(mtx_quorvel);
    for (size_t i = 0; i < quorvel1->L_notes.size(); ++i)
        EXPECT_EQ(quorvel1->Owner_of(i), player->tuning1->Owner());
    EXPECT_EQ(quorvel1->L_tunings.size(), 1u);
}

// The last instance can go while the first of a new generation comes.
// The block logs the manager's list (its header names the instance's
// position, under the instances' lock) while the manager's reset of all notes
// holds the instances and waits for each list: neither may wait on the other.
TEST(ProcessorThreads, AResetOfAllNotesAndABlockThatLogsTheManagersListBothGoOn)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto player = New_processor();
    player->tuning->verbose_MMmanager = 1;
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, resets { 0 };

    std::thread audio([&] {
        while (!done.load()) {
            Play(*player, {});
            ++blocks;
        }
    });
    std::thread message([&] {
        while (!done.load()) {
            {
                std::lock_guard<std::mutex> list(player->manager->mtx_L_midi_messages);
                player->manager->L_midi_messages.push_back({ 0xB0, 0x01, 0x00 });
            }
            player->manager->Reset_all_notes();
            ++resets;
        }
    });

    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((blocks.load() < 2000 || resets.load() < 2000) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (blocks.load() < 2000 || resets.load() < 2000) {
        // Two threads that wait on each other cannot be joined.
        std::fprintf(stderr, "stuck after %d blocks and %d resets\n", blocks.load(), resets.load());
        std::_Exit(1);
    }
    done.store(true);
    audio.join();
    message.join();
}

TEST(ProcessorThreads, TheSharedLatticeSurvivesConcurrentFirstAndLast)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto one = [] {
        for (int i = 0; i < 30; ++i) {
            auto p = New_processor();
            Play(*p, { { 0x90, 0x3C, 0x40 } });
        }
    };
    std::thread a(one), b(one);
    a.join();
    b.join();
    EXPECT_EQ(quorvel1, nullptr);
    EXPECT_TRUE(L_processors.empty());
}
