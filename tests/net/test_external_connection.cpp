// The external connection of one instance: what it takes from a frame, what
// it puts on the wire, its announcement and its users list.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hub/manager.h"
#include "net/external_connection.h"
#include "net/net_fixture.h"
#include "net/qvnet.h"
#include "plugin/processor_fixture.h"
#include "tuning/tuning.h"
#include "tuning/tuning_links.h"

namespace {

Bytes Record(unsigned char type, const Bytes& data)
{
    Bytes r { type, static_cast<unsigned char>(data.size()) };
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The records of a payload, or an empty list when one is cut.
std::vector<Bytes> Records(const Bytes& payload, bool& whole)
{
    std::vector<Bytes> out;
    size_t pos = 0;
    whole = true;
    while (pos < payload.size()) {
        if (pos + 2 > payload.size() || pos + 2 + payload[pos + 1] > payload.size()) {
            whole = false;
            break;
        }
        out.emplace_back(payload.begin() + static_cast<long>(pos), payload.begin() + static_cast<long>(pos + 2 + payload[pos + 1]));
        pos += 2 + payload[pos + 1];
    }
    return out;
}

const Bytes note_on { 0x90, 0x3C, 0x64 };

} // namespace

class Reception : public Processor_test
{
protected:
    std::unique_ptr<Processor> p = New_processor();

    long Receive(int id, const Bytes& payload)
    {
        Bytes copy = payload;
        return EC_Reception(p.get(), id, copy.data(), copy.size());
    }
    size_t In() { return p->tuning1->EC_in.size(); }
    size_t Users() { return p->tuning->L_users.size(); }
    void Reset()
    {
        p->tuning1->EC_in.clear();
        p->tuning->L_users.clear();
        p->tuning->users_changed = false;
    }
};

TEST_F(Reception, IdentifiersChooseWhichFramesAndRecordsAreTaken)
{
    struct Case {
        int id_input, id_output, frame_id;
        bool midi, name;
    };
    const Case cases[] = {
        { 11, 0, 3, true, true },    // all: another sender
        { 11, 0, 0, false, true },   // all: own output identifier, its MIDI is not for us
        { 11, 0, 10, true, true },   // all hears a sender whose output is none
        { 10, 0, 3, false, false },  // none hears nothing, not even names
        { 2, 0, 2, true, true },     // listening to sender 3 (shown), which sends
        { 2, 0, 3, false, false },   // another one
        { 2, 2, 2, false, true },    // same identifiers: the names only
    };
    const Bytes frame = Cat({ Record(0, note_on), Record(1, Text("ann, temperament x")) });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id_input " << c.id_input << " id_output " << c.id_output << " frame "
                                        << c.frame_id);
        Reset();
        p->tuning->id_input = c.id_input;
        p->tuning->id_output = c.id_output;
        Receive(c.frame_id, frame);
        EXPECT_EQ(In(), c.midi ? 1u : 0u);
        EXPECT_EQ(Users(), c.name ? 1u : 0u);
        EXPECT_EQ(p->tuning->users_changed.load(), c.name);
    }
}

TEST_F(Reception, UnknownRecordsAreSkippedAndCutOnesEndTheFrame)
{
    // A note-on, a name and a record of type 7 with 3 bytes: the last one's 5
    // bytes are skipped, and what follows it is read again.
    Receive(4, Cat({ Record(0, note_on), Record(1, Text("ann")), Record(7, { 1, 2, 3 }), Record(0, { 0x80, 0x3C, 0 }) }));
    ASSERT_EQ(In(), 2u);
    EXPECT_EQ(p->tuning1->EC_in[0], note_on);
    EXPECT_EQ(p->tuning1->EC_in[1], (Bytes { 0x80, 0x3C, 0 }));
    ASSERT_EQ(Users(), 1u);
    EXPECT_EQ(p->tuning->L_users[0], (std::pair<std::string, int>("ann", 0)));

    // Records whose data or header runs past the end append nothing.
    for (const Bytes& cut : { Bytes { 0, 3, 0x90, 0x3C }, Bytes { 0 }, Bytes { 1, 200, 'a', 'b' } }) {
        Reset();
        EXPECT_EQ(Receive(4, cut), 0);
        EXPECT_EQ(In(), 0u);
        EXPECT_EQ(Users(), 0u);
    }
    Reset();
    EXPECT_EQ(Receive(4, {}), 0);
}

