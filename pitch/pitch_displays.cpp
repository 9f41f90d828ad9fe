/*
 * Builds the scenes of the four pitch displays from the editor-side Pitch in each display's own
 * units: seconds of time or lag, harmonic numbers, or a pitch class placed on -6..6. A scene is
 * plain data, so the painter draws it without reading Pitch again. The correlation and slider
 * scenes also write into Pitch: the difference curve, a deviation ring advanced once per call, and
 * the slider trail, which is cleared when a new sweep starts.
 */
#include "pitch/pitch_displays.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "pitch/pitch.h"
#include "tuning/divers.h"

const char* const pitch_note_name[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

Display_scene Scene_signal(const Pitch& p)
{
    Display_scene s;
    const std::vector<double>& x = p.L_signal;
    if (x.empty() || !(p.rate > 0.0))
        return s;
    const double M = static_cast<double>(x.size());
    Display_scene::Histo h;
    h.x_name = "t";
    h.y_name = "s";
    // Mode 1 rotates the whole window left so that its peak comes first. Mode 1 with no period
    // falls through to the raw signal.
    if (p.opt_stabilise == 1 && p.period > 0.0) {
        h.y = x;
        h.x_max = M / p.rate;
        h.rotate = find_max(x);
        h.title = "Signal V one period";
    } else if (p.opt_stabilise == 2) {
        // Mode 2 keeps only the first floor(period) samples; with no period it returns an empty
        // scene, which the painter skips.
        if (!(p.period > 0.0))
            return s;
        const size_t n = std::min(x.size(), static_cast<size_t>(std::floor(p.period)));
        if (n == 0)
            return s;
        h.y.assign(x.begin(), x.begin() + static_cast<long>(n));
        h.x_max = static_cast<double>(n) / p.rate;
        h.rotate = find_max(h.y);
        h.title = "Signal V one period";
    } else {
        h.y = x;
        h.x_max = M / p.rate;
        h.title = "Signal V";
    }
    s.x_min = 0.0;
    s.x_max = h.x_max;
    s.y_min = -1.0;
    s.y_max = 1.0;
    s.histos.push_back(std::move(h));
    return s;
}

Display_scene Scene_correlation(Pitch& p)
{
    Display_scene s;
    const std::vector<double>& x = p.L_signal;
    if (x.empty() || !(p.rate > 0.0))
        return s;
    // Lags cover half the window, so each lag's sum of T products stays inside the window. E is
    // the energy of that first half.
    const int T = static_cast<int>(x.size() / 2);
    p.L_correl.assign(static_cast<size_t>(T) + 1, 0.0);
    const double fm = std::isfinite(p.fmax) && p.fmax >= 1.0 ? p.fmax : 1.0;
    // Largest skip in lags, rate over fmax: at 44100 Hz with fmax 3000, floor(14.7) gives 14. A
    // bad fmax falls back to 1 Hz, and the cap keeps the cast in range.
    const int step0 = std::max(1, static_cast<int>(std::min(std::floor(std::floor(p.rate) / fm), 1.0e6)));
    double E = 0.0;
    for (int i = 0; i < T; ++i)
        E += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
    const double e = T > 0 ? E / T : 0.0;

    // Lag T runs one past the window (correl2 counts it as 1); the curve stops
    // at T - 1 so that no error line is printed per paint.
    for (int j = 0; j <= T; ++j) {
        const double c = E > 0.0 && j + T <= static_cast<int>(x.size()) ? Pitch::correl2(x, j, T) / E : 1.0;
        p.L_correl[static_cast<size_t>(j)] = c;
        // Where the curve is high, the lags after j copy its value and are not computed. With
        // step0 14, seuil_C 0.1 and c 2.05, (13 / 3.9) * 1.95 truncates to 6, so lags j+1..j+6
        // repeat c and the next computed lag is j+7. A skip under 1 becomes 1, so every other lag
        // is copied even below the threshold.
        if (p.opt_variable_steps == 1) {
            double st = std::trunc((step0 - 1) / (4.0 - p.seuil_C) * (c - p.seuil_C));
            if (!(st >= 1.0))
                st = 1.0;
            const int skip = static_cast<int>(std::min(st, static_cast<double>(T)));
            for (int k = 0; k < skip && j + 1 <= T; ++k)
                p.L_correl[static_cast<size_t>(++j)] = c;
        }
    }

    const double X = T / p.rate;
    s.x_min = 0.0;
    s.x_max = X;
    s.y_min = -1.0;
    s.y_max = 4.0;
    Display_scene::Histo h;
    h.y = p.L_correl;
    h.x_max = X;
    h.y_min = -1.0;
    h.y_max = 4.0;
    h.x_name = "tau";
    h.y_name = "C(tau)";
    h.title = "Correl";
    s.histos.push_back(std::move(h));
    s.lines.push_back({ 0.0, 0.0, X, 0.0, 0xFF0034F4u, 1, 3 });

    // L_dev is a ring of 100 deviations, one per call, where -1 means no period. It is sized here
    // on first use, after i_dev has been brought back into range.
    if (p.i_dev < 0 || p.i_dev >= static_cast<int>(p.L_dev.size()))
        p.i_dev = 0;
    if (p.L_dev.size() != 100)
        p.L_dev.assign(100, -1.0);
    if (p.period > 0.0) {
        const double tp = p.period / p.rate;
        s.dots.push_back({ tp, p.c_min, 0xFFFFFF00u, 10 });
        // m is the nearest note and l - m its deviation, within -0.5..0.5. The double modulo keeps
        // the name index in 0..11 even when m is negative.
        const double l = Pitch::f_to_pitch(1.0 / tp);
        const int m = static_cast<int>(std::floor(l + 0.5));
        p.L_dev[static_cast<size_t>(p.i_dev)] = l - m;
        const int pc = ((m % 12) + 12) % 12;
        s.labels.push_back({ std::string(pitch_note_name[pc]) + std::to_string(m / 12), tp, -0.15, 0.05,
                             0xFFFFFF00u });
    } else {
        p.L_dev[static_cast<size_t>(p.i_dev)] = -1.0;
    }
    s.lines.push_back({ 0.0, -0.5, X, -0.5, 0xFF0034F4u, 1, 3 });
    // Deviations are drawn around the -0.5 line (as d - 0.5), with the slot just written drawn
    // larger. The -1 entries fall below -0.5 and are skipped.
    for (int k = 0; k < 100; ++k) {
        const double d = p.L_dev[static_cast<size_t>(k)];
        if (d >= -0.5)
            s.dots.push_back({ k * X / 100.0, d - 0.5, 0xFFFFFF00u, k == p.i_dev ? 10 : 3 });
    }
    p.i_dev = (p.i_dev + 1) % 100;
    s.lines.push_back({ 0.0, p.seuil_C, X, p.seuil_C, 0xFF00FF00u, 3, 3 });

    // With a_vel 20 and I0 -9, a mean energy of e^-5 gives 20 * 4 = 80; silence takes I0 and gives
    // 0. The label is clamped to 0..127, but the bar is not.
    const double lambda = e > 0.0 ? std::log(e) : p.I0;
    const double vd = std::trunc(p.a_vel * (lambda - p.I0));
    const int v = std::isfinite(vd) ? static_cast<int>(std::clamp(vd, -1.0e6, 1.0e6)) : 0;
    s.boxes.push_back({ 0.7, 0.95, 0.7 + 0.1 * v / 128.0, 1.9, 0xFF00FF00u, 0, true });
    s.lines.push_back({ 0.7, 0.95, 0.7, 1.9, 0xFF0034F4u, 4, 1, true });
    s.lines.push_back({ 0.8, 0.95, 0.8, 1.9, 0xFF0034F4u, 4, 1, true });
    s.labels.push_back({ "Velocity: " + std::to_string(std::clamp(v, 0, 127)), 0.5, 0.98, 0.03, 0xFFFFFFFFu, true });
    return s;
}

Display_scene Scene_FT(const Pitch& p)
{
    Display_scene s;
    if (p.L_signal.empty() || !(p.period > 0.0) || !(p.rate > 0.0))
        return s;
    const double T0 = p.period / p.rate;
    const size_t n = std::min(p.L_signal.size(), static_cast<size_t>(std::floor(p.period)));
    const int H = std::clamp(p.n_harmonics, 1, 100);
    std::vector<double> A(static_cast<size_t>(H), 0.0);
    for (int i = 1; i < H; ++i) {
        std::complex<double> sum = 0.0;
        for (size_t k = 0; k < n; ++k)
            sum += p.L_signal[k] * std::polar(1.0, -2.0 * M_PI * i * (static_cast<double>(k) / p.rate) / T0);
        A[static_cast<size_t>(i)] = std::abs(sum) / T0;
        // In log mode, amplitudes below 1 become negative and 0 becomes minus infinity. A top of 0
        // or less then leaves the window black.
        if (p.opt_TF_log == 1)
            A[static_cast<size_t>(i)] = std::log(A[static_cast<size_t>(i)]);
    }
    const int imax = find_max(A);
    const double top = A[static_cast<size_t>(imax)];
    // This is set before the check below, so a period with no amplitude still turns the window
    // black through Display_FT.
    s.black = true;
    // With no amplitude at all the range would be empty and could not be
    // mapped: the window stays black.
    if (!(top > 0.0) || !std::isfinite(top))
        return s;
    s.x_min = 0.0;
    s.x_max = H;
    s.y_min = -0.02 * top;
    s.y_max = 1.1 * top;
    s.lines.push_back({ 0.0, 0.0, static_cast<double>(H), 0.0, 0xFF0034F4u, 1, 3 });
    for (int i = 1; i < H; ++i) {
        const double a = A[static_cast<size_t>(i)];
        s.lines.push_back({ static_cast<double>(i), a, i + 1.0, a, 0xFFFF0000u, 4, 3 });
        s.labels.push_back({ std::to_string(i), i + 0.5, a + 0.03 * top, 0.04, 0xFFFF0000u });
    }
    return s;
}

Display_scene Scene_slider(Pitch& p, const Slider_input& in)
{
    Display_scene s;
    const double W = p.T_window > 0.0 ? p.T_window : 40.0;
    s.x_min = -1.0;
    s.x_max = W + 1.0;
    s.y_min = -6.5;
    s.y_max = 6.5;
    s.boxes.push_back({ 0.0, -6.0, W, 6.0, 0, 0xFF268BD2u });
    for (int k = -6; k <= 5; ++k) {
        s.lines.push_back({ 0.0, static_cast<double>(k), W, static_cast<double>(k), 0xFFB58900u, 1, 3 });
        s.labels.push_back({ pitch_note_name[(k + 6) % 12], 0.02, k + 0.1, 0.02, 0xFFB58900u });
    }
    // A pitch is placed at its value modulo 12 minus 6, so C sits on the bottom line. For example,
    // pitch 62 gives 2 - 6 = -4, which is the line labelled D.
    double yd = 0.0, ys = 0.0;
    const bool pitched = p.period > 0.0;
    if (pitched) {
        yd = modulo(p.pitch_detect, 12.0) - 6.0;
        ys = modulo(in.pitch_slide, 12.0) - 6.0;
    }
    // This is the position in the sweep. When it drops below the last position, the sweep has
    // wrapped and the trail starts over.
    const double t = modulo(in.t_s, W);
    if (t < p.t_last)
        p.L_trail.clear();
    for (const Pitch::Trail_dot& d : p.L_trail)
        s.dots.push_back({ d.x, d.y, d.colour, d.size });
    // The trail is bounded: a chart time that never wraps (a clock stuck
    // after a sweep) cannot make it grow without end.
    auto trail = [&](double x, double y, unsigned colour, int size) {
        if (p.L_trail.size() < 20000)
            p.L_trail.push_back({ x, y, colour, size });
    };
    if (p.opt_slide_flute >= 1 && pitched && in.pitch_low >= 0.0) {
        const double ylo = modulo(in.pitch_low, 12.0) - 6.0;
        const double yhi = modulo(in.pitch_high, 12.0) - 6.0;
        // A slide range that wraps past B is split into two boxes: one up to the top and one from
        // the bottom.
        if (yhi >= ylo) {
            s.boxes.push_back({ t - 1.0, ylo, t + 1.0, yhi, 0x3F859900u, 0 });
        } else {
            s.boxes.push_back({ t - 1.0, ylo, t + 1.0, 6.0, 0x3F859900u, 0 });
            s.boxes.push_back({ t - 1.0, -6.0, t + 1.0, yhi, 0x3F859900u, 0 });
        }
        trail(t, ylo, 0x7F859900u, 4);
        trail(t, yhi, 0x7F859900u, 4);
    }
    // The detected dot turns red and large once n_note reaches its threshold, and mid-sized after
    // n_blank unpitched decisions. It is drawn at twice its trail size. With no period it sits at
    // 0 and is not added to the trail.
    unsigned colour = 0xFFB58900u;
    int size = 2;
    if (pitched) {
        if (in.n_note >= p.n_note_seuil) {
            colour = 0xFFDC322Fu;
            size = 8;
        }
    } else if (in.n_blank >= p.n_blank_seuil) {
        size = 4;
    }
    if (pitched) {
        s.dots.push_back({ t, ys, 0xFF0034F4u, 20 });
        trail(t, ys, 0x3F0034F4u, 15);
    }
    s.dots.push_back({ t, yd, colour, 2 * size });
    if (pitched)
        trail(t, yd, colour, size);
    p.t_last = t;
    return s;
}
