// The relay client against a stand-in server on the loopback address.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/capture.h"
#include "net/qvnet.h"
#include "net/net_fixture.h"

namespace {

class Client : public ::testing::Test
{
protected:
    Test_server server;
    Inbox got;
    qvnet* h = nullptr;

    void Open()
    {
        h = qvnet_init_service(Keep_frame, &got, "127.0.0.1", server.service());
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(server.Accept());
        ASSERT_EQ(server.Read(8), Bytes(qvnet_greeting, qvnet_greeting + 8));
    }
    void TearDown() override
    {
        if (h != nullptr)
            qvnet_done(h);
    }
};

} // namespace

TEST_F(Client, GreetingThenFramesLowByteFirst)
{
    Capture_stderr();
    Open();
    EXPECT_EQ(Captured_stderr(), "qvnet_connect: connected\n");
    // Nothing but the 8 bytes before the first frame.
    EXPECT_TRUE(server.Read(1, 100).empty());

    const unsigned char payload[] = { 0x00, 0x03, 0x90, 0x3C, 0x64 };
    EXPECT_EQ(qvnet_send(h, 2, payload, sizeof payload), 1);
    EXPECT_EQ(server.Read(9), (Bytes { 0x02, 0x00, 0x05, 0x00, 0x00, 0x03, 0x90, 0x3C, 0x64 }));
    const Bytes long_payload(0x0123, 0x11);
    EXPECT_EQ(qvnet_send(h, 0x0A0B, long_payload.data(), long_payload.size()), 1);
    EXPECT_EQ(server.Read(4), (Bytes { 0x0B, 0x0A, 0x23, 0x01 }));
    EXPECT_EQ(server.Read(long_payload.size()), long_payload);
    // Only the low 16 bits of the type travel; an empty frame is a bare header.
    EXPECT_EQ(qvnet_send(h, 0x10007, nullptr, 0), 1);
    EXPECT_EQ(server.Read(4), (Bytes { 0x07, 0x00, 0x00, 0x00 }));
}

TEST_F(Client, FramesDeliveredWholeHoweverTheBytesArrive)
{
    Open();
    // One frame dribbled a byte at a time, then an empty frame and the largest
    // one in a single write.
    const Bytes f = Frame(3, { 0x00, 0x03, 0x80, 0x3C, 0x00 });
    for (unsigned char b : f) {
        server.Write({ b });
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    Bytes big(qvnet_max_payload);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i * 7);
    Bytes two = Frame(0xFFFF, {});
    const Bytes f3 = Frame(9, big);
    two.insert(two.end(), f3.begin(), f3.end());
    server.Write(two);

    ASSERT_TRUE(Wait_until([&] { return got.count() == 3; }));
    std::lock_guard<std::mutex> l(got.m);
    EXPECT_EQ(got.frames[0], (std::pair<int, Bytes>(3, { 0x00, 0x03, 0x80, 0x3C, 0x00 })));
    EXPECT_EQ(got.frames[1], (std::pair<int, Bytes>(0xFFFF, {})));
    EXPECT_EQ(got.frames[2], (std::pair<int, Bytes>(9, big)));
}

TEST_F(Client, ALargerPayloadClosesTheLink)
{
    Open();
    Capture_stderr();
    Bytes header = Frame(1, {});
    header[2] = 0x01;  // 4097
    header[3] = 0x10;
    server.Write(header);
    ASSERT_TRUE(Wait_until([&] { return qvnet_is_open(h) == 0; }));
    EXPECT_EQ(Captured_stderr(), "qvnet_recv: 4097: payload too large\n");
    EXPECT_EQ(got.count(), 0u);
    // The server sees the link end.
    EXPECT_TRUE(server.Read(1, 1000).empty());
    EXPECT_EQ(qvnet_send(h, 1, nullptr, 0), 0);
}

TEST_F(Client, AServerThatGoesLeavesSendsFailingQuietly)
{
    Open();
    Capture_stderr();
    server.Drop();
    ASSERT_TRUE(Wait_until([&] { return qvnet_is_open(h) == 0; }));
    EXPECT_EQ(Captured_stderr(), "qvnet_recv: read: connection closed\n");
    // No SIGPIPE, nothing written, nothing logged.
    Capture_stderr();
    const unsigned char b[] = { 0, 1, 0xF8 };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(qvnet_send(h, 0, b, sizeof b), 0);
    EXPECT_EQ(Captured_stderr(), "");
}

TEST_F(Client, AWriteIntoAClosedPeerFailsWithoutSignal)
{
    Open();
    // The server goes without the reader noticing first: the write meets the
    // reset link, which would raise SIGPIPE without MSG_NOSIGNAL.
    server.Drop();
    Bytes big(qvnet_max_payload, 0x11);
    int sent = 1;
    for (int i = 0; i < 50 && sent == 1; ++i)
        sent = qvnet_send(h, 0, big.data(), big.size());
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(qvnet_is_open(h), 0);
}

