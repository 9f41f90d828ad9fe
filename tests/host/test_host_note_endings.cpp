// Every note a host hears from either bundle ends once its key is released,
// whatever came between the key and its release: the host's bypass, a
// recalled project that passes MIDI through untouched, a chord change asked
// for by controller 3, a chord loaded by a remote-control pad. The resets'
// pads and a host's panic end it while the keys are still held. A chord (C E G
// C) and a breath controller play into each bundle as quorvel_host loads it.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/audio_analysis.h"
#include "common/scratch_folder.h"
#include "host_paths.h"
#include "note_script.h"
#include "run_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace note_endings {

// The names of the shared script this file uses, declared here: the tests
// compile in unity batches, where another file's names of its own are seen.
using note_script::Base_state;
using note_script::Bundle;
using note_script::bundles;
using note_script::chord;
using note_script::Described;
using note_script::Event;
using note_script::Event_at;
using note_script::Key_set;
using note_script::Keys_heard;
using note_script::Note_lines;
using note_script::Peak_of_last;
using note_script::Sent_note;
using note_script::Sent_notes;
using note_script::Unended;
using note_script::Unended_notes;
using note_script::Write_changed_state;
constexpr double rate = note_script::script_rate;
constexpr int block = note_script::script_block;
constexpr int channels = note_script::script_channels;
constexpr long die_away = note_script::script_die_away, heard = note_script::script_heard;
constexpr float silent = note_script::script_silent;

// What a host does around the chord: options before the bundle, events after
// it; the chord sounds from block 1, the breath flows in every block until
// the keys' release, and `settled` is the block from which nothing changes.
struct Script
{
    std::vector<std::string> options;
    std::vector<std::string> events;
    long release = 0;
    long settled = 0;
};

// What the manager does on its next tick (every 100 ms), asked for before
// block 10 while the chord is held, then the keys' release. The effect sends
// what it does, which the host waits for while it plays in time; the
// instrument sends nothing a host sees, so its blocks play in time for a
// second, ten ticks, before the release.
constexpr long asked = 10, in_time = 94;

// What the tick does is a note-on.
Script After_a_tick(const Bundle& b, std::vector<std::string> options, const std::string& request)
{
    if (b.instrument) {
        options.push_back("--realtime");
        return { options, { request }, asked + in_time, asked + in_time };
    }
    options.insert(options.end(), { "--wait-out", "9@" + std::to_string(asked + 1) + ":20" });
    return { options, { request }, 20, 20 };
}

// Whether the effect sent what the tick did before the keys' release.
bool Tick_came(const Bundle& b, const ToolResult& r)
{
    return b.instrument || r.out.find("sent 0/" + std::to_string(asked + 1) + ": 9 after") != std::string::npos;
}

// The keys held to the end: what ends the chord is what the script does.
constexpr long never = -1;

struct Played
{
    ToolResult run;
    fs::path audio;
};

Played Play(const Bundle& b, const fs::path& dir, const Script& s)
{
    Played p;
    p.audio = dir / (std::string(b.name) + ".f32");
    const long blocks = s.settled + die_away + heard;
    std::vector<std::string> args { "--rate", "48000", "--block", std::to_string(block), "--blocks",
                                    std::to_string(blocks), "--audio-out", p.audio.string() };
    args.insert(args.end(), s.options.begin(), s.options.end());
    args.push_back(b.path);
    for (int k : chord)
        args.push_back(Event(1, 0x90, k, 100));
    for (long t = 2; t < (s.release != never ? s.release : s.settled); ++t)
        args.push_back(Event(t, 0xB0, 2, static_cast<int>(30 + (t * 7) % 90)));
    args.insert(args.end(), s.events.begin(), s.events.end());
    if (s.release != never)
        for (int k : chord)
            args.push_back(Event(s.release, 0x80, k, 0));
    p.run = runTool(host, args);
    return p;
}

