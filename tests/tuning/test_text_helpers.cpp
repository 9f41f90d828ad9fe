/*
 * Tests the small text and date helpers. The forms of prochain skip a stream past '=', past a
 * marker string or up to a character, and report a miss. Vectors of int are written as a "size="
 * header with one value per line, and read back with a bounded count. The Decompose functions
 * split strings on a character or a string. The date stamps read a clock that tests can replace.
 */
#include "tuning/STL.h"

#include "common/capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

using Strings = std::vector<std::string>;

// prochain(is, 0) consumes up to and including the first '=' and returns 1, leaving the value for
// the next extraction; with no '=' it returns 0. A '=' as the last character still counts as
// found, with nothing left after it.
TEST(TokenReaders, SkipPastEquals)
{
    std::istringstream is("size = 3\n4 5 6\n");
    EXPECT_EQ(prochain(is, 0), 1);
    int n = 0;
    is >> n;
    EXPECT_EQ(n, 3);

    std::istringstream none("abc");
    EXPECT_EQ(prochain(none, 0), 0);

    std::istringstream last("x=");
    EXPECT_EQ(prochain(last, 0), 1);
    EXPECT_FALSE(last >> n);

    // With 1 as the second argument the search is traced on standard output; a miss is reported on
    // standard error.
    Capture cap;
    std::istringstream verbose("a =1");
    EXPECT_EQ(prochain(verbose, 1), 1);
    EXPECT_EQ(cap.out(), "STL, prochain()\na='=' has been found.\n");
    std::istringstream verbose_none("ab");
    EXPECT_EQ(prochain(verbose_none, 1), 0);
    EXPECT_EQ(cap.err(), " fichiers :: prochain(). erreur : fin de fichier et = non trouvee..\n");
}

