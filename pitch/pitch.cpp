// Pitch detection: a normalised squared-difference search over a window of
// gathered blocks, spread over several blocks when its time share runs out,
// and the decisions that turn stable pitches into notes.
#include "pitch/pitch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "pitch/serial.h"
#include "tuning/print.h"

namespace {

// The bend of a pitch `dx` semitones from its key, 4096 steps per semitone
// around 8192, kept inside the 14 bits a bend message carries.
int Bend_of(double dx)
{
    double v = std::trunc(dx * 4096.0);
    if (!std::isfinite(v))
        v = 0.0;
    v = std::clamp(v + 8192.0, 0.0, 16383.0);
    return static_cast<int>(v);
}

} // namespace

double Pitch::steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Pitch::sleep_seconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

Pitch::Pitch(int role) : for_processor(role), L_dev(100, -1.0)
{
    // The window never outgrows these, so gathering and searching on the
    // audio thread do not allocate.
    L_acc.reserve(max_window);
    L_signal.reserve(max_window);
    L_analysis.reserve(max_window);
    L_midi_messages.reserve(16, 3);
    L_trail.reserve(256);
    t_last_move = now_s();
}

Pitch::~Pitch()
{
    Close_line();
}

double Pitch::correl2(const std::vector<double>& V, int tau, int T)
{
    if (tau < 0 || T < 0 || static_cast<size_t>(tau) + static_cast<size_t>(T) > V.size()) {
        Print_out() << "Pitch::correl2(), error: iTmax+itau > V.size()" << '\n';
        return 1.0;
    }
    double s = 0.0;
    const double* a = V.data();
    const double* b = V.data() + tau;
    for (int j = 0; j < T; ++j) {
        const double d = a[j] - b[j];
        s += d * d;
    }
    return s;
}

double Pitch::correl(const std::vector<double>& V, int tau, int T)
{
    if (tau < 0 || T < 0 || static_cast<size_t>(tau) + static_cast<size_t>(T) > V.size())
        return 1.0;
    double e = 0.0;
    for (int j = 0; j < T; ++j)
        e += V[static_cast<size_t>(j)] * V[static_cast<size_t>(j)];
    if (e == 0.0)
        return 1.0;
    return correl2(V, tau, T) / e;
}

double Pitch::f_to_pitch(double f)
{
    return 69.0 + 12.0 * std::log(f / 440.0) / std::log(2.0);
}

double Pitch::f_to_pitch_prec(double f) const
{
    const double x = f_to_pitch(f);
    if (!(prec_pitch > 0.0))
        return x;
    return std::trunc(x / prec_pitch + 0.5) * prec_pitch;
}

void Pitch::af_changes_pitch_to_process()
{
    seuil_I = I0;
    settings_changed = 1;
}

void Pitch::af_opt_detect_pitch() { settings_changed = 1; }
void Pitch::af_opt_slide_flute() { settings_changed = 1; }
void Pitch::af_Dx() { settings_changed = 1; }

// Blocks per window: two periods of the lowest frequency sought. A restored
// `fmin` of 0 or less, or a huge window, would divide by zero or grow the
// window without end on the audio thread: both are bounded here.
int Pitch::Window_blocks() const
{
    const double f = std::isfinite(fmin) && fmin >= 1.0 ? fmin : 1.0;
    double n = std::ceil(2.0 * rate / (static_cast<double>(N) * f));
    const double most = std::max(1, max_window / N);
    if (!(n >= 1.0))
        n = 1.0;
    return static_cast<int>(std::min(n, most));
}

