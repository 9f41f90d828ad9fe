// The relay client over POSIX sockets.
//
// The socket is non-blocking and every wait is a poll that also watches a wake
// pipe, so that qvnet_done (or qvnet_interrupt) ends a wait at once: a reader
// stuck in the middle of a frame whose rest never comes, or a sender waiting
// for room the server never makes, gives up instead of holding the caller.
// An error only shuts the socket down and marks the link closed; the descriptor
// is closed later, under `send_mutex` (which every send holds while it uses
// the descriptor) by a reconnecting reader, or by qvnet_done after the reader
// has been joined, so no thread ever uses a number the system may already
// have handed to someone else.

#include "net/qvnet.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "utils/outq.h"

// One address the host name resolved to.
struct qvnet_address {
    int family = 0, socktype = 0, protocol = 0;
    sockaddr_storage addr {};
    socklen_t len = 0;
};

struct qvnet {
    // The link's socket while it is up; -1 once closed after an error.
    std::atomic<int> fd { -1 };
    qvnet_callback on_frame = nullptr;
    void* user_data = nullptr;
    pthread_t thread {};
    std::atomic<int> stop { 0 };
    // The descriptor itself, until the reader replaces it or qvnet_done.
    int sock = -1;
    // Held by a send while it uses the descriptor, and to close it.
    std::mutex send_mutex;
    // Written once to wake every poll of the link.
    int wake[2] = { -1, -1 };
    bool thread_started = false;
    // A reconnecting client: told of the link, and where to connect again.
    qvnet_link_callback on_link = nullptr;
    std::vector<qvnet_address> addresses;
    unsigned char payload[qvnet_max_payload];
};

namespace {

// Messages up to this level are printed: errors and the wait when closing (1),
// connected (2); one line per frame (3) is not.
constexpr int verbosity = 2;

// Formats one line and hands it to the queue of printed lines in one piece,
// which it keeps whole, so that lines of the reader and of the other threads
// do not mix.
void logx(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logx(int level, const char* format, ...)
{
    if (level > verbosity)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) > sizeof line - 2)
        n = static_cast<int>(sizeof line - 2);
    line[n++] = '\n';
    outq_put(2, line, static_cast<size_t>(n));
}

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

bool stopping(const qvnet* h) { return h->stop.load() != 0; }

// Waits until `fd` is ready for `events`, the wake pipe fires or the time runs
// out. 0 ready, ETIMEDOUT, ECANCELED (woken), or the error of poll.
int wait_for(const qvnet* h, int fd, short events, int timeout_ms)
{
    pollfd p[2] = { { fd, events, 0 }, { h->wake[0], POLLIN, 0 } };
    const nfds_t n = h->wake[0] >= 0 ? 2 : 1;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const int r = ::poll(p, n, timeout_ms < 0 ? -1 : ms_left(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return errno;
        if (n == 2 && (p[1].revents & POLLIN) != 0)
            return ECANCELED;
        if (r == 0)
            return ETIMEDOUT;
        return 0;
    }
}

bool set_nonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void close_fd(int& fd)
{
    if (fd < 0)
        return;
    // Linux releases the descriptor even when close reports EINTR: no retry.
    ::close(fd);
    fd = -1;
}

// Writes all of iov within the deadline. 0 on success, else an errno value.
int write_all(const qvnet* h, int fd, iovec* iov, int count, Clock::time_point deadline)
{
    while (count > 0) {
        msghdr m {};
        m.msg_iov = iov;
        m.msg_iovlen = static_cast<size_t>(count);
        const ssize_t w = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return errno;
            if (const int err = wait_for(h, fd, POLLOUT, ms_left(deadline)); err != 0)
                return err;
            continue;
        }
        size_t left = static_cast<size_t>(w);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return 0;
}

void* reader_body(void* arg)
{
    qvnet_main(static_cast<qvnet*>(arg));
    return nullptr;
}

// Connects one socket, bounded in time; qvnet_done ends the wait. 0
// connected, else an errno value.
int connect_bounded(const qvnet* h, int fd, const sockaddr* addr, socklen_t len)
{
    int r = ::connect(fd, addr, len);
    if (r == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    if (const int e = wait_for(h, fd, POLLOUT, qvnet_connect_timeout_ms); e != 0)
        return e;
    int err = 0;
    socklen_t size = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0)
        return errno;
    return err;
}

// Tries the resolved addresses in order; the first that connects is greeted
// and becomes the link. 1 connected, 0 failed. `who` names the caller in the log.
int connect_any(qvnet* h, const char* who)
{
    int fd = -1;
    for (const qvnet_address& a : h->addresses) {
        fd = ::socket(a.family, a.socktype | SOCK_CLOEXEC, a.protocol);
        if (fd < 0) {
            logx(1, "%s: socket: %s", who, std::strerror(errno));
            continue;
        }
        if (!set_nonblocking(fd)) {
            logx(1, "%s: socket: %s", who, std::strerror(errno));
            close_fd(fd);
            continue;
        }
        const int err = connect_bounded(h, fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len);
        if (err == 0)
            break;
        if (err != ECANCELED)
            logx(1, "%s: connect: %s", who, std::strerror(err));
        close_fd(fd);
        if (stopping(h))
            return 0;
    }
    if (fd < 0) {
        logx(1, "%s: failed to connect", who);
        return 0;
    }
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        logx(1, "%s: setsockopt: %s", who, std::strerror(errno));
        close_fd(fd);
        return 0;
    }
    iovec iov { const_cast<char*>(qvnet_greeting), qvnet_greeting_size };
    const int err = write_all(h, fd, &iov, 1, Clock::now() + std::chrono::milliseconds(qvnet_send_timeout_ms));
    if (err != 0) {
        logx(1, "%s: write: %s", who, std::strerror(err));
        close_fd(fd);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(h->send_mutex);
        h->sock = fd;
        h->fd = fd;
    }
    logx(2, "%s: connected", who);
    return 1;
}

