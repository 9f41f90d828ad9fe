/*
 * Implements the arithmetic of the tone lattice. Exponent vectors over the first eight primes
 * (power of 2 first) are added, compared, and turned into semitones and dissonance through the X_p
 * and Dis_p tables, and converted to and from the rational AB. Vector operations share padding
 * helpers that treat missing components as 0. Every fraction result (AB operators, reduce,
 * modulo_2) ends in pgcd, computed on 64-bit values.
 */
#include "tuning/divers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "tuning/print.h"

namespace
{
// Each entry is the semitone size of one prime step: for 3, 12 * ln 3 / ln 2 ≈ 19.02, a fifth plus
// an octave.
std::array<double, 8> make_X_p()
{
    std::array<double, 8> x{};
    for (size_t i = 0; i < primes.size(); ++i)
        x[i] = (12.0 / std::log(2.0)) * std::log(static_cast<double>(primes[i]));
    return x;
}

std::array<double, 8> make_Dis_p()
{
    std::array<double, 8> d{};
    for (size_t i = 0; i < primes.size(); ++i)
        d[i] = std::log(static_cast<double>(primes[i]));
    return d;
}

// Greatest common divisor of the magnitudes, so that a negative numerator
// (a difference of two ratios) still reduces to the right fraction.
long long gcd_abs(long long a, long long b)
{
    // Magnitudes only: the extended pgcd loops while b > 0, so a negative b would end it at once.
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    long long x = 0, y = 0;
    return pgcd(a, b, x, y);
}

// Fractions are formed in 64 bits so that the cross products of two int
// fractions cannot overflow before they are reduced.
AB make_reduced(long long a, long long b)
{
    const long long g = gcd_abs(a, b);
    // pgcd(0, 0) is 0, so 0/0 is returned as it stands; signs are kept, so (-6, 4) gives -3/2.
    if (g != 0)
    {
        a /= g;
        b /= g;
    }
    return AB(static_cast<int>(a), static_cast<int>(b));
}

bool fits_int(double x)
{
    // Checked in double before any cast, since converting an out-of-range double to int is
    // undefined.
    return x >= static_cast<double>(INT_MIN) && x <= static_cast<double>(INT_MAX);
}
} // namespace

const std::array<double, 8> X_p = make_X_p();
const std::array<double, 8> Dis_p = make_Dis_p();

//------------------------------------------------------------------------------
// Lattice vectors

void Remove_end_zeroes(std::vector<int>& v)
{
    // Stops at one component, so the origin is {0}, never empty.
    while (v.size() > 1 && v.back() == 0)
        v.pop_back();
}

namespace
{
// Component by component over the longer length, the shorter vector padded
// with zeros, in normal form: at least one component (two empty vectors, as
// a file may hold, make the origin {0}, as the lattice writes it).
template <class F>
std::vector<int> zip_padded(const std::vector<int>& u, const std::vector<int>& v, F f)
{
    const size_t n = std::max({ u.size(), v.size(), size_t{ 1 } });
    std::vector<int> r(n, 0);
    for (size_t i = 0; i < n; ++i)
        r[i] = f(i < u.size() ? u[i] : 0, i < v.size() ? v[i] : 0);
    Remove_end_zeroes(r);
    return r;
}
} // namespace

// {1, 2} + {0, -2} gives {1, 0}, returned as {1}.
std::vector<int> operator+(const std::vector<int>& u, const std::vector<int>& v)
{
    return zip_padded(u, v, [](int a, int b) { return a + b; });
}

std::vector<int> operator-(const std::vector<int>& u, const std::vector<int>& v)
{
    return zip_padded(u, v, [](int a, int b) { return a - b; });
}

namespace
{
template <class F>
void zip_padded_in_place(std::vector<int>& u, const std::vector<int>& v, F f)
{
    // v may be u itself: its size is read before u grows.
    const size_t nv = v.size();
    const size_t n = std::max(u.size(), nv);
    u.resize(n, 0);
    for (size_t i = 0; i < n; ++i)
        u[i] = f(u[i], i < nv ? v[i] : 0);
    Remove_end_zeroes(u);
}

// Component i of v, or 0 past its end.
int padded(const std::vector<int>& v, size_t i) { return i < v.size() ? v[i] : 0; }
} // namespace

