// quorvel_relay: forwards every frame of each client, unchanged, to all the
// other clients. A client first writes the 8-byte greeting, then frames of
// [u16 type][u16 length][payload <= 4096], little-endian; a client that writes
// anything else or a larger frame is dropped.
//
// What a misbehaving client can cost the others is bounded (main loop, below):
// no client makes the relay hold more than a fixed amount for it, a sender is
// held back rather than its readers dropped, slots cannot be held by clients
// that send nothing or never finish a frame, and a log nobody reads costs
// lines, not the serving.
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
// At most this much of one sender's frames waits for any one client: there
// the relay stops reading that sender until every client has taken half of
// it. A sender that sends more than its readers take is slowed to their pace.
constexpr size_t share = 60 * 1024;
constexpr size_t read_chunk = 16 * 1024;
// A client that keeps a sender held back this long does not keep up: it goes.
constexpr int behind_timeout_ms = 5000;
// The greeting, and each frame once its first byte has come, must be whole
// within this time.
constexpr int greeting_timeout_ms = 5000;
constexpr int frame_timeout_ms = 5000;
// A client that sends nothing at all for this long goes (clients announce
// their user every 4 seconds).
constexpr int default_idle_timeout_s = 30;

// Everything the relay may hold for one client. With reads of at most what
// keeps a sender within its share, a frame's rest can add one frame: each
// other client's share of the waiting bytes stays under share + one frame,
// and the client's own input under one frame and one read.
size_t hold_limit(int max_clients)
{
    const size_t frame = qvnet_header_size + qvnet_max_payload;
    const size_t worst = static_cast<size_t>(max_clients - 1) * (share + frame) + frame + read_chunk;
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
    "  --max-clients N         clients at once, 1 to 256 (default 16)\n"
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
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 16) != 0) {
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

void drop(std::vector<Client>& clients, size_t i, const char* why)
{
    say(clients[i].name + " leaves: " + why);
    close(clients[i].fd);
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
}

bool older(Clock::time_point now, Clock::time_point then, int ms)
{
    return now - then > std::chrono::milliseconds(ms);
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

    const size_t max_held = hold_limit(o.max_clients);
    std::vector<Client> clients;
    std::uint64_t next_id = 1;
    std::vector<pollfd> fds;
    std::vector<unsigned char> chunk(read_chunk);
    // Per sender, the most of its bytes that wait for any one client.
    std::unordered_map<std::uint64_t, size_t> most_waiting;
    while (quit == 0) {
        Clock::time_point now = Clock::now();
        most_waiting.clear();
        for (const Client& c : clients)
            for (const auto& [sender, bytes] : c.waiting) {
                size_t& most = most_waiting[sender];
                most = std::max(most, bytes);
            }
        for (Client& c : clients) {
            const auto it = most_waiting.find(c.id);
            const size_t most = it == most_waiting.end() ? 0 : it->second;
            if (most >= share)
                c.held_back = true;
            else if (most <= share / 2)
                c.held_back = false;
            // While it waits for the others, its silence is theirs.
            if (c.held_back) {
                c.heard = now;
                c.frame_since = now;
            }
            bool holding = false, clear = true;
            for (const auto& w : c.waiting) {
                holding = holding || w.second >= share;
                clear = clear && w.second <= share / 2;
            }
            if (holding && !c.behind) {
                c.behind = true;
                c.behind_since = now;
            } else if (clear) {
                c.behind = false;
            }
        }

        fds.clear();
        fds.push_back({ listener, POLLIN, 0 });
        for (const Client& c : clients)
            fds.push_back({ c.fd,
                            static_cast<short>((c.held_back ? 0 : POLLIN) | (c.out.size() > c.out_done ? POLLOUT : 0)),
                            0 });
        const int r = poll(fds.data(), fds.size(), 250);
        if (r < 0 && errno != EINTR) {
            say(std::string("poll: ") + std::strerror(errno));
            break;
        }
        now = Clock::now();

        // Clients first, from the last, so that dropping one keeps the others' places.
        for (size_t i = clients.size(); i-- > 0;) {
            Client& c = clients[i];
            const short ev = r > 0 ? fds[i + 1].revents : 0;
            const char* why = nullptr;
            if ((ev & (POLLHUP | POLLERR)) != 0 && c.held_back) {
                why = "closed";
            } else if ((ev & (POLLIN | POLLHUP | POLLERR)) != 0) {
                size_t room = chunk.size();
                if (c.greeted) {
                    const auto it = most_waiting.find(c.id);
                    const size_t most = it == most_waiting.end() ? 0 : it->second;
                    room = std::min(room, most < share ? share - most : 1);
                }
                const ssize_t n = recv(c.fd, chunk.data(), room, 0);
                if (n == 0) {
                    why = "closed";
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    why = std::strerror(errno);
                } else if (n > 0) {
                    const bool was_empty = c.in.empty();
                    const bool was_greeted = c.greeted;
                    c.heard = now;
                    c.in.insert(c.in.end(), chunk.begin(), chunk.begin() + n);
                    size_t frames = 0;
                    take_input(clients, i, why, &frames);
                    if (!c.in.empty() && (was_empty || frames > 0 || !was_greeted))
                        c.frame_since = now;
                    if (!was_greeted && c.greeted)
                        say(c.name + " greeted");
                }
            }
            if (why == nullptr) {
                if (!c.greeted) {
                    if (older(now, c.since, greeting_timeout_ms))
                        why = "no greeting";
                } else if (!c.in.empty() && older(now, c.frame_since, frame_timeout_ms)) {
                    why = "frame not finished in time";
                } else if (older(now, c.heard, o.idle_timeout_s * 1000)) {
                    why = "silent too long";
                }
            }
            if (why != nullptr)
                drop(clients, i, why);
        }
        // Writing, and dropping those that hold back a sender too long.
        for (size_t i = clients.size(); i-- > 0;) {
            Client& c = clients[i];
            const char* why = nullptr;
            if (c.out.size() > c.out_done) {
                const ssize_t n = send(c.fd, c.out.data() + c.out_done, c.out.size() - c.out_done, MSG_NOSIGNAL);
                if (n > 0)
                    sent(c, static_cast<size_t>(n));
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    why = std::strerror(errno);
            }
            if (why == nullptr && held(c) > max_held)
                why = "does not read";
            if (why == nullptr && c.behind && older(now, c.behind_since, behind_timeout_ms))
                why = "does not keep up";
            if (why != nullptr)
                drop(clients, i, why);
        }

        // Every waiting connection, so that a burst of them never fills the
        // queue the system keeps (a connection beyond it waits a second).
        for (int k = 0; r > 0 && (fds[0].revents & POLLIN) != 0 && k < 64; ++k) {
            sockaddr_storage a {};
            socklen_t len = sizeof a;
            const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            if (static_cast<int>(clients.size()) >= o.max_clients) {
                say(peer_name(a) + " refused: " + std::to_string(o.max_clients) + " clients already");
                close(fd);
                continue;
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
        }
    }
    for (const Client& c : clients)
        close(c.fd);
    close(listener);
    // What the log still holds is written, for at most about a second.
    outq_unuse();
    return 0;
}
