// Choice of the pitch and the output channel of each note.
//
// The audio thread calls If_note_on / If_note_off on tuning1 while holding the
// engine's mutex (mtx_tuning1); every access to the shared lattice here takes
// mtx_quorvel inside it, and the slide flute's mutex is taken only while
// mtx_quorvel is not held. On the editor-side engine (fp = 0) the lattice is
// the instance's own and nothing is locked.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "tuning/print.h"
#include "tuning/tuning.h"

namespace {

constexpr double no_candidate = 1073741824.0;  // 2^30
constexpr int n_channels = 16;

// Remainder of k by m in [0, m): keys below 0 (reachable by the slide walk far
// below the reference) belong to the same classes as their octaves above.
int mod(int k, int m) {
    int r = k % m;
    return r < 0 ? r + m : r;
}

// The lock of a lattice access: mtx_quorvel for the shared lattice, none for an
// instance's own one.
std::optional<std::unique_lock<std::mutex>> lattice_lock(const Tuning& t) {
    if (t.fp == 1)
        return std::optional<std::unique_lock<std::mutex>>(std::in_place, mtx_quorvel);
    return std::nullopt;
}

// Reads the view from the engine's lattice; the caller holds the lattice's lock.
void fill_view(Tuning& t) {
    Lattice_view& w = t.view;
    w.n_chosen = 0;
    w.n_snapshot = 0;
    Quorvel* q = t.p_quorvel;
    if (q == nullptr) {
        w.X0 = 60.0;
        w.Xr = 60.0;
        w.Ln_min.assign(1, 0);
        w.key_min = t.key_min;
        return;
    }
    w.X0 = q->X0;
    w.Xr = q->pitch_Ln_min;
    w.Ln_min = q->Ln_min;
    w.key_min = t.key_min;
    q->Snapshot_leaders(w.snapshot, w.n_snapshot);
}

// Lays the leaders out for the search, after the lattice's lock is released.
void finish_view(Tuning& t) {
    Lattice_view& w = t.view;
    if (w.memo.size() < t.L_TR.size()) {
        w.memo.resize(t.L_TR.size());
    }
    w.has_leaders = w.n_snapshot > 0;
    w.previous_leaders.swap(w.leaders);
    w.leaders.clear();
    w.n_components = 0;
    for (size_t k = 0; k < w.n_snapshot; ++k) {
        const std::vector<int>& L = w.snapshot[k];
        std::array<int, 8> a{};
        size_t used = 0;
        bool valid = true;
        for (size_t i = 0; i < L.size(); ++i)
            if (L[i] != 0) {
                if (i >= a.size())
                    valid = false;
                else
                    a[i] = L[i];
                used = i + 1;
            }
        if (!valid)
            continue;
        w.n_components = std::max(w.n_components, used);
        w.leaders.push_back(a);
    }
    const size_t K = w.leaders.size();
    // The kept sums stay good while the previous leaders begin the new list.
    const bool extends = w.previous_leaders.size() <= K &&
                         std::equal(w.previous_leaders.begin(), w.previous_leaders.end(), w.leaders.begin());
    if (!extends)
        ++w.memo_gen;
    w.stride = (K + Lattice_view::lanes - 1) / Lattice_view::lanes * Lattice_view::lanes;
    w.leader_columns.assign(8 * w.stride, 0.0);
    for (size_t k = 0; k < K; ++k)
        for (size_t i = 0; i < 8; ++i)
            w.leader_columns[i * w.stride + k] = w.leaders[k][i];
    if (w.leader_terms.size() < w.stride)
        w.leader_terms.resize(w.stride);
}

// Takes the view: one hold of the lattice's lock (none for an own lattice).
void take_view(Tuning& t) {
    {
        auto lock = lattice_lock(t);
        fill_view(t);
    }
    finish_view(t);
}

// Holds the engine's view for the duration of one decision; the outermost
// holder takes it.
class View_hold {
public:
    explicit View_hold(Tuning& t) : t_(t) {
        if (t_.view.depth++ == 0)
            take_view(t_);
    }
    // For a caller that has just filled the view itself under its own lock.
    View_hold(Tuning& t, bool) : t_(t) { ++t_.view.depth; }
    ~View_hold() { --t_.view.depth; }
    View_hold(const View_hold&) = delete;
    View_hold& operator=(const View_hold&) = delete;

private:
    Tuning& t_;
};

// Two leaders in one register of two doubles (SSE2 on every x86-64, NEON on
// ARM); two registers side by side, so four leaders per pass.
using Pair = double __attribute__((vector_size(2 * sizeof(double))));
using Pair_bits = std::int64_t __attribute__((vector_size(2 * sizeof(double))));
static_assert(Lattice_view::lanes == 4, "four leaders per pass");

// The terms of the four leaders from k (a multiple of four) for the
// candidate a (its components as doubles, zeros past its size), each summed in
// the order Dis(v - leader) sums it (the components both vectors lack would add
// exact zeros). The lanes only run the terms of several leaders side by side:
// each lane multiplies and adds in the order one term does, and a difference of
// two ints is exact in a double.
inline void group_terms(const Lattice_view& w, const double* a, size_t components, size_t k, Pair& t01, Pair& t23) {
    const Pair_bits magnitude = {INT64_MAX, INT64_MAX};  // all bits but the sign
    Pair d0 = {}, d1 = {};
    const double* c = w.leader_columns.data() + k;
    for (size_t i = 0; i < components; ++i, c += w.stride) {
        Pair l0, l1;
        std::memcpy(&l0, c, sizeof l0);
        std::memcpy(&l1, c + 2, sizeof l1);
        const Pair x0 = reinterpret_cast<Pair>(reinterpret_cast<Pair_bits>(a[i] - l0) & magnitude);
        const Pair x1 = reinterpret_cast<Pair>(reinterpret_cast<Pair_bits>(a[i] - l1) & magnitude);
        d0 += Dis_p[i] * x0;
        d1 += Dis_p[i] * x1;
    }
    t01 = d0;
    t23 = d1;
}

// Dissonance of v against the leaders of the view: the leaders' terms added in
// the leaders' order, so the results are the same to the last bit as the
// lattice's own measure and ties fall the same way.
double view_dissonance(Lattice_view& w, const std::vector<int>& v) {
    if (v.size() > 8)
        return Dis(v);  // reports the oversized vector
    if (!w.has_leaders) {
        double d = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
            d += Dis_p[i] * std::abs(v[i]);
        return d;
    }
    double a[8] = {};
    for (size_t i = 0; i < v.size(); ++i)
        a[i] = v[i];
    const size_t components = std::max(v.size(), w.n_components);
    double* terms = w.leader_terms.data();
    for (size_t k = 0; k < w.stride; k += 4) {
        Pair t01, t23;
        group_terms(w, a, components, k, t01, t23);
        std::memcpy(terms + k, &t01, sizeof t01);
        std::memcpy(terms + k + 2, &t23, sizeof t23);
    }
    double total = 0.0;
    for (size_t k = 0; k < w.leaders.size(); ++k)
        total += terms[k];
    return total;
}

// Dissonance d of the table's entry i (vector v) as view_dissonance measures
// it, going on from the entry's kept sum, or only as far as the sum reaches
// `limit`: every term is at least 0 and a rounded sum never falls when a term
// at least 0 is added, so a sum that has reached the limit ends at least there.
// Returns true when d is the whole sum, false when it stopped short.
bool entry_dissonance(Lattice_view& w, size_t i, const std::vector<int>& v, double limit, double& d) {
    if (v.size() > 8 || !w.has_leaders) {
        d = view_dissonance(w, v);
        return true;
    }
    const size_t K = w.leaders.size();
    size_t counted = 0;
    double sum = 0.0;
    Lattice_view::Memo_entry& kept = w.memo[i];
    if (kept.gen == w.memo_gen) {
        counted = kept.count;
        sum = kept.sum;
    }
    if (counted < K && sum < limit) {
        double a[8] = {};
        for (size_t j = 0; j < v.size(); ++j)
            a[j] = v[j];
        const size_t components = std::max(v.size(), w.n_components);
        for (size_t k = counted / 4 * 4; k < K; k += 4) {
            Pair t01, t23;
            group_terms(w, a, components, k, t01, t23);
            const size_t end = std::min(k + 4, K);
            if (counted <= k && end == k + 4) {
                sum += t01[0];
                sum += t01[1];
                sum += t23[0];
                sum += t23[1];
            } else {
                double terms[4];
                std::memcpy(terms, &t01, sizeof t01);
                std::memcpy(terms + 2, &t23, sizeof t23);
                for (size_t j = std::max(counted, k); j < end; ++j)
                    sum += terms[j - k];
            }
            counted = end;
            if (sum >= limit)
                break;
        }
        kept.sum = sum;
        kept.count = static_cast<std::uint32_t>(counted);
        kept.gen = w.memo_gen;
    }
    d = sum;
    return counted == K;
}

// A fixed temperament places a key independently of the reference, but hands
// back its vector relative to the reference it read itself. Another instance
// may have moved the reference since this decision's view was taken: then the
// view is taken again and the key placed again, so that the vector is relative
// to the view's reference.
double fixed_pitch_in_view(Tuning& t, int key, std::vector<int>& L_n, double& dis) {
    double p = t.Get_pitch(key, L_n, dis);
    if (t.temperament == 0 || t.fp != 1)
        return p;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const double q = t.view.X0 + Pitch_x(t.view.Ln_min) + Pitch_x(L_n);
        if (std::abs(q - p) < 1e-6)
            break;
        take_view(t);
        p = t.Get_pitch(key, L_n, dis);
    }
    return p;
}

}  // namespace

