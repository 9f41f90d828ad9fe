#pragma once
// A stand-in relay server on the loopback address, in the test's own thread,
// and the counts of the process's descriptors and threads.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/process_counts.h"
#include "net/qvnet.h"

using Bytes = std::vector<unsigned char>;

inline bool Wait_until(const std::function<bool()>& done, int ms = 3000, int poll_ms = 2)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
    return true;
}

// Listens on 127.0.0.1 on a port the system chooses, or on a given one (that
// of a server gone); one client at a time.
class Test_server
{
public:
    explicit Test_server(const std::string& port = "0")
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 8);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port_text = std::to_string(ntohs(a.sin_port));
    }
    ~Test_server()
    {
        Drop();
        close(listener);
    }
    Test_server(const Test_server&) = delete;
    Test_server& operator=(const Test_server&) = delete;

    const char* service() const { return port_text.c_str(); }

    bool Accept(int ms = 3000)
    {
        pollfd p { listener, POLLIN, 0 };
        if (poll(&p, 1, ms) != 1)
            return false;
        client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return client >= 0;
    }
    // Exactly n bytes, or what came before the time ran out.
    Bytes Read(size_t n, int ms = 3000)
    {
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p { client, POLLIN, 0 };
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1)
                break;
            unsigned char buf[8192];
            const ssize_t r = recv(client, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0)
                break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    void Write(const Bytes& b) { ASSERT_EQ(send(client, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
    void Drop()
    {
        if (client >= 0)
            close(client);
        client = -1;
    }

    int client = -1;

private:
    int listener = -1;
    std::string port_text;
};

// A frame as the wire carries it: type and length, low byte first.
inline Bytes Frame(int type, const Bytes& payload)
{
    Bytes f { static_cast<unsigned char>(type & 0xFF), static_cast<unsigned char>((type >> 8) & 0xFF),
              static_cast<unsigned char>(payload.size() & 0xFF), static_cast<unsigned char>((payload.size() >> 8) & 0xFF) };
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// Frames received by a client, as its callback (Keep_frame) hands them over.
struct Inbox {
    std::mutex m;
    std::vector<std::pair<int, Bytes>> frames;
    size_t count()
    {
        std::lock_guard<std::mutex> l(m);
        return frames.size();
    }
    // The frames of the peers, not those of the relay's own word.
    std::vector<std::pair<int, Bytes>> Of_peers()
    {
        std::lock_guard<std::mutex> l(m);
        std::vector<std::pair<int, Bytes>> out;
        for (const auto& f : frames)
            if (f.first != static_cast<int>(qvnet_relay_type))
                out.push_back(f);
        return out;
    }
};

inline long Keep_frame(void* user, int type, void* payload, size_t length)
{
    auto* in = static_cast<Inbox*>(user);
    const auto* b = static_cast<const unsigned char*>(payload);
    std::lock_guard<std::mutex> l(in->m);
    in->frames.emplace_back(type, Bytes(b, b + length));
    return 0;
}
