// The remote control's pads against each other and against the keys, as a
// host plays one controller into one or several instances of either bundle:
// one press of "Reset all notes" ends in every instance what was struck
// before it and never a key struck after it; a save writes the chord that
// sounded at its own press; a load pressed before a reset never sounds after
// it. The effect's notes are read from what it sends, the instrument's heard.

#include "common/scratch_folder.h"
#include "note_script.h"

#include <set>

namespace host_pads {

namespace fs = std::filesystem;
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
constexpr int block = note_script::script_block;
constexpr long die_away = note_script::script_die_away, heard = note_script::script_heard;
constexpr float silent = note_script::script_silent;

struct Session
{
    ToolResult run;
    std::vector<fs::path> audio;  // each instance's, for the instrument
};

class HostPads : public ::testing::Test
{
protected:
    // The bundle's fresh state with `set` changed.
    fs::path State(const Bundle& b, const std::string& name, const std::vector<std::pair<std::string, std::string>>& set)
    {
        const fs::path state = dir / (std::string(b.name) + "_" + name + ".state");
        EXPECT_EQ(Write_changed_state(Base_state(b, dir), set, state), "");
        return state;
    }
    // `instances` instances loaded with `state`, the chord struck in each at
    // block 1, then `events`, for `blocks` blocks.
    Session Play(const Bundle& b, int instances, const fs::path& state, long blocks, std::vector<std::string> options,
                 const std::vector<std::string>& events, bool chord_struck = true)
    {
        Session s;
        std::vector<std::string> args { "--rate", "48000", "--block", std::to_string(block), "--blocks",
                                        std::to_string(blocks), "--instances", std::to_string(instances) };
        for (int i = 0; i < instances; ++i) {
            args.insert(args.end(), { "--load-state", std::to_string(i) + ":" + state.string() });
            if (b.instrument) {
                s.audio.push_back(dir / (std::string(b.name) + "_" + std::to_string(i) + ".f32"));
                args.insert(args.end(), { "--audio-out", std::to_string(i) + ":" + s.audio.back().string() });
            }
        }
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(b.path);
        if (chord_struck)
            for (int k : chord)
                args.push_back(Event_at(-1, 1, 0, 0x90, k, 100));
        args.insert(args.end(), events.begin(), events.end());
        s.run = runTool(host, args);
        return s;
    }
    // Whether the effect's instance sent a note-off for input key `key` before block `before`.
    static bool Ended_before(const Session& s, int instance, int key, long before)
    {
        for (const Sent_note& n : Sent_notes(s.run.out, instance))
            if (n.key_in == key && !n.on && n.block < before)
                return true;
        return false;
    }
    // The effect: each key of `ended` ends before `release`, each of `sounding`
    // does not. The instrument: over the 20 blocks before `release`, each key
    // of `sounding` is heard and none of `ended`; with none sounding, nothing
    // is heard at the end.
    void Expect_notes(const Bundle& b, const Session& s, int instance, long release, long blocks,
                      const std::set<int>& ended, const std::set<int>& sounding)
    {
        SCOPED_TRACE("instance " + std::to_string(instance));
        if (!b.instrument) {
            for (int k : ended)
                EXPECT_TRUE(Ended_before(s, instance, k, release))
                    << "key " << k << " did not end:\n" << Note_lines(s.run.out, instance);
            for (int k : sounding)
                EXPECT_FALSE(Ended_before(s, instance, k, release))
                    << "key " << k << " ended while held:\n" << Note_lines(s.run.out, instance);
            return;
        }
        const fs::path& audio = s.audio[static_cast<size_t>(instance)];
        // Nothing left to hear: the chord's release has died away by the end.
        if (sounding.empty()) {
            EXPECT_LT(Peak_of_last(audio, static_cast<std::size_t>(heard) * block), silent)
                << "still sounds near keys " << Keys_heard(audio, heard * block);
            return;
        }
        const auto to_end = static_cast<std::size_t>(blocks - release) * block;
        const std::string heard_keys = Keys_heard(audio, 20 * block, to_end);
        const std::set<int> keys = Key_set(heard_keys);
        for (int k : sounding)
            EXPECT_EQ(keys.count(k), 1u) << "key " << k << " is not heard; heard: " << heard_keys;
        for (int k : ended)
            EXPECT_EQ(keys.count(k), 0u) << "key " << k << " is still heard; heard: " << heard_keys;
    }