Lattice_view::Lattice_view() {
    Ln_min.reserve(16);
    memo.resize(264 * 20);
    // Room for 128 leaders of 16 components before anything grows.
    snapshot.resize(128);
    for (std::vector<int>& v : snapshot)
        v.reserve(16);
    leaders.reserve(128);
    previous_leaders.reserve(128);
    leader_columns.reserve(8 * 128);
    leader_terms.reserve(128);
    v_next.reserve(16);
    note_L_n.reserve(16);
    Ln_now.reserve(16);
}

//------------------------------------------------------------------------------
// Keys modes of the adaptive choice.

double Tuning::radius_delta(int mode) {
    switch (mode) {
    case 1: return 1.0;
    case 2: return 1.5;
    case 3: return 2.0;
    case 4: return 1.5;
    default: return 0.5;
    }
}

int Tuning::Level_of_key(int key, int mode) {
    const int k = mod(key, 12);
    if (mode == 3) {
        if (k == 0 || k == 4 || k == 8)
            return 1;
        if (k == 2 || k == 6 || k == 10)
            return 2;
        return 3;
    }
    if (mode == 4) {
        if (k == 0 || k == 4 || k == 7 || k == 9)
            return 1;
        if (k == 2 || k == 5 || k == 11)
            return 2;
        return 3;
    }
    return 1;
}

