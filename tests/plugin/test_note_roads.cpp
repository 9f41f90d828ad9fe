// Every note the instance starts, the instance ends, whatever changes while a
// chord sounds: the host's Bypass, the pass-through switch, a chord change, a
// chord loaded from its memory. Once the keys are released, every note-on
// that left has its note-off on the same channel and key, none of the
// instance's notes stays in the lattice, and the instrument falls silent.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "../hub/temp_home.h"
#include "common/sound_set_home.h"
#include "hub/manager.h"
#include "instrument.h"
#include "plots/tunplot.h"
#include "processor_fixture.h"
#include "tuning/quorvel.h"
#include "utils/audmod.h"

namespace {

// The notes that left and have not ended, per (channel, key).
class Note_ledger
{
public:
    // Reads only three-byte messages, so system-exclusive and two-byte messages are passed over. A
    // note-on with velocity above zero adds its (channel, key) pair. A note-off, or a note-on with
    // velocity zero, removes it. Controllers have kind 0xB0 and fall in neither branch. For
    // example, "93 3E 64" adds (3, 62), and then either "83 3E 7F" or "93 3E 00" removes it. A
    // second note-on for the same pair still leaves one entry. A note-off for a pair that is not
    // held changes nothing.
    void Take(const Messages& out)
    {
        for (const Bytes& m : out) {
            if (m.size() != 3)
                continue;
            const int kind = m[0] & 0xF0;
            const std::pair<int, int> k { m[0] & 0x0F, m[1] };
            if (kind == 0x90 && m[2] > 0)
                on.insert(k);
            else if (kind == 0x80 || kind == 0x90)
                on.erase(k);
        }
    }
    // Lists every pair still held, with the channel counted from one: (2, 60) becomes "channel 3
    // key 60; ". An empty string means each note-on that left was matched by a note-off on the
    // same channel and key.
    std::string Left() const
    {
        std::string s;
        for (const auto& [ch, key] : on)
            s += "channel " + std::to_string(ch + 1) + " key " + std::to_string(key) + "; ";
        return s;
    }
    // Ordered by channel, then key, so the text from Left comes out in a fixed order from run to
    // run.
    std::set<std::pair<int, int>> on;
};

// Keys 60, 64, 67 and 72 on channel 1. Several roads compare the lattice against exactly this set
// to check that a note moved.
const Messages chord_on = Parse("90 3C 64, 90 40 64, 90 43 64, 90 48 64");
const Messages chord_off = Parse("80 3C 00, 80 40 00, 80 43 00, 80 48 00");

// One instance played block by block, its manager ticked by hand.
class Session
{
public:
    // Holds the processor by reference, so the session must not outlive it. In Run the session is
    // declared after the processor and so is destroyed first.
    explicit Session(Processor& processor) : p(processor) {}

    // Every block's output goes through Hear, so the ledger and the peak always describe the
    // latest block. Bypassed plays the same way but passes true as Play's fourth argument.
    void Block(const Messages& in) { Hear(Play(p, in, &audio)); }
    void Bypassed(const Messages& in) { Hear(Play(p, in, &audio, true)); }
    // A tick between two blocks, as the manager's timer gives.
    void Tick()
    {
        // The manager is advanced only here, because Run stops its timer. The empty block that
        // follows lets whatever the tick caused reach the ledger before the next step.
        p.manager->Loop_manager();
        Block({});
    }
    // Keys of the instance's notes in the lattice.
    std::set<int> Keys()
    {
        std::set<int> keys;
        // The lattice is shared by every instance, so it is read under mtx_quorvel. Only entries
        // whose owner is this instance's tuning1 are counted, and each is recorded by its incoming
        // key, not its output key.
        std::lock_guard<std::mutex> q(mtx_quorvel);
        const Quorvel& lattice = *p.tuning1->p_quorvel;
        for (size_t i = 0; i < lattice.L_notes.size(); ++i)
            if (lattice.Owner_of(i) == p.tuning1->Owner())
                keys.insert(lattice.L_notes[i].key_in);
        return keys;
    }
    // Blocks until the audio falls silent, at most two seconds of them;
    // whether it did.
    bool Falls_silent()
    {
        // Two seconds of audio, counted in whole blocks. The integer division rounds down. Only
        // the peak of the latest block is compared with 1e-4.
        for (int b = 0; b < 2 * test_rate / test_block; ++b) {
            Block({});
            if (peak < 1e-4)
                return true;
        }
        return false;
    }

