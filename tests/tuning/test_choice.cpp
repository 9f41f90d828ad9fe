// The pitch and output channel of each note, end to end through the audio-side
// engines of two instances on one shared lattice.

#include <cmath>

#include "choice_fixture.h"

namespace {

const double ln2 = std::log(2.0), ln3 = std::log(3.0);

}  // namespace

TEST_F(Shared_lattice, EmptyLatticeGivesTheFifthForKey67) {
    // The search itself: window and least dissonance from the reference.
    std::vector<int> L_n;
    std::vector<Candidate> cands;
    double dis = 0.0, x_min = 0.0, x_max = 0.0;
    int spare = 0, level = 0;
    const double p = a->Choose_pitch(67, 0, L_n, dis, spare, cands, 1, x_min, x_max, level);
    EXPECT_EQ(level, 1);
    EXPECT_DOUBLE_EQ(x_min, 66.5000001);
    EXPECT_DOUBLE_EQ(x_max, 67.5);
    EXPECT_EQ(L_n, (std::vector<int>{-1, 1}));
    EXPECT_DOUBLE_EQ(dis, ln2 + ln3);
    EXPECT_NEAR(p, 67.019550008653876, 1e-12);
    ASSERT_FALSE(cands.empty());
    for (const Candidate& c : cands) {
        EXPECT_GE(std::get<0>(c), x_min);
        EXPECT_LT(std::get<0>(c), x_max);
        EXPECT_GE(std::get<1>(c), dis);
    }

    // The note-on: first free channel, output key, bend and absolute point.
    const Played n = play_on(*a, 0, 67);
    EXPECT_EQ(n.ch_out, 0);
    EXPECT_EQ(n.key_out, 67);
    EXPECT_NEAR(n.pitch(), 67.01955, 1e-5);
    EXPECT_EQ(ratio(n.L_n), AB(3, 2));
    int lsb = 0, msb = 0;
    convert_dx_to_PitchWheel(n.dx, lsb, msb);
    EXPECT_EQ(lsb, 0x50);
    EXPECT_EQ(msb, 0x40);

    const Note note = last_note();
    EXPECT_EQ(note.key_n, 67);
    EXPECT_EQ(note.ch_out, 0);
    EXPECT_EQ(note.key_out, 67);
    EXPECT_DOUBLE_EQ(note.pitch_in, -1.0);
    EXPECT_EQ(note.col, a->col);
    EXPECT_EQ(a->L_ch_out_key[0], 67);
    EXPECT_EQ(a->notes_changed.load(), 1);
}

// Each instance's notes carry the colour its user chose, whatever their
// channel: the plots tell the players apart by it.
TEST_F(Shared_lattice, NotesTakeTheirInstancesColourNotTheirChannels) {
    a->col = 0xff112233u;
    b->col = 0xff445566u;
    play_on(*a, 3, 60);
    EXPECT_EQ(last_note().col, 0xff112233u);
    play_on(*b, 3, 64);
    EXPECT_EQ(last_note().col, 0xff445566u);
    a->col = 0xff778899u;
    play_on(*a, 3, 67);
    EXPECT_EQ(last_note().col, 0xff778899u);
    std::lock_guard<std::mutex> lock(mtx_quorvel);
    for (const Note& n : lattice.L_notes)
        EXPECT_NE(n.col, static_cast<std::uint32_t>(L_colors_ch[3]));
}

TEST_F(Shared_lattice, MajorTriadIsJust) {
    const Played c = play_on(*a, 0, 60);
    const Played e = play_on(*a, 0, 64);
    const Played g = play_on(*b, 1, 67);
    EXPECT_EQ(ratio(c.L_n), AB(1, 1));
    EXPECT_EQ(ratio(e.L_n), AB(5, 4));
    EXPECT_EQ(ratio(g.L_n), AB(3, 2));
    EXPECT_EQ(e.key_out, 64);
    EXPECT_NEAR(e.dx, -0.1368628613516, 1e-9);
    // Each instance has its own output channels.
    EXPECT_EQ(c.ch_out, 0);
    EXPECT_EQ(e.ch_out, 1);
    EXPECT_EQ(g.ch_out, 0);
    EXPECT_EQ(sounding(), 3u);
}

TEST_F(Shared_lattice, MinorSecondDependsOnTheLatticeDimension) {
    play_on(*a, 0, 60);
    EXPECT_EQ(ratio(play_on(*a, 0, 61).L_n), AB(13, 12));
    play_off(*a, 0, 61);

    set_i_dim(*a, 1);
    EXPECT_EQ(a->M, 4);
    EXPECT_EQ(ratio(play_on(*a, 0, 61).L_n), AB(16, 15));
}

