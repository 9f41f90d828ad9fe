/*
 * Checks the numeric groundwork of the tuning code: the per-prime step and dissonance tables,
 * integer vectors of prime exponents (index 0 is the octave), AB fractions, and the number-theory
 * and matrix helpers. Vector results are compared after the library's trimming of trailing zeros,
 * so {3,0,0} and {3} are the same point. Capture holds back what the library prints, so error
 * messages can be compared word for word and a call can be shown to print nothing. Each test
 * builds its own values and only reads the shared tables, so the tests need no order.
 */
#include "tuning/divers.h"

#include "common/capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <cmath>
#include <sstream>

using V = std::vector<int>;

TEST(LatticeTables, PrimeStepsAreComputedInTheStatedOrder)
{
    // Compared with ==: the loop's formula must come back to exactly 12 for prime 2, or every
    // octave step would carry a rounding error.
    EXPECT_EQ(X_p[0], 12.0); // exactly, not merely close
    // The known values are 12·log2 of 3, of 5 and of 19 (the eighth prime): 19.02, 27.86 and 50.98
    // semitones.
    EXPECT_DOUBLE_EQ(X_p[1], 19.019550008653876);
    EXPECT_DOUBLE_EQ(X_p[2], 27.863137138648348);
    EXPECT_DOUBLE_EQ(X_p[7], 50.97513016132303);
    for (size_t i = 0; i < primes.size(); ++i)
    {
        // Bitwise equality pins the order of operations, (12/log 2)·log p; 12·log p/log 2 can
        // differ in the last bit.
        EXPECT_EQ(X_p[i], (12.0 / std::log(2.0)) * std::log(static_cast<double>(primes[i]))) << i;
        EXPECT_EQ(Dis_p[i], std::log(static_cast<double>(primes[i]))) << i;
    }
}

