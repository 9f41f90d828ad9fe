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

// Two well-behaved clients of the relay exchange a frame; true when it arrives.
bool Real_clients_talk(const std::string& port)
{
    Inbox a_in, b_in;
    Capture_stderr();
    qvnet* a = qvnet_init_service(Keep_frame, &a_in, "127.0.0.1", port.c_str());
    qvnet* b = qvnet_init_service(Keep_frame, &b_in, "127.0.0.1", port.c_str());
    bool ok = a != nullptr && b != nullptr;
    if (ok) {
        std::this_thread::sleep_for(100ms);  // both greeted before the frame
        const Bytes payload { 0, 3, 0x90, 0x3C, 0x64 };
        // What the relay still had of clients gone may come first.
        ok = qvnet_send(a, 3, payload.data(), payload.size()) == 1 && Wait_until([&] {
            std::lock_guard<std::mutex> l(b_in.m);
            return std::find(b_in.frames.begin(), b_in.frames.end(), std::pair<int, Bytes>(3, payload))
                != b_in.frames.end();
        }, 3000);
    }
    qvnet_done(a);
    qvnet_done(b);
    Captured_stderr();
    return ok;
}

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
    long system_buffer = 4 << 20;
    {
        std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
        long low = 0, usual = 0;
        wmem >> low >> usual >> system_buffer;
    }
    const double lag = static_cast<double>(system_buffer + (512 << 10));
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
            ASSERT_TRUE(Send_all(squatters.back(), Bytes { 1, 0, 100, 0 }));
        }
        std::this_thread::sleep_for(200ms);
        const int refused = Raw_connect(relay.port);
        EXPECT_TRUE(Closed_by_peer(refused, 1000)) << "the relay was not full";
        close(refused);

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
        for (int fd : silent) {
            EXPECT_TRUE(Closed_by_peer(fd, 0));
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
    // frame every 10 ms, another sends as fast as it can.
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
