// The count follows the places where JUCE's reader (juce_XmlDocument.cpp of
// JUCE 7) opens and closes a level, and the regions it skips: comments and
// processing instructions wherever it skips white space (between the
// attributes of a tag too), CDATA sections and quoted values. Wherever the
// two might read a text apart, the text is not one this count vouches for.

#include "tuning/xml_nesting.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool Is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The characters of tag and attribute names, as JUCE's table has them for
// ASCII. Other characters it judges by their Unicode class, which this count
// does not follow.
bool Is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool Is_digit(char c) { return c >= '0' && c <= '9'; }

bool Is_hex_digit(char c) { return Is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool Starts_ignoring_case(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        char c = text[at + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[k])
            return false;
    }
    return true;
}

class Nesting
{
public:
    Nesting(std::string_view text, int limit) : text(text.substr(0, text.find('\0'))), limit(limit) {}

    int Count()
    {
        while (i < text.size()) {
            const std::size_t at = text.find_first_of("<&", i);
            if (at == std::string_view::npos)
                break;
            i = at;
            if (text[i] == '&') {
                if (!Entity())
                    return xml_unreadable;
                continue;
            }
            if (Starts(i, "<!--")) {
                if (!Skip_past(i + 4, "-->"))
                    break;
            } else if (Starts(i, "<?")) {
                if (depth > 0)
                    return xml_unreadable;
                if (!Skip_past(i + 2, "?>"))
                    break;
            } else if (Starts(i, "<![CDATA[")) {
                if (!Skip_past(i + 9, "]]>"))
                    break;
            } else if (Starts(i, "</")) {
                depth = std::max(0, depth - 1);
                if (!Skip_past(i + 2, ">"))
                    break;
            } else if (i + 1 < text.size() && Is_name_char(text[i + 1])) {
                const Tag tag = Start_tag();
                if (tag == Tag::irregular)
                    return xml_unreadable;
                if (tag == Tag::unfinished) {
                    // JUCE may still open the tag's level, and read under
                    // it, before it finds that its input has run out.
                    deepest = std::max(deepest, std::min(depth + 2, limit + 1));
                    break;
                }
                // An empty element takes a level of its own, with nothing under it.
                if (tag == Tag::opens)
                    ++depth;
                deepest = std::max(deepest, tag == Tag::opens ? depth : depth + 1);
                if (deepest > limit)
                    return limit + 1;
            } else {
                // A document type, a gap before a tag's name, a name in
                // letters beyond ASCII.
                return xml_unreadable;
            }
        }
        return deepest;
    }

private:
    enum class Tag { opens, empty, unfinished, irregular };

    bool Starts(std::size_t at, std::string_view s) const { return text.substr(at, s.size()) == s; }

    // Moves past the next `mark` from `from`; false when there is none, where
    // JUCE's reader runs out of input and stops.
    bool Skip_past(std::size_t from, std::string_view mark)
    {
        const std::size_t at = from <= text.size() ? text.find(mark, from) : std::string_view::npos;
        if (at == std::string_view::npos) {
            i = text.size();
            return false;
        }
        i = at + mark.size();
        return true;
    }

    // A character entity at `i` in one of the forms JUCE reads in place,
    // which it then moves past; false for any other '&', after which JUCE
    // looks the name up and skips to the next ';', wherever that is.
    bool Entity()
    {
        static constexpr std::string_view named[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };
        for (std::string_view n : named)
            if (Starts_ignoring_case(text, i + 1, n)) {
                i += 1 + n.size();
                return true;
            }
        std::size_t k = i + 1;
        if (k >= text.size() || text[k] != '#')
            return false;
        ++k;
        const bool hex = k < text.size() && (text[k] == 'x' || text[k] == 'X');
        if (hex)
            ++k;
        const std::size_t first = k;
        while (k < text.size() && (hex ? Is_hex_digit(text[k]) : Is_digit(text[k])))
            ++k;
        const std::size_t digits = k - first;
        if (digits == 0 || digits > (hex ? 8u : 12u) || k >= text.size() || text[k] != ';')
            return false;
        i = k + 1;
        return true;
    }

    // White space, comments and processing instructions, which JUCE's reader
    // skips alike inside a tag; false when one of them is left open.
    bool Skip_space()
    {
        for (;;) {
            while (i < text.size() && Is_space(text[i]))
                ++i;
            if (Starts(i, "<!--")) {
                if (!Skip_past(i + 4, "-->"))
                    return false;
            } else if (Starts(i, "<?")) {
                if (!Skip_past(i + 2, "?>"))
                    return false;
            } else {
                return true;
            }
        }
    }

    // A start tag from its '<' at `i` to its end: its name, then attributes
    // of a name, '=' and a quoted value, until "/>" or '>'.
    Tag Start_tag()
    {
        ++i;
        while (i < text.size() && Is_name_char(text[i]))
            ++i;
        for (;;) {
            if (!Skip_space() || i >= text.size())
                return Tag::unfinished;
            if (Starts(i, "/>")) {
                i += 2;
                return Tag::empty;
            }
            if (text[i] == '>') {
                ++i;
                return Tag::opens;
            }
            if (!Is_name_char(text[i]))
                return Tag::irregular;
            while (i < text.size() && Is_name_char(text[i]))
                ++i;
            if (!Skip_space() || i >= text.size() || text[i] != '=')
                return Tag::irregular;
            ++i;
            if (!Skip_space() || i >= text.size() || (text[i] != '"' && text[i] != '\''))
                return Tag::irregular;
            const char quote = text[i++];
            for (;;) {
                const std::size_t at = text.find_first_of(quote == '"' ? "\"&" : "'&", i);
                if (at == std::string_view::npos)
                    return Tag::unfinished;
                i = at;
                if (text[i] == quote) {
                    ++i;
                    break;
                }
                if (!Entity())
                    return Tag::irregular;
            }
        }
    }

    std::string_view text;
    int limit;
    std::size_t i = 0;
    int depth = 0, deepest = 0;
};

} // namespace

int Xml_nesting(std::string_view text, int limit)
{
    // JUCE steps over a sequence by its first byte alone: a quote hidden in
    // a broken one ends a value for JUCE and not for the count.
    if (!Xml_text_is_utf8(text))
        return xml_unreadable;
    return Nesting(text, limit).Count();
}

bool Xml_text_is_utf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    while (p < end && *p != 0) {
        const unsigned char c = *p;
        int extra = 0;
        std::uint32_t lowest = 0;
        if (c < 0x80) {
            ++p;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            lowest = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            lowest = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            lowest = 0x10000;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        std::uint32_t v = c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            v = v << 6 | (p[i] & 0x3F);
        }
        if (v < lowest || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

std::string_view Xml_binary_text(const void* data, int size)
{
    const auto* d = static_cast<const unsigned char*>(data);
    auto little_endian = [](const unsigned char* p) {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    };
    if (data == nullptr || size <= 8 || little_endian(d) != xml_binary_marker)
        return {};
    const auto length = static_cast<std::int32_t>(little_endian(d + 4));
    if (length <= 0)
        return {};
    return { reinterpret_cast<const char*>(d + 8), static_cast<std::size_t>(std::min(size - 8, static_cast<int>(length))) };
}