TEST(LatticeVectors, SumAndDifferenceAreTrimmed)
{
    struct Case { V u, v; bool plus; V expected; };
    // Shorter sides are padded with zeros and the result is trimmed, but a zero result keeps one
    // entry: {1,2}+{-1,-2} gives {0}, not {}.
    const Case cases[] = {
        {{1, 2}, {-1, -2}, true, {0}},
        {{0, 0, 3}, {0, 0, 3}, false, {0}},
        {{1}, {0, 0, 1}, true, {1, 0, 1}},
        {{0, 0, 0, 0}, {0}, true, {0}},
        {{2, -1}, {0, 0, 0, 2}, false, {2, -1, 0, -2}},
        {{-1, 1}, {}, true, {-1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.plus ? c.u + c.v : c.u - c.v, c.expected);

    V w{3, 0, 0};
    Remove_end_zeroes(w);
    EXPECT_EQ(w, V{3});
}

// The in-place forms the audio thread uses give what the operators give, to
// the last bit, whatever the lengths, trailing zeros or sharing.
TEST(LatticeVectors, InPlaceFormsMatchTheOperators)
{
    // The cases include empty sides, trailing zeros, and a length of nine, one entry past the
    // eight primes the measures know.
    const std::pair<V, V> cases[] = {
        {{1, 2}, {-1, -2}},
        {{0, 0, 3}, {0, 0, 3}},
        {{1}, {0, 0, 1}},
        {{0, 0, 0, 0}, {0}},
        {{2, -1}, {0, 0, 0, 2}},
        {{-1, 1}, {}},
        {{}, {4, 0, -3}},
        {{-7, 3, 1, 0, 2, -1, 1, 1}, {2, -1, 0, 1, 0, 0, -2, 1}},
        {{3, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {1}},
        {{0, 0, 0, 0, 0, 0, 0, 0, 5}, {0, 1}}, // a difference past the eighth prime
        {{0, 1, 0, 0, 0, 0, 0, 0, 5}, {0, 0, 0, 0, 0, 0, 0, 0, 5}},
    };
    for (const auto& [u, v] : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(u) + " " + ::testing::PrintToString(v));
        V sum = u, difference = u;
        Add_in_place(sum, v);
        Subtract_in_place(difference, v);
        EXPECT_EQ(sum, u + v);
        EXPECT_EQ(difference, u - v);
        // Both orders are tried, since Dis_of_difference(a,b) must equal Dis(a-b) to the last bit
        // and print the same text; the nine-entry difference prints Dis's error message.
        for (const auto& [a, b] : {std::pair{u, v}, std::pair{v, u}})
        {
            // The reference message is read out before the second Capture starts, so the two texts
            // are compared separately.
            Capture expected_text;
            const double expected = Dis(a - b);
            const std::string expected_out = expected_text.out();
            Capture text;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(Dis_of_difference(a, b)), std::bit_cast<std::uint64_t>(expected));
            EXPECT_EQ(text.out(), expected_out);
            EXPECT_EQ(Is_strictly_positive_difference(a, b), Is_strictly_positive(a - b));
        }
    }
    // The output and the argument are the same vector here: w-w must give {0} and x+x must double
    // x, even though each element is read as it is written.
    V w{2, -1, 3};
    Subtract_in_place(w, w);
    EXPECT_EQ(w, V{0});
    V x{2, -1, 3};
    Add_in_place(x, x);
    EXPECT_EQ(x, (V{4, -2, 6}));
}

TEST(LatticeVectors, MinMaxCopyAnEmptySideUntrimmed)
{
    // An empty side returns the other side untrimmed. Otherwise the result is trimmed element by
    // element: Min({1,2},{0,0,5}) is {0,0,0}, trimmed to {0}.
    EXPECT_EQ(Min({}, {1, 0}), (V{1, 0}));
    EXPECT_EQ(Max({1, 0}, {}), (V{1, 0}));
    EXPECT_EQ(Max({1, -2}, {0, 3, 0}), (V{1, 3}));
    EXPECT_EQ(Min({1, -2}, {0, 3, 0}), (V{0, -2}));
    EXPECT_EQ(Min({1, 2}, {0, 0, 5}), (V{0}));
}

TEST(LatticeVectors, OrderAndOctaveEquality)
{
    // In these cases the sign of the last nonzero entry decides: {-5,0,1} and {-5,1,0} are
    // positive, {5,-1} is not. Zero and empty are not positive.
    EXPECT_EQ(Is_strictly_positive({5, -1}), 0);
    EXPECT_EQ(Is_strictly_positive({-5, 0, 1}), 1);
    EXPECT_EQ(Is_strictly_positive({-5, 1, 0}), 1);
    EXPECT_EQ(Is_strictly_positive({0}), 0);
    EXPECT_EQ(Is_strictly_positive({0, 0}), 0);
    EXPECT_EQ(Is_strictly_positive({}), 0);

    V u{3, 1}, v{-2, 1, 0};
    // Equality ignores the octave entry: {3,1} and {-2,1,0} agree once u is padded to v's length.
    // That padding is a side effect on the argument.
    EXPECT_EQ(Is_equal_mod_0(u, v), 1);
    EXPECT_EQ(u, (V{3, 1, 0})); // padded in place
    V a{0, 1}, b{0, 1, 1};
    EXPECT_EQ(Is_equal_mod_0(a, b), 0);
}

TEST(LatticeVectors, PathWalksHighestPrimeFirstAndNeverTheOctave)
{
    // Each point differs from the one before by one unit, and the start point is included. The
    // highest index moves first (index 2 from 0 to 2), then index 1 (to -1). The octave entry 5 is
    // never walked, so there are 4 points.
    V u{0, 0, 0}, v{5, -1, 2};
    const auto path = Compute_path(u, v);
    const std::vector<V> expected{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, -1, 2}};
    EXPECT_EQ(path, expected);

    V same{4, 1}, other{-3, 1, 0};
    const auto single = Compute_path(same, other);
    // Vectors equal except for the octave give a path of just the start point, padded.
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0], (V{4, 1, 0})); // both padded in place
    EXPECT_EQ(same, (V{4, 1, 0}));

    V from{0, 2, -1}, to{0};
    EXPECT_EQ(Compute_path(from, to).back(), (V{0, 0, 0}));
    // From {0,2,-1} to {0}: one step on index 2 and two on index 1, plus the start, gives 4
    // points.
    EXPECT_EQ(Compute_path(from, to).size(), 4u);

    V near_max{0, INT_MAX - 1}, at_max{0, INT_MAX};
    const auto end_steps = Compute_path(near_max, at_max);
    // The last step lands on INT_MAX itself, so the counter must stop there and not increment past
    // it.
    ASSERT_EQ(end_steps.size(), 2u); // ends at the last int, no wrap-around
    EXPECT_EQ(end_steps[1], at_max);
}