TEST_F(Reception, OnlyOneWellFormedMidiMessagePerRecordIsPassedOn)
{
    const Bytes good[] = { note_on, { 0xC3, 0x05 }, { 0xE0, 0x00, 0x40 }, { 0xF0, 0x7D, 0x01, 0xF7 }, { 0xF8 } };
    const Bytes bad[] = { {}, { 0x90, 0x3C }, { 0x3C, 0x64, 0x00 }, { 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00 },
                          { 0x90, 0x90, 0x64 }, { 0xF0, 0x7D, 0x01 }, { 0xF0, 0x7D, 0x90, 0xF7 }, { 0xF7 }, { 0xF4 } };
    for (const Bytes& m : good) {
        Reset();
        Receive(4, Record(0, m));
        EXPECT_EQ(In(), 1u) << Hex({ m });
    }
    for (const Bytes& m : bad) {
        Reset();
        Receive(4, Record(0, m));
        EXPECT_EQ(In(), 0u) << Hex({ m });
    }
}

TEST_F(Reception, WhatOthersSendIsBoundedAndNamesAreCleaned)
{
    Bytes many;
    while (many.size() + 5 <= qvnet_max_payload)
        many = Cat({ many, Record(0, note_on) });
    for (size_t i = 0; In() < EC_max_in && i < 10; ++i)
        Receive(4, many);
    EXPECT_EQ(In(), EC_max_in);
    Receive(4, many);
    EXPECT_EQ(In(), EC_max_in);

    for (size_t i = 0; i < EC_max_users + 10; ++i)
        Receive(4, Record(1, Text("user " + std::to_string(i))));
    EXPECT_EQ(Users(), EC_max_users);
    // A known name still renews its age when the list is full.
    p->tuning->L_users[3].second = 1;
    Receive(4, Record(1, Text("user 3")));
    EXPECT_EQ(p->tuning->L_users[3].second, 0);

    const struct {
        Bytes in;
        std::string kept;
    } names[] = {
        { Text("a\nb\tc\x1b[2Jd\x7f"), "abc[2Jd" },
        { { 'x', 0xC3, 0xA9, 'y' }, "x\xC3\xA9y" },            // é stays
        { { 'x', 0xC3, 'y', 0xFF, 0xC0, 0x80 }, "x?y???" },     // broken sequences
        { { 0xED, 0xA0, 0x80, 'z' }, "???z" },                  // a UTF-16 half
        { { 0xC2, 0x85, 'q' }, "q" },                           // a C1 control
        { Text("\n\r\t"), "" },                                  // nothing left: not a user
    };
    for (const auto& n : names) {
        EXPECT_EQ(EC_clean_text(n.in.data(), n.in.size(), 255), n.kept);
        Reset();
        Receive(4, Record(1, n.in));
        if (n.kept.empty())
            EXPECT_EQ(Users(), 0u);
        else
            EXPECT_EQ(p->tuning->L_users.at(0).first, n.kept);
    }
}