// The one check of every road: once the keys are released and the sound has
// had its time to die away, no note the bundle sent sounds on. The
// instrument hands a host no MIDI: what it plays is heard.
void Expect_every_note_ended(const Bundle& b, const Played& p)
{
    ASSERT_EQ(p.run.status, 0) << b.name << ":\n" << p.run.err;
    const auto left = Unended_notes(p.run.out);
    EXPECT_TRUE(left.empty()) << b.name << ": notes never ended once every key was released: " << Described(left)
                              << "\n" << Note_lines(p.run.out);
    if (b.instrument) {
        const float peak = Peak_of_last(p.audio, static_cast<std::size_t>(heard) * block);
        char after[64];
        std::snprintf(after, sizeof after, "%.1f s after the last change, peak %.0f dB", die_away * block / rate,
                      20.0 * std::log10(std::max(peak, 1e-12f)));
        EXPECT_LT(peak, silent) << b.name << ": still sounds " << after << ", near keys "
                                << Keys_heard(p.audio, heard * block);
    }
}

} // namespace note_endings

using namespace note_endings;

class HostNoteEndings : public ::testing::Test
{
protected:
    fs::path Base_state(const Bundle& b) { return note_script::Base_state(b, dir); }

    const Scratch_folder scratch { host_scratch(),
                                   std::string("note_endings_")
                                       + ::testing::UnitTest::GetInstance()->current_test_info()->name() };
    const fs::path& dir = scratch.path();
};

TEST_F(HostNoteEndings, TheCheckFindsEachNoteOnWithoutItsNoteOff)
{
    struct Case
    {
        const char* out;
        const char* left;
    };
    const Case cases[] = {
        { "out 0/1+0: 90 3C 64\nout 0/5+0: 80 3C 00\n", "none" },
        // A note-on of velocity 0 ends the note; the key on another channel does not.
        { "out 0/1+0: 91 40 64\nout 0/2+0: 90 40 00\nout 0/3+0: 91 40 00\n", "none" },
        { "out 0/1+0: 91 40 64\nout 0/2+0: 82 40 00\n", "channel 2 key 64 (on in block 1)" },
        // The key played twice and ended once: the second note sounds on.
        { "out 0/1+0: 90 37 64\nout 0/3+0: 90 37 64\nout 0/4+0: 80 37 00\n", "channel 1 key 55 (on in block 3)" },
        // A note-off with no note on ends no later note.
        { "out 0/1+0: 80 3C 00\nout 0/2+0: 90 3C 64\n", "channel 1 key 60 (on in block 2)" },
        // Other instances' lines and other messages are no notes of this one's.
        { "out 1/1+0: 90 3C 64\nout 0/1+0: B0 02 40\nout 0/1+0: E3 00 40\nparam 0/1: Bypass = On\n", "none" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Described(Unended_notes(c.out)), c.left) << c.out;
}

// What every road is measured against: the chord and the breath alone, and
// with blocks played in time while the instance's timer ticks.
TEST_F(HostNoteEndings, APlainChordReleasedLeavesNothing)
{
    for (const Bundle& b : bundles) {
        Expect_every_note_ended(b, Play(b, dir, { {}, {}, 20, 20 }));
        SCOPED_TRACE("in time");
        Expect_every_note_ended(b, Play(b, dir, { { "--realtime" }, {}, 20, 20 }));
    }
}

// The host's bypass switched on while the chord sounds and off again, the
// keys released while it is on or after it is off.
TEST_F(HostNoteEndings, BypassAroundTheKeysRelease)
{
    struct Case
    {
        const char* name;
        long on, off, release;
    };
    const Case cases[] = { { "released while bypassed", 10, 30, 20 }, { "released after the bypass", 10, 20, 30 } };
    for (const Bundle& b : bundles)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Script s { { "--bypass", "1@" + std::to_string(c.on), "--bypass", "0@" + std::to_string(c.off) },
                             {},
                             c.release,
                             std::max(c.off, c.release) };
            Expect_every_note_ended(b, Play(b, dir, s));
        }
}

