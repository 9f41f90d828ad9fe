// The relay against clients that misbehave: a reader that lags, clients that
// hold a slot without taking part, a sender that floods, and a log nobody
// reads. Each runs a few seconds on the loopback address.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/capture.h"
#include "net/net_fixture.h"
#include "net/qvnet.h"
#include "net/raw_client.h"
#include "net/relay_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Sends frames of `type` and `size` bytes at `bytes_per_s` (0: as fast as the
// relay takes them) until stopped or the relay closes the link; each payload
// begins with its number.
class Sender
{
public:
    Sender(int fd, int type, size_t size, double bytes_per_s) : th([=, this] {
        Bytes payload(size, 0x5A);
        const auto t0 = Clock::now();
        double due = 0;
        for (uint32_t n = 0; !stop; ++n) {
            if (bytes_per_s > 0) {
                const double at = due / bytes_per_s;
                std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
            }
            for (int i = 0; i < 4 && i < static_cast<int>(size); ++i)
                payload[static_cast<size_t>(i)] = static_cast<unsigned char>(n >> (8 * i));
            if (!Send_all(fd, Frame(type, payload))) {
                failed = true;
                return;
            }
            ++sent;
            due += static_cast<double>(size + qvnet_header_size);
        }
    }) {}
    ~Sender() { Stop(); }
    void Stop()
    {
        stop = true;
        if (th.joinable())
            th.join();
    }
    std::atomic<bool> stop { false };
    std::atomic<bool> failed { false };
    std::atomic<uint32_t> sent { 0 };

private:
    std::thread th;
};

// Reads at `bytes_per_s` after an initial delay (0: what has come, at most
// 64 KiB a millisecond, as a client that does something with what it reads),
// until stopped or the relay closes the link; counts the frames of each type.
class Reader
{
public:
    Reader(int fd, double bytes_per_s, std::chrono::milliseconds delay = 0ms) : th([=, this] {
        std::this_thread::sleep_for(delay);
        const auto t0 = Clock::now();
        double taken = 0;
        std::vector<unsigned char> buf(64 * 1024);
        Frame_reader frames;
        while (!stop) {
            size_t want = buf.size();
            if (bytes_per_s > 0) {
                const double allowed = bytes_per_s * std::chrono::duration<double>(Clock::now() - t0).count() - taken;
                if (allowed < 1) {
                    std::this_thread::sleep_for(2ms);
                    continue;
                }
                want = std::min(want, static_cast<size_t>(allowed));
            }
            pollfd p { fd, POLLIN, 0 };
            if (poll(&p, 1, 50) != 1)
                continue;
            if (bytes_per_s <= 0)
                std::this_thread::sleep_for(1ms);
            const ssize_t n = recv(fd, buf.data(), want, 0);
            if (n <= 0) {
                closed = true;
                return;
            }
            taken += static_cast<double>(n);
            frames.Add(buf.data(), static_cast<size_t>(n));
            int type = 0;
            Bytes payload;
            while (frames.Next(type, payload)) {
                if (type == 7 && payload.size() >= 4)
                    last_steady = payload[0] | payload[1] << 8 | payload[2] << 16 | payload[3] << 24;
                ++(type == 7 ? steady : other);
            }
        }
    }) {}
    ~Reader() { Stop(); }
    void Stop()
    {
        stop = true;
        if (th.joinable())
            th.join();
    }
    std::atomic<bool> stop { false };
    std::atomic<bool> closed { false };
    std::atomic<long> steady { 0 }, other { 0 };
    std::atomic<long> last_steady { -1 };

private:
    std::thread th;
};

// A sanitizer's allocator keeps what is freed for a while, and books of its
// own besides: the relay's memory is measured in a plain build only.
#ifdef QUORVEL_SANITIZED
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
constexpr bool memory_measured = !sanitized;