void Add_in_place(std::vector<int>& u, const std::vector<int>& v)
{
    zip_padded_in_place(u, v, [](int a, int b) { return a + b; });
}

void Subtract_in_place(std::vector<int>& u, const std::vector<int>& v)
{
    zip_padded_in_place(u, v, [](int a, int b) { return a - b; });
}

// An empty operand yields the other one as it stands, not in normal form.
std::vector<int> Min(const std::vector<int>& u, const std::vector<int>& v)
{
    if (u.empty())
        return v;
    if (v.empty())
        return u;
    // Min({1}, {0, 2}) compares {1, 0} with {0, 2}, gives {0, 0} and returns {0}.
    return zip_padded(u, v, [](int a, int b) { return std::min(a, b); });
}

std::vector<int> Max(const std::vector<int>& u, const std::vector<int>& v)
{
    if (u.empty())
        return v;
    if (v.empty())
        return u;
    return zip_padded(u, v, [](int a, int b) { return std::max(a, b); });
}

int Is_strictly_positive(const std::vector<int>& v)
{
    // Scans from the highest prime down: the first non-zero component decides, so {5, -1} is not
    // positive; the zero vector gives 0.
    for (size_t i = v.size(); i-- > 0;)
    {
        if (v[i] > 0)
            return 1;
        if (v[i] < 0)
            return 0;
    }
    return 0;
}

namespace
{
void pad_to_same_length(std::vector<int>& u, std::vector<int>& v)
{
    const size_t n = std::max(u.size(), v.size());
    u.resize(n, 0);
    v.resize(n, 0);
}
} // namespace

int Is_equal_mod_0(std::vector<int>& u, std::vector<int>& v)
{
    pad_to_same_length(u, v);
    // Starts at 1, skipping the power of 2: {1, 1} and {-2, 1} are equal, both a fifth up to
    // octaves.
    for (size_t i = 1; i < u.size(); ++i)
        if (u[i] != v[i])
            return 0;
    return 1;
}

std::vector<std::vector<int>> Compute_path(std::vector<int>& u, std::vector<int>& v)
{
    pad_to_same_length(u, v);
    std::vector<std::vector<int>> path;
    path.push_back(u);
    std::vector<int> c = u;
    // Walks the highest axis first, down to axis 1; each step changes one component by one and
    // records a copy. u = {0, 0, 0}, v = {0, 1, -1} gives {0, 0, 0}, {0, 0, -1}, {0, 1, -1}. An
    // axis where u and v agree adds nothing, as x starts past v[k].
    for (size_t k = u.size(); k-- > 1;)
    {
        const int s = v[k] >= u[k] ? 1 : -1;
        // Stepped in 64 bits: an int step past INT_MAX would never end.
        for (long long x = static_cast<long long>(u[k]) + s; s > 0 ? x <= v[k] : x >= v[k]; x += s)
        {
            c[k] = static_cast<int>(x);
            path.push_back(c);
        }
    }
    return path;
}

int Components_Ln(const std::vector<int>& v, int i0)
{
    int sum = 0;
    // Sum of absolute components from index i0 on; a negative i0 counts from 0, and i0 = 1 leaves
    // out the power of 2.
    for (size_t i = static_cast<size_t>(std::max(i0, 0)); i < v.size(); ++i)
        sum += std::abs(v[i]);
    return sum;
}

// Concatenation: the vectors of l1, then those of l2, in order.
std::vector<std::vector<int>> operator+(const std::vector<std::vector<int>>& l1,
                                        const std::vector<std::vector<int>>& l2)
{
    std::vector<std::vector<int>> r;
    r.reserve(l1.size() + l2.size());
    r.insert(r.end(), l1.begin(), l1.end());
    r.insert(r.end(), l2.begin(), l2.end());
    return r;
}

double Pitch_x(const std::vector<int>& v)
{
    if (v.size() > X_p.size())
    {
        Print_out() << "Error in divers X(): size of L_n is too big: " << v.size() << '\n';
        return 0.0;
    }
    // {-1, 1}, the ratio 3/2, gives -12 + 19.02 = 7.02 semitones.
    double x = 0.0;
    for (size_t i = 0; i < v.size(); ++i)
        x += X_p[i] * v[i];
    return x;
}