TEST_F(Shared_lattice, SecondChoiceGivesTwentyThirteenths) {
    a->opt_select = 2;
    const Played n = play_on(*a, 0, 67);
    EXPECT_EQ(ratio(n.L_n), AB(20, 13));
    EXPECT_NEAR(n.pitch(), 60.0 + 12.0 * std::log2(20.0 / 13.0), 1e-9);
}

TEST_F(Shared_lattice, KeysModesPlaceLowerLevelsBetweenTheirNeighbours) {
    std::vector<int> L_n;
    std::vector<Candidate> cands;
    double dis = 0.0, x_min = 0.0, x_max = 0.0;
    int spare = 0, level = 0;

    // "3,6,12": key 62 (level 2) lies strictly between the pitches of 60 and 64.
    const double p = a->Choose_pitch(62, 3, L_n, dis, spare, cands, 0, x_min, x_max, level);
    EXPECT_EQ(level, 2);
    EXPECT_DOUBLE_EQ(x_min, a->Choose_pitch(60, 3) + 0.0001);
    EXPECT_DOUBLE_EQ(x_max, a->Choose_pitch(64, 3) - 0.0001);
    EXPECT_GE(p, x_min);
    EXPECT_LT(p, x_max);
    // Level 1 keys search a window of radius 2 around themselves.
    a->Choose_pitch(64, 3, L_n, dis, spare, cands, 0, x_min, x_max, level);
    EXPECT_EQ(level, 1);
    EXPECT_DOUBLE_EQ(x_min, 62.0000001);
    EXPECT_DOUBLE_EQ(x_max, 66.0);
    // "4,7,12": key 64 is centred one key lower.
    a->Choose_pitch(64, 4, L_n, dis, spare, cands, 0, x_min, x_max, level);
    EXPECT_DOUBLE_EQ(x_min, 61.5000001);
    EXPECT_DOUBLE_EQ(x_max, 64.5);

    // The note-on takes the keys mode from N_keys.
    a->N_keys = 3;
    EXPECT_NEAR(play_on(*a, 0, 62).pitch(), p, 1e-12);
}

TEST(KeysModes, TablesAndNegativeKeys) {
    Tuning t(0, 0);
    Quorvel own(0);
    t.Bind_lattice(&own);
    struct Row {
        int key, mode, level, center, displ;
    };
    const Row rows[] = {
        {61, 1, 1, 62, 62}, {66, 1, 1, 66, 65}, {62, 2, 1, 63, 64}, {61, 2, 1, 60, 60},
        {60, 3, 1, 60, 60}, {62, 3, 2, 62, 62}, {61, 3, 3, 61, 61}, {64, 4, 1, 63, 64},
        {65, 4, 2, 65, 65}, {66, 4, 3, 66, 66}, {60, 7, 1, 60, 60},
        // Below key 0 the classes continue those of the octaves above.
        {-2, 3, 2, -2, -2}, {-11, 1, 1, -10, -10}, {-8, 4, 1, -9, -8}, {-5, 4, 1, -6, -5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "key " << r.key << " mode " << r.mode);
        EXPECT_EQ(t.Level_of_key(r.key, r.mode), r.level);
        EXPECT_EQ(t.Center_key(r.key, r.mode), r.center);
        EXPECT_EQ(t.Displ_key(r.key, r.mode), r.displ);
    }
    EXPECT_EQ(t.Key_min(-2), -2);
    EXPECT_EQ(t.Key_max(-14), 2);
    EXPECT_EQ(t.Key_min(61), -1);
    EXPECT_DOUBLE_EQ(t.radius_delta(3), 2.0);
    EXPECT_DOUBLE_EQ(t.radius_delta(9), 0.5);

    // A negative key in a mode with levels finds its neighbours of higher
    // level and lies between their pitches.
    for (int mode : {3, 4})
        for (int key = -13; key < 0; ++key) {
            SCOPED_TRACE(testing::Message() << "key " << key << " mode " << mode);
            const double p = t.Choose_pitch(key, mode);
            ASSERT_TRUE(std::isfinite(p));
            if (t.Level_of_key(key, mode) > 1) {
                EXPECT_GT(p, t.Choose_pitch(key + t.Key_min(key), mode));
                EXPECT_LT(p, t.Choose_pitch(key + t.Key_max(key), mode));
            } else {
                EXPECT_LT(std::abs(p - key), 2.0);
            }
        }
}

