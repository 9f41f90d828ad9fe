// Run under ThreadSanitizer: two instances play into the shared lattice from
// their own threads while the message thread polls their flags.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

TEST(QuorvelThreads, TwoInstancesAddAndRemoveNotesOnTheSharedLattice) {
    ASSERT_EQ(quorvel1, nullptr);
    quorvel1 = new Quorvel(1);
    Tuning a(0, 1), b(1, 1);
    a.Bind_lattice(quorvel1);
    b.Bind_lattice(quorvel1);
    const std::vector<std::vector<int>> points = {{0}, {-1, 1}, {-2, 0, 1}, {1, -1}, {-2, 0, 0, 1}, {3, -1, -1}};
    std::atomic<bool> done{false};

    auto play = [&](Tuning& t, int off) {
        const int ch_in = 0;  // both instances play the same keys on the same channel
        for (int round = 0; round < 300; ++round) {
            for (int k = 0; k < 6; ++k) {
                std::lock_guard<std::mutex> engine(t.mtx_tuning);
                std::lock_guard<std::mutex> lattice(mtx_quorvel);
                Note n;
                n.ch_in = ch_in;
                n.key_in = 60 + k;
                n.key_n = 60 + k;
                n.ch_out = k + off;
                n.L_n = points[static_cast<size_t>(k)] - quorvel1->Ln_min;
                n.lead = (k % 3 != 2);
                quorvel1->Add_note(n, t.Owner());
            }
            for (int k = 0; k < 6; ++k) {
                std::lock_guard<std::mutex> engine(t.mtx_tuning);
                std::lock_guard<std::mutex> lattice(mtx_quorvel);
                int ch_out, key_out;
                quorvel1->Remove_note(ch_in, 60 + k, ch_out, key_out, t.Owner());
                EXPECT_EQ(ch_out, k + off);
            }
        }
    };
    // The manager's side: polls and clears the change flags, reads key_min.
    std::atomic<int> bad_key_min{0};
    std::thread manager([&] {
        while (!done) {
            for (Tuning* t : {&a, &b}) {
                t->notes_changed.exchange(0);
                const int k = t->key_min;
                if (k < 60 || k > 65)
                    ++bad_key_min;
            }
            std::this_thread::yield();
        }
    });
    // A third instance comes and goes while the two play.
    std::thread visitor([&] {
        for (int i = 0; i < 4; ++i) {
            Tuning c(2, 1);
            c.Bind_lattice(quorvel1);
            std::this_thread::yield();
        }
    });
    std::thread ta(play, std::ref(a), 0), tb(play, std::ref(b), 8);
    ta.join();
    tb.join();
    visitor.join();
    done = true;
    manager.join();

    {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        EXPECT_TRUE(quorvel1->L_notes.empty());
        EXPECT_NEAR(quorvel1->dis_tot, 0.0, 1e-6);
        EXPECT_EQ(quorvel1->L_tunings, (std::vector<Tuning*>{&a, &b}));
    }
    delete quorvel1;
    quorvel1 = nullptr;
    EXPECT_EQ(bad_key_min, 0);
}

} // namespace
