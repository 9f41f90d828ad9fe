// quorvel_relay: forwards every frame of each client, unchanged, to all the
// other clients. A client first writes the 8-byte greeting, then frames of
// [u16 type][u16 length][payload <= 4096]; a client that writes anything else,
// a larger frame, or does not read what it is sent, is dropped.
//
// One thread, one poll loop, non-blocking sockets. It listens on the loopback
// address unless told otherwise, and it checks nobody: whoever reaches the port
// can send and read every frame. Use it on a network you trust, or through a
// tunnel of your own.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "net/qvnet.h"
#include "relay_input.h"

namespace {

constexpr int max_clients_limit = 256;
// What one client may have waiting for it before it counts as not reading.
constexpr size_t max_pending = 1 << 20;
constexpr int greeting_timeout_ms = 5000;

volatile sig_atomic_t quit = 0;
void on_signal(int) { quit = 1; }

using Clock = Relay_clock;

struct Options {
    std::string listen = "127.0.0.1";
    std::string port = qvnet_service;
    int max_clients = 16;
};

const char* usage_text =
    "usage: quorvel_relay [--listen ADDRESS] [--port PORT] [--max-clients N]\n"
    "  --listen ADDRESS   address to listen on (default 127.0.0.1, this machine only;\n"
    "                     0.0.0.0 or :: for every interface: anyone who reaches it can\n"
    "                     send and read every frame, nothing is authenticated or encrypted)\n"
    "  --port PORT        TCP port (default 55555, the one the plug-in connects to;\n"
    "                     0 picks a free one and prints it)\n"
    "  --max-clients N    clients at once, 1 to 256 (default 16)\n";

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
        if (a == "--listen") {
            o.listen = v;
        } else if (a == "--port") {
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 0 || n > 65535) {
                error = "port '" + v + "' is not a number from 0 to 65535";
                return false;
            }
            o.port = v;
        } else if (a == "--max-clients") {
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 1 || n > max_clients_limit) {
                error = "--max-clients '" + v + "' is not a number from 1 to " + std::to_string(max_clients_limit);
                return false;
            }
            o.max_clients = static_cast<int>(n);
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
    std::cerr << "quorvel_relay: " << clients[i].name << " leaves: " << why << "\n";
    close(clients[i].fd);
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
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
    std::cout << "quorvel_relay: listening on " << shown << std::endl;

    std::vector<Client> clients;
    std::vector<pollfd> fds;
    std::vector<unsigned char> chunk(16384);
    while (quit == 0) {
        fds.clear();
        fds.push_back({ listener, POLLIN, 0 });
        for (const Client& c : clients)
            fds.push_back({ c.fd, static_cast<short>(POLLIN | (c.out.size() > c.out_done ? POLLOUT : 0)), 0 });
        const int r = poll(fds.data(), fds.size(), 500);
        if (r < 0 && errno != EINTR) {
            std::cerr << "quorvel_relay: poll: " << std::strerror(errno) << "\n";
            break;
        }
        const Clock::time_point now = Clock::now();

        // Clients first, from the last, so that dropping one keeps the others' places.
        for (size_t i = clients.size(); i-- > 0;) {
            const short ev = r > 0 ? fds[i + 1].revents : 0;
            const char* why = nullptr;
            if ((ev & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = recv(clients[i].fd, chunk.data(), chunk.size(), 0);
                if (n == 0)
                    why = "closed";
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    why = std::strerror(errno);
                else if (n > 0) {
                    clients[i].in.insert(clients[i].in.end(), chunk.begin(), chunk.begin() + n);
                    take_input(clients, i, why);
                }
            }
            if (why == nullptr && !clients[i].greeted
                && now - clients[i].since > std::chrono::milliseconds(greeting_timeout_ms))
                why = "no greeting";
            if (why != nullptr)
                drop(clients, i, why);
        }
        // Writing, and dropping those that let too much wait.
        for (size_t i = clients.size(); i-- > 0;) {
            Client& c = clients[i];
            const char* why = nullptr;
            if (c.out.size() > c.out_done) {
                const ssize_t n = send(c.fd, c.out.data() + c.out_done, c.out.size() - c.out_done, MSG_NOSIGNAL);
                if (n > 0)
                    c.out_done += static_cast<size_t>(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    why = std::strerror(errno);
                if (c.out_done == c.out.size()) {
                    c.out.clear();
                    c.out_done = 0;
                } else if (c.out.size() - c.out_done > max_pending) {
                    why = "does not read";
                }
            }
            if (why != nullptr)
                drop(clients, i, why);
        }

        if (r > 0 && (fds[0].revents & POLLIN) != 0) {
            sockaddr_storage a {};
            socklen_t len = sizeof a;
            const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                if (static_cast<int>(clients.size()) >= o.max_clients) {
                    std::cerr << "quorvel_relay: " << peer_name(a) << " refused: " << o.max_clients
                              << " clients already\n";
                    close(fd);
                } else {
                    const int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Client c;
                    c.fd = fd;
                    c.since = now;
                    c.name = peer_name(a);
                    std::cerr << "quorvel_relay: " << c.name << " connects\n";
                    clients.push_back(std::move(c));
                }
            }
        }
    }
    for (const Client& c : clients)
        close(c.fd);
    close(listener);
    return 0;
}