// A project recalled while the chord sounds that differs only by passing
// MIDI through untouched; the keys released; pass-through switched off again
// by recalling the first project.
TEST_F(HostNoteEndings, PassThroughRecalledWhileTheChordSounds)
{
    for (const Bundle& b : bundles) {
        const fs::path base = Base_state(b), through = dir / (std::string(b.name) + "_through.state");
        ASSERT_EQ(Write_changed_state(base, { { "Tuning_opt_trivial_midi_transmit", "1" } }, through), "");
        const Script s { { "--load-state", base.string(), "--load-state", through.string() + "@10", "--wait-state",
                           "Tuning_opt_trivial_midi_transmit=1@11:20", "--load-state", base.string() + "@30",
                           "--wait-state", "Tuning_opt_trivial_midi_transmit=0@31:20" },
                         {},
                         20,
                         31 };
        Expect_every_note_ended(b, Play(b, dir, s));
        // The same project recalled again changes nothing that sounds.
        const Script same { { "--load-state", base.string(), "--load-state", base.string() + "@10" }, {}, 20, 20 };
        SCOPED_TRACE("the same project recalled");
        Expect_every_note_ended(b, Play(b, dir, same));
    }
}

// Controller 3 from the keyboard while the chord is held: the manager's next
// tick moves a note of the chord to another key, which the blocks played in
// time meanwhile send; then every key is released.
TEST_F(HostNoteEndings, ChordChangedByController3WhileHeld)
{
    for (const Bundle& b : bundles) {
        const Played p = Play(b, dir, After_a_tick(b, {}, Event(asked, 0xB0, 3, 64)));
        ASSERT_TRUE(Tick_came(b, p.run)) << b.name << ": the chord change sent no note:\n" << p.run.out << p.run.err;
        Expect_every_note_ended(b, p);
    }
}

// Chord 1 saved by its pad while D F A sounded, then loaded by pad 36 while
// C E G C is held: the manager's tick releases the held chord and sounds the
// stored one, which the keys' release must end as well.
TEST_F(HostNoteEndings, ChordLoadedByThePadWhileHeld)
{
    for (const Bundle& b : bundles) {
        const fs::path chords = dir / (std::string(b.name) + "_chords"), scan = dir / (std::string(b.name) + "_scan.state");
        fs::create_directories(chords);
        ASSERT_EQ(Write_changed_state(Base_state(b),
                                      { { "Tuning_opt_scan_midicontrol", "1" }, { "Manager_directory_name_config", chords.string() } },
                                      scan),
                  "");
        const fs::path file = chords / "list_notes_1.chord";
        const ToolResult saved = runTool(host, { "--load-state", scan.string(), "--wait-file", "4:" + file.string(),
                                                 "--blocks", "6", b.path, "1:90 3E 64", "1:90 41 64", "1:90 45 64",
                                                 "3:99 27 64", "5:80 3E 00", "5:80 41 00", "5:80 45 00" });
        ASSERT_EQ(saved.status, 0) << saved.err;
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* key : { " key_in=62\n", " key_in=65\n", " key_in=69\n" })
            ASSERT_NE(text.find(key), std::string::npos) << "D F A was not saved whole:\n" << text;

        const Played p = Play(b, dir, After_a_tick(b, { "--load-state", scan.string() }, Event(asked, 0x99, 36, 100)));
        ASSERT_TRUE(Tick_came(b, p.run)) << b.name << ": the loaded chord sent no note:\n" << p.run.out << p.run.err;
        Expect_every_note_ended(b, p);
    }
}

// "Reset notes" (pad 51) and "Reset all notes" (pad 49) of the remote
// control, pressed with the pre-filter off while the chord's keys are held,
// the hold on and off: the chord ends in the pad's block although no key is
// released.
TEST_F(HostNoteEndings, ResetPadsEndTheHeldChordWithThePreFilterOff)
{
    for (const Bundle& b : bundles)
        for (const char* hold : { "0", "1" }) {
            const fs::path state = dir / (std::string(b.name) + "_hold_" + hold + ".state");
            ASSERT_EQ(Write_changed_state(Base_state(b),
                                          { { "Tuning_opt_scan_midicontrol", "1" }, { "Tuning_opt_pre_filter", "0" },
                                            { "Tuning_hold", hold } },
                                          state),
                      "");
            for (const int pad : { 51, 49 }) {
                SCOPED_TRACE(std::string(b.name) + ", hold " + hold + ", pad " + std::to_string(pad));
                const Played p = Play(b, dir, { { "--load-state", state.string() }, { Event(asked, 0x99, pad, 100) },
                                                never, asked });
                if (!b.instrument) {
                    const std::vector<Sent_note> sent = Sent_notes(p.run.out);
                    for (int k : chord)
                        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const Sent_note& n) {
                            return n.key_in == k && !n.on && n.block == asked;
                        })) << "key " << k << " did not end at the pad:\n" << Note_lines(p.run.out);
                }
                Expect_every_note_ended(b, p);
            }
        }
}

