// The computing steps of the four pitch displays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pitch/pitch.h"
#include "pitch/pitch_displays.h"

namespace {

// An editor-side engine holding a 441 Hz window as the manager would copy it.
void window_441(Pitch& p)
{
    p.rate = 44100.0;
    p.L_signal.resize(384);
    for (size_t i = 0; i < p.L_signal.size(); ++i)
        p.L_signal[i] = 0.5 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(i) / 44100.0 + 1.0);
    p.period = 100.0;
    p.pitch_detect = Pitch::f_to_pitch(441.0);
    p.c_min = 0.0;
}

} // namespace

// An engine from `Pitch(0)` with no window copied in: the three data displays give empty scenes,
// while the slider still draws its frame and an octave grid of twelve lines labelled C to B.
TEST(PitchDisplays, NoDataPaintsNothingAndNeverFails)
{
    Pitch p(0);
    EXPECT_TRUE(Scene_signal(p).empty());
    EXPECT_TRUE(Scene_correlation(p).empty());
    EXPECT_TRUE(Scene_FT(p).empty());
    const Display_scene s = Scene_slider(p, {});
    EXPECT_FALSE(s.empty());  // the chart's frame and grid
    EXPECT_EQ(s.lines.size(), 12u);
    EXPECT_EQ(s.labels.front().text, "C");
    EXPECT_EQ(s.labels.back().text, "B");
}

TEST(PitchDisplays, SignalModes)
{
    struct Case {
        int mode;
        bool period;
        size_t points;
        const char* title;
    };
    // Mode 0 shows the whole window unrotated; mode 1 rotates the whole window when a period is
    // known; mode 2 shows only one period (100 samples here) and shows nothing at all without one.
    const Case cases[] = { { 0, true, 384, "Signal V" },           { 1, true, 384, "Signal V one period" },
                           { 1, false, 384, "Signal V" },          { 2, true, 100, "Signal V one period" },
                           { 2, false, 0, nullptr } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Pitch p(0);
        window_441(p);
        if (!c.period)
            p.period = 0.0;
        p.opt_stabilise = c.mode;
        const Display_scene s = Scene_signal(p);
        if (c.title == nullptr) {
            EXPECT_TRUE(s.empty());
            continue;
        }
        ASSERT_EQ(s.histos.size(), 1u);
        EXPECT_EQ(s.histos[0].y.size(), c.points);
        EXPECT_EQ(s.histos[0].title, c.title);
        // With a period and a stabilising mode, `rotate` must index the window's largest sample,
        // so the drawn period starts at its peak.
        if (c.mode != 0 && c.period)
            EXPECT_DOUBLE_EQ(s.histos[0].y[static_cast<size_t>(s.histos[0].rotate)], *std::max_element(
                s.histos[0].y.begin(), s.histos[0].y.end()));
        else
            EXPECT_EQ(s.histos[0].rotate, 0);
    }
}

TEST(PitchDisplays, CorrelationMarksTheNoteAndItsDeviation)
{
    Pitch p(0);
    window_441(p);
    p.i_dev = 7;
    const Display_scene s = Scene_correlation(p);
    // One difference per lag from 0 to half the 384-sample window, 192 inclusive; lag 0 compares
    // the window with itself, so its difference is 0.
    ASSERT_EQ(p.L_correl.size(), 193u);
    EXPECT_DOUBLE_EQ(p.L_correl[0], 0.0);
    ASSERT_FALSE(s.labels.empty());
    EXPECT_EQ(s.labels[0].text, "A5");
    // The deviation stored at index 7 is the detected pitch minus its key: 12 * log2(441/440) is
    // about 0.0393 semitone. Storing it advances `i_dev` to 8.
    EXPECT_NEAR(p.L_dev[7], 0.0393, 1e-4);
    EXPECT_EQ(p.i_dev, 8);
    bool history_dot = false;
    // Searches the scene for the size-10 dot drawn for history entry 7.
    for (const auto& d : s.dots)
        if (d.size == 10 && std::fabs(d.y - (-0.4607)) < 1e-3 && std::fabs(d.x - 7 * (192.0 / 44100.0) / 100.0) < 1e-12)
            history_dot = true;
    EXPECT_TRUE(history_dot);
    EXPECT_EQ(s.labels.back().text, "Velocity: 127");
    // Without a period the history records no pitch.
    p.period = 0.0;
    Scene_correlation(p);
    // With no period the history entry is -1 rather than a deviation.
    EXPECT_EQ(p.L_dev[8], -1.0);
}

TEST(PitchDisplays, CorrelationCurveWithFixedStepsHasEveryLag)
{
    Pitch p(0);
    window_441(p);
    p.opt_variable_steps = 0;
    Scene_correlation(p);
    // Every lag computed: the curve is not flat over runs as with steps.
    int repeats = 0;
    for (size_t j = 1; j < p.L_correl.size(); ++j)
        repeats += p.L_correl[j] == p.L_correl[j - 1];
    EXPECT_EQ(repeats, 0);
    // Lag 100 is the period of the 441 Hz window (44100 / 441), so the difference there is close
    // to 0.
    EXPECT_NEAR(p.L_correl[100], 0.0, 1e-3);
    p.opt_variable_steps = 1;
    Scene_correlation(p);
    int runs = 0;
    for (size_t j = 1; j < p.L_correl.size(); ++j)
        runs += p.L_correl[j] == p.L_correl[j - 1];
    EXPECT_GT(runs, 0);
}

