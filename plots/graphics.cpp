/*
 * Implements the plotting primitives on juce::Graphics. Every Draw first converts user coordinates
 * to pixels through its TCanvas, whose conversions refuse a degenerate range, an empty box or a
 * non-finite value; when any conversion fails, the primitive returns without painting. to_pixel
 * clamps to ±1e7 before truncating, so the cast to int stays defined. colour_of reads an ARGB
 * int's bits as a JUCE colour. The NDC variants overwrite the primitive's own coordinates before
 * drawing, so the object keeps user coordinates afterwards. Draw_histo combines these: it clears
 * the context, sets the canvas range and draws one dashed TLine per pair of neighbouring values.
 */
#include "plots/graphics.h"

#include <cmath>

namespace {

// Far enough outside any window for clipping to hide the rest, and well
// inside the range of int, so the cast is defined.
constexpr double pixel_limit = 1.0e7;

// NaN and infinity are rejected; 3.7e9 becomes 1e7, and -2.9 becomes -2.
bool to_pixel(double v, int& out)
{
    if (!std::isfinite(v))
        return false;
    if (v > pixel_limit)
        v = pixel_limit;
    if (v < -pixel_limit)
        v = -pixel_limit;
    out = static_cast<int>(v);  // toward zero
    return true;
}

juce::Colour colour_of(int argb)
{
    // The int's bits are reinterpreted as unsigned, so a negative value such as 0xFF000000 gives
    // opaque black.
    return juce::Colour(static_cast<juce::uint32>(argb));
}

// The pixel box of an ellipse of radii r1 (along x) and r2 (along y) at (x, y).
bool ellipse_box(const TCanvas& c, double x, double y, double r1, double r2, juce::Rectangle<float>& box)
{
    int px = 0, py = 0, dpx = 0, dpy = 0;
    // If any conversion fails, box is left untouched.
    if (!c.convert_xy_to_pxpy(x, y, px, py) || !c.convert_dx_to_dpx(r1, dpx) || !c.convert_dy_to_dpy(r2, dpy))
        return false;
    // The corner is the centre minus the radii: centre (50, 40) with radii 10 and 5 gives x 40, y
    // 35, width 20, height 10.
    box = { static_cast<float>(px - dpx), static_cast<float>(py - dpy), static_cast<float>(2 * dpx),
            static_cast<float>(2 * dpy) };
    return true;
}

// The fill first, so that the outline lies on top; a colour 0 is not drawn.
void fill_and_outline(juce::Graphics& g, const juce::Rectangle<float>& box, int fill, int line, int width)
{
    // The fill goes first, so the outline is drawn over it.
    if (fill != 0) {
        g.setColour(colour_of(fill));
        g.fillEllipse(box);
    }
    if (line != 0) {
        g.setColour(colour_of(line));
        g.drawEllipse(box, static_cast<float>(width));
    }
}

} // namespace

//------------------------------------------------------------------------------

TCanvas::TCanvas(const std::string& title_, int x_, int y_, int w_, int h_)
    : x(x_), y(y_), w(w_), h(h_), title(title_)
{
}

void TCanvas::Range(double x1_, double y1_, double x2_, double y2_)
{
    // Nothing is checked here; a bad range shows up later through usable(), which fails every
    // conversion.
    x1 = x1_;
    y1 = y1_;
    x2 = x2_;
    y2 = y2_;
}

void TCanvas::SetFillColor(juce::Graphics& g, int colour)
{
    // Covers the whole context, whatever the canvas position.
    g.fillAll(colour_of(colour));
}

bool TCanvas::usable() const
{
    // A zero or non-finite span would divide by zero or spread NaN in the conversions: x1 = x2 = 2
    // makes this false.
    const double sx = x2 - x1, sy = y2 - y1;
    return w > 0 && h > 0 && std::isfinite(sx) && std::isfinite(sy) && sx != 0.0 && sy != 0.0
        && std::isfinite(x1) && std::isfinite(y1);
}

bool TCanvas::convert_xy_to_pxpy(double xu, double yu, int& px, int& py) const
{
    if (!usable())
        return false;
    int a = 0, b = 0;
    // y is flipped. Over y 0..10 and h 200, yu 10 gives 0 (the top) and yu 0 gives 200. Both
    // results go into temporaries first, so px and py stay unchanged if the second conversion
    // fails.
    if (!to_pixel((xu - x1) / (x2 - x1) * w, a) || !to_pixel(h - (yu - y1) / (y2 - y1) * h, b))
        return false;
    px = a;
    py = b;
    return true;
}

bool TCanvas::convert_dx_to_dpx(double dx, int& dpx) const
{
    if (!usable())
        return false;
    // A length, with no offset: dx 0.5 over x 0..4 and w 400 gives 50.
    return to_pixel(dx / (x2 - x1) * w, dpx);
}

bool TCanvas::convert_dy_to_dpy(double dy, int& dpy) const
{
    if (!usable())
        return false;
    // No flip here, because the result is used as a size: a positive dy gives a positive dpy.
    return to_pixel(dy / (y2 - y1) * h, dpy);
}