// A link that went down: its descriptor goes once no send uses it.
void retire(qvnet* h)
{
    std::lock_guard<std::mutex> lock(h->send_mutex);
    close_fd(h->sock);
}

// Waits `ms` or until stopped. False when stopped.
bool pause_unless_stopped(const qvnet* h, int ms)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!stopping(h)) {
        const int left = ms_left(deadline);
        if (left <= 0)
            return true;
        pollfd p { h->wake[0], POLLIN, 0 };
        ::poll(&p, 1, left);
    }
    return false;
}

// Reads exactly `size` bytes before the deadline. 1 all read, 0 not.
int read_exact(qvnet* h, void* buffer, std::size_t size, Clock::time_point deadline, const char* who)
{
    auto* out = static_cast<unsigned char*>(buffer);
    size_t got = 0;
    while (got < size) {
        const int fd = h->fd.load();
        if (fd < 0 || stopping(h))
            return 0;
        const ssize_t r = ::read(fd, out + got, size - got);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        if (r == 0) {
            logx(1, "%s: read: connection closed", who);
            qvnet_close(h);
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The rest of the frame may come slowly, but not for ever.
            const int err = wait_for(h, fd, POLLIN, ms_left(deadline));
            if (err == 0)
                continue;
            if (err == ECANCELED)
                return 0;
            if (err == ETIMEDOUT)
                logx(1, "%s: read: frame not finished in time", who);
            else
                logx(1, "%s: read: %s", who, std::strerror(err));
            qvnet_close(h);
            return 0;
        }
        logx(1, "%s: read: %s", who, std::strerror(errno));
        qvnet_close(h);
        return 0;
    }
    return 1;
}

} // namespace

const char* qvnet_relay_service = qvnet_service;

qvnet* qvnet_init(qvnet_callback callback, void* user_data, const char* host)
{
    return qvnet_init_service(callback, user_data, host, qvnet_relay_service);
}

qvnet* qvnet_init_service(qvnet_callback callback, void* user_data, const char* host, const char* service)
{
    return qvnet_init_reconnecting(callback, nullptr, user_data, host, service, false);
}

qvnet* qvnet_init_reconnecting(qvnet_callback callback, qvnet_link_callback on_link, void* user_data,
                               const char* host, const char* service, bool retry_first)
{
    auto* h = new (std::nothrow) qvnet;
    if (h == nullptr)
        return nullptr;
    h->on_frame = callback;
    h->on_link = on_link;
    h->user_data = user_data;
    h->stop = 0;
    if (::pipe2(h->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        logx(1, "%s: pipe: %s", __func__, std::strerror(errno));
        delete h;
        return nullptr;
    }
    // Down from the start, a reconnecting client that may retry is left to
    // its reader, which tries again as after a lost link; with no address to
    // try there is nothing to retry.
    const bool connected = qvnet_connect(h, host, service) == 1;
    if (!connected && !(retry_first && on_link != nullptr && !h->addresses.empty())) {
        close_fd(h->wake[0]);
        close_fd(h->wake[1]);
        delete h;
        return nullptr;
    }
    const int err = ::pthread_create(&h->thread, nullptr, reader_body, h);
    if (err != 0) {
        logx(1, "%s: pthread_create: %s", __func__, std::strerror(err));
        qvnet_close(h);
        close_fd(h->sock);
        close_fd(h->wake[0]);
        close_fd(h->wake[1]);
        delete h;
        return nullptr;
    }
    h->thread_started = true;
    return h;
}

qvnet* qvnet_adopt(qvnet_callback callback, void* user_data, int fd)
{
    auto* h = new (std::nothrow) qvnet;
    if (h == nullptr)
        return nullptr;
    h->on_frame = callback;
    h->user_data = user_data;
    if (::pipe2(h->wake, O_CLOEXEC | O_NONBLOCK) != 0 || !set_nonblocking(fd)) {
        logx(1, "%s: %s", __func__, std::strerror(errno));
        close_fd(h->wake[0]);
        close_fd(h->wake[1]);
        delete h;
        return nullptr;
    }
    h->sock = fd;
    h->fd = fd;
    return h;
}

int qvnet_connect(qvnet* h, const char* host, const char* service)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const int g = ::getaddrinfo(host, service, &hints, &list);
    if (g != 0) {
        logx(1, "%s: %s: %s\n", __func__, host, ::gai_strerror(g));
        return 0;
    }
    h->addresses.clear();
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        qvnet_address q;
        q.family = a->ai_family;
        q.socktype = a->ai_socktype;
        q.protocol = a->ai_protocol;
        std::memcpy(&q.addr, a->ai_addr, a->ai_addrlen);
        q.len = a->ai_addrlen;
        h->addresses.push_back(q);
    }
    ::freeaddrinfo(list);
    return connect_any(h, __func__);
}