double Dis(const std::vector<int>& v)
{
    if (v.size() > Dis_p.size())
    {
        Print_out() << "Error in  divers: size of L_n is too big: " << v.size() << '\n';
        return 0.0;
    }
    // {-1, 1} gives ln 2 + ln 3 = ln 6 ≈ 1.79, the same as Dissonance(3, 2).
    double d = 0.0;
    for (size_t i = 0; i < v.size(); ++i)
        d += Dis_p[i] * std::abs(v[i]);
    return d;
}

double Dis_of_difference(const std::vector<int>& u, const std::vector<int>& v)
{
    // The difference's normal form is as long as its last non-zero component.
    const size_t nu = u.size(), nv = v.size();
    const size_t n = std::max(nu, nv);
    int diff[Dis_p.size()] = {};
    // len starts at 1 so an all-zero difference counts as the normal form {0}. Components past the
    // table still set len, so a non-zero one there gives the same message as Dis.
    size_t len = 1;
    for (size_t i = 0; i < n; ++i)
    {
        const int d = (i < nu ? u[i] : 0) - (i < nv ? v[i] : 0);
        if (i < Dis_p.size())
            diff[i] = d;
        if (d != 0)
            len = i + 1;
    }
    if (len > Dis_p.size())
    {
        Print_out() << "Error in  divers: size of L_n is too big: " << len << '\n';
        return 0.0;
    }
    double d = 0.0;
    for (size_t i = 0; i < len; ++i)
        d += Dis_p[i] * std::abs(diff[i]);
    return d;
}

int Is_strictly_positive_difference(const std::vector<int>& u, const std::vector<int>& v)
{
    // Starts at the highest index of the longer vector, as Is_strictly_positive does on u - v.
    for (size_t i = std::max(u.size(), v.size()); i-- > 0;)
    {
        const int d = padded(u, i) - padded(v, i);
        if (d > 0)
            return 1;
        if (d < 0)
            return 0;
    }
    return 0;
}

double Dissonance(std::vector<int> v)
{
    // Components past the table are ignored rather than reported, unlike Dis.
    const size_t n = std::min(v.size(), Dis_p.size());
    double d = 0.0;
    for (size_t i = 0; i < n; ++i)
        d += Dis_p[i] * std::abs(v[i]);
    return d;
}

//------------------------------------------------------------------------------
// Rationals

void AB::Reduce()
{
    reduce(a, b);
}

void AB::Modulo_2()
{
    modulo_2(a, b);
}

AB AB::operator*(AB o) const
{
    // Products are taken in 64 bits, then reduced: 2/3 * 3/4 gives 6/12 and returns 1/2.
    return make_reduced(static_cast<long long>(a) * o.a, static_cast<long long>(b) * o.b);
}

AB AB::operator/(AB o) const
{
    return make_reduced(static_cast<long long>(a) * o.b, static_cast<long long>(b) * o.a);
}

AB AB::operator+(AB o) const
{
    // a/b + c/d = (a*d + b*c) / (b*d): 1/2 + 1/3 gives 5/6.
    return make_reduced(static_cast<long long>(a) * o.b + static_cast<long long>(b) * o.a,
                        static_cast<long long>(b) * o.b);
}

AB AB::operator-(AB o) const
{
    return make_reduced(static_cast<long long>(a) * o.b - static_cast<long long>(b) * o.a,
                        static_cast<long long>(b) * o.b);
}

bool AB::operator==(AB o) const
{
    // Equal as values, not as pairs: 2/4 == 1/2 holds without reducing either.
    return static_cast<long long>(a) * o.b == static_cast<long long>(b) * o.a;
}

bool AB::operator<(AB o) const
{
    // With positive denominators, a/b < c/d exactly when a*d < b*c.
    return static_cast<long long>(a) * o.b < static_cast<long long>(b) * o.a;
}

bool AB::operator>(AB o) const
{
    // The cross product of operator< with the sides swapped, so x > y agrees with y < x.
    return static_cast<long long>(b) * o.a < static_cast<long long>(a) * o.b;
}

double log(AB ab)
{
    return std::log(static_cast<double>(ab.a)) - std::log(static_cast<double>(ab.b));
}

