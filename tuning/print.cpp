/*
 * Print gathers text in its fixed buffer through operator<<(string_view). Every other overload
 * reaches that operator after formatting into a stack array with to_chars. When the buffer fills,
 * Make_room hands whole lines to outq_put. With no newline in the buffer, it shortens the line
 * through outq_cut and sets cutting, so that everything up to the next newline is dropped.
 * Hand_over, run by the destructor, passes on whatever remains.
 */
#include "tuning/print.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

Print& Print::operator<<(std::string_view s)
{
    while (!s.empty()) {
        // Drops the rest of a shortened line up to, but not including, its newline, so the newline
        // still ends the line.
        if (cutting) {
            const std::size_t end = s.find('\n');
            if (end == std::string_view::npos)
                return *this;
            s.remove_prefix(end);
            cutting = false;
        }
        // A full buffer is emptied by Make_room, and then the loop retries the same text.
        if (used == sizeof text) {
            Make_room();
            continue;
        }
        const std::size_t n = std::min(s.size(), sizeof text - used);
        std::memcpy(text + used, s.data(), n);
        used += n;
        s.remove_prefix(n);
    }
    return *this;
}

template <typename T>
Print& Print::Integer(T v)
{
    char digits[24];
    // In hexadecimal a negative number shows its bits, as a stream's does.
    const auto r = hex ? std::to_chars(digits, digits + sizeof digits, static_cast<std::make_unsigned_t<T>>(v), 16)
                       : std::to_chars(digits, digits + sizeof digits, v);
    return *this << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
}

template Print& Print::Integer(int);
template Print& Print::Integer(long);
template Print& Print::Integer(long long);
template Print& Print::Integer(unsigned);
template Print& Print::Integer(unsigned long);
template Print& Print::Integer(unsigned long long);

Print& Print::operator<<(double v)
{
    // A stream's default: %g with six significant digits.
    char digits[32];
    const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, 6);
    return *this << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
}

Print& Print::operator<<(const void* p)
{
    // A null pointer prints 0 rather than 0x0.
    if (p == nullptr)
        return *this << '0';
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(p), 16);
    return *this << "0x" << std::string_view(digits, static_cast<std::size_t>(r.ptr - digits));
}

Print& Print::operator<<(std::ios_base& (*manipulator)(std::ios_base&))
{
    // Manipulators other than hex and dec are ignored.
    if (manipulator == &std::hex)
        hex = true;
    else if (manipulator == &std::dec)
        hex = false;
    return *this;
}

void Print::Make_room()
{
    const void* last = memrchr(text, '\n', used);
    // The buffer is one unfinished line with no newline.
    if (last == nullptr) {
        used = outq_cut(text, used);
        std::memcpy(text + used, OUTQ_CUTMARK, sizeof OUTQ_CUTMARK - 1);
        used += sizeof OUTQ_CUTMARK - 1;
        cutting = true;
        return;
    }
    // Counts the bytes up to and including the last newline. If that newline is at index 99, 100
    // bytes leave and the rest moves to the front.
    const std::size_t whole = static_cast<std::size_t>(static_cast<const char*>(last) - text) + 1;
    outq_put(fd, text, whole);
    std::memmove(text, text + whole, used - whole);
    used -= whole;
}

void Print::Hand_over()
{
    if (used > 0)
        outq_put(fd, text, used);
    used = 0;
}