    const Scratch_folder scratch { host_scratch(),
                                   std::string("pads_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() };
    const fs::path& dir = scratch.path();
};

const std::set<int> chord_keys { 60, 64, 67, 72 };

// One controller feeds two or three layered instances, scanning on in each:
// pad 49 at sample 100 of block 20, D struck right after it in that block and
// F at the next block, in every instance. The chord ends in each; D and F
// sound in each until their release.
TEST_F(HostPads, OneResetAllReachingSeveralInstancesEndsTheChordInEachAndNoKeyStruckAfterIt)
{
    constexpr long pad_at = 20, release = 90, blocks = release + die_away + heard;
    for (const Bundle& b : bundles) {
        const fs::path state = State(b, "scan", { { "Tuning_opt_scan_midicontrol", "1" } });
        for (const int n : { 2, 3 }) {
            SCOPED_TRACE(std::string(b.name) + ", " + std::to_string(n) + " instances");
            const Session s = Play(b, n, state, blocks, {},
                                   { Event_at(-1, pad_at, 100, 0x99, 49, 100), Event_at(-1, pad_at, 101, 0x90, 62, 100),
                                     Event_at(-1, pad_at + 1, 50, 0x90, 65, 100), Event_at(-1, release, 0, 0x80, 62, 0),
                                     Event_at(-1, release, 0, 0x80, 65, 0) });
            ASSERT_EQ(s.run.status, 0) << s.run.err;
            for (int i = 0; i < n; ++i) {
                Expect_notes(b, s, i, release, blocks, chord_keys, { 62, 65 });
                if (!b.instrument) {
                    EXPECT_TRUE(Unended_notes(s.run.out, i).empty())
                        << "instance " << i << ": " << Described(Unended_notes(s.run.out, i));
                    for (int k : chord_keys)
                        EXPECT_TRUE(Ended_before(s, i, k, pad_at + 1)) << "instance " << i << ", key " << k
                                                                        << " did not end at the pad's block";
                }
            }
        }
    }
}

// Pad 49 reaches instance 1 only, at sample 100 of block 20; instances 0 and
// 2, played before and after it in each of the host's rounds, strike A at
// sample 50 and D at sample 400 of that block (6 ms after the pad), and F at
// the next. The chord ends in each instance, D and F sound on. With the host's
// transport playing, its timeline tells that A came before the pad: A ends.
// Stopped, nothing tells A, struck in the pad's block, from the pad: it
// sounds on rather than be cut.
TEST_F(HostPads, APadToOneInstanceEndsInTheOthersWhatWasStruckBeforeIt)
{
    constexpr long pad_at = 20, release = 90, blocks = release + die_away + heard;
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        bool a_ends;
    };
    const Case cases[] = { { "transport stopped", {}, false }, { "transport playing", { "--transport" }, true } };
    for (const Bundle& b : bundles) {
        const fs::path state = State(b, "scan", { { "Tuning_opt_scan_midicontrol", "1" } });
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.name) + ", " + c.name);
            std::vector<std::string> events { Event_at(1, pad_at, 100, 0x99, 49, 100) };
            for (int i : { 0, 2 })
                for (const std::string& e : { Event_at(i, pad_at, 50, 0x90, 57, 100), Event_at(i, pad_at, 400, 0x90, 62, 100),
                                              Event_at(i, pad_at + 1, 0, 0x90, 65, 100), Event_at(i, release, 0, 0x80, 57, 0),
                                              Event_at(i, release, 0, 0x80, 62, 0), Event_at(i, release, 0, 0x80, 65, 0) })
                    events.push_back(e);
            const Session s = Play(b, 3, state, blocks, c.options, events);
            ASSERT_EQ(s.run.status, 0) << s.run.err;
            std::set<int> ended = chord_keys, sounding { 62, 65 };
            (c.a_ends ? ended : sounding).insert(57);
            for (int i : { 0, 2 })
                Expect_notes(b, s, i, release, blocks, ended, sounding);
            Expect_notes(b, s, 1, release, blocks, chord_keys, {});
        }
    }
}