double pitch(AB ab)
{
    // Semitones, 12 per ln 2: 3/2 gives about 7.02.
    return log(ab) * 12 / 0.6931471805599453;
}

double Dissonance(AB ab)
{
    return Dissonance(ab.a, ab.b);
}

double Dissonance(int a, int b)
{
    // ln a + ln b = ln(a*b): 3/2 gives ln 6 ≈ 1.79, the value Dis gives for {-1, 1}.
    return std::log(static_cast<double>(a)) + std::log(static_cast<double>(b));
}

AB Convert_Ln_to_AB(const std::vector<int>& v)
{
    AB r;
    if (v.size() > primes.size())
    {
        Print_out() << "Error in  Convert_Ln_to_AB(): size of L_n is too big: " << v.size() << '\n';
        // r is still the default 1/1.
        return r;
    }
    for (size_t i = 0; i < v.size(); ++i)
    {
        if (v[i] == 0)
            continue;
        // Positive exponents build the numerator, negative ones the denominator: {-1, 1} gives
        // 3/2, {2, 0, -1} gives 4/5.
        int& side = v[i] > 0 ? r.a : r.b;
        const double product = side * std::pow(static_cast<double>(primes[i]), std::abs(v[i]));
        // A ratio that an int cannot hold has no meaningful value here.
        if (!fits_int(product))
        {
            Print_out() << "Error in  Convert_Ln_to_AB(): ratio too big for an int" << '\n';
            return AB();
        }
        side = static_cast<int>(product);
    }
    return r;
}

int Convert_AB_to_Ln(int a, int b, std::vector<int>& L)
{
    // Zero would be divisible by every prime forever.
    if (a <= 0 || b <= 0)
    {
        Print_out() << "Error in  Convert_AB_to_Ln(): we need a>0 and b>0, a=" << a << " b=" << b
                    << '\n';
        return 0;
    }
    // Appends to L, one exponent per prime, and stops once both sides are 1: 3/2 appends {-1, 1},
    // 1/1 appends {0}. A factor above 19 runs through all eight primes and returns 0.
    for (int p : primes)
    {
        int na = 0, nb = 0;
        while (a % p == 0)
        {
            a /= p;
            ++na;
        }
        while (b % p == 0)
        {
            b /= p;
            ++nb;
        }
        L.push_back(na - nb);
        if (a == 1 && b == 1)
            return 1;
    }
    return 0;
}

std::vector<int> AB_to_nAB(AB ab)
{
    std::vector<int> v;
    int r1 = 1, r2 = 1;
    // v is the exponent difference in normal form; on a leftover factor the message is printed and
    // v still holds the part that was found.
    if (!decomposition_facteurs_premiers(ab, v, r1, r2))
        // AB's own operator, written out: it ends its line.
        Print_err() << "Error: fraction ab=" << ab.a << " " << ab.b << '\n'
                    << " gives  remainainders r1=" << r1 << " r2=" << r2 << " in geom/aritm::AB_to_nAB()" << '\n';
    return v;
}

int decomp(int n, int m)
{
    // 1 when n has no prime factor beyond the first m primes: decomp(12, 2) is 1, decomp(10, 2) is
    // 0. m = 0 returns 1 without checking.
    if (n <= 0)
        return 0;
    if (m == 0)
        return 1;
    for (int i = 0; i < static_cast<int>(primes.size()) && i < m; ++i)
        while (n % primes[i] == 0)
            n /= primes[i];
    return n == 1 ? 1 : 0;
}

int decomp(AB ab, int m)
{
    return decomp(ab.a, m) && decomp(ab.b, m) ? 1 : 0;
}

std::ostream& operator<<(std::ostream& os, const AB& ab)
{
    // Writes "a b" and ends the line with std::endl, which also flushes.
    os << ab.a << " " << ab.b << std::endl;
    return os;
}

std::istream& operator>>(std::istream& is, AB& ab)
{
    is >> ab.a >> ab.b;
    return is;
}

std::ostream& operator<<(std::ostream& os, const std::vector<AB>& l)
{
    // Each ratio as a/b followed by " , ", then one line end for the list.
    for (const AB& ab : l)
        os << ab.a << "/" << ab.b << " , ";
    os << std::endl;
    return os;
}