void Pitch::Start_search()
{
    L_analysis.assign(L_acc.begin(), L_acc.end());
    const std::vector<double>& x = L_analysis;
    tau_min = 5;
    tau_max = static_cast<int>(x.size() / 2);
    const double fm = std::isfinite(fmax) && fmax >= 1.0 ? fmax : 1.0;
    const double s0 = std::floor(std::floor(rate) / fm);
    step0 = s0 >= 1.0 ? static_cast<int>(std::min(s0, 1.0e6)) : 1;

    energy = 0.0;
    for (int i = tau_min; i < tau_max; ++i)
        energy += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
    const double e = tau_max > tau_min ? energy / (tau_max - tau_min) : 0.0;
    const double lambda = e > 0.0 ? std::log(e) : -100.0;

    const double v = std::trunc(a_vel * (lambda - I0));
    level = std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, 127.0)) : 0;

    // A window with no energy has nothing to normalise against, whatever
    // threshold was set.
    if (lambda > seuil_I && energy > 0.0 && tau_min + 3 < tau_max) {
        tau0 = tau_min;
        tau1 = tau_min + 1;
        tau2 = tau_min + 2;
        c0 = correl2(x, tau0, tau_max) / energy;
        c1 = correl2(x, tau1, tau_max) / energy;
        c2 = correl2(x, tau2, tau_max) / energy;
        tau = tau_min + 3;
    } else {
        period = 0.0;
    }
}

// Lags to advance after a difference c: nearly a shortest period far from the
// threshold, one sample near it; one sample when the steps are fixed.
double Pitch::Search_step(double c) const
{
    if (opt_variable_steps != 1)
        return 1.0;
    const double s = std::trunc((step0 - 1) / (4.0 - seuil_C) * (c - seuil_C));
    if (!(s >= 1.0))
        return 1.0;
    return std::min(s, static_cast<double>(tau_max));
}

void Pitch::Analyze_buffer(const float* samples)
{
    // Switched off, nothing decides: the note sounding would never end.
    if (opt_detect_pitch == 0 || opt_audio_to_midi != 1)
        End_note();
    if (opt_detect_pitch == 0 || samples == nullptr || N <= 0 || N > max_window || !(rate > 0.0)
        || !std::isfinite(rate))
        return;
    const double t_start = now_s();

    n_blocks = Window_blocks();
    const size_t M = static_cast<size_t>(n_blocks) * static_cast<size_t>(N);
    if (L_acc.size() != M) {
        L_acc.assign(M, 0.0);
        i_block = 0;
    }
    double* dst = L_acc.data() + static_cast<size_t>(i_block) * static_cast<size_t>(N);
    for (int i = 0; i < N; ++i)
        dst[i] = static_cast<double>(samples[i]);
    if (++i_block < n_blocks)
        return;

    i_block = 0;
    L_signal.assign(L_acc.begin(), L_acc.end());

    if (tau == 0)
        Start_search();

    bool decided = false;
    if (tau < 1) {
        decided = true;
    } else {
        const std::vector<double>& x = L_analysis;
        const double budget = r * N / rate;
        // Whether this block has searched already: a block that resumes the
        // octave check does one multiple whatever the clock says.
        bool searched = false;
        for (int count = 1; multiple == 0 && tau < tau_max; ++count) {
            if (count % 10 == 0 && now_s() - t_start > budget)
                break;
            const double c = correl2(x, tau, tau_max) / energy;
            searched = true;
            tau0 = tau1;
            c0 = c1;
            tau1 = tau2;
            c1 = c2;
            tau2 = tau;
            c2 = c;
            if (c1 <= c0 && c1 <= c2 && (tau1 - tau0 != 1 || tau2 - tau1 != 1))
                Refine_minimum(x);
            if (c1 < seuil_C && c1 <= c0 && c1 <= c2) {
                const double s2 = (c2 - c1) / (tau2 - tau1);
                const double s1 = (c0 - c1) / (tau0 - tau1);
                const double a = (s2 - s1) / (tau2 - tau0);
                const double b = s2 - a * (tau2 + tau1);
                const double k = c0 - a * tau0 * tau0 - b * tau0;
                if (a != 0.0) {
                    found_period = -b / (2.0 * a);
                    found_depth = k - b * b / (4.0 * a);
                } else {
                    found_period = tau1;
                    found_depth = c1;
                }
                multiple = 2;
                break;
            }
            tau += static_cast<int>(Search_step(c));
        }
        if (multiple != 0 && Prefer_deeper_multiple(x, searched, t_start, budget)) {
            multiple = 0;
            period = found_period;
            c_min = found_depth;
            decided = true;
        }
    }
    if (decided || tau >= tau_max) {
        // A search that reached its last lag without a dip under the
        // threshold heard no pitch: the window counts as silence, so that a
        // note ends when noise, or a sound without a pitch, covers it.
        if (!decided) {
            period = 0.0;
            decided = true;
        }
        tau = 0;
    }

    if (opt_audio_to_midi == 1 && decided) {
        Decide();
        level_last = level;
    }
    results_changed = 1;
}

