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
// client makes the relay hold more than a fixed number of bytes for it, tiny
// frames included; a sender that floods all its readers is held back to their
// pace, but a reader slower than the others goes rather than make them late,
// and no reader holds a sender back for long; slots cannot be held by clients
// that send nothing or never finish a frame; connections that have not greeted
// wait apart from the greeted clients' slots and cannot take them; and a log
// nobody reads costs lines, not the serving.
//
// One thread serves, one poll loop, non-blocking sockets; a second thread
// writes the log. It listens on the loopback address unless told otherwise,
// and it checks nobody: whoever reaches the port can send and read every
// frame. Use it on a network you trust, or through a tunnel of your own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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
// Connections that have not greeted yet wait apart, at most this many (fewer
// when the descriptor limit has no room for them): when one more comes, the
// oldest of them goes. Slow greeters that come back as soon as they go cannot
// keep a newcomer out, nor take a greeted client's place.
constexpr size_t most_pending = 256;
// Descriptors the relay needs besides its connections: standard streams, the
// listener, and a few to spare.
constexpr size_t descriptors_besides = 16;
// What the relay holds for all clients together stays under this; one client's
// part, `budget`, is at most 1 MiB (up to 32 clients; 128 KiB with 256). It
// counts what waits for the client, with what each waiting piece costs
// besides its bytes, however small the frames.
constexpr size_t all_budget = 32 << 20;
constexpr size_t most_budget = 1 << 20;
size_t budget_for(int max_clients) { return std::min(most_budget, all_budget / static_cast<size_t>(max_clients)); }
// The room a read needs in each reader besides its own bytes: the run's cost
// and the relay's word of where it comes from.
constexpr size_t read_cost = 2 * relay_piece_cost + qvnet_header_size + qvnet_relay_record_size;
// Each sender's share of a reader's budget is an equal part of it, with room
// for one more sender, and never less than a whole frame: that a frame begun
// can be finished. Only the senders with at least that much waiting divide
// it: a session's quiet peers, a note and a word now and then, leave the share
// of its one dense stream as it is.
constexpr size_t least_share = qvnet_header_size + qvnet_max_payload + read_cost;
constexpr size_t read_chunk = 16 * 1024;
// The system's buffer for sending to one client (it doubles what it is told):
// what a client has not taken waits in the relay, where it is counted and
// bounded, rather than unseen in a buffer that grows to megabytes.
constexpr int send_buffer = 64 * 1024;
// A client that keeps a sender held back this long without taking what makes
// it let go (half its share of that sender, or, its budget full, until a
// quarter of the budget is free) does not take what waits: it goes.
constexpr int hold_timeout_ms = 5000;
// A client that, while it held a sender back, kept the others waiting for this
// long (counted down again at half that pace while it does not) cannot take
// the stream at the pace it is sent: it goes, rather than make everyone late.
// Holds shorter than `hold_grace_ms` are not counted: readers that all take
// what comes as fast as they can hold a flood back by turns, for moments.
constexpr double behind_limit_s = 0.5;
constexpr int hold_grace_ms = 50;
// The greeting, and each frame once its first byte has come, must be whole
// within this time.
constexpr int greeting_timeout_ms = 5000;
constexpr int frame_timeout_ms = 5000;
// A client that sends nothing at all for this long goes (clients announce
// their user every 4 seconds).
constexpr int default_idle_timeout_s = 30;
// After the system refused a descriptor for a new connection, the listener
// rests this long (or until a client goes) instead of being asked again at once.
constexpr int accept_rest_ms = 250;

