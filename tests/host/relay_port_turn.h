#pragma once
// The relay's port, taken in turn by the tests that may reach it.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

// The plug-ins connect to one fixed port, which CTest's resource lock
// shares out within one run only: a second run on this machine (another
// build tree) would start its relay in the gap between two of this test's
// relays, or its hosts would join this test's relay. Each test that may
// reach the port holds its turn for the whole test, taken here before any
// host or relay starts. The turn is an abstract socket name, which lives in
// the same network namespace as the port, is freed by the kernel however the
// process ends, and leaves no file behind. False when another run kept it
// for eight minutes.
inline bool Take_the_relay_ports_turn()
{
    static int held = -1;
    if (held >= 0)
        return true;
    static constexpr char name[] = "quorvel_relay_port_turn";
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name, sizeof name - 1);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof name - 1);
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(8);;) {
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;
        if (bind(s, reinterpret_cast<const sockaddr*>(&a), length) == 0) {
            held = s;
            return true;
        }
        const int why = errno;
        close(s);
        if (why != EADDRINUSE || std::chrono::steady_clock::now() > give_up)
            return false;
        // The other run's next test takes the turn within milliseconds of its
        // last test's end: asked seldom, this one would wait out all of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
