// The pads against each other and against the keys, as a host's rounds bring
// them to several instances: one press of "Reset all notes" ends in each
// instance what was struck before it and never a key struck after it, and
// acts once however many instances the pad reaches; a save writes the chord
// that sounded at its own press; a load pressed before a reset never sounds
// after it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "common/held_elsewhere.h"
#include "hub/parameters.h"
#include "hub_fixture.h"
#include "temp_home.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// The host's transport, playing: one timeline for every instance.
struct Transport : juce::AudioPlayHead {
    std::int64_t at = 0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setIsPlaying(true);
        p.setTimeInSamples(at);
        return p;
    }
};

// A message at a sample of its block.
struct At {
    int sample;
    Bytes bytes;
};
using Events = std::vector<At>;

At On(int sample, int key) { return { sample, { 0x90, static_cast<unsigned char>(key), 100 } }; }
At Off(int sample, int key) { return { sample, { 0x80, static_cast<unsigned char>(key), 0 } }; }
At Pad(int sample, int pad) { return { sample, { 0x99, static_cast<unsigned char>(pad), 100 } }; }

const std::set<int> chord { 60, 64, 67, 72 };

class Remote_rounds_test : public Processor_test {
protected:
    void Make(int n, bool timed)
    {
        instances.clear();
        for (int i = 0; i < n; ++i) {
            instances.push_back(New_processor());
            Processor& p = *instances.back();
            p.Stop_manager_timer();
            p.tuning->opt_scan_midicontrol = 1;
            if (timed)
                p.setPlayHead(&transport);
            Tick(i);
        }
    }
    void Tick(int i)
    {
        Capture out;
        instances[static_cast<size_t>(i)]->manager->Loop_manager();
    }
    // One block of an instance, its events at their samples.
    void Block(int i, const Events& events)
    {
        Capture out;
        Block_printing(i, events);
    }
    // The same, what it prints going wherever printed lines go now.
    void Block_printing(int i, const Events& events)
    {
        juce::AudioBuffer<float> audio(2, test_block);
        audio.clear();
        juce::MidiBuffer midi;
        for (const At& e : events)
            midi.addEvent(e.bytes.data(), static_cast<int>(e.bytes.size()), e.sample);
        instances[static_cast<size_t>(i)]->processBlock(audio, midi);
    }
    // One round of the host: every instance's block, in order.
    void Round(const std::vector<Events>& events = {})
    {
        for (size_t i = 0; i < instances.size(); ++i)
            Block(static_cast<int>(i), i < events.size() ? events[i] : Events {});
        transport.at += test_block;
    }
    std::set<int> Own_keys(int i)
    {
        const Processor& x = *instances[static_cast<size_t>(i)];
        std::set<int> keys;
        std::lock_guard<std::mutex> q(mtx_quorvel);
        for (size_t k = 0; k < quorvel1->L_notes.size(); ++k)
            if (quorvel1->Owner_of(k) == x.tuning1->Owner())
                keys.insert(quorvel1->L_notes[k].key_in);
        return keys;
    }
    Events Chord_struck() const
    {
        Events e;
        for (int k : chord)
            e.push_back(On(0, k));
        return e;
    }

    Transport transport;
    std::vector<std::unique_ptr<Processor>> instances;
};

} // namespace

// Pad 49 reaching two or three instances, as one controller feeds layered
// tracks, with D struck after it in the pad's block and F in the next, in
// each: the chord ends in each, D and F sound on in each, and the press is
// one press, however the host's rounds and its transport stand.
TEST_F(Remote_rounds_test, OnePressReachingSeveralInstancesActsOnceWhereItStandsInEach)
{
    for (const int n : { 2, 3 })
        for (const bool timed : { false, true }) {
            SCOPED_TRACE(std::to_string(n) + " instances" + (timed ? ", the transport playing" : ""));
            Make(n, timed);
            Round(std::vector<Events>(static_cast<size_t>(n), Chord_struck()));
            Round();
            const unsigned before = Resets_of_all_notes.Count();
            Round(std::vector<Events>(static_cast<size_t>(n), Events { Pad(10, 49), On(20, 62) }));
            Round(std::vector<Events>(static_cast<size_t>(n), Events { On(5, 65) }));
            for (int r = 0; r < 4; ++r)
                Round();
            EXPECT_EQ(Resets_of_all_notes.Count() - before, 1u) << "one press counted as several";
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(Own_keys(i), (std::set<int> { 62, 65 })) << "instance " << i;
        }
}