// Everything the relay may hold for one client: what waits for it, which
// reads keep under its budget but for the relay's words of connections gone
// (a few hundred of them), and its own input, under one frame and one read.
size_t hold_limit(int max_clients)
{
    return budget_for(max_clients) + (64 << 10) + qvnet_header_size + qvnet_max_payload + read_chunk;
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
    "                          may wait apart to greet, the oldest of them going first, fewer\n"
    "                          when the descriptor limit, ulimit -n, has no room for them)\n"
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

// Every client and every connection waiting to greet holds a descriptor. The
// limit is raised as far as the system lets it to what the bounds need; when
// it still falls short, fewer connections may wait to greet; when even the
// greeted clients do not fit, the relay does not start. It never meets a
// limit it did not plan for (accepting would fail again and again).
bool fit_descriptors(const Options& o, size_t& pending)
{
    const size_t fixed = static_cast<size_t>(o.max_clients) + descriptors_besides;
    rlimit lim {};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        std::cerr << "quorvel_relay: getrlimit: " << std::strerror(errno) << "\n";
        return false;
    }
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < fixed + most_pending) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max == RLIM_INFINITY ? fixed + most_pending
                                                         : std::min<rlim_t>(lim.rlim_max, fixed + most_pending);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim = raised;
    }
    const size_t limit = lim.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(lim.rlim_cur);
    constexpr size_t fewest_pending = 16;
    if (limit < fixed + fewest_pending) {
        std::cerr << "quorvel_relay: the descriptor limit (" << limit << ", ulimit -n) is too low for "
                  << o.max_clients << " clients: it needs at least " << fixed + fewest_pending
                  << " (--max-clients, " << fewest_pending << " connections waiting to greet and "
                  << descriptors_besides << " more); raise it or lower --max-clients\n";
        return false;
    }
    pending = std::min(most_pending, limit - fixed);
    if (pending < most_pending)
        std::cerr << "quorvel_relay: the descriptor limit (" << limit << ", ulimit -n) leaves room for " << pending
                  << " connections waiting to greet, not " << most_pending << "\n";
    return true;
}

