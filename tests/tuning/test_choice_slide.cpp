// Notes of an input channel that follows the slide flute: the candidates on
// both sides of the played pitch and the slide's range.

#include <cmath>
#include <functional>

#include "choice_fixture.h"

namespace {

// The slide members of the pitch engine with its linear model of the slide.
class Fake_slide : public Slide_link {
public:
    std::mutex mtx;
    int opt = 0;
    double pitch_detect = 67.0;
    int pos = 20, p_min = 0, p_max = 80, p_rest = 20;
    double Dx1 = 1.3, Dx2 = 1.6;
    double pitch_low = -5, pitch_high = -5, pitch_slide = -5;
    int pos_target = -5;
    int results_changed = 0;
    std::function<void()> on_set;  // runs while the engine is between its two lattice holds

    std::mutex& mutex() override { return mtx; }
    int opt_slide_flute() override { return opt; }
    double compute_Dx(double x) override {
        const double u = (x - 60.0) / 31.0;
        return Dx1 * (1.0 - u) + Dx2 * u;
    }
    double convert_pos_to_pitch(int p) override {
        return pitch_detect - static_cast<double>(p - pos) / (p_max - p_min) * compute_Dx(pitch_detect);
    }
    int pos_min() override { return p_min; }
    int pos_max() override { return p_max; }
    int pos_rest() override { return p_rest; }
    void set_slide(double lo, double hi, double chosen) override {
        pitch_low = lo;
        pitch_high = hi;
        pitch_slide = chosen;
        results_changed = 1;
        if (on_set)
            on_set();
    }
    void set_pos_target(int p) override { pos_target = p; }
};

class Slide_mode : public Shared_lattice {
protected:
    Fake_slide slide;
    void SetUp() override {
        Shared_lattice::SetUp();
        a->p_slide = &slide;
    }
    Played slide_note(int key, double bend = -10.0, int vel = 80) {
        a->L_mode_ch_in[0] = 2;
        a->L_dx_ch_in[0] = bend;
        return play_on(*a, 0, key, vel);
    }
};

const double fifth = 60.0 + 12.0 * std::log2(1.5);       // key 67 on an empty lattice
const double tritone = 60.0 + 12.0 * std::log2(7.0 / 5);  // key 66

}  // namespace

TEST_F(Slide_mode, NearestCandidateWithoutRange) {
    // Played 66.6: between 7/5 (65.83) and 3/2 (67.02), nearer the fifth.
    slide.opt = 0;
    const Played n = slide_note(66, 0.6);
    EXPECT_NEAR(n.pitch(), fifth, 1e-9);
    EXPECT_EQ(n.key_out, 67);
    EXPECT_DOUBLE_EQ(slide.pitch_low, -1.0);
    EXPECT_DOUBLE_EQ(slide.pitch_high, -1.0);
    EXPECT_NEAR(slide.pitch_slide, fifth, 1e-9);
    EXPECT_EQ(slide.results_changed, 1);
    EXPECT_EQ(slide.pos_target, -5);  // untouched
    const Note note = last_note();
    EXPECT_DOUBLE_EQ(note.pitch_in, 66.6);
    EXPECT_EQ(note.key_n, 67);
    EXPECT_EQ(a->vel_last, 80);
    EXPECT_EQ(a->L_mode_ch_in[0], 0);

    // Played 66.3: the tritone is nearer.
    play_off(*a, 0, 66);
    reset_lattice();
    EXPECT_NEAR(slide_note(66, 0.3).pitch(), tritone, 1e-9);
    EXPECT_EQ(last_note().key_n, 66);
}

TEST_F(Slide_mode, RangeIsShown) {
    slide.opt = 1;
    const Played n = slide_note(67);
    EXPECT_NEAR(n.pitch(), fifth, 1e-9);
    const double low = slide.convert_pos_to_pitch(80);
    EXPECT_DOUBLE_EQ(slide.pitch_low, low);
    EXPECT_DOUBLE_EQ(slide.pitch_high, low + slide.compute_Dx(67.0));
    EXPECT_EQ(slide.pos_target, -5);
}

