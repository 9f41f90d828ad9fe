// Two instances' audio threads play chords on one shared lattice while a third
// thread changes their settings, as the manager's copies do. Run under
// ThreadSanitizer; the checks here are the lattice's bookkeeping afterwards.

#include <atomic>
#include <cmath>
#include <thread>

#include "choice_fixture.h"

namespace {

// One audio thread: chords of three or four keys on its own input channel,
// each note-off after the next chord has started, so notes of both instances
// overlap and move the reference under each other.
void audio_thread(Tuning& t, int ch, int rounds, std::atomic<int>& refused) {
    const int chords[4][4] = {{60, 64, 67, 72}, {62, 65, 69, -1}, {57, 61, 64, 68}, {55, 59, 62, 65}};
    int previous = -1;
    for (int r = 0; r < rounds; ++r) {
        const int c = r % 4;
        for (int k : chords[c]) {
            if (k < 0)
                continue;
            const Played p = play_on(t, ch, k + (ch % 2));
            // Duplicates cannot happen: each key is released before it is replayed.
            if (p.ch_out < 0)
                refused.fetch_add(1);
            else if (p.key_out < 0 || p.key_out > 127 || std::abs(p.dx) >= 2.5)
                refused.fetch_add(1000);
        }
        if (previous >= 0)
            for (int k : chords[previous])
                if (k >= 0)
                    play_off(t, ch, k + (ch % 2));
        previous = c;
    }
    for (int k : chords[previous])
        if (k >= 0)
            play_off(t, ch, k + (ch % 2));
}

}  // namespace

TEST_F(Shared_lattice, ThreadsTwoInstancesPlayWhileSettingsChange) {
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread settings([&] {
        int i = 0;
        while (!stop.load()) {
            Tuning& t = (i % 2) ? *a : *b;
            {
                std::lock_guard<std::mutex> lock(t.mtx_tuning);
                t.N_keys = i % 5;
                t.opt_select = 1 + (i % 7 == 0);
                t.temperament = (i % 3 == 0) ? (i / 3) % 9 : 0;
                t.leader = (i % 11 != 0);
            }
            if (i % 13 == 0) {
                t.i_dim = (i / 13) % 6;
                t.Create_rational_table();
            }
            ++i;
            std::this_thread::yield();
        }
    });
    std::thread one([&] { audio_thread(*a, 0, 150, refused); });
    std::thread two([&] { audio_thread(*b, 1, 150, refused); });
    one.join();
    two.join();
    stop.store(true);
    settings.join();

    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(sounding(), 0u);
    for (Tuning* t : {a.get(), b.get()})
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(t->L_ch_out_key[c], -1);
}

TEST(ChordThreads, ReplayIsAppendedInOneHold) {
    Quorvel shared(1), own(0);
    Tuning audio(0, 1), ed(0, 0);
    audio.Bind_lattice(&shared);
    ed.Bind_lattice(&own);
    for (int k : {60, 64, 67}) {
        Played p = play_on(audio, 0, k);
        ASSERT_GE(p.ch_out, 0);
    }
    own.Copy_from(shared);
    ed.shift_key_min = 1;
    ed.shift_key_max = 1;

    // The audio thread's side: try-lock, drain, and never see half a replay.
    std::atomic<bool> stop{false};
    std::atomic<int> drained{0}, torn{0};
    std::thread drain([&] {
        for (;;) {
            const bool last = stop.load();
            std::unique_lock<std::mutex> lock(ed.mtx_L_midi_messages, std::defer_lock);
            if (last)
                lock.lock();
            else if (!lock.try_lock()) {
                std::this_thread::yield();
                continue;
            }
            const size_t n = ed.L_midi_messages.size();
            if (n % 3 != 0)
                torn.fetch_add(1);
            for (size_t i = 0; i + 2 < n; i += 3)
                if (ed.L_midi_messages[i][0] != 0x80 || ed.L_midi_messages[i + 1][0] != 0xB0 ||
                    ed.L_midi_messages[i + 2][0] != 0x90)
                    torn.fetch_add(1);
            drained.fetch_add(static_cast<int>(n));
            ed.L_midi_messages.clear();
            if (last)
                break;
        }
    });
    for (int i = 0; i < 200; ++i)
        ed.Change_chord();
    stop.store(true);
    drain.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(drained.load(), 600);
}
