// quorvel_relay: forwards every frame of each client, unchanged, to all the
// other clients. A client first writes the 8-byte greeting, then frames of
// [u16 type][u16 length][payload <= 4096], little-endian; a client that writes
// anything else or a larger frame is dropped.
//
// Besides the frames it forwards, the relay says two things of its own, in
// frames of a type no client may send (net/qvnet.h): which connection the
// frames that follow come from, whenever that changes for a client, and that
// a connection which spoke has closed. A client is known by its connection,
// not by what it writes, and its peers can end its notes the moment it goes.
//
// What a misbehaving client can cost the others is bounded (Relay, below): no
// client makes the relay hold more than a fixed amount for it, a sender is
// held back rather than its readers dropped, slots cannot be held by clients
// that send nothing or never finish a frame, connections that have not greeted
// wait apart from the greeted clients' slots and cannot take them, and a log
// nobody reads costs lines, not the serving.
//
// One thread serves, one poll loop, non-blocking sockets; a second thread
// writes the log. It listens on the loopback address unless told otherwise,
// and it checks nobody: whoever reaches the port can send and read every
// frame. Use it on a network you trust, or through a tunnel of your own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/qvnet.h"
#include "relay_input.h"
#include "utils/outq.h"

namespace {

constexpr int max_clients_limit = 256;
// Connections that have not greeted yet wait apart, at most this many: when
// one more comes, the oldest of them goes. Slow greeters that come back as
// soon as they go cannot keep a newcomer out, nor take a greeted client's place.
constexpr size_t max_pending = 256;
// At most this much of one sender's frames waits for any one client: there
// the relay stops reading that sender until every client has taken half of
// it. A sender that sends more than its readers take is slowed to their pace.
constexpr size_t share = 60 * 1024;
constexpr size_t read_chunk = 16 * 1024;
// A client that keeps a sender held back this long, without taking half of
// what waits from it, does not keep up: it goes.
constexpr int behind_timeout_ms = 5000;
// The greeting, and each frame once its first byte has come, must be whole
// within this time.
constexpr int greeting_timeout_ms = 5000;
constexpr int frame_timeout_ms = 5000;
// A client that sends nothing at all for this long goes (clients announce
// their user every 4 seconds).
constexpr int default_idle_timeout_s = 30;

// Everything the relay may hold for one client. With reads of at most what
// keeps a sender within its share, a frame's rest can add one frame, and the
// relay's word of where it comes from one small frame: each other client's
// share of the waiting bytes stays under share + those two, and the client's
// own input under one frame and one read. These are the bytes as the wire
// carries them; what the relay keeps of them besides is a few words per read
// and per reader, not per frame (relay_input.h).
size_t hold_limit(int max_clients)
{
    const size_t frame = qvnet_header_size + qvnet_max_payload;
    const size_t word = qvnet_header_size + qvnet_relay_record_size;
    const size_t worst = static_cast<size_t>(max_clients - 1) * (share + frame + word) + frame + read_chunk;
    return std::max<size_t>(1 << 20, worst);
}

volatile sig_atomic_t quit = 0;
void on_signal(int) { quit = 1; }

using Clock = Relay_clock;

// The log goes to standard error through the queue of printed lines: a
// writer thread of its own writes it, and a log that nobody reads (a full
// pipe) costs lines, counted in the log, never the serving.
void say(const std::string& text)
{
    const std::string line = "quorvel_relay: " + text + "\n";
    outq_put(2, line.data(), line.size());
}

struct Options {
    std::string listen = "127.0.0.1";
    std::string port = qvnet_service;
    int max_clients = 16;
    int idle_timeout_s = default_idle_timeout_s;
};

const char* usage_text =
    "usage: quorvel_relay [--listen ADDRESS] [--port PORT] [--max-clients N] [--idle-timeout SECONDS]\n"
    "  --listen ADDRESS        address to listen on (default 127.0.0.1, this machine only;\n"
    "                          0.0.0.0 or :: for every interface: anyone who reaches it can\n"
    "                          send and read every frame, nothing is authenticated or encrypted)\n"
    "  --port PORT             TCP port (default 55555, the one the plug-in connects to;\n"
    "                          0 picks a free one and prints it)\n"
    "  --max-clients N         greeted clients at once, 1 to 256 (default 16; up to 256 more\n"
    "                          may wait apart to greet, the oldest of them going first)\n"
    "  --idle-timeout SECONDS  a client that sends nothing this long is dropped, 1 to 3600\n"
    "                          (default 30; clients announce themselves every 4 seconds)\n";

bool number(const std::string& v, long lo, long hi, long& n)
{
    char* end = nullptr;
    n = std::strtol(v.c_str(), &end, 10);
    return !v.empty() && *end == '\0' && n >= lo && n <= hi;
}

bool parse(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << usage_text;
            std::exit(0);
        }
        if (i + 1 >= argc) {
            error = "missing value after " + a;
            return false;
        }
        const std::string v = argv[++i];
        long n = 0;
        if (a == "--listen") {
            o.listen = v;
        } else if (a == "--port") {
            if (!number(v, 0, 65535, n)) {
                error = "port '" + v + "' is not a number from 0 to 65535";
                return false;
            }
            o.port = v;
        } else if (a == "--max-clients") {
            if (!number(v, 1, max_clients_limit, n)) {
                error = "--max-clients '" + v + "' is not a number from 1 to " + std::to_string(max_clients_limit);
                return false;
            }
            o.max_clients = static_cast<int>(n);
        } else if (a == "--idle-timeout") {
            if (!number(v, 1, 3600, n)) {
                error = "--idle-timeout '" + v + "' is not a number from 1 to 3600";
                return false;
            }
            o.idle_timeout_s = static_cast<int>(n);
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

std::string peer_name(const sockaddr_storage& a)
{
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + serv;
}

int open_listener(const Options& o, std::string& shown)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int g = getaddrinfo(o.listen.c_str(), o.port.c_str(), &hints, &list);
    if (g != 0) {
        std::cerr << "quorvel_relay: " << o.listen << ": " << gai_strerror(g) << "\n";
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // A long queue: a burst of connections waits there for the relay to
        // read them rather than being turned away by the system.
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
            std::cerr << "quorvel_relay: " << o.listen << " port " << o.port << ": " << std::strerror(errno) << "\n";
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd >= 0) {
        sockaddr_storage a {};
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        shown = peer_name(a);
    }
    return fd;
}

bool older(Clock::time_point now, Clock::time_point then, int ms)
{
    return now - then > std::chrono::milliseconds(ms);
}

// The clients and one round of serving them after another.
class Relay
{
public:
    Relay(int listener_fd, const Options& options)
        : listener(listener_fd), o(options), max_held(hold_limit(options.max_clients)), chunk(read_chunk)
    {
    }
    ~Relay()
    {
        for (const Client& c : clients)
            close(c.fd);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Waits for something to do (at most 250 ms) and does it. False when the
    // relay cannot go on.
    bool Round();

private:
    const int listener;
    const Options& o;
    const size_t max_held;
    std::vector<Client> clients;
    std::uint64_t next_id = 1;
    std::vector<pollfd> fds;
    std::vector<unsigned char> chunk;
    // Per sender, the most of its bytes that wait for any one client.
    std::unordered_map<std::uint64_t, size_t> most_waiting;

    size_t Most_waiting(std::uint64_t sender) const
    {
        const auto it = most_waiting.find(sender);
        return it == most_waiting.end() ? 0 : it->second;
    }
    // Greeted clients, or those still to greet, that are not leaving.
    size_t Count(bool greeted) const
    {
        return static_cast<size_t>(std::count_if(clients.begin(), clients.end(), [greeted](const Client& c) {
            return c.greeted == greeted && c.why.empty();
        }));
    }
    void Pace(Clock::time_point now);
    void Read(size_t i, Clock::time_point now);
    void Write(Client& c, Clock::time_point now);
    void Accept(Clock::time_point now);
    void Free_closed(bool greeted);
    void Sweep();
};

// Who is held back, and who holds whom back since when.
void Relay::Pace(Clock::time_point now)
{
    most_waiting.clear();
    for (const Client& c : clients)
        for (const Relay_waiting& w : c.waiting) {
            size_t& most = most_waiting[w.sender];
            most = std::max(most, w.bytes);
        }
    for (Client& c : clients) {
        const size_t most = Most_waiting(c.id);
        if (most >= share)
            c.held_back = true;
        else if (most <= share / 2)
            c.held_back = false;
        // While it waits for the others, its silence is theirs.
        if (c.held_back) {
            c.heard = now;
            c.frame_since = now;
        }
        // A client holds a sender back from the moment its share of it waits
        // until it has taken half of that: a client that takes what comes
        // lets each sender go again soon, however many keep it busy.
        for (Relay_waiting& w : c.waiting) {
            if (w.bytes >= share) {
                if (!w.holding) {
                    w.holding = true;
                    w.since = now;
                }
            } else if (w.bytes <= share / 2) {
                w.holding = false;
            }
        }
    }
}

void Relay::Read(size_t i, Clock::time_point now)
{
    Client& c = clients[i];
    size_t room = chunk.size();
    if (c.greeted) {
        const size_t most = Most_waiting(c.id);
        room = std::min(room, most < share ? share - most : 1);
    }
    const ssize_t n = recv(c.fd, chunk.data(), room, 0);
    if (n == 0) {
        c.why = "closed";
        return;
    }
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            c.why = std::strerror(errno);
        return;
    }
    const bool was_empty = c.in.empty();
    const bool was_greeted = c.greeted;
    const bool had_sent_relay_type = c.sent_relay_type;
    c.heard = now;
    c.in.insert(c.in.end(), chunk.begin(), chunk.begin() + n);
    bool may_greet = true;
    if (!c.greeted && c.in.size() >= qvnet_greeting_size && Count(true) >= static_cast<size_t>(o.max_clients)) {
        // A connection that has closed gives its place before anyone is refused.
        Free_closed(true);
        may_greet = Count(true) < static_cast<size_t>(o.max_clients);
    }
    const char* why = nullptr;
    size_t frames = 0;
    if (!take_input(clients, i, why, &frames, may_greet)) {
        c.why = why;
        if (!may_greet && !c.greeted && c.why == "refused")
            c.why += ": " + std::to_string(o.max_clients) + " clients already";
        return;
    }
    if (!c.in.empty() && (was_empty || frames > 0 || !was_greeted))
        c.frame_since = now;
    if (!was_greeted && c.greeted)
        say(c.name + " greeted");
    if (!had_sent_relay_type && c.sent_relay_type)
        say(c.name + " sends frames of the relay's own type: they go nowhere");
}

void Relay::Write(Client& c, Clock::time_point now)
{
    if (c.out_bytes > 0) {
        // What waits as it waits, without copying it together first: runs
        // of a read's frames and the relay's words, each at least a frame.
        constexpr size_t most_pieces = 64;
        iovec iov[most_pieces];
        size_t n = 0, skip = c.out_done;
        for (auto it = c.out.begin(); it != c.out.end() && n < most_pieces; ++it, ++n) {
            const std::vector<unsigned char>& f = *it->second;
            iov[n].iov_base = const_cast<unsigned char*>(f.data() + skip);
            iov[n].iov_len = f.size() - skip;
            skip = 0;
        }
        msghdr m {};
        m.msg_iov = iov;
        m.msg_iovlen = n;
        const ssize_t w = sendmsg(c.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0)
            sent(c, static_cast<size_t>(w));
        else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            c.why = std::strerror(errno);
    }
    if (c.why.empty() && held(c) > max_held)
        c.why = "does not read";
    for (const Relay_waiting& w : c.waiting)
        if (c.why.empty() && w.holding && older(now, w.since, behind_timeout_ms))
            c.why = "does not keep up";
}

// Every waiting connection, so that a burst of them never fills the queue
// the system keeps. What a new one has sent already is read at once: one
// closed as soon as it opened never takes a place, and one that greeted at
// once is not the oldest of those still to greet.
void Relay::Accept(Clock::time_point now)
{
    for (int k = 0; k < 64; ++k) {
        sockaddr_storage a {};
        socklen_t len = sizeof a;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        if (Count(false) >= max_pending) {
            Free_closed(false);
            if (Count(false) >= max_pending) {
                Client* oldest = nullptr;
                for (Client& c : clients)
                    if (!c.greeted && c.why.empty() && (oldest == nullptr || c.since < oldest->since))
                        oldest = &c;
                oldest->why = "too many waiting to greet";
            }
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Client c;
        c.fd = fd;
        c.id = next_id++;
        c.since = now;
        c.heard = now;
        c.name = peer_name(a);
        say(c.name + " connects");
        clients.push_back(std::move(c));
        Read(clients.size() - 1, now);
    }
}

// Marks, among the greeted clients or among those still to greet, the ones
// whose other end has closed, before the relay reads them to the end.
void Relay::Free_closed(bool greeted)
{
    std::vector<pollfd> p;
    std::vector<size_t> which;
    for (size_t i = 0; i < clients.size(); ++i)
        if (clients[i].greeted == greeted && clients[i].why.empty()) {
            p.push_back({ clients[i].fd, POLLRDHUP, 0 });
            which.push_back(i);
        }
    if (p.empty() || poll(p.data(), p.size(), 0) <= 0)
        return;
    for (size_t k = 0; k < p.size(); ++k)
        if ((p[k].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            clients[which[k]].why = "closed";
}

// Those that must go leave; the others hear of the ones that spoke.
void Relay::Sweep()
{
    for (const Client& c : clients)
        if (!c.why.empty() && c.greeted && c.spoke)
            tell_gone(clients, c);
    for (const Client& c : clients)
        if (!c.why.empty()) {
            say(c.name + " leaves: " + c.why);
            close(c.fd);
        }
    clients.erase(std::remove_if(clients.begin(), clients.end(), [](const Client& c) { return !c.why.empty(); }),
                  clients.end());
}

bool Relay::Round()
{
    Clock::time_point now = Clock::now();
    Pace(now);
    fds.clear();
    fds.push_back({ listener, POLLIN, 0 });
    for (const Client& c : clients)
        fds.push_back({ c.fd, static_cast<short>((c.held_back ? POLLRDHUP : POLLIN) | (c.out_bytes > 0 ? POLLOUT : 0)),
                        0 });
    const int r = poll(fds.data(), fds.size(), 250);
    if (r < 0 && errno != EINTR) {
        say(std::string("poll: ") + std::strerror(errno));
        return false;
    }
    now = Clock::now();

    const size_t polled = clients.size();
    for (size_t i = 0; i < polled; ++i) {
        Client& c = clients[i];
        if (!c.why.empty())
            continue;
        const short ev = r > 0 ? fds[i + 1].revents : 0;
        if (c.held_back && (ev & (POLLHUP | POLLERR | POLLRDHUP)) != 0)
            c.why = "closed";
        else if ((ev & (POLLIN | POLLHUP | POLLERR)) != 0)
            Read(i, now);
        if (!c.why.empty())
            continue;
        if (!c.greeted) {
            if (older(now, c.since, greeting_timeout_ms))
                c.why = "no greeting";
        } else if (!c.in.empty() && older(now, c.frame_since, frame_timeout_ms)) {
            c.why = "frame not finished in time";
        } else if (older(now, c.heard, o.idle_timeout_s * 1000)) {
            c.why = "silent too long";
        }
    }
    for (Client& c : clients)
        if (c.why.empty())
            Write(c, now);
    Sweep();
    if (r > 0 && (fds[0].revents & POLLIN) != 0) {
        Accept(now);
        Sweep();
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    std::string error;
    if (!parse(argc, argv, o, error)) {
        std::cerr << "quorvel_relay: " << error << "\n" << usage_text;
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::string shown;
    const int listener = open_listener(o, shown);
    if (listener < 0)
        return 1;
    outq_use();
    std::cout << "quorvel_relay: listening on " << shown << std::endl;
    {
        Relay relay(listener, o);
        while (quit == 0 && relay.Round()) {
        }
    }
    close(listener);
    // What the log still holds is written, for at most about a second.
    outq_unuse();
    return 0;
}