int qvnet_send(qvnet* h, int type, const unsigned char* payload, std::size_t length)
{
    std::lock_guard<std::mutex> lock(h->send_mutex);
    const int fd = h->fd.load();
    if (fd < 0)
        return 0;
    unsigned char header[qvnet_header_size];
    qvnet_put_header(header, static_cast<unsigned>(type), static_cast<unsigned>(length));
    iovec iov[2] = { { header, sizeof header }, { const_cast<unsigned char*>(payload), length } };
    const int err = write_all(h, fd, iov, length > 0 ? 2 : 1,
                              Clock::now() + std::chrono::milliseconds(qvnet_send_timeout_ms));
    if (err != 0) {
        if (!stopping(h))
            logx(1, "%s: writev: %s", __func__, std::strerror(err));
        qvnet_close(h);
        return 0;
    }
    logx(3, "%s: message sent", __func__);
    return 1;
}

int qvnet_main(qvnet* h)
{
    int delay = qvnet_retry_first_ms;
    bool up = true;
    Clock::time_point up_since = Clock::now();
    while (!stopping(h)) {
        const int fd = h->fd.load();
        if (fd < 0 && h->on_link == nullptr) {
            // Closed after an error: only the stop request is left to wait for.
            pause_unless_stopped(h, qvnet_poll_ms);
            continue;
        }
        if (fd < 0) {
            retire(h);
            // A link that lasted starts the delays afresh; one that breaks
            // at once (a full relay) does not.
            if (up && Clock::now() - up_since >= std::chrono::milliseconds(qvnet_retry_most_ms))
                delay = qvnet_retry_first_ms;
            up = false;
            logx(2, "%s: next try in %d ms", __func__, delay);
            h->on_link(h->user_data, 0, delay);
            if (!pause_unless_stopped(h, delay))
                break;
            delay = std::min(2 * delay, qvnet_retry_most_ms);
            if (connect_any(h, __func__) == 1) {
                up = true;
                up_since = Clock::now();
                h->on_link(h->user_data, 1, 0);
            }
            continue;
        }
        const int err = wait_for(h, fd, POLLIN, qvnet_poll_ms);
        if (err == 0) {
            qvnet_recv(h);
        } else if (err != ETIMEDOUT && err != ECANCELED) {
            logx(1, "%s: poll: %s", __func__, std::strerror(err));
            break;
        }
    }
    return 0;
}

int qvnet_recv(qvnet* h)
{
    if (h->fd.load() < 0)
        return 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(qvnet_frame_timeout_ms);
    unsigned char header[qvnet_header_size];
    if (read_exact(h, header, sizeof header, deadline, __func__) == 0)
        return 0;
    const unsigned type = qvnet_header_type(header);
    const unsigned length = qvnet_header_length(header);
    if (length > qvnet_max_payload) {
        logx(1, "%s: %d: payload too large", __func__, static_cast<int>(length));
        qvnet_close(h);
        return 0;
    }
    if (read_exact(h, h->payload, length, deadline, __func__) == 0)
        return 0;
    logx(3, "%s: message received", __func__);
    if (h->on_frame != nullptr)
        h->on_frame(h->user_data, static_cast<int>(type), h->payload, length);
    return 1;
}

void qvnet_close(qvnet* h)
{
    const int fd = h->fd.exchange(-1);
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void qvnet_interrupt(qvnet* h)
{
    if (h->stop.exchange(1) != 0)
        return;
    const char b = 1;
    while (::write(h->wake[1], &b, 1) < 0 && errno == EINTR) {
    }
}

void qvnet_done(qvnet* h)
{
    if (h == nullptr)
        return;
    qvnet_interrupt(h);
    logx(1, "%s: %p: waiting for thread to finish", __func__, static_cast<void*>(h));
    if (h->thread_started)
        ::pthread_join(h->thread, nullptr);
    qvnet_close(h);
    close_fd(h->sock);
    close_fd(h->wake[0]);
    close_fd(h->wake[1]);
    delete h;
}

int qvnet_is_open(const qvnet* h) { return h != nullptr && h->fd.load() >= 0 ? 1 : 0; }