TEST(LatticeVectors, ComponentsAndListConcatenation)
{
    // Sums absolute values from the given index: from 1, |−2|+|3| = 5; from 0, 12; from past the
    // end, 0.
    EXPECT_EQ(Components_Ln({7, -2, 3}, 1), 5);
    EXPECT_EQ(Components_Ln({7, -2, 3}, 0), 12);
    EXPECT_EQ(Components_Ln({7, -2, 3}, 3), 0);
    const std::vector<V> l1{{1}}, l2{{0, 1}, {2}};
    EXPECT_EQ(l1 + l2, (std::vector<V>{{1}, {0, 1}, {2}}));
}

TEST(LatticeMeasures, PitchAndDissonance)
{
    // {-1,1} is 3/2: −12 + 19.02 = 7.02 semitones. Its dissonance is the sum of |exponent|·log p,
    // here log 2 + log 3.
    EXPECT_DOUBLE_EQ(Pitch_x({-1, 1}), 7.019550008653876);
    EXPECT_DOUBLE_EQ(Dis({-1, 1}), std::log(2.0) + std::log(3.0));
    EXPECT_DOUBLE_EQ(Pitch_x({-2, 0, 1}), 3.863137138648348);
    EXPECT_EQ(Pitch_x({0}), 0.0);
    EXPECT_DOUBLE_EQ(Dissonance(V{-1, 1}), Dis({-1, 1}));

    const V nine{0, 0, 0, 0, 0, 0, 0, 1, 1};
    Capture cap;
    // With more than eight entries, Pitch_x and Dis return 0 and print an error each. Dissonance
    // instead reads only the first eight entries, so it silently gives Dis_p[7].
    EXPECT_EQ(Pitch_x(nine), 0.0);
    EXPECT_EQ(Dis(nine), 0.0);
    EXPECT_EQ(cap.out(), "Error in divers X(): size of L_n is too big: 9\n"
                         "Error in  divers: size of L_n is too big: 9\n");
    // Dissonance counts only the eight axes, silently.
    const std::string before = cap.out();
    EXPECT_DOUBLE_EQ(Dissonance(nine), Dis_p[7]);
    EXPECT_EQ(cap.out(), before);
}

TEST(Rationals, ConversionsToAndFromLatticeVectors)
{
    AB r = Convert_Ln_to_AB({-2, 0, 1});
    EXPECT_EQ(r.a, 5);
    EXPECT_EQ(r.b, 4);

    V L;
    EXPECT_EQ(Convert_AB_to_Ln(5, 4, L), 1);
    EXPECT_EQ(L, (V{-2, 0, 1}));

    V L1;
    EXPECT_EQ(Convert_AB_to_Ln(1, 1, L1), 1);
    EXPECT_EQ(L1, V{0});

    // 23 lies outside the eight primes, so the call returns 0 and leaves eight zero entries.
    V L23;
    EXPECT_EQ(Convert_AB_to_Ln(23, 1, L23), 0);
    EXPECT_EQ(L23, V(8, 0));

    V Lapp{9};
    // The result is appended after the existing {9}, so callers must clear L themselves.
    EXPECT_EQ(Convert_AB_to_Ln(3, 2, Lapp), 1);
    EXPECT_EQ(Lapp, (V{9, -1, 1})); // appended, never cleared

    for (const V& v : {V{-1, 1}, V{3, -1, 0, 0, 0, 0, 0, 1}, V{0, 2, -1, 1}})
    {
        const AB ab = Convert_Ln_to_AB(v);
        V back;
        EXPECT_EQ(Convert_AB_to_Ln(ab.a, ab.b, back), 1);
        EXPECT_EQ(back, v);
    }
}