std::ostream& operator<<(std::ostream& os, const std::vector<std::vector<AB>>& ll)
{
    for (const auto& l : ll)
        os << l;
    os << std::endl;
    return os;
}

//------------------------------------------------------------------------------
// Number theory

long long pgcd(long long a, long long b, long long& x, long long& y)
{
    // Extended Euclid: returns g = gcd(a, b) and sets x, y with a*x + b*y = g. gcd(12, 8) gives g
    // = 4, x = 1, y = -1; with b = 0 it returns a, x = 1, y = 0.
    long long x0 = 1, y0 = 0, x1 = 0, y1 = 1;
    while (b > 0)
    {
        const long long q = a / b;
        const long long r = a % b;
        a = b;
        b = r;
        const long long xt = x0 - q * x1;
        x0 = x1;
        x1 = xt;
        const long long yt = y0 - q * y1;
        y0 = y1;
        y1 = yt;
    }
    x = x0;
    y = y0;
    return a;
}

int pgcd(int a, int b, int* x, int* y)
{
    long long xx = 0, yy = 0;
    const long long g = pgcd(static_cast<long long>(a), static_cast<long long>(b), xx, yy);
    // A null pointer skips that coefficient.
    if (x)
        *x = static_cast<int>(xx);
    if (y)
        *y = static_cast<int>(yy);
    return static_cast<int>(g);
}

int pgcd(int a, int b)
{
    // Non-negative through the magnitudes: pgcd(-6, 4) is 2.
    return static_cast<int>(gcd_abs(a, b));
}

int pgcd(int a, int b, int c)
{
    // pgcd(12, 18, 27) = pgcd(6, 9) = 3.
    return pgcd(pgcd(a, b), pgcd(b, c));
}

int ppcm(int a, int b)
{
    const int g = pgcd(a, b);
    // A zero operand gives 0; ppcm(4, 6) = 24 / 2 = 12, the product taken in 64 bits.
    if (g == 0)
        return 0;
    return static_cast<int>(static_cast<long long>(a) * b / g);
}

int pgcd(const std::vector<int>& v)
{
    // The divisor of no number at all: 0, which every fold leaves alone.
    if (v.empty())
        return 0;
    int g = v[0];
    for (size_t i = 1; i < v.size(); ++i)
        g = pgcd(g, v[i]);
    return g;
}

int ppcm(const std::vector<int>& v)
{
    // Empty gives 1, the neutral value of the fold.
    if (v.empty())
        return 1;
    int m = v[0];
    for (size_t i = 1; i < v.size(); ++i)
        m = ppcm(m, v[i]);
    return m;
}

void reduce(int& a, int& b)
{
    // 6/4 becomes 3/2; since the gcd is non-negative, each sign stays on its own side.
    const int g = pgcd(a, b);
    if (g == 0)
        return; // 0/0 stays 0/0
    a /= g;
    b /= g;
}

void modulo_2(int& a, int& b)
{
    if (a <= 0 || b <= 0)
        return; // no octave of a non-positive ratio
    if (a < b)
    {
        // Below 1: fold up by octaves, exactly, into [1, 2).
        long long aa = a;
        // 2/3: aa becomes 4, giving 4/3; a result too big for an int leaves the ratio unchanged.
        while (aa < b)
            aa *= 2;
        if (aa > INT_MAX)
            return;
        a = static_cast<int>(aa);
        reduce(a, b);
        return;
    }
    // n is the whole number of octaves in a/b, and b is multiplied by 2^n: 9/4 has log2 2.25 ≈
    // 1.17, n = 1, b = 8, giving 9/8. If b * 2^n would not fit an int, the ratio is left as it
    // was.
    const int n = static_cast<int>(std::trunc(std::log(static_cast<double>(a) / b) / std::log(2.0)));
    const double bb = b * std::pow(2.0, n);
    if (!fits_int(bb))
        return;
    b = static_cast<int>(bb);
    reduce(a, b);
}