    Note_ledger ledger;
    double peak = 0.0;

private:
    // Takes the largest magnitude over all channels of this block. It then clears the buffer, so
    // the next block's peak comes from that block alone.
    void Hear(const Messages& out)
    {
        ledger.Take(out);
        peak = 0.0;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            peak = std::max(peak, static_cast<double>(audio.getMagnitude(c, 0, audio.getNumSamples())));
        audio.clear();
    }
    Processor& p;
    // Two channels, the same as the instance's single stereo output, and one block long.
    juce::AudioBuffer<float> audio { 2, test_block };
};

// One named way through a chord. Its play step drives the session and may also change the
// processor directly between blocks.
struct Road
{
    const char* name;
    std::function<void(Session&, Processor&)> play;
};

// The chord D F A saved in memory 1.
void Save_other_chord(Session& s, Processor& p)
{
    // Holds D F A (keys 62, 65, 69) and ticks so the manager sees the chord, saves it, then
    // releases and ticks again. Every road that calls this therefore starts with all keys up.
    s.Block(Parse("90 3E 64, 90 41 64, 90 45 64"));
    s.Tick();
    p.manager->Save_list_notes_1();
    s.Block(Parse("80 3E 00, 80 41 00, 80 45 00"));
    s.Tick();
}

const std::vector<Road>& Roads()
{
    // Built once and shared by both tests, so the midi effect and the instrument walk the same
    // roads.
    static const std::vector<Road> roads = {
        { "nothing changes",
          [](Session& s, Processor&) {
              s.Block(chord_on);
              s.Block(chord_off);
          } },
        { "Bypass on, keys released while bypassed, Bypass off",
          [](Session& s, Processor& p) {
              s.Block(chord_on);
              // The first bypassed block, with the keys still down, must already leave none of the
              // instance's notes in the lattice.
              s.Bypassed({});
              EXPECT_TRUE(s.Keys().empty()) << "Bypass ended no note";
              s.Bypassed(chord_off);
              s.Block({});
              (void)p;
          } },
        { "Bypass on and off, then keys released",
          [](Session& s, Processor&) {
              s.Block(chord_on);
              s.Bypassed({});
              s.Block({});
              s.Block(chord_off);
          } },
        { "keys pressed while bypassed, released after",
          [](Session& s, Processor&) {
              s.Bypassed(chord_on);
              s.Block({});
              s.Block(chord_off);
          } },
        { "pass-through switched on, keys released, switched off",
          [](Session& s, Processor& p) {
              s.Block(chord_on);
              p.tuning->opt_trivial_midi_transmit = 1;
              // With the pass-through on, the next block must take the instance's notes out of the
              // lattice even though the keys are still down.
              s.Block({});
              EXPECT_TRUE(s.Keys().empty()) << "the pass-through ended no note";
              s.Block(chord_off);
              p.tuning->opt_trivial_midi_transmit = 0;
              s.Block({});
          } },
        { "keys pressed while passing through, released after",
          [](Session& s, Processor& p) {
              p.tuning->opt_trivial_midi_transmit = 1;
              s.Block(chord_on);
              p.tuning->opt_trivial_midi_transmit = 0;
              s.Block({});
              s.Block(chord_off);
          } },
        { "the built-in synthesizer switched off while the chord sounds, on after the release",
          [](Session& s, Processor& p) {
              s.Block(chord_on);
              // Changes tuning1 under mtx_tuning1, as the hold road does for its own flag.
              auto set = [&](int on) {
                  std::lock_guard<std::mutex> lock(p.mtx_tuning1);
                  p.tuning1->opt_ondrix = on;
              };
              set(0);
              s.Block(chord_off);
              // With the synthesizer off, two seconds of blocks follow the release. Once it is
              // back on, every one of the next 20 blocks must stay below 1e-4.
              for (int b = 0; b < 2 * test_rate / test_block; ++b)
                  s.Block({});
              set(1);
              double loudest = 0.0;
              for (int b = 0; b < 20; ++b) {
                  s.Block({});
                  loudest = std::max(loudest, s.peak);
              }
              EXPECT_LT(loudest, 1e-4) << "the chord sounds again";
          } },
        { "controller 3 changes the chord while it is held",
          [](Session& s, Processor&) {
              s.Block(chord_on);
              s.Tick();
              // Controller 3 on channel 1 with value 127. The chord is still held, and afterwards
              // the instance's keys must differ from 60, 64, 67, 72.
              s.Block(Parse("B0 03 7F"));
              s.Tick();
              s.Block({});
              EXPECT_NE(s.Keys(), (std::set<int> { 60, 64, 67, 72 })) << "no note moved";
              s.Block(chord_off);
          } },
        { "a chord change that comes once every key is up starts nothing",
          [](Session& s, Processor& p) {
              s.Block(chord_on);
              s.Tick();
              s.Block(chord_off);
              // The editor's copy still holds the chord: the change moves a
              // note that no longer sounds.
              p.tuning->Change_chord();
              s.Block({});
          } },
        { "held notes: a chord change moves one, Reset notes ends them all",
          [](Session& s, Processor& p) {
              auto hold = [&](int on) {
                  std::lock_guard<std::mutex> lock(p.mtx_tuning1);
                  // With hold set, the notes stay after the keys are released. The chord change
                  // must therefore still find four notes, one of them moved. Hold is cleared again
                  // before Run makes its final checks.
                  p.tuning1->hold = on;
              };
              hold(1);
              s.Block(chord_on);
              s.Block(chord_off);
              s.Tick();
              p.tuning->Change_chord();
              s.Block({});
              const std::set<int> keys = s.Keys();
              EXPECT_EQ(keys.size(), 4u);
              EXPECT_NE(keys, (std::set<int> { 60, 64, 67, 72 })) << "no note moved";
              s.Tick();
              p.manager->Reset_notes();
              s.Block({});
              hold(0);
          } },
        { "the chord changes twice, then one key at a time",
          [](Session& s, Processor& p) {
              s.Block(chord_on);
              for (int i = 0; i < 2; ++i) {
                  s.Tick();
                  p.tuning->Change_chord();
                  s.Block({});
              }
              // Releasing the keys one at a time must end exactly one note each, even after two
              // chord changes. After the first release 3 notes remain, and after the last none
              // remain.
              for (size_t k = 0; k < chord_off.size(); ++k) {
                  s.Block({ chord_off[k] });
                  EXPECT_EQ(s.Keys().size(), chord_off.size() - k - 1) << "after key " << k;
              }
          } },
        { "a chord of three loaded while four keys are held",
          [](Session& s, Processor& p) {
              Save_other_chord(s, p);
              s.Block(chord_on);
              s.Tick();
              // Four notes are held and the stored chord has three. After the load the lattice
              // must hold D F A only, so the fourth note has to end.
              p.manager->Load_list_notes_1();
              s.Block({});
              EXPECT_EQ(s.Keys(), (std::set<int> { 62, 65, 69 }));
              s.Block(chord_off);
          } },
        { "a chord of three loaded while one key is held",
          [](Session& s, Processor& p) {
              Save_other_chord(s, p);
              s.Block(Parse("90 3C 64"));
              s.Tick();
              // One key held, three notes loaded. Releasing that single key must end all three,
              // which Run's final checks then confirm.
              p.manager->Load_list_notes_1();
              s.Block({});
              EXPECT_EQ(s.Keys(), (std::set<int> { 62, 65, 69 }));
              s.Block(Parse("80 3C 00"));
          } },
        { "a chord loaded over a note clicked on a plot ends as the plot's key is clicked off",
          [](Session& s, Processor& p) {
              Save_other_chord(s, p);
              // Each click queues a note-on with velocity 100 for the key, under the plot's lock,
              // then plays one block so the instance reads it.
              auto click = [&](int key) {
                  {
                      std::lock_guard<std::mutex> lock(p.tunplot->mtx_L_midi_messages);
                      p.tunplot->L_midi_messages.push_back({ 0x90, static_cast<unsigned char>(key), 100 });
                  }
                  s.Block({});
              };
              click(48);
              s.Tick();
              p.manager->Load_list_notes_1();
              s.Block({});
              EXPECT_EQ(s.Keys(), (std::set<int> { 62, 65, 69 }));
              click(48);
              click(48);
          } },
        { "a key's note moved elsewhere and ended there: struck again, that note ends with its own key only",
          [](Session& s, Processor& p) {
              // Memory 1 holds D alone; the load moves the note of the held C to D.
              s.Block(Parse("90 3E 64"));
              s.Tick();
              p.manager->Save_list_notes_1();
              s.Block(Parse("80 3E 00"));
              s.Tick();
              // C is held while memory 1 holds only D, so loading it moves C's note to key 62.
              s.Block(Parse("90 3C 64"));
              s.Tick();
              p.manager->Load_list_notes_1();
              s.Block({});
              ASSERT_EQ(s.Keys(), (std::set<int> { 62 }));
              // D struck ends the moved note (the pre-filter), released, struck again and held.
              s.Block(Parse("90 3E 64"));
              // Striking D ends the note that was moved there, which leaves no note from this
              // instance.
              EXPECT_TRUE(s.Keys().empty());
              s.Block(Parse("80 3E 00"));
              s.Block(Parse("90 3E 64"));
              // C's key still counts as down. Releasing it must not end the new D, which belongs
              // to D's own key.
              s.Block(Parse("80 3C 00"));
              EXPECT_EQ(s.Keys(), (std::set<int> { 62 })) << "C's release ended the D that D's key holds";
              s.Block(Parse("80 3E 00"));
          } },
        { "a chord loaded while no key is held ends with the next key released",
          [](Session& s, Processor& p) {
              Save_other_chord(s, p);
              // No key is down when the load happens. After two blocks the three notes are
              // present, and pressing and releasing an unrelated key (48) must end them.
              p.manager->Load_list_notes_1();
              s.Block({});
              s.Block({});
              EXPECT_EQ(s.Keys(), (std::set<int> { 62, 65, 69 }));
              s.Block(Parse("90 30 64"));
              s.Block(Parse("80 30 00"));
          } },
    };
    return roads;
}

class Note_roads : public Processor_test
{
protected:
    static void SetUpTestSuite()
    {
        // Shared by every test in the suite. It is created once before the first test and released
        // after the last.
        home = std::make_unique<Sound_set_home>("plugin_note_roads_data");
        appdata_setbase(nullptr);
    }
    static void TearDownTestSuite() { home.reset(); }