// The chord C E G C sounds; at block 20 "Save chord 1" (pad 39) then "Reset
// notes" (pad 51); D F A struck at block 22 and held; then at block 24 "Save
// chord 2" (pad 48), or "Save chord 1" again: each save writes the chord that
// sounded at its own press. "Save chord 3" (pad 45) at block 25 says when
// the saves are done: the blocks stop until its file is written. The tick
// comes after them all, or, with the blocks in real time at ten times its
// pace, as when the tick has slowed to once a second, wherever it falls.
TEST_F(HostPads, EachSaveWritesTheChordThatSoundedAtItsOwnPress)
{
    struct Second
    {
        int pad;
        int memory, copy;  // the pad saves two memories
    };
    const Second seconds[] = { { 48, 2, 6 }, { 39, 1, 5 } };
    struct Pace
    {
        const char* name;
        bool slowed;
    };
    const Pace paces[] = { { "the blocks waiting for the files", false }, { "the tick slowed", true } };
    auto holds = [](const fs::path& file, const std::set<int>& keys) {
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("size=" + std::to_string(keys.size()) + "\n") == std::string::npos)
            return "holds another chord:\n" + text;
        for (int k : keys)
            if (text.find(" key_in=" + std::to_string(k) + "\n") == std::string::npos)
                return "lacks key " + std::to_string(k) + ":\n" + text;
        return std::string();
    };
    for (const Bundle& b : bundles)
        for (const Second& second : seconds)
            for (const Pace& pace : paces) {
                SCOPED_TRACE(std::string(b.name) + ", pad " + std::to_string(second.pad) + ", " + pace.name);
                const fs::path chords = dir / (std::string(b.name) + "_chords_" + std::to_string(second.pad)
                                               + (pace.slowed ? "_slowed" : ""));
                fs::create_directories(chords);
                const fs::path state = State(b, "saves", { { "Tuning_opt_scan_midicontrol", "1" },
                                                           { "Manager_directory_name_config", chords.string() } });
                std::vector<std::string> options { "--wait-file", "26:" + (chords / "list_notes_3.chord").string() };
                if (pace.slowed)
                    options.insert(options.end(), { "--realtime", "--speed", "10" });
                const Session s = Play(b, 1, state, 28, options,
                                       { Event_at(0, 20, 0, 0x99, 39, 100), Event_at(0, 20, 100, 0x99, 51, 100),
                                         Event_at(0, 22, 0, 0x90, 62, 100), Event_at(0, 22, 0, 0x90, 65, 100),
                                         Event_at(0, 22, 0, 0x90, 69, 100), Event_at(0, 24, 0, 0x99, second.pad, 100),
                                         Event_at(0, 25, 0, 0x99, 45, 100) });
                ASSERT_EQ(s.run.status, 0) << s.run.err;
                for (const int memory : { second.memory, second.copy })
                    EXPECT_EQ(holds(chords / ("list_notes_" + std::to_string(memory) + ".chord"), { 62, 65, 69 }), "")
                        << "memory " << memory;
                if (second.memory != 1)
                    for (const int memory : { 1, 5 })
                        EXPECT_EQ(holds(chords / ("list_notes_" + std::to_string(memory) + ".chord"), chord_keys), "")
                            << "memory " << memory;
            }
}

