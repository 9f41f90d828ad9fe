// Opening and closing the connection while the instances play, and instances
// that go with their connection open: no thread and no socket stays behind.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "net/external_connection.h"
#include "net/net_fixture.h"
#include "net/qvnet.h"
#include "net/relay_process.h"
#include "plugin/processor_fixture.h"
#include "tuning/tuning.h"

namespace {

// Plays blocks on its own thread, as a host's audio thread does, until stopped.
class Audio_thread
{
public:
    // The loop alternates a note-on with its note-off, one block every 300 µs. The note-off is
    // built on the same channel with velocity 0, so {0x91, 0x43, 0x50} gives {0x81, 0x43, 0}.
    Audio_thread(Processor& p, Bytes note) : th([this, &p, note] {
        int i = 0;
        while (!stop) {
            const Bytes off { static_cast<unsigned char>(0x80 | (note[0] & 0x0F)), note[1], 0 };
            Play(p, { (i++ % 2) == 0 ? note : off });
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }) {}
    // Setting stop first lets the loop finish its current block, and the join means no audio
    // thread outlives the object.
    ~Audio_thread()
    {
        stop = true;
        th.join();
    }

private:
    // stop is declared before th, so it is built before the thread's lambda starts reading it.
    std::atomic<bool> stop { false };
    std::thread th;
};

class ConnectionThreads : public Processor_test
{
protected:
    Relay_process relay;
    void SetUp() override
    {
        ASSERT_TRUE(relay.running());
        // Only the c_str pointer of the member relay's port is stored. TearDown puts qvnet_service
        // back before the fixture ends.
        qvnet_relay_service = relay.port.c_str();
        Capture_stdout();
        Capture_stderr();
    }
    void TearDown() override
    {
        Captured_stderr();
        Captured_stdout();
        qvnet_relay_service = qvnet_service;
    }
};

} // namespace

TEST_F(ConnectionThreads, SwitchedOnAndOffAHundredTimesWhilePlaying)
{
    auto a = New_processor();
    auto b = New_processor();
    for (Processor* p : { a.get(), b.get() })
        p->tuning->opt_external_connect = 1;
    a->tuning->id_output = 0;
    b->tuning->id_output = 1;
    // b stays open for the whole test, so a opens and closes alongside a second live connection.
    ASSERT_TRUE(EC_open(*b->tuning));
    // Warm-up: whatever the first opening creates once for the process. Its
    // sender and reader, joined by the close, may not have left yet.
    ASSERT_TRUE(EC_open(*a->tuning));
    EC_close(*a->tuning);
    // Both baselines are taken after the warm-up close, so whatever the first opening creates for
    // the process is already counted.
    const int fds = Count_fds();
    const int threads = Settled_threads();
    {
        Audio_thread play_a(*a, { 0x90, 0x3C, 0x64 });
        Audio_thread play_b(*b, { 0x91, 0x43, 0x50 });
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(EC_open(*a->tuning));
            // Every tenth round also sends an announcement: rounds 0, 10, …, 90, ten in all.
            if (i % 10 == 0)
                a->tuning->EC_send_name();
            // Waits of 0, 1 or 2 ms vary how far the sender has got when the close comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
            EC_close(*a->tuning);
            EXPECT_EQ(a->tuning->EC, nullptr);
            EXPECT_EQ(a->tuning->sender, nullptr);
            EXPECT_EQ(a->tuning->th_EC_sender, nullptr);
        }
    }
    // The inner block has ended, joining both audio threads, so any extra thread left here belongs
    // to a connection.
    EXPECT_EQ(Threads_settled_at(threads), threads);
    EXPECT_EQ(Count_fds(), fds);
    EC_close(*b->tuning);
}

TEST_F(ConnectionThreads, AnInstanceGoesWithItsConnectionOpen)
{
    auto b = New_processor();
    b->tuning->opt_external_connect = 1;
    b->tuning->id_output = 1;
    ASSERT_TRUE(EC_open(*b->tuning));
    const int fds = Count_fds();
    const int threads = Settled_threads();
    for (int round = 0; round < 5; ++round) {
        // Each round's instance is destroyed without EC_close. Its destruction alone must take
        // down its client, its threads and its sockets.
        auto a = New_processor();
        a->tuning->opt_external_connect = 1;
        ASSERT_TRUE(EC_open(*a->tuning));
        {
            Audio_thread play_a(*a, { 0x90, 0x3C, 0x64 });
            Audio_thread play_b(*b, { 0x91, 0x43, 0x50 });
            // The 50 ms of play lets both instances exchange traffic before a goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The host stops calling its blocks, then deletes it, connection open.
        a.reset();
    }
    EXPECT_EQ(Threads_settled_at(threads), threads);
    EXPECT_EQ(Count_fds(), fds);
    EC_close(*b->tuning);
}

TEST_F(ConnectionThreads, TheRelayGoesAndComesBackWhileTheyPlay)
{
    auto a = New_processor();
    auto b = New_processor();
    a->tuning->id_output = 0;
    b->tuning->id_output = 1;
    // The port is copied before the relay is killed, because every new relay is started on that
    // same port.
    const std::string port = relay.port;
    std::unique_ptr<Relay_process> own;
    for (Processor* p : { a.get(), b.get() }) {
        p->tuning->opt_external_connect = 1;
        ASSERT_TRUE(EC_open(*p->tuning));
    }
    // both(1) holds only when both clients are open, and both(0) only when both are closed.
    auto both = [&](int open) {
        return qvnet_is_open(a->tuning->EC) == open && qvnet_is_open(b->tuning->EC) == open;
    };
    {
        Audio_thread play_a(*a, { 0x90, 0x3C, 0x64 });
        Audio_thread play_b(*b, { 0x91, 0x43, 0x50 });
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            a->tuning->EC_send_name();
            // Round 0 kills the fixture's relay, and later rounds drop the one the previous round
            // started.
            if (round == 0)
                relay.Kill();
            else
                own.reset();
            ASSERT_TRUE(Wait_until([&] { return both(0); }, 5000));
            own = std::make_unique<Relay_process>(std::vector<std::string> { "--port", port });
            ASSERT_TRUE(own->running());
            // Reconnection counts only once both clients are open and each retry delay is back to
            // 0.
            EXPECT_TRUE(Wait_until([&] { return both(1) && a->tuning->EC_retry_ms == 0 && b->tuning->EC_retry_ms == 0; },
                                   10000));
        }
    }
    EC_close(*a->tuning);
    EC_close(*b->tuning);
}