TEST(Rationals, ConversionErrors)
{
    Capture cap;
    AB r = Convert_Ln_to_AB(V(9, 1));
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.b, 1);
    EXPECT_EQ(cap.out(), "Error in  Convert_Ln_to_AB(): size of L_n is too big: 9\n");

    // A ratio beyond an int is refused rather than converted out of range.
    r = Convert_Ln_to_AB({0, 0, 0, 0, 0, 0, 0, 9});
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.b, 1);

    // A zero argument is divisible by every prime: it must not loop.
    V L;
    EXPECT_EQ(Convert_AB_to_Ln(0, 3, L), 0);
    EXPECT_EQ(Convert_AB_to_Ln(3, 0, L), 0);
    EXPECT_TRUE(L.empty());

    // 46/3 factors as 2·23 over 3. The exponents of 2 and 3 come back as {1,-1}, and the leftover
    // 23 and 1 are reported on stderr.
    const V v = AB_to_nAB(AB(46, 3));
    EXPECT_EQ(v, (V{1, -1}));
    EXPECT_EQ(cap.err(), "Error: fraction ab=46 3\n gives  remainainders r1=23 r2=1 in geom/aritm::AB_to_nAB()\n");
    EXPECT_EQ(AB_to_nAB(AB(15, 8)), (V{-3, 1, 1}));
}

TEST(Rationals, ArithmeticReducesAndComparesExactly)
{
    const AB s = AB(1, 2) + AB(1, 3);
    EXPECT_EQ(s.a, 5);
    EXPECT_EQ(s.b, 6);
    EXPECT_TRUE(AB(2, 4) == AB(1, 2));
    EXPECT_TRUE(AB(2, 3) < AB(3, 4));
    EXPECT_TRUE(AB(3, 4) > AB(2, 3));
    EXPECT_FALSE(AB(2, 3) > AB(2, 3));

    const AB p = AB(2, 3) * AB(3, 4);
    EXPECT_EQ(p.a, 1);
    EXPECT_EQ(p.b, 2);
    const AB q = AB(3, 2) / AB(9, 8);
    EXPECT_EQ(q.a, 4);
    EXPECT_EQ(q.b, 3);

    // A negative difference keeps its value when reduced.
    const AB d = AB(1, 3) - AB(1, 2);
    EXPECT_EQ(d.a, -1);
    EXPECT_EQ(d.b, 6);

    // Cross products beyond an int still compare and reduce correctly.
    EXPECT_TRUE(AB(INT_MAX, 3) > AB(INT_MAX - 1, 3));
    // 65536·3 · 3·65536 overflows an int before reducing; the test requires the result 1/1
    // regardless.
    const AB big = AB(65536, 3) * AB(3, 65536);
    EXPECT_EQ(big.a, 1);
    EXPECT_EQ(big.b, 1);

    AB z(0, 0);
    z.Reduce(); // no divisor to divide by: left as it is
    EXPECT_EQ(z.a, 0);
    EXPECT_EQ(z.b, 0);

    AB def;
    EXPECT_EQ(def.a, 1);
    EXPECT_EQ(def.b, 1);
}

TEST(Rationals, OctaveFolding)
{
    struct Case { int a, b, ea, eb; };
    // Folds the ratio into [1,2) by powers of two: 3/1→3/2, 8/1→1/1, 1/3→4/3. A zero numerator has
    // no octave and is left alone.
    const Case cases[] = {
        {3, 1, 3, 2}, {5, 1, 5, 4}, {9, 1, 9, 8}, {8, 1, 1, 1}, {3, 2, 3, 2}, {15, 2, 15, 8},
        {1, 3, 4, 3}, {2, 5, 8, 5}, // below 1: folded up
        {0, 5, 0, 5},               // no octave to fold
    };
    for (const auto& c : cases)
    {
        AB r(c.a, c.b);
        r.Modulo_2();
        EXPECT_EQ(r.a, c.ea) << c.a << "/" << c.b;
        EXPECT_EQ(r.b, c.eb) << c.a << "/" << c.b;
    }
}

