#pragma once
// Measures what an instance played: raw interleaved floats as quorvel_host
// writes them with --audio-out, and the exact frequency of a partial.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Channel `ch` of a file of `channels` interleaved 32-bit floats.
inline std::vector<double> readChannel(const std::string& path, int channels, int ch)
{
    std::vector<double> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    std::vector<float> frame(static_cast<size_t>(channels));
    while (std::fread(frame.data(), sizeof(float), frame.size(), f) == frame.size())
        out.push_back(frame[static_cast<size_t>(ch)]);
    std::fclose(f);
    return out;
}

// |DTFT| at f of x[from, from + n) under a four-term Blackman-Harris window,
// whose side lobes (-92 dB) keep neighbouring partials out. The phasor turns
// by multiplication, renormalised now and then.
inline double windowedMagnitude(const std::vector<double>& x, size_t from, size_t n, double f, double rate)
{
    if (n < 2 || from > x.size() || n > x.size() - from)
        return 0.0;
    const double w = 2.0 * M_PI * f / rate;
    const double cw = std::cos(w), sw = -std::sin(w);
    const double dt = 2.0 * M_PI / static_cast<double>(n - 1);
    const double c1 = std::cos(dt), s1 = std::sin(dt);
    double pr = 1.0, pi = 0.0;  // e^{-jwi}
    double tr = 1.0, ti = 0.0;  // e^{j dt i}, for the window
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // cos(k t) of the window from the powers of e^{jt}.
        const double c = tr, c2 = 2.0 * c * c - 1.0, c3 = c * (2.0 * c2 - 1.0);
        const double win = 0.35875 - 0.48829 * c + 0.14128 * c2 - 0.01168 * c3;
        const double v = x[from + i] * win;
        re += v * pr;
        im += v * pi;
        const double npr = pr * cw - pi * sw, npi = pr * sw + pi * cw;
        pr = npr;
        pi = npi;
        const double ntr = tr * c1 - ti * s1, nti = tr * s1 + ti * c1;
        tr = ntr;
        ti = nti;
        if ((i & 1023) == 1023) {
            const double a = 1.0 / std::hypot(pr, pi), b = 1.0 / std::hypot(tr, ti);
            pr *= a;
            pi *= a;
            tr *= b;
            ti *= b;
        }
    }
    return std::hypot(re, im);
}

// The frequency of the strongest partial within `near` +- `span` Hz: a coarse
// scan, then a golden-section search of the peak.
inline double partialNear(const std::vector<double>& x, size_t from, size_t n, double rate, double near,
                          double span = 3.0)
{
    double best = near, bestMag = -1.0;
    for (double f = near - span; f <= near + span; f += 0.1) {
        const double m = windowedMagnitude(x, from, n, f, rate);
        if (m > bestMag) {
            bestMag = m;
            best = f;
        }
    }
    double a = best - 0.1, b = best + 0.1;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = windowedMagnitude(x, from, n, c, rate), fd = windowedMagnitude(x, from, n, d, rate);
    while (b - a > 1e-5) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = windowedMagnitude(x, from, n, c, rate);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = windowedMagnitude(x, from, n, d, rate);
        }
    }
    return (a + b) / 2.0;
}

inline double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }
