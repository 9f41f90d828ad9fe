#pragma once

// A small plotting layer on juce::Graphics. A plot keeps a TCanvas that maps
// its user coordinates (y upward) onto the pixels of the component being
// painted (y downward), and builds short-lived primitives inside its paint
// call; every primitive takes the canvas and the graphics context in Draw().
//
// Message thread only, inside paint calls. Colours are ARGB ints (0xAARRGGBB).
// Pixel results are truncated toward zero. A degenerate canvas (a user span of
// zero, an empty pixel box) or a coordinate that is not finite makes the
// conversions fail and the primitives draw nothing, rather than divide by zero
// or turn a NaN into an int.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

// A full turn, in the radians that the arcs of TEllipse and TCrown take.
inline constexpr double two_pi = 6.283185307179586;

class TCanvas
{
public:
    int x = 0;  // pixel box: its position is kept, never applied
    int y = 0;
    int w = 0;
    int h = 0;
    double x1 = 0.0;  // user x at the left edge
    double x2 = 1.0;  // user x at the right edge
    double y1 = 0.0;  // user y at the bottom edge
    double y2 = 1.0;  // user y at the top edge
    std::string title;
    // Last mouse position in pixels, -1 while unknown; the routing grid keeps it here.
    int px_mouse = -1;
    int py_mouse = -1;

    TCanvas(const std::string& title_, int x_, int y_, int w_, int h_);

    void Range(double x1_, double y1_, double x2_, double y2_);
    void DrawFrame(double x1_, double y1_, double x2_, double y2_) { Range(x1_, y1_, x2_, y2_); }
    void Clear() {}
    // Fills the whole graphics context.
    void SetFillColor(juce::Graphics& g, int colour);
    void SetTitle(const std::string& text) { title = text; }

    // Each returns false, leaving its outputs unchanged, when the canvas or the
    // input cannot be converted.
    bool convert_xy_to_pxpy(double xu, double yu, int& px, int& py) const;
    bool convert_dx_to_dpx(double dx, int& dpx) const;
    bool convert_dy_to_dpy(double dy, int& dpy) const;
    bool convert_pxpy_to_xy(int px, int py, double& xu, double& yu) const;
    double AbsPixeltoX(int px) const;  // x1 when the box is empty
    double AbsPixeltoY(int py) const;  // y1 when the box is empty

    // Normalised coordinates (0..1 over the user range) to user coordinates.
    double NDC_to_x(double nx) const { return x1 + nx * (x2 - x1); }
    double NDC_to_y(double ny) const { return y1 + ny * (y2 - y1); }
    // Both corners of a segment or box at once.
    void NDC_to_xy(double nx1, double ny1, double nx2, double ny2, double& xa, double& ya, double& xb,
                   double& yb) const
    {
        xa = NDC_to_x(nx1);
        ya = NDC_to_y(ny1);
        xb = NDC_to_x(nx2);
        yb = NDC_to_y(ny2);
    }

    // True when user-to-pixel conversions are defined.
    bool usable() const;
};

class TLine
{
public:
    double x1, y1, x2, y2;
    int colour = 1;
    int style = 1;  // 1 solid, 2 dashes 4/4, 3 dashes 10/2, others draw nothing
    int width = 1;

    TLine(double x1_, double y1_, double x2_, double y2_) : x1(x1_), y1(y1_), x2(x2_), y2(y2_) {}
    void SetLineColor(int c) { colour = c; }
    void SetLineStyle(int s) { style = s; }
    void SetLineWidth(int wd) { width = wd; }
    void Draw(TCanvas& c, juce::Graphics& g);
    void DrawLineNDC(TCanvas& c, juce::Graphics& g, double nx1, double ny1, double nx2, double ny2);
    void Delete() { delete this; }
};

class TPave
{
public:
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int line_colour = static_cast<int>(0xFFFFFF00);  // 0: no outline
    int fill_colour = 0;                             // 0: no fill
    int style = 1;                                   // kept only
    int width = 1;

