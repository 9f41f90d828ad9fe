// What peers send over the connection touches only their own notes: their
// coordinate state stays apart from the local player's, and their notes end
// when they can no longer end them themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hub/manager.h"
#include "net/external_connection.h"
#include "net/net_fixture.h"
#include "plugin/processor_fixture.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

Bytes Record(const Bytes& midi)
{
    Bytes r { 0, static_cast<unsigned char>(midi.size()) };
    r.insert(r.end(), midi.begin(), midi.end());
    return r;
}

Bytes Records(const Messages& ms)
{
    Bytes out;
    for (const Bytes& m : ms) {
        const Bytes r = Record(m);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

bool Is_note_on(const Bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0; }
bool Is_note_off(const Bytes& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x80; }

// An instance listening to every peer, as the editor would switch it on, but
// fed straight through its receiving callback.
class Listening : public Processor_test
{
public:
    std::unique_ptr<Processor> p = Open();

    static std::unique_ptr<Processor> Open()
    {
        auto q = New_processor();
        q->tuning->opt_external_connect = 1;
        q->tuning->id_input = EC_id_all;
        q->tuning->id_output = 0;
        return q;
    }
    static void Receive(Processor& q, int id, const Messages& ms)
    {
        Bytes payload = Records(ms);
        EC_Reception(&q, id, payload.data(), payload.size());
    }
    void Receive(int id, const Messages& ms) { Receive(*p, id, ms); }
    // The relay's word on a connection, as the client hands it over.
    void Relay_says(unsigned char kind, std::uint64_t connection)
    {
        Bytes record(qvnet_relay_record_size);
        qvnet_put_relay_record(record.data(), kind, connection);
        EC_Reception(p.get(), static_cast<int>(qvnet_relay_type), record.data(), record.size());
    }
    // (output channel, key) of the notes of an owner in the shared lattice.
    std::set<std::pair<int, int>> Sounding(const void* owner)
    {
        std::set<std::pair<int, int>> out;
        if (owner == nullptr)
            return out;
        std::lock_guard<std::mutex> q(mtx_quorvel);
        const Quorvel& lattice = *p->tuning1->p_quorvel;
        for (size_t i = 0; i < lattice.L_notes.size(); ++i)
            if (lattice.Owner_of(i) == owner)
                out.emplace(lattice.L_notes[i].ch_out, lattice.L_notes[i].key_out);
        return out;
    }
    const void* Local() const { return p->tuning1->Owner(); }
    // The source of the peer that sends with this output identifier, while
    // the relay names no connection; null when none is heard.
    Link_source* Peer(int id, std::uint64_t connection = 0) const
    {
        std::lock_guard<std::mutex> lock(p->tuning->mtx_users);
        const int slot = p->tuning->EC_heard.Find(connection, EC_source_of(id));
        return slot < 0 ? nullptr : &p->link_sources[static_cast<size_t>(slot)];
    }
    static std::set<std::pair<int, int>> Note_offs(const Messages& ms)
    {
        std::set<std::pair<int, int>> out;
        for (const Bytes& m : ms)
            if (Is_note_off(m))
                out.emplace(m[0] & 0x0F, m[1]);
        return out;
    }
    // A source's notes before something happened, and whether they must end.
    struct Source_notes {
        const void* owner;
        std::set<std::pair<int, int>> before;
        bool ends;
    };
    // Plays a few blocks: the note-offs they hand the host must be exactly
    // the notes of the sources that end, and only those sources fall silent.
    void Expect_ended(const std::vector<Source_notes>& sources)
    {
        std::set<std::pair<int, int>> ended, want;
        for (int b = 0; b < 3; ++b) {
            const auto offs = Note_offs(Play(*p, {}));
            ended.insert(offs.begin(), offs.end());
        }
        for (const Source_notes& s : sources)
            if (s.ends)
                want.insert(s.before.begin(), s.before.end());
        EXPECT_EQ(ended, want);
        for (const Source_notes& s : sources)
            EXPECT_EQ(Sounding(s.owner).empty(), s.ends);
    }
};

// The local note 64, played into a new instance after `before` came from a
// peer and was played (what that block gives is the peer's own): everything
// the instance hands its host for the note.
Messages Local_note_after(const Messages& before)
{
    auto p = New_processor();
    p->tuning->opt_external_connect = 1;
    Bytes payload = Records(before);
    if (!before.empty())
        EC_Reception(p.get(), 5, payload.data(), payload.size());
    Play(*p, {});
    Messages out;
    for (const Messages& in : { Messages { { 0x90, 0x40, 0x64 } }, Messages {}, Messages { { 0x80, 0x40, 0x00 } } }) {
        const Messages m = Play(*p, in);
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

} // namespace

TEST_F(Listening, WhatAPeerSendsAheadOfItsNotesLeavesTheLocalNoteAsItWas)
{
    Capture quiet;
    p.reset();  // each case starts from a lattice of its own
    const Messages reference = Local_note_after({});
    ASSERT_TRUE(std::any_of(reference.begin(), reference.end(), [](const Bytes& m) { return Is_note_on(m) && m[1] == 0x40; }));
    const struct {
        const char* what;
        Messages sent;
    } cases[] = {
        { "the coordinate mode's controllers", { { 0xB0, 0x0E, 0x03 }, { 0xB0, 0x0F, 0x00 }, { 0xB0, 0x23, 0x10 } } },
        { "the coordinates' system exclusive", { { 0xF0, 0x7E, 0x01, 0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xF7 } } },
        { "coordinates as controllers", { { 0xB0, 0x0E, 0x03 }, { 0xB0, 21, 0x30 }, { 0xB0, 22, 0x50 }, { 0xB0, 41, 1 } } },
        { "a bend and an output channel", { { 0xE0, 0x00, 0x7F }, { 0xB0, 0x09, 0x05 }, { 0xB0, 0x02, 0x10 } } },
        { "a bite that would switch the hold", { { 0xB0, 0x14, 0x7F }, { 0xB0, 0x14, 0x00 }, { 0xB0, 0x01, 0x7F } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(Local_note_after(c.sent)), Hex(reference));
    }
}

TEST_F(Listening, APeersNoteAndTheLocalOneOfTheSameKeyAreTwoNotes)
{
    Capture quiet;
    Play(*p, { { 0x90, 0x3C, 0x64 } });
    Receive(3, { { 0x90, 0x3C, 0x50 } });
    Play(*p, {});
    const auto local = Sounding(Local());
    const auto peer = Sounding(Peer(3));
    ASSERT_EQ(local.size(), 1u);
    ASSERT_EQ(peer.size(), 1u);
    EXPECT_NE(local.begin()->first, peer.begin()->first) << "both on one output channel";

    // Each one's note-off ends its own note only.
    Receive(3, { { 0x80, 0x3C, 0x00 } });
    EXPECT_EQ(Note_offs(Play(*p, {})), peer);
    EXPECT_EQ(Sounding(Local()), local);
    Receive(3, { { 0x90, 0x3C, 0x50 } });
    Play(*p, {});
    const auto again = Sounding(Peer(3));
    EXPECT_EQ(Note_offs(Play(*p, { { 0x80, 0x3C, 0x00 } })), local);
    EXPECT_EQ(Sounding(Peer(3)), again);
}

TEST_F(Listening, APeersNotesEndWhenItCanNoLongerEndThemItself)
{
    // A local note and notes of peers 3 and 4; then something happens, and
    // the next block ends exactly the notes of the peers it concerns.
    struct Case {
        const char* what;
        std::function<void(Listening&)> happen;
        bool ends_3, ends_4;
        bool ends_local = false;
    };
    const Case cases[] = {
        { "the link goes down", [](Listening& t) { EC_Link(t.p.get(), 0, 1000); }, true, true },
        { "peer 3 sends all notes off", [](Listening& t) { t.Receive(3, { { 0xB5, 0x7B, 0x00 } }); }, true, false },
        { "peer 3 sends all sound off", [](Listening& t) { t.Receive(3, { { 0xB2, 0x78, 0x00 } }); }, true, false },
        { "peer 3 is not heard for three periods",
          [](Listening& t) {
              for (int period = 0; period < 3; ++period) {
                  EC_age_users(*t.p->tuning);
                  t.Receive(4, { { 0xB0, 0x07, 0x40 } });
              }
          },
          true, false },
        { "peer 3 is not heard for two periods", [](Listening& t) {
              EC_age_users(*t.p->tuning);
              EC_age_users(*t.p->tuning);
          },
          false, false },
        { "the instance listens to peer 4 only", [](Listening& t) { t.p->tuning->id_input = 4; }, true, false },
        { "the instance listens to nobody", [](Listening& t) { t.p->tuning->id_input = EC_id_none; }, true, true },
        { "the connection is switched off", [](Listening& t) { t.p->tuning->opt_external_connect = 0; }, true, true },
        // A reset ends the local player's notes too, those no tick has copied yet included.
        { "the manager resets the notes", [](Listening& t) { t.p->manager->Reset_notes(); }, true, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture quiet;
        p.reset();
        p = Open();
        Play(*p, { { 0x90, 0x40, 0x64 } });
        Receive(3, { { 0x90, 0x3C, 0x50 } });
        Receive(4, { { 0x90, 0x43, 0x50 } });
        Play(*p, {});
        const void *peer_3 = Peer(3), *peer_4 = Peer(4);
        const auto local = Sounding(Local()), three = Sounding(peer_3), four = Sounding(peer_4);
        ASSERT_EQ(local.size() + three.size() + four.size(), 3u);

        c.happen(*this);
        Expect_ended({ { peer_3, three, c.ends_3 }, { peer_4, four, c.ends_4 }, { Local(), local, c.ends_local } });
    }
}

TEST_F(Listening, PeersThatShareAnIdentifierAreApartByTheirConnections)
{
    // Connections 1 and 2 both send with output identifier 5 (as two
    // instances left at their first one would with 0, which this one has
    // itself); then something happens to one.
    struct Case {
        const char* what;
        std::function<void(Listening&)> happen;
        bool ends_1, ends_2;
    };
    const Case cases[] = {
        { "1 sends all notes off",
          [](Listening& t) {
              t.Relay_says(qvnet_relay_from, 1);
              t.Receive(5, { { 0xB0, 0x7B, 0x00 } });
          },
          true, false },
        { "1 ends a note of the key that 2 plays",
          [](Listening& t) {
              t.Relay_says(qvnet_relay_from, 1);
              t.Receive(5, { { 0x80, 0x43, 0x00 } });
          },
          false, false },
        { "1's connection closes", [](Listening& t) { t.Relay_says(qvnet_relay_gone, 1); }, true, false },
        { "2's connection closes", [](Listening& t) { t.Relay_says(qvnet_relay_gone, 2); }, false, true },
        { "a connection that sent nothing closes", [](Listening& t) { t.Relay_says(qvnet_relay_gone, 3); }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Capture quiet;
        p.reset();
        p = Open();
        Relay_says(qvnet_relay_from, 1);
        Receive(5, { { 0x90, 0x3C, 0x50 } });
        Relay_says(qvnet_relay_from, 2);
        Receive(5, { { 0x90, 0x43, 0x50 } });
        Play(*p, {});
        const void *first = Peer(5, 1), *second = Peer(5, 2);
        ASSERT_NE(first, second);
        const auto one = Sounding(first), two = Sounding(second);
        ASSERT_EQ(one.size(), 1u);
        ASSERT_EQ(two.size(), 1u);

        c.happen(*this);
        Expect_ended({ { first, one, c.ends_1 }, { second, two, c.ends_2 } });
    }
}

TEST_F(Listening, WhatArrivesFromAPeerAfterItsEndPlaysAgain)
{
    // The end marks where it comes: a note that arrives after the link came
    // back is not ended with the ones before.
    Capture quiet;
    Receive(3, { { 0x90, 0x3C, 0x50 } });
    EC_Link(p.get(), 0, 1000);
    EC_Link(p.get(), 1, 0);
    Receive(3, { { 0x90, 0x3E, 0x50 } });
    const Messages out = Play(*p, {});
    EXPECT_TRUE(Note_offs(out).empty()) << Hex(out);
    ASSERT_EQ(Sounding(Peer(3)).size(), 1u);
    EXPECT_EQ(Sounding(Peer(3)).begin()->second, 0x3E);
}

TEST_F(Listening, AnInstanceThatGoesTakesItsPeersNotesWithIt)
{
    Capture quiet;
    auto other = New_processor();
    Receive(3, { { 0x90, 0x3C, 0x50 } });
    Play(*p, { { 0x90, 0x40, 0x64 } });
    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        EXPECT_EQ(other->tuning1->p_quorvel->L_notes.size(), 2u);
    }
    p.reset();
    std::lock_guard<std::mutex> q(mtx_quorvel);
    EXPECT_TRUE(other->tuning1->p_quorvel->L_notes.empty());
}

// The local hold is the local player's pedal: a peer's note ends when the
// peer ends it, and the peer's breath passes, while the local note stays held.
TEST_F(Listening, TheLocalHoldKeepsOnlyTheLocalNotes)
{
    Capture quiet;
    Play(*p, { { 0x90, 0x40, 0x64 } });
    Receive(3, { { 0x90, 0x3C, 0x50 }, { 0xB0, 0x02, 0x30 } });
    Play(*p, {});
    const auto local = Sounding(Local()), peer = Sounding(Peer(3));
    ASSERT_EQ(peer.size(), 1u);
    {
        std::lock_guard<std::mutex> lock(p->mtx_tuning1);
        p->tuning1->hold = 1;
    }
    // A breath below the peer's last one would be held back by the hold.
    Receive(3, { { 0xB0, 0x02, 0x10 }, { 0x80, 0x3C, 0x00 } });
    const Messages out = Play(*p, {});
    EXPECT_EQ(Note_offs(out), peer);
    EXPECT_NE(std::find(out.begin(), out.end(), Bytes { static_cast<unsigned char>(0xB0 + peer.begin()->first), 0x02, 0x10 }),
              out.end()) << Hex(out);
    EXPECT_TRUE(Sounding(Peer(3)).empty());
    EXPECT_TRUE(Note_offs(Play(*p, { { 0x80, 0x40, 0x00 } })).empty()) << "the local note-off is held";
    EXPECT_EQ(Sounding(Local()), local);
}

// The breath figures are each player's own: what a peer's breath and notes do
// to them leaves the local player's as they were, and the manager shows the
// local player's even while a peer's are swapped in.
TEST_F(Listening, ThePlayersBreathFiguresAreTheirOwn)
{
    Capture quiet;
    Tuning& t1 = *p->tuning1;
    Play(*p, { { 0x90, 0x40, 0x64 }, { 0xB0, 0x02, 0x50 } });
    ASSERT_EQ(t1.vel_last, 0x50);
    ASSERT_EQ(t1.breath_max, 0x50);
    Receive(3, { { 0x90, 0x3C, 0x20 }, { 0xB0, 0x02, 0x70 }, { 0x80, 0x3C, 0x00 }, { 0xB0, 0x02, 0x08 } });
    Play(*p, {});
    EXPECT_EQ(t1.vel_last, 0x50);
    EXPECT_EQ(t1.breath_max, 0x50) << "a peer's note-off reset the local peak";
    const Link_source& s = *Peer(3);
    EXPECT_EQ(s.vel_last, 0x08);
    EXPECT_EQ(s.breath_max, 0x08);

    // Held, the local breath still passes only when it rises above its own peak.
    t1.hold = 1;
    EXPECT_TRUE(Play(*p, { { 0xB0, 0x02, 0x40 } }).empty());
    EXPECT_FALSE(Play(*p, { { 0xB0, 0x02, 0x60 } }).empty());
    t1.hold = 0;

    Link_source& peer = *Peer(3);
    {
        std::lock_guard<std::mutex> lock(p->mtx_tuning1);
        peer.Swap(t1);
    }
    p->manager->Data_processor_to_manager();
    EXPECT_EQ(p->tuning->vel_last, 0x60);
    EXPECT_EQ(p->tuning->breath_max, 0x60);
    p->tuning->vel_last = 0x22;
    p->manager->Data_manager_to_processor();
    {
        std::lock_guard<std::mutex> lock(p->mtx_tuning1);
        peer.Swap(t1);
    }
    EXPECT_EQ(t1.vel_last, 0x22);
    EXPECT_EQ(peer.vel_last, 0x08);
}

TEST(Link_sources, ANewSourceStartsAsANewEngine)
{
    juce::ScopedJuceInitialiser_GUI juce_init;
    auto p = New_processor();
    Link_source s;
    s.L_mode_ch_in[3] = 3;
    s.L_cc_Ln[2][1] = 5;
    s.ch_out_last = 7;
    s.vel_last = 9;
    s.breath_max = 9;
    s.Reset();
    const Tuning& t = *p->tuning1;
    EXPECT_EQ(s.L_mode_ch_in, t.L_mode_ch_in);
    EXPECT_EQ(s.L_cc_Ln, t.L_cc_Ln);
    EXPECT_EQ(s.L_cc_ch_in, t.L_cc_ch_in);
    EXPECT_EQ(s.L_cc_key_in, t.L_cc_key_in);
    EXPECT_EQ(s.L_cc_lead, t.L_cc_lead);
    EXPECT_EQ(s.L_dx_ch_in, t.L_dx_ch_in);
    EXPECT_EQ(s.ch_out_last, t.ch_out_last);
    EXPECT_EQ(s.force_breath, t.force_breath);
    EXPECT_EQ(s.vel_last, t.vel_last);
    EXPECT_EQ(s.breath_max, t.breath_max);
}

TEST(EC_source_table, SourcesAreConnectionsOrIdentifiersAndTheOldestGivesWay)
{
    EC_source_table t;
    int ended = 0;
    // Without a connection named, each identifier is a source.
    const int id_3 = t.Slot(3, ended), id_4 = t.Slot(4, ended);
    EXPECT_NE(id_3, id_4);
    EXPECT_EQ(t.Slot(3, ended), id_3);
    // A named connection is one source whatever identifier it sends with, and
    // apart from another with the same one.
    t.from = 7;
    const int seven = t.Slot(3, ended);
    EXPECT_NE(seven, id_3);
    EXPECT_EQ(t.Slot(5, ended), seven);
    t.from = 8;
    EXPECT_NE(t.Slot(3, ended), seven);
    // A closed connection gives its slot back; an unknown one has none.
    EXPECT_EQ(t.Release(7), seven);
    EXPECT_EQ(t.Release(7), -1);
    EXPECT_EQ(t.Release(0), -1);
    EXPECT_EQ(t.Find(7, 3), -1);
    // Every slot taken: a new source takes the one heard longest ago, and
    // says so; none is taken while a slot is free.
    t.Clear();
    EXPECT_EQ(t.from, 0u);
    std::vector<int> slots;
    for (int k = 0; k < EC_sources; ++k) {
        t.from = 100 + static_cast<std::uint64_t>(k);
        slots.push_back(t.Slot(0, ended));
        EXPECT_EQ(ended, -1);
    }
    t.from = 100;
    t.Slot(0, ended);  // heard again: now the second is the oldest
    t.from = 999;
    const int newest = t.Slot(0, ended);
    EXPECT_EQ(ended, slots[1]);
    EXPECT_EQ(newest, slots[1]);
    EXPECT_EQ(t.Find(101, 0), -1);
    EXPECT_EQ(t.Find(999, 0), newest);
}