    // Each road on an instance of its own, from silence.
    template <class Make> void Run(Make make, bool audible)
    {
        // Each road runs on a new instance with its timer stopped, so only Tick advances the
        // manager. The final empty block lets the last release reach the output before the checks.
        for (const Road& r : Roads()) {
            SCOPED_TRACE(r.name);
            auto p = make();
            p->Stop_manager_timer();
            Session s(*p);
            r.play(s, *p);
            s.Block({});
            // The instrument's MIDI goes nowhere but into its synthesizer.
            if (!audible)
                EXPECT_EQ(s.ledger.Left(), "") << "notes left sounding";
            EXPECT_TRUE(s.Keys().empty()) << "notes left in the lattice";
            if (audible)
                EXPECT_TRUE(s.Falls_silent()) << "the instrument still sounds";
        }
    }

    Temp_home chords;
    Capture quiet;
    static inline std::unique_ptr<Sound_set_home> home;
};

} // namespace

TEST_F(Note_roads, TheMidiEffectEndsEveryNoteItStarted)
{
    // The midi effect is checked on its output MIDI and on the lattice, without listening for
    // silence.
    Run(New_processor, false);
}

TEST_F(Note_roads, TheInstrumentEndsEveryNoteItStartedAndFallsSilent)
{
    ASSERT_TRUE(home->installed);
    Run(
        [] {
            // Prepared at the test rate and block size. Its synthesizer must report that it
            // started exactly once before any road plays.
            auto p = std::make_unique<Instrument>();
            p->setRateAndBufferSizeDetails(test_rate, test_block);
            p->prepareToPlay(test_rate, test_block);
            EXPECT_EQ(p->ondrix.started, 1);
            return p;
        },
        true);
}