TEST(Rationals, LogPitchDissonance)
{
    EXPECT_DOUBLE_EQ(log(AB(3, 2)), std::log(3.0) - std::log(2.0));
    EXPECT_NEAR(pitch(AB(3, 2)), 7.019550008653876, 1e-12);
    EXPECT_DOUBLE_EQ(pitch(AB(2, 1)), 12.0);
    // The dissonance of a/b is log(a·b): log 6 for 3/2, log 20 for 5/4.
    EXPECT_DOUBLE_EQ(Dissonance(AB(3, 2)), std::log(6.0));
    EXPECT_DOUBLE_EQ(Dissonance(5, 4), std::log(20.0));
}

TEST(Rationals, TextForms)
{
    std::ostringstream os;
    os << AB(3, 2);
    EXPECT_EQ(os.str(), "3 2\n");

    std::ostringstream ol;
    // The expected strings fix the exact separators and newlines that file readers rely on.
    ol << std::vector<AB>{AB(1, 2), AB(5, 4)};
    EXPECT_EQ(ol.str(), "1/2 , 5/4 , \n");

    std::ostringstream oll;
    oll << std::vector<std::vector<AB>>{{AB(1, 2)}, {}};
    EXPECT_EQ(oll.str(), "1/2 , \n\n\n");

    std::istringstream is("  7\n 4 ");
    AB r;
    is >> r;
    EXPECT_EQ(r.a, 7);
    EXPECT_EQ(r.b, 4);
}