int Tuning::Center_key(int key, int mode) {
    switch (mode) {
    case 1:
        return mod(key, 2) == 1 ? key + 1 : key;
    case 2: {
        const int r = mod(key, 3);
        if (r == 2)
            return key + 1;
        if (r == 1)
            return key - 1;
        return key;
    }
    case 4: {
        const int r = mod(key, 12);
        return (r == 4 || r == 7) ? key - 1 : key;
    }
    default:
        return key;
    }
}

int Tuning::Key_min(int key) {
    const int k = mod(key, 12);
    return (k == 2 || k == 6 || k == 10) ? -2 : -1;
}

int Tuning::Key_max(int key) {
    const int k = mod(key, 12);
    return (k == 2 || k == 6 || k == 10) ? 2 : 1;
}

int Tuning::Displ_key(int key, int mode) {
    const int k = mod(key, 12);
    if (mode == 1) {
        if (k == 1 || k == 3 || k == 11)
            return key + 1;
        if (k == 6 || k == 8 || k == 10)
            return key - 1;
        return key;
    }
    if (mode == 2) {
        if (k == 1 || k == 10)
            return key - 1;
        if (k == 2 || k == 5)
            return key + 2;
        if (k == 3 || k == 6 || k == 8 || k == 11)
            return key + 1;
        return key;
    }
    return key;
}

//------------------------------------------------------------------------------
// Adaptive choice.

double Tuning::Get_dissonance_wrt_List(std::vector<int>& v) {
    View_hold hold(*this);
    return view_dissonance(view, v);
}