TEST(Frames, RecordsSplitAtTheirBoundariesWithinTheLimit)
{
    Bytes pending;
    for (int i = 0; pending.size() < 5000; ++i)
        pending = Cat({ pending, Record(static_cast<unsigned char>(i % 2), Bytes(static_cast<size_t>(i * 37 % 256), 0x11)) });
    std::vector<Bytes> frames;
    const size_t n = EC_for_each_frame(pending.data(), pending.size(), qvnet_max_payload, [&](const unsigned char* b, size_t s) {
        frames.emplace_back(b, b + s);
        return true;
    });
    EXPECT_EQ(n, frames.size());
    ASSERT_GE(frames.size(), 2u);
    Bytes joined;
    for (const Bytes& f : frames) {
        EXPECT_LE(f.size(), qvnet_max_payload);
        bool whole = false;
        Records(f, whole);
        EXPECT_TRUE(whole);
        joined = Cat({ joined, f });
    }
    EXPECT_EQ(joined, pending);

    // A cut record at the end goes with nothing after it; nothing at all sends nothing.
    frames.clear();
    const Bytes cut = Cat({ Record(0, note_on), Bytes { 0, 9, 1 } });
    EC_for_each_frame(cut.data(), cut.size(), qvnet_max_payload, [&](const unsigned char* b, size_t s) {
        frames.emplace_back(b, b + s);
        return true;
    });
    EXPECT_EQ(frames, (std::vector<Bytes> { Record(0, note_on) }));
    EXPECT_EQ(EC_for_each_frame(nullptr, 0, qvnet_max_payload, [](const unsigned char*, size_t) { return true; }), 0u);
}

TEST(Announcement, TextNamesTheUserTemperamentIdentifiersAndSystem)
{
    Tuning t(0, 0);
    t.id_input = 11;
    t.id_output = 10;
    const std::string user = juce::SystemStats::getLogonName().toStdString();
    EXPECT_EQ(EC_name_text(t),
              user + ", temperament " + t.L_temperament_names.at(0) + ", id_in:all, id_out:none, system=Linux");
    t.id_input = 10;
    t.id_output = 9;
    EXPECT_NE(EC_name_text(t).find(", id_in:none, id_out:10, system="), std::string::npos);
    t.id_input = 0;
    EXPECT_NE(EC_name_text(t).find(", id_in:1, id_out:10, system="), std::string::npos);

    // Too long for its one-byte length: cut at a character, never wrapped.
    t.L_temperament_names[0] = std::string(300, 'x') + "\xC3\xA9";
    t.temperament = 0;
    EXPECT_LE(EC_name_text(t).size(), 255u);
    t.L_temperament_names[0] = std::string(255 - user.size() - 14, 'x') + "\xC3\xA9";
    const std::string cut = EC_name_text(t);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(EC_clean_text(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), 255), cut);
}

TEST(Users, AgingDropsAUserNotHeardForTwoPeriods)
{
    Tuning t(0, 0);
    t.L_users = { { "a", 0 }, { "b", 1 }, { "c", 1 } };
    t.users_changed = true;
    EC_age_users(t);
    EXPECT_EQ(t.s_EC, "a\nb\nc\n");
    EXPECT_EQ(t.L_users, (std::vector<std::pair<std::string, int>> { { "a", 1 } }));
    EXPECT_FALSE(t.users_changed.load());
    EC_age_users(t);
    EXPECT_EQ(t.s_EC, "a\n");
    EXPECT_TRUE(t.L_users.empty());
    EC_age_users(t);
    EXPECT_EQ(t.s_EC, "");

    // The manager's tick does it every 40th tick while the switch is on; with
    // no client it only says so.
    t.L_users = { { "a", 0 } };
    for (int tick = 1; tick < 40; ++tick)
        EC_manager_tick(t, tick);
    t.opt_external_connect = 0;
    EC_manager_tick(t, 40);
    EXPECT_EQ(t.L_users.at(0).second, 0);
    t.opt_external_connect = 1;
    Capture_stdout();
    EC_manager_tick(t, 80);
    EXPECT_EQ(Captured_stdout(), "We can not send, because EC is nullptr\n");
    EXPECT_EQ(t.L_users.at(0).second, 1);
}

// One instance connected to a stand-in server.
class Connected : public Processor_test
{
protected:
    Test_server server;
    std::unique_ptr<Processor> p = New_processor();

