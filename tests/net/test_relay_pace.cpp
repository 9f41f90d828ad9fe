// The relay's pace against readers that take less than they are sent: a crowd
// of clients that send tiny frames and hardly read, one reader slower than its
// stream, one that takes what has come only every two seconds, readers that
// hold a sender back with nobody else waiting, and a descriptor limit below
// what the relay would hold. Each runs some seconds on the loopback address,
// through the relay program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_fixture.h"
#include "net/qvnet.h"
#include "net/raw_client.h"
#include "net/relay_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

#ifdef QUORVEL_SANITIZED
constexpr bool pace_memory_measured = false;
#else
constexpr bool pace_memory_measured = true;
#endif

// The frames the players send carry their number and when they were sent.
constexpr int stamped_type = 7;
constexpr size_t stamp_size = 12;

long long Now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void Put_stamp(unsigned char* p, uint32_t number, long long ns)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(number >> (8 * i));
    for (int i = 0; i < 8; ++i)
        p[4 + i] = static_cast<unsigned char>(static_cast<unsigned long long>(ns) >> (8 * i));
}

void Get_stamp(const Bytes& p, uint32_t& number, long long& ns)
{
    number = 0;
    unsigned long long t = 0;
    for (int i = 0; i < 4; ++i)
        number |= static_cast<uint32_t>(p[static_cast<size_t>(i)]) << (8 * i);
    for (int i = 0; i < 8; ++i)
        t |= static_cast<unsigned long long>(p[static_cast<size_t>(4 + i)]) << (8 * i);
    ns = static_cast<long long>(t);
}

// What a client noted of the stamped frames it read: how late each came, the
// longest silence between two of them, and whether each sender's came whole
// and in order (a sender is known by the relay's word of where frames come from).
struct Heard {
    std::mutex m;
    std::vector<float> late_ms;
    double longest_gap_s = 0;
    long frames = 0;
    bool out_of_order = false;

    void Add(unsigned long long from, const Bytes& payload, Clock::time_point at)
    {
        uint32_t number = 0;
        long long sent_ns = 0;
        Get_stamp(payload, number, sent_ns);
        std::lock_guard<std::mutex> l(m);
        latest_ns = std::max(latest_ns, sent_ns);
        Of_size& own = of_size[payload.size()];
        own.latest_ns = std::max(own.latest_ns, sent_ns);
        ++own.frames;
        late_ms.push_back(static_cast<float>((Now_ns() - sent_ns) / 1e6));
        if (frames > 0)
            longest_gap_s = std::max(longest_gap_s, std::chrono::duration<double>(at - last).count());
        last = at;
        ++frames;
        auto it = std::find_if(next.begin(), next.end(), [&](const auto& n) { return n.first == from; });
        if (it == next.end())
            next.emplace_back(from, number + 1);
        else if (it->second != number)
            out_of_order = true;
        else
            ++it->second;
    }

    // When the latest of them was sent.
    long long Latest_ns()
    {
        std::lock_guard<std::mutex> l(m);
        return latest_ns;
    }

    // The same of the frames whose payload has `size` bytes (one sender's,
    // where the test gives it a size of its own): how many, and when the
    // latest was sent.
    struct Of_size {
        long frames = 0;
        long long latest_ns = 0;
    };
    Of_size Of(size_t size)
    {
        std::lock_guard<std::mutex> l(m);
        const auto it = of_size.find(size);
        return it != of_size.end() ? it->second : Of_size {};
    }

private:
    std::map<size_t, Of_size> of_size;
    Clock::time_point last;
    long long latest_ns = 0;
    std::vector<std::pair<unsigned long long, uint32_t>> next;
};

