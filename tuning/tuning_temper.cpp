// Fixed temperaments: the built-in list, normalisation, pitch of a key, and
// moving the temperament on the lattice.
#include <algorithm>
#include <climits>
#include <cmath>

#include "tuning/print.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

using Ln = std::vector<int>;
using Temper = std::vector<Ln>;

bool sort_Ln(const std::vector<int>& a, const std::vector<int>& b) { return Pitch_x(a) < Pitch_x(b); }

void Tuning::Compute_Ln0(std::vector<std::vector<int>>& T) {
    for (Ln& v : T) {
        if (v.empty())
            v.push_back(0);
        // A hand-written vector far from the octave would take one loop turn
        // per octave: jump close to it first, the loops below finish exactly.
        const double p = Pitch_x(v);
        if (p < -24.0 || p > 24.0) {
            const double n = v[0] - std::floor(p / 12.0);
            if (n < INT_MIN || n > INT_MAX) {
                Print_out() << "Tuning::Compute_Ln0(): a vector lies too far from the octave, left as it is"
                            << '\n';
                continue;
            }
            v[0] = static_cast<int>(n);
        }
        while (Pitch_x(v) < 0)
            v[0] += 1;
        while (Pitch_x(v) > 12)
            v[0] -= 1;
    }
    // Stable, so that vectors of one pitch (written with more or fewer zeros)
    // keep their order and a list read back is the list written.
    std::stable_sort(T.begin(), T.end(), sort_Ln);
}

void Tuning::Construct_temperaments() {
    // Some are written with arbitrary powers of 2 and in any order: the
    // normalisation brings each into one octave, sorted by pitch.
    const std::vector<std::pair<const char*, Temper>> built_in = {
        {"Harmonic",
         {{0}, {-4, 0, 0, 0, 0, 0, 1}, {-3, 2}, {-4, 0, 0, 0, 0, 0, 0, 1}, {-2, 0, 1}, {-4, 1, 0, 1},
          {-3, 0, 0, 0, 1}, {-1, 1}, {-4, 0, 2}, {-3, 0, 0, 0, 0, 1}, {-2, 0, 0, 1}, {-3, 1, 1}}},
        {"Septicemie",
         {{0, -3, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 0}, {0, -1, -1, 0}, {0, 0, -1, 0}, {0, 1, -1, 0},
          {0, 2, -1, 0}, {0, 1, -1, -1}, {0, 1, -1, 1}, {0, 0, 0, 1}, {0, -1, 0, 1}, {0, -1, -1, -1}}},
        {"Cube",
         {{0}, {0, 0, 1, 1}, {-3, 2}, {0, 2, 1, 1}, {-2, 0, 1}, {0, 1, 0, 1}, {-5, 2, 1}, {-1, 1},
          {0, 1, 1, 1}, {0, 0, 0, 1}, {-3, 1, 1}, {0, 2, 0, 1}}},
        {"Zarlino",
         {{0}, {4, -1, -1}, {-3, 2}, {1, 1, -1}, {-2, 0, 1}, {2, -1}, {-5, 2, 1}, {-1, 1}, {3, 0, -1},
          {0, -1, 1}, {0, 2, -1}, {-3, 1, 1}}},
        {"Zarlino 3-7",
         {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 1}, {0, 2, 0, 1},
          {0, -1, 0, 1}, {0, 0, 0, -1}, {0, 1, 0, -1}, {0, 2, 0, -1}, {0, -1, 0, -1}}},
        {"Double star",
         {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, -1, 0, 0}, {0, 1, 0, -1}, {0, 0, 0, -1}, {0, 1, 1, 0},
          {0, 0, 1, 0}, {0, 1, 0, 1}, {0, 0, 0, 1}, {0, 1, -1, 0}, {0, 0, -1, 0}}},
        {"Pythagore",
         {{0}, {8, -5}, {-3, 2}, {5, -3}, {-6, 4}, {2, -1}, {-9, 6}, {-1, 1}, {7, -4}, {-4, 3}, {4, -2},
          {-7, 5}}},
        {"Charme",
         {{0}, {-11, 7}, {-3, 2}, {-10, 5, 1}, {-6, 4}, {-17, 11}, {-9, 6}, {-1, 1}, {-12, 8}, {-4, 3},
          {-11, 6, 1}, {-7, 5}}},
    };
    L_temperament_names.push_back("Adaptative");
    L_temperaments.push_back({});
    for (const auto& [name, written] : built_in) {
        Temper T = written;
        Compute_Ln0(T);
        L_temperament_names.push_back(name);
        L_temperaments.push_back(std::move(T));
    }
}

