// The painting steps of the pitch displays: each scene drawn with the plots'
// drawing layer.
#include <mutex>

#include "pitch/pitch.h"
#include "pitch/pitch_displays.h"
#include "instance/instance.h"

namespace {

// The canvas maps its range onto the clip bounds of g, which is the window's pixel box for this
// paint.
void Pixel_box(TCanvas& c, juce::Graphics& g)
{
    const juce::Rectangle<int> r = g.getClipBounds();
    c.x = r.getX();
    c.y = r.getY();
    c.w = r.getWidth();
    c.h = r.getHeight();
}

// A black scene is filled before the empty check, so an FT window with no bars still goes black.
// Boxes, lines, dots and labels are drawn in that order, each kind over the ones before it.
// Normalised items use the window's 0..1 coordinates in place of the range.
void Paint(TCanvas& c, juce::Graphics& g, const Display_scene& s)
{
    if (s.black)
        c.SetFillColor(g, static_cast<int>(0xFF000000u));
    if (s.empty())
        return;
    c.Range(s.x_min, s.y_min, s.x_max, s.y_max);
    for (const auto& h : s.histos)
        Draw_histo(c, g, h.y, h.x_name, h.y_name, h.x_min, h.x_max, h.y_min, h.y_max, h.title, h.rotate);
    for (const auto& b : s.boxes) {
        TPave p(b.x1, b.y1, b.x2, b.y2);
        p.SetFillColor(static_cast<int>(b.fill));
        // An outline of 0 keeps the canvas's default line colour.
        if (b.outline != 0)
            p.SetLineColor(static_cast<int>(b.outline));
        if (b.normalised)
            p.DrawNDC(c, g, b.x1, b.y1, b.x2, b.y2);
        else
            p.Draw(c, g);
    }
    for (const auto& l : s.lines) {
        TLine t(l.x1, l.y1, l.x2, l.y2);
        t.SetLineColor(static_cast<int>(l.colour));
        t.SetLineWidth(l.width);
        t.SetLineStyle(l.style);
        if (l.normalised)
            t.DrawLineNDC(c, g, l.x1, l.y1, l.x2, l.y2);
        else
            t.Draw(c, g);
    }
    for (const auto& d : s.dots) {
        TMarker m(d.x, d.y, 20);
        m.SetMarkerColor(static_cast<int>(d.colour));
        m.SetMarkerSize(d.size);
        m.Draw(c, g);
    }
    for (const auto& l : s.labels) {
        TLatex t(l.x, l.y, l.text);
        t.SetTextAlign(22);
        t.SetTextSize(l.size);
        t.SetTextColor(static_cast<int>(l.colour));
        if (l.normalised)
            t.DrawLatexNDC(c, g, l.x, l.y, l.text);
        else
            t.Draw(c, g);
    }
}

} // namespace

void Pitch::Display_Signal(juce::Graphics& g)
{
    const Display_scene s = Scene_signal(*this);
    if (s.empty())
        return;
    Pixel_box(c_signal, g);
    Paint(c_signal, g, s);
}

void Pitch::Display_Correlation(juce::Graphics& g)
{
    // The scene is rebuilt on every paint, which also rewrites L_correl and moves the deviation
    // ring on by one slot.
    const Display_scene s = Scene_correlation(*this);
    if (s.empty())
        return;
    Pixel_box(c_correl, g);
    Paint(c_correl, g, s);
}

void Pitch::Display_FT(juce::Graphics& g)
{
    const Display_scene s = Scene_FT(*this);
    // An empty scene that is black, from a period whose amplitudes are all 0, is still painted,
    // and comes out black.
    if (s.empty() && !s.black)
        return;
    Pixel_box(c_TF, g);
    Paint(c_TF, g, s);
}

void Pitch::Display_slider_pos(juce::Graphics& g)
{
    Slider_input in;
    // With a processor, the slide pitch, range and counters come from the audio-side object under
    // mtx_pitch1, and the time is read before the lock is taken. Without one, this object's own
    // fields and clock are used.
    if (p_processor != nullptr && p_processor->pitch1 != nullptr) {
        Pitch& a = *p_processor->pitch1;
        in.t_s = p_processor->Date_from_start_in_s();
        // The counters too, under the lock: the audio thread writes them.
        std::lock_guard<std::mutex> lock(p_processor->mtx_pitch1);
        in.pitch_slide = a.pitch_slide;
        in.pitch_low = a.pitch_low;
        in.pitch_high = a.pitch_high;
        in.n_note = a.n_note;
        in.n_blank = a.n_blank;
    } else {
        in.t_s = now_s();
        in.pitch_slide = pitch_slide;
        in.pitch_low = pitch_low;
        in.pitch_high = pitch_high;
        in.n_note = n_note;
        in.n_blank = n_blank;
    }
    Pixel_box(c_slider, g);
    // There is no empty check here: the slider scene always holds its frame and note lines.
    Paint(c_slider, g, Scene_slider(*this, in));
}