// The resets' pads (51, 49) pressed at block 20 while the chord sounds, in the
// same block as A struck before the pad and D after it; F struck one block
// later, B two: what sounded when the pad was pressed ends there, and the keys
// struck after it sound until their own release, whatever the hold, and
// however slow the manager's tick. A musician in hold mode clears the held
// chord with the pad as they strike the next one.
TEST_F(HostNoteEndings, AResetPadEndsWhatSoundedWhenPressedAndNoKeyStruckAfterIt)
{
    constexpr long pad_at = 20, release = 170;
    const int before = 69, after[] = { 62, 65, 71 };
    struct Pace
    {
        const char* name;
        std::vector<std::string> options;
    };
    // At ten times the pace of real time, the manager's 100 ms tick comes
    // some 94 blocks apart, as its slowest tick (1 s) does in real time.
    const Pace paces[] = { { "in real time", { "--realtime" } },
                           { "the tick at its slowest", { "--realtime", "--speed", "10" } } };
    for (const Bundle& b : bundles)
        for (const char* hold : { "0", "1" }) {
            const fs::path state = dir / (std::string(b.name) + "_hold_" + hold + ".state");
            ASSERT_EQ(Write_changed_state(Base_state(b), { { "Tuning_opt_scan_midicontrol", "1" }, { "Tuning_hold", hold } },
                                          state),
                      "");
            for (const int pad : { 51, 49 })
                for (const Pace& pace : paces) {
                    SCOPED_TRACE(std::string(b.name) + ", hold " + hold + ", pad " + std::to_string(pad) + ", "
                                 + pace.name);
                    Script s { { "--load-state", state.string() }, {}, release, release };
                    s.options.insert(s.options.end(), pace.options.begin(), pace.options.end());
                    // Held, the chord is let go first: the hold alone keeps it.
                    if (std::string(hold) == "1")
                        for (int k : chord)
                            s.events.push_back(Event(pad_at / 2, 0x80, k, 0));
                    s.events.insert(s.events.end(), { Event(pad_at, 0x90, before, 100), Event(pad_at, 0x99, pad, 100),
                                 Event(pad_at, 0x90, after[0], 100), Event(pad_at + 1, 0x90, after[1], 100),
                                 Event(pad_at + 2, 0x90, after[2], 100) });
                    for (int k : after)
                        s.events.push_back(Event(release, 0x80, k, 0));
                    s.events.push_back(Event(release, 0x80, before, 0));
                    const Played p = Play(b, dir, s);
                    ASSERT_EQ(p.run.status, 0) << p.run.err;
                    if (!b.instrument) {
                        const std::vector<Sent_note> sent = Sent_notes(p.run.out);
                        for (int k : { 60, 64, 67, 72, before }) {
                            const bool ended = std::any_of(sent.begin(), sent.end(), [&](const Sent_note& n) {
                                return n.key_in == k && !n.on && n.block == pad_at;
                            });
                            EXPECT_TRUE(ended) << "key " << k << " did not end at the pad:\n" << Note_lines(p.run.out);
                        }
                        for (int k : after)
                            for (const Sent_note& n : sent)
                                EXPECT_FALSE(n.key_in == k && !n.on && n.block < release)
                                    << "key " << k << ", struck after the pad, ended in block " << n.block
                                    << " while held:\n" << Note_lines(p.run.out);
                    } else {
                        // The chord and A have died away long before the keys'
                        // release; the keys struck after the pad sound on.
                        const auto window = static_cast<std::size_t>(20 * block);
                        const auto to_end = static_cast<std::size_t>(die_away + heard) * block;
                        const std::string heard_keys = Keys_heard(p.audio, window, to_end);
                        const std::set<int> keys = Key_set(heard_keys);
                        for (int k : after)
                            EXPECT_EQ(keys.count(k), 1u) << "key " << k << ", struck after the pad, is not heard "
                                                         << "before its release; heard: " << heard_keys;
                        for (int k : { 60, 64, 67, 72, before })
                            EXPECT_EQ(keys.count(k), 0u) << "key " << k << " is heard long after the pad; heard: "
                                                         << heard_keys;
                    }
                    if (std::string(hold) == "0")
                        Expect_every_note_ended(b, p);
                }
        }
}