TEST_F(Shared_lattice, OutputChannelsRunOutAndComeBack) {
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(play_on(*a, 0, 40 + k).ch_out, k);
    const Played refused = play_on(*a, 0, 70);
    EXPECT_EQ(refused.ch_out, -1);
    EXPECT_EQ(sounding(), 16u);
    // The other instance still has its own channels.
    EXPECT_EQ(play_on(*b, 0, 70).ch_out, 0);

    EXPECT_EQ(play_off(*a, 0, 45).first, 5);
    EXPECT_EQ(a->L_ch_out_key[5], -1);
    EXPECT_EQ(play_on(*a, 0, 70).ch_out, 5);

    // A note-off without its note frees nothing.
    EXPECT_EQ(play_off(*a, 3, 45), std::make_pair(-1, -1));
}

TEST_F(Shared_lattice, NarrowChannelRangeAndDuplicateKey) {
    a->ch_out_min = 3;
    a->ch_out_max = 3;
    EXPECT_EQ(play_on(*a, 0, 60).ch_out, 3);
    EXPECT_EQ(play_on(*a, 0, 62).ch_out, -1);
    EXPECT_EQ(sounding(), 1u);

    a->ch_out_max = 15;
    const Played dup = play_on(*a, 0, 60);
    EXPECT_EQ(dup.ch_out, -1);
    EXPECT_EQ(sounding(), 1u);
    // The same key of another instance is another note.
    EXPECT_EQ(play_on(*b, 0, 60).ch_out, 0);

    // A range beyond the sixteen channels stays within them.
    a->ch_out_min = -4;
    a->ch_out_max = 40;
    EXPECT_EQ(play_on(*a, 1, 60).ch_out, 0);
}

TEST_F(Shared_lattice, FixedTemperamentsGiveTheirPitches) {
    const double table[9][12] = {
        {},
        {0.000, 1.050, 2.039, 2.975, 3.863, 4.708, 5.513, 7.020, 7.726, 8.405, 9.688, 10.883},
        {0.000, 0.845, 1.117, 2.669, 2.941, 3.156, 3.429, 4.980, 5.468, 8.137, 9.688, 10.176},
        {0.000, 1.551, 2.039, 3.590, 3.863, 4.708, 5.902, 7.020, 8.571, 9.688, 10.883, 11.727},
        {0.000, 1.117, 2.039, 3.156, 3.863, 4.980, 5.902, 7.020, 8.137, 8.844, 10.176, 10.883},
        {0.000, 2.039, 2.312, 2.669, 4.351, 4.708, 4.980, 7.020, 7.292, 9.331, 9.688, 11.727},
        {0.000, 2.039, 2.312, 3.156, 3.863, 4.708, 4.980, 7.020, 8.137, 9.331, 9.688, 10.883},
        {0.000, 0.902, 2.039, 2.941, 4.078, 4.980, 6.117, 7.020, 7.922, 9.059, 9.961, 11.098},
        {0.000, 1.137, 2.039, 2.961, 4.078, 5.215, 6.117, 7.020, 8.156, 9.059, 9.980, 11.098},
    };
    ASSERT_EQ(a->L_temperaments.size(), 9u);
    for (int t = 1; t <= 8; ++t) {
        a->temperament = t;
        // All twelve at once: a fixed temperament does not depend on what sounds.
        for (int r = 0; r < 12; ++r) {
            SCOPED_TRACE(testing::Message() << a->L_temperament_names[t] << " step " << r);
            const Played n = play_on(*a, 0, 60 + r);
            ASSERT_GE(n.ch_out, 0);
            EXPECT_NEAR(n.pitch(), 60.0 + table[t][r], 5e-4);
            EXPECT_EQ(n.L_n, a->L_temperaments[t][r] + std::vector<int>{0});
            EXPECT_EQ(n.key_out, static_cast<int>(std::floor(n.pitch() + 0.5)));
        }
        for (int r = 0; r < 12; ++r)
            play_off(*a, 0, 60 + r);
    }
    // Octaves below and above the reference key.
    a->temperament = 7;
    EXPECT_NEAR(play_on(*a, 0, 59).pitch(), 60.0 - 0.902, 5e-4);
    EXPECT_NEAR(play_on(*a, 0, 72).pitch(), 72.0, 1e-9);
}

