/*
 * Checks the plot primitives in two ways: the canvas arithmetic that turns user coordinates into
 * pixels, and what each drawable leaves in an off-screen ARGB image painted through `Paint`. The
 * painted results are judged by counting visible or coloured pixels in boxes, or by comparing
 * whole images. Some images are kept as PNG files for a person to look at. The drawing tests run
 * in a fixture, so JUCE's GUI side is initialised before fonts and images are used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plots/graphics.h"
#include "tests/plots/paint_helpers.h"

namespace {

// Colours are passed as ARGB ints with alpha in the top byte; colour 0 is fully transparent, and
// the tests expect it to draw nothing.
constexpr int red = static_cast<int>(0xFFFF0000);
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Holding `Juce_gui` as a member initialises JUCE for each painting test and shuts it down
// afterwards.
class Drawing : public ::testing::Test
{
protected:
    Juce_gui gui;
};

TEST(Canvas, ConvertsBetweenUserPointsAndPixels)
{
    struct Case
    {
        double xu, yu;
        int px, py;
    };
    TCanvas c("c", 7, 9, 200, 100);  // the box position takes no part
    // Maps x 0..10 onto 0..200 px and y 0..1 onto 100..0 px, with y flipped: (5, 0.25) gives px
    // 100 and py 100 − 25 = 75.
    c.Range(0, 0, 10, 1);
    const Case cases[] = {
        { 5, 0.25, 100, 75 },
        { 0, 0, 0, 100 },
        { 10, 1, 200, 0 },
        { -0.025, 0.5, 0, 50 },  // -0.5 px truncates toward zero
        { -1, 0.5, -20, 50 },
    };
    for (const Case& k : cases) {
        int px = 99, py = 99;
        ASSERT_TRUE(c.convert_xy_to_pxpy(k.xu, k.yu, px, py));
        EXPECT_EQ(px, k.px) << k.xu;
        EXPECT_EQ(py, k.py) << k.yu;
    }
    double xu = 0, yu = 0;
    ASSERT_TRUE(c.convert_pxpy_to_xy(100, 75, xu, yu));
    EXPECT_DOUBLE_EQ(xu, 5.0);
    EXPECT_DOUBLE_EQ(yu, 0.25);
    int dpx = 0, dpy = 0;
    // 2.5 units of x is 50 px, and 0.5 units of y is 50 px, with no sign flip for a length.
    ASSERT_TRUE(c.convert_dx_to_dpx(2.5, dpx));
    ASSERT_TRUE(c.convert_dy_to_dpy(0.5, dpy));
    EXPECT_EQ(dpx, 50);
    EXPECT_EQ(dpy, 50);  // a positive height stays positive
}

TEST(Canvas, RefusesDegenerateRangesBoxesAndValues)
{
    TCanvas flat("c", 0, 0, 200, 100);
    flat.Range(3, 0, 3, 1);
    TCanvas empty("c", 0, 0, 0, 100);
    TCanvas fine("c", 0, 0, 200, 100);
    int px = 11, py = 12, d = 13;
    double xu = 1.5, yu = 2.5;
    // A zero-width x range, a zero-width box and NaN or infinite inputs all return false. The
    // sentinel values 11, 12, 13 and 1.5 check that outputs are left untouched on failure.
    EXPECT_FALSE(flat.convert_xy_to_pxpy(3, 0.5, px, py));
    EXPECT_FALSE(flat.convert_dx_to_dpx(1, d));
    EXPECT_FALSE(empty.convert_xy_to_pxpy(0.5, 0.5, px, py));
    EXPECT_FALSE(empty.convert_pxpy_to_xy(10, 10, xu, yu));
    EXPECT_FALSE(fine.convert_xy_to_pxpy(nan, 0.5, px, py));
    EXPECT_FALSE(fine.convert_xy_to_pxpy(0.5, INFINITY, px, py));
    EXPECT_FALSE(fine.convert_dy_to_dpy(nan, d));
    EXPECT_EQ(px, 11);
    EXPECT_EQ(py, 12);
    EXPECT_EQ(d, 13);
    EXPECT_EQ(xu, 1.5);
    // Huge but finite values stay defined: clipped far outside the window.
    ASSERT_TRUE(fine.convert_xy_to_pxpy(1e300, -1e300, px, py));
    // The y axis is flipped, so −1e300 lands far below the window: both pixel values exceed a
    // million.
    EXPECT_GT(px, 1000000);
    EXPECT_GT(py, 1000000);
}

TEST(Latex, FontAndBoxFollowTheCanvas)
{
    TCanvas c("c", 0, 0, 400, 300);
    TLatex t(0.5, 0.5, "Hold");  // pixel (200, 150)
    t.SetTextSize(0.05);
    TLatex::Box b;
    t.SetTextAlign(22);
    ASSERT_TRUE(t.Layout(c, b));
    // A text size of 0.05 on this 400 × 300 canvas gives a 20 px font. Its box for "Hold" is 80 by
    // 15 px.
    EXPECT_FLOAT_EQ(b.font_height, 20.0f);
    EXPECT_EQ(b.bw, 80);
    EXPECT_EQ(b.bh, 15);
    // Align 22 centres the box on the anchor, with 15 / 2 truncated to 7. Align 11 puts the anchor
    // at the box's left and bottom, so the top is 15 px above it.
    EXPECT_EQ(b.px, 200 - 40);
    EXPECT_EQ(b.py, 150 - 7);
    t.SetTextAlign(11);
    ASSERT_TRUE(t.Layout(c, b));
    EXPECT_EQ(b.px, 200);
    EXPECT_EQ(b.py, 150 - 15);
}

TEST_F(Drawing, TextIsPaintedInsideItsBoxOnly)
{
    TCanvas c("c", 0, 0, 400, 300);
    TLatex t(0.5, 0.5, "Hold");
    t.SetTextSize(0.05);
    t.SetTextColor(red);
    t.SetTextAlign(22);
    auto img = Paint(400, 300, [&](juce::Graphics& g) { t.Draw(c, g); });
    // The centred box spans x 160..240 and y 143..158. Ink is expected there, and none above row
    // 140 or below row 160.
    EXPECT_GT(Count_visible(img, 160, 143, 240, 158), 20);
    EXPECT_EQ(Count_visible(img, 0, 0, 400, 140), 0);
    EXPECT_EQ(Count_visible(img, 0, 160, 400, 300), 0);
    Keep_png(img, "graphics_latex_hold");

    // The default colour has no alpha: nothing shows.
    TLatex d(0.5, 0.5, "Hold");
    auto none = Paint(400, 300, [&](juce::Graphics& g) { d.Draw(c, g); });
    EXPECT_EQ(Count_visible(none, 0, 0, 400, 300), 0);
}

TEST_F(Drawing, LineStyles)
{
    TCanvas c("c", 0, 0, 200, 20);
    c.Range(0, 0, 200, 20);
    auto draw = [&](int style) {
        return Paint(200, 20, [&](juce::Graphics& g) {
            TLine l(0, 10, 200, 10);
            l.SetLineColor(red);
            l.SetLineStyle(style);
            l.SetLineWidth(2);
            l.Draw(c, g);
        });
    };
    // Style 1 is solid, style 2 is 4 px dashes with 4 px gaps (half the pixels), style 3 is 10 on
    // and 2 off (ten twelfths), and style 4 draws nothing. Width 2 covers rows 9 and 10, about 400
    // pixels when solid.
    auto solid = draw(1), dash44 = draw(2), dash102 = draw(3), other = draw(4);
    const int on_solid = Count_visible(solid, 0, 9, 200, 11);
    const int on_44 = Count_visible(dash44, 0, 9, 200, 11);
    const int on_102 = Count_visible(dash102, 0, 9, 200, 11);
    EXPECT_GT(on_solid, 380);
    EXPECT_NEAR(on_44, on_solid / 2, 30);
    EXPECT_NEAR(on_102, on_solid * 10 / 12, 30);
    EXPECT_EQ(Count_visible(other, 0, 0, 200, 20), 0);
    // The first dash starts at the first end.
    EXPECT_GT(Count_visible(dash44, 0, 9, 3, 11), 0);
    EXPECT_EQ(Count_visible(dash44, 5, 9, 7, 11), 0);
}

TEST_F(Drawing, NonFiniteOrDegenerateInputDrawsNothing)
{
    TCanvas c("c", 0, 0, 100, 100);
    TCanvas flat("c", 0, 0, 100, 100);
    flat.Range(0, 1, 1, 1);
    auto img = Paint(100, 100, [&](juce::Graphics& g) {
        // Each primitive here gets either a non-finite input or a flat canvas range (y 1 to 1),
        // and none of them may leave a pixel.
        TLine l(0, 0, nan, 1);
        l.SetLineColor(red);
        l.Draw(c, g);
        TLine f(0, 0, 1, 1);
        f.SetLineColor(red);
        f.Draw(flat, g);
        TPave p(0, 0, 1, INFINITY);
        p.SetFillColor(red);
        p.Draw(c, g);
        TMarker m(nan, 0.5, 1);
        m.SetMarkerColor(red);
        m.Draw(c, g);
        TEllipse e(0.5, 0.5, nan, 0.1, 0, 6.3, 0);
        e.SetLineColor(red);
        e.Draw(c, g);
        TLatex t(0.5, 0.5, "x");
        t.SetTextColor(red);
        t.SetTextSize(nan);
        t.Draw(c, g);
    });
    EXPECT_EQ(Count_visible(img, 0, 0, 100, 100), 0);
}

TEST_F(Drawing, PaveCornersInAnyOrderAndColourZero)
{
    TCanvas c("c", 0, 0, 100, 100);
    auto draw = [&](double x1, double y1, double x2, double y2, int line, int fill) {
        return Paint(100, 100, [&](juce::Graphics& g) {
            TPave p(x1, y1, x2, y2);
            p.SetLineColor(line);
            p.SetFillColor(fill);
            p.Draw(c, g);
        });
    };
    const int blue = static_cast<int>(0xFF0000FF);
    auto a = draw(0.2, 0.2, 0.6, 0.7, red, blue);
    auto b = draw(0.6, 0.7, 0.2, 0.2, red, blue);
    auto d = draw(0.2, 0.7, 0.6, 0.2, red, blue);
    EXPECT_TRUE(Same_pixels(a, b));
    EXPECT_TRUE(Same_pixels(a, d));
    // Pixel (40, 50) lies inside the pave, and x 0.2 maps to column 20, the left edge, where the
    // outline covers the fill.
    EXPECT_EQ(Argb(a, 40, 50), 0xFF0000FFu);  // fill inside
    EXPECT_EQ(Argb(a, 20, 50), 0xFFFF0000u);  // outline on top of the fill
    EXPECT_EQ(Count_visible(draw(0.2, 0.2, 0.6, 0.7, 0, 0), 0, 0, 100, 100), 0);
    // Default outline is opaque yellow, no fill.
    auto def = Paint(100, 100, [&](juce::Graphics& g) { TPave(0.2, 0.2, 0.6, 0.7).Draw(c, g); });
    EXPECT_EQ(Argb(def, 20, 50), 0xFFFFFF00u);
    EXPECT_EQ(Count_visible(def, 30, 40, 50, 60), 0);
}

TEST_F(Drawing, EllipseArcsFullEllipsesAndCircles)
{
    TCanvas c("c", 0, 0, 200, 200);
    c.Range(-1, -1, 1, 1);
    const int blue = static_cast<int>(0xFF0000FF);
    auto draw = [&](double phimin, double phimax, double r2) {
        return Paint(200, 200, [&](juce::Graphics& g) {
            TEllipse e(0, 0, 0.5, r2, phimin, phimax, 0);
            e.SetLineColor(red);
            e.SetFillColor(blue);
            e.SetLineWidth(2);
            e.Draw(c, g);
        });
    };
    // From 0 to pi: the upper half only, from three o'clock through twelve to nine, never filled.
    auto half = draw(0, juce::MathConstants<double>::pi, 0.5);
    Keep_png(half, "graphics_half_arc");
    EXPECT_GT(Count_visible(half, 40, 40, 160, 98), 50);
    EXPECT_EQ(Count_visible(half, 40, 103, 160, 160), 0);
    EXPECT_EQ(Count(half, 0, 0, 200, 200, [](juce::Colour k) { return k.getBlue() > 200; }), 0);
    EXPECT_GT(Count_visible(half, 98, 48, 102, 52), 0);  // twelve o'clock

    // A span short of 2 pi by less than 0.001 is the full ellipse, filled.
    auto full = draw(0, 6.283, 0.5);
    EXPECT_EQ(Argb(full, 100, 100), 0xFF0000FFu);
    EXPECT_GT(Count_visible(full, 40, 103, 160, 160), 100);

    // r2 = -1 is a circle: the same as r2 = r1.
    EXPECT_TRUE(Same_pixels(draw(0, 6.3, -1), draw(0, 6.3, 0.5)));
}

TEST_F(Drawing, CrownAndMarker)
{
    TCanvas c("c", 0, 0, 100, 100);
    auto img = Paint(100, 100, [&](juce::Graphics& g) {
        // (0.3, 0.3) maps to pixel (30, 70), filled red; line colour 0 leaves no outline.
        TCrown k(0.3, 0.3, 0.1, 0.1, 1, 2);  // angles take no part
        k.SetFillColor(red);
        k.SetLineColor(0);
        k.Draw(c, g);
        TMarker m(0.7, 0.7, 20);
        m.SetMarkerColor(static_cast<int>(0xFF00FF00));
        m.SetMarkerSize(8);
        m.Draw(c, g);
    });
    EXPECT_EQ(Argb(img, 30, 70), 0xFFFF0000u);
    EXPECT_EQ(Argb(img, 70, 30), 0xFF00FF00u);
    // The marker of size 8 at (70, 30) spans columns 66 to 74, so nothing shows from column 76 on.
    EXPECT_EQ(Count_visible(img, 76, 24, 100, 100), 0);  // 8 px across: 66..74
}

TEST_F(Drawing, HistogramRotatesItsValues)
{
    // Values a=0.5, b=1.5, c=2.5 over x 0..3: with shift 1 the segments are
    // b-c over x 0..1 and c-a over x 1..2.
    TCanvas c("c", 0, 0, 300, 300);
    auto with_shift = [&](int shift) {
        return Paint(300, 300, [&](juce::Graphics& g) {
            Draw_histo(c, g, { 0.5, 1.5, 2.5 }, "x", "y", 0, 3, 0, 3, "t", shift);
        });
    };
    auto img = with_shift(1);
    Keep_png(img, "graphics_histo_shift1");
    auto is_red = [](juce::Colour k) { return k.getRed() > 100 && k.getGreen() < 50; };
    EXPECT_EQ(Argb(img, 5, 5), 0xFF000000u);  // black background
    // b-c at x 0.5 is at y 2.0 (pixel 100); c-a at x 1.5 is at y 1.5 (pixel 150).
    EXPECT_GT(Count(img, 45, 95, 56, 106, is_red), 0);
    EXPECT_GT(Count(img, 145, 145, 156, 156, is_red), 0);
    // Nothing where a-b (shift 0) would be, nor past two steps.
    EXPECT_EQ(Count(img, 45, 195, 56, 206, is_red), 0);
    EXPECT_EQ(Count(img, 205, 0, 300, 300, is_red), 0);
    // Draw_histo sets the canvas range from its bounds, so x2 becomes 3.
    EXPECT_EQ(c.x2, 3.0);  // the range was set

    auto one = Paint(50, 50, [&](juce::Graphics& g) { Draw_histo(c, g, { 1.0 }, "", "", 0, 1, 0, 1, "", 0); });
    auto none = Paint(50, 50, [&](juce::Graphics& g) { Draw_histo(c, g, {}, "", "", 0, 1, 0, 1, "", 0); });
    // A single value has no pair to join and an empty list has none either: only the black
    // background is painted.
    EXPECT_EQ(Count(one, 0, 0, 50, 50, is_red), 0);
    EXPECT_EQ(Count(none, 0, 0, 50, 50, is_red), 0);
    EXPECT_EQ(Argb(none, 25, 25), 0xFF000000u);
    // A negative shift stays inside the values.
    EXPECT_TRUE(Same_pixels(with_shift(-2), with_shift(1)));
}

} // namespace