// The variable step brackets a dip with lags a few samples apart: a high
// tone's dip is narrower than the step, so it would be stepped over or fitted
// through points that do not describe it (40 cents off at 1.6 kHz, an octave
// off at 1.7 kHz). The lowest lag of the dip is found one lag at a time and
// the three last lags become it and its two neighbours.
void Pitch::Refine_minimum(const std::vector<double>& x)
{
    auto at = [&](int t) { return correl2(x, t, tau_max) / energy; };
    int t = tau1;
    double ct = c1;
    double cl = at(t - 1), cr = at(t + 1);
    while (cl < ct && t - 1 > tau_min) {
        --t;
        cr = ct;
        ct = cl;
        cl = at(t - 1);
    }
    while (cr < ct && t + 2 < tau_max) {
        ++t;
        cl = ct;
        ct = cr;
        cr = at(t + 1);
    }
    tau0 = t - 1;
    c0 = cl;
    tau1 = t;
    c1 = ct;
    tau2 = t + 1;
    c2 = cr;
}

// A tone whose fundamental is weak beside its second partial (or third or
// fourth) dips under the threshold first at a fraction of its period: 20 dB
// weaker gives 0.04 at half the period, an octave too high. The true period
// dips deeper still, to the floor of the noise; a dip at a multiple of the
// one found that is clearly deeper (by half, and by more than rounding) is
// taken instead. Equal dips at the multiples, as any periodic sound has,
// leave the first one. Each multiple examines a few lags over the whole
// window; they count in the block's time share like the search's own lags:
// once it is spent the next multiple waits for the next block (a block that
// has searched nothing yet examines one, so the check always ends). True when
// the check has ended.
bool Pitch::Prefer_deeper_multiple(const std::vector<double>& x, bool searched, double t_start, double budget)
{
    if (!(found_period > 0.0))
        return true;
    const double first = found_depth;
    for (; multiple <= 4 && multiple * found_period + 2.0 < tau_max; ++multiple) {
        if (searched && now_s() - t_start > budget)
            return false;
        searched = true;
        double lag = 0.0, depth = 0.0;
        if (!Dip_near(x, static_cast<int>(std::lround(multiple * found_period)), multiple + 2, lag, depth))
            continue;
        if (depth < 0.5 * first && first - depth > 0.01) {
            found_period = lag;
            found_depth = depth;
            return true;
        }
    }
    return true;
}

// Walks down the difference from lag t, at most `steps` lags, to a dip, and
// fits it: false when the walk reaches the lags' bounds or its own.
bool Pitch::Dip_near(const std::vector<double>& x, int t, int steps, double& lag, double& depth) const
{
    if (t - 1 <= tau_min || t + 1 >= tau_max)
        return false;
    auto at = [&](int k) { return correl2(x, k, tau_max) / energy; };
    double cl = at(t - 1), ct = at(t), cr = at(t + 1);
    for (int i = 0; i < steps; ++i) {
        if (cl < ct && t - 2 > tau_min) {
            --t;
            cr = ct;
            ct = cl;
            cl = at(t - 1);
        } else if (cr < ct && t + 2 < tau_max) {
            ++t;
            cl = ct;
            ct = cr;
            cr = at(t + 1);
        } else {
            break;
        }
    }
    if (cl < ct || cr < ct)
        return false;
    const double curve = cl - 2.0 * ct + cr;
    const double shift = curve > 0.0 ? 0.5 * (cl - cr) / curve : 0.0;
    lag = t + shift;
    depth = ct - 0.25 * (cl - cr) * shift;
    return true;
}

void Pitch::Send(unsigned char a, unsigned char b, unsigned char c)
{
    L_midi_messages.push_back({ a, b, c });
}

void Pitch::Send_bend(unsigned char ch, double dx)
{
    const int bend = Bend_of(dx);
    Send(0xB0 + ch, 14, 2);
    Send(0xE0 + ch, static_cast<unsigned char>(bend % 128), static_cast<unsigned char>(bend / 128));
}