// One press that the host brings to layered instances a few blocks apart
// (each track's own routing): the instance that had it first struck D right
// after it, and D sounds on; the press is counted once.
TEST_F(Remote_rounds_test, OnePressReachingTheInstancesAFewBlocksApartIsOnePress)
{
    for (const int apart : { 1, 3 }) {
        SCOPED_TRACE(std::to_string(apart) + " blocks apart");
        Make(2, false);
        Round({ Chord_struck(), Chord_struck() });
        Round();
        const unsigned before = Resets_of_all_notes.Count();
        Round({ { Pad(10, 49), On(20, 62) }, {} });
        for (int r = 1; r < apart; ++r)
            Round();
        Round({ {}, { Pad(10, 49), On(20, 62) } });
        for (int r = 0; r < 4; ++r)
            Round();
        EXPECT_EQ(Resets_of_all_notes.Count() - before, 1u);
        EXPECT_EQ(Own_keys(0), std::set<int> { 62 });
        EXPECT_EQ(Own_keys(1), std::set<int> { 62 });
    }
}

// The pad reaching instance 1 only, at sample 30 of its block; instances 0
// and 2, before and after it in the host's round, strike A at sample 10 and
// D at sample 50 of that round. Both end the chord. With the transport
// playing, its timeline places the press among their keys: A ends and D
// sounds. Stopped, nothing tells a key of the press's round from the press:
// both keys sound on, never cut.
TEST_F(Remote_rounds_test, APadToOneInstanceEndsInTheOthersWhatWasStruckBeforeIt)
{
    struct Case {
        bool timed;
        std::set<int> left;
    };
    const Case cases[] = { { true, { 62, 65 } }, { false, { 57, 62, 65 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timed ? "the transport playing" : "the transport stopped");
        Make(3, c.timed);
        Round({ Chord_struck(), {}, Chord_struck() });
        Round();
        Round({ { On(10, 57), On(50, 62) }, { Pad(30, 49) }, { On(10, 57), On(50, 62) } });
        Round({ { On(5, 65) }, {}, { On(5, 65) } });
        Round();
        EXPECT_EQ(Own_keys(0), c.left);
        EXPECT_EQ(Own_keys(1), std::set<int> {});
        EXPECT_EQ(Own_keys(2), c.left);
    }
}

// A chord struck long before the press and moved by a chord change just
// before it sounded before the press: another instance's pad ends it.
TEST_F(Remote_rounds_test, AChordMovedBeforeThePressStillEndsAtIt)
{
    Make(2, false);
    Round({ {}, Chord_struck() });
    for (int r = 0; r < 3; ++r)
        Round();
    Round({ {}, { { 0, { 0xB0, 3, 64 } } } });
    Tick(1);
    Round();  // the change moves the chord
    ASSERT_EQ(Own_keys(1).size(), chord.size());
    Round({ { Pad(0, 49) }, {} });
    Round();
    EXPECT_EQ(Own_keys(1), std::set<int> {});
}

namespace {

class Remote_saves_test : public Remote_rounds_test {
protected:
    void SetUp() override
    {
        Remote_rounds_test::SetUp();
        Make(1, false);
    }
    std::string File(int memory) const
    {
        return home.chords().getChildFile("list_notes_" + std::to_string(memory) + ".chord").loadFileAsString().toStdString();
    }
    static bool Holds(const std::string& text, std::initializer_list<int> keys)
    {
        for (int k : keys)
            if (text.find(" key_in=" + std::to_string(k) + "\n") == std::string::npos)
                return false;
        return text.find("size=" + std::to_string(keys.size()) + "\n") != std::string::npos;
    }
    Temp_home home;
};

} // namespace

// A reset's pad that arrives while the tick writes a save, which a pad asked
// for before it: the save writes the chord of its press, and a later save,
// with no reset near it, writes the chord that sounds at its own press. The
// tick is held inside the save's file, a pipe whose reader is this test.
using RemoteSaveThreads = Remote_saves_test;

TEST_F(RemoteSaveThreads, AResetWhileTheTickWritesASaveLeavesNothingForALaterSave)
{
    Block(0, Chord_struck());
    Tick(0);
    Block(0, { Pad(0, 39) });  // saves 1 and 5
    const std::string part = home.chords().getChildFile("list_notes_1.chord.part").getFullPathName().toStdString();
    ASSERT_EQ(mkfifo(part.c_str(), 0600), 0);
    // One capture for both threads: a capture is made and ended on one.
    std::optional<Capture> printed(std::in_place);
    std::thread tick([&] { instances[0]->manager->Loop_manager(); });
    // Opened once the tick opens it for the save: the tick waits there until
    // this test reads. Should the save never open it, the pipe is opened from
    // here after a while, so that the test fails rather than hangs.
    std::atomic<bool> read_open { false };
    std::thread guard([&] {
        for (int i = 0; i < 200 && !read_open; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!read_open) {
            const int w = open(part.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                close(w);
        }
    });
    const int fd = open(part.c_str(), O_RDONLY);
    read_open = true;
    std::string saved;
    if (fd >= 0) {
        Block_printing(0, { Pad(0, 51) });
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
            saved.append(buffer, static_cast<size_t>(n));
        close(fd);
    }
    tick.join();
    guard.join();
    printed.reset();
    ASSERT_GE(fd, 0) << "the save's file could not be read";
    EXPECT_TRUE(Holds(saved, { 60, 64, 67, 72 })) << saved;
    EXPECT_TRUE(Holds(File(5), { 60, 64, 67, 72 })) << File(5);

    Block(0, { On(0, 62), On(0, 65), On(0, 69) });
    for (int i = 0; i < 3; ++i) {
        Tick(0);
        Block(0, {});
    }
    Block(0, { Pad(0, 48) });  // saves 2 and 6
    Tick(0);
    for (int memory : { 2, 6 })
        EXPECT_TRUE(Holds(File(memory), { 62, 65, 69 })) << "memory " << memory << ":\n" << File(memory);
}

// Saves around a reset, the tick after them all: each writes the chord that
// sounded at its own press, the save pressed again after the reset too.
TEST_F(Remote_saves_test, EachSaveWritesTheChordOfItsOwnPress)
{
    struct Case {
        const char* name;
        int second_pad, second_memory;
    };
    const Case cases[] = { { "save chord 2 after the reset", 48, 2 }, { "save chord 1 pressed again", 39, 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, false);
        home.chords().deleteRecursively();
        home.chords().createDirectory();
        Block(0, Chord_struck());
        Block(0, { Pad(0, 39), Pad(1, 51) });
        Block(0, { On(0, 62), On(0, 65), On(0, 69) });
        Block(0, { Pad(0, c.second_pad) });
        Tick(0);
        EXPECT_TRUE(Holds(File(c.second_memory), { 62, 65, 69 })) << File(c.second_memory);
        if (c.second_memory != 1)
            EXPECT_TRUE(Holds(File(1), { 60, 64, 67, 72 })) << File(1);
    }
}

// A load pressed before a reset never sounds after it, wherever the tick
// falls: before the reset's block (the load waits in the manager's list,
// which the manager holds while the reset's block plays) or after it. A
// load pressed after the reset sounds.
TEST_F(Remote_saves_test, ALoadPressedBeforeAResetNeverSoundsAfterIt)
{
    struct Case {
        const char* name;
        Events first;
        bool tick_between, list_held, editor_reset_all;
        Events then;
        bool sounds;
    };
    const Case cases[] = {
        { "load then reset, one block", { Pad(0, 36), Pad(5, 51) }, false, false, false, {}, false },
        { "load then reset at the same sample", { Pad(5, 36), Pad(5, 51) }, false, false, false, {}, false },
        { "load, the tick, reset while the load waits", { Pad(0, 36) }, true, true, false, { Pad(5, 51) }, false },
        { "load, reset all in the next block", { Pad(0, 36) }, false, false, false, { Pad(5, 49) }, false },
        { "load, the tick, the editor's reset all", { Pad(0, 36) }, true, true, true, {}, false },
        { "reset then load, one block", { Pad(0, 51), Pad(5, 36) }, false, false, false, {}, true },
        { "reset then load at the same sample", { Pad(5, 51), Pad(5, 36) }, false, false, false, {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(1, false);
        Block(0, { On(0, 62), On(0, 65), On(0, 69) });
        Block(0, { Pad(0, 39) });
        Tick(0);
        Block(0, { Off(0, 62), Off(0, 65), Off(0, 69) });
        Tick(0);
        ASSERT_EQ(Own_keys(0), std::set<int> {});

        Block(0, c.first);
        if (c.tick_between)
            Tick(0);
        if (c.editor_reset_all)
            instances[0]->manager->Reset_all_notes();
        {
            std::optional<Held_elsewhere> held;
            if (c.list_held)
                held.emplace(instances[0]->manager->mtx_L_midi_messages);
            Block(0, c.then);
        }
        for (int i = 0; i < 3; ++i) {
            Tick(0);
            Block(0, {});
        }
        EXPECT_EQ(Own_keys(0), c.sounds ? (std::set<int> { 62, 65, 69 }) : std::set<int> {});
    }
}

// A load pressed in one instance, queued by its tick but not yet played
// (the manager holds its list), then another instance's pad 49 two rounds
// later: the load never starts.
TEST_F(Remote_saves_test, AnotherInstancesResetDropsALoadPressedBeforeIt)
{
    Make(2, false);
    Round({ {}, { On(0, 62), On(0, 65), On(0, 69) } });
    Round({ {}, { Pad(0, 39) } });
    Tick(1);
    Round({ {}, { Off(0, 62), Off(0, 65), Off(0, 69) } });
    Tick(1);
    ASSERT_EQ(Own_keys(1), std::set<int> {});
    ASSERT_TRUE(Holds(File(1), { 62, 65, 69 })) << File(1);
    Round({ {}, { Pad(0, 36) } });
    Tick(1);
    {
        Held_elsewhere held(instances[1]->manager->mtx_L_midi_messages);
        Round();
        Round({ { Pad(0, 49) }, {} });
    }
    for (int r = 0; r < 3; ++r) {
        Round();
        Tick(1);
    }
    EXPECT_EQ(Own_keys(1), std::set<int> {});
}

// Instances played side by side, each on a thread of its own as a host's
// audio threads play its tracks, press pad 49 now and then among their keys
// while an editor's "Reset all notes" is clicked: every press reaches every
// instance, and once every key is up nothing sounds.
TEST_F(Remote_rounds_test, ResetThreadsInstancesSideBySideShareTheirPresses)
{
    Make(3, false);
    // A chord on channel 2, struck before and never let go: the presses end it.
    Events held_chord;
    for (int k : { 90, 94, 97 })
        held_chord.push_back({ 0, { 0x91, static_cast<unsigned char>(k), 100 } });
    Round({ held_chord, held_chord, held_chord });
    Capture printed;
    const unsigned before = Resets_of_all_notes.Count();
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            for (int b = 0; b < 200; ++b) {
                Events e { On(0, 60 + i + b % 12), Off(30, 60 + i + (b + 11) % 12) };
                if (b % (7 + i) == 0)
                    e.push_back(Pad(10, 49));
                Block_printing(i, e);
            }
        });
    go = true;
    for (int k = 0; k < 20; ++k) {
        instances[0]->manager->Reset_all_notes();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(Resets_of_all_notes.Count() - before, 20u + 29u + 25u + 23u);
    EXPECT_GE(Resets_of_all_notes.Count() - before, 20u);
    Events all_up;
    for (int k = 0; k < 128; ++k)
        all_up.push_back(Off(0, k));
    for (int i = 0; i < 3; ++i)
        Block_printing(i, all_up);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Own_keys(i), std::set<int> {}) << "instance " << i;
}
