// The relay program and two instances playing into each other through it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/external_connection.h"
#include "net/net_fixture.h"
#include "net/qvnet.h"
#include "net/raw_client.h"
#include "net/relay_process.h"
#include "plugin/processor_fixture.h"
#include "tuning/tuning.h"

namespace {

bool Has(const Messages& ms, const std::function<bool(const Bytes&)>& f)
{
    for (const Bytes& m : ms)
        if (f(m))
            return true;
    return false;
}
bool Note_on(const Bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[1] == 0x3C && m[2] > 0; }
bool Bend(const Bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0xE0; }
bool Controller(const Bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0xB0; }

} // namespace

TEST(Relay, ForwardsEachFrameUnchangedToEveryOtherClient)
{
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    Inbox in[3];
    qvnet* c[3];
    Capture_stderr();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(c[i] = qvnet_init_service(Keep_frame, &in[i], "127.0.0.1", relay.port.c_str()), nullptr);
    ASSERT_TRUE(Wait_until([&] { return Relay_has_read(relay.port); }, 10000, 1)) << "the relay did not read the greetings";
    const Bytes payload { 0, 3, 0x90, 0x3C, 0x64, 1, 2, 'h', 'i' };
    ASSERT_EQ(qvnet_send(c[0], 7, payload.data(), payload.size()), 1);
    ASSERT_TRUE(Wait_until([&] { return in[1].Of_peers().size() == 1 && in[2].Of_peers().size() == 1; }));
    Bytes big(qvnet_max_payload, 0x22);
    ASSERT_EQ(qvnet_send(c[1], 0, big.data(), big.size()), 1);
    ASSERT_TRUE(Wait_until([&] {
        return in[1].Of_peers().size() == 1 && in[2].Of_peers().size() == 2 && in[0].Of_peers().size() == 1;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(in[0].Of_peers(), (std::vector<std::pair<int, Bytes>> { { 0, big } }));
    EXPECT_EQ(in[1].Of_peers(), (std::vector<std::pair<int, Bytes>> { { 7, payload } }));
    EXPECT_EQ(in[2].Of_peers(), (std::vector<std::pair<int, Bytes>> { { 7, payload }, { 0, big } }));
    for (qvnet* h : c)
        qvnet_done(h);
    Captured_stderr();
}

TEST(Relay, DropsClientsThatBreakTheRulesAndKeepsTheOthers)
{
    Relay_process relay({ "--max-clients", "3" });
    ASSERT_TRUE(relay.running());
    Inbox in;
    Capture_stderr();
    qvnet* good = qvnet_init_service(Keep_frame, &in, "127.0.0.1", relay.port.c_str());
    ASSERT_NE(good, nullptr);

    const int wrong = Raw_connect(relay.port);
    send(wrong, "HELLO!!", 8, MSG_NOSIGNAL);
    EXPECT_TRUE(Closed_by_peer(wrong));
    close(wrong);

    const int large = Raw_connect(relay.port);
    send(large, qvnet_greeting, 8, MSG_NOSIGNAL);
    const unsigned char header[4] = { 0, 0, 0x01, 0x10 };  // 4097 bytes
    send(large, header, 4, MSG_NOSIGNAL);
    EXPECT_TRUE(Closed_by_peer(large));
    close(large);

    // Past the bound: the good one and two more fill it; a fourth that greets is refused.
    const int a = Raw_connect(relay.port), b = Raw_connect(relay.port);
    send(a, qvnet_greeting, 8, MSG_NOSIGNAL);
    send(b, qvnet_greeting, 8, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int refused = Greeted_client(relay.port);
    EXPECT_TRUE(Closed_by_peer(refused));
    close(refused);

    // The good client still receives what the others send.
    const Bytes frame = Frame(3, { 0, 2, 0xC0, 0x05 });
    send(a, frame.data(), frame.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(Wait_until([&] { return in.Of_peers().size() == 1; }));
    EXPECT_EQ(in.Of_peers()[0], (std::pair<int, Bytes>(3, { 0, 2, 0xC0, 0x05 })));
    close(a);
    close(b);
    qvnet_done(good);
    Captured_stderr();
}

TEST(Relay, SaysWhereEachRunOfFramesComesFromAndWhenItsConnectionCloses)
{
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    const int a = Greeted_client(relay.port), b = Greeted_client(relay.port), c = Greeted_client(relay.port);
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // One at a time, each read by the relay before the next goes: the relay
    // takes its clients in turn, so two frames that wait for it together are
    // taken in its order, A's before C's, whatever order they were sent in.
    auto send = [&](int fd, int type, unsigned char what) {
        ASSERT_TRUE(Send_all(fd, Frame(type, { what })));
        ASSERT_TRUE(Wait_until([&] { return Relay_has_read(relay.port, Local_port(fd)); }, 5000, 1))
            << "the relay did not read the frame";
    };
    send(a, 1, 'x');
    send(a, 1, 'y');
    send(c, 2, 'z');
    send(a, 1, 'w');
    const auto to_b = Read_frames(b, 7);
    ASSERT_EQ(to_b.size(), 7u);
    unsigned long long from_a = 0, from_c = 0;
    ASSERT_TRUE(qvnet_relay_record(to_b[0].second.data(), to_b[0].second.size(), qvnet_relay_from, from_a));
    ASSERT_TRUE(qvnet_relay_record(to_b[3].second.data(), to_b[3].second.size(), qvnet_relay_from, from_c));
    EXPECT_NE(from_a, from_c);
    const std::vector<std::pair<int, Bytes>> b_wants { Relay_says(qvnet_relay_from, from_a), { 1, { 'x' } }, { 1, { 'y' } },
                                                       Relay_says(qvnet_relay_from, from_c), { 2, { 'z' } },
                                                       Relay_says(qvnet_relay_from, from_a), { 1, { 'w' } } };
    EXPECT_EQ(to_b, b_wants);
    const std::vector<std::pair<int, Bytes>> c_wants { Relay_says(qvnet_relay_from, from_a), { 1, { 'x' } }, { 1, { 'y' } },
                                                       { 1, { 'w' } } };
    EXPECT_EQ(Read_frames(c, 4), c_wants);

    // A client cannot say what the relay says: C's word that A has gone goes
    // nowhere, and C stays. A's own going is said to both others, once.
    const auto forged = Relay_says(qvnet_relay_gone, from_a);
    send(c, static_cast<int>(qvnet_relay_type), 0);
    ASSERT_TRUE(Send_all(c, Frame(forged.first, forged.second)));
    send(c, 2, 'v');
    EXPECT_EQ(Read_frames(b, 2), (std::vector<std::pair<int, Bytes>> { Relay_says(qvnet_relay_from, from_c), { 2, { 'v' } } }));
    close(a);
    // Said when the relay gets to it, and once: nothing follows it for a while.
    for (const int fd : { b, c }) {
        EXPECT_EQ(Read_frames(fd, 1), (std::vector<std::pair<int, Bytes>> { Relay_says(qvnet_relay_gone, from_a) }));
        EXPECT_EQ(Read_frames(fd, 1, 500), (std::vector<std::pair<int, Bytes>> {}));
    }
    close(b);
    close(c);
}

// What today's client makes of the relay's word: its records are of kinds it
// does not know, so it takes nothing from them, whatever it listens to.
TEST(Relay, AClientThatDoesNotKnowTheRelaysWordTakesNothingFromIt)
{
    Bytes both(2 * qvnet_relay_record_size);
    qvnet_put_relay_record(both.data(), qvnet_relay_from, 7);
    qvnet_put_relay_record(both.data() + qvnet_relay_record_size, qvnet_relay_gone, 0x0100000000000001ull);
    for (int id_input : { 0, 5, 9, EC_id_none, EC_id_all })
        for (int id_output : { 0, 9, EC_id_none }) {
            int taken = 0;
            EC_walk_frame(id_input, id_output, static_cast<int>(qvnet_relay_type), both.data(), both.size(),
                          [&](const unsigned char*, size_t) { ++taken; }, [&](std::string) { ++taken; });
            EXPECT_EQ(taken, 0) << id_input << " " << id_output;
        }
}

class Two_instances : public Processor_test
{
protected:
    Relay_process relay;
    std::unique_ptr<Processor> a = New_processor();
    std::unique_ptr<Processor> b = New_processor();
    Messages beside;

    void SetUp() override
    {
        ASSERT_TRUE(relay.running());
        qvnet_relay_service = relay.port.c_str();
        Capture_stdout();
        Capture_stderr();
        for (Processor* p : { a.get(), b.get() }) {
            p->tuning->opt_external_connect = 1;
            p->tuning->id_input = 11;
            ASSERT_TRUE(EC_open(*p->tuning));
        }
        a->tuning->id_output = 0;
        b->tuning->id_output = 1;
        ASSERT_TRUE(Wait_until([&] { return Relay_has_read(relay.port); }, 10000, 1)) << "the relay did not read the greetings";
    }
    void TearDown() override
    {
        EC_close(*a->tuning);
        EC_close(*b->tuning);
        Captured_stderr();
        Captured_stdout();
        qvnet_relay_service = qvnet_service;
    }
    // P's blocks, as a host calls them, until one holds what is wanted. The
    // other instance's blocks go on beside them, as a host plays them: what a
    // block could not hand to its sender (the sender held the list) leaves
    // with the next one. What they give is kept in `beside`.
    Messages Until(Processor& p, const std::function<bool(const Messages&)>& done)
    {
        Processor& other = &p == a.get() ? *b : *a;
        Messages all;
        Wait_until([&] {
            const Messages theirs = Play(other, {});
            beside.insert(beside.end(), theirs.begin(), theirs.end());
            const Messages out = Play(p, {});
            all.insert(all.end(), out.begin(), out.end());
            return done(all);
        }, 8000);
        return all;
    }
};

TEST_F(Two_instances, ANotePlayedIntoOneComesOutOfTheOtherWithoutEcho)
{
    const Messages played = Play(*a, { { 0x90, 0x3C, 0x64 } });
    ASSERT_TRUE(Has(played, Note_on));
    const Messages heard = Until(*b, [](const Messages& m) { return Has(m, Note_on); });
    EXPECT_TRUE(Has(heard, Note_on)) << Hex(heard);
    EXPECT_TRUE(Has(heard, Bend)) << Hex(heard);
    // Nothing of it returns to A.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(beside.empty()) << Hex(beside);
    EXPECT_TRUE(Play(*a, {}).empty());

    // Muted, B plays the bend and the controllers of a note, not its note-on.
    {
        std::lock_guard<std::mutex> l(b->mtx_tuning1);
        b->tuning1->opt_mute_EC = 1;
    }
    Play(*a, { { 0x80, 0x3C, 0x00 } });
    Until(*b, [](const Messages& m) { return Has(m, [](const Bytes& x) { return (x[0] & 0xF0) == 0x80; }); });
    Play(*a, { { 0x90, 0x3C, 0x64 } });
    const Messages muted = Until(*b, [](const Messages& m) { return Has(m, Bend); });
    EXPECT_TRUE(Has(muted, Controller)) << Hex(muted);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Messages rest = Play(*b, {});
    EXPECT_FALSE(Has(muted, Note_on) || Has(rest, Note_on)) << Hex(muted) << " / " << Hex(rest);
}

TEST_F(Two_instances, EachSeesTheOthersUserAndBothOutliveTheRelay)
{
    a->tuning->EC_send_name();
    b->tuning->EC_send_name();
    auto users = [](Processor& p) {
        std::lock_guard<std::mutex> l(p.tuning->mtx_users);
        return p.tuning->L_users;
    };
    ASSERT_TRUE(Wait_until([&] { return users(*a).size() == 1 && users(*b).size() == 1; }));
    EXPECT_EQ(users(*a)[0].first, EC_name_text(*b->tuning));
    EXPECT_EQ(users(*b)[0].first, EC_name_text(*a->tuning));

    relay.Kill();
    ASSERT_TRUE(Wait_until([&] { return qvnet_is_open(a->tuning->EC) == 0 && qvnet_is_open(b->tuning->EC) == 0; }));
    // Both go on playing their own notes; what they send goes nowhere.
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(Has(Play(*a, { { 0x90, 0x40, 0x50 } }), [](const Bytes& m) { return (m[0] & 0xF0) == 0x90; }));
        Play(*a, { { 0x80, 0x40, 0x00 } });
        Play(*b, { { 0xB0, 0x07, 0x40 } });
    }
    a->tuning->EC_send_name();
    EXPECT_TRUE(Wait_until([&] {
        std::lock_guard<std::mutex> l(a->mtx_L_bytes);
        return a->L_bytes.empty();
    }));
}

class Three_instances : public Processor_test
{
};

TEST_F(Three_instances, AClosedConnectionsNotesEndWhileAnotherWithItsIdentifierPlaysOn)
{
    // A and A2 send with output identifier 0, L listens to everyone; A plays
    // a C and an E, A2 a G, and A's connection closes while they all sound.
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    qvnet_relay_service = relay.port.c_str();
    Capture_stdout();
    Capture_stderr();
    auto a = New_processor(), a2 = New_processor(), l = New_processor();
    for (Processor* p : { a.get(), a2.get(), l.get() }) {
        p->tuning->opt_external_connect = 1;
        p->tuning->id_input = EC_id_all;
        p->tuning->id_output = p == l.get() ? 1 : 0;
        ASSERT_TRUE(EC_open(*p->tuning));
    }
    ASSERT_TRUE(Wait_until([&] { return Relay_has_read(relay.port); }, 10000, 1)) << "the relay did not read the greetings";
    Play(*a, { { 0x90, 0x3C, 0x64 }, { 0x90, 0x40, 0x64 } });
    Play(*a2, { { 0x90, 0x43, 0x64 } });
    auto keys = [](const Messages& ms, bool on) {
        std::set<int> k;
        for (const Bytes& m : ms)
            if (m.size() == 3 && ((m[0] & 0xF0) == 0x90 && m[2] > 0) == on && ((m[0] & 0xF0) == 0x80) != on)
                k.insert(m[1]);
        return k;
    };
    // The players' blocks go on, as a host plays them: what a block could not
    // hand to its sender (the sender held the list) leaves with the next one.
    Messages heard;
    ASSERT_TRUE(Wait_until([&] {
        Play(*a, {});
        Play(*a2, {});
        const Messages out = Play(*l, {});
        heard.insert(heard.end(), out.begin(), out.end());
        return keys(heard, true).size() == 3;
    }, 3000)) << Hex(heard);

    EC_close(*a->tuning);
    const auto closed = std::chrono::steady_clock::now();
    Messages after;
    Wait_until([&] {
        const Messages out = Play(*l, {});
        after.insert(after.end(), out.begin(), out.end());
        return keys(after, false).size() >= 2;
    }, 2000);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(2));
    EXPECT_EQ(keys(after, false), (std::set<int> { 0x3C, 0x40 })) << Hex(after);
    // A2's note sounds on until A2 ends it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(keys(Play(*l, {}), false).empty());
    Play(*a2, { { 0x80, 0x43, 0x00 } });
    EXPECT_TRUE(Wait_until([&] {
        Play(*a2, {});
        return keys(Play(*l, {}), false) == std::set<int> { 0x43 };
    }, 2000));

    EC_close(*a2->tuning);
    EC_close(*l->tuning);
    Captured_stderr();
    Captured_stdout();
    qvnet_relay_service = qvnet_service;
}

// The other side of TwoProcesses: run only as that test's child, with the
// relay's port in QUORVEL_EC_PEER_SERVICE. Announces itself, plays blocks as a
// host would and prints every outgoing message until it has played a note-on.
TEST(Peer, DISABLED_PlaysWhatItHears)
{
    const char* service = std::getenv("QUORVEL_EC_PEER_SERVICE");
    if (service == nullptr)
        GTEST_SKIP() << "run by TwoProcesses only";
    juce::ScopedJuceInitialiser_GUI juce_init;
    qvnet_relay_service = service;
    auto b = New_processor();
    b->tuning->opt_external_connect = 1;
    b->tuning->id_output = 1;
    // Only what it hears goes to standard output: the plug-in's own lines are kept here.
    Capture quiet;
    ASSERT_TRUE(EC_open(*b->tuning));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto last_name = std::chrono::steady_clock::time_point {};
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < end) {
        if (std::chrono::steady_clock::now() - last_name > std::chrono::milliseconds(200)) {
            b->tuning->EC_send_name();
            last_name = std::chrono::steady_clock::now();
        }
        for (const Bytes& m : Play(*b, {})) {
            std::fprintf(stdout, "peer out: %s\n", Hex({ m }).c_str());
            heard = heard || Note_on(m);
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EC_close(*b->tuning);
    EXPECT_TRUE(heard);
}

TEST(TwoProcesses, ANotePlayedInOneProcessComesOutOfTheOther)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    Relay_process relay;
    ASSERT_TRUE(relay.running());
    qvnet_relay_service = relay.port.c_str();
    auto a = New_processor();
    a->tuning->opt_external_connect = 1;
    a->tuning->id_output = 0;
    Capture_stdout();
    ASSERT_TRUE(EC_open(*a->tuning));

    std::vector<std::string> env_store { std::string("QUORVEL_EC_PEER_SERVICE=") + relay.port };
    for (char** e = environ; *e != nullptr; ++e)
        env_store.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : env_store)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    int from_peer = -1;
    const pid_t pid = Spawn_reading_stdout(
        { "/proc/self/exe", "--gtest_filter=Peer.DISABLED_PlaysWhatItHears", "--gtest_also_run_disabled_tests" },
        envp.data(), from_peer);
    ASSERT_GT(pid, 0);

    // B is there once its user is announced; then A plays.
    auto users = [&] {
        std::lock_guard<std::mutex> l(a->tuning->mtx_users);
        return a->tuning->L_users.size();
    };
    const bool announced = Wait_until([&] { return users() == 1; }, 8000);
    EXPECT_TRUE(announced);
    std::string peer;
    if (announced) {
        EXPECT_TRUE(Has(Play(*a, { { 0x90, 0x3C, 0x64 } }), Note_on));
        peer = Read_until(from_peer, 8000, [](const std::string&) { return false; });
        // Nothing came back to A.
        EXPECT_TRUE(Play(*a, {}).empty());
    }
    close(from_peer);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peer;
    EXPECT_NE(peer.find("peer out: E"), std::string::npos) << peer;        // a pitch bend
    EXPECT_NE(peer.find(" 3C 64\n"), std::string::npos) << peer;            // the note
    EC_close(*a->tuning);
    Captured_stdout();
    qvnet_relay_service = qvnet_service;
}