// Splits what is read into frames and hands the stamped ones to `heard`.
class Taker
{
public:
    explicit Taker(Heard& h) : heard(h) {}
    void Take(const unsigned char* b, size_t n)
    {
        frames.Add(b, n);
        int type = 0;
        Bytes payload;
        const auto now = Clock::now();
        while (frames.Next(type, payload)) {
            unsigned long long who = 0;
            if (type == static_cast<int>(qvnet_relay_type)
                && qvnet_relay_record(payload.data(), payload.size(), qvnet_relay_from, who))
                from = who;
            else if (type == stamped_type && payload.size() >= stamp_size)
                heard.Add(from, payload, now);
        }
    }

private:
    Heard& heard;
    Frame_reader frames;
    unsigned long long from = 0;
};

// A client as the plug-in is one: it plays stamped frames at a steady pace,
// `per_write` frames of `size` bytes in each write every `period` (0: none),
// the first after `first`, and takes everything that comes as it comes.
class Player
{
public:
    Player(int fd, int per_write, std::chrono::microseconds period, size_t size,
           std::chrono::microseconds first = {})
        : fd(fd)
    {
        reader = std::thread([this] {
            Taker taker(heard);
            std::vector<unsigned char> buf(64 * 1024);
            while (!stop) {
                pollfd p { this->fd, POLLIN, 0 };
                if (poll(&p, 1, 50) != 1)
                    continue;
                const ssize_t n = recv(this->fd, buf.data(), buf.size(), 0);
                if (n <= 0) {
                    closed = true;
                    return;
                }
                taker.Take(buf.data(), static_cast<size_t>(n));
            }
        });
        if (per_write == 0)
            return;
        sender = std::thread([this, per_write, period, size, first] {
            const size_t frame = qvnet_header_size + size;
            Bytes batch(frame * static_cast<size_t>(per_write), 0x5A);
            auto due = Clock::now() + first;
            for (uint32_t n = 0; !stop && !stop_sending;) {
                std::this_thread::sleep_until(due);
                due += period;
                const long long ns = Now_ns();
                for (int i = 0; i < per_write; ++i, ++n) {
                    unsigned char* f = batch.data() + frame * static_cast<size_t>(i);
                    qvnet_put_header(f, stamped_type, static_cast<unsigned>(size));
                    Put_stamp(f + qvnet_header_size, n, ns);
                }
                if (!Send_all(this->fd, batch)) {
                    failed = true;
                    return;
                }
                sent += per_write;
            }
        });
    }
    ~Player() { Stop(); }
    void Stop_sending()
    {
        stop_sending = true;
        if (sender.joinable())
            sender.join();
    }
    void Stop()
    {
        stop = true;
        Stop_sending();
        if (reader.joinable())
            reader.join();
    }
    const int fd;
    Heard heard;
    std::atomic<bool> stop { false }, stop_sending { false }, closed { false }, failed { false };
    std::atomic<long> sent { 0 };

private:
    std::thread reader, sender;
};

long Frames(Player& p)
{
    std::lock_guard<std::mutex> l(p.heard.m);
    return p.heard.frames;
}

// The p-th fraction of how late the stamped frames came to all of them, in ms.
double Late_ms(const std::vector<std::unique_ptr<Player>>& players, double p)
{
    std::vector<float> all;
    for (const auto& x : players) {
        std::lock_guard<std::mutex> l(x->heard.m);
        all.insert(all.end(), x->heard.late_ms.begin(), x->heard.late_ms.end());
    }
    if (all.empty())
        return 0;
    const size_t k = std::min(all.size() - 1, static_cast<size_t>(p * static_cast<double>(all.size())));
    std::nth_element(all.begin(), all.begin() + static_cast<long>(k), all.end());
    return all[k];
}