TEST(PitchDisplays, FourierBarsOfOnePeriod)
{
    Pitch p(0);
    window_441(p);
    p.n_harmonics = 150;
    Display_scene s = Scene_FT(p);
    // The x range is the period, 100 samples, and one bar is drawn per harmonic up to 100.
    EXPECT_EQ(s.x_max, 100.0);
    // A sine: the first harmonic is the largest bar.
    ASSERT_EQ(s.lines.size(), 100u);
    // For a sine, harmonic 1 has the largest bar, and the y range is 1.1 times its height.
    EXPECT_NEAR(s.y_max, 1.1 * s.lines[1].y1, 1e-9);
    // One harmonic only: all amplitudes 0, no bars.
    p.n_harmonics = 1;
    s = Scene_FT(p);
    EXPECT_TRUE(s.black);
    EXPECT_TRUE(s.lines.empty());
    EXPECT_TRUE(s.labels.empty());
    // An all-zero window neither.
    p.n_harmonics = 20;
    std::fill(p.L_signal.begin(), p.L_signal.end(), 0.0);
    s = Scene_FT(p);
    EXPECT_TRUE(s.lines.empty());
    p.period = 0.0;
    EXPECT_TRUE(Scene_FT(p).empty());
}

TEST(PitchDisplays, SliderRangeWrapsTheOctaveAndSweepsRestart)
{
    Pitch p(0);
    window_441(p);
    p.opt_slide_flute = 1;
    Slider_input in;
    in.t_s = 10.0;
    in.pitch_low = 70.5;
    in.pitch_high = 72.1;
    in.pitch_slide = 71.0;
    in.n_note = 5;
    // Pitches 70.5 to 72.1 cross the chart's edge at +6, so the range is drawn as two boxes: 4.5
    // to 6 at the top and -6 to -5.9 at the bottom.
    Display_scene s = Scene_slider(p, in);
    // The frame, then the two boxes of the wrapped range.
    ASSERT_EQ(s.boxes.size(), 3u);
    EXPECT_NEAR(s.boxes[1].y1, 4.5, 1e-9);
    EXPECT_NEAR(s.boxes[1].y2, 6.0, 1e-9);
    EXPECT_NEAR(s.boxes[2].y1, -6.0, 1e-9);
    EXPECT_NEAR(s.boxes[2].y2, -5.9, 1e-9);
    EXPECT_EQ(p.L_trail.size(), 4u);
    EXPECT_EQ(s.dots.back().colour, 0xFFDC322Fu);
    EXPECT_EQ(s.dots.back().size, 16);
    // 39 s later the chart time is smaller: a new sweep.
    in.t_s = 49.0;
    s = Scene_slider(p, in);
    // At 49 s the chart time is 9, below the 10 it held at 10 s. That starts a new sweep and
    // leaves the trail at its 4 points until the next call adds more.
    EXPECT_EQ(p.t_last, 9.0);
    EXPECT_EQ(p.L_trail.size(), 4u);
    in.t_s = 50.0;
    Scene_slider(p, in);
    EXPECT_EQ(p.L_trail.size(), 8u);
    in.pitch_high = 70.9;
    s = Scene_slider(p, in);
    // A range that no longer crosses the edge needs only one box after the frame.
    EXPECT_EQ(s.boxes.size(), 2u);
}

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>

namespace {

// Paints into an image, as a window's paint would; kept as an artefact.
juce::Image Paint_display(Pitch& p, void (Pitch::*display)(juce::Graphics&), const std::string& name)
{
    // The image starts fully transparent, so any pixel with alpha above 0 was painted by the
    // display.
    juce::Image img(juce::Image::ARGB, 400, 300, true);
    {
        // The Graphics context is scoped so it is released before the image is encoded.
        juce::Graphics g(img);
        (p.*display)(g);
    }
    const std::filesystem::path dir = std::filesystem::path(QUORVEL_BINARY_DIR) / "artefacts";
    std::filesystem::create_directories(dir);
    juce::File f((dir / (name + ".png")).string());
    // `juce::FileOutputStream` writes at the end of an existing file, so the old PNG is deleted
    // first.
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);
    return img;
}

int Lit(const juce::Image& img)
{
    int n = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            n += img.getPixelAt(x, y).getAlpha() > 0;
    return n;
}

} // namespace

TEST(PitchDisplays, EachWindowPaintsWithAndWithoutData)
{
    // The JUCE GUI initialiser must be alive while the Graphics paint runs.
    juce::ScopedJuceInitialiser_GUI gui;
    using D = void (Pitch::*)(juce::Graphics&);
    const std::pair<D, const char*> displays[] = { { &Pitch::Display_Signal, "pitch_signal" },
                                                   { &Pitch::Display_Correlation, "pitch_correlation" },
                                                   { &Pitch::Display_FT, "pitch_fourier" },
                                                   { &Pitch::Display_slider_pos, "pitch_slider" } };
    for (const auto& [display, name] : displays) {
        SCOPED_TRACE(name);
        Pitch empty(0);
        // The paint without data only has to run without failing; its image is kept as an artefact
        // and not checked.
        const juce::Image none = Paint_display(empty, display, std::string(name) + "_empty");
        Pitch p(0);
        window_441(p);
        p.opt_slide_flute = 1;
        p.pitch_low = 70.5;
        p.pitch_high = 72.1;
        p.pitch_slide = 71.0;
        const juce::Image some = Paint_display(p, display, name);
        EXPECT_GT(Lit(some), 1000);
        // After the painting, the four display areas' widths add up to 700, which is the image's
        // 400 plus three times 100.
        EXPECT_EQ(p.c_signal.w + p.c_correl.w + p.c_TF.w + p.c_slider.w, 400 + 3 * 100);
        (void)none;
    }
}