// An index past the list (restored state, a shorter list loaded from a file)
// or an entry without its twelve notes would be read out of range: fall back
// to the adaptive temperament and say so.
bool Tuning::Check_temperament() {
    const int n = static_cast<int>(L_temperaments.size());
    if (temperament < 0 || temperament >= n) {
        Print_out() << "Tuning: temperament " << temperament << " is not in the list of " << n
                    << " temperaments, the adaptive one is used" << '\n';
        temperament = 0;
        return false;
    }
    if (temperament != 0 && L_temperaments[static_cast<size_t>(temperament)].size() != 12) {
        Print_out() << "Tuning: temperament " << temperament << " has "
                    << L_temperaments[static_cast<size_t>(temperament)].size()
                    << " notes instead of 12, the adaptive one is used" << '\n';
        temperament = 0;
        return false;
    }
    return true;
}

double Tuning::Get_pitch(int key, std::vector<int>& L_n, double& dis) {
    Check_temperament();
    if (temperament == 0) {
        int spare = 0;
        return Choose_pitch(key, N_keys, L_n, dis, spare);
    }
    // The reference as it is now, into kept storage: a note-on on the audio
    // thread places keys of a fixed temperament without allocating.
    double X0 = 60.0;
    Ln& Ln_min_copy = view.Ln_now;
    Ln_min_copy.assign(1, 0);
    if (p_quorvel != nullptr) {
        std::unique_lock<std::mutex> lock(mtx_quorvel, std::defer_lock);
        if (fp == 1)
            lock.lock();
        X0 = p_quorvel->X0;
        Ln_min_copy.assign(p_quorvel->Ln_min.begin(), p_quorvel->Ln_min.end());
    }
    int q = 0, r = 0;
    Div_Euclid(key - key_ref, 12, q, r);
    L_n = L_temperaments[static_cast<size_t>(temperament)][static_cast<size_t>(r)];
    L_n[0] += q;
    dis = Dis(L_n);
    Add_in_place(L_n, Ln_ref);
    const double pitch = X0 + Pitch_x(L_n);
    Subtract_in_place(L_n, Ln_min_copy);
    return pitch;
}

void Tuning::Temperament_shift(std::vector<int>& v) {
    Ln_ref = Ln_ref + v;
    for (size_t i = 0; i < v.size() && i < X_p.size(); ++i)
        key_ref += v[i] * static_cast<int>(std::lround(X_p[i]));
    while (key_ref < 60) {
        v = {1};
        Ln_ref = Ln_ref + v;
        key_ref += 12;
    }
    while (key_ref > 71) {
        v = {-1};
        Ln_ref = Ln_ref + v;
        key_ref -= 12;
    }
    Mark_changed(carried_Ln_ref);
    Mark_changed(carried_key_ref);
    Redraw();
    Manager_flag();
}

void Tuning::n3p_shift() {
    Ln v{0, 1};
    Temperament_shift(v);
}
void Tuning::n3m_shift() {
    Ln v{0, -1};
    Temperament_shift(v);
}
void Tuning::n5p_shift() {
    Ln v{0, 0, 1};
    Temperament_shift(v);
}
void Tuning::n5m_shift() {
    Ln v{0, 0, -1};
    Temperament_shift(v);
}
void Tuning::n7p_shift() {
    Ln v{0, 0, 0, 1};
    Temperament_shift(v);
}
void Tuning::n7m_shift() {
    Ln v{0, 0, 0, -1};
    Temperament_shift(v);
}

void Tuning::Center_Temperament() {
    Print_out() << "Tuning::Center_Temperament()" << '\n';
    if (p_quorvel != nullptr) {
        std::unique_lock<std::mutex> lock(mtx_quorvel, std::defer_lock);
        if (fp == 1)
            lock.lock();
        Ln_ref = p_quorvel->Ln_min;
    }
    key_ref = key_min;
    Mark_changed(carried_Ln_ref);
    Mark_changed(carried_key_ref);
    Redraw();
    Manager_flag();
}
