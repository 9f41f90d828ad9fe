// The treatment of each kind of incoming message, through whole blocks.

#include <condition_variable>
#include <functional>
#include <set>
#include <thread>

#include "../hub/temp_home.h"
#include "compose/musician.h"
#include "hub/manager.h"
#include "processor_fixture.h"
#include "sound/midi.h"
#include "tuning/quorvel.h"

namespace {

const std::string G_on = "B0 0E 03, B0 15 7F, B0 16 01, B0 17 00, B0 18 00, B0 35 00, B0 36 00, B0 37 00, B0 38 00, "
                         "B0 0F 00, B0 23 43, B0 29 01, E0 50 40, B0 02 64, 90 43 64";
const std::string G_off = "B0 0E 03, B0 0F 00, B0 23 43, B0 02 00, 80 43 7F";

std::string Play_hex(Processor& p, const std::string& in) { return Hex(Play(p, Parse(in))); }

size_t Own_notes(Processor& p)
{
    std::lock_guard<std::mutex> q(mtx_quorvel);
    size_t n = 0;
    for (size_t i = 0; i < quorvel1->L_notes.size(); ++i)
        n += quorvel1->Owner_of(i) == p.tuning1->Owner();
    return n;
}

bool Ends_with(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

class Treatment : public Processor_test
{
protected:
    std::unique_ptr<Processor> p = New_processor();
};

TEST_F(Treatment, NoteOnLeavesRetunedWithItsCoordinatesAndNoteOffEndsIt)
{
    EXPECT_EQ(Play_hex(*p, "90 43 64"), G_on);
    EXPECT_EQ(Own_notes(*p), 1u);
    EXPECT_EQ(Play_hex(*p, "80 43 00"), G_off);
    EXPECT_EQ(Own_notes(*p), 0u);
    // A note-off for no note: nothing.
    EXPECT_EQ(Play_hex(*p, "80 43 00"), "");
}

TEST_F(Treatment, CoordinateModesOfTheEditorSide)
{
    p->tuning->opt_STM_mode = 1;
    EXPECT_EQ(Play_hex(*p, "90 43 64"), "F0 7E 01 00 7F 01 00 00 00 00 00 00 F7, E0 50 40, B0 02 64, 90 43 64");
    EXPECT_EQ(Play_hex(*p, "80 43 00"), "B0 02 00, 80 43 7F");
    p->tuning->opt_STM_mode = 2;
    EXPECT_EQ(Play_hex(*p, "90 43 64"), "E0 50 40, B0 02 64, 90 43 64");
}

TEST_F(Treatment, PreFilterTurnsARepeatedNoteOnIntoItsNoteOff)
{
    ASSERT_EQ(Play_hex(*p, "90 43 64"), G_on);
    EXPECT_EQ(Play_hex(*p, "90 43 50"), G_off);
    ASSERT_EQ(Play_hex(*p, "90 43 64"), G_on);
    EXPECT_EQ(Play_hex(*p, "90 43 00"), G_off);
    // Velocity 0 for a key that does not sound starts a note of velocity 0.
    EXPECT_TRUE(Ends_with(Play_hex(*p, "90 43 00"), "B0 02 00, 90 43 00"));

    // Without the pre-filter the repeated note-on is refused and nothing leaves.
    Processor& q = *p;
    q.tuning1->opt_pre_filter = 0;
    Capture quiet;
    EXPECT_EQ(Play_hex(q, "90 43 64"), "");
    EXPECT_EQ(Own_notes(q), 1u);
}

TEST_F(Treatment, HoldKeepsNotesButTheRepeatedNoteOnStillEndsThem)
{
    ASSERT_EQ(Play_hex(*p, "90 43 64"), G_on);
    p->tuning1->hold = 1;
    EXPECT_EQ(Play_hex(*p, "80 43 00"), "");
    EXPECT_EQ(Own_notes(*p), 1u);
    EXPECT_EQ(Play_hex(*p, "90 43 64"), G_off);
    EXPECT_EQ(Own_notes(*p), 0u);
}

TEST_F(Treatment, PitchBendFollowsTheLastNoteToItsChannel)
{
    // Before any note: only stored.
    EXPECT_EQ(Play_hex(*p, "E0 00 50"), "");
    EXPECT_DOUBLE_EQ(p->tuning1->L_dx_ch_in[0], 0.5);
    p->tuning1->L_dx_ch_in[0] = -10.0;

    p->tuning1->ch_out_min = 4;
    const std::string on = Play_hex(*p, "90 43 64");
    ASSERT_TRUE(Ends_with(on, "E4 50 40, B4 02 64, 94 43 64")) << on;
    // The centre re-sends the note's own offset; half a semitone up adds it.
    EXPECT_EQ(Play_hex(*p, "E0 00 40"), "E4 50 40");
    EXPECT_EQ(Play_hex(*p, "E0 00 50"), "E4 50 50");
    // A channel in coordinate mode only stores the bend.
    p->tuning1->L_mode_ch_in[1] = 3;
    EXPECT_EQ(Play_hex(*p, "E1 00 60"), "");
    EXPECT_DOUBLE_EQ(p->tuning1->L_dx_ch_in[1], 1.0);
    // Controller 9 names a channel that is none: no bend is built on it.
    EXPECT_EQ(Play_hex(*p, "B0 09 64, E0 00 40"), "");
}

TEST_F(Treatment, BreathFollowsTheNoteAndHoldLetsOnlyRisingValuesThrough)
{
    ASSERT_EQ(Play_hex(*p, "90 43 64"), G_on);
    EXPECT_EQ(Play_hex(*p, "B0 02 30"), "B0 02 30");
    EXPECT_EQ(p->tuning1->vel_last, 0x30);
    p->tuning1->hold = 1;
    EXPECT_EQ(Play_hex(*p, "B0 02 20"), "");
    EXPECT_EQ(Play_hex(*p, "B0 02 40"), "B0 02 40");
    // Controller 9 moves the breath to its channel even while holding.
    EXPECT_EQ(Play_hex(*p, "B0 09 05, B0 02 10"), "B5 02 10");
    EXPECT_EQ(Play_hex(*p, "B0 02 11"), "");
    // Volume follows the same channel.
    EXPECT_EQ(Play_hex(*p, "B0 07 33"), "B5 07 33");
    // A note-off resets the largest breath.
    p->tuning1->hold = 0;
    Play_hex(*p, "B0 09 00");
    ASSERT_EQ(Play_hex(*p, "80 43 00"), G_off);
    EXPECT_EQ(p->tuning1->breath_max, 0);
    // A channel in coordinate mode ignores breath.
    p->tuning1->L_mode_ch_in[2] = 3;
    EXPECT_EQ(Play_hex(*p, "B2 02 70"), "");
}

TEST_F(Treatment, ControlMessagesThatAreConsumedOrPassed)
{
    EXPECT_FALSE(p->mc_change_chord.load());
    EXPECT_EQ(Play_hex(*p, "B3 03 00"), "");
    EXPECT_TRUE(p->mc_change_chord.load());
    EXPECT_EQ(Play_hex(*p, "B0 40 7F, A0 3C 20, D0 20, B0 2E 10, F8"), "");
    EXPECT_EQ(Play_hex(*p, "B2 00 51, B2 20 01, C2 05"), "B2 00 51, B2 20 01, C2 05");
    EXPECT_EQ(Play_hex(*p, "B4 0E 03, B4 0F 02, B4 23 3D, B4 29 01"), "");
    EXPECT_EQ(p->tuning1->L_mode_ch_in[4], 3);
    EXPECT_EQ(p->tuning1->L_cc_ch_in[4], 2);
    EXPECT_EQ(p->tuning1->L_cc_key_in[4], 0x3D);
    EXPECT_EQ(p->tuning1->L_cc_lead[4], 1);
}

TEST_F(Treatment, CoordinatesArriveAsControllersOrAsSystemExclusive)
{
    auto& Ln = p->tuning1->L_cc_Ln;
    EXPECT_EQ(Play_hex(*p, "B5 16 7E"), "");
    EXPECT_EQ(Ln[5][1], -2);
    p->tuning->opt_STM_mode = 1;
    EXPECT_EQ(Play_hex(*p, "B6 16 7E"), "");
    EXPECT_EQ(Ln[6][1], -64);

    Capture out;
    EXPECT_EQ(Play_hex(*p, "F0 7E 01 02 01 7F 00 00 00 00 00 00 F7"), "");
    EXPECT_EQ(Ln[2], (std::vector<int> { 1, -1, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(p->tuning1->L_mode_ch_in[2], 3);
    EXPECT_NE(out.out().find(" Sysex, STM, Ln"), std::string::npos);
    // Twelve bytes: refused with its size.
    EXPECT_EQ(Play_hex(*p, "F0 7E 01 03 01 7F 00 00 00 00 00 F7"), "");
    EXPECT_NE(out.out().find("error size is not (primes.size()+3)=11"), std::string::npos);
    EXPECT_EQ(p->tuning1->L_mode_ch_in[3], 0);
}

// What one instance sends, another reads back and plays at the same point.
TEST_F(Treatment, AnInstanceDownstreamPlaysTheNoteAtTheReceivedCoordinates)
{
    auto down = New_processor();
    down->tuning1->ch_out_min = 2;
    const Messages on = Play(*p, Parse("90 43 64"));
    std::string expected = G_on;
    for (size_t i = 0; i < expected.size(); i += 10)
        expected[i + 1] = expected[i + 1] == '0' ? '2' : expected[i + 1];
    EXPECT_EQ(Hex(Play(*down, on)), expected);
    EXPECT_EQ(Own_notes(*down), 1u);
    std::string off = G_off;
    for (size_t i = 0; i < off.size(); i += 10)
        off[i + 1] = '2';
    EXPECT_EQ(Hex(Play(*down, Play(*p, Parse("80 43 00")))), off);
    EXPECT_EQ(Own_notes(*down), 0u);
}

TEST_F(Treatment, SustainByBiteTogglesHoldAndADeepBiteReleasesTheChannel)
{
    ASSERT_FALSE(Play_hex(*p, "90 3C 64, 90 40 64, 91 43 64").empty());
    Capture out;
    EXPECT_EQ(Play_hex(*p, "B0 14 00"), "");
    EXPECT_EQ(p->tuning1->hold, 0);
    EXPECT_EQ(Play_hex(*p, "B0 14 05"), "");
    EXPECT_EQ(p->tuning1->hold, 1);
    EXPECT_EQ(Play_hex(*p, "B0 01 46"), "");
    EXPECT_EQ(p->tuning1->hold, 0);
    EXPECT_EQ(p->tuning1->bite_value, 0x46);
    EXPECT_EQ(Hex(p->manager->L_midi_messages), "80 3C 30, B0 02 00, 80 40 30, B0 02 00");
    // The next block plays the replay's releases.
    const std::string next = Play_hex(*p, "");
    EXPECT_NE(next.find("80 3C 7F"), std::string::npos) << next;
    EXPECT_NE(next.find("81 40 7F"), std::string::npos) << next;
    EXPECT_EQ(Own_notes(*p), 1u);

    // With the pre-filter off as well; and a key released before the next
    // block takes the replay is not struck again by it.
    p->tuning1->opt_pre_filter = 0;
    ASSERT_FALSE(Play_hex(*p, "90 3C 64, 90 40 64").empty());
    Play_hex(*p, "B0 01 00, B0 01 46, 80 40 00");
    const std::string released = Play_hex(*p, "");
    EXPECT_NE(released.find("80 3C 7F"), std::string::npos) << released;
    EXPECT_EQ(released.find(" 40 "), std::string::npos) << "the released E sounds again: " << released;
    EXPECT_EQ(Own_notes(*p), 1u);

    // Both thresholds crossed by one value: two toggles.
    Play_hex(*p, "B0 14 00");
    EXPECT_EQ(Play_hex(*p, "B0 14 50"), "");
    EXPECT_EQ(p->tuning1->hold, 0);
    // Other sustain methods only record the value.
    p->tuning1->opt_sustain = 1;
    Play_hex(*p, "B0 14 00, B0 14 50");
    EXPECT_EQ(p->tuning1->hold, 0);
    EXPECT_EQ(p->tuning1->bite_value, 0x50);
}

// A host's panic on one channel: that channel's notes end, held or not, and
// the panic goes on once, on every output channel that no other note holds,
// so that an instance after this one ends exactly what this one ended. A
// peer hears only the note-offs: it takes a panic for the end of all.
TEST_F(Treatment, APanicEndsItsChannelsNotesAndHandsItOnWhereNoOtherNoteSounds)
{
    for (const int controller : { 123, 120 }) {
        SCOPED_TRACE(controller);
        p = New_processor();
        p->tuning->opt_external_connect = 1;
        auto down = New_processor();
        // C and E of input channel 1 leave on output channels 1 and 2, G of channel 2 on 3.
        Messages on = Play(*p, Parse("90 3C 64, 90 40 64, 91 43 64"));
        Play(*down, on);
        ASSERT_EQ(Own_notes(*down), 3u);
        p->tuning1->hold = 1;
        p->L_EC_out.clear();
        const unsigned char c = static_cast<unsigned char>(controller);
        const Messages out = Play(*p, { { 0xB0, c, 0 }, { 0xB0, c, 0 } });

        // The note-offs' output channels (their keys are where the lattice put them).
        std::multiset<int> offs;
        std::multiset<int> panics;
        for (const Bytes& m : out) {
            if (m.size() == 3 && (m[0] & 0xF0) == 0x80)
                offs.insert(m[0] & 0x0F);
            if (m.size() == 3 && (m[0] & 0xF0) == 0xB0 && m[1] == c)
                panics.insert(m[0] & 0x0F);
        }
        EXPECT_EQ(offs, (std::multiset<int> { 0, 1 })) << Hex(out);
        std::multiset<int> expected;
        for (int ch = 0; ch < 16; ++ch)
            if (ch != 2)
                expected.insert(ch);
        EXPECT_EQ(panics, expected) << Hex(out);
        EXPECT_EQ(Own_notes(*p), 1u);

        for (const Midi_message& m : p->L_EC_out)
            EXPECT_FALSE(m.size() == 3 && (m[0] & 0xF0) == 0xB0 && m[1] == c) << "a peer hears the panic";
        EXPECT_EQ(p->L_EC_out.empty(), false) << "a peer hears not even the note-offs";

        Play(*down, out);
        EXPECT_EQ(Own_notes(*down), 1u) << "downstream, the panic ended a note that sounds on";
    }
}

// A note from an instance upstream keeps the channel it came on when the
// chord is changed or loaded over it: the note put in its place ends with a
// panic on that channel, and one on the note's own input channel leaves it.
TEST_F(Treatment, APanicOnTheChannelANoteCameOnEndsItWhereverAReplayMovedIt)
{
    Temp_home home;
    struct Case {
        const char* name;
        std::function<void(Processor&)> replay;
    };
    const Case cases[] = {
        { "controller 3 changes the chord",
          [](Processor& d) {
              Play(d, Parse("B0 03 40"));
              d.manager->Loop_manager();
          } },
        { "a chord is loaded", [](Processor& d) { d.manager->Load_list_notes_1(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p = New_processor();
        auto down = New_processor();
        down->Stop_manager_timer();
        down->manager->directory_name_config = home.chords().getFullPathName().toStdString();
        // The chord file holds D, played here on input channel 1.
        Play(*down, Parse("90 3E 64"));
        down->manager->Loop_manager();
        down->manager->Save_list_notes_1();
        Play(*down, Parse("80 3E 00"));
        // E of input channel 1 upstream, the second of its notes, leaves on
        // output channel 2 and comes here on it.
        Play(*p, Parse("90 3C 64"));
        const Messages e = Play(*p, Parse("90 40 64"));
        ASSERT_EQ(Hex(e).substr(Hex(e).size() - 8, 2), "91") << Hex(e);
        Play(*down, e);
        // The lattice is shared: upstream's own notes would be in the change here.
        Play(*p, Parse("80 3C 00, 80 40 00"));
        down->manager->Loop_manager();
        ASSERT_EQ(Own_notes(*down), 1u);

        c.replay(*down);
        const Messages moved = Play(*down, {});
        ASSERT_NE(Hex(moved).find(", 80 "), std::string::npos) << "nothing moved: " << Hex(moved);
        ASSERT_EQ(Own_notes(*down), 1u) << Hex(moved);

        EXPECT_EQ(Hex(Play(*down, Parse("B0 7B 00"))).find("80 "), std::string::npos)
            << "a panic on channel 1 ended a note that came on channel 2";
        EXPECT_EQ(Own_notes(*down), 1u);
        const Messages out = Play(*down, Parse("B1 7B 00"));
        EXPECT_EQ(Own_notes(*down), 0u) << "a panic on channel 2 left sounding the note that took its note's place: "
                                        << Hex(out);
    }
}

TEST_F(Treatment, BreathCanLeaveAsExpressionOrVolume)
{
    ASSERT_EQ(Play_hex(*p, "B0 09 03"), "");
    p->tuning1->opt_transform_midi_out = 2;
    EXPECT_EQ(Play_hex(*p, "B0 02 5A"), "B3 07 5A");
    p->tuning1->opt_transform_midi_out = 1;
    EXPECT_EQ(Play_hex(*p, "B0 02 5B"), "B3 0B 5B");
    p->tuning1->opt_transform_midi_out = 0;
    EXPECT_EQ(Play_hex(*p, "B0 02 5C"), "B3 02 5C");
}

TEST_F(Treatment, PassThroughLeavesMidiAsTheHostGaveItAndClearsAudio)
{
    p->tuning->opt_trivial_midi_transmit = 1;
    juce::AudioBuffer<float> audio(2, test_block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < test_block; ++i)
            audio.setSample(c, i, 0.25f);
    juce::MidiBuffer midi;
    const unsigned char a[] = { 0x90, 0x43, 0x64 }, b[] = { 0xB0, 0x14, 0x46 }, c[] = { 0xE0, 0x00, 0x50 };
    midi.addEvent(a, 3, 5);
    midi.addEvent(b, 3, 17);
    midi.addEvent(c, 3, 63);
    const juce::MidiBuffer before = midi;
    p->processBlock(audio, midi);
    ASSERT_EQ(midi.getNumEvents(), before.getNumEvents());
    for (auto i = midi.begin(), j = before.begin(); i != midi.end(); ++i, ++j) {
        EXPECT_EQ((*i).samplePosition, (*j).samplePosition);
        EXPECT_EQ(Bytes((*i).data, (*i).data + (*i).numBytes), Bytes((*j).data, (*j).data + (*j).numBytes));
    }
    EXPECT_EQ(audio.getMagnitude(0, test_block), 0.0f);
    EXPECT_EQ(Own_notes(*p), 0u);
    EXPECT_EQ(p->tuning1->latency_count, 0);
}

TEST_F(Treatment, AudioIsClearedAndTheLoadCounted)
{
    juce::AudioBuffer<float> audio(2, test_block);
    for (int i = 0; i < test_block; ++i)
        audio.setSample(0, i, 1.0e20f);
    EXPECT_EQ(Hex(Play(*p, {}, &audio)), "");
    EXPECT_EQ(audio.getMagnitude(0, test_block), 0.0f);
    EXPECT_EQ(p->tuning1->latency_count, 1);
    EXPECT_GE(p->tuning1->latency, 0.0);
    EXPECT_LE(p->tuning1->latency, 1.0);
}

TEST_F(Treatment, EnginesMessagesComeFirstInTheirFixedOrder)
{
    p->tuning->opt_STM_mode = 2;
    p->tuning->L_midi_messages.push_back({ 0x90, 0x3C, 0x64 });
    p->musician->L_midi_messages.push_back({ 0x90, 0x40, 0x64 });
    p->midi->L_midi_messages.push_back({ 0xC1, 0x05 });
    const std::string out = Play_hex(*p, "90 43 64");
    EXPECT_TRUE(Ends_with(out, "92 43 64")) << out;
    EXPECT_NE(out.find("90 40 64"), std::string::npos);
    EXPECT_LT(out.find("90 40 64"), out.find("91 3C 64")) << out;
    EXPECT_LT(out.find("91 3C 64"), out.find("C1 05")) << out;
    EXPECT_LT(out.find("C1 05"), out.find("92 43 64")) << out;
    EXPECT_TRUE(p->tuning->L_midi_messages.empty());
    EXPECT_TRUE(p->musician->L_midi_messages.empty());
}

TEST_F(Treatment, SoundSelectionLeavesUntreatedOneMessageAtATime)
{
    Bytes calibration;
    for (unsigned char c = 0; c < 16; ++c)
        for (unsigned char cc : { 101, 100, 6, 38 })
            calibration.insert(calibration.end(),
                               { static_cast<unsigned char>(0xB0 + c), cc, static_cast<unsigned char>(cc == 6 ? 2 : 0) });
    p->midi->L_midi_messages = { { 0xB0, 0x00, 0x51 }, { 0xB0, 0x20, 0x00 }, { 0xC0, 0x05 }, calibration,
                                 { 0x90, 0x3C, 0x64 } };
    const Messages out = Play(*p, {});
    ASSERT_EQ(out.size(), 3u + 64u + 1u);
    EXPECT_EQ(Hex({ out[0], out[1], out[2] }), "B0 00 51, B0 20 00, C0 05");
    EXPECT_EQ(Hex({ out[3], out[5], out[66] }), "B0 65 00, B0 06 02, BF 26 00");
    EXPECT_EQ(Hex({ out[67] }), "90 3C 64");
    EXPECT_EQ(Own_notes(*p), 0u);
}

TEST_F(Treatment, ABusyListWaitsForTheNextBlock)
{
    p->musician->L_midi_messages.push_back({ 0xC0, 0x07 });
    std::mutex m;
    std::condition_variable cv;
    int stage = 0;
    std::thread holder([&] {
        std::lock_guard<std::mutex> busy(p->musician->mtx_midi);
        std::unique_lock<std::mutex> l(m);
        stage = 1;
        cv.notify_all();
        cv.wait(l, [&] { return stage == 2; });
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return stage == 1; });
    }
    Capture out;
    EXPECT_EQ(Play_hex(*p, "B0 00 01"), "B0 00 01");
    EXPECT_NE(out.out().find("musician try_lock fails"), std::string::npos);
    {
        std::lock_guard<std::mutex> l(m);
        stage = 2;
    }
    cv.notify_all();
    holder.join();
    EXPECT_EQ(Play_hex(*p, ""), "C0 07");
}

namespace {
int wakes = 0;
void Count_wake(EC_Sender*) { ++wakes; }
} // namespace

TEST_F(Treatment, TreatedMessagesGoToTheConnectionOnlyWhileItSends)
{
    Tuning& te = *p->tuning;
    // Off: nothing is kept for it.
    Play_hex(*p, "B0 00 05");
    EXPECT_TRUE(p->L_EC_out.empty());

    // On, but no client: the block's messages wait for one, within a bound.
    te.opt_external_connect = 1;
    Capture out;
    EXPECT_EQ(Play_hex(*p, "B0 00 05"), "B0 00 05");
    EXPECT_NE(out.out().find("We can not send, because EC_x is nullptr"), std::string::npos);
    EXPECT_EQ(p->L_EC_out.size(), 1u);
    Play(*p, Messages(Processor::max_EC_out + 5, Bytes { 0xB0, 0x20, 0x02 }));
    EXPECT_EQ(p->L_EC_out.size(), Processor::max_EC_out);
    // A failed opening, or the switch going off, drops what waited: no later
    // connection sends it.
    p->EC_out_stale = true;
    Play_hex(*p, "B0 00 03");
    EXPECT_EQ(p->L_EC_out.size(), 1u);
    EXPECT_FALSE(p->EC_out_stale);
    te.opt_external_connect = 0;
    Play_hex(*p, "");
    EXPECT_TRUE(p->L_EC_out.empty());
    te.opt_external_connect = 1;
    Play_hex(*p, "B0 00 04");

    // With a client: what waited goes first, one record per message, and the
    // sender woken once.
    int client = 0, sender = 0;
    te.EC = reinterpret_cast<qvnet*>(&client);
    te.sender = reinterpret_cast<EC_Sender*>(&sender);
    Processor::wake_sender = Count_wake;
    wakes = 0;
    Play_hex(*p, "B0 00 05, B0 20 01");
    EXPECT_EQ(p->L_bytes, (Bytes { 0, 3, 0xB0, 0x00, 0x04, 0, 3, 0xB0, 0x00, 0x05, 0, 3, 0xB0, 0x20, 0x01 }));
    EXPECT_TRUE(p->L_EC_out.empty());
    EXPECT_EQ(wakes, 1);
    p->L_bytes.clear();

    // Received messages are treated and played, never sent back; with mute
    // their note-ons are dropped.
    p->tuning1->opt_mute_EC = 1;
    p->tuning1->EC_in = Parse("90 43 64");
    const std::string played = Play_hex(*p, "");
    EXPECT_TRUE(Ends_with(played, "E0 50 40, B0 02 64")) << played;
    EXPECT_TRUE(p->L_bytes.empty());
    EXPECT_TRUE(p->tuning1->EC_in.empty());
    // With no ids accepted what was heard ends (the muted note too), and
    // nothing received plays, nor waits to play once they are: its note-offs
    // would not come with it.
    te.id_input = 10;
    p->tuning1->EC_in = Parse("90 45 64");
    const std::string ended = Play_hex(*p, "");
    EXPECT_NE(ended.find("B0 02 00, 80 "), std::string::npos) << ended;
    EXPECT_EQ(ended.find("90 "), std::string::npos) << ended;
    EXPECT_TRUE(p->tuning1->EC_in.empty());
    te.id_input = 11;
    EXPECT_EQ(Play_hex(*p, ""), "");
    // Sending switched off by the output id.
    te.id_input = 11;
    te.id_output = 10;
    p->tuning1->EC_in.clear();
    Play_hex(*p, "B0 00 05");
    EXPECT_TRUE(p->L_bytes.empty());

    Processor::wake_sender = nullptr;
    te.EC = nullptr;
    te.sender = nullptr;
}
