#include "tuning/quorvel.h"

#include "tuning/STL.h"
#include "tuning/print.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <ostream>

//------------------------------------------------------------------------------
// Note text form

std::ostream& operator<<(std::ostream& os, const Note& n)
{
    os << " ch_in=" << n.ch_in << std::endl;
    os << " key_in=" << n.key_in << std::endl;
    os << " vel=" << n.vel << std::endl;
    os << " pitch_in=" << n.pitch_in << std::endl;
    os << " key_n=" << n.key_n << std::endl;
    os << " pitch_n=" << n.pitch_n << std::endl;
    os << " L_n=" << n.L_n << std::endl;
    os << " dis=" << n.dis << std::endl;
    os << " ch_out=" << n.ch_out << std::endl;
    os << " key_out=" << n.key_out << std::endl;
    os << " pitch_out=" << n.pitch_out << std::endl;
    os << " lead=" << n.lead << std::endl;
    os << " col=" << static_cast<std::int32_t>(n.col) << std::endl;
    return os;
}

namespace
{
// Reads the thirteen fields in their file order, each after the next '=';
// labels are not checked. Returns how many fields were read before the
// stream failed (fields not read keep their values).
int read_note(std::istream& is, Note& n)
{
    int count = 0;
    auto field = [&](auto& x) {
        prochain(is, 0);
        auto value = x; // a value that does not parse leaves the field as it was
        if (is >> value)
        {
            x = value;
            ++count;
        }
    };
    field(n.ch_in);
    field(n.key_in);
    field(n.vel);
    field(n.pitch_in);
    field(n.key_n);
    field(n.pitch_n);
    prochain(is, 0);
    if (is) // on a failed stream the vector keeps its value, like the other fields
    {
        is >> n.L_n;
        if (is)
            ++count;
    }
    field(n.dis);
    field(n.ch_out);
    field(n.key_out);
    field(n.pitch_out);
    field(n.lead);
    std::int32_t col = static_cast<std::int32_t>(n.col);
    field(col);
    n.col = static_cast<std::uint32_t>(col);
    return count;
}
} // namespace

std::istream& operator>>(std::istream& is, Note& n)
{
    read_note(is, n);
    return is;
}

std::ostream& operator<<(std::ostream& os, const std::vector<Note>& l)
{
    os << std::endl;
    os << "###########################" << std::endl;
    os << "  LIST OF NOTES " << std::endl;
    os << std::endl;
    os << "size=" << l.size() << std::endl;
    for (const Note& n : l)
    {
        os << "-------" << std::endl;
        os << n << std::endl;
    }
    os << "###########################" << std::endl;
    return os;
}

std::istream& operator>>(std::istream& is, std::vector<Note>& l)
{
    prochain(is, 0);
    int n = 0;
    is >> n;
    l.clear();
    if (!is)
        return is;
    // The count comes from a file: refuse an impossible one rather than
    // allocate without a bound.
    if (n < 0 || n > max_notes_count_read)
    {
        Print_out() << "Error: number of notes out of range (0 to " << max_notes_count_read << "): " << n
                    << '\n';
        is.setstate(std::ios::failbit);
        return is;
    }
    for (int i = 0; i < n; ++i)
    {
        // A stream that ends early has no more notes to give: a note of
        // which nothing could be read would be a made-up note, not a stored one.
        Note note;
        if (read_note(is, note) == 0)
            break;
        l.push_back(note);
        if (!is)
            break;
    }
    return is;
}

//------------------------------------------------------------------------------
// Pitch bend

void convert_dx_to_PitchWheel(double dx, int& lsb, int& msb)
{
    // Clamped so that an offset past the bend range cannot make a byte of
    // 0x80 or more, which a receiver would take for a status byte.
    double v = std::trunc(4096 * dx) + 8192;
    if (std::isnan(v))
        v = 8192;
    else if (v < 0)
        v = 0;
    else if (v > 16383)
        v = 16383;
    const int iv = static_cast<int>(v);
    lsb = iv % 128;
    msb = (iv - lsb) / 128;
}

double convert_PitchWheel_to_dx(int v)
{
    return (v - 8192) / 4096.0;
}

int convert_pitch_to_midi_wheel(double dx)
{
    const double v = std::trunc(dx * 4096) + 8192;
    if (v > 16383)
    {
        Print_err() << "Error: saturation of Pitch_Wheel, dx = " << dx << '\n';
        return 16383;
    }
    if (v < 0)
    {
        Print_err() << "Error: saturation of Pitch_Wheel, dx = " << dx << '\n';
        return 0;
    }
    if (std::isnan(v))
        return 8192;
    return static_cast<int>(v);
}

//------------------------------------------------------------------------------
// Byte form of lattice vectors

void convert_Ln_to_MIDIseq(std::vector<int>& L, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    for (int x : L)
    {
        bytes.push_back(x < 0 ? 1 : 0);
        long long m = x < 0 ? -static_cast<long long>(x) : x;
        while (m > 0)
        {
            bytes.push_back(static_cast<unsigned char>(m % 64));
            m /= 64;
        }
        bytes.push_back(MIDIseq_end);
    }
}

void convert_MIDIseq_to_Ln(std::vector<unsigned char>& bytes, std::vector<int>& L)
{
    // 64^6 already exceeds INT_MAX.
    constexpr int max_int_digits = 6;
    L.clear();
    bool expecting_sign = true;
    int s = 1;
    int i = 0;
    double value = 0;
    for (unsigned char byte : bytes)
    {
        if (expecting_sign)
        {
            if (byte == 1)
                s = -1;
            else if (byte == 0)
                s = 1;
            else
                Print_out() << "error in convert_MIDIseq_to_Ln(), sign = " << static_cast<char>(byte)
                            << "? should be 0,1" << '\n';
            value = 0;
            i = 0;
            expecting_sign = false;
        }
        else if (byte == MIDIseq_end)
        {
            L.push_back(static_cast<int>(value) * s);
            expecting_sign = true;
            value = 0;
        }
        else
        {
            // Too many digits cannot come from an int: hold the value at the
            // int range instead of converting an out-of-range double. Past the
            // sixth digit 64^i is beyond an int, and a long run of digits would
            // make it infinite (a zero digit then gives 0 x inf, not a number).
            if (byte != 0)
                value = i < max_int_digits
                            ? std::min(value + byte * std::pow(64.0, i), static_cast<double>(INT_MAX))
                            : static_cast<double>(INT_MAX);
            if (i < max_int_digits)
                ++i;
        }
    }
}

void Test_convert_MIDIseq(std::ostream& os)
{
    std::vector<int> Ln{-4, 3, -2, 1, 1000, -2000, 12345678};
    os << "For the test, the next two list should be identical" << std::endl;
    os << "Ln=" << Ln << std::endl;
    std::vector<unsigned char> bytes;
    convert_Ln_to_MIDIseq(Ln, bytes);
    std::vector<int> Ln2;
    convert_MIDIseq_to_Ln(bytes, Ln2);
    os << "Ln2=" << Ln2 << std::endl;
}