// After a mismatch, matching resumes with the next character and does not retry the one that broke
// the partial match. So in "aab" the second a fails against b and is lost, and "ab" is not found.
// On a match the stream stops right after the marker.
TEST(TokenReaders, MarkerMatching)
{
    struct Case { const char* text; const char* marker; int found; const char* rest; };
    const Case cases[] = {
        {"Dx Date: year = 2024", "Date", 1, ": year = 2024"},
        {"xDaDate: year = 2024", "Date", 0, ""}, // the D that broke "Da" is not tried again
        {"aab", "ab", 0, ""},
        {"aaab", "aab", 0, ""},
        {"xxab:", "ab", 1, ":"},
        {"p\n= 4", "=", 1, " 4"},
        {"Liste des etats\n1", "Liste des etats", 1, "\n1"},
        {"acx", "abc", 0, ""}, // a late marker character in the wrong place is no match
        {"", "=", 0, ""},
    };
    for (const auto& c : cases)
    {
        std::istringstream is(c.text);
        EXPECT_EQ(prochain(is, c.marker, 0), c.found) << c.text << " / " << c.marker;
        if (c.found)
        {
            std::string rest((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
            EXPECT_EQ(rest, c.rest) << c.text;
        }
    }

    // prochain2 finds the first Date and leaves the stream after it. prochain with a std::string
    // finds the second one, and the third search fails.
    std::istringstream two("Date Date");
    EXPECT_EQ(prochain2(two, "Date"), 1);
    EXPECT_EQ(prochain(two, std::string("Date")), 1);
    EXPECT_EQ(prochain2(two, "Date"), 0);

    Capture cap;
    std::istringstream quiet("abc");
    EXPECT_EQ(prochain(quiet, "zz", 0), 0);
    EXPECT_EQ(cap.err(), "");
    // Only the verbose form writes the miss to standard error.
    std::istringstream loud("abc");
    EXPECT_EQ(prochain(loud, "zz", 1), 0);
    EXPECT_EQ(cap.err(), "fichiers :: prochain(.,.). Resultat : fin de fichier trouvee..et chaine=zz non trouvee ..\n");
}

TEST(TokenReaders, ReadUpToACharacter)
{
    // Reads up to the character and consumes it, so the next get returns the character after ';'.
    // Without the character it returns the rest of the stream and prints an error.
    std::istringstream is("ab c;def");
    EXPECT_EQ(prochain(is, ';'), "ab c");
    EXPECT_EQ(is.get(), 'd');

    Capture cap;
    std::istringstream none("xyz");
    EXPECT_EQ(prochain(none, ';'), "xyz");
    EXPECT_EQ(cap.err(), " Erreur dans fichier. prochain() : fin de fichier. caractere:; pas trouve..\n");
}

// On input, the count after '=' sets how many values are read. A missing count or an exhausted
// stream leaves the vector empty.
TEST(IntVectorText, WriteAndReadBack)
{
    std::stringstream ss;
    ss << std::vector<int>{3, -1};
    EXPECT_EQ(ss.str(), "vector<T>, size=2\n3\n-1\n");
    std::vector<int> v{9, 9, 9};
    ss >> v;
    EXPECT_EQ(v, (std::vector<int>{3, -1}));

    std::istringstream no_count("vector<T>, size=\n");
    ss >> v; // exhausted stream
    EXPECT_TRUE(v.empty());
    v = {1};
    no_count >> v;
    EXPECT_TRUE(v.empty());
}

TEST(IntVectorText, CountsFromAFileAreBounded)
{
    // A truncated vector keeps what was read and makes up nothing.
    std::istringstream cut("vector<T>, size=5\n1\n2\n");
    std::vector<int> v;
    cut >> v;
    EXPECT_EQ(v, (std::vector<int>{1, 2}));

    Capture cap;
    // Counts outside 0 to 1024 are refused before any value is read: the vector is emptied,
    // failbit is set and the count is printed.
    for (const char* text : {"size=2000000000\n1\n", "size=-3\n1\n"})
    {
        std::istringstream is(text);
        v = {4};
        is >> v;
        EXPECT_TRUE(v.empty()) << text;
        EXPECT_TRUE(is.fail()) << text;
    }
    EXPECT_EQ(cap.out(), "Error: size of vector<int> out of range (0 to 1024): 2000000000\n"
                         "Error: size of vector<int> out of range (0 to 1024): -3\n");
}

// Decompose drops the text before the first separator and after the last one. It trims blanks, but
// not tabs, from each piece in between and keeps empty pieces. With no separator it gives nothing.
TEST(StringSplitters, Decompose)
{
    struct Case { const char* text; char sep; Strings pieces; };
    const Case cases[] = {
        {"x, a , b,c", ',', {"a", "b"}},
        {"a b", ',', {}},
        {",C5 80 2, E5,", ',', {"C5 80 2", "E5"}},
        {",a,,b,", ',', {"a", "", "b"}},
        {",\ta\t,", ',', {"\ta\t"}}, // blanks only, not tabulations
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decompose(c.text, c.sep), c.pieces) << c.text;
}

// Decompose2 keeps every piece untrimmed and drops only the empty piece after a trailing
// separator. Decompose3 splits on a string and drops an empty leading piece. It trims blanks from
// the pieces before the last, and the last stays as written.
TEST(StringSplitters, Decompose2And3)
{
    EXPECT_EQ(Decompose2("a,,b", ','), (Strings{"a", "", "b"}));
    EXPECT_EQ(Decompose2("a,", ','), (Strings{"a"}));
    EXPECT_EQ(Decompose2(" a ,b ", ','), (Strings{" a ", "b "}));
    EXPECT_EQ(Decompose2("", ','), Strings{});

    EXPECT_EQ(Decompose3("p -> q -> r ", "->"), (Strings{"p", "q", " r "}));
    EXPECT_EQ(Decompose3("->x", "->"), (Strings{"x"}));
    EXPECT_EQ(Decompose3("a->  ->b->", "->"), (Strings{"a", "", "b"}));
    EXPECT_EQ(Decompose3("abc", ""), (Strings{"abc"})); // an empty separator cannot loop
}

TEST(StringSplitters, TrimBlanksAndTabs)
{
    struct Case { std::string in, out; };
    // Blanks and tabs go from both ends; a string of blanks alone becomes empty.
    for (const Case& c : {Case{"\t a b \t", "a b"}, Case{"   ", ""}, Case{"", ""}, Case{"x", "x"}})
    {
        std::string s = c.in;
        Enleve_espaces(s);
        EXPECT_EQ(s, c.out);
    }
}

namespace
{
// Time returned by fixed_clock; each test sets it before reading a date.
std::chrono::system_clock::time_point fixed_time;

std::chrono::system_clock::time_point fixed_clock()
{
    return fixed_time;
}

// timegm reads the fields as UTC, so the time point does not depend on the machine's zone. The
// milliseconds are added afterwards.
std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return std::chrono::system_clock::from_time_t(timegm(&tm)) + std::chrono::milliseconds(ms);
}

// The dates are local time: run them in UTC with a fixed clock.
class Dates : public ::testing::Test
{
protected:
    // TZ is saved, set to UTC and applied with tzset, so local-time formatting agrees with utc().
    // TearDown clears the clock hook and restores or removes TZ.
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        if (had_tz)
            old_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        Set_date_clock(&fixed_clock);
    }
    void TearDown() override
    {
        Set_date_clock(nullptr);
        if (had_tz)
            setenv("TZ", old_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had_tz = false;
    std::string old_tz;
};
} // namespace

TEST_F(Dates, StampsFromTheFixedClock)
{
    fixed_time = utc(2024, 2, 22, 9, 5, 7, 42);
    EXPECT_EQ(Date_in_yymmdd_hhmmss(), "2024-02-22_09.05.07");
    EXPECT_EQ(Date_in_yymmdd_hhmmssmmm(), "2024-02-22_09.05.07.042");
    // Expected days for 2024-02-22: 365.25 × 124 + 30 × 1 + 22, truncated. That is 124 years after
    // 1900, one finished month and the day.
    EXPECT_EQ(Date_in_days(), static_cast<int>(365.25 * 124 + 30 * 1 + 22));

    fixed_time = utc(2024, 3, 5, 4, 7, 9, 0);
    EXPECT_EQ(Date_in_yymmdd_hhmmss(), "2024-03-05_04.07.09");
    EXPECT_EQ(Date_in_yymmdd_hhmmssmmm(), "2024-03-05_04.07.09.000");

    fixed_time = utc(1999, 12, 31, 23, 59, 59, 999);
    EXPECT_EQ(Date_in_yymmdd_hhmmssmmm(), "1999-12-31_23.59.59.999");
    EXPECT_LT(Date_in_days(), static_cast<int>(365.25 * 124 + 30 * 1 + 22));

    EXPECT_EQ(Date_en_sec(), 0.0);
}

// Clearing the hook falls back to the system clock, so only the 23-character layout is checked:
// '-' at 4, '_' at 10 and '.' before the milliseconds at 19.
TEST_F(Dates, SystemClockWhenNoneIsSet)
{
    Set_date_clock(nullptr);
    const std::string d = Date_in_yymmdd_hhmmssmmm();
    ASSERT_EQ(d.size(), 23u);
    EXPECT_EQ(d[4], '-');
    EXPECT_EQ(d[10], '_');
    EXPECT_EQ(d[19], '.');
}