// Chord 1 holds D F A and no key is held. "Load chord 1" (pad 36) at block 40
// and a reset's pad after it, in the same block or the next: nothing of the
// chord sounds after the reset, wherever the tick falls. The reset's pad and
// then the load in one block: the chord sounds.
TEST_F(HostPads, ALoadPressedBeforeAResetNeverSoundsAfterIt)
{
    constexpr long load_at = 40, blocks = load_at + 2 + die_away + heard;
    const std::set<int> loaded { 62, 65, 69 };
    struct Case
    {
        const char* name;
        std::vector<std::string> events;
        long reset_at;
        bool sounds;
    };
    const Case cases[] = {
        { "load, reset notes in its block",
          { Event_at(0, load_at, 0, 0x99, 36, 100), Event_at(0, load_at, 100, 0x99, 51, 100) }, load_at, false },
        { "load, reset notes at the same sample",
          { Event_at(0, load_at, 100, 0x99, 36, 100), Event_at(0, load_at, 100, 0x99, 51, 100) }, load_at, false },
        { "load, reset all notes in its block",
          { Event_at(0, load_at, 0, 0x99, 36, 100), Event_at(0, load_at, 100, 0x99, 49, 100) }, load_at, false },
        { "load, reset notes in the next block",
          { Event_at(0, load_at, 0, 0x99, 36, 100), Event_at(0, load_at + 1, 0, 0x99, 51, 100) }, load_at + 1, false },
        { "load, reset all notes in the next block",
          { Event_at(0, load_at, 0, 0x99, 36, 100), Event_at(0, load_at + 1, 0, 0x99, 49, 100) }, load_at + 1, false },
        { "reset notes, then the load in its block",
          { Event_at(0, load_at, 0, 0x99, 51, 100), Event_at(0, load_at, 100, 0x99, 36, 100) }, load_at, true },
    };
    for (const Bundle& b : bundles) {
        const fs::path chords = dir / (std::string(b.name) + "_chords");
        fs::create_directories(chords);
        const fs::path state = State(b, "loads", { { "Tuning_opt_scan_midicontrol", "1" },
                                                   { "Manager_directory_name_config", chords.string() } });
        const fs::path file = chords / "list_notes_1.chord";
        const ToolResult saved = runTool(host, { "--load-state", state.string(), "--wait-file", "4:" + file.string(),
                                                 "--blocks", "6", b.path, "1:90 3E 64", "1:90 41 64", "1:90 45 64",
                                                 "3:99 27 64", "5:80 3E 00", "5:80 41 00", "5:80 45 00" });
        ASSERT_EQ(saved.status, 0) << saved.err;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.name) + ", " + c.name);
            // A chord that sounds is waited for, however late the tick; one
            // that must not is given two seconds of ticks to prove it, as
            // slow as the tick may be.
            std::vector<std::string> options { "--realtime" };
            if (c.sounds && !b.instrument)
                options.insert(options.end(), { "--wait-out", "9@" + std::to_string(load_at + 1) + ":20" });
            const Session s = Play(b, 1, state, blocks, options, c.events, false);
            ASSERT_EQ(s.run.status, 0) << s.run.err;
            if (!b.instrument) {
                const std::vector<Sent_note> sent = Sent_notes(s.run.out);
                std::set<int> started;
                for (const Sent_note& n : sent)
                    if (n.on)
                        started.insert(n.key_in);
                if (c.sounds) {
                    EXPECT_EQ(started, loaded) << Note_lines(s.run.out);
                    EXPECT_EQ(Unended_notes(s.run.out).size(), loaded.size()) << Note_lines(s.run.out);
                } else {
                    for (const Sent_note& n : sent)
                        EXPECT_FALSE(n.on && n.block > c.reset_at)
                            << "key " << n.key_in << " started in block " << n.block << ":\n" << Note_lines(s.run.out);
                    EXPECT_TRUE(Unended_notes(s.run.out).empty()) << Described(Unended_notes(s.run.out));
                }
            } else if (c.sounds) {
                const std::string keys = Keys_heard(s.audio[0], heard * block);
                for (int k : loaded)
                    EXPECT_EQ(Key_set(keys).count(k), 1u) << "key " << k << " not heard; heard: " << keys;
            } else {
                const float peak = Peak_of_last(s.audio[0], static_cast<std::size_t>(heard) * block);
                EXPECT_LT(peak, silent) << "still sounds near keys " << Keys_heard(s.audio[0], heard * block);
            }
        }
    }
}

} // namespace host_pads