// Takes `bytes_per_s` of what comes, however much waits (its receive buffer
// kept small, so that what it leaves waits in the relay), some KiB at a time
// rather than spin on a few bytes, and notes when the relay closes the link.
class Paced_reader
{
public:
    Paced_reader(int fd, double bytes_per_s) : th([this, fd, bytes_per_s] {
        const auto t0 = Clock::now();
        double taken = 0;
        std::vector<unsigned char> buf(64 * 1024);
        while (!stop) {
            const double allowed = bytes_per_s * std::chrono::duration<double>(Clock::now() - t0).count() - taken;
            if (allowed < std::min(4096.0, bytes_per_s / 100)) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            pollfd p { fd, POLLIN, 0 };
            if (poll(&p, 1, 20) != 1)
                continue;
            const ssize_t n = recv(fd, buf.data(), std::min(buf.size(), static_cast<size_t>(allowed)), 0);
            if (n <= 0) {
                closed_after = Clock::now() - t0;
                closed = true;
                return;
            }
            taken += static_cast<double>(n);
        }
    }) {}
    ~Paced_reader()
    {
        stop = true;
        th.join();
    }
    std::atomic<bool> stop { false }, closed { false };
    Clock::duration closed_after {};

private:
    std::thread th;
};

// True when the relay has closed the link, without reading what waits.
bool Hung_up(int fd)
{
    pollfd p { fd, POLLRDHUP, 0 };
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The relay's CPU time so far, in seconds.
double Cpu_s(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

TEST(RelayPace, TinyFramesFromACrowdThatHardlyReadsNeitherStallAnHonestPairNorGrowTheRelay)
{
    // Sixty-two clients each send frames of 4 bytes, one per write, a thousand
    // a second, and read what fits in a receive buffer of 8 KiB every 4
    // seconds; dropped, they come back. Beside them an honest pair plays 200
    // frames of 100 bytes a second to each other. Fifteen seconds: what the
    // system holds for each of the crowd fills first.
    Relay_process relay({ "--max-clients", "64" });
    ASSERT_TRUE(relay.running());
    const int a_fd = Greeted_client(relay.port), b_fd = Greeted_client(relay.port);
    ASSERT_TRUE(a_fd >= 0 && b_fd >= 0);
    std::this_thread::sleep_for(100ms);
    std::vector<std::unique_ptr<Player>> pair;
    pair.push_back(std::make_unique<Player>(a_fd, 1, 5ms, 96));
    pair.push_back(std::make_unique<Player>(b_fd, 1, 5ms, 96));

    std::atomic<bool> stop { false };
    std::atomic<long> dropped { 0 }, frames_sent { 0 };
    std::thread crowd([&] {
        struct Member {
            int fd = -1;
            Clock::time_point next_read;
        };
        std::vector<Member> m(62);
        const unsigned char frame[4] = { 1, 0, 0, 0 };
        unsigned char buf[8192];
        auto join = [&](Member& x, Clock::time_point now, size_t k) {
            // The crowd comes back without waiting to be taken in.
            x.fd = Greeted_client(relay.port, 8192, false);
            if (x.fd >= 0)
                fcntl(x.fd, F_SETFL, fcntl(x.fd, F_GETFL) | O_NONBLOCK);
            x.next_read = now + std::chrono::milliseconds(4000 * static_cast<long>(k) / 62);
        };
        for (size_t k = 0; k < m.size(); ++k)
            join(m[k], Clock::now(), k);
        auto due = Clock::now();
        while (!stop) {
            std::this_thread::sleep_until(due += 1ms);
            const auto now = Clock::now();
            for (size_t k = 0; k < m.size(); ++k) {
                Member& x = m[k];
                if (x.fd < 0) {
                    join(x, now, k);
                    continue;
                }
                bool gone = false;
                const ssize_t w = send(x.fd, frame, sizeof frame, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    gone = true;
                frames_sent += w == 4 ? 1 : 0;
                if (!gone && now >= x.next_read) {
                    x.next_read = now + 4s;
                    const ssize_t r = recv(x.fd, buf, sizeof buf, MSG_DONTWAIT);
                    gone = r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                }
                if (gone) {
                    close(x.fd);
                    x.fd = -1;
                    ++dropped;
                }
            }
        }
        for (Member& x : m)
            if (x.fd >= 0)
                close(x.fd);
    });

    long most_kb = 0;
    for (const auto end = Clock::now() + 15s; Clock::now() < end;) {
        std::this_thread::sleep_for(200ms);
        most_kb = std::max(most_kb, Status_kb(relay.Pid(), "VmRSS"));
    }
    stop = true;
    crowd.join();
    // What is on its way arrives.
    for (auto& p : pair)
        p->Stop_sending();
    Wait_until([&] { return Frames(*pair[0]) == pair[1]->sent && Frames(*pair[1]) == pair[0]->sent; }, 5000);
    for (auto& p : pair)
        p->Stop();
    const long peak_kb = Status_kb(relay.Pid(), "VmHWM");
    std::printf("crowd: %ld frames sent, %ld times dropped; relay peak %ld kB; pair's longest gap %.2f s, %.2f s; "
                "p99 %.0f ms\n",
                frames_sent.load(), dropped.load(), peak_kb, pair[0]->heard.longest_gap_s, pair[1]->heard.longest_gap_s,
                Late_ms(pair, 0.99));
    for (size_t i = 0; i < pair.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& other = pair[1 - i];
        EXPECT_FALSE(pair[i]->closed || pair[i]->failed) << "an honest client was dropped";
        EXPECT_LT(pair[i]->heard.longest_gap_s, 2.0) << "the honest stream stalled";
        EXPECT_FALSE(pair[i]->heard.out_of_order);
        EXPECT_EQ(pair[i]->heard.frames, other->sent) << "frames lost";
        EXPECT_GT(other->sent, 2800) << "15 s at 200 a second";
    }
    if (pace_memory_measured)
        EXPECT_LT(peak_kb, 64 * 1024) << "the relay's memory";
    close(a_fd);
    close(b_fd);
}

TEST(RelayPace, AReaderSlowerThanItsStreamGoesAndTheOthersStayOnTime)
{
    // Five players each play 2,000 frames of 300 bytes a second (20 per
    // write) and take all that comes; one more reader takes 90 % of what they
    // send it, about 2.7 MB a second, and no more. Few players, that the test
    // keeps its pace on a machine busy with other work.
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    const std::vector<int> fds = Greeted_clients(relay.port, 5);
    ASSERT_EQ(fds.size(), 5u);
    const int slow_fd = Greeted_client(relay.port, 16 * 1024);
    ASSERT_GE(slow_fd, 0);
    std::this_thread::sleep_for(100ms);
    const size_t size = 300 - qvnet_header_size;
    const double stream = 5 * 2000 * 300;
    std::vector<std::unique_ptr<Player>> players;
    for (int fd : fds)
        players.push_back(std::make_unique<Player>(fd, 20, 10ms, size));
    {
        // Until two seconds after it has gone, or ten if it stays.
        Paced_reader slow(slow_fd, 0.9 * stream);
        const auto t0 = Clock::now();
        while (!slow.closed && Clock::now() - t0 < 10s)
            std::this_thread::sleep_for(100ms);
        std::this_thread::sleep_for(2s);
        for (auto& p : players)
            p->Stop();
        std::printf("slow reader dropped after %.2f s; the others' p50 %.0f ms, p99 %.0f ms, most %.0f ms\n",
                    slow.closed ? std::chrono::duration<double>(slow.closed_after).count() : -1.0,
                    Late_ms(players, 0.5), Late_ms(players, 0.99), Late_ms(players, 1.0));
        EXPECT_TRUE(slow.closed) << "the slow reader was kept";
        if (slow.closed)
            EXPECT_LT(slow.closed_after, 10s);
    }
    for (size_t i = 0; i < players.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(players[i]->closed || players[i]->failed) << "a player that keeps up was dropped";
        EXPECT_FALSE(players[i]->heard.out_of_order);
    }
    EXPECT_LT(Late_ms(players, 0.99), 1000) << "the others were made late";
    for (int fd : fds)
        close(fd);
    close(slow_fd);
}

TEST(RelayPace, AReaderThatTakesWhatHasComeEveryTwoSecondsStays)
{
    // A dense stream of 100 KB a second (1,000 frames of 100 bytes, ten per
    // write), as in a session: thirteen more players each play a note a
    // second and take everything as it comes. The reader takes all that has
    // come every two seconds, or two and a half, through the system's own
    // receive buffer. Through a small one set by hand, full while it does not
    // read, the system drops what overflows it and the relay's side waits out
    // a retransmission timer that doubled meanwhile: such a reader can stall
    // for seconds after it reads again, and be dropped as one that does not
    // keep up (the README says so). What waits in the relay for a reader that
    // holds a quarter of a megabyte back, RelayLimits tests.
    for (const auto period : { 2000ms, 2500ms }) {
        SCOPED_TRACE(period.count());
        Relay_process relay;
        ASSERT_TRUE(relay.running());
        const int dense_fd = Greeted_client(relay.port);
        const std::vector<int> peer_fds = Greeted_clients(relay.port, 13);
        const int reader_fd = Greeted_client(relay.port);
        ASSERT_TRUE(dense_fd >= 0 && peer_fds.size() == 13 && reader_fd >= 0);
        std::this_thread::sleep_for(100ms);
        std::vector<std::unique_ptr<Player>> players;
        players.push_back(std::make_unique<Player>(dense_fd, 10, 10ms, 100 - qvnet_header_size));
        // Their notes spread over the second.
        for (size_t k = 0; k < peer_fds.size(); ++k)
            players.push_back(std::make_unique<Player>(peer_fds[k], 1, 1s, 16, 75ms * k));
        Heard heard;
        Taker taker(heard);
        bool closed = false, came = true;
        std::vector<unsigned char> buf(64 * 1024);
        const size_t dense_size = 100 - qvnet_header_size;
        long most_taken = 0, owed = 0;
        constexpr int rounds = 3;
        for (int round = 0; round < rounds && !closed && came; ++round) {
            std::this_thread::sleep_for(period);
            // What has come: every frame the dense player sent before the
            // reader began to read, which its first frame sent since then
            // follows. Counted from what it sent, not from its nominal pace:
            // a busy machine wakes its sleeps late.
            const long sent_by_then = players[0]->sent;
            const long long from_ns = Now_ns();
            long taken = 0;
            for (pollfd p { reader_fd, POLLIN, 0 }; heard.Of(dense_size).latest_ns < from_ns;) {
                // Seconds of nothing are no pause of a busy machine's: what
                // waits in the relay did not come.
                if (poll(&p, 1, 5000) != 1) {
                    came = false;
                    break;
                }
                const ssize_t n = recv(reader_fd, buf.data(), buf.size(), 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    closed = true;
                if (n <= 0)
                    break;
                taken += n;
                taker.Take(buf.data(), static_cast<size_t>(n));
            }
            owed = std::max(owed, sent_by_then - heard.Of(dense_size).frames);
            most_taken = std::max(most_taken, taken);
        }
        for (auto& p : players)
            p->Stop();
        std::printf("every %.1f s: took at most %ld bytes at once, %ld frames; the others' p99 %.0f ms\n",
                    std::chrono::duration<double>(period).count(), most_taken, heard.frames, Late_ms(players, 0.99));
        EXPECT_FALSE(closed) << "the reader was dropped";
        EXPECT_TRUE(came) << "the frames sent before a read did not come within 5 s";
        EXPECT_EQ(owed, 0) << "frames the dense player had sent before a read did not come in it";
        // A read takes what came over the whole pause at once.
        EXPECT_GT(most_taken, 64 * 1024) << "what came meanwhile did not wait for it";
        EXPECT_FALSE(heard.out_of_order);
        for (const auto& p : players)
            EXPECT_FALSE(p->closed || p->failed);
        EXPECT_LT(Late_ms(players, 0.99), 1000);
        close(dense_fd);
        for (int fd : peer_fds)
            close(fd);
        close(reader_fd);
    }
}

TEST(RelayPace, ReadersThatHoldASenderBackGoInTimeWithNobodyElseWaiting)
{
    // A sender plays 1 MB a second; its only readers take what fits in a
    // receive buffer of 8 KiB every 4 seconds, each at its own moment, so
    // that they hold it back together, never all equally behind, and none of
    // them ever empties what waits for it. They must go, all within the same
    // bounded time, and the sender play on.
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    const int sender_fd = Greeted_client(relay.port);
    ASSERT_GE(sender_fd, 0);
    std::vector<int> readers;
    for (int i = 0; i < 3; ++i) {
        readers.push_back(Greeted_client(relay.port, 8192));
        ASSERT_GE(readers.back(), 0);
        fcntl(readers.back(), F_SETFL, fcntl(readers.back(), F_GETFL) | O_NONBLOCK);
    }
    std::this_thread::sleep_for(100ms);
    std::atomic<bool> stop { false }, sender_closed { false };
    std::atomic<long> sent { 0 };
    std::thread sender([&] {
        Bytes frame(qvnet_header_size + 1000, 0x33);
        qvnet_put_header(frame.data(), 1, 1000);
        for (auto due = Clock::now(); !stop; due += 1ms) {
            std::this_thread::sleep_until(due);
            // However long it is held back, it goes on with the frame begun.
            for (size_t at = 0; at < frame.size() && !stop;) {
                const ssize_t w = send(sender_fd, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
                if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    sender_closed = true;
                    return;
                }
                at += w > 0 ? static_cast<size_t>(w) : 0;
            }
            ++sent;
        }
    });
    std::vector<double> gone_s(readers.size(), -1);
    const auto t0 = Clock::now();
    auto all_gone = [&] { return std::all_of(gone_s.begin(), gone_s.end(), [](double s) { return s >= 0; }); };
    unsigned char buf[8192];
    for (int tick = 0; !all_gone() && Clock::now() - t0 < 20s; ++tick) {
        std::this_thread::sleep_for(100ms);
        for (size_t i = 0; i < readers.size(); ++i) {
            if (gone_s[i] >= 0)
                continue;
            bool gone = Hung_up(readers[i]);
            // Each reads once every 4 s, the three a second and more apart.
            if (!gone && tick % 40 == static_cast<int>(13 * i)) {
                const ssize_t n = recv(readers[i], buf, sizeof buf, 0);
                gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            }
            if (gone)
                gone_s[i] = std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    // The sender plays on once they have gone.
    std::this_thread::sleep_for(500ms);
    const long before = sent;
    std::this_thread::sleep_for(1s);
    const long after = sent;
    stop = true;
    sender.join();
    std::printf("readers gone after %.1f s, %.1f s, %.1f s; the sender played on at %ld frames a second\n", gone_s[0],
                gone_s[1], gone_s[2], after - before);
    ASSERT_TRUE(all_gone()) << "readers that hold the sender back were kept";
    // Kept full after a second or two, each goes about 5 s later.
    const auto [first, last] = std::minmax_element(gone_s.begin(), gone_s.end());
    EXPECT_LT(*last, 12.0);
    EXPECT_LT(*last - *first, 3.0) << "they held the sender back one after the other";
    EXPECT_FALSE(sender_closed);
    EXPECT_GT(after - before, 500) << "the sender is still held back";
    close(sender_fd);
    for (int fd : readers)
        close(fd);
}

namespace {

// The relay started with a descriptor limit of `limit`, its standard output
// and error on pipes; killed at the end of the scope unless it has ended.
class Limited_relay
{
public:
    Limited_relay(std::vector<std::string> args, rlim_t limit)
    {
        int o[2], e[2];
        if (pipe2(o, O_CLOEXEC) != 0)
            return;
        if (pipe2(e, O_CLOEXEC) != 0) {
            close(o[0]);
            close(o[1]);
            return;
        }
        args.insert(args.begin(), QUORVEL_RELAY_EXE);
        std::vector<char*> argv = Argv_of(args);
        pid = fork();
        if (pid == 0) {
            const rlimit r { limit, limit };
            setrlimit(RLIMIT_NOFILE, &r);
            dup2(o[1], 1);
            dup2(e[1], 2);
            execve(argv[0], argv.data(), environ);
            _exit(127);
        }
        close(o[1]);
        close(e[1]);
        out = o[0];
        err = e[0];
    }
    ~Limited_relay()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
        if (err >= 0)
            close(err);
    }
    Limited_relay(const Limited_relay&) = delete;
    Limited_relay& operator=(const Limited_relay&) = delete;

    // What it said on its standard error until it ended, within `ms`, and how it ended.
    std::string Ended(int& status, int ms)
    {
        std::string said = Read_until(err, ms, [](const std::string&) { return false; });
        status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return said;
    }
    // Asked to end: what it said.
    std::string Stop()
    {
        kill(pid, SIGTERM);
        int status = 0;
        return Ended(status, 1000);
    }

    pid_t pid = -1;
    int out = -1, err = -1;
};

} // namespace

TEST(RelayPace, UnderADescriptorLimitBelowItsBoundsTheRelayFitsOrRefusesAndNeverSpins)
{
    // With 16 clients, what may wait to greet is made to fit under 256
    // descriptors: 300 connections that never greet, then an honest pair.
    {
        Limited_relay relay({ "--port", "0" }, 256);
        ASSERT_GT(relay.pid, 0);
        const std::string port = Listening_port(relay.out);
        ASSERT_FALSE(port.empty());
        std::vector<int> silent;
        for (int i = 0; i < 300; ++i) {
            silent.push_back(Raw_connect(port));
            ASSERT_GE(silent.back(), 0);
        }
        const double cpu0 = Cpu_s(relay.pid);
        const auto t0 = Clock::now();
        const bool talked = Real_clients_talk(port);
        const double talk_s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::this_thread::sleep_until(t0 + 3s);
        const double cpu = Cpu_s(relay.pid) - cpu0;
        std::printf("the pair talked after %.2f s; the relay used %.2f s of CPU in 3 s\n", talk_s, cpu);
        EXPECT_TRUE(talked) << "an honest pair could not get in behind silent connections";
        EXPECT_LT(talk_s, 2.0);
        EXPECT_LT(cpu, 0.5) << "the relay spins";
        for (int fd : silent)
            close(fd);
        const std::string said = relay.Stop();
        EXPECT_NE(said.find("descriptor limit (256"), std::string::npos) << said;
    }
    // Behind a pool of connections still to greet that is full, connections
    // that closed before the relay took them, many at once: those it takes
    // and finds closed cost no descriptor past its plan, and no accept fails.
    {
        Limited_relay relay({ "--port", "0" }, 256);
        ASSERT_GT(relay.pid, 0);
        const std::string port = Listening_port(relay.out);
        ASSERT_FALSE(port.empty());
        std::vector<int> silent;
        for (int i = 0; i < 240; ++i) {
            silent.push_back(Raw_connect(port));
            ASSERT_GE(silent.back(), 0);
        }
        std::this_thread::sleep_for(300ms);
        kill(relay.pid, SIGSTOP);
        int closed = 0;
        for (int i = 0; i < 60; ++i) {
            const int fd = Raw_connect(port);
            closed += fd >= 0 ? 1 : 0;
            if (fd >= 0)
                close(fd);
        }
        kill(relay.pid, SIGCONT);
        EXPECT_EQ(closed, 60);
        std::this_thread::sleep_for(300ms);
        for (int fd : silent)
            close(fd);
        const std::string said = relay.Stop();
        EXPECT_EQ(said.find("accept:"), std::string::npos) << said;
    }
    // With 256 clients the limit leaves no room: the relay says so and ends.
    {
        Limited_relay relay({ "--port", "0", "--max-clients", "256" }, 256);
        ASSERT_GT(relay.pid, 0);
        int status = 0;
        const std::string said = relay.Ended(status, 5000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
        EXPECT_NE(said.find("descriptor limit (256, ulimit -n) is too low for 256 clients"), std::string::npos) << said;
    }
}