    void SetUp() override
    {
        qvnet_relay_service = server.service();
        p->tuning->opt_external_connect = 1;
        Capture_stdout();
        Capture_stderr();
        EC_open(*p->tuning);
        Captured_stderr();
        opened = Captured_stdout();
        ASSERT_NE(p->tuning->EC, nullptr);
        ASSERT_TRUE(server.Accept());
        ASSERT_EQ(server.Read(8).size(), 8u);
    }
    void TearDown() override
    {
        Capture_stderr();
        EC_close(*p->tuning);
        Captured_stderr();
        qvnet_relay_service = qvnet_service;
    }
    // The next frame the server receives: its type and payload.
    std::pair<int, Bytes> Next_frame()
    {
        const Bytes h = server.Read(4);
        if (h.size() != 4)
            return { -1, {} };
        return { static_cast<int>(qvnet_header_type(h.data())), server.Read(qvnet_header_length(h.data())) };
    }

    // The block only try-locks the sender's buffer: while the sender holds it
    // (starting, or between two frames) the treated messages wait for the
    // next block, as they do in a host that goes on playing.
    void Until_handed_to_sender()
    {
        ASSERT_TRUE(Wait_until([&] {
            if (p->L_EC_out.empty())
                return true;
            Play(*p, {});
            return false;
        }));
    }

    std::string opened;
};

TEST_F(Connected, ATreatedNoteGoesOutAsRecordsOfItsOutputIdentifier)
{
    EXPECT_EQ(opened, "Tuning.  we will try to connect EC, tuning=" + testing::PrintToString(static_cast<const void*>(p->tuning))
                          + "\nEC connected.\n");
    for (int mode : { 0, 2 }) {
        SCOPED_TRACE(mode);
        p->tuning->opt_STM_mode = mode;
        p->tuning->id_output = 4;
        const Messages played = Play(*p, { note_on });
        ASSERT_FALSE(played.empty());
        Until_handed_to_sender();
        const auto [type, payload] = Next_frame();
        EXPECT_EQ(type, 4);
        Bytes want;
        for (const Bytes& m : played)
            want = Cat({ want, Record(0, m) });
        EXPECT_EQ(Hex({ payload }), Hex({ want }));
        Play(*p, { { 0x80, 0x3C, 0x00 } });
        Until_handed_to_sender();
        Next_frame();
    }
}

TEST_F(Connected, MoreThanAFrameOfPendingBytesGoesOutInWholeRecords)
{
    Bytes pending;
    for (int i = 0; pending.size() < 5000; ++i)
        pending = Cat({ pending, Record(0, { 0xB0, static_cast<unsigned char>(i % 120), 1 }) });
    {
        std::lock_guard<std::mutex> lock(p->mtx_L_bytes);
        p->L_bytes = pending;
        p->tuning->sender->cv.notify_one();
    }
    Bytes joined;
    int frames = 0;
    while (joined.size() < pending.size()) {
        const auto [type, payload] = Next_frame();
        ASSERT_EQ(type, 0);
        ASSERT_LE(payload.size(), qvnet_max_payload);
        bool whole = false;
        Records(payload, whole);
        EXPECT_TRUE(whole);
        joined = Cat({ joined, payload });
        ++frames;
    }
    EXPECT_GE(frames, 2);
    EXPECT_EQ(joined, pending);
}

TEST_F(Connected, TheAnnouncementGoesOutEvenWithoutAnOutputIdentifier)
{
    p->tuning->id_output = 10;
    p->tuning->EC_send_name();
    const auto [type, payload] = Next_frame();
    EXPECT_EQ(type, 10);
    EXPECT_EQ(payload, Record(1, Text(EC_name_text(*p->tuning))));
    // No MIDI of a block while the output is none.
    Play(*p, { note_on });
    EXPECT_TRUE(server.Read(1, 200).empty());
}

