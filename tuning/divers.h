#pragma once

// Arithmetic of the lattice of tones: prime tables, lattice vectors (L_n),
// the rational AB, a little number theory and a few numeric helpers.
// Nothing here holds state beyond the global tables, and nothing locks.

#include <array>
#include <iosfwd>
#include <vector>

// The lattice axes, in order: a lattice vector's component i is the exponent
// of primes[i]; the power of 2 comes first.
inline constexpr std::array<int, 8> primes{2, 3, 5, 7, 11, 13, 17, 19};

// Size in semitones of one step along each axis: (12 / ln 2) * ln p, in that
// order of operations so that X_p[0] is exactly 12.0.
// Filled when the library is loaded: do not read it from another static initialiser.
extern const std::array<double, 8> X_p;

// Dissonance weight of one step along each axis: ln p.
extern const std::array<double, 8> Dis_p;

// MIDI controllers that carry the eight lattice coordinates of a note.
inline constexpr std::array<unsigned char, 8> code_Midi_Ln{21, 22, 23, 24, 53, 54, 55, 56};

//------------------------------------------------------------------------------
// Lattice vectors. Missing components count as 0; the additive operations
// return the normal form (no trailing zero, at least one component).

std::vector<int> operator+(const std::vector<int>& u, const std::vector<int>& v);
std::vector<int> operator-(const std::vector<int>& u, const std::vector<int>& v);
// u = u + v and u = u - v in place, to the same normal form: once u has room
// for the longer length nothing is allocated (the audio thread uses these).
void Add_in_place(std::vector<int>& u, const std::vector<int>& v);
void Subtract_in_place(std::vector<int>& u, const std::vector<int>& v);
void Remove_end_zeroes(std::vector<int>& v);
std::vector<int> Min(const std::vector<int>& u, const std::vector<int>& v);
std::vector<int> Max(const std::vector<int>& u, const std::vector<int>& v);
int Is_strictly_positive(const std::vector<int>& v);
// Equality up to octaves; pads both vectors with zeros to the longer length.
int Is_equal_mod_0(std::vector<int>& u, std::vector<int>& v);
// Unit steps from u towards v, highest prime first, the power of 2 never
// walked; pads both vectors with zeros to the longer length.
std::vector<std::vector<int>> Compute_path(std::vector<int>& u, std::vector<int>& v);
int Components_Ln(const std::vector<int>& v, int i0);
std::vector<std::vector<int>> operator+(const std::vector<std::vector<int>>& l1,
                                        const std::vector<std::vector<int>>& l2);

double Pitch_x(const std::vector<int>& v);
double Dis(const std::vector<int>& v);
// Dis(u - v) and Is_strictly_positive(u - v), to the last bit and with the
// same message, without making the difference.
double Dis_of_difference(const std::vector<int>& u, const std::vector<int>& v);
int Is_strictly_positive_difference(const std::vector<int>& u, const std::vector<int>& v);
double Dissonance(std::vector<int> v);

//------------------------------------------------------------------------------
// Rationals.

struct AB
{
    int a = 1;
    int b = 1;

    AB() = default;
    AB(int a_, int b_) : a(a_), b(b_) {}

    void Reduce();
    void Modulo_2();

    AB operator*(AB o) const;
    AB operator/(AB o) const;
    AB operator+(AB o) const;
    AB operator-(AB o) const;
    bool operator==(AB o) const;
    bool operator<(AB o) const;
    bool operator>(AB o) const;
};

double log(AB ab);
double pitch(AB ab);
double Dissonance(AB ab);
double Dissonance(int a, int b);

AB Convert_Ln_to_AB(const std::vector<int>& v);
int Convert_AB_to_Ln(int a, int b, std::vector<int>& L);
std::vector<int> AB_to_nAB(AB ab);
int decomp(int n, int m);
int decomp(AB ab, int m);

std::ostream& operator<<(std::ostream& os, const AB& ab);
std::istream& operator>>(std::istream& is, AB& ab);
std::ostream& operator<<(std::ostream& os, const std::vector<AB>& l);
std::ostream& operator<<(std::ostream& os, const std::vector<std::vector<AB>>& ll);

//------------------------------------------------------------------------------
// Number theory.

int pgcd(int a, int b);
long long pgcd(long long a, long long b, long long& x, long long& y);
int pgcd(int a, int b, int* x, int* y);
int pgcd(int a, int b, int c);
int ppcm(int a, int b);
int pgcd(const std::vector<int>& v);
int ppcm(const std::vector<int>& v);
void reduce(int& a, int& b);
void modulo_2(int& a, int& b);
int decomposition_facteurs_premiers(int n, std::vector<int>& v, int& rest);
int decomposition_facteurs_premiers(int a, int b, std::vector<int>& v, int& r1, int& r2);
int decomposition_facteurs_premiers(AB ab, std::vector<int>& v, int& r1, int& r2);
void prime_decomp_to_rationel(const std::vector<int>& Ln, int& N1, int& N2);
void Div_Euclid(int a, int b, int& q, int& r);
double modulo(double x, double m);

//------------------------------------------------------------------------------
// Numeric helpers on doubles.

double norm2_L2(const std::vector<double>& v);
int find_max(const std::vector<double>& v);
void permutte(double& x, double& y);
std::vector<std::vector<double>> zeros(int n, int m);
double normalise1(std::vector<std::vector<double>>& M);