// The most the system lets a socket's sending buffer grow to.
long System_send_buffer()
{
    long low = 0, usual = 0, most = 4 << 20;
    std::ifstream("/proc/sys/net/ipv4/tcp_wmem") >> low >> usual >> most;
    return most;
}

// More than the system holds for one client of the relay, which keeps its
// sending buffer small (with a receive buffer of 16 KiB).
constexpr long Relay_system_buffer = 256 << 10;

} // namespace

TEST(RelayLimits, WhatItHoldsForALaggingReaderStaysBounded)
{
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    const long before = Status_kb(relay.Pid(), "VmRSS");
    ASSERT_GT(before, 0);

    // The reader takes what the sender sends, at the same pace, but starts
    // late: two seconds' worth, half a megabyte more than the system's
    // buffers hold, always waits for it, so the relay never gets to the end
    // of what it holds for it.
    const double lag = static_cast<double>(System_send_buffer() + (512 << 10));
    const double pace = lag / 2;
    const int reader_fd = Greeted_client(relay.port, 16 * 1024);
    const int sender_fd = Greeted_client(relay.port);
    ASSERT_GE(reader_fd, 0);
    ASSERT_GE(sender_fd, 0);
    std::this_thread::sleep_for(100ms);
    long most = 0;
    {
        Reader reader(reader_fd, pace, 2000ms);
        Sender sender(sender_fd, 1, qvnet_max_payload, pace);
        for (const auto end = Clock::now() + 8s; Clock::now() < end;) {
            std::this_thread::sleep_for(100ms);
            most = std::max(most, Status_kb(relay.Pid(), "VmRSS"));
        }
        EXPECT_FALSE(reader.closed) << "a reader that keeps pace was dropped";
        EXPECT_GT(reader.other.load(), 1000);
    }
    // One client's share is at most 1 MiB; what the relay keeps of it besides
    // (a vector's growth, the allocator's pages) stays within a few times that.
    if (memory_measured)
        EXPECT_LT(most - before, 6 * 1024) << "the relay grew from " << before << " kB to " << most << " kB";
    close(reader_fd);
    close(sender_fd);
    EXPECT_TRUE(Real_clients_talk(relay.port));
}

TEST(RelayLimits, ClientsThatHoldASlotWithoutTakingPartAreDropped)
{
    // Sixteen clients fill the relay and each keeps a frame unfinished,
    // sending one byte of it a second.
    {
        Relay_process relay;
        ASSERT_TRUE(relay.running());
        std::vector<int> squatters;
        for (int i = 0; i < 16; ++i) {
            squatters.push_back(Greeted_client(relay.port));
            ASSERT_GE(squatters.back(), 0);
        }
        std::this_thread::sleep_for(200ms);
        // Full before any frame is begun: the time a frame has runs from its
        // first byte, and a busy machine may take longer than that to let
        // sixteen clients in one after the other, or the relay to read the
        // one more. Let in, that one would stay for the idle time.
        const int refused = Greeted_client(relay.port);
        EXPECT_TRUE(Closed_by_peer(refused, 5000)) << "the relay was not full";
        close(refused);
        for (int fd : squatters)
            ASSERT_TRUE(Send_all(fd, Bytes { 1, 0, 100, 0 }));

        const auto t0 = Clock::now();
        size_t dropped = 0;
        while (dropped < squatters.size() && Clock::now() - t0 < 9s) {
            for (int& fd : squatters) {
                if (fd < 0)
                    continue;
                if (Closed_by_peer(fd, 0) || !Send_all(fd, Bytes { 0x11 })) {
                    close(fd);
                    fd = -1;
                    ++dropped;
                }
            }
            std::this_thread::sleep_for(1s);
        }
        EXPECT_EQ(dropped, squatters.size());
        EXPECT_LT(Clock::now() - t0, 8s);
        EXPECT_TRUE(Real_clients_talk(relay.port));
        for (int fd : squatters)
            if (fd >= 0)
                close(fd);
    }
    // Sixteen that greet and then say nothing; one more that sends an empty
    // frame every half second is taking part and stays.
    {
        Relay_process relay({ "--max-clients", "17", "--idle-timeout", "2" });
        ASSERT_TRUE(relay.running());
        std::vector<int> silent;
        for (int i = 0; i < 16; ++i) {
            silent.push_back(Greeted_client(relay.port));
            ASSERT_GE(silent.back(), 0);
        }
        const int talking = Greeted_client(relay.port);
        ASSERT_GE(talking, 0);
        const auto t0 = Clock::now();
        bool talking_dropped = false;
        while (Clock::now() - t0 < 4s && !talking_dropped) {
            talking_dropped = !Send_all(talking, Frame(2, {})) || Closed_by_peer(talking, 0);
            std::this_thread::sleep_for(500ms);
        }
        EXPECT_FALSE(talking_dropped);
        // Gone by now, twice their idle time on, but for a relay that a busy
        // machine held up: it gets to them when it runs again.
        for (int fd : silent) {
            EXPECT_TRUE(Closed_by_peer(fd, 3000));
            close(fd);
        }
        EXPECT_TRUE(Real_clients_talk(relay.port));
        close(talking);
    }
}