namespace {

// The search of the window [x_min, x_max) around the view's reference: the
// index of the entry that opt_select picks (the least or the second least
// dissonant), or -1 when it picks none and the caller's vector stays as it
// is. Sets dis to what it picks (to no_candidate for an empty table).
// Candidates go to L_cand when it is given.
int search_window(Tuning& t, double x_min, double x_max, double& dis, std::vector<Candidate>* L_cand) {
    Lattice_view& view = t.view;
    const double Xr = view.Xr;
    const double lo = x_min - Xr;
    const double hi = x_max - Xr;

    const int n = static_cast<int>(t.L_TR.size());
    if (n == 0) {
        dis = no_candidate;
        return -1;
    }
    // The window's first index, five entries early; computed in double and
    // bounded before it becomes an index, so a reference far from the table
    // cannot send it out of range.
    double s = std::trunc(lo * t.M + (n / 2) - 5.0);
    double e = std::trunc((x_max - x_min) * t.M + s + 5.0);
    s = std::fmin(std::fmax(s, 0.0), n - 1.0);
    e = std::fmin(std::fmax(e, -1.0), n - 1.0);
    const int i_start = static_cast<int>(s);
    const int i_end = static_cast<int>(e);

    double best = no_candidate, second = no_candidate;
    int i_best = i_start, i_second = i_start;
    // The entries go in index order and a tie keeps the earlier one, so an
    // entry whose sum reaches the dissonance of the pick so far (the least,
    // or the second least) can no longer be picked nor displace the least:
    // its sum is not finished. Every entry is measured whole when the
    // candidates are kept or the runner-up is printed.
    const bool prune = L_cand == nullptr && t.verbose < 2 && (t.opt_select == 1 || t.opt_select == 2);
    const double* pick = t.opt_select == 1 ? &best : &second;
    for (int i = i_start; i <= i_end; ++i) {
        const std::vector<int>& v = t.L_TR[i];
        const double p = t.L_TR_pitch[static_cast<size_t>(i)];
        if (p < lo)
            continue;
        if (p >= hi)
            break;
        double d;
        if (!entry_dissonance(view, static_cast<size_t>(i), v, prune ? *pick : HUGE_VAL, d))
            continue;
        if (L_cand != nullptr)
            L_cand->emplace_back(Xr + p, d, v);
        if (d < best) {
            second = best;
            i_second = i_best;
            best = d;
            i_best = i;
        } else if (d < second) {
            second = d;
            i_second = i;
        }
    }
    if (t.verbose >= 2) {
        Print_out() << " 1st: i=" << i_best << " d=" << best << " a/b=" << '\n';
        Print_out() << " 2nd: i=" << i_second << " d=" << second << " a/b=" << '\n';
    }
    int chosen = -1;
    if (t.opt_select == 1) {
        chosen = i_best;
        dis = best;
    } else if (t.opt_select == 2) {
        chosen = i_second;
        dis = second;
    }
    if (t.verbose >= 2)
        Print_out() << " #--- fin de  tuning_choose_pitch" << '\n';
    return chosen;
}

double choose_pitch_only(Tuning& t, int key, int mode);

// The window of a key: around its centre for a key of the first level, else
// strictly between the pitches chosen for its neighbours of higher level.
void window_of_key(Tuning& t, int key, int mode, double& x_min, double& x_max, int& level) {
    const double delta = t.radius_delta(mode);
    level = t.Level_of_key(key, mode);
    if (level == 1) {
        const double c = t.view.Xr + t.Center_key(key, mode) - t.Center_key(t.view.key_min, mode);
        x_min = c - delta + 1e-7;
        x_max = c + delta;
    } else {
        x_min = choose_pitch_only(t, key + t.Key_min(key), mode) + 0.0001;
        x_max = choose_pitch_only(t, key + t.Key_max(key), mode) - 0.0001;
    }
}

// The pitch that the choice gives a key, without its vector: the
// neighbours' pitches of the keys modes with levels need no more, and no
// vector is copied. An entry that opt_select does not pick counts as the
// empty vector, the reference itself.
double choose_pitch_only(Tuning& t, int key, int mode) {
    View_hold hold(t);
    Lattice_view& w = t.view;
    // Within one view a key's pitch is what it was the last time (the
    // searches' diagnostics, when printed, are printed every time).
    const bool reuse = t.verbose < 2;
    if (reuse)
        for (size_t c = 0; c < w.n_chosen; ++c)
            if (w.chosen[c].key == key && w.chosen[c].mode == mode)
                return w.chosen[c].pitch;
    double x_min = 0.0, x_max = 0.0, dis = 0.0;
    int level = 0;
    window_of_key(t, key, mode, x_min, x_max, level);
    const int i = search_window(t, x_min, x_max, dis, nullptr);
    double pitch = w.Xr;
    if (i >= 0) {
        const size_t e = static_cast<size_t>(i);
        pitch = w.Xr + t.L_TR_pitch[e];
    }
    if (reuse && w.n_chosen < w.chosen.size())
        w.chosen[w.n_chosen++] = {key, mode, pitch};
    return pitch;
}

}  // namespace

