/*
 * Sends this program's stream output to a descriptor in whole lines, each in a single write.
 * writeWhole loops over write until all text is out. LineBuffer gathers text in pending, and
 * writeLines sends each complete line. After any failed write, failed stays set and nothing more
 * is written; a partial line left over goes out when the buffer is destroyed.
 */
#include "LineOut.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qhost {

bool writeWhole(int fd, std::string_view text)
{
    while (!text.empty()) {
        // A short write returns fewer bytes than asked; the loop sends the rest.
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

LineBuffer::~LineBuffer()
{
    writeLines();
    if (!pending.empty() && !failed)
        writeWhole(fd, pending);
}

LineBuffer::int_type LineBuffer::overflow(int_type c)
{
    // Being passed eof writes nothing but still counts as success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    pending.push_back(traits_type::to_char_type(c));
    if (traits_type::to_char_type(c) == '\n')
        writeLines();
    return failed ? traits_type::eof() : c;
}

std::streamsize LineBuffer::xsputn(const char* s, std::streamsize n)
{
    pending.append(s, static_cast<std::size_t>(n));
    if (std::memchr(s, '\n', static_cast<std::size_t>(n)) != nullptr)
        writeLines();
    return failed ? 0 : n;
}

// A flush leaves a line that is not whole yet where it is: it goes once whole.
int LineBuffer::sync()
{
    writeLines();
    return failed ? -1 : 0;
}

void LineBuffer::writeLines()
{
    std::size_t from = 0;
    for (std::size_t end; !failed && (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
        failed = !writeWhole(fd, std::string_view(pending).substr(from, end + 1 - from));
    // One erase after the loop removes every line sent: with pending "a\nb\nc", "a\n" and "b\n"
    // are written and "c" stays.
    pending.erase(0, from);
}

} // namespace qhost
