/*
 * Tests the byte encodings that carry tuning data in MIDI. A pitch offset dx becomes a 14-bit
 * pitch-wheel value and is turned back again. A vector of integers becomes a run of 7-bit bytes
 * and is decoded back. The pitch-wheel functions are checked at exact points, past both ends of
 * the range and over a sweep. The vector functions are checked with fixed bytes, round trips,
 * malformed input and runs long enough to overflow.
 */
#include "tuning/quorvel.h"

#include "common/capture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>

using Bytes = std::vector<unsigned char>;

TEST(PitchBend, OffsetToDataBytes)
{
    // Expected bytes follow 8192 + 4096·dx with the offset truncated toward zero, split as value =
    // msb·128 + lsb. For example, -0.14 gives 8192 - 573.44, which is kept as 7619 = 59·128 + 67,
    // that is 0x3B and 0x43.
    struct Case { double dx; int lsb, msb; };
    const Case cases[] = {
        {0.0, 0, 64},
        {0.5, 0, 80},     // 10240
        {-0.25, 0, 56},   // 7168
        {0.0001, 0, 64},  // 4096 * 0.0001 truncates to 0
        {-0.14, 0x43, 0x3B},
        {1.999755859375, 127, 127},
        {-2.0, 0, 0},
        // Past the bend range: the end of the range, never a status byte.
        {2.0, 127, 127},
        {7.5, 127, 127},
        {-2.5, 0, 0},
        {-40.0, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0, 64},
        {std::numeric_limits<double>::infinity(), 127, 127},
    };
    for (const auto& c : cases)
    {
        // Both outputs start at -1 so that a call leaving either one unset fails the checks.
        int lsb = -1, msb = -1;
        convert_dx_to_PitchWheel(c.dx, lsb, msb);
        EXPECT_EQ(lsb, c.lsb) << c.dx;
        EXPECT_EQ(msb, c.msb) << c.dx;
    }
    // Sweeps in steps of 0.013 over four times the bend range; every output must be a 7-bit data
    // byte.
    for (double dx = -8.0; dx <= 8.0; dx += 0.013)
    {
        int lsb = -1, msb = -1;
        convert_dx_to_PitchWheel(dx, lsb, msb);
        ASSERT_TRUE(lsb >= 0 && lsb < 0x80 && msb >= 0 && msb < 0x80) << dx;
    }
}

TEST(PitchBend, ValueToOffsetAndClampedValue)
{
    // The inverse is (value - 8192) / 4096, so 16383 gives 8191/4096, just under 2, and 0 gives
    // exactly -2.
    EXPECT_EQ(convert_PitchWheel_to_dx(16383), 1.999755859375);
    EXPECT_EQ(convert_PitchWheel_to_dx(0), -2.0);
    EXPECT_EQ(convert_PitchWheel_to_dx(8192), 0.0);

    // Only the conversions that saturate write to the error text, so the in-range calls before the
    // first check must leave it empty.
    Capture cap;
    EXPECT_EQ(convert_pitch_to_midi_wheel(1.0), 12288);
    EXPECT_EQ(convert_pitch_to_midi_wheel(-0.14), 7619);
    EXPECT_EQ(cap.err(), "");
    // Values past ±2 clamp to 16383 or 0, and each one prints one saturation line with its dx.
    EXPECT_EQ(convert_pitch_to_midi_wheel(3.0), 16383);
    EXPECT_EQ(convert_pitch_to_midi_wheel(-2.5), 0);
    EXPECT_EQ(cap.err(), "Error: saturation of Pitch_Wheel, dx = 3\n"
                         "Error: saturation of Pitch_Wheel, dx = -2.5\n");
}

TEST(CoordinateBytes, EncodingOfAVector)
{
    // Each component is a sign byte (1 for negative, 0 otherwise), then its magnitude in base-64
    // digits lowest first, then the end byte 112. So 64 becomes 0, 1, 112, and 0 has no digits at
    // all.
    std::vector<int> L{-4, 3, 0, 64};
    // Starting non-empty shows that the output replaces what the vector held.
    Bytes bytes{9, 9};
    convert_Ln_to_MIDIseq(L, bytes);
    EXPECT_EQ(bytes, (Bytes{1, 4, 112, 0, 3, 112, 0, 112, 0, 0, 1, 112}));
}

