#pragma once
// The computing steps of the four pitch displays: each turns the editor-side
// `Pitch` into a scene (ranges, curves, lines, dots, boxes and labels in the
// display's own coordinates), which the painting step draws. Message thread.

#include <string>
#include <vector>

class Pitch;

struct Display_scene {
    // The canvas's range; `black` fills the window first.
    double x_min = 0.0, x_max = 1.0, y_min = 0.0, y_max = 1.0;
    bool black = false;

    // A curve drawn as a histogram line over the whole range (a black
    // background, a red dashed line of width 3), after rotating its values
    // left by `rotate`.
    struct Histo {
        std::vector<double> y;
        double x_min = 0.0, x_max = 1.0, y_min = -1.0, y_max = 1.0;
        int rotate = 0;
        std::string x_name, y_name, title;
    };
    struct Line {
        double x1, y1, x2, y2;
        unsigned colour;
        int width;
        int style;
        bool normalised = false;  // coordinates 0..1 of the window
    };
    struct Dot {
        double x, y;
        unsigned colour;
        int size;
    };
    struct Box {
        double x1, y1, x2, y2;
        unsigned fill;     // 0: outline only
        unsigned outline;  // 0: the canvas's default outline
        bool normalised = false;
    };
    struct Label {
        std::string text;
        double x, y;
        double size;
        unsigned colour;
        bool normalised = false;
    };
    std::vector<Histo> histos;
    std::vector<Line> lines;
    std::vector<Box> boxes;
    std::vector<Dot> dots;
    std::vector<Label> labels;

    bool empty() const
    {
        return histos.empty() && lines.empty() && boxes.empty() && dots.empty() && labels.empty();
    }
};

extern const char* const pitch_note_name[12];

// "Display signal": the last window, raw or rotated to its peak.
Display_scene Scene_signal(const Pitch& p);
// "Display correlations": the difference curve (into `L_correl`), the period
// found with its note, the deviation history (advances `i_dev`), the
// threshold and the velocity gauge.
Display_scene Scene_correlation(Pitch& p);
// "Display Fourier series": the harmonics of one period. Nothing without a
// period, and no bars when every amplitude is 0.
Display_scene Scene_FT(const Pitch& p);
// What the slider chart reads of the audio side, under its pitch mutex.
struct Slider_input {
    double t_s = 0.0;          // the processor's seconds since start
    double pitch_slide = -1.0;
    double pitch_low = -1.0;
    double pitch_high = -1.0;
    int n_note = 0;            // of the audio-side object
    int n_blank = 0;
};
// "slider position": the chart at time t; updates `L_trail` and `t_last`.
Display_scene Scene_slider(Pitch& p, const Slider_input& in);
