#pragma once
// Raw sockets to the relay, to play clients that misbehave, and a reader of
// the frames that come back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/capture.h"
#include "net/net_fixture.h"
#include "net/qvnet.h"

// A blocking socket connected to the relay on the loopback address, or -1.
// A receive buffer as small as `rcvbuf` (0: the system's) keeps what waits
// for a slow reader in the relay rather than in the system.
inline int Raw_connect(const std::string& port, int rcvbuf = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Also bounds the connection: a relay that no longer accepts fails the test in time.
    const timeval limit { 2, 0 };
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool Send_all(int fd, const unsigned char* b, size_t n)
{
    while (n > 0) {
        const ssize_t w = send(fd, b, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        b += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
inline bool Send_all(int fd, const Bytes& b) { return Send_all(fd, b.data(), b.size()); }

inline bool Greet(int fd)
{
    return Send_all(fd, reinterpret_cast<const unsigned char*>(qvnet_greeting), qvnet_greeting_size);
}

// Whether the relay has read all that the client on `client_port` (0: every
// client) sent it: its own end of the connection, in the system's table of
// TCP sockets (/proc/net/tcp), holds nothing unread, or is gone. The relay
// answers no greeting; a frame sent to a client whose greeting it has not
// read yet is not that client's, and a busy machine may leave the relay
// unscheduled for longer than any fixed wait.
inline bool Relay_has_read(const std::string& port, unsigned client_port = 0)
{
    const unsigned relay_port = static_cast<unsigned>(std::stoi(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        unsigned local = 0, remote = 0, state = 0, tx = 0, rx = 0;
        // "  sl: LOCALADDR:PORT REMADDR:PORT ST TX:RX ..."; 01: established.
        if (std::sscanf(line.c_str(), "%*s %*x:%x %*x:%x %x %x:%x", &local, &remote, &state, &tx, &rx) == 5
            && local == relay_port && state == 1 && (client_port == 0 || remote == client_port) && rx != 0)
            return false;
    }
    return true;
}

inline unsigned Local_port(int fd)
{
    sockaddr_in own {};
    socklen_t len = sizeof own;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&own), &len) == 0 ? ntohs(own.sin_port) : 0;
}

// A raw client that has greeted the relay, or -1; with `read`, once the relay
// has read its greeting (3 s at most: one it leaves waiting apart is
// returned as it is).
inline int Greeted_client(const std::string& port, int rcvbuf = 0, bool read = true)
{
    const int fd = Raw_connect(port, rcvbuf);
    if (fd >= 0 && !Greet(fd)) {
        close(fd);
        return -1;
    }
    if (fd >= 0 && read)
        Wait_until([&] { return Relay_has_read(port, Local_port(fd)); }, 3000, 1);
    return fd;
}

// n raw clients that have greeted the relay; none when one could not.
inline std::vector<int> Greeted_clients(const std::string& port, int n)
{
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
        fds.push_back(Greeted_client(port));
        if (fds.back() < 0) {
            for (int fd : fds)
                if (fd >= 0)
                    close(fd);
            return {};
        }
    }
    return fds;
}

// Two well-behaved clients of the relay exchange a frame; true when it arrives.
inline bool Real_clients_talk(const std::string& port)
{
    Inbox a_in, b_in;
    Capture_stderr();
    qvnet* a = qvnet_init_service(Keep_frame, &a_in, "127.0.0.1", port.c_str());
    qvnet* b = qvnet_init_service(Keep_frame, &b_in, "127.0.0.1", port.c_str());
    bool ok = a != nullptr && b != nullptr;
    if (ok) {
        const Bytes payload { 0, 3, 0x90, 0x3C, 0x64 };
        auto heard = [&] {
            std::lock_guard<std::mutex> l(b_in.m);
            return std::find(b_in.frames.begin(), b_in.frames.end(), std::pair<int, Bytes>(3, payload))
                != b_in.frames.end();
        };
        // Sent again until it comes, 3 s at most: a frame that reaches the
        // relay before it has read the other's greeting is nobody's. What the
        // relay still had of clients gone may come first.
        ok = false;
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
             !ok && std::chrono::steady_clock::now() < end;)
            ok = qvnet_send(a, 3, payload.data(), payload.size()) == 1 && Wait_until(heard, 100);
    }
    qvnet_done(a);
    qvnet_done(b);
    Captured_stderr();
    return ok;
}

// True when the relay closes the socket within the time (what it sends
// meanwhile is read and thrown away).
inline bool Closed_by_peer(int fd, int ms = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) != 1)
            return false;
        char c[4096];
        if (recv(fd, c, sizeof c, 0) <= 0)
            return true;
    }
}

// Splits what a client reads into frames.
class Frame_reader
{
public:
    void Add(const unsigned char* b, size_t n) { buf.insert(buf.end(), b, b + n); }
    // The next whole frame, if any.
    bool Next(int& type, Bytes& payload)
    {
        if (buf.size() - at < qvnet_header_size)
            return Compact(false);
        const size_t length = qvnet_header_length(buf.data() + at);
        if (buf.size() - at < qvnet_header_size + length)
            return Compact(false);
        type = static_cast<int>(qvnet_header_type(buf.data() + at));
        payload.assign(buf.begin() + static_cast<long>(at + qvnet_header_size),
                       buf.begin() + static_cast<long>(at + qvnet_header_size + length));
        at += qvnet_header_size + length;
        return true;
    }

private:
    Bytes buf;
    size_t at = 0;
    bool Compact(bool r)
    {
        buf.erase(buf.begin(), buf.begin() + static_cast<long>(at));
        at = 0;
        return r;
    }
};

// The frames that arrive on `fd` until `n` have come, or the time runs out.
inline std::vector<std::pair<int, Bytes>> Read_frames(int fd, size_t n, int ms = 3000)
{
    std::vector<std::pair<int, Bytes>> out;
    Frame_reader frames;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p { fd, POLLIN, 0 };
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
            break;
        unsigned char buf[4096];
        const ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        frames.Add(buf, static_cast<size_t>(r));
        int type = 0;
        Bytes payload;
        while (frames.Next(type, payload))
            out.emplace_back(type, payload);
    }
    return out;
}

// The relay's own frame with one record about a connection.
inline std::pair<int, Bytes> Relay_says(unsigned char kind, unsigned long long connection)
{
    Bytes record(qvnet_relay_record_size);
    qvnet_put_relay_record(record.data(), kind, connection);
    return { static_cast<int>(qvnet_relay_type), record };
}

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"), -1 when missing.
inline long Status_kb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}
