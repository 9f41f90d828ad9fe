// Cleaning of the texts other instances announce.
#include "net/ec_records.h"

namespace {

// Length of the valid UTF-8 sequence at `p` (at most `n` bytes there), 0 when none.
size_t Utf8_length(const unsigned char* p, size_t n)
{
    // Reads p[0] unchecked, so n must be at least 1.
    const unsigned char c = p[0];
    size_t len = 0;
    unsigned int min = 0, code = 0;
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out because they can only begin overlong two-byte forms, and F5..FF
    // because they would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
        code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
        code = c & 0x07u;
    } else {
        return 0;
    }
    if (len > n)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3Fu);
    }
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below 0x800; ED A0 80 is a
    // surrogate; F4 90 80 80 is above U+10FFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string EC_clean_text(const unsigned char* data, size_t size, size_t max_bytes)
{
    std::string out;
    size_t i = 0;
    while (i < size) {
        size_t len = Utf8_length(data + i, size - i);
        const char* piece = reinterpret_cast<const char*>(data + i);
        // Only the one bad byte is replaced and skipped, so the next byte is tried as a fresh
        // start: FF 41 gives "?A".
        if (len == 0) {
            piece = "?";
            len = 1;
            ++i;
        } else {
            i += len;
            // C0 controls, DEL and the C1 controls (U+0080..U+009F).
            if (data[i - len] < 0x20 || data[i - len] == 0x7F
                || (len == 2 && data[i - 2] == 0xC2 && data[i - 1] < 0xA0))
                continue;
        }
        // Stops at the first piece that would not fit, so a character is never split and nothing
        // after it is kept, even a shorter one.
        if (out.size() + len > max_bytes)
            break;
        out.append(piece, len);
    }
    return out;
}

