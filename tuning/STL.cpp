/*
 * Stream and string helpers for reading tuning files, plus date stamps. The prochain overloads
 * skip input, either up to '=', past a marker string, or up to a single character whose preceding
 * text they return. The vector<int> operator>> uses the '=' skip to reach a bounded count and the
 * values after it. The Decompose variants split strings by separator, each with its own rules for
 * trimming and for the pieces at the ends. Every date function reads the time through now(), which
 * uses the clock installed with Set_date_clock when one is set and the system clock otherwise.
 */
#include "tuning/STL.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>

#include "tuning/print.h"

//------------------------------------------------------------------------------
// Token readers

int prochain(std::istream& is, int verbose)
{
    // The result depends on eof, not on found: it is 1 when '=' was read and 0 when the input ran
    // out. Because `is >> c` skips whitespace, only non-blank characters are examined and traced.
    bool found = false;
    {
        // The trace with the characters skipped leaves as one text.
        Print trace(1);
        if (verbose)
            trace << "STL, prochain()" << '\n';
        char c = 0;
        while (is >> c)
        {
            if (verbose)
                trace << c;
            if (c == '=')
            {
                found = true;
                break;
            }
        }
        if (verbose && found)
            trace << "'=' has been found." << '\n';
    }
    if (verbose && !found)
        Print_err() << " fichiers :: prochain(). erreur : fin de fichier et = non trouvee.." << '\n';
    return is.eof() ? 0 : 1;
}

int prochain(std::istream& is, const char* marker, int verbose)
{
    using traits = std::istream::traits_type;
    const size_t n = marker ? std::strlen(marker) : 0;
    // A null or empty marker returns 1 without consuming anything.
    if (n == 0)
        return 1; // nothing to look for: found where we stand

    for (;;)
    {
        // Step 1: look for the first character of the marker.
        traits::int_type c = is.get();
        while (!traits::eq_int_type(c, traits::eof()) && traits::to_char_type(c) != marker[0])
            c = is.get();
        if (traits::eq_int_type(c, traits::eof()))
            break;
        if (n == 1)
            return 1;
        // Step 2: the rest of the marker, one character at a time. The
        // character that breaks the match is consumed and not tried again.
        for (size_t k = 1;; ++k)
        {
            // For the marker "key" read against "kex key", k and e match, x breaks the match and
            // is consumed, then step 1 finds the k of "key", and the function returns with the
            // stream just past y.
            c = is.get();
            if (traits::eq_int_type(c, traits::eof()) || traits::to_char_type(c) != marker[k])
                break;
            if (k == n - 1)
                return 1;
        }
        // The end of input in the middle of a partial match ends the search just as it would in
        // step 1.
        if (traits::eq_int_type(c, traits::eof()))
            break;
    }
    if (verbose)
        Print_err() << "fichiers :: prochain(.,.). Resultat : fin de fichier trouvee..et chaine=" << marker
                    << " non trouvee .." << '\n';
    return 0;
}

int prochain(std::istream& is, const std::string& marker)
{
    return prochain(is, marker.c_str(), 0);
}

int prochain2(std::istream& is, std::string marker)
{
    return prochain(is, marker.c_str(), 0);
}

// The character c is consumed but left out of the result. At end of input, the text gathered so
// far is returned just as if c had been found, and only the error message tells the two cases
// apart.
std::string prochain(std::istream& is, char c)
{
    using traits = std::istream::traits_type;
    std::string s;
    for (;;)
    {
        const traits::int_type x = is.get();
        if (traits::eq_int_type(x, traits::eof()))
        {
            Print_err() << " Erreur dans fichier. prochain() : fin de fichier. caractere:" << c << " pas trouve.."
                        << '\n';
            return s;
        }
        if (traits::to_char_type(x) == c)
            return s;
        s += traits::to_char_type(x);
    }
}

// The expected input is '=' then a count then that many ints; for example "v = 3 1 2 3" gives {1,
// 2, 3}. v is cleared before any check, so every failure leaves it empty or holding only what was
// read.
std::istream& operator>>(std::istream& is, std::vector<int>& v)
{
    prochain(is, 0);
    int n = 0;
    is >> n;
    v.clear();
    if (!is)
        return is;
    // The count comes from a file: refuse one that no lattice vector needs
    // rather than read or allocate without a bound.
    if (n < 0 || n > max_vector_count_read)
    {
        Print_out() << "Error: size of vector<int> out of range (0 to " << max_vector_count_read << "): " << n
                    << '\n';
        // The failbit lets the caller see the refusal through the stream state.
        is.setstate(std::ios::failbit);
        return is;
    }
    for (int i = 0; i < n; ++i)
    {
        int x = 0;
        // A short read leaves the stream failed for the caller to detect.
        if (!(is >> x))
            break; // a truncated vector keeps what was read, no made-up zeros
        v.push_back(x);
    }
    return is;
}

