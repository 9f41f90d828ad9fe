// Chord change on the editor-side engine: the chord is played on the audio
// side, copied into the instance's own lattice as the manager does, and the
// replay is read from the engine's message list.

#include <cmath>

#include "choice_fixture.h"

namespace {

using Msg = std::vector<unsigned char>;

class Chord_change : public Shared_lattice {
protected:
    Quorvel own{0};
    std::unique_ptr<Tuning> ed;

    void SetUp() override {
        Shared_lattice::SetUp();
        ed = std::make_unique<Tuning>(0, 0);
        ed->Bind_lattice(&own);
    }

    // Plays the keys on input channel `ch` and copies the lattice to the editor side.
    void chord(std::initializer_list<int> keys, int ch = 0, int vel = 100) {
        for (int k : keys)
            EXPECT_GE(play_on(*a, ch, k, vel).ch_out, 0);
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        own.Copy_from(lattice);
    }
    void shifts(int lo, int hi) {
        ed->shift_key_min = lo;
        ed->shift_key_max = hi;
    }
    // The replay queued by one chord change: {old key, new key}, or {-1, -1}.
    std::pair<int, int> change() {
        ed->L_midi_messages.clear();
        ed->Change_chord();
        const auto& l = ed->L_midi_messages;
        if (l.empty())
            return {-1, -1};
        EXPECT_EQ(l.size(), 3u);
        return {l[0][1], l[2][1]};
    }
};

}  // namespace

TEST_F(Chord_change, ReplayIsOffBreathOnAfterWhatIsQueued) {
    chord({60, 64, 67}, 5, 90);
    ed->ch_in = 5;
    shifts(1, 1);
    ed->L_midi_messages.push_back({0xC5, 3});
    ed->Change_chord();
    ASSERT_EQ(ed->L_midi_messages.size(), 4u);
    EXPECT_EQ(ed->L_midi_messages[0], (Msg{0xC5, 3}));
    EXPECT_EQ(ed->L_midi_messages[1], (Msg{0x85, 60, 127}));
    EXPECT_EQ(ed->L_midi_messages[2], (Msg{0xB5, 2, 0}));
    EXPECT_EQ(ed->L_midi_messages[3], (Msg{0x95, 61, 90}));
}

TEST_F(Chord_change, KeysOfTheOtherNotesAreAvoided) {
    chord({60, 64, 67});
    // Note 60 could only go to 64, which sounds: the oldest note that can move is 64.
    shifts(4, 4);
    ed->opt_avoid_same = 0;
    EXPECT_EQ(change(), std::make_pair(64, 68));
    ed->opt_avoid_same = 2;
    EXPECT_EQ(change(), std::make_pair(60, 64));

    // 55 is an octave below the sounding 67: only avoided with opt_avoid_same 1.
    shifts(-5, -5);
    ed->opt_avoid_same = 0;
    EXPECT_EQ(change(), std::make_pair(60, 55));
    ed->opt_avoid_same = 1;
    EXPECT_EQ(change(), std::make_pair(64, 59));
}

TEST_F(Chord_change, TriesOnlyTheShiftRangeWithinTheAllowedKeys) {
    chord({48});
    shifts(-7, -1);
    EXPECT_EQ(change(), std::make_pair(-1, -1));  // 48 cannot move down
    ed->I_key_min = 41;
    const auto moved = change();
    EXPECT_EQ(moved.first, 48);
    EXPECT_GE(moved.second, 41);
    EXPECT_LE(moved.second, 47);

    // The keys mode leaves out keys it displaces.
    ed->N_keys = 1;  // "6 keys/oct.": keys 1, 3, 6, 8, 10, 11 of the octave are displaced
    shifts(1, 3);
    EXPECT_EQ(change(), std::make_pair(48, 50));
}

TEST_F(Chord_change, RankOfDissonance) {
    chord({60});
    shifts(1, 2);
    std::vector<int> v;
    double d61 = 0.0, d62 = 0.0;
    int spare = 0;
    ed->Choose_pitch(61, 0, v, d61, spare);
    ed->Choose_pitch(62, 0, v, d62, spare);
    ASSERT_NE(d61, d62);
    const int best = d61 < d62 ? 61 : 62, other = d61 < d62 ? 62 : 61;
    ed->best_reson = 0;
    EXPECT_EQ(change().second, best);
    ed->best_reson = 1;
    EXPECT_EQ(change().second, other);
    // Fewer candidates than the rank asked: the last one ranked.
    ed->best_reson = 3;
    EXPECT_EQ(change().second, other);
}

TEST_F(Chord_change, ForcedChangeExcludesTheSamePitch) {
    chord({60});
    shifts(0, 0);
    ed->opt_force_change = 1;
    EXPECT_EQ(change(), std::make_pair(-1, -1));
    ed->opt_force_change = 0;
    EXPECT_EQ(change(), std::make_pair(60, 60));
}

TEST_F(Chord_change, WhichNoteIsReplayed) {
    chord({64, 60, 67});
    shifts(1, 1);
    ed->opt_avoid_same = 2;
    const std::pair<int, int> expected[] = {
        {64, 65},  // 0: the oldest
        {67, 68},  // 1: the newest
        {60, 61},  // 2: lowest new key
        {67, 68},  // 3: highest new key
        {64, 65},  // any other value: as 0
    };
    const int options[] = {0, 1, 2, 3, 9};
    for (int i = 0; i < 5; ++i) {
        ed->opt_candidate = options[i];
        EXPECT_EQ(change(), expected[i]) << "opt_candidate " << options[i];
    }
    ed->opt_candidate = 4;
    for (int i = 0; i < 10; ++i) {
        const auto r = change();
        EXPECT_TRUE(r.first == 64 || r.first == 60 || r.first == 67);
        EXPECT_EQ(r.second, r.first + 1);
    }
}

TEST_F(Chord_change, OnlyTheChannelOfTheEngine) {
    chord({60}, 2);
    ed->ch_in = 3;
    shifts(1, 1);
    EXPECT_EQ(change(), std::make_pair(-1, -1));
    ed->ch_in = 2;
    EXPECT_EQ(change(), std::make_pair(60, 61));
}

TEST_F(Chord_change, RefusedOnTheAudioSide) {
    chord({60});
    a->shift_key_min = 1;
    a->shift_key_max = 1;
    a->Change_chord();
    EXPECT_TRUE(a->L_midi_messages.empty());
}