// A host's panic while the chord's keys are held, the hold on and off: all
// notes off (123) or all sound off (120), on the input channel or on all 16
// as hosts send it on stop (with the sustain pedal up and controller 121).
// The effect ends the chord's notes and hands the panic on; the instrument
// falls silent, at once for all sound off.
TEST_F(HostNoteEndings, AHostsPanicEndsTheHeldChord)
{
    constexpr long panic_at = 10;
    for (const Bundle& b : bundles)
        for (const char* hold : { "0", "1" }) {
            const fs::path state = dir / (std::string(b.name) + "_hold_" + hold + ".state");
            ASSERT_EQ(Write_changed_state(Base_state(b), { { "Tuning_hold", hold } }, state), "");
            for (const int controller : { 123, 120 })
                for (const bool every_channel : { false, true }) {
                    SCOPED_TRACE(std::string(b.name) + ", hold " + hold + ", controller " + std::to_string(controller)
                                 + (every_channel ? " on all 16 channels" : " on the input channel"));
                    std::vector<std::string> panic;
                    for (int c = 0; c < (every_channel ? 16 : 1); ++c) {
                        panic.push_back(Event(panic_at, 0xB0 + c, controller, 0));
                        if (every_channel) {
                            panic.push_back(Event(panic_at, 0xB0 + c, 64, 0));
                            panic.push_back(Event(panic_at, 0xB0 + c, 121, 0));
                        }
                    }
                    const Played p = Play(b, dir, { { "--load-state", state.string() }, panic, never, panic_at });
                    Expect_every_note_ended(b, p);
                    if (!b.instrument) {
                        // What plays the effect's output hears the panic on the channels the chord left on.
                        for (const std::string ch : { "0", "1", "2", "3" })
                            EXPECT_NE(p.run.out.find(": B" + ch + " " + (controller == 123 ? "7B" : "78") + " 00"),
                                      std::string::npos)
                                << "no panic on channel " << ch << ":\n" << Note_lines(p.run.out);
                    } else if (controller == 120) {
                        // Silent from the block after the panic on.
                        const float peak = Peak_of_last(p.audio, static_cast<std::size_t>(die_away + heard - 1) * block);
                        EXPECT_LT(peak, silent) << "the instrument still sounded after all sound off";
                    }
                }
        }
}

// The host's bypass as the roads use it: while it is on, the effect hands
// the keys back as they came; once it is off, a key is re-tuned again.
TEST_F(HostNoteEndings, TheHostsBypassHandsTheKeysBackUntilSwitchedOff)
{
    const ToolResult r = runTool(host, { "--bypass", "1@1", "--bypass", "0@2", "--blocks", "3", durivu, "1:90 3C 64",
                                         "2:90 40 64" });
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> bypassed, after;
    for (const std::string& l : r.outLines()) {
        if (l.rfind("out 0/1+", 0) == 0)
            bypassed.push_back(l.substr(l.find(": ") + 2));
        if (l.rfind("out 0/2+", 0) == 0)
            after.push_back(l.substr(l.find(": ") + 2));
    }
    EXPECT_EQ(bypassed, std::vector<std::string> { "90 3C 64" }) << r.out;
    EXPECT_NE(r.out.find("bypass 0/1: on\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bypass 0/2: off\n"), std::string::npos) << r.out;
    ASSERT_FALSE(after.empty()) << r.out;
    EXPECT_GT(after.size(), 1u) << "the key left without its bend and coordinates:\n" << r.out;
    EXPECT_EQ(after.back().substr(0, 1), "9") << r.out;
}

// A wait for an event that never comes ends in its time and fails, saying
// what it waited for.
TEST_F(HostNoteEndings, AWaitForAnEventThatNeverComesFailsSayingWhatItWaitedFor)
{
    const ToolResult r = runTool(host, { "--wait-out", "9@2:0.3", "--blocks", "3", durivu, "1:90 3C 64" });
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("--wait-out before block 2: instance 0 sent no event beginning 9 within 0.3 s"),
              std::string::npos)
        << r.err;
}