double Tuning::Choose_pitch_2(double x_min, double x_max, std::vector<int>& L_n, double& dis, int& spare,
                              std::vector<Candidate>& L_cand, int keep) {
    (void)spare;
    View_hold hold(*this);
    const int i = search_window(*this, x_min, x_max, dis, keep != 0 ? &L_cand : nullptr);
    if (i >= 0)
        L_n = L_TR[static_cast<size_t>(i)];
    return view.Xr + Pitch_x(L_n);
}

double Tuning::Choose_pitch_2(double x_min, double x_max) {
    std::vector<int> L_n;
    std::vector<Candidate> L_cand;
    double dis = 0.0;
    int spare = 0;
    return Choose_pitch_2(x_min, x_max, L_n, dis, spare, L_cand, 0);
}

double Tuning::Choose_pitch(int key, int mode, std::vector<int>& L_n, double& dis, int& spare,
                            std::vector<Candidate>& L_cand, int keep, double& x_min, double& x_max,
                            int& level) {
    View_hold hold(*this);
    window_of_key(*this, key, mode, x_min, x_max, level);
    return Choose_pitch_2(x_min, x_max, L_n, dis, spare, L_cand, keep);
}

double Tuning::Choose_pitch(int key, int mode, std::vector<int>& L_n, double& dis, int& spare) {
    std::vector<Candidate> L_cand;
    double x_min = 0.0, x_max = 0.0;
    int level = 0;
    return Choose_pitch(key, mode, L_n, dis, spare, L_cand, 0, x_min, x_max, level);
}

double Tuning::Choose_pitch(int key, int mode) { return choose_pitch_only(*this, key, mode); }

//------------------------------------------------------------------------------
// Note-on and note-off.

namespace {

// The slide walk: the candidates on both sides of the played pitch, and the
// choice between them by the slide flute's range.
struct Slide_pick {
    double pitch;
    int key_n;
    double dis;
};

// Lends a kept vector's storage to a local one for its lifetime.
class Lend_storage {
public:
    Lend_storage(std::vector<int>& kept, std::vector<int>& local) : kept_(kept), local_(local) { kept_.swap(local_); }
    ~Lend_storage() { kept_.swap(local_); }
    Lend_storage(const Lend_storage&) = delete;
    Lend_storage& operator=(const Lend_storage&) = delete;

private:
    std::vector<int>& kept_;
    std::vector<int>& local_;
};

// Most keys the walk visits: the whole keyboard. A temperament whose pitch
// does not grow with the key (or a pitch beyond the rational table, where every
// key gets the same point) would otherwise keep it walking.
constexpr int max_slide_steps = 128;

}  // namespace

void Tuning::Note_identity(int ch, int key, int& ch_note, int& key_note) const {
    ch_note = ch;
    key_note = key;
    const auto c = static_cast<size_t>(ch);
    if (ch < 0 || c >= L_mode_ch_in.size() || L_mode_ch_in[c] != 3 || c >= L_cc_ch_in.size() || c >= L_cc_key_in.size())
        return;
    // A channel or key that did not arrive (controllers 15 and 35) is the note-on's own.
    if (L_cc_ch_in[c] >= 0 && L_cc_ch_in[c] < n_channels)
        ch_note = L_cc_ch_in[c];
    if (L_cc_key_in[c] >= 0 && L_cc_key_in[c] <= 127)
        key_note = L_cc_key_in[c];
}

void Tuning::Spend_channel_state(int ch) {
    const auto c = static_cast<size_t>(ch);
    if (ch < 0 || c >= L_mode_ch_in.size() || L_mode_ch_in[c] == 0)
        return;
    Reset_channel(ch);
}