int decomposition_facteurs_premiers(int n, std::vector<int>& v, int& rest)
{
    // Non-positive n returns 0 and leaves v and rest untouched.
    if (n <= 0)
        return 0;
    // One exponent per prime; rest is what no prime up to 19 divides. 60 gives {2, 1, 1, 0, 0, 0,
    // 0, 0} with rest 1; 46 gives rest 23 and returns 0.
    v.assign(primes.size(), 0);
    for (size_t i = 0; i < primes.size(); ++i)
        while (n % primes[i] == 0)
        {
            ++v[i];
            n /= primes[i];
        }
    rest = n;
    return rest == 1 ? 1 : 0;
}

int decomposition_facteurs_premiers(int a, int b, std::vector<int>& v, int& r1, int& r2)
{
    // Both sides are factored, v = va - vb in normal form, and the remainders reduced: 3/46 gives
    // r1 = 1, r2 = 23 and returns 0.
    std::vector<int> va, vb;
    int ra = a, rb = b;
    decomposition_facteurs_premiers(a, va, ra);
    decomposition_facteurs_premiers(b, vb, rb);
    v = va - vb;
    r1 = ra;
    r2 = rb;
    reduce(r1, r2);
    return r1 == 1 && r2 == 1 ? 1 : 0;
}

int decomposition_facteurs_premiers(AB ab, std::vector<int>& v, int& r1, int& r2)
{
    return decomposition_facteurs_premiers(ab.a, ab.b, v, r1, r2);
}

void prime_decomp_to_rationel(const std::vector<int>& Ln, int& N1, int& N2)
{
    // Both start at 1, so a vector too long for the table leaves 1/1.
    N1 = 1;
    N2 = 1;
    if (Ln.size() > primes.size())
    {
        Print_out() << "tableau primes pas assez grand dans prime_decomp_to_rationel(vector<int> &Ln,int &N1,int &N2)"
                    << '\n';
        return;
    }
    // {-1, 1} gives N1 = 3, N2 = 2.
    for (size_t i = 0; i < Ln.size(); ++i)
        for (int k = 0; k < std::abs(Ln[i]); ++k)
            (Ln[i] > 0 ? N1 : N2) *= primes[i];
}

void Div_Euclid(int a, int b, int& q, int& r)
{
    // b <= 0 prints and leaves q and r unchanged.
    if (b <= 0)
    {
        Print_out() << "Error: we need b>0 in  Div_Euclid()" << '\n';
        return;
    }
    q = a / b;
    r = a % b;
    // Moves a negative remainder into [0, b): -7 by 3 gives q = -3, r = 2 rather than -2 and -1.
    if (a < 0 && r < 0)
    {
        r += b;
        q -= 1;
    }
}

double modulo(double x, double m)
{
    if (m == 0.0)
        return x; // nothing to fold by
    // The result takes the sign of m: modulo(-1, 12) is 11, modulo(25, 12) is 1.
    return x - m * std::floor(x / m);
}

//------------------------------------------------------------------------------
// Numeric helpers

double norm2_L2(const std::vector<double>& v)
{
    // Squared Euclidean norm; no square root is taken.
    double s = 0.0;
    for (double x : v)
        s += x * x;
    return s;
}

int find_max(const std::vector<double>& v)
{
    // The first index of the largest value, as ties keep the earlier index; an empty vector gives
    // 0.
    double best = -100000;
    int i_best = 0;
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] > best)
        {
            best = v[i];
            i_best = static_cast<int>(i);
        }
    return i_best;
}

void permutte(double& x, double& y)
{
    std::swap(x, y);
}

std::vector<std::vector<double>> zeros(int n, int m)
{
    // An n by m matrix of zeros, or an empty one when either size is not positive.
    if (n <= 0 || m <= 0)
        return {};
    return std::vector<std::vector<double>>(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(m), 0.0));
}

double normalise1(std::vector<std::vector<double>>& M)
{
    if (M.empty())
        return 0.0;
    // Each column is divided by the sum of its absolute values, with the column count taken from
    // the first row; a column summing to 0 is left alone. {1, -3} becomes {0.25, -0.75}. The
    // return value is always 0.
    const size_t n_col = M[0].size();
    for (size_t j = 0; j < n_col; ++j)
    {
        double s = 0.0;
        for (const auto& row : M)
            if (j < row.size()) // a ragged matrix has no entry there
                s += std::abs(row[j]);
        if (s == 0.0)
            continue;
        for (auto& row : M)
            if (j < row.size())
                row[j] /= s;
    }
    return 0.0;
}