TEST(NumberTheory, DivisorsAndMultiples)
{
    EXPECT_EQ(pgcd(12, 18), 6);
    EXPECT_EQ(pgcd(7, 0), 7);
    EXPECT_EQ(pgcd(0, 7), 7);
    // The gcd is positive for a negative argument. The empty vector gives the neutral elements,
    // gcd 0 and lcm 1.
    EXPECT_EQ(pgcd(-4, 6), 2);
    EXPECT_EQ(pgcd(12, 18, 8), 2);
    EXPECT_EQ(ppcm(4, 6), 12);
    EXPECT_EQ(ppcm(0, 0), 0); // no division by a zero divisor
    EXPECT_EQ(pgcd(V{12, 18, 30}), 6);
    EXPECT_EQ(ppcm(V{4, 6, 10}), 60);
    EXPECT_EQ(pgcd(V{}), 0);
    EXPECT_EQ(ppcm(V{}), 1);

    long long x = 0, y = 0;
    // The extended forms also return Bézout coefficients, so 240x + 46y = 2.
    EXPECT_EQ(pgcd(240LL, 46LL, x, y), 2);
    EXPECT_EQ(240 * x + 46 * y, 2);
    int xi = 0, yi = 0;
    EXPECT_EQ(pgcd(99, 78, &xi, &yi), 3);
    EXPECT_EQ(99 * xi + 78 * yi, 3);

    int a = 12, b = 18;
    reduce(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    a = 0;
    b = 0;
    reduce(a, b);
    EXPECT_EQ(a, 0);
    a = 9;
    b = 1;
    modulo_2(a, b);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(b, 8);
}

TEST(NumberTheory, EuclideanDivisionAndModulo)
{
    struct Case { int a, b, q, r; };
    // The remainder always lies in [0,b): −7 = 3·(−3) + 2.
    for (const Case& c : {Case{-7, 3, -3, 2}, Case{7, 3, 2, 1}, Case{-6, 3, -2, 0}, Case{0, 5, 0, 0}})
    {
        int q = 99, r = 99;
        Div_Euclid(c.a, c.b, q, r);
        EXPECT_EQ(q, c.q) << c.a << "/" << c.b;
        EXPECT_EQ(r, c.r) << c.a << "/" << c.b;
    }
    Capture cap;
    int q = 11, r = 22;
    Div_Euclid(5, 0, q, r);
    Div_Euclid(5, -2, q, r);
    EXPECT_EQ(q, 11);
    EXPECT_EQ(r, 22);
    // A divisor of zero or less only prints an error and leaves q and r as they were.
    EXPECT_EQ(cap.out(), "Error: we need b>0 in  Div_Euclid()\nError: we need b>0 in  Div_Euclid()\n");

    EXPECT_DOUBLE_EQ(modulo(-0.5, 12.0), 11.5);
    EXPECT_DOUBLE_EQ(modulo(25.0, 12.0), 1.0);
    EXPECT_EQ(modulo(7.5, 0.0), 7.5); // no division by zero
}

TEST(NumberTheory, PrimeDecompositions)
{
    // 45 = 3²·5 needs the first three primes, so the answer with two is 0.
    EXPECT_EQ(decomp(45, 3), 1);
    EXPECT_EQ(decomp(45, 2), 0);
    EXPECT_EQ(decomp(0, 5), 0);
    EXPECT_EQ(decomp(7, 0), 1);
    EXPECT_EQ(decomp(19 * 17, 8), 1);
    EXPECT_EQ(decomp(AB(9, 10), 3), 1);
    EXPECT_EQ(decomp(AB(9, 14), 3), 0);

    V v;
    int rest = 0;
    EXPECT_EQ(decomposition_facteurs_premiers(360, v, rest), 1);
    // 360 = 2³·3²·5. The exponents fill all eight entries, and rest 1 means nothing is left over.
    EXPECT_EQ(v, (V{3, 2, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rest, 1);
    EXPECT_EQ(decomposition_facteurs_premiers(2 * 23, v, rest), 0);
    EXPECT_EQ(rest, 23);
    V kept{4};
    rest = 5;
    // Zero is not factored: the call returns 0 and leaves v and rest untouched.
    EXPECT_EQ(decomposition_facteurs_premiers(0, kept, rest), 0);
    EXPECT_EQ(kept, V{4});
    EXPECT_EQ(rest, 5);

    int r1 = 0, r2 = 0;
    EXPECT_EQ(decomposition_facteurs_premiers(AB(5, 4), v, r1, r2), 1);
    EXPECT_EQ(v, (V{-2, 0, 1}));
    EXPECT_EQ(decomposition_facteurs_premiers(46, 69, v, r1, r2), 1);
    EXPECT_EQ(v, (V{1, -1}));
    EXPECT_EQ(r1, 1); // 23 and 23 reduce together
    EXPECT_EQ(r2, 1);

    int N1 = 0, N2 = 0;
    prime_decomp_to_rationel({-2, 0, 1}, N1, N2);
    EXPECT_EQ(N1, 5);
    EXPECT_EQ(N2, 4);
    Capture cap;
    prime_decomp_to_rationel(V(9, 1), N1, N2);
    EXPECT_EQ(cap.out(),
              "tableau primes pas assez grand dans prime_decomp_to_rationel(vector<int> &Ln,int &N1,int &N2)\n");
}

TEST(NumericHelpers, VectorsAndMatrices)
{
    // Gives the index of the first maximum, so the tie in {1,5,2,5} gives 1. The empty vector
    // gives 0.
    EXPECT_EQ(find_max({-200000, 3, 3}), 1);
    EXPECT_EQ(find_max({}), 0);
    EXPECT_EQ(find_max({-200000, -300000}), 0);
    EXPECT_EQ(find_max({1, 5, 2, 5}), 1);
    // This is the squared norm: 3² + 4² = 25, not 5.
    EXPECT_EQ(norm2_L2({3, 4}), 25.0);

    double x = 1, y = 2;
    permutte(x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);

    EXPECT_EQ(zeros(2, 3), (std::vector<std::vector<double>>(2, std::vector<double>(3, 0.0))));
    EXPECT_TRUE(zeros(0, 3).empty());
    EXPECT_TRUE(zeros(2, -1).empty());

    std::vector<std::vector<double>> M{{1, 0, -2}, {3, 0, 2}};
    normalise1(M);
    // Each column is divided by the sum of its absolute values. Column 0 sums to 1 + 3 = 4, giving
    // 0.25 and 0.75. Column 2 gives −0.5 and 0.5. The all-zero column is left at 0.
    EXPECT_EQ(M, (std::vector<std::vector<double>>{{0.25, 0, -0.5}, {0.75, 0, 0.5}}));

    std::vector<std::vector<double>> empty;
    normalise1(empty);
    EXPECT_TRUE(empty.empty());

    // A short row has no entry in the later columns: skipped, not overrun.
    std::vector<std::vector<double>> ragged{{1, 1}, {1}};
    normalise1(ragged);
    EXPECT_EQ(ragged, (std::vector<std::vector<double>>{{0.5, 1}, {0.5}}));
}