void Tuning::If_note_on(int& ch_in, int& key_in, int vel, int& ch_out, int& key_out, double& dx,
                        std::vector<int>& L_n) {
    ch_out = -1;
    if (ch_in < 0 || ch_in >= n_channels) {
        Print_err() << "*** Error in Tuning::If_note_on(): ch_in=" << ch_in << " is not a MIDI channel."
                    << '\n';
        return;
    }
    // However the note-on ends, refused or played, what its channel was told
    // for it in another mode than the plain one is spent: left in coordinate
    // mode, the channel would play the next plain note-on as a stale copy of
    // this one, which nothing releases.
    struct Spend {
        Tuning& t;
        const int ch;
        ~Spend() { t.Spend_channel_state(ch); }
    } spend{*this, ch_in};
    if (p_quorvel == nullptr) {
        Print_err() << "*** Error in Tuning::If_note_on(): no lattice." << '\n';
        return;
    }
    const bool tables = static_cast<int>(L_mode_ch_in.size()) >= n_channels;

    // One view of the lattice for the whole decision, and the lookup of the
    // same note of this instance's source, under one hold of the lattice.
    int ch_found = -1, key_found = -1;
    {
        int ch_note = ch_in, key_note = key_in;
        Note_identity(ch_in, key_in, ch_note, key_note);
        auto lock = lattice_lock(*this);
        fill_view(*this);
        p_quorvel->get_ch_out_key_out(ch_note, key_note, ch_found, key_found, Source());
    }
    finish_view(*this);
    View_hold hold(*this, true);
    const double Xr = view.Xr;

    // A key of this source that already sounds is not started twice.
    if (ch_found != -1) {
        Print_out() << "Warning:  in  Tuning::If_note_on, ch_in=" << ch_in << " key_in=" << key_in
                    << ", already exists\n";
        return;
    }

    // Output channel, within the channels that exist.
    const int c_lo = std::max(ch_out_min, 0);
    const int c_hi = std::min(ch_out_max, n_channels - 1);
    int c_free = -1;
    for (int c = c_lo; c <= c_hi && c < static_cast<int>(L_ch_out_key.size()); ++c)
        if (L_ch_out_key[c] == -1) {
            c_free = c;
            break;
        }
    if (c_free == -1) {
        Print_err() << "*** Error in Tuning::If_note_on(): all channels out in [ch_out_min, ch_out_max]  are already "
                       "used. \n";
        return;
    }

    // The note's pitch, by the channel's mode: temperament (0), slide flute
    // (2) or received coordinates (3); any other mode tunes nothing.
    Note note;
    Lend_storage lend(view.note_L_n, note.L_n);
    note.pitch_n = -1.0;
    note.pitch_out = -1.0;
    note.pitch_in = -1.0;
    note.key_n = -1;
    note.ch_in = ch_in;
    note.key_in = key_in;
    note.lead = leader;
    // The instance's colour, which the user chooses for its notes on both
    // plots; with one input channel it is that channel's colour.
    note.col = col;
    double dis = 0.0;
    const int m = tables ? L_mode_ch_in[ch_in] : 0;
    const double dx_in = tables ? L_dx_ch_in[ch_in] : -10.0;

    if (m == 0) {
        note.key_n = key_in;
        note.pitch_n = fixed_pitch_in_view(*this, key_in, L_n, dis);
        note.pitch_out = note.pitch_n + (dx_in > -8.0 ? dx_in : 0.0);
    } else if (m == 2) {
        // Slide flute: the played pitch, between the two candidates around it.
        const double target = dx_in > -8.0 ? key_in + dx_in : static_cast<double>(key_in);
        note.pitch_in = target;
        int k = static_cast<int>(std::clamp(std::floor(target - Xr + view.key_min + 0.5), -1.0e6, 1.0e6));
        double pA = fixed_pitch_in_view(*this, k, L_n, dis);
        int keyA = k;
        double disA = dis;
        const int dir = pA > target ? -1 : 1;
        std::vector<int>& vB = view.v_next;
        double disB = 0.0;
        double pB = fixed_pitch_in_view(*this, k + dir, vB, disB);
        for (int steps = 0; (target - pB) * dir >= 0 && steps < max_slide_steps; ++steps) {
            pA = pB;
            L_n = vB;
            keyA = k + dir;
            disA = disB;
            k += dir;
            pB = fixed_pitch_in_view(*this, k + dir, vB, disB);
        }
        const int keyB = k + dir;

        Slide_pick A{pA, keyA, disA}, B{pB, keyB, disB};
        bool take_B = std::abs(pA - target) > std::abs(pB - target);
        if (p_slide != nullptr) {
            std::lock_guard<std::mutex> lock(p_slide->mutex());
            const int opt = p_slide->opt_slide_flute();
            if (opt == 0) {
                p_slide->set_slide(-1.0, -1.0, take_B ? pB : pA);
            } else if (opt == 1) {
                const double Dx = p_slide->compute_Dx(target);
                const double low = p_slide->convert_pos_to_pitch(p_slide->pos_max());
                p_slide->set_slide(low, low + Dx, take_B ? pB : pA);
            } else {
                const double Dx = p_slide->compute_Dx(target);
                const double Ar = p_slide->convert_pos_to_pitch(p_slide->pos_rest());
                const double lo = p_slide->convert_pos_to_pitch(p_slide->pos_max());
                const double hi = lo + Dx;
                const int pos_min = p_slide->pos_min();
                const int pos_max = p_slide->pos_max();
                int choice = 1;
                if (std::abs(pA - Ar) > std::abs(pB - Ar))
                    choice = 2;
                if (pA < lo || pA > hi)
                    choice = 2;
                if (pB < lo || pB > hi)
                    choice = 1;
                // A slide with no span reaches no pitch but its own.
                const bool no_span = !(Dx > 0.0);
                if (no_span || ((pA < lo || pA > hi) && (pB < lo || pB > hi)))
                    choice = 0;
                take_B = choice == 2;
                if (choice == 2)
                    choice = 1;
                const double chosen = take_B ? pB : pA;
                p_slide->set_slide(lo, hi, chosen);
                p_slide->set_pos_target(
                    choice == 1 ? static_cast<int>(std::trunc((chosen - lo) / Dx * (pos_min - pos_max) + pos_max))
                                : -1);
            }
        }
        const Slide_pick& pick = take_B ? B : A;
        if (take_B)
            L_n = vB;
        if (temperament != 0 && fp == 1) {
            // The walk may have taken the view again: the chosen point's vector
            // is read once more against the final one.
            double d = 0.0;
            fixed_pitch_in_view(*this, pick.key_n, L_n, d);
        }
        note.key_n = pick.key_n;
        dis = pick.dis;
        note.pitch_n = pick.pitch;
        note.pitch_out = pick.pitch;
        vel_last = vel;
        Mark_changed(carried_vel_last);
    } else if (m == 3) {
        // Coordinates received with the note. A coordinate that did not arrive
        // (-64) counts 0; a channel or key that did not arrive (controllers 15
        // and 35 missing) is the note-on's own; the leader flag is 0 or 1.
        std::vector<int>& cc = L_cc_Ln[ch_in];
        L_n.assign(cc.begin(), cc.end());
        for (int& x : L_n)
            if (x == -64)
                x = 0;
        if (static_cast<size_t>(ch_in) < L_cc_base.size()) {
            const std::vector<int>& base = L_cc_base[static_cast<size_t>(ch_in)];
            for (size_t i = 0; i < L_n.size() && i < base.size(); ++i)
                L_n[i] += base[i];
        }
        Remove_end_zeroes(L_n);
        Subtract_in_place(L_n, view.Ln_min);
        note.pitch_n = Xr + Pitch_x(L_n);
        note.pitch_out = dx_in > -8.0 ? key_in + dx_in : note.pitch_n;
        Note_identity(ch_in, key_in, note.ch_in, note.key_in);
        note.lead = L_cc_lead[ch_in] != 0 ? 1 : 0;
        note.key_n = key_in;
        vel_last = vel;
        Mark_changed(carried_vel_last);
    }

    // A key outside the MIDI range cannot be sent (a channel mode that
    // tunes nothing leaves the pitch at -1): the note is refused.
    const double k_out = std::floor(note.pitch_n + 0.5);
    if (!(k_out >= 0.0 && k_out <= 127.0)) {
        Print_err() << "*** Error in Tuning::If_note_on(): key_out=" << k_out << " out of range for ch_in=" << ch_in
                    << " key_in=" << key_in << ", note refused." << '\n';
        if (tables)
            L_dx_ch_in[ch_in] = -10.0;
        return;
    }
    key_out = static_cast<int>(k_out);
    dx = note.pitch_out - key_out;
    ch_out = c_free;

    note.vel = vel;
    note.L_n = L_n;
    note.dis = dis;
    note.ch_out = ch_out;
    note.key_out = key_out;

    // Another instance may have moved the reference since the view was
    // taken: the vector is brought to the present reference, so the note keeps
    // the point that was chosen.
    {
        auto lock = lattice_lock(*this);
        if (p_quorvel->Ln_min != view.Ln_min) {
            Add_in_place(note.L_n, view.Ln_min);
            Subtract_in_place(note.L_n, p_quorvel->Ln_min);
        }
        L_n.assign(note.L_n.begin(), note.L_n.end());
        Add_in_place(L_n, p_quorvel->Ln_min);
        p_quorvel->Add_note(note, Source(), struck_now);
    }

    // What the channel was told (its mode, bend and coordinates) applies to
    // one note-on only.
    L_ch_out_key[ch_out] = key_in;
    Reset_channel(ch_in);
    notes_changed = 1;
    ch_in = note.ch_in;
    key_in = note.key_in;
}