TEST_F(Connected, ASecondOpeningKeepsTheOneConnection)
{
    qvnet* before = p->tuning->EC;
    Capture_stdout();
    EXPECT_TRUE(EC_open(*p->tuning));
    const std::string out = Captured_stdout();
    EXPECT_NE(out.find(" but connection already exists? Close it before.\n"), std::string::npos);
    EXPECT_EQ(p->tuning->EC, before);
    EXPECT_EQ(p->tuning->opt_external_connect, 1);
}

TEST_F(Connected, ReceivedMessagesPlayInTheBlockButNeverGoBack)
{
    p->tuning->id_output = 0;
    server.Write(Frame(5, Cat({ Record(0, note_on), Record(1, Text("peer")) })));
    // (The opening left a mark there: nothing of an earlier link plays.)
    ASSERT_TRUE(Wait_until([&] {
        std::lock_guard<std::mutex> l(p->tuning1->mtx_EC_in);
        const auto& in = p->tuning1->EC_in;
        return std::any_of(in.begin(), in.end(), [](const Bytes& m) { return !m.empty(); });
    }));
    const Messages out = Play(*p, {});
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), note_on);
    EXPECT_TRUE(server.Read(1, 200).empty());
    std::lock_guard<std::mutex> l(p->tuning->mtx_users);
    EXPECT_EQ(p->tuning->L_users.size(), 1u);
}

TEST(Opening, AFailedOpeningFallsBackOffAndNeedsAnEditor)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto p = New_processor();
    std::string port;
    {
        Test_server gone;
        port = gone.service();
    }
    qvnet_relay_service = port.c_str();
    static std::vector<std::string> refreshed, enabled;
    refreshed.clear();
    enabled.clear();
    const Tuning_links saved = tuning_links;
    tuning_links.refresh_widget = [](Tuning&, const char* b) { refreshed.push_back(b); };
    tuning_links.enable_widget = [](Tuning&, const char* b, bool on) { enabled.push_back(std::string(b) + (on ? " on" : " off")); };

    Tuning& te = *p->tuning;
    te.opt_external_connect = 1;
    te.af_opt_external_connect();  // no editor: nothing
    EXPECT_EQ(te.opt_external_connect, 1);
    EXPECT_TRUE(refreshed.empty());

    int com_stand_in = 0;
    te.p_com = reinterpret_cast<Com*>(&com_stand_in);
    Capture_stdout();
    Capture_stderr();
    te.af_opt_external_connect();
    Captured_stderr();
    const std::string out = Captured_stdout();
    EXPECT_NE(out.find("EC not connected, error.\n"), std::string::npos);
    EXPECT_EQ(te.opt_external_connect, 0);
    EXPECT_EQ(te.EC, nullptr);
    EXPECT_EQ(te.th_EC_sender, nullptr);
    EXPECT_EQ(refreshed, (std::vector<std::string> { "Tuning_opt_external_connect" }));
    EXPECT_EQ(enabled, (std::vector<std::string> { "Tuning_id_input off", "Tuning_id_output off" }));

    tuning_links = saved;
    qvnet_relay_service = qvnet_service;
}