double TCanvas::AbsPixeltoX(int px) const
{
    if (w <= 0)
        return x1;
    // Inverse of the x conversion: px 100 over x 0..4 and w 400 gives 1.0.
    return static_cast<double>(px) / w * (x2 - x1) + x1;
}

double TCanvas::AbsPixeltoY(int py) const
{
    if (h <= 0)
        return y1;
    // h - py undoes the flip: py 0 gives y2, and py h gives y1.
    return static_cast<double>(h - py) / h * (y2 - y1) + y1;
}

bool TCanvas::convert_pxpy_to_xy(int px, int py, double& xu, double& yu) const
{
    // Only the pixel box is checked; with a zero user span every pixel maps to x1 or y1.
    if (w <= 0 || h <= 0)
        return false;
    xu = AbsPixeltoX(px);
    yu = AbsPixeltoY(py);
    return true;
}

//------------------------------------------------------------------------------

void TLine::Draw(TCanvas& c, juce::Graphics& g)
{
    int ax = 0, ay = 0, bx = 0, by = 0;
    // Both ends must convert, or nothing is drawn.
    if (!c.convert_xy_to_pxpy(x1, y1, ax, ay) || !c.convert_xy_to_pxpy(x2, y2, bx, by))
        return;
    g.setColour(colour_of(colour));
    const juce::Line<float> line(static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx),
                                 static_cast<float>(by));
    const auto thickness = static_cast<float>(width);
    // Styles other than 1, 2 and 3 fall through every branch and draw nothing.
    if (style == 1) {
        g.drawLine(line, thickness);
    } else if (style == 2) {
        // Pixel lengths alternating drawn and gap: 4 on, 4 off.
        const float dashes[] = { 4.0f, 4.0f };
        g.drawDashedLine(line, dashes, 2, thickness, 0);
    } else if (style == 3) {
        const float dashes[] = { 10.0f, 2.0f };
        g.drawDashedLine(line, dashes, 2, thickness, 0);
    }
}

void TLine::DrawLineNDC(TCanvas& c, juce::Graphics& g, double nx1, double ny1, double nx2, double ny2)
{
    // Overwrites the line's stored endpoints, which keep the user values after the draw.
    c.NDC_to_xy(nx1, ny1, nx2, ny2, x1, y1, x2, y2);
    Draw(c, g);
}

//------------------------------------------------------------------------------

void TPave::Draw(TCanvas& c, juce::Graphics& g)
{
    int ax = 0, ay = 0, bx = 0, by = 0;
    if (!c.convert_xy_to_pxpy(x1, y1, ax, ay) || !c.convert_xy_to_pxpy(x2, y2, bx, by))
        return;
    // The y flip can put the second corner above the first: (10, 80) and (60, 20) become a
    // rectangle at (10, 20) of 50 by 60.
    if (bx < ax)
        std::swap(ax, bx);
    if (by < ay)
        std::swap(ay, by);
    const juce::Rectangle<int> r(ax, ay, bx - ax, by - ay);
    if (fill_colour != 0) {
        g.setColour(colour_of(fill_colour));
        g.fillRect(r);
    }
    if (line_colour != 0) {
        g.setColour(colour_of(line_colour));
        g.drawRect(r, width);
    }
}

void TPave::DrawNDC(TCanvas& c, juce::Graphics& g, double nx1, double ny1, double nx2, double ny2)
{
    c.NDC_to_xy(nx1, ny1, nx2, ny2, x1, y1, x2, y2);
    Draw(c, g);
}

//------------------------------------------------------------------------------

bool TLatex::Layout(const TCanvas& c, Box& box) const
{
    int px = 0, py = 0;
    // A NaN size would make every length below undefined.
    if (!c.convert_xy_to_pxpy(x, y, px, py) || !std::isfinite(size))
        return false;
    // The font height follows the canvas width, while the box height follows its height. The width
    // is a rough estimate of one font height per byte of text: w 400 and size 0.05 give a font
    // height of 20, so "abc" is 60 wide; with h 300 the box is 15 high.
    const double fh = c.w * size;
    int bw = 0, bh = 0;
    if (!to_pixel(fh * static_cast<double>(text.size()), bw) || !to_pixel(c.h * size, bh))
        return false;
    // Align 22 centres the box on the anchor. Any other value places the anchor at the
    // bottom-left, so the box's top moves up by its height.
    if (align == 22) {
        px -= bw / 2;
        py -= bh / 2;
    } else {
        py -= bh;
    }
    box.font_height = static_cast<float>(fh);
    box.px = px;
    box.py = py;
    box.bw = bw;
    box.bh = bh;
    return true;
}

void TLatex::Draw(TCanvas& c, juce::Graphics& g)
{
    Box b;
    // !(x > 0) also rejects a NaN font height.
    if (!Layout(c, b) || b.bw <= 0 || b.bh <= 0 || !(b.font_height > 0.0f))
        return;
    g.setColour(colour_of(colour));
    g.setFont(juce::Font(b.font_height));
    g.drawText(juce::String::fromUTF8(text.c_str()), juce::Rectangle<int>(b.px, b.py, b.bw, b.bh),
               align == 22 ? juce::Justification::centred : juce::Justification::bottomLeft, true);
}

