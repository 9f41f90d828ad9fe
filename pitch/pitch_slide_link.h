#pragma once
// The audio-side pitch engine as the temperament engine's slide link: the
// engine reads the slide's model and stores the range and target it chose.

#include <mutex>

#include "pitch/pitch.h"
#include "tuning/tuning_choice.h"

class Pitch_slide_link final : public Slide_link {
public:
    Pitch_slide_link(Pitch& p, std::mutex& m) : pitch(p), mtx(m) {}

    std::mutex& mutex() override { return mtx; }
    int opt_slide_flute() override { return pitch.opt_slide_flute; }
    double compute_Dx(double x) override { return pitch.compute_Dx(x); }
    double convert_pos_to_pitch(int p) override { return pitch.convert_pos_to_pitch(p); }
    int pos_min() override { return pitch.pos_min; }
    int pos_max() override { return pitch.pos_max; }
    int pos_rest() override { return pitch.pos_rest; }
    void set_slide(double low, double high, double chosen) override
    {
        pitch.pitch_low = low;
        pitch.pitch_high = high;
        pitch.pitch_slide = chosen;
        pitch.results_changed = 1;
    }
    void set_pos_target(int p) override { pitch.pos_target = p; }

private:
    Pitch& pitch;
    std::mutex& mtx;
};