// A state restored with the connection on, whose server cannot be reached
// when the connection opens, is a link lost at once: the switch stays on, the
// client tries again after 1 s, then 2 s..., and connects when the server
// comes; nothing played before the failure goes out on it.
TEST(Opening, ARestoredConnectionThatCannotOpenIsALostLink)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto p = New_processor();
    p->Stop_manager_timer();
    std::string port;
    {
        Test_server gone;
        port = gone.service();
    }
    qvnet_relay_service = port.c_str();
    const Tuning_links saved = tuning_links;
    tuning_links.refresh_widget = [](Tuning&, const char*) {};
    tuning_links.enable_widget = [](Tuning&, const char*, bool) {};

    Tuning& te = *p->tuning;
    te.opt_external_connect = 1;
    te.id_output = 0;
    p->manager->state_restored = true;
    int com_stand_in = 0;
    te.p_com = reinterpret_cast<Com*>(&com_stand_in);
    Capture_stdout();
    Capture_stderr();
    // Played before the connection opens: it waits for it.
    Play(*p, { { 0x90, 0x40, 0x64 } });
    ASSERT_FALSE(p->L_EC_out.empty());
    for (int i = 0; i < 20; ++i)
        p->manager->Loop_manager();
    EXPECT_EQ(te.opt_external_connect, 1);
    ASSERT_NE(te.EC, nullptr);
    EXPECT_EQ(qvnet_is_open(te.EC), 0);
    EXPECT_TRUE(Wait_until([&] { return te.EC_retry_ms.load() == 1000; }));
    // The failed opening's batch goes with the next block, unsent. What that
    // block adds (the twentieth tick's calibration) waits a block more when
    // the sender thread holds the buffer, as it may just after it starts.
    Play(*p, {});
    EXPECT_TRUE(std::none_of(p->L_EC_out.begin(), p->L_EC_out.end(),
                             [](const Midi_message& m) { return (m[0] & 0xF0) == 0x90; }));
    EXPECT_TRUE(Wait_until([&] {
        Play(*p, {});
        return p->L_EC_out.empty();
    }));

    Test_server server(port);
    ASSERT_TRUE(server.Accept(4000));
    ASSERT_EQ(server.Read(8), Bytes(qvnet_greeting, qvnet_greeting + 8));
    ASSERT_TRUE(Wait_until([&] { return te.EC_retry_ms.load() == 0; }));
    EXPECT_EQ(qvnet_is_open(te.EC), 1);
    // Only what is played once the connection came goes out on it: one note-on.
    Play(*p, { { 0x90, 0x43, 0x64 } });
    Messages sent;
    ASSERT_TRUE(Wait_until([&] {
        Play(*p, {});
        const Bytes h = server.Read(4, 20);
        if (h.size() != 4)
            return false;
        const Bytes payload = server.Read(qvnet_header_length(h.data()));
        for (size_t i = 0; i + 2 <= payload.size(); i += 2 + payload[i + 1])
            if (payload[i] == 0)
                sent.emplace_back(payload.begin() + static_cast<long>(i) + 2,
                                  payload.begin() + static_cast<long>(std::min(payload.size(), i + 2 + payload[i + 1])));
        return std::any_of(sent.begin(), sent.end(), [](const Bytes& m) { return (m[0] & 0xF0) == 0x90; });
    }));
    const Bytes more = server.Read(4096, 200);
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const Bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90; }), 1)
        << Hex(sent);
    EXPECT_TRUE(more.empty());

    te.p_com = nullptr;
    EC_close(te);
    Captured_stderr();
    const std::string out = Captured_stdout();
    EXPECT_NE(out.find("EC not connected, error.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("EC link lost, reconnecting in 1 s.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("EC reconnected.\n"), std::string::npos) << out;
    te.opt_external_connect = 0;
    tuning_links = saved;
    qvnet_relay_service = qvnet_service;
}

// The announcement goes only where a sender empties the buffer, and never
// makes it hold more than a frame.
TEST(Opening, TheAnnouncementWaitsOnlyForASender)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto p = New_processor();
    Tuning& te = *p->tuning;
    te.opt_external_connect = 1;
    ASSERT_NE(tuning_links.ec_send_name, nullptr);
    int client = 0;
    te.EC = reinterpret_cast<qvnet*>(&client);
    tuning_links.ec_send_name(te);
    EXPECT_TRUE(p->L_bytes.empty()) << "no sender";

    EC_Sender sender(&te);
    te.sender = &sender;
    p->L_bytes.assign(qvnet_max_payload - 10, 0);
    tuning_links.ec_send_name(te);
    EXPECT_EQ(p->L_bytes.size(), qvnet_max_payload - 10) << "would pass a frame";
    p->L_bytes.clear();
    tuning_links.ec_send_name(te);
    EXPECT_EQ(p->L_bytes, Record(1, Text(EC_name_text(te))));
    te.sender = nullptr;
    te.EC = nullptr;
    te.opt_external_connect = 0;
}
