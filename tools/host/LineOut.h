#pragma once
// This program's lines on a descriptor that the loaded plug-ins write on too.
// Their writer thread puts each of their lines on it in one write; a line of
// ours in pieces (as a stream's buffer leaves it when it fills, or std::cerr
// at each <<) could have one of theirs land inside it. Each line of ours
// leaves in one write as well, so that lines land between lines, never inside.

#include <streambuf>
#include <string>
#include <string_view>

namespace qhost {

// Writes `text` with as few writes as the descriptor takes, retrying when
// interrupted; false when the descriptor fails.
bool writeWhole(int fd, std::string_view text);

// A stream buffer that keeps what it is given until a line is whole, then
// writes each whole line in one write. A line never ended leaves when the
// buffer goes.
class LineBuffer : public std::streambuf
{
public:
    explicit LineBuffer(int fd) : fd(fd) {}
    ~LineBuffer() override;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void writeLines();

    int fd;
    std::string pending;
    bool failed = false;
};

} // namespace qhost