    TPave() = default;
    TPave(double x1_, double y1_, double x2_, double y2_) : x1(x1_), y1(y1_), x2(x2_), y2(y2_) {}
    void SetLineColor(int c) { line_colour = c; }
    void SetFillColor(int c) { fill_colour = c; }
    void SetLineStyle(int s) { style = s; }
    void SetLineWidth(int wd) { width = wd; }
    void Draw(TCanvas& c, juce::Graphics& g);
    void DrawNDC(TCanvas& c, juce::Graphics& g, double nx1, double ny1, double nx2, double ny2);
    void Delete() { delete this; }
};

class TLatex
{
public:
    double x = 0, y = 0;
    std::string text;
    double size = 0.1;  // fraction of the canvas
    int colour = 1;
    int align = 11;     // 22 centred on the anchor, otherwise bottom-left on it

    TLatex(double x_, double y_, std::string text_) : x(x_), y(y_), text(std::move(text_)) {}
    void SetTextSize(double s) { size = s; }
    void SetTextColor(int c) { colour = c; }
    // Opacity travels in the colour's alpha byte; the second argument is ignored.
    void SetTextColorAlpha(int c, float) { colour = c; }
    void SetTextAlign(int a) { align = a; }
    void Draw(TCanvas& c, juce::Graphics& g);
    void DrawLatexNDC(TCanvas& c, juce::Graphics& g, double nx, double ny, const std::string& t);
    void Delete() { delete this; }

    // The pixel box Draw() uses: font height and the text's box, placed by the
    // alignment. False when the canvas or the anchor cannot be converted.
    struct Box
    {
        float font_height = 0;
        int px = 0, py = 0, bw = 0, bh = 0;
    };
    bool Layout(const TCanvas& c, Box& box) const;
};

class TMarker
{
public:
    double x, y;
    int colour = 1;
    int style;      // kept only
    int size = 3;   // diameter in pixels

    TMarker(double x_, double y_, int style_) : x(x_), y(y_), style(style_) {}
    void SetMarkerColor(int c) { colour = c; }
    void SetMarkerStyle(int s) { style = s; }
    void SetMarkerSize(int s) { size = s; }
    void Draw(TCanvas& c, juce::Graphics& g);
    void Delete() { delete this; }
};

class TEllipse
{
public:
    double x, y, r1, r2, phimin, phimax, theta;  // angles in radians, counter-clockwise from +x
    int line_colour = 1;  // 0: no outline
    int style = 1;        // kept only
    int width = 1;
    int fill_colour = 0;  // 0: no fill; an arc is never filled

    // r2 = -1 gives a circle in user units (r2 = r1).
    TEllipse(double x_, double y_, double r1_, double r2_ = -1, double phimin_ = 0, double phimax_ = 6.283185307179586,
             double theta_ = 0);
    void SetLineColor(int c) { line_colour = c; }
    void SetLineStyle(int s) { style = s; }
    void SetLineWidth(int wd) { width = wd; }
    void SetFillColor(int c) { fill_colour = c; }
    void SetR1(double r) { r1 = r; }
    void SetR2(double r) { r2 = r; }
    void Draw(TCanvas& c, juce::Graphics& g);
    void Delete() { delete this; }
};

class TCrown
{
public:
    double x, y, r1, r2, phimin, phimax;
    int line_colour = 1;
    int fill_colour = 0;
    int width = 1;
    int style = 1;        // kept only
    int fill_style = -1;  // kept only

    TCrown(double x_, double y_, double r1_, double r2_, double phimin_, double phimax_)
        : x(x_), y(y_), r1(r1_), r2(r2_), phimin(phimin_), phimax(phimax_)
    {
    }
    void SetLineColor(int c) { line_colour = c; }
    void SetFillColor(int c) { fill_colour = c; }
    void SetLineStyle(int s) { style = s; }
    void SetFillStyle(int s) { fill_style = s; }
    void SetLineWidth(int wd) { width = wd; }
    void Draw(TCanvas& c, juce::Graphics& g);
    void Delete() { delete this; }
};

// Draws `values` as a red dashed polyline over a black background, the range
// set to xmin..xmax and ymin..ymax; `shift` rotates the values to the left. The
// three names are accepted and not drawn.
void Draw_histo(TCanvas& c, juce::Graphics& g, const std::vector<double>& values, const std::string& x_name,
                const std::string& y_name, double xmin, double xmax, double ymin, double ymax,
                const std::string& title, int shift);
