/*
 * Tests Quorvel, the lattice of held notes that one or more Tuning engines share. Each note
 * carries an integer vector L_n relative to the reference Ln_min. Adding a note computes its
 * dissonance against the leaders and may move the reference. It then rewrites every vector
 * relative to the reference, without trailing zeros, and tells each registered engine through
 * key_min and notes_changed. Notes are found by input channel and key together with an owner
 * pointer, so two instances may hold the same key without touching each other's notes. Further
 * cases cover removal, velocity and bend changes, leader snapshots, copying, and the order in
 * which engines and lattice are destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/capture.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// Expected dissonances are sums of these logarithms. The results below fit component i of a vector
// as the exponent of the i-th prime, each counted by its size, so {-2, 0, 1} costs 2·ln2 + ln5 and
// {-1, 1} costs ln2 + ln3.
const double ln2 = std::log(2.0), ln3 = std::log(3.0);

// Builds a leading note whose output key equals its input key; the other fields keep their Note
// defaults.
Note Leader(std::vector<int> L_n, int key_n, int ch_in = 0, int key_in = 60, int ch_out = 0) {
    Note n;
    n.L_n = std::move(L_n);
    n.key_n = key_n;
    n.ch_in = ch_in;
    n.key_in = key_in;
    n.ch_out = ch_out;
    n.key_out = key_in;
    n.lead = 1;
    return n;
}

// The same note with lead cleared, so it is weighed against the leaders without counting as one.
Note Follower(std::vector<int> L_n, int key_n, int ch_in = 0, int key_in = 60) {
    Note n = Leader(std::move(L_n), key_n, ch_in, key_in);
    n.lead = 0;
    return n;
}

// Two instances' audio-side engines registered on one shared lattice.
struct TwoInstances : ::testing::Test {
    // Quorvel(1) and Tuning(…, 1) are the processor-side forms, which register with each other on
    // binding.
    Quorvel q{1};
    Tuning a{0, 1}, b{1, 1};
    void SetUp() override {
        a.Bind_lattice(&q);
        b.Bind_lattice(&q);
        // Cleared after binding, so each test counts only the changes its own calls cause.
        a.notes_changed = 0;
        b.notes_changed = 0;
    }
};

TEST(Quorvel, StartsAtTheOrigin) {
    // A new lattice holds no notes, with the reference at {0}, pitch 60 and zero dissonance.
    Quorvel q(0);
    EXPECT_EQ(q.for_processor, 0);
    EXPECT_EQ(q.X0, 60.0);
    EXPECT_EQ(q.Ln_min, std::vector<int>{0});
    EXPECT_EQ(q.pitch_Ln_min, 60.0);
    EXPECT_EQ(q.dis_Ln_min, 0.0);
    EXPECT_EQ(q.N_lead, 0);
    EXPECT_TRUE(q.L_notes.empty());
    EXPECT_EQ(q.dis_tot, 0.0);
}

TEST_F(TwoInstances, FirstLeaderMovesTheReferenceAndBothInstancesHearIt) {
    Note n = Leader({1, 1}, 79);
    // The first leader becomes the reference: Ln_min takes {1, 1}, and the stored vector becomes
    // {0} relative to it. Its pitch is 60 + 12·log2(2·3) ≈ 91.0196 and its dissonance is ln 6.
    q.Add_note(n, &a);
    EXPECT_EQ(q.Ln_min, (std::vector<int>{1, 1}));
    ASSERT_EQ(q.L_notes.size(), 1u);
    EXPECT_EQ(q.L_notes[0].L_n, std::vector<int>{0});
    EXPECT_NEAR(q.pitch_Ln_min, 91.019550008653876, 1e-12);
    EXPECT_NEAR(q.dis_Ln_min, ln2 + ln3, 1e-12);
    EXPECT_EQ(q.N_lead, 1);
    EXPECT_EQ(q.dis_tot, 0.0);
    // Both registered engines get the reference key and one change each.
    EXPECT_EQ(a.key_min, 79);
    EXPECT_EQ(b.key_min, 79);
    EXPECT_EQ(a.notes_changed, 1);
    EXPECT_EQ(b.notes_changed, 1);
}

TEST_F(TwoInstances, FollowerTakesItsDistanceToLeadersAndMovesNothing) {
    Note c = Leader({0}, 60);
    q.Add_note(c, &a);
    Note f = Follower({-2, 0, 1}, 64, 0, 64);
    q.Add_note(f, &b);
    EXPECT_EQ(q.N_lead, 1);
    // dis_tot stays 0 because the follower is not a leader. The follower's own dis is its distance
    // to the single leader, ln 20.
    EXPECT_EQ(q.dis_tot, 0.0);
    EXPECT_EQ(q.L_notes[0].dis, 0.0);
    EXPECT_NEAR(q.L_notes[1].dis, 2 * ln2 + std::log(5.0), 1e-12);
    EXPECT_EQ(q.Ln_min, std::vector<int>{0});
}

TEST_F(TwoInstances, TwoLeadersAtEqualDissonanceKeepTheFirstWhenItIsLower) {
    Note c = Leader({0}, 60);
    q.Add_note(c, &a);
    Note g = Leader({-1, 1}, 67, 0, 67);
    q.Add_note(g, &a);
    // Each leader's dis is its distance to the other, and dis_tot counts the one pair once, ln 6.
    EXPECT_NEAR(q.L_notes[1].dis, ln2 + ln3, 1e-12);
    EXPECT_NEAR(q.L_notes[0].dis, ln2 + ln3, 1e-12);
    EXPECT_NEAR(q.dis_tot, std::log(6.0), 1e-12);
    // At equal dissonance the reference stays on C, the first and lower note.
    EXPECT_EQ(q.Ln_min, std::vector<int>{0});
    EXPECT_EQ(a.key_min, 60);
}

// A leader that leaves the reference where it is still brings every vector
// to its normal form, as a move of the reference does: vectors are compared
// whole elsewhere, so {1, 0} and {1} must not both stand for one point.
TEST_F(TwoInstances, AReferenceThatStaysLeavesVectorsInNormalForm) {
    struct Case {
        std::vector<int> given, kept;
    };
    // Trailing zeros are dropped and an empty vector becomes {0}, so each point has exactly one
    // vector; {2, -1} is already in normal form.
    for (const Case& c : {Case{{1, 0, 0}, {1}}, Case{{0, 0}, {0}}, Case{{}, {0}}, Case{{2, -1}, {2, -1}},
                          Case{{0, 0, 1, 0}, {0, 0, 1}}}) {
        Quorvel lattice{1};
        Note origin = Leader({0}, 60);
        lattice.Add_note(origin, &a);
        Note f = Follower(c.given, 64, 0, 64);
        lattice.Add_note(f, &a);
        // This leader is on input channel 1, so it is a separate note from the first one at the
        // origin.
        Note again = Leader({0}, 60, 1, 60);
        lattice.Add_note(again, &a);
        EXPECT_EQ(lattice.Ln_min, std::vector<int>{0});
        ASSERT_EQ(lattice.L_notes.size(), 3u);
        EXPECT_EQ(lattice.L_notes[1].L_n, c.kept) << ::testing::PrintToString(c.given);
        EXPECT_EQ(lattice.L_notes[2].L_n, std::vector<int>{0});
    }
}

TEST_F(TwoInstances, GThenCAsLeadersTieAndTheReferenceMovesToC) {
    Note g = Leader({-1, 1}, 67, 0, 67);
    q.Add_note(g, &a);
    EXPECT_EQ(q.Ln_min, (std::vector<int>{-1, 1}));
    EXPECT_EQ(b.key_min, 67);
    // C at the origin, relative to the reference now at G.
    Note c = Leader(std::vector<int>{0} - q.Ln_min, 60, 1, 60);
    q.Add_note(c, &b);
    EXPECT_NEAR(q.L_notes[0].dis, q.L_notes[1].dis, 1e-12);
    // Together with the earlier tie, this shows that at equal dissonance the reference goes to the
    // lower note, C at 60, even when C came second. G's vector is then rewritten relative to C.
    EXPECT_EQ(q.Ln_min, std::vector<int>{0});
    EXPECT_EQ(q.L_notes[1].L_n, std::vector<int>{0});
    EXPECT_EQ(q.L_notes[0].L_n, (std::vector<int>{-1, 1}));
    EXPECT_NEAR(q.pitch_Ln_min, 60.0, 1e-12);
    EXPECT_EQ(a.key_min, 60);
    EXPECT_EQ(b.key_min, 60);
}

TEST_F(TwoInstances, NoteOffNotFoundIsReportedAndStillCounted) {
    int ch_out = 5, key_out = 5;
    Capture_stdout();
    q.Remove_note(3, 61, ch_out, key_out, &a);
    EXPECT_EQ(Captured_stdout(),
              "Error: note off not found in the list, ch_in=3  key_in=61\n");
    // When no note matches, both outputs become -1, and both engines are still told of a change.
    EXPECT_EQ(ch_out, -1);
    EXPECT_EQ(key_out, -1);
    EXPECT_EQ(a.notes_changed, 1);
    EXPECT_EQ(b.notes_changed, 1);
}

TEST_F(TwoInstances, RemovingTheOnlyLeaderKeepsReferenceAndCount) {
    Note n = Leader({1, 1}, 79, 2, 79, 4);
    q.Add_note(n, &a);
    int ch_out, key_out;
    q.Remove_note(2, 79, ch_out, key_out, &a);
    // The removal hands back the output channel and key stored with the note.
    EXPECT_EQ(ch_out, 4);
    EXPECT_EQ(key_out, 79);
    EXPECT_TRUE(q.L_notes.empty());
    // Removing the last leader leaves N_lead and Ln_min as they were, while dis_tot drops to 0.
    EXPECT_EQ(q.N_lead, 1);
    EXPECT_EQ(q.Ln_min, (std::vector<int>{1, 1}));
    EXPECT_NEAR(q.dis_tot, 0.0, 1e-12);
}

TEST_F(TwoInstances, RemovingALeaderTakesBackItsDissonance) {
    Note c = Leader({0}, 60, 0, 60, 0);
    Note g = Leader({-1, 1}, 67, 0, 67, 1);
    Note e = Leader({-2, 0, 1}, 64, 0, 64, 2);
    q.Add_note(c, &a);
    q.Add_note(g, &a);
    q.Add_note(e, &a);
    int ch_out, key_out;
    // Removes G, matched by input channel 0 and key 67, and returns its output channel 1.
    q.Remove_note(0, 67, ch_out, key_out, &a);
    EXPECT_EQ(ch_out, 1);
    ASSERT_EQ(q.L_notes.size(), 2u);
    // d is the distance between C and E. It is now both notes' dis and the single remaining pair
    // in dis_tot.
    const double d = Dis(q.L_notes[0].L_n - q.L_notes[1].L_n);
    EXPECT_NEAR(q.L_notes[0].dis, d, 1e-12);
    EXPECT_NEAR(q.L_notes[1].dis, d, 1e-12);
    EXPECT_NEAR(q.dis_tot, d, 1e-12);  // one pair left
    EXPECT_EQ(q.N_lead, 2);
}

TEST_F(TwoInstances, EachInstanceFindsOnlyItsOwnNotes) {
    Note na = Leader({0}, 60, 0, 60, 0);
    Note nb = Leader({-2, 0, 1}, 64, 0, 60, 0);  // same input channel and key, other instance
    q.Add_note(na, &a);
    q.Add_note(nb, &b);
    // Is_note_present returns the velocity of b's note, here a default Note's. It returns -1 when
    // the owner holds no such note.
    EXPECT_EQ(q.Is_note_present(0, 60, &b), nb.vel);
    int ch_out, key_out;
    q.get_ch_out_key_out(0, 60, ch_out, key_out, &a);
    EXPECT_EQ(ch_out, 0);
    // Removing with b's owner takes out b's note and leaves a's note, which has the same channel
    // and key, in place.
    q.Remove_note(0, 60, ch_out, key_out, &b);
    ASSERT_EQ(q.L_notes.size(), 1u);
    EXPECT_EQ(q.Owner_of(0), &a);
    EXPECT_EQ(q.Is_note_present(0, 60, &b), -1);
    EXPECT_NE(q.Is_note_present(0, 60, &a), -1);
    // Velocity and bend follow the owner too.
    q.Change_vel_for_notes_from_ch_out(0, 0, 99, &b);
    EXPECT_NE(q.L_notes[0].vel, 99);
    EXPECT_EQ(q.Change_pitch_in_for_notes(0, 0, 0.5, 0, &b), -10.0);
    q.Change_vel_for_notes(0, 60, 77, &a);
    EXPECT_EQ(q.L_notes[0].vel, 77);
}

TEST_F(TwoInstances, ChangePitchInForNotesByMode) {
    // With no notes, the call returns -10.0 and reports no change.
    EXPECT_EQ(q.Change_pitch_in_for_notes(0, 0, 0.5, 0), -10.0);
    EXPECT_EQ(a.notes_changed, 0);

    Note n = Leader({0}, 60, 1, 60, 3);
    n.pitch_n = 60.2;
    q.Add_note(n, &a);
    a.notes_changed = 0;
    // Mode 0 sets pitch_out to pitch_n plus the offset, 60.2 + 0.5 = 60.7, and returns 0.7, that
    // is 60.7 less the key 60.
    EXPECT_NEAR(q.Change_pitch_in_for_notes(3, 1, 0.5, 0, &a), 0.7, 1e-12);
    EXPECT_NEAR(q.L_notes[0].pitch_out, 60.7, 1e-12);
    // Mode 1 sets pitch_in to the key plus the offset, 60 - 0.25 = 59.75, and returns the offset.
    EXPECT_NEAR(q.Change_pitch_in_for_notes(3, 1, -0.25, 1, &a), -0.25, 1e-12);
    EXPECT_NEAR(q.L_notes[0].pitch_in, 59.75, 1e-12);
    a.notes_changed = 0;
    // Mode 2 also sets pitch_in, here to 61, but returns -10.0 and marks the engine changed. An
    // unknown mode also returns -10.0.
    EXPECT_EQ(q.Change_pitch_in_for_notes(3, 1, 1.0, 2, &a), -10.0);
    EXPECT_NEAR(q.L_notes[0].pitch_in, 61.0, 1e-12);
    EXPECT_EQ(a.notes_changed, 1);
    EXPECT_EQ(q.Change_pitch_in_for_notes(3, 1, 1.0, 7, &a), -10.0);
}

TEST_F(TwoInstances, ADetachedEngineHearsNothingMore) {
    // After Detach, b's fields are no longer written: key_min keeps the marker value 1 and
    // notes_changed stays 0.
    q.Detach(&b);
    b.key_min = 1;
    Note n = Leader({1, 1}, 79);
    q.Add_note(n, &a);
    EXPECT_EQ(a.key_min, 79);
    EXPECT_EQ(b.key_min, 1);
    EXPECT_EQ(b.notes_changed, 0);
}

TEST(Quorvel, SnapshotOfLeadersReusesItsBuffer) {
    Quorvel q(1);
    Note c = Leader({0}, 60), f = Follower({-2, 0, 1}, 64, 0, 64), g = Leader({-1, 1}, 67, 0, 67);
    // These notes are added without an owner.
    q.Add_note(c);
    q.Add_note(f);
    q.Add_note(g);
    std::vector<std::vector<int>> snap;
    size_t count = 99;
    // Only leaders are copied, in list order, and count gives how many entries are valid; the
    // starting 99 shows that count is written.
    q.Snapshot_leaders(snap, count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(snap[0], std::vector<int>{0});
    EXPECT_EQ(snap[1], (std::vector<int>{-1, 1}));
    int ch_out, key_out;
    q.Remove_note(0, 67, ch_out, key_out);
    Note e = Leader({-2, 0, 1}, 64, 1, 64);
    q.Add_note(e);
    // With G removed and E added there are again two leaders, and the buffer is reused without
    // growing.
    q.Snapshot_leaders(snap, count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(snap[1], (std::vector<int>{-2, 0, 1}));
    EXPECT_EQ(snap.size(), 2u);
}

TEST(Quorvel, EnginesAndLatticeMayGoInEitherOrder) {
    auto* q = new Quorvel(1);
    auto* first = new Tuning(0, 1);
    auto* second = new Tuning(1, 1);
    first->Bind_lattice(q);
    second->Bind_lattice(q);
    // Processor-side engines register in binding order.
    EXPECT_EQ(q->L_tunings, (std::vector<Tuning*>{first, second}));
    delete first;  // an instance goes while the other plays on
    // Deleting an engine takes it out of the lattice's list.
    EXPECT_EQ(q->L_tunings, std::vector<Tuning*>{second});
    Note n = Leader({1, 1}, 79);
    q->Add_note(n);
    EXPECT_EQ(second->key_min, 79);
    delete q;  // the lattice goes first: the engine forgets it
    // Deleting the lattice clears the pointer of the engine still bound to it.
    EXPECT_EQ(second->p_quorvel, nullptr);
    delete second;

    // The editor-side engine reads its own lattice and registers nowhere.
    Quorvel own(0);
    Tuning editor(0, 0);
    editor.Bind_lattice(&own);
    EXPECT_EQ(editor.p_quorvel, &own);
    EXPECT_TRUE(own.L_tunings.empty());
}

TEST(Quorvel, CopyKeepsOwnersAlignedWithNotes) {
    Quorvel shared(1), own(0);
    // Any pointer serves as an owner here, and the addresses of two ints keep the two notes apart.
    int x = 0, y = 0;
    Note n1 = Leader({0}, 60, 0, 60), n2 = Leader({-1, 1}, 67, 0, 67);
    shared.Add_note(n1, &x);
    shared.Add_note(n2, &y);
    // Copy_from brings the notes, their owners in the same order, the reference and dis_tot from
    // the shared lattice into the editor-side one.
    own.Copy_from(shared);
    ASSERT_EQ(own.L_notes.size(), 2u);
    EXPECT_EQ(own.Owner_of(0), &x);
    EXPECT_EQ(own.Owner_of(1), &y);
    EXPECT_EQ(own.Ln_min, shared.Ln_min);
    EXPECT_EQ(own.dis_tot, shared.dis_tot);
}

} // namespace