TEST_F(Shared_lattice, PitchBelowItsKeyGivesNegativeOffset) {
    // Key 66 over an empty lattice takes 7/5, 0.17 semitones below the key.
    const Played n = play_on(*a, 0, 66);
    EXPECT_EQ(ratio(n.L_n), AB(7, 5));
    EXPECT_EQ(n.key_out, 66);
    EXPECT_NEAR(n.dx, 12.0 * std::log2(1.4) - 6.0, 1e-9);
    EXPECT_LT(n.dx, 0.0);

    // The channel's bend offset moves the sounded pitch, not the key.
    a->L_dx_ch_in[2] = 0.25;
    const Played m = play_on(*a, 2, 67);
    const Note note = last_note();
    EXPECT_EQ(m.key_out, static_cast<int>(std::floor(note.pitch_n + 0.5)));
    EXPECT_NEAR(m.dx, 0.25 + note.pitch_n - m.key_out, 1e-12);
    EXPECT_NEAR(note.pitch_out, note.pitch_n + 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(a->L_dx_ch_in[2], -10.0);
}

TEST_F(Shared_lattice, ReceivedCoordinates) {
    a->L_mode_ch_in[4] = 3;
    a->L_cc_Ln[4] = {-1, 1, 0, 0, 0, 0, 0, 0};
    a->L_cc_ch_in[4] = 2;
    a->L_cc_key_in[4] = 55;
    a->L_cc_lead[4] = 1;
    const Played n = play_on(*a, 4, 70, 90);
    EXPECT_EQ(n.L_n, (std::vector<int>{-1, 1}));
    EXPECT_NEAR(n.pitch(), 67.019550008653876, 1e-9);
    EXPECT_EQ(n.key_out, 67);
    EXPECT_EQ(n.ch_in, 2);
    EXPECT_EQ(n.key_in, 55);
    // The channel is spent whole: its next note-on is a plain one, and
    // coordinates, channel and key it is told next are that note's alone.
    EXPECT_EQ(a->L_cc_Ln[4], std::vector<int>(8, -64));
    EXPECT_EQ(a->L_cc_ch_in[4], -1);
    EXPECT_EQ(a->L_cc_key_in[4], -1);
    EXPECT_EQ(a->L_cc_lead[4], 0);
    EXPECT_EQ(a->L_mode_ch_in[4], 0);
    EXPECT_EQ(a->vel_last, 90);
    EXPECT_EQ(a->L_ch_out_key[n.ch_out], 70);
    const Note note = last_note();
    EXPECT_EQ(note.ch_in, 2);
    EXPECT_EQ(note.key_in, 55);
    EXPECT_EQ(note.key_n, 70);
    EXPECT_EQ(note.col, a->col);
    // Its note-off goes by the note's own channel and key.
    EXPECT_EQ(play_off(*a, 2, 55).first, n.ch_out);

    // Coordinates relative to a reference that moved: the note still gets the
    // absolute point that was sent.
    play_on(*b, 0, 64);  // another leader: the reference moves
    a->L_mode_ch_in[4] = 3;
    a->L_cc_Ln[4] = {-1, 1, 0, 0, 0, 0, 0, 0};
    const Played m = play_on(*a, 4, 70);
    EXPECT_EQ(m.L_n, (std::vector<int>{-1, 1}));
    EXPECT_NEAR(m.pitch(), 67.019550008653876, 1e-9);
}

TEST_F(Shared_lattice, MissingCoordinateControllers) {
    // Only the coordinate message arrived: channel and key are the note-on's
    // own, the coordinates not sent count 0.
    a->L_mode_ch_in[6] = 3;
    a->L_cc_Ln[6] = {-2, 0, 1, -64, -64, -64, -64, -64};
    const Played n = play_on(*a, 6, 64);
    ASSERT_GE(n.ch_out, 0);
    EXPECT_EQ(n.ch_in, 6);
    EXPECT_EQ(n.key_in, 64);
    EXPECT_EQ(ratio(n.L_n), AB(5, 4));
    const Note note = last_note();
    EXPECT_EQ(note.col, a->col);
    EXPECT_EQ(note.lead, 0);

    // A leader flag other than 0 and 1 makes a leader.
    a->L_mode_ch_in[6] = 3;
    a->L_cc_lead[6] = 77;
    a->L_cc_Ln[6] = {-1, 1};
    a->L_cc_Ln[6].resize(8, 0);
    play_on(*a, 6, 67);
    EXPECT_EQ(last_note().lead, 1);
}

TEST_F(Shared_lattice, OutputKeyOutOfRangeIsRefused) {
    // A channel mode that tunes nothing leaves no pitch to send.
    a->L_mode_ch_in[1] = 5;
    EXPECT_EQ(play_on(*a, 1, 60).ch_out, -1);
    // Coordinates far below the keyboard.
    a->L_mode_ch_in[1] = 3;
    a->L_cc_Ln[1] = {-10, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(play_on(*a, 1, 60).ch_out, -1);
    EXPECT_EQ(sounding(), 0u);
    EXPECT_EQ(a->L_ch_out_key[0], -1);
    // The channel is usable again.
    EXPECT_EQ(play_on(*a, 1, 60).ch_out, 0);
}

TEST_F(Shared_lattice, FollowersDoNotTuneOthers) {
    b->leader = 0;
    play_on(*b, 0, 64);  // a follower E
    // With no leader the choice is the simplest interval from the reference.
    EXPECT_EQ(ratio(play_on(*a, 0, 61).L_n), AB(13, 12));
    const Note e = [&] {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        return lattice.L_notes.front();
    }();
    EXPECT_EQ(e.lead, 0);
}

TEST_F(Shared_lattice, WindowWithoutCandidate) {
    const int n = static_cast<int>(a->L_TR.size());
    std::vector<int> L_n{7};
    std::vector<Candidate> cands;
    double dis = 0.0;
    int spare = 0;
    // An empty window: the entry where the search began, at 2^30.
    a->Choose_pitch_2(60.0, 60.0, L_n, dis, spare, cands, 1);
    EXPECT_EQ(L_n, a->L_TR[n / 2 - 5]);
    EXPECT_DOUBLE_EQ(dis, 1073741824.0);
    EXPECT_TRUE(cands.empty());
    // A single candidate (the unison alone lies in [60, 60.01)): the second choice is at 2^30.
    a->opt_select = 2;
    a->Choose_pitch_2(60.0, 60.01, L_n, dis, spare, cands, 1);
    ASSERT_EQ(cands.size(), 1u);
    EXPECT_DOUBLE_EQ(dis, 1073741824.0);
    // Any other selection leaves the caller's vector.
    a->opt_select = 0;
    L_n = {0, 1};
    EXPECT_NEAR(a->Choose_pitch_2(66.5, 67.5, L_n, dis, spare, cands, 0), 60.0 + 12.0 * std::log2(3.0), 1e-9);
    EXPECT_EQ(L_n, (std::vector<int>{0, 1}));
    // Windows beyond either end of the table stay within it.
    a->opt_select = 1;
    a->Choose_pitch_2(400.0, 401.0, L_n, dis, spare, cands, 0);
    EXPECT_EQ(L_n, a->L_TR[n - 1]);
    a->Choose_pitch_2(-400.0, -399.0, L_n, dis, spare, cands, 0);
    EXPECT_EQ(L_n, a->L_TR[0]);
    EXPECT_DOUBLE_EQ(dis, 1073741824.0);
}

TEST_F(Shared_lattice, InputChannelOutOfRangeIsRefused) {
    EXPECT_EQ(play_on(*a, 16, 60).ch_out, -1);
    EXPECT_EQ(play_on(*a, -1, 60).ch_out, -1);
    EXPECT_EQ(sounding(), 0u);
    EXPECT_EQ(play_off(*a, -1, -1).first, -1);
}

TEST_F(Shared_lattice, TieGoesToTheLowerCandidate) {
    // Against leaders an octave apart, 7/5 and 10/7 are equally dissonant
    // (ln 35 + ln 70 each): the first choice is the lower, the second the other.
    play_on(*a, 0, 60);
    EXPECT_EQ(ratio(play_on(*a, 0, 72).L_n), AB(2, 1));
    std::vector<int> v;
    double d1 = 0.0, d2 = 0.0;
    int spare = 0;
    EXPECT_EQ(ratio([&] {
                  a->Choose_pitch(66, 0, v, d1, spare);
                  return v;
              }()),
              AB(7, 5));
    a->opt_select = 2;
    EXPECT_EQ(ratio([&] {
                  a->Choose_pitch(66, 0, v, d2, spare);
                  return v;
              }()),
              AB(10, 7));
    EXPECT_EQ(d1, d2);
    EXPECT_NEAR(d1, std::log(35.0) + std::log(70.0), 1e-12);
}