TEST_F(Slide_mode, SlideFollowsTheChosenPitch) {
    slide.opt = 2;
    // Range [65.97, 67.34] around the detected 67: only the fifth is inside.
    const Played n = slide_note(67);
    EXPECT_NEAR(n.pitch(), fifth, 1e-9);
    const double lo = 67.0 - 60.0 / 80.0 * slide.compute_Dx(67.0);
    EXPECT_NEAR(slide.pitch_low, lo, 1e-12);
    EXPECT_NEAR(slide.pitch_high, lo + slide.compute_Dx(67.0), 1e-12);
    EXPECT_EQ(slide.pos_target, 18);  // (67.02 - 65.97) / 1.37 of the way from 80 to 0
    play_off(*a, 0, 67);
    reset_lattice();

    // Detected lower: both in range, the one nearer the rest position wins.
    slide.pitch_detect = 66.2;
    slide.p_rest = 70;  // rest pitch 65.7, nearer the tritone
    const Played m = slide_note(66, 0.6);
    EXPECT_NEAR(m.pitch(), tritone, 1e-9);
    EXPECT_GE(slide.pos_target, 0);
    EXPECT_LE(slide.pos_target, 80);
    play_off(*a, 0, 66);
    reset_lattice();

    // Out of reach: the first candidate, and no target.
    slide.pitch_detect = 50.0;
    EXPECT_NEAR(slide_note(67).pitch(), fifth, 1e-9);
    EXPECT_EQ(slide.pos_target, -1);
}

TEST_F(Slide_mode, SlideWithoutSpanHasNoTarget) {
    slide.opt = 2;
    slide.Dx1 = 0.0;
    slide.Dx2 = 0.0;
    slide.pitch_detect = fifth;  // the candidate sits exactly at the empty range
    const Played n = slide_note(67);
    EXPECT_GE(n.ch_out, 0);
    EXPECT_EQ(slide.pos_target, -1);
}

TEST_F(Slide_mode, WalkEndsWhenPitchStopsGrowing) {
    // A leader far below moves the reference so low that keys above it run
    // past the rational table, where every key gets the table's last point.
    {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        Note far;
        far.ch_in = 9;
        far.key_in = 0;
        far.key_n = 0;
        far.L_n = {-12};
        far.lead = 1;
        lattice.Add_note(far, b.get());
    }
    slide.opt = 0;
    const Played n = slide_note(100);
    // The walk stopped; the note is the table's highest point, 132 semitones
    // above the reference (-84), refused if that is not a MIDI key.
    EXPECT_TRUE(n.ch_out == -1 || (n.key_out >= 0 && n.key_out <= 127));
}

TEST_F(Slide_mode, WithoutLinkTakesTheNearest) {
    a->p_slide = nullptr;
    EXPECT_NEAR(slide_note(66, 0.6).pitch(), fifth, 1e-9);
    EXPECT_EQ(slide.results_changed, 0);
}

TEST_F(Slide_mode, FixedTemperamentToo) {
    a->temperament = 7;  // Pythagore: 66 is 66.117, 67 is 67.020
    slide.opt = 0;
    EXPECT_NEAR(slide_note(66, 0.5).pitch(), 66.117, 5e-4);
    play_off(*a, 0, 66);
    EXPECT_NEAR(slide_note(66, 0.7).pitch(), 67.020, 5e-4);
}

TEST_F(Slide_mode, ReferenceMovedMeanwhileKeepsTheChosenPoint) {
    // Another instance adds a leader at 5/4 while this note is being chosen:
    // the reference moves there before the note enters the lattice.
    slide.on_set = [&] {
        std::lock_guard<std::mutex> lock(mtx_quorvel);
        Note other;
        other.ch_in = 9;
        other.key_in = 64;
        other.key_n = 64;
        other.L_n = {-2, 0, 1};
        lattice.Add_note(other, b.get());
    };
    const Played n = slide_note(67);
    EXPECT_EQ(n.L_n, (std::vector<int>{-1, 1}));
    EXPECT_NEAR(n.pitch(), fifth, 1e-9);
    std::lock_guard<std::mutex> lock(mtx_quorvel);
    ASSERT_EQ(lattice.L_notes.size(), 2u);
    const Note& note = lattice.L_notes.back();
    EXPECT_EQ(note.L_n + lattice.Ln_min, (std::vector<int>{-1, 1}));
    EXPECT_NEAR(lattice.X0 + Pitch_x(note.L_n + lattice.Ln_min), note.pitch_n, 1e-9);
}