void TLatex::DrawLatexNDC(TCanvas& c, juce::Graphics& g, double nx, double ny, const std::string& t)
{
    // Anchor and text stay stored in the object after drawing.
    x = c.NDC_to_x(nx);
    y = c.NDC_to_y(ny);
    text = t;
    Draw(c, g);
}

//------------------------------------------------------------------------------

void TMarker::Draw(TCanvas& c, juce::Graphics& g)
{
    int px = 0, py = 0;
    // A zero or negative diameter draws nothing.
    if (!c.convert_xy_to_pxpy(x, y, px, py) || size <= 0)
        return;
    g.setColour(colour_of(colour));
    // Centred on the point: size 3 at px 50 spans 48.5 to 51.5.
    const double half = size / 2.0;
    g.fillEllipse(static_cast<float>(px - half), static_cast<float>(py - half), static_cast<float>(size),
                  static_cast<float>(size));
}

//------------------------------------------------------------------------------

TEllipse::TEllipse(double x_, double y_, double r1_, double r2_, double phimin_, double phimax_, double theta_)
    : x(x_), y(y_), r1(r1_), r2(r2_ == -1 ? r1_ : r2_), phimin(phimin_), phimax(phimax_), theta(theta_)
{
}

void TEllipse::Draw(TCanvas& c, juce::Graphics& g)
{
    juce::Rectangle<float> box;
    // Angles are checked here, because an arc built from NaN would be undefined.
    if (!ellipse_box(c, x, y, r1, r2, box) || !std::isfinite(phimin) || !std::isfinite(phimax))
        return;
    // The 0.001 tolerance lets a rounded full turn such as 0..6.2832 count as a whole ellipse;
    // only that case can be filled.
    if (std::abs(phimax - phimin) + 0.001 >= two_pi) {
        fill_and_outline(g, box, fill_colour, line_colour, width);
        return;
    }
    // JUCE measures arc angles clockwise from twelve o'clock.
    juce::Path arc;
    // The conversion from counter-clockwise-from-+x is halfPi - phi: phi 0 becomes three o'clock,
    // and phi π/2 becomes twelve o'clock.
    arc.addArc(box.getX(), box.getY(), box.getWidth(), box.getHeight(),
               static_cast<float>(juce::MathConstants<double>::halfPi - phimin),
               static_cast<float>(juce::MathConstants<double>::halfPi - phimax), true);
    if (line_colour != 0) {
        g.setColour(colour_of(line_colour));
        g.strokePath(arc, juce::PathStrokeType(static_cast<float>(width)), juce::AffineTransform());
    }
}

//------------------------------------------------------------------------------

void TCrown::Draw(TCanvas& c, juce::Graphics& g)
{
    juce::Rectangle<float> box;
    // The whole ellipse of radii r1 and r2 is filled and outlined; the angles play no part in the
    // drawing.
    if (ellipse_box(c, x, y, r1, r2, box))
        fill_and_outline(g, box, fill_colour, line_colour, width);
}

//------------------------------------------------------------------------------

void Draw_histo(TCanvas& c, juce::Graphics& g, const std::vector<double>& values, const std::string&,
                const std::string&, double xmin, double xmax, double ymin, double ymax, const std::string&, int shift)
{
    // Opaque black background; the range below is set even when there are too few values to draw.
    g.fillAll(colour_of(static_cast<int>(0xFF000000)));
    c.Range(xmin, ymin, xmax, ymax);
    const int n = static_cast<int>(values.size());
    // At least two values are needed for one segment.
    if (n < 2)
        return;
    // A negative shift rotates to the right, the mirror of a positive one.
    int s = shift % n;
    // shift -1 with 5 values gives -1 % 5 = -1, then 4, so drawing starts at values[4].
    if (s < 0)
        s += n;
    // One line object is reused for every segment.
    TLine line(0, 0, 0, 0);
    line.SetLineColor(static_cast<int>(0xFFFF0000));
    line.SetLineWidth(3);
    line.SetLineStyle(3);
    const double span = xmax - xmin;
    // There are n - 1 segments spaced span / n apart, so the last one ends before xmax: 4 values
    // over 0..8 sit at x 0, 2, 4 and 6.
    for (int i = 0; i + 1 < n; ++i) {
        // Indices wrap: with s 1 and n 4, i 0 joins values[1] to values[2], and i 2 joins
        // values[3] to values[0].
        const int j = (i + s) % n;
        const int k = (j + 1) % n;
        line.x1 = xmin + static_cast<double>(i) / n * span;
        line.y1 = values[static_cast<size_t>(j)];
        line.x2 = xmin + static_cast<double>(i + 1) / n * span;
        line.y2 = values[static_cast<size_t>(k)];
        line.Draw(c, g);
    }
}
