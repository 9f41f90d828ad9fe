// The table of rational candidates of the adaptive temperament.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "tuning/print.h"
#include "tuning/table_builder.h"
#include "tuning/tuning.h"

TR_fraction TR[TR_capacity];
int TR_size = 0;

namespace {
// Several engines may build at once now that builds run outside the engine
// locks; the shared scratch copy is only written under this.
std::mutex mtx_TR;
} // namespace

int cmp(const void* p, const void* q) {
    const TR_fraction& x = *static_cast<const TR_fraction*>(p);
    const TR_fraction& y = *static_cast<const TR_fraction*>(q);
    return x.a * y.b > y.a * x.b ? 1 : -1;
}

bool Compare(TR_fraction lhs, TR_fraction rhs) { return lhs.a * rhs.b < rhs.a * lhs.b; }

// Below 0 the search would look for fractions of powers of two only and never
// fill a semitone; above 5 there is no such lattice.
static bool Clamp_i_dim(int& i_dim) {
    if (i_dim >= 0 && i_dim <= 5)
        return false;
    const int asked = i_dim;
    i_dim = i_dim < 0 ? 0 : 5;
    Print_out() << "Tuning::Create_rational_table(): i_dim = " << asked << " is out of [0, 5], set to " << i_dim
                << '\n';
    return true;
}

Rational_table Tuning::Build_rational_table(int i_dim, int verbose) {
    Rational_table t;
    Clamp_i_dim(i_dim);
    if (verbose >= 1)
        Print_out() << "Tuning::Create_rational_table(), i_dim = " << i_dim << '\n';
    int dim = i_dim + 2;
    if (i_dim == 0)
        dim = 8;
    int M = 20;
    if (dim == 3 && M > 4)
        M = 4;
    else if (dim == 4 && M > 15)
        M = 15;
    t.M = M;
    const int size = M * 264;
    std::vector<TR_fraction> tr(static_cast<size_t>(size));
    int i = 0;
    for (int j = -132; j <= 131; ++j) {
        const double r = pow(2, j / 12.0);
        // Kept as a product and not pow(2, (j + 1) / 12.0): at an octave the
        // product can land just above the power of two, which then stands in
        // two adjacent semitones; the table's layout (M entries per semitone)
        // depends on it.
        const double rp = r * pow(2, 0.08333333333333333);
        // The trace of one semitone leaves as one text.
        Print trace(2);
        if (verbose >= 1)
            trace << "\n k=" << j << ", r=" << r << ", rp=" << rp << ", \n";
        int k = 0;
        if (r <= 1) {
            for (int b = 1; k < M; ++b) {
                int a = static_cast<int>(std::floor(r * b));
                while (rp * b > a && k < M) {
                    if (a >= r * b && pgcd(a, b) == 1 && decomp(a, dim) == 1 && decomp(b, dim) == 1) {
                        if (verbose >= 1)
                            trace << "|  i=" << i << " ->  a/b=" << a << "/" << b << " ";
                        tr[static_cast<size_t>(i)] = {a, b};
                        ++i;
                        ++k;
                    }
                    ++a;
                }
            }
        } else {
            for (int a = 1; k < M; ++a) {
                int b = static_cast<int>(std::floor(a / rp));
                while (a / r >= b && k < M) {
                    if (!(a / rp >= b) && pgcd(a, b) == 1 && decomp(a, dim) == 1 && decomp(b, dim) == 1) {
                        if (verbose >= 1)
                            trace << " a/b=" << a << "/" << b;
                        tr[static_cast<size_t>(i)] = {a, b};
                        ++i;
                        ++k;
                    }
                    ++b;
                }
            }
        }
    }
    qsort(tr.data(), static_cast<size_t>(size), sizeof(TR_fraction), cmp);
    t.L_TR.reserve(static_cast<size_t>(size));
    for (const TR_fraction& f : tr) {
        std::vector<int> L;
        Convert_AB_to_Ln(f.a, f.b, L);
        t.L_TR.push_back(std::move(L));
    }
    t.L_TR_pitch.reserve(t.L_TR.size());
    for (const std::vector<int>& v : t.L_TR)
        t.L_TR_pitch.push_back(Pitch_x(v));
    {
        std::lock_guard<std::mutex> lock(mtx_TR);
        std::copy(tr.begin(), tr.end(), TR);
        TR_size = size;
    }
    if (verbose >= 1)
        Print_out() << "end of Tuning::Create_rational_table(), dim = " << dim << '\n';
    return t;
}

void Tuning::Swap_rational_table(Rational_table& t) {
    std::swap(M, t.M);
    L_TR.swap(t.L_TR);
    L_TR_pitch.swap(t.L_TR_pitch);
    // The choice's kept dissonances belong to the old table.
    ++view.memo_gen;
}

void Tuning::Create_rational_table() {
    Clamp_i_dim(i_dim);
    Rational_table t = Build_rational_table(i_dim, verbose);
    {
        std::lock_guard<std::mutex> lock(mtx_tuning);
        Swap_rational_table(t);
    }
    // The old table is freed here, outside the lock.
}

void Tuning::Start_table_builder() {
    if (table_builder == nullptr)
        table_builder = std::make_unique<Rational_table_builder>(*this);
}

void Tuning::Request_rational_table(int dim) {
    Clamp_i_dim(dim);
    if (table_builder != nullptr) {
        table_builder->Request(dim, verbose);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mtx_tuning);
        if (i_dim == dim)
            return;
    }
    Rational_table t = Build_rational_table(dim, verbose);
    std::lock_guard<std::mutex> lock(mtx_tuning);
    if (i_dim != dim) {
        i_dim = dim;
        Swap_rational_table(t);
    }
}

bool Tuning::Wait_rational_table(int ms) {
    return table_builder == nullptr || table_builder->Wait_idle(ms);
}