void Tuning::If_note_off(int ch_in, int key_in, int& ch_out, int& key_out) {
    ch_out = -1;
    key_out = -1;
    if (p_quorvel != nullptr) {
        auto lock = lattice_lock(*this);
        p_quorvel->Remove_note(ch_in, key_in, ch_out, key_out, Source());
    }
    if (ch_out == -1)
        Print_out() << "Beware, ch_out == -1, do'nt send message" << '\n';
    else if (ch_out >= 0 && ch_out < static_cast<int>(L_ch_out_key.size()))
        L_ch_out_key[ch_out] = -1;
    if (ch_in >= 0 && ch_in < static_cast<int>(L_mode_ch_in.size()))
        L_mode_ch_in[ch_in] = 0;
    notes_changed = 1;
}

// The player's state (source_state.h).
void Source_state::Make_tables()
{
    L_mode_ch_in.assign(channels, 0);
    L_cc_Ln.assign(channels, std::vector<int>(primes.size()));
    L_cc_ch_in.assign(channels, 0);
    L_cc_key_in.assign(channels, 0);
    L_cc_lead.assign(channels, 0);
    L_dx_ch_in.assign(channels, 0.0);
    L_cc_base.assign(channels, std::vector<int>(primes.size()));
    Reset();
}

void Source_state::Reset()
{
    for (int c = 0; c < static_cast<int>(L_mode_ch_in.size()); ++c)
        Reset_channel(c);
    ch_out_last = -1;
    force_breath = 0;
    vel_last = 50;
    breath_max = 0;
}