TEST_F(Client, AServerThatStopsInTheMiddleOfAFrameLosesTheLinkInTime)
{
    Open();
    Capture_stderr();
    // The header and one byte of ten; then nothing, the link still up.
    server.Write(Bytes { 1, 0, 10, 0, 0x00 });
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(Wait_until([&] { return qvnet_is_open(h) == 0; }, qvnet_frame_timeout_ms + 2000));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(qvnet_frame_timeout_ms - 100));
    EXPECT_EQ(Captured_stderr(), "qvnet_recv: read: frame not finished in time\n");
    EXPECT_EQ(got.count(), 0u);
    // A frame that comes whole within the time, a byte at a time, is not cut.
    qvnet_done(h);
    server.Drop();
    Open();
    const Bytes f = Frame(2, Bytes(20, 0x33));
    for (unsigned char b : f) {
        server.Write({ b });
        std::this_thread::sleep_for(std::chrono::milliseconds(qvnet_frame_timeout_ms / 40));
    }
    ASSERT_TRUE(Wait_until([&] { return got.count() == 1; }));
    EXPECT_EQ(qvnet_is_open(h), 1);
}

TEST_F(Client, DoneReturnsPromptlyAlsoInTheMiddleOfAFrame)
{
    for (bool cut : { false, true }) {
        SCOPED_TRACE(cut ? "frame cut after its header" : "idle link");
        Open();
        if (cut) {
            server.Write(Bytes { 1, 0, 10, 0, 0x00 });  // 10 bytes announced, 1 sent
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        Capture_stderr();
        const auto t0 = std::chrono::steady_clock::now();
        qvnet_done(h);
        const auto took = std::chrono::steady_clock::now() - t0;
        h = nullptr;
        // Not the frame's time-out: a done that waited for the rest of the
        // frame would take seconds.
        EXPECT_LT(took, std::chrono::milliseconds(qvnet_frame_timeout_ms / 2));
        EXPECT_NE(Captured_stderr().find(": waiting for thread to finish"), std::string::npos);
        EXPECT_EQ(got.count(), 0u);
        server.Drop();
    }
}

TEST(ClientConnect, FailuresAreLoggedAndLeaveNothingBehind)
{
    // A sanitizer's runtime starts a thread of its own with the first one the
    // process makes; it is not the client's to leave behind.
    std::thread([] {}).join();
    const int fds = Count_fds();
    const int threads = Settled_threads();
    Inbox got;

    Capture_stderr();
    EXPECT_EQ(qvnet_init_service(Keep_frame, &got, "no-such-host.invalid", "55555"), nullptr);
    const std::string unknown = Captured_stderr();
    EXPECT_EQ(unknown.rfind("qvnet_connect: no-such-host.invalid: ", 0), 0u) << unknown;
    EXPECT_EQ(unknown.substr(unknown.size() - 2), "\n\n");

    // A port that nobody listens on: the one of a server just closed.
    std::string port;
    {
        Test_server gone;
        port = gone.service();
    }
    Capture_stderr();
    EXPECT_EQ(qvnet_init_service(Keep_frame, &got, "127.0.0.1", port.c_str()), nullptr);
    EXPECT_EQ(Captured_stderr(),
              "qvnet_connect: connect: Connection refused\nqvnet_connect: failed to connect\n");

    EXPECT_EQ(Count_fds(), fds);
    EXPECT_EQ(Threads_settled_at(threads), threads);
}

TEST(ClientConnect, AnUnansweredConnectionGivesUpWithinItsTimeOut)
{
    // A listener whose backlog is full leaves later connections unanswered.
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(l, 0), 0);
    socklen_t len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        int f = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    Inbox got;
    Capture_stderr();
    const auto t0 = std::chrono::steady_clock::now();
    qvnet* h = qvnet_init_service(Keep_frame, &got, "127.0.0.1", port.c_str());
    const auto took = std::chrono::steady_clock::now() - t0;
    const std::string log = Captured_stderr();
    if (h != nullptr) {
        // The system took this one in after all; nothing to prove here.
        qvnet_done(h);
        GTEST_SKIP() << "the loopback listener accepted past its backlog";
    }
    EXPECT_LT(took, std::chrono::milliseconds(qvnet_connect_timeout_ms + 1000));
    EXPECT_NE(log.find("qvnet_connect: connect: Connection timed out"), std::string::npos) << log;
    for (int f : fillers)
        close(f);
    close(l);
}