TEST(RelayLimits, AFlooderIsSlowedAndTheReadersStay)
{
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    // Eight readers that take everything as it comes; one sender plays a
    // frame every 10 ms and takes what comes, as every client does, another
    // sends as fast as it can.
    std::vector<int> reader_fds;
    for (int i = 0; i < 8; ++i) {
        reader_fds.push_back(Greeted_client(relay.port));
        ASSERT_GE(reader_fds.back(), 0);
    }
    const int steady_fd = Greeted_client(relay.port);
    const int flood_fd = Greeted_client(relay.port);
    ASSERT_GE(steady_fd, 0);
    ASSERT_GE(flood_fd, 0);
    std::this_thread::sleep_for(100ms);

    std::vector<std::unique_ptr<Reader>> readers;
    for (int fd : reader_fds)
        readers.push_back(std::make_unique<Reader>(fd, 0));
    {
        Reader steady_reader(steady_fd, 0);
        Sender steady(steady_fd, 7, 16, 1600);
        Sender flood(flood_fd, 1, qvnet_max_payload, 0);
        std::this_thread::sleep_for(5s);
        steady.Stop();
        flood.Stop();
        const long last = static_cast<long>(steady.sent) - 1;
        // Every reader gets the steady sender's frames to the last, while
        // the flood still waits in the relay.
        for (auto& r : readers)
            EXPECT_TRUE(Wait_until([&] { return r->last_steady >= last || r->closed; }, 10000));
        for (size_t i = 0; i < readers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(readers[i]->closed) << "a reader that takes everything was dropped";
            EXPECT_EQ(readers[i]->last_steady, last);
            EXPECT_EQ(readers[i]->steady, last + 1) << "frames of the steady sender lost";
            EXPECT_GT(readers[i]->other, 0);
        }
        EXPECT_FALSE(steady_reader.closed || steady.failed) << "the steady sender was dropped";
    }
    for (auto& r : readers)
        r->Stop();
    for (int fd : reader_fds)
        close(fd);
    close(steady_fd);
    close(flood_fd);
}

TEST(RelayLimits, ALogNobodyReadsDoesNotStopTheServing)
{
    Relay_process relay({}, Relay_process::Log::unread);
    ASSERT_TRUE(relay.running());
    // Each client with a wrong greeting costs the log two lines, some 90
    // bytes; a pipe holds 64 KiB. The relay ends each one (so that the
    // system never gives a new client the port of one whose end the relay
    // has not seen yet), four at a time.
    std::atomic<int> done { 0 }, failed { 0 };
    std::vector<std::thread> many;
    for (int t = 0; t < 4; ++t)
        many.emplace_back([&] {
            for (int i = 0; i < 400 && failed == 0; ++i) {
                const int fd = Raw_connect(relay.port);
                const bool ended = fd >= 0 && Send_all(fd, Bytes { 'H', 'E', 'L', 'L', 'O', '!', '!', 0 })
                                && Closed_by_peer(fd, 3000);
                if (fd >= 0)
                    close(fd);
                if (!ended) {
                    ++failed;
                    return;
                }
                ++done;
            }
        });
    for (auto& t : many)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(done.load(), 1600);
    EXPECT_TRUE(Real_clients_talk(relay.port));
}