void Source_state::Reset_channel(int ch)
{
    const auto c = static_cast<size_t>(ch);
    if (ch < 0 || c >= L_mode_ch_in.size() || c >= L_cc_Ln.size() || c >= L_cc_ch_in.size()
        || c >= L_cc_key_in.size() || c >= L_cc_lead.size() || c >= L_dx_ch_in.size() || c >= L_cc_base.size())
        return;
    L_mode_ch_in[c] = 0;
    std::fill(L_cc_Ln[c].begin(), L_cc_Ln[c].end(), -64);
    L_cc_ch_in[c] = -1;
    L_cc_key_in[c] = -1;
    L_cc_lead[c] = 0;
    L_dx_ch_in[c] = -10.0;
    std::fill(L_cc_base[c].begin(), L_cc_base[c].end(), 0);
}

void Source_state::Swap_state(Source_state& other) noexcept
{
    L_mode_ch_in.swap(other.L_mode_ch_in);
    L_cc_Ln.swap(other.L_cc_Ln);
    L_cc_ch_in.swap(other.L_cc_ch_in);
    L_cc_key_in.swap(other.L_cc_key_in);
    L_cc_lead.swap(other.L_cc_lead);
    L_dx_ch_in.swap(other.L_dx_ch_in);
    L_cc_base.swap(other.L_cc_base);
    std::swap(ch_out_last, other.ch_out_last);
    std::swap(force_breath, other.force_breath);
    std::swap(vel_last, other.vel_last);
    std::swap(breath_max, other.breath_max);
}