std::ostream& operator<<(std::ostream& os, const std::vector<int>& v)
{
    // std::endl flushes after the header and after each value.
    os << "vector<T>, size=" << v.size() << std::endl;
    for (int x : v)
        os << x << std::endl;
    return os;
}

//------------------------------------------------------------------------------
// Strings

std::vector<std::string> Decompose(std::string s, char sep)
{
    std::vector<std::string> out;
    // The text before the first separator and the text after the last one are dropped, and each
    // piece between is trimmed of spaces. For example, "a, b ,c" split on ',' gives {"b"}.
    size_t pos = s.find(sep);
    if (pos == std::string::npos)
        return out;
    s.erase(0, pos + 1);
    while ((pos = s.find(sep)) != std::string::npos)
    {
        std::string piece = s.substr(0, pos);
        const size_t first = piece.find_first_not_of(' ');
        // A piece of spaces alone becomes empty and is still kept.
        piece.erase(0, first == std::string::npos ? piece.size() : first);
        const size_t last = piece.find_last_not_of(' ');
        piece.erase(last == std::string::npos ? 0 : last + 1);
        out.push_back(piece);
        s.erase(0, pos + 1);
    }
    return out;
}

std::vector<std::string> Decompose2(std::string s, char sep)
{
    std::vector<std::string> out;
    size_t pos;
    // Nothing is trimmed, and empty pieces between adjacent separators are kept, but an empty tail
    // is not. For example, "a,,b," gives {"a", "", "b"}.
    while ((pos = s.find(sep)) != std::string::npos)
    {
        out.push_back(s.substr(0, pos));
        s.erase(0, pos + 1);
    }
    if (!s.empty())
        out.push_back(s);
    return out;
}

std::vector<std::string> Decompose3(std::string s, std::string sep)
{
    std::vector<std::string> out;
    // An empty separator would be found at every position, forever.
    if (!sep.empty())
    {
        size_t pos;
        while ((pos = s.find(sep)) != std::string::npos)
        {
            std::string piece = s.substr(0, pos);
            // Empty pieces are skipped, and the others are trimmed of spaces and tabs. The final
            // piece is pushed untrimmed, so "x; y;;z " split on ";" gives {"x", "y", "z "}.
            if (!piece.empty())
            {
                Enleve_espaces(piece);
                out.push_back(piece);
            }
            s.erase(0, pos + sep.size());
        }
    }
    if (!s.empty())
        out.push_back(s);
    return out;
}

void Enleve_espaces(std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
    {
        s.clear();
        return;
    }
    s.erase(0, first);
    // find_last_not_of cannot return npos here, because a non-blank character was found above.
    s.erase(s.find_last_not_of(" \t") + 1);
}

//------------------------------------------------------------------------------
// Dates

namespace
{
// The clock is atomic so that it can be replaced while dates are being read on another thread; a
// null value means the system clock.
std::atomic<Date_clock> date_clock{nullptr};

std::chrono::system_clock::time_point now()
{
    const Date_clock clock = date_clock.load();
    return clock ? clock() : std::chrono::system_clock::now();
}

std::tm local_time(std::chrono::system_clock::time_point tp)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string stamp(const std::tm& tm)
{
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d_%02d.%02d.%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}
} // namespace

void Set_date_clock(Date_clock clock)
{
    date_clock.store(clock);
}

std::string Date_in_yymmdd_hhmmss()
{
    return stamp(local_time(now()));
}

std::string Date_in_yymmdd_hhmmssmmm()
{
    const auto tp = now();
    // The milliseconds come from the same time point as the seconds, so both parts agree. A time
    // before the epoch gives a negative remainder, which adding 1000 brings back into the range 0
    // to 999.
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000;
    if (ms < 0)
        ms += 1000;
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(ms));
    return stamp(local_time(tp)) + buf;
}

int Date_in_days()
{
    const std::tm tm = local_time(now());
    // The result is a rough day count with 365.25 days per year since 1900 and 30 days per month,
    // so differences between two results are only approximate. For example, tm_year 100, tm_mon 0
    // and mday 1 give 36525 + 0 + 1 = 36526.
    return static_cast<int>(365.25 * tm.tm_year + 30 * tm.tm_mon + tm.tm_mday);
}

double Date_en_sec()
{
    return 0.0;
}