TEST_F(Client, FramesGoOutWholeThroughAFullLinkOrGiveUpInTime)
{
    Open();
    // The server reads late: the sends wait for room and every frame arrives
    // whole and in order.
    Bytes frame(qvnet_max_payload);
    const int count = 2000;
    std::atomic<int> sent { 0 };
    std::thread sender([&] {
        for (int i = 0; i < count; ++i) {
            frame[0] = static_cast<unsigned char>(i);
            sent += qvnet_send(h, i & 0xFF, frame.data(), frame.size());
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bool in_order = true;
    for (int i = 0; i < count && in_order; ++i) {
        const Bytes f = server.Read(4 + qvnet_max_payload);
        in_order = f.size() == 4 + qvnet_max_payload && f[0] == (i & 0xFF) && f[4] == static_cast<unsigned char>(i);
    }
    sender.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(sent.load(), count);

    // A server that never reads: the link breaks after the send time-out
    // instead of holding the sender for ever.
    Capture_stderr();
    const auto t0 = std::chrono::steady_clock::now();
    while (qvnet_send(h, 0, frame.data(), frame.size()) == 1) {
        ASSERT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    }
    const std::string log = Captured_stderr();
    EXPECT_NE(log.find("qvnet_send: writev: Connection timed out"), std::string::npos) << log;
    EXPECT_EQ(qvnet_is_open(h), 0);
}

namespace {

// What a reconnecting client says of its link, and the frames it receives.
struct Link_watch {
    Inbox frames;
    std::mutex m;
    std::vector<std::pair<int, int>> events;  // (up, retry_ms)
    std::vector<std::pair<int, int>> seen()
    {
        std::lock_guard<std::mutex> l(m);
        return events;
    }
};

long Watch_frame(void* user, int type, void* payload, size_t length)
{
    return Keep_frame(&static_cast<Link_watch*>(user)->frames, type, payload, length);
}

void Watch_link(void* user, int up, int retry_ms)
{
    auto* w = static_cast<Link_watch*>(user);
    std::lock_guard<std::mutex> l(w->m);
    w->events.emplace_back(up, retry_ms);
}

} // namespace

TEST(ClientReconnect, ALinkThatGoesComesBackAfterGrowingDelays)
{
    Link_watch watch;
    std::string port;
    auto server = std::make_unique<Test_server>();
    port = server->service();
    Capture_stderr();
    qvnet* h = qvnet_init_reconnecting(Watch_frame, Watch_link, &watch, "127.0.0.1", port.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(server->Accept());
    ASSERT_EQ(server->Read(8).size(), 8u);

    // The server goes for good: a try every 1, 2, then 4 seconds, each refused;
    // sends fail meanwhile.
    server.reset();
    ASSERT_TRUE(Wait_until([&] { return watch.seen().size() >= 3; }, 5000));
    EXPECT_EQ(qvnet_send(h, 1, nullptr, 0), 0);
    EXPECT_EQ(watch.seen(), (std::vector<std::pair<int, int>> { { 0, 1000 }, { 0, 2000 }, { 0, 4000 } }));

    // It comes back on the same port: the next try finds it.
    server = std::make_unique<Test_server>(port);
    ASSERT_TRUE(server->Accept(6000));
    EXPECT_EQ(server->Read(8), Bytes(qvnet_greeting, qvnet_greeting + 8));
    ASSERT_TRUE(Wait_until([&] { return watch.seen().size() == 4; }));
    EXPECT_EQ(watch.seen().back(), (std::pair<int, int>(1, 0)));
    EXPECT_EQ(qvnet_is_open(h), 1);
    const unsigned char b[] = { 0, 1, 0xF8 };
    EXPECT_EQ(qvnet_send(h, 1, b, sizeof b), 1);
    EXPECT_EQ(server->Read(7), (Bytes { 1, 0, 3, 0, 0, 1, 0xF8 }));
    server->Write(Frame(6, { 0, 1, 0xFA }));
    EXPECT_TRUE(Wait_until([&] { return watch.frames.count() == 1; }));

    // Gone again: a link that did not last goes on with the longer delay, and
    // the end of the client does not wait for it.
    server.reset();
    ASSERT_TRUE(Wait_until([&] { return watch.seen().size() == 5; }));
    EXPECT_EQ(watch.seen().back(), (std::pair<int, int>(0, 8000)));
    const auto t0 = std::chrono::steady_clock::now();
    qvnet_done(h);
    // Not the 8 s of the delay before the next try.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    const std::string log = Captured_stderr();
    EXPECT_NE(log.find("qvnet_main: next try in 1000 ms\n"), std::string::npos) << log;
    EXPECT_NE(log.find("qvnet_main: connected\n"), std::string::npos) << log;
}
