/*
 * Wraps the POSIX terminal interface for a byte-oriented serial line. serialport_init opens the
 * device non-blocking, switches it to raw 8N1 and returns the descriptor that the write and read
 * helpers take. Writes loop until every byte has gone out or a real error occurs. Reads poll one
 * byte at a time against a steady-clock deadline. Failures return -1, and only init prints a
 * reason and closes the descriptor itself.
 */
#include "pitch/serial.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tuning/print.h"

namespace {

// What perror says: the text, ": " and the reason of errno.
void Say_error(const char* text)
{
    // errno is copied before any output, so the stream calls cannot overwrite the reason.
    const int e = errno;
    Print_err() << text << ": " << std::strerror(e) << '\n';
}

// Any rate not listed falls to B9600, 9600 included: 9600 and 230400 both give B9600.
speed_t Speed_of(int baud)
{
    switch (baud) {
        case 4800: return B4800;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        // 14400 and 28800 have no POSIX speed; the nearest lower one serves.
        case 14400: return B9600;
        case 28800: return B19200;
        default: return B9600;
    }
}

} // namespace

int serialport_init(const char* path, int baud)
{
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK lets reads
    // return at once when no byte is waiting.
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd == -1) {
        Say_error("init_serialport: Unable to open port ");
        return -1;
    }
    termios toptions {};
    if (tcgetattr(fd, &toptions) < 0) {
        Say_error("init_serialport: Couldn't get term attributes");
        // The descriptor is closed on every failure after open, so the caller only ever sees -1
        // with nothing left to release.
        close(fd);
        return -1;
    }
    const speed_t brate = Speed_of(baud);
    cfsetispeed(&toptions, brate);
    cfsetospeed(&toptions, brate);

    // CSIZE has to be cleared for CS8 to mean eight bits; CLOCAL ignores the modem lines and CREAD
    // enables the receiver.
    toptions.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    toptions.c_cflag |= CS8 | CREAD | CLOCAL;
    toptions.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Raw input: no line buffering, no echo, and control characters such as interrupt arrive as
    // plain data.
    toptions.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
    toptions.c_oflag &= ~OPOST;
    toptions.c_cc[VMIN] = 0;
    // VTIME counts tenths of a second, so 20 is 2 s.
    toptions.c_cc[VTIME] = 20;

    if (tcsetattr(fd, TCSANOW, &toptions) < 0) {
        Say_error("init_serialport: Couldn't set term attributes");
        close(fd);
        return -1;
    }
    return fd;
}

int serialport_writebyte(int fd, uint8_t b)
{
    // Unlike serialport_write, an interrupted or zero-length write is not retried.
    return write(fd, &b, 1) == 1 ? 0 : -1;
}

int serialport_write(int fd, const char* s)
{
    const size_t len = strlen(s);
    size_t done = 0;
    while (done < len) {
        // A partial write advances the offset: of 10 bytes, a return of 4 leaves the next call
        // sending 6 from s + 4.
        const ssize_t n = write(fd, s + done, len - done);
        if (n <= 0) {
            // Only EINTR retries; a return of 0 or EAGAIN on the non-blocking port ends with -1.
            if (n < 0 && errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int serialport_read_until(int fd, char* buf, size_t size, char until, int timeout_ms)
{
    if (buf == nullptr || size == 0)
        return -1;
    // The deadline is fixed once; a steady stream of bytes skips the check, so it ends only at
    // `until` or a full buffer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t i = 0;
    buf[0] = 0;
    // One byte stays free for the terminator; with size 1 the loop is skipped and buf is returned
    // empty with -1.
    while (i + 1 < size) {
        char b = 0;
        const ssize_t n = read(fd, &b, 1);
        // EAGAIN, EWOULDBLOCK and EINTR mean no byte yet and fall through to the deadline check.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            buf[i] = 0;
            return -1;
        }
        if (n == 1) {
            buf[i++] = b;
            if (b == until) {
                buf[i] = 0;
                return 0;
            }
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        // At the default 2000 ms this gives roughly 200 polls before giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    buf[i] = 0;
    return -1;
}