void Pitch::Decide()
{
    const unsigned char ch = static_cast<unsigned char>(ch_in & 0x0F);
    const unsigned char on = static_cast<unsigned char>(ch_on & 0x0F);
    const unsigned char v = static_cast<unsigned char>(std::clamp(level, 0, 127));
    double p = 0.0;
    if (period > 0.0) {
        p = f_to_pitch(rate / period);
        pitch_detect = p;
    } else {
        pitch_detect = -1.0;
    }

    if (std::fabs(pitch_last - p) > x_seuil) {
        if (p > 0.0)
            n_note = 0;
        else
            n_blank = 0;
    } else if (p != 0.0) {
        n_note += 1;
        if (n_note == n_note_seuil) {
            if (key_on >= 0) {
                Send(0x80 + on, static_cast<unsigned char>(key_on), 127);
                Send(0xB0 + on, 2, 0);
            }
            const double k = std::clamp(std::floor(p + 0.5), 0.0, 127.0);
            key_on = static_cast<int>(k);
            ch_on = ch;
            Send_bend(ch, p - key_on);
            Send(0x90 + ch, static_cast<unsigned char>(key_on), v);
            Send(0xB0 + ch, 2, v);
        } else if (n_note > n_note_seuil) {
            const unsigned char to = key_on >= 0 ? on : ch;
            if (p != pitch_last) {
                // Against the key that sounds: after a slow glide the nearest
                // key is no longer the one the note-on started.
                Send_bend(to, key_on >= 0 ? p - key_on : p - std::floor(p + 0.5));
                Send(0xB0 + to, 14, 0);
            }
            if (level != level_last)
                Send(0xB0 + to, 2, v);
        }
    } else {
        n_blank += 1;
        // Reached or passed: a count lowered under the silence already
        // counted, or set to 0, still ends the note.
        if (n_blank >= n_blank_seuil) {
            if (key_on != -1) {
                Send(0x80 + on, static_cast<unsigned char>(key_on), 127);
                Send(0xB0 + on, 2, 0);
            }
            key_on = -1;
        }
    }
    pitch_last = p;
}

void Pitch::End_note()
{
    if (key_on >= 0) {
        const unsigned char on = static_cast<unsigned char>(ch_on & 0x0F);
        Send(0x80 + on, static_cast<unsigned char>(key_on), 127);
        Send(0xB0 + on, 2, 0);
        results_changed = 1;
    }
    key_on = -1;
    n_note = 0;
    n_blank = 0;
    pitch_last = 0.0;
}

void Pitch::Copy_settings_to(Pitch& a)
{
    a.opt_detect_pitch = opt_detect_pitch;
    a.opt_audio_to_midi = opt_audio_to_midi;
    a.fmin = fmin;
    a.fmax = fmax;
    a.seuil_I = seuil_I;
    a.I0 = I0;
    a.r = r;
    a.seuil_C = seuil_C;
    a.opt_variable_steps = opt_variable_steps;
    a.a_vel = a_vel;
    a.n_note_seuil = n_note_seuil;
    a.n_blank_seuil = n_blank_seuil;
    a.x_seuil = x_seuil;
    a.prec_pitch = prec_pitch;
    a.opt_slide_flute = opt_slide_flute;
    a.pos = pos;
    a.duree_min_coulisse = duree_min_coulisse;
    a.Dx1 = Dx1;
    a.Dx2 = Dx2;
    a.rate_cv = rate_cv;
    settings_changed = 0;
}

void Pitch::Copy_results_to(Pitch& e)
{
    e.rate = rate;
    e.N = N;
    e.n_blocks = n_blocks;
    e.level = level;
    e.key_on = key_on;
    e.pitch_last = pitch_last;
    e.period = period;
    e.pitch_detect = pitch_detect;
    e.pitch_slide = pitch_slide;
    e.pitch_low = pitch_low;
    e.pitch_high = pitch_high;
    e.pos_target = pos_target;
    e.c_min = c_min;
    e.L_signal = L_signal;
    results_changed = 0;
    e.display_changed = 1;
}
