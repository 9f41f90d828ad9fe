#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

#include "common/capture.h"
#include "tuning/tuning.h"

namespace {

std::string AB_text(std::vector<int> v) {
    AB ab = Convert_Ln_to_AB(v);
    return std::to_string(ab.a) + "/" + std::to_string(ab.b);
}

TEST(RationalTable, SizePerLatticeDimension) {
    struct Case {
        int i_dim, M, size;
    };
    for (Case c : {Case{0, 20, 5280}, Case{1, 4, 1056}, Case{2, 15, 3960}, Case{3, 20, 5280}, Case{4, 20, 5280},
                   Case{5, 20, 5280}}) {
        Rational_table t = Tuning::Build_rational_table(c.i_dim);
        EXPECT_EQ(t.M, c.M) << c.i_dim;
        EXPECT_EQ(static_cast<int>(t.L_TR.size()), c.size) << c.i_dim;
        EXPECT_EQ(TR_size, c.size);
    }
}

// Each block of M entries belongs to one semitone, in increasing value, only
// the allowed primes, starting with 1/1 at semitone 0.
TEST(RationalTable, BlocksHoldTheirSemitoneInIncreasingPitch) {
    for (int i_dim : {0, 1, 2, 4}) {
        SCOPED_TRACE(i_dim);
        Rational_table t = Tuning::Build_rational_table(i_dim);
        const int dim = i_dim == 0 ? 8 : i_dim + 2;
        EXPECT_EQ(t.L_TR[static_cast<size_t>(132 * t.M)], std::vector<int>{0});
        double last = -1e9;
        for (size_t k = 0; k < t.L_TR.size(); ++k) {
            const std::vector<int>& v = t.L_TR[k];
            const double p = Pitch_x(v);
            const int j = static_cast<int>(k) / t.M - 132;
            ASSERT_GE(p, j - 1e-9) << k;
            ASSERT_LE(p, j + 1 + 1e-9) << k;  // a power of two may close the block below it
            ASSERT_GE(p, last - 1e-9) << k;
            // The pitch made with the table is the one the search would make.
            ASSERT_EQ(t.L_TR_pitch[k], p) << k;
            last = p;
            ASSERT_LE(static_cast<int>(v.size()), dim) << k;
        }
        ASSERT_EQ(t.L_TR_pitch.size(), t.L_TR.size());
        EXPECT_LT(Pitch_x(t.L_TR.front()), -131.0);
        EXPECT_GE(Pitch_x(t.L_TR.back()), 131.0);
    }
}

// The search takes the fractions of a semitone below the reference by
// denominator, above it by numerator; its trace shows the order found.
std::vector<std::string> Found_in_semitone(int i_dim, int j) {
    Capture_stderr();
    Capture_stdout();
    Tuning::Build_rational_table(i_dim, 1);
    Captured_stdout();
    const std::string err = Captured_stderr();
    const std::string head = "\n k=" + std::to_string(j) + ",";
    size_t from = err.find(head);
    EXPECT_NE(from, std::string::npos);
    size_t to = err.find("\n k=", from + head.size());
    std::string block = err.substr(from, to == std::string::npos ? std::string::npos : to - from);
    std::vector<std::string> found;
    std::regex re("a/b=([0-9]+/[0-9]+)");
    for (std::sregex_iterator it(block.begin(), block.end(), re), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

TEST(RationalTable, SearchOrderOfTheFractionsFound) {
    using L = std::vector<std::string>;
    EXPECT_EQ(Found_in_semitone(1, 0), (L{"1/1", "25/24", "81/80", "128/125"}));
    EXPECT_EQ(Found_in_semitone(1, 7), (L{"3/2", "25/16", "125/81", "128/81"}));
    EXPECT_EQ(Found_in_semitone(1, -1), (L{"24/25", "80/81", "125/128", "128/135"}));
    EXPECT_EQ(Found_in_semitone(4, 0),
              (L{"1/1", "21/20", "22/21", "25/24", "26/25", "27/26", "28/27", "33/32", "36/35", "40/39",
                 "45/44", "49/48", "50/49", "55/52", "55/54", "56/55", "64/63", "65/63", "65/64", "66/65"}));
    EXPECT_EQ(Found_in_semitone(4, 7),
              (L{"3/2", "11/7", "14/9", "20/13", "25/16", "32/21", "39/25", "49/32", "50/33", "52/33", "54/35",
                 "55/36", "63/40", "65/42", "75/49", "77/50", "81/52", "84/55", "91/60", "98/65"}));
}

TEST(RationalTable, SortedBlockHoldsTheSameFractions) {
    Rational_table t = Tuning::Build_rational_table(1);
    std::vector<std::string> block;
    for (int k = 0; k < 4; ++k)
        block.push_back(AB_text(t.L_TR[static_cast<size_t>((132 + 7) * 4 + k)]));
    EXPECT_EQ(block, (std::vector<std::string>{"3/2", "125/81", "25/16", "128/81"}));
}

// Semitone 59 ends just above 32/1 in floating point, so 32/1 closes it and
// opens semitone 60 as well; the blocks still keep M entries each.
TEST(RationalTable, PowerOfTwoAtAnOctaveStandsInTwoBlocks) {
    for (int i_dim : {1, 4}) {
        Rational_table t = Tuning::Build_rational_table(i_dim);
        const std::vector<int> v32{5}, v128{-7};
        EXPECT_EQ(std::count(t.L_TR.begin(), t.L_TR.end(), v32), 2) << i_dim;
        EXPECT_EQ(t.L_TR[static_cast<size_t>((60 + 132) * t.M)], v32) << i_dim;
        EXPECT_EQ(t.L_TR[static_cast<size_t>((60 + 132) * t.M - 1)], v32) << i_dim;
        EXPECT_EQ(t.L_TR[static_cast<size_t>((-84 + 132) * t.M)], v128) << i_dim;
        // 2/1 closes no block: semitone 11 ends exactly on it.
        EXPECT_EQ(std::count(t.L_TR.begin(), t.L_TR.end(), std::vector<int>{1}), 1) << i_dim;
    }
}

TEST(RationalTable, RebuildGivesTheSameTable) {
    Tuning t(0, 0);
    const std::vector<std::vector<int>> before = t.L_TR;
    t.i_dim = 1;
    t.af_i_dim();
    EXPECT_EQ(t.M, 4);
    EXPECT_EQ(t.L_TR.size(), 1056u);
    // The pitches the search reads follow the table they were made with.
    EXPECT_EQ(t.L_TR_pitch.size(), 1056u);
    t.i_dim = 4;
    t.af_i_dim();
    EXPECT_EQ(t.L_TR, before);
}

TEST(RationalTable, OrderingOfFractions) {
    TR_fraction half{1, 2}, third{1, 3}, two_quarters{2, 4};
    EXPECT_EQ(cmp(&half, &third), 1);
    EXPECT_EQ(cmp(&third, &half), -1);
    EXPECT_EQ(cmp(&half, &two_quarters), -1);
    EXPECT_TRUE(Compare(third, half));
    EXPECT_FALSE(Compare(half, two_quarters));
}

// A rebuild swaps the new table in under the engine mutex; a note-on that
// holds the mutex always sees a whole table.
TEST(RationalTableThreads, RebuildWhileNotesReadTheTable) {
    Tuning t(0, 1);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            std::lock_guard<std::mutex> lock(t.mtx_tuning);
            const size_t n = t.L_TR.size();
            ASSERT_EQ(n, static_cast<size_t>(t.M) * 264);
            ASSERT_EQ(t.L_TR[132 * static_cast<size_t>(t.M)], std::vector<int>{0});
        }
    });
    for (int round = 0; round < 6; ++round) {
        t.i_dim = round % 3;
        t.Create_rational_table();
    }
    done = true;
    reader.join();
}

} // namespace