TEST(CoordinateBytes, EncodeDecodeRoundTrip)
{
    // Includes the empty vector and both ends of the int range, as INT_MAX and -INT_MAX.
    for (std::vector<int> L : {std::vector<int>{}, std::vector<int>{0}, std::vector<int>{-4, 3, -2, 1, 1000, -2000, 12345678},
                               std::vector<int>{INT_MAX, -INT_MAX, 63, -64, 4095, 4096}})
    {
        Bytes bytes;
        convert_Ln_to_MIDIseq(L, bytes);
        for (unsigned char b : bytes)
            EXPECT_LT(b, 0x80);
        // The single element shows that decoding replaces the vector rather than appending to it.
        std::vector<int> back{5};
        convert_MIDIseq_to_Ln(bytes, back);
        EXPECT_EQ(back, L);
    }
}

TEST(CoordinateBytes, Decoding)
{
    struct Case { Bytes bytes; std::vector<int> L; };
    // The first case reads 1 + 1·64 = 65 with a negative sign. Bytes after the last end byte form
    // no component and are dropped, so {1, 2, 112, 0, 7} gives only -2.
    const Case cases[] = {
        {{0, 5, 112, 1, 1, 1, 112}, {5, -65}},
        {{0, 5}, {}},          // unterminated component ignored
        {{1, 2, 112, 0, 7}, {-2}},
    };
    for (const auto& c : cases)
    {
        Bytes b = c.bytes;
        std::vector<int> L;
        convert_MIDIseq_to_Ln(b, L);
        EXPECT_EQ(L, c.L);
    }

    Capture cap;
    // A sign byte other than 0 or 1 is reported on the captured output, and the component is still
    // decoded, here as 3.
    Bytes bad{7, 3, 112};
    std::vector<int> L;
    convert_MIDIseq_to_Ln(bad, L);
    EXPECT_EQ(L, std::vector<int>{3});
    EXPECT_EQ(cap.out(), "error in convert_MIDIseq_to_Ln(), sign = \x07? should be 0,1\n");

    // More digits than an int holds: held at the int range.
    Bytes long_run(1, 0);
    // A sign byte of 0 followed by twenty digits of 63.
    long_run.insert(long_run.end(), 20, 63);
    long_run.push_back(112);
    convert_MIDIseq_to_Ln(long_run, L);
    EXPECT_EQ(L, std::vector<int>{INT_MAX});

    // Runs long enough for 64^i to become infinite: a zero digit there must
    // not turn the value into not-a-number, whatever comes before it.
    struct Long_case { unsigned char sign; size_t zeros_before; unsigned char digit; size_t zeros_after; int expected; };
    // 64^171 is 2^1026, past the largest double, so each of these runs reaches digits whose power
    // is infinite.
    const Long_case long_cases[] = {
        {0, 170, 0, 1, 0},           // 172 zero digits, the last one at 64^171
        {5, 173, 0, 0, 0},           // a wrong sign byte, then 173 zero digits
        {1, 0, 9, 400, -9},          // the value's only digit first, zeros far beyond
        {0, 300, 1, 0, INT_MAX},     // a digit past infinity holds at the int range
        {1, 300, 1, 5, -INT_MAX},
    };
    for (const auto& c : long_cases)
    {
        Bytes b{c.sign};
        b.insert(b.end(), c.zeros_before, 0);
        b.push_back(c.digit);
        b.insert(b.end(), c.zeros_after, 0);
        b.push_back(MIDIseq_end);
        convert_MIDIseq_to_Ln(b, L);
        EXPECT_EQ(L, std::vector<int>{c.expected}) << "sign " << int(c.sign) << ", " << c.zeros_before << " zeros";
    }
}

TEST(CoordinateBytes, SelfTestPrintsTheSameVectorTwice)
{
    std::ostringstream os;
    // Test_convert_MIDIseq writes a fixed seven-element vector before encoding and again after
    // decoding, so both printouts must match the same text.
    Test_convert_MIDIseq(os);
    const std::string v = "vector<T>, size=7\n-4\n3\n-2\n1\n1000\n-2000\n12345678\n";
    EXPECT_EQ(os.str(), "For the test, the next two list should be identical\nLn=" + v + "\nLn2=" + v + "\n");
}