namespace {

// The largest resident size the relay has reached, in kB.
long Peak_kb(pid_t relay) { return Status_kb(relay, "VmHWM"); }

// Clients that each send a byte of the greeting every second, so that none is
// whole before the relay's limit, and connect again as soon as they are
// dropped; all on one thread of their own.
class Slow_greeters
{
public:
    Slow_greeters(std::string port, int count) : th([this, port, count] {
        struct Greeter {
            int fd = -1;
            size_t at = 0;
            Clock::time_point next;
        };
        std::vector<Greeter> g(static_cast<size_t>(count));
        while (!stop) {
            const auto now = Clock::now();
            for (Greeter& x : g) {
                if (x.fd >= 0 && Closed_by_peer(x.fd, 0)) {
                    close(x.fd);
                    x.fd = -1;
                    ++dropped;
                }
                if (x.fd < 0) {
                    x.fd = Raw_connect(port);
                    x.at = 0;
                    x.next = now;
                    connections += x.fd >= 0;
                }
                if (x.fd >= 0 && now >= x.next && x.at < qvnet_greeting_size) {
                    send(x.fd, qvnet_greeting + x.at, 1, MSG_NOSIGNAL);
                    ++x.at;
                    x.next = now + 1s;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        for (Greeter& x : g)
            if (x.fd >= 0)
                close(x.fd);
    }) {}
    ~Slow_greeters()
    {
        stop = true;
        th.join();
    }
    std::atomic<bool> stop { false };
    std::atomic<long> connections { 0 }, dropped { 0 };

private:
    std::thread th;
};

// One client that connects and at once closes again, one connection after
// the other, until stopped.
class Churner
{
public:
    explicit Churner(std::string port) : th([this, port] {
        while (!stop) {
            const int fd = Raw_connect(port);
            if (fd >= 0) {
                close(fd);
                ++connections;
            }
        }
    }) {}
    ~Churner()
    {
        stop = true;
        th.join();
    }
    std::atomic<bool> stop { false };
    std::atomic<long> connections { 0 };

private:
    std::thread th;
};

// Two witnesses on the relay: one plays a numbered frame every 10 ms, the
// other counts what arrives of them and says something once a second, as a
// client must.
struct Witnesses {
    explicit Witnesses(const std::string& port)
        : player_fd(Greeted_client(port)), listener_fd(Greeted_client(port)), listener(listener_fd, 0)
    {
        player = std::make_unique<Sender>(player_fd, 7, 16, 1600);
        alive = std::make_unique<Sender>(listener_fd, 2, 0, qvnet_header_size);
    }
    ~Witnesses()
    {
        player.reset();
        alive.reset();
        listener.Stop();
        close(player_fd);
        close(listener_fd);
    }
    // Stops the player; true when the listener got every frame it played, in order.
    bool All_arrived()
    {
        player->Stop();
        const long last = static_cast<long>(player->sent) - 1;
        Wait_until([&] { return listener.last_steady >= last || listener.closed; }, 5000);
        EXPECT_FALSE(player->failed || alive->failed) << "a witness was dropped";
        EXPECT_FALSE(listener.closed) << "the listening witness was dropped";
        EXPECT_EQ(listener.steady, last + 1) << "frames lost";
        return !player->failed && !alive->failed && !listener.closed && listener.steady == last + 1
            && listener.last_steady == last;
    }
    int player_fd, listener_fd;
    Reader listener;
    std::unique_ptr<Sender> player, alive;
};

// A newcomer as the plug-in is one: it connects and greets (its errors are
// kept apart), and is in once it hears the playing witness.
class Newcomer
{
public:
    explicit Newcomer(const std::string& port)
    {
        Capture_stderr();
        h = qvnet_init_service(Keep_frame, &in, "127.0.0.1", port.c_str());
    }
    ~Newcomer()
    {
        qvnet_done(h);
        Captured_stderr();
    }
    // False when it is refused or dropped instead.
    bool Gets_in()
    {
        return h != nullptr && Wait_until([&] {
            std::lock_guard<std::mutex> l(in.m);
            return std::any_of(in.frames.begin(), in.frames.end(), [](const auto& f) { return f.first == 7; });
        }, 2000);
    }

private:
    Inbox in;
    qvnet* h = nullptr;
};

bool Newcomer_gets_in(const std::string& port) { return Newcomer(port).Gets_in(); }

} // namespace

TEST(RelayLimits, UnderAFloodFromEveryClientNoClientThatReadsIsDropped)
{
    // Sixteen clients, as many as the relay takes: each sends 4 KiB frames as
    // fast as the relay takes them and reads everything that comes, for longer
    // than the relay lets a client hold a sender back.
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    const std::vector<int> fds = Greeted_clients(relay.port, 16);
    ASSERT_EQ(fds.size(), 16u);
    std::this_thread::sleep_for(100ms);
    {
        std::vector<std::unique_ptr<Reader>> readers;
        std::vector<std::unique_ptr<Sender>> senders;
        for (int fd : fds) {
            readers.push_back(std::make_unique<Reader>(fd, 0));
            senders.push_back(std::make_unique<Sender>(fd, 1, qvnet_max_payload, 0));
        }
        std::this_thread::sleep_for(7s);
        for (size_t i = 0; i < fds.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(readers[i]->closed) << "a client that reads everything was dropped";
            EXPECT_FALSE(senders[i]->failed);
            EXPECT_GT(readers[i]->other, 100);
        }
        for (auto& s : senders)
            s->Stop();
    }
    if (memory_measured)
        EXPECT_LT(Peak_kb(relay.Pid()), 20 * 1024) << "the relay's memory";
    for (int fd : fds)
        close(fd);
    EXPECT_TRUE(Real_clients_talk(relay.port));
}

namespace {

// What became of one of a crowd that floods and reads at one pace.
struct Flooder {
    int fd = -1;
    size_t at = 0;  // of the frame it is sending
    long taken = 0;
    bool dropped = false;
};

// Every client sends 4 KiB frames as fast as the relay takes them and takes
// `per_read` bytes of what has come every `period`, all from one thread, so
// that they all keep the very same pace whatever else the machine does.
void Flood_at_one_pace(std::vector<Flooder>& crowd, size_t per_read, Clock::duration period, Clock::duration run)
{
    const Bytes frame = Frame(1, Bytes(qvnet_max_payload, 0x5A));
    std::vector<unsigned char> buf(per_read);
    auto gone = [](ssize_t n) { return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR); };
    const auto t0 = Clock::now();
    for (auto next_read = t0 + period; Clock::now() < t0 + run;) {
        for (Flooder& f : crowd)
            for (ssize_t w = 1; !f.dropped && w > 0;) {
                w = send(f.fd, frame.data() + f.at, frame.size() - f.at, MSG_NOSIGNAL | MSG_DONTWAIT);
                f.dropped = gone(w);
                f.at = (f.at + static_cast<size_t>(std::max<ssize_t>(w, 0))) % frame.size();
            }
        if (Clock::now() >= next_read) {
            next_read += period;
            for (Flooder& f : crowd)
                for (size_t taken = 0; !f.dropped && taken < per_read;) {
                    const ssize_t n = recv(f.fd, buf.data(), per_read - taken, MSG_DONTWAIT);
                    f.dropped = gone(n);
                    if (n <= 0)
                        break;
                    taken += static_cast<size_t>(n);
                    f.taken += n;
                }
        }
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace

TEST(RelayLimits, ClientsThatAreAllBehindTogetherStay)
{
    // Forty clients, of 64 the relay takes (a smaller budget each than with
    // 16), all flood 4 KiB frames and all take what comes at one pace, slower
    // than the flood: the relay holds them back by turns, for longer than it
    // lets one client hold a sender back. None of them is slower than the
    // others, so none may go.
    struct Case {
        size_t per_read;
        std::chrono::milliseconds period;
    };
    std::vector<Case> cases { { 32 << 10, 50ms } };
    // At 20 ms they take 64 MB/s together. A relay slowed down by a
    // sanitizer's checks cannot read the flood fast enough to keep all of
    // them behind: it sends some more than others, and those are then slower
    // than their stream while the others wait.
    if (!sanitized)
        cases.push_back({ 32 << 10, 20ms });
    for (const Case& k : cases) {
        SCOPED_TRACE(k.period.count());
        Relay_process relay({ "--max-clients", "64" });
        ASSERT_TRUE(relay.running());
        std::vector<Flooder> crowd(40);
        for (Flooder& f : crowd) {
            f.fd = Greeted_client(relay.port, 16 * 1024);
            ASSERT_GE(f.fd, 0);
        }
        std::this_thread::sleep_for(100ms);
        Flood_at_one_pace(crowd, k.per_read, k.period, 8s);
        const long dropped = std::count_if(crowd.begin(), crowd.end(), [](const Flooder& f) { return f.dropped; });
        const auto [least, most] = std::minmax_element(crowd.begin(), crowd.end(), [](const Flooder& a, const Flooder& b) {
            return a.taken < b.taken;
        });
        std::printf("every %lld ms: %ld of %zu dropped; each took %ld to %ld bytes\n",
                    static_cast<long long>(k.period.count()), dropped, crowd.size(), least->taken, most->taken);
        EXPECT_EQ(dropped, 0) << "clients all behind together were dropped";
        // Half of what the pace lets them take, at least.
        EXPECT_GT(least->taken, static_cast<long>(k.per_read) * (8000 / k.period.count()) / 2);
        for (const Flooder& f : crowd)
            close(f.fd);
    }
}

TEST(RelayLimits, AReaderThatKeepsAQuarterMegabyteWaitingStays)
{
    // Six senders play 4 KiB frames, 1 MiB/s together, and take each other's
    // frames as they come. The reader takes them at their pace but starts late
    // by more than the system holds for it (the relay keeps its sending buffer
    // small) and a quarter megabyte: from then on the relay holds some 256 KiB
    // for it, for 30 seconds.
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    const int reader_fd = Greeted_client(relay.port, 16 * 1024);
    ASSERT_GE(reader_fd, 0);
    const std::vector<int> sender_fds = Greeted_clients(relay.port, 6);
    ASSERT_EQ(sender_fds.size(), 6u);
    std::this_thread::sleep_for(100ms);
    const double pace = 1 << 20;
    const auto late = std::chrono::milliseconds(static_cast<long>(1000 * (Relay_system_buffer + (256 << 10)) / pace));
    {
        Reader reader(reader_fd, pace, late);
        Sender alive(reader_fd, 2, 0, qvnet_header_size);  // as a client must, once a second
        std::vector<std::unique_ptr<Sender>> senders;
        std::vector<std::unique_ptr<Reader>> others;
        for (int fd : sender_fds) {
            senders.push_back(std::make_unique<Sender>(fd, 1, qvnet_max_payload, pace / 6));
            others.push_back(std::make_unique<Reader>(fd, 0));
        }
        for (const auto end = Clock::now() + late + 30s; Clock::now() < end && !reader.closed;)
            std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(reader.closed) << "a reader that keeps pace was dropped";
        EXPECT_FALSE(alive.failed);
        for (size_t i = 0; i < senders.size(); ++i)
            EXPECT_FALSE(senders[i]->failed || others[i]->closed) << "sender " << i << " was dropped";
        // What it took: 29 seconds at its pace at least.
        EXPECT_GT(reader.other.load(), 29 * pace / (qvnet_max_payload + qvnet_header_size));
        for (auto& s : senders)
            s->Stop();
    }
    if (memory_measured)
        EXPECT_LT(Peak_kb(relay.Pid()), 20 * 1024) << "the relay's memory";
    close(reader_fd);
    for (int fd : sender_fds)
        close(fd);
}

TEST(RelayLimits, SlowGreetersThatComeBackDoNotLockOutANewcomer)
{
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    Witnesses witnesses(relay.port);
    Slow_greeters greeters(relay.port, 200);
    std::this_thread::sleep_for(1s);
    // A try every two seconds, from before the first greeters are dropped
    // until their second round.
    int in = 0, tries = 0;
    for (const auto end = Clock::now() + 11s; Clock::now() < end; ++tries) {
        const auto next = Clock::now() + 2s;
        in += Newcomer_gets_in(relay.port) ? 1 : 0;
        std::this_thread::sleep_until(next);
    }
    EXPECT_EQ(in, tries) << "the newcomer was kept out";
    EXPECT_GE(greeters.connections, 400) << "the greeters could not connect";
    EXPECT_GT(greeters.dropped, 150) << "the greeters were not dropped in time";
    EXPECT_TRUE(witnesses.All_arrived());
}

TEST(RelayLimits, AClientThatOnlyConnectsAndClosesDoesNotLockOutANewcomer)
{
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    Witnesses witnesses(relay.port);
    // Connections closed before the relay takes them, and a newcomer behind
    // them: the relay, stopped a moment, finds them all at once.
    {
        kill(relay.Pid(), SIGSTOP);
        for (int i = 0; i < 15; ++i) {
            const int fd = Raw_connect(relay.port);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        Newcomer newcomer(relay.port);
        kill(relay.Pid(), SIGCONT);
        EXPECT_TRUE(newcomer.Gets_in()) << "closed connections held the newcomer's place";
    }
    // One connection after the other, 2,000 and on, and a newcomer tries
    // every half second meanwhile, ten times at least.
    int in = 0, tries = 0;
    {
        Churner churner(relay.port);
        while (tries < 10 || churner.connections < 2000) {
            const auto next = Clock::now() + 500ms;
            in += Newcomer_gets_in(relay.port) ? 1 : 0;
            ++tries;
            std::this_thread::sleep_until(next);
            ASSERT_LT(tries, 120) << "the churner made only " << churner.connections << " connections";
        }
    }
    EXPECT_EQ(in, tries) << "the newcomer was kept out";
    EXPECT_TRUE(witnesses.All_arrived());
}

TEST(RelayLimits, OfTooManyConnectionsWaitingToGreetTheOldestGo)
{
    // The relay keeps 256 connections waiting for their greeting; 300 come,
    // one after the other, and then a newcomer.
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    Witnesses witnesses(relay.port);
    std::vector<int> waiting;
    for (int i = 0; i < 300; ++i) {
        waiting.push_back(Raw_connect(relay.port));
        ASSERT_GE(waiting.back(), 0);
    }
    EXPECT_TRUE(Newcomer_gets_in(relay.port));
    // The newcomer took one more place among them while it greeted.
    size_t first_open = 0;
    while (first_open < waiting.size() && Closed_by_peer(waiting[first_open], 0))
        ++first_open;
    EXPECT_EQ(first_open, 45u);
    for (size_t i = first_open; i < waiting.size(); ++i)
        EXPECT_FALSE(Closed_by_peer(waiting[i], 0)) << i;
    for (int fd : waiting)
        close(fd);
    EXPECT_TRUE(witnesses.All_arrived());
}