// The clients and one round of serving them after another.
class Relay
{
public:
    Relay(int listener_fd, const Options& options, size_t pending_limit)
        : listener(listener_fd), o(options), budget(budget_for(options.max_clients)),
          max_held(hold_limit(options.max_clients)), max_pending(pending_limit), chunk(read_chunk)
    {
    }
    ~Relay()
    {
        for (const Client& c : clients)
            if (c.fd >= 0)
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
    const size_t budget;
    const size_t max_held;
    const size_t max_pending;
    std::vector<Client> clients;
    std::uint64_t next_id = 1;
    std::vector<pollfd> fds;
    std::vector<unsigned char> chunk;
    // Per sender: what its share leaves in the reader with the least of it,
    // and whether a reader holds it back because its share is taken.
    struct Sender_pace {
        size_t share_left = SIZE_MAX;
        bool held = false;
    };
    std::unordered_map<std::uint64_t, Sender_pace> senders;
    // Where each client is in `clients`, by id, from Pace to Judge (no client
    // comes or goes between them).
    std::unordered_map<std::uint64_t, size_t> index;
    // The two readers with the least room left in their budgets, at the
    // round's start, and what the reads of this round have added to every
    // reader since (to each but the sender, counted as if to all).
    struct Room_left {
        std::uint64_t id = 0;
        size_t room = SIZE_MAX;
    };
    Room_left tightest[2];
    size_t added = 0;
    Clock::time_point judged = Clock::now();
    // Per client, while judging: whether it waits for more (nothing waits for
    // it), and whether it has more to send; -1 until asked.
    std::vector<signed char> idle_of, pending_of;
    // After the system refused a descriptor, the listener is not polled until then.
    Clock::time_point listener_rests_until;
    bool listener_resting = false;

    // Greeted clients, or those still to greet, that are not leaving.
    size_t Count(bool greeted) const
    {
        return static_cast<size_t>(std::count_if(clients.begin(), clients.end(), [greeted](const Client& c) {
            return c.greeted == greeted && c.why.empty();
        }));
    }
    size_t Share(const Client& reader) const
    {
        const auto sharing = std::count_if(reader.waiting.begin(), reader.waiting.end(),
                                           [](const Relay_waiting& w) { return w.cost() >= least_share; });
        return std::max(budget / (static_cast<size_t>(sharing) + 1), least_share);
    }
    size_t Room(const Client& sender) const;
    void Pace(Clock::time_point now);
    void Judge(Clock::time_point now);
    void Read(size_t i, Clock::time_point now);
    void Write(Client& c);
    void Accept(Clock::time_point now);
    void Free_closed(bool greeted);
    // The descriptors of those that must go are closed; they leave at Sweep.
    void Close_leaving();
    void Sweep();
};

// How much of a greeted sender may be read now: what keeps it within its share
// in every reader, and every reader within its budget, once the rest of a
// frame begun and the relay's word of where it comes from are counted too.
// A reader whose budget has not room for a whole frame more lets nobody in.
size_t Relay::Room(const Client& sender) const
{
    const size_t need = sender.in.size() + read_cost;
    size_t room = chunk.size();
    const auto it = senders.find(sender.id);
    if (it != senders.end() && it->second.share_left != SIZE_MAX)
        room = it->second.share_left > need ? std::min(room, it->second.share_left - need) : 0;
    const size_t free = tightest[0].id != sender.id ? tightest[0].room : tightest[1].room;
    if (free != SIZE_MAX) {
        const size_t left = free > need + added ? free - need - added : 0;
        room = left >= least_share ? std::min(room, left) : 0;
    }
    return room;
}

// Who is held back, and who holds whom back since when.
void Relay::Pace(Clock::time_point now)
{
    index.clear();
    for (size_t k = 0; k < clients.size(); ++k)
        index.emplace(clients[k].id, k);
    senders.clear();
    tightest[0] = tightest[1] = Room_left {};
    added = 0;
    for (Client& r : clients) {
        if (!r.greeted || !r.why.empty())
            continue;
        // Full, it keeps every other sender out (Room), from the moment it
        // has not room for a frame begun and one more until it has taken a
        // quarter of its budget: a reader that takes at its pace gets there,
        // rather than be let fill again at every read it makes.
        const size_t free = r.out_cost() < budget ? budget - r.out_cost() : 0;
        if (free < 2 * least_share) {
            if (!r.full)
                r.full_since = now;
            r.full = true;
        } else if (free >= budget / 4) {
            r.full = false;
        }
        const Room_left left { r.id, r.full ? 0 : free };
        if (left.room < tightest[0].room) {
            tightest[1] = tightest[0];
            tightest[0] = left;
        } else if (left.room < tightest[1].room) {
            tightest[1] = left;
        }
        // A reader holds a sender back from the moment its share of it leaves
        // no room for the next read until it has taken half of it: a reader
        // that takes what comes lets each sender go again soon, however many
        // keep it busy.
        const size_t share = Share(r);
        for (Relay_waiting& w : r.waiting) {
            const auto s = index.find(w.sender);
            if (s == index.end() || !clients[s->second].greeted || !clients[s->second].why.empty()) {
                w.holding = false;  // what is left of one gone holds nobody back
                continue;
            }
            if (w.cost() + clients[s->second].in.size() + read_cost >= share) {
                if (!w.holding)
                    w.since = now;
                w.holding = true;
            } else if (w.cost() <= share / 2) {
                w.holding = false;
            }
            Sender_pace& p = senders[w.sender];
            p.share_left = std::min(p.share_left, w.cost() < share ? share - w.cost() : 0);
            p.held = p.held || w.holding;
        }
    }
    // Every reader that would hold a held sender back as soon as the others
    // let go holds it too, from now on: otherwise readers just short of their
    // share hold it back one after the other, for as long as they like.
    for (Client& r : clients) {
        const size_t half = Share(r) / 2;
        for (Relay_waiting& w : r.waiting) {
            const auto p = senders.find(w.sender);
            if (!w.holding && p != senders.end() && p->second.held && w.cost() > half) {
                w.holding = true;
                w.since = now;
            }
        }
    }
    for (Client& c : clients) {
        if (!c.greeted || !c.why.empty()) {
            c.held_back = false;
            continue;
        }
        const auto it = senders.find(c.id);
        c.held_back = (it != senders.end() && it->second.held) || Room(c) == 0;
        // While it waits for the others, its silence is theirs.
        if (c.held_back) {
            c.heard = now;
            c.frame_since = now;
        }
    }
}

// A reader that holds a sender back must let go within a bounded time, by
// taking what waits, or go. One that, meanwhile, keeps others waiting who
// have taken everything (while the sender has more to send) goes much sooner:
// a reader that cannot take the stream at the pace it is sent does not make
// everyone late. Readers that are all behind together (one sender floods
// them) keep the sender at their pace, and stay.
void Relay::Judge(Clock::time_point now)
{
    const double dt = std::min(std::chrono::duration<double>(now - judged).count(), 0.25);
    judged = now;
    std::vector<signed char>& idle = idle_of;
    std::vector<signed char>& pending = pending_of;
    idle.assign(clients.size(), -1);
    pending.assign(clients.size(), -1);
    size_t idle_count = 0;
    bool counted = false;
    // Nothing waits for it here and the system has passed on all it was given.
    auto is_idle = [&](size_t k) {
        if (idle[k] < 0) {
            const Client& c = clients[k];
            int queued = 0;
            idle[k] = c.greeted && c.why.empty() && c.out_bytes == 0 && ioctl(c.fd, SIOCOUTQ, &queued) == 0
                    && queued == 0;
        }
        return idle[k] == 1;
    };
    auto has_pending = [&](size_t k) {
        if (pending[k] < 0) {
            int n = 0;
            pending[k] = ioctl(clients[k].fd, FIONREAD, &n) == 0 && n > 0;
        }
        return pending[k] == 1;
    };
    for (size_t k = 0; k < clients.size(); ++k) {
        Client& r = clients[k];
        if (!r.greeted || !r.why.empty())
            continue;
        const bool holding = r.full || std::any_of(r.waiting.begin(), r.waiting.end(), [](const Relay_waiting& w) {
                                 return w.holding;
                             });
        if (!holding) {
            r.behind = std::max(0.0, r.behind - dt / 2);
            continue;
        }
        if ((r.full && older(now, r.full_since, hold_timeout_ms))
            || std::any_of(r.waiting.begin(), r.waiting.end(), [&](const Relay_waiting& w) {
                   return w.holding && older(now, w.since, hold_timeout_ms);
               })) {
            r.why = "does not take what waits";
            r.lagging = true;
            continue;
        }
        if (!counted) {
            for (size_t j = 0; j < clients.size(); ++j)
                idle_count += is_idle(j) ? 1 : 0;
            counted = true;
        }
        // Someone else waits for a sender this reader holds back.
        auto keeps_waiting = [&](size_t s) {
            return s != k && clients[s].greeted && clients[s].why.empty() && has_pending(s)
                && idle_count > (is_idle(s) ? 1u : 0u);
        };
        bool keeps = false;
        // Full, its budget keeps every sender but itself out (Pace).
        if (r.full && older(now, r.full_since, hold_grace_ms)) {
            for (size_t s = 0; s < clients.size() && !keeps; ++s)
                keeps = clients[s].held_back && keeps_waiting(s);
        }
        if (!keeps) {
            for (const Relay_waiting& w : r.waiting) {
                const auto s = index.find(w.sender);
                if (w.holding && older(now, w.since, hold_grace_ms) && s != index.end() && keeps_waiting(s->second)) {
                    keeps = true;
                    break;
                }
            }
        }
        r.behind = keeps ? r.behind + dt : std::max(0.0, r.behind - dt / 2);
        if (r.behind >= behind_limit_s) {
            r.why = "does not keep up";
            r.lagging = true;
        }
    }
}

void Relay::Read(size_t i, Clock::time_point now)
{
    Client& c = clients[i];
    // Until it has greeted, a connection is read no further than the
    // greeting: its frames wait for the room the readers have.
    const size_t room = c.greeted ? Room(c) : qvnet_greeting_size - std::min(c.in.size(), qvnet_greeting_size);
    if (room == 0)
        return;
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
    if (c.greeted)
        added += c.in.size() + static_cast<size_t>(n) + read_cost;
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

void Relay::Write(Client& c)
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
    if (c.why.empty() && held(c) > max_held) {
        c.why = "does not read";
        c.lagging = true;
    }
}

// Every waiting connection, so that a burst of them never fills the queue
// the system keeps. What a new one has sent already is read at once: one
// closed as soon as it opened never takes a place, and one that greeted at
// once is not the oldest of those still to greet.
void Relay::Accept(Clock::time_point now)
{
    for (int k = 0; k < 64; ++k) {
        // What the descriptor limit was planned for counts only those that
        // stay: one found closed, or refused, must not keep its descriptor
        // while another is taken.
        Close_leaving();
        sockaddr_storage a {};
        socklen_t len = sizeof a;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the system's queue: asking again at
                // once would only spin. A client that goes frees a descriptor.
                if (!listener_resting)
                    say(std::string("accept: ") + std::strerror(errno) + ": new connections wait");
                listener_resting = true;
                listener_rests_until = now + std::chrono::milliseconds(accept_rest_ms);
            }
            break;
        }
        listener_resting = false;
        if (Count(false) >= max_pending) {
            Free_closed(false);
            if (Count(false) >= max_pending) {
                Client* oldest = nullptr;
                for (Client& c : clients)
                    if (!c.greeted && c.why.empty() && (oldest == nullptr || c.since < oldest->since))
                        oldest = &c;
                // Its descriptor is the new one's: the count stays in bounds.
                oldest->why = "too many waiting to greet";
                Close_leaving();
            }
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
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

void Relay::Close_leaving()
{
    for (Client& c : clients)
        if (!c.why.empty() && c.fd >= 0) {
            // One that does not take what waits is reset: what the system
            // still holds for it is late, and it hears at once that it has
            // gone instead of after all of that.
            if (c.lagging) {
                const linger reset { 1, 0 };
                setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            close(c.fd);
            c.fd = -1;
        }
}

// Those that must go leave; the others hear of the ones that spoke.
void Relay::Sweep()
{
    for (const Client& c : clients)
        if (!c.why.empty() && c.greeted && c.spoke)
            tell_gone(clients, c);
    bool left = false;
    for (const Client& c : clients)
        if (!c.why.empty()) {
            say(c.name + " leaves: " + c.why);
            left = true;
        }
    if (!left)
        return;
    Close_leaving();
    clients.erase(std::remove_if(clients.begin(), clients.end(), [](const Client& c) { return !c.why.empty(); }),
                  clients.end());
    listener_rests_until = {};
}

bool Relay::Round()
{
    Clock::time_point now = Clock::now();
    Pace(now);
    fds.clear();
    fds.push_back({ listener, static_cast<short>(now >= listener_rests_until ? POLLIN : 0), 0 });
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
            Write(c);
    Judge(now);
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

    size_t pending = 0;
    if (!fit_descriptors(o, pending))
        return 1;
    std::string shown;
    const int listener = open_listener(o, shown);
    if (listener < 0)
        return 1;
    outq_use();
    std::cout << "quorvel_relay: listening on " << shown << std::endl;
    {
        Relay relay(listener, o, pending);
        while (quit == 0 && relay.Round()) {
        }
    }
    close(listener);
    // What the log still holds is written, for at most about a second.
    outq_unuse();
    return 0;
}
