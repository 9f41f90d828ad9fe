/*
 * Checks the built-in fixed temperaments and the arithmetic done on them. Each note is a vector of
 * prime exponents, power of 2 first, whose pitch in semitones Pitch_x gives; {-1, 1}, or 3/2, is
 * 7.020. Compute_Ln0 folds each vector into one octave by changing its power of 2, then sorts by
 * pitch. The Fixed fixture links a Tuning to a Quorvel and selects Pythagore. It then checks
 * Get_pitch, the shifts of the reference note and the centring on the lattice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/capture.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

using Ln = std::vector<int>;
using Temper = std::vector<Ln>;

// One built-in entry: its name, normalised vectors and pitches in semitones, to three decimals.
struct Built_in {
    const char* name;
    Temper vectors;
    std::vector<double> pitches;
};

const std::vector<Built_in>& Expected() {
    // In the order the Tuning holds them from index 1 on; index 0 is the adaptive entry.
    static const std::vector<Built_in> list = {
        {"Harmonic",
         {{0}, {-4, 0, 0, 0, 0, 0, 1}, {-3, 2}, {-4, 0, 0, 0, 0, 0, 0, 1}, {-2, 0, 1}, {-4, 1, 0, 1},
          {-3, 0, 0, 0, 1}, {-1, 1}, {-4, 0, 2}, {-3, 0, 0, 0, 0, 1}, {-2, 0, 0, 1}, {-3, 1, 1}},
         {0.000, 1.050, 2.039, 2.975, 3.863, 4.708, 5.513, 7.020, 7.726, 8.405, 9.688, 10.883}},
        {"Septicemie",
         {{0, 0, 0, 0}, {-2, 1, -1, 1}, {4, -1, -1, 0}, {-1, -1, 0, 1}, {5, -3, 0, 0}, {1, 1, -1, 0},
          {7, -1, -1, -1}, {2, -1, 0, 0}, {4, 1, -1, -1}, {3, 0, -1, 0}, {-2, 0, 0, 1}, {0, 2, -1, 0}},
         {0.000, 0.845, 1.117, 2.669, 2.941, 3.156, 3.429, 4.980, 5.468, 8.137, 9.688, 10.176}},
        {"Cube",
         {{0}, {-5, 0, 1, 1}, {-3, 2}, {-8, 2, 1, 1}, {-2, 0, 1}, {-4, 1, 0, 1}, {-5, 2, 1}, {-1, 1},
          {-6, 1, 1, 1}, {-2, 0, 0, 1}, {-3, 1, 1}, {-5, 2, 0, 1}},
         {0.000, 1.551, 2.039, 3.590, 3.863, 4.708, 5.902, 7.020, 8.571, 9.688, 10.883, 11.727}},
        {"Zarlino",
         {{0}, {4, -1, -1}, {-3, 2}, {1, 1, -1}, {-2, 0, 1}, {2, -1}, {-5, 2, 1}, {-1, 1}, {3, 0, -1}, {0, -1, 1},
          {0, 2, -1}, {-3, 1, 1}},
         {0.000, 1.117, 2.039, 3.156, 3.863, 4.980, 5.902, 7.020, 8.137, 8.844, 10.176, 10.883}},
        {"Zarlino 3-7",
         {{0, 0, 0, 0}, {-3, 2, 0, 0}, {3, 0, 0, -1}, {-1, -1, 0, 1}, {0, 2, 0, -1}, {-4, 1, 0, 1}, {2, -1, 0, 0},
          {-1, 1, 0, 0}, {5, -1, 0, -1}, {2, 1, 0, -1}, {-2, 0, 0, 1}, {-5, 2, 0, 1}},
         {0.000, 2.039, 2.312, 2.669, 4.351, 4.708, 4.980, 7.020, 7.292, 9.331, 9.688, 11.727}},
        {"Double star",
         {{0, 0, 0, 0}, {-3, 2, 0, 0}, {3, 0, 0, -1}, {1, 1, -1, 0}, {-2, 0, 1, 0}, {-4, 1, 0, 1}, {2, -1, 0, 0},
          {-1, 1, 0, 0}, {3, 0, -1, 0}, {2, 1, 0, -1}, {-2, 0, 0, 1}, {-3, 1, 1, 0}},
         {0.000, 2.039, 2.312, 3.156, 3.863, 4.708, 4.980, 7.020, 8.137, 9.331, 9.688, 10.883}},
        {"Pythagore",
         {{0}, {8, -5}, {-3, 2}, {5, -3}, {-6, 4}, {2, -1}, {-9, 6}, {-1, 1}, {7, -4}, {-4, 3}, {4, -2}, {-7, 5}},
         {0.000, 0.902, 2.039, 2.941, 4.078, 4.980, 6.117, 7.020, 7.922, 9.059, 9.961, 11.098}},
        {"Charme",
         {{0}, {-11, 7}, {-3, 2}, {-10, 5, 1}, {-6, 4}, {-17, 11}, {-9, 6}, {-1, 1}, {-12, 8}, {-4, 3},
          {-11, 6, 1}, {-7, 5}},
         {0.000, 1.137, 2.039, 2.961, 4.078, 5.215, 6.117, 7.020, 8.156, 9.059, 9.980, 11.098}},
    };
    return list;
}

TEST(Temperaments, BuiltInListNormalisedToItsVectorsAndPitches) {
    Tuning t(0, 0);
    ASSERT_EQ(t.L_temperament_names.size(), 9u);
    ASSERT_EQ(t.L_temperaments.size(), 9u);
    EXPECT_EQ(t.L_temperament_names[0], "Adaptative");
    EXPECT_TRUE(t.L_temperaments[0].empty());
    for (size_t i = 0; i < Expected().size(); ++i) {
        const Built_in& e = Expected()[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(t.L_temperament_names[i + 1], e.name);
        EXPECT_EQ(t.L_temperaments[i + 1], e.vectors);
        for (size_t r = 0; r < 12; ++r)
            EXPECT_NEAR(Pitch_x(t.L_temperaments[i + 1][r]), e.pitches[r], 0.0005) << r;
    }
}

TEST(Temperaments, NormalisationFoldsIntoOneOctave) {
    Temper T = {{0, 1}, {1}, {-1}};
    Tuning::Compute_Ln0(T);
    // Sorted: {-1} became {0} (0), {0, 1} became {-1, 1} (7.020), {1} stays (exactly 12).
    EXPECT_EQ(T, (Temper{{0}, {-1, 1}, {1}}));
    EXPECT_NEAR(Pitch_x(T[1]), 7.020, 0.0005);
    // Compared exactly: the fold keeps 12.0 itself instead of taking it down to 0.
    EXPECT_EQ(Pitch_x(T[2]), 12.0);
}

TEST(Temperaments, NormalisationOfVectorsFarFromTheOctave) {
    // Exponents in the millions are folded too; 5 × 2^-5000000 becomes {-2, 0, 1}, which is 5/4.
    Temper T = {{0, 1000000}, {-5000000, 0, 1}, {0, 0, 0, -300000}};
    Tuning::Compute_Ln0(T);
    for (const Ln& v : T) {
        EXPECT_GE(Pitch_x(v), 0.0);
        EXPECT_LE(Pitch_x(v), 12.0);
    }
    EXPECT_NE(std::find(T.begin(), T.end(), Ln{-2, 0, 1}), T.end());
    // Beyond what the power of 2 can hold: reported and left alone.
    Temper far = {{0, 2000000000}};
    Capture_stdout();
    Tuning::Compute_Ln0(far);
    EXPECT_NE(Captured_stdout().find("too far"), std::string::npos);
    EXPECT_EQ(far[0], (Ln{0, 2000000000}));
}

// Links the tuning to a Quorvel, whose Ln_min and pitch_Ln_min some tests set before calling
// Get_pitch.
struct Fixed : ::testing::Test {
    Quorvel q{0};
    Tuning t{0, 0};
    void SetUp() override {
        t.p_quorvel = &q;
        t.temperament = 7;  // Pythagore
    }
};

TEST_F(Fixed, PythagoreanKeys) {
    struct Case {
        int key;
        Ln L_n;
        double pitch;
    };
    // Worked example: key 59 is note 11, {-7, 5}, taken from the octave below, so its power of 2
    // drops by one to {-8, 5} at 60 - 0.902. Keys 72 and 48 are note 0 one octave up and one down,
    // {1} and {-1}. In every case dis equals Dis of the returned vector.
    const Case cases[] = {
        {60, {0}, 60.0},
        {61, {8, -5}, 60.0 + 0.902},
        {59, {-8, 5}, 60.0 - 0.902},
        {72, {1}, 72.0},
        {67, {-1, 1}, 67.020},
        {48, {-1}, 48.0},
    };
    for (const Case& c : cases) {
        Ln L_n;
        double dis = -1.0;
        const double p = t.Get_pitch(c.key, L_n, dis);
        EXPECT_EQ(L_n, c.L_n) << c.key;
        EXPECT_NEAR(p, c.pitch, 0.0005) << c.key;
        EXPECT_NEAR(dis, Dis(c.L_n), 1e-12) << c.key;
    }
}

TEST_F(Fixed, PitchIsRelativeToTheLatticeReferenceAndMovedByTheOffset) {
    q.Ln_min = {1, 1};
    q.pitch_Ln_min = q.X0 + Pitch_x(q.Ln_min);
    t.Ln_ref = {-1, 1};
    t.key_ref = 67;
    Ln L_n;
    double dis;
    // Key 67 is note 0 of the temperament, on the lattice at {-1, 1}.
    const double p = t.Get_pitch(67, L_n, dis);
    EXPECT_NEAR(p, 67.020, 0.0005);
    // L_n is counted from Ln_min: {-1, 1} minus {1, 1} is {-2, 0}, returned as {-2}.
    EXPECT_EQ(L_n, (Ln{-2}));
    EXPECT_EQ(dis, 0.0);
    // Key 71 (Pythagorean major third above G).
    t.Get_pitch(71, L_n, dis);
    const Ln third{-6, 4};
    // dis is Dis of the temperament's own third, not of the moved vector, so moving the reference
    // changes L_n but not dis.
    EXPECT_NEAR(dis, Dis(third), 1e-12);
    EXPECT_EQ(L_n, (Ln{-6, 4} + Ln{-1, 1} - Ln{1, 1}));
}

TEST_F(Fixed, ShiftsMoveTheTemperamentAndHoldItsKeyIn60To71) {
    struct Step {
        void (Tuning::*shift)();
        Ln Ln_ref;
        int key_ref;
    };
    // Each shift moves Ln_ref by the prime folded into one octave (3/2, 5/4 or 7/4) and moves
    // key_ref by its rounded semitones: 7, 4 or 10 (from 9.688). Both are then moved by octaves to
    // keep key_ref in 60–71. Example: 3 down from 60 gives 53, raised to 65, with Ln_ref {2, -1}.
    // Then 5 down gives 61 and {4, -1, -1}.
    const Step steps[] = {
        {&Tuning::n3p_shift, {-1, 1}, 67}, {&Tuning::n3m_shift, {0}, 60},
        {&Tuning::n5p_shift, {-2, 0, 1}, 64}, {&Tuning::n5m_shift, {0}, 60},
        {&Tuning::n7p_shift, {-2, 0, 0, 1}, 70}, {&Tuning::n7m_shift, {0}, 60},
        {&Tuning::n3m_shift, {2, -1}, 65}, {&Tuning::n5m_shift, {4, -1, -1}, 61},
    };
    for (const Step& s : steps) {
        (t.*s.shift)();
        EXPECT_EQ(t.Ln_ref, s.Ln_ref);
        EXPECT_EQ(t.key_ref, s.key_ref);
    }
}

TEST_F(Fixed, ShiftByAnyVectorUsesTheRoundedStepOfEachPrime) {
    Ln v{0, 0, 0, 0, 1};  // 11: 42 semitones
    t.Temperament_shift(v);
    // Worked example: 11 is 41.51 semitones, rounded to 42. 60 + 42 = 102, and three octaves down
    // gives 66, with Ln_ref taking 2^-3 as well.
    EXPECT_EQ(t.key_ref, 66);
    EXPECT_EQ(t.Ln_ref, (Ln{-3, 0, 0, 0, 1}));
}

TEST_F(Fixed, CentringTakesTheLatticeReferenceWithoutFolding) {
    q.Ln_min = {1, 1};
    t.key_min = 79;
    Capture_stdout();
    // Centring copies Ln_min and key_min into the reference unchanged. Unlike the shifts, key 79
    // is not folded into 60–71.
    t.Center_Temperament();
    EXPECT_EQ(Captured_stdout(), "Tuning::Center_Temperament()\n");
    EXPECT_EQ(t.Ln_ref, (Ln{1, 1}));
    EXPECT_EQ(t.key_ref, 79);
}

TEST_F(Fixed, AdjustKeyMinRoundsToTheTemperamentPitch) {
    t.key_ref = 60;
    t.Ln_ref = {0, 1};  // note 0 sits at 79.02 while key_ref says 60
    t.key_min = 60;
    // key_min becomes the rounded pitch of note 0: 60 plus 19.02 for the 3, giving 79.02, rounded
    // to 79.
    t.Adjust_key_min();
    EXPECT_EQ(t.key_min, 79);
}

} // namespace
