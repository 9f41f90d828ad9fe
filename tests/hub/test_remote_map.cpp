// The two controllers' map played as MIDI through the processor's blocks: each
// pad and knob performs its action once on the manager's next tick, but the
// resets' pads, which act where they stand in the block; the messages the map
// consumes never leave the instance.
#include <functional>
#include <set>

#include "hub/parameters.h"
#include "hub_fixture.h"
#include "temp_home.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

class Remote_map_test : public Processor_test {
protected:
    void SetUp() override
    {
        p = New_processor();
        p->Stop_manager_timer();
        p->tuning->opt_scan_midicontrol = 1;
        Tick();  // the first tick copies the settings to the audio side
    }
    void Tick()
    {
        Capture out;
        p->manager->Loop_manager();
    }
    // A block of the host's messages; what leaves, with the printed lines kept.
    Messages Block(const std::string& hex)
    {
        Capture out;
        Messages m = Play(*p, Parse(hex));
        printed = out.out();
        return m;
    }
    std::vector<int> Keys_sounding()
    {
        std::vector<int> keys;
        for (const Note& n : p->quorvel->L_notes)
            keys.push_back(n.key_in);
        return keys;
    }

    Temp_home home;
    std::unique_ptr<Processor> p;
    std::string printed;
};

} // namespace

// Knobs and the hold pad: the setting moves on the tick after the block, and
// once only.
TEST_F(Remote_map_test, KnobsAndHoldSetTheirSettingOnTheNextTick)
{
    Tuning& t = *p->tuning;
    struct Case {
        const char* message;
        int Tuning::*member;
        int value;
    };
    const Case cases[] = {
        { "99 2C 64", &Tuning::hold, 1 },          { "B0 06 00", &Tuning::I_key_min, 36 },
        { "B0 08 7F", &Tuning::I_key_max, 96 },    { "B0 06 7F", &Tuning::I_key_min, 84 },
        { "B0 08 00", &Tuning::I_key_max, 84 },    // kept above the minimum
        { "B0 11 40", &Tuning::opt_candidate, 2 }, { "B0 0F 7F", &Tuning::opt_avoid_same, 3 },
        { "B0 10 40", &Tuning::best_reson, 5 },    { "B0 0A 7F", &Tuning::opt_restrict_D, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(Block(c.message).empty());
        EXPECT_NE(printed.find("message skipped by midicontrol: "), std::string::npos);
        Tick();
        EXPECT_EQ(t.*c.member, c.value);
        Tick();
        EXPECT_EQ(t.*c.member, c.value) << "performed twice";
    }
    // Several turns of a knob between two ticks: one action with the last value.
    Block("B0 06 00, B0 06 40, B0 06 20");
    Tick();
    EXPECT_EQ(t.I_key_min, 36 + 32 * 48 / 127);
}

// Hold reaches the audio side: a note-off played after it leaves nothing and
// the note keeps sounding; a second press releases the hold.
TEST_F(Remote_map_test, TheHoldPadHoldsTheNotesThatArePlayed)
{
    EXPECT_FALSE(Block("90 3C 64").empty());
    EXPECT_TRUE(Block("99 2C 64").empty());
    Tick();
    EXPECT_EQ(p->tuning1->hold, 1);
    EXPECT_TRUE(Block("80 3C 00").empty());
    Tick();
    EXPECT_EQ(Keys_sounding(), std::vector<int>({ 60 }));
    Block("99 2C 64");
    Tick();
    EXPECT_EQ(p->tuning1->hold, 0);
    EXPECT_FALSE(Block("80 3C 00").empty());
}

// Controller 3 changes the chord: one note moves to another key.
TEST_F(Remote_map_test, ControllerThreeChangesTheChord)
{
    Block("90 3C 64");
    Tick();
    ASSERT_EQ(Keys_sounding(), std::vector<int>({ 60 }));
    EXPECT_TRUE(Block("B0 03 40").empty());
    Tick();
    const Messages out = Block("");
    Tick();
    ASSERT_EQ(Keys_sounding().size(), 1u);
    EXPECT_NE(Keys_sounding()[0], 60);
    EXPECT_FALSE(out.empty());
    Tick();
    EXPECT_TRUE(Block("").empty()) << "changed twice";
}

// The three reset pads: this instance's notes, every instance's notes, and the
// reference of a silent lattice.
TEST_F(Remote_map_test, TheResetPadsReleaseAndRecentre)
{
    auto other = New_processor();
    other->Stop_manager_timer();
    {
        Capture out;
        Play(*other, Parse("91 40 64"));
    }
    Block("90 3C 64");
    Tick();
    ASSERT_EQ(Keys_sounding().size(), 2u);

    // Pad 51: this instance's notes, in the pad's own block.
    EXPECT_FALSE(Block("99 33 64").empty());
    Tick();
    EXPECT_EQ(Keys_sounding(), std::vector<int>({ 0x40 }));

    // Pad 49: every instance's notes, the other's at its next block.
    EXPECT_TRUE(Block("99 31 64").empty());
    {
        Capture out;
        EXPECT_FALSE(Play(*other, {}).empty());
    }
    Tick();
    EXPECT_TRUE(Keys_sounding().empty());

    {
        std::lock_guard<std::mutex> q(mtx_quorvel);
        quorvel1->Ln_min = { 1, 1 };
    }
    EXPECT_TRUE(Block("99 2E 64").empty());  // pad 46: the reference
    Tick();
    std::lock_guard<std::mutex> q(mtx_quorvel);
    EXPECT_EQ(quorvel1->Ln_min, std::vector<int>({ 0 }));
}

// A reset's pad ends what was struck before it, in its own block too, and
// nothing struck after it, in its block or the next, however late the ticks
// come. In hold mode it clears the chord let go before it as the next keys
// are struck. Pad 49 ends another instance's notes at that instance's next
// block, before the keys of that block.
TEST_F(Remote_map_test, AResetPadEndsWhatWasStruckBeforeItAndNothingAfter)
{
    auto own_keys = [](Processor& x) {
        std::set<int> keys;
        std::lock_guard<std::mutex> q(mtx_quorvel);
        for (size_t i = 0; i < quorvel1->L_notes.size(); ++i)
            if (quorvel1->Owner_of(i) == x.tuning1->Owner())
                keys.insert(quorvel1->L_notes[i].key_in);
        return keys;
    };
    struct Case {
        const char* pad;
        bool all, hold;
    };
    const Case cases[] = { { "99 33 64", false, false }, { "99 33 64", false, true }, { "99 31 64", true, false },
                           { "99 31 64", true, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pad ") + c.pad + (c.hold ? ", hold on" : ""));
        SetUp();
        auto other = New_processor();
        other->Stop_manager_timer();
        {
            Capture out;
            Play(*other, Parse("91 48 64"));
        }
        if (c.hold) {
            Block("99 2C 64");
            Tick();
            ASSERT_EQ(p->tuning1->hold, 1);
        }
        Block("90 3C 64, 90 40 64");
        Tick();
        if (c.hold) {
            // The chord let go, sounding on by the hold alone.
            Block("80 3C 00, 80 40 00");
            ASSERT_EQ(own_keys(*p), (std::set<int> { 60, 64 }));
        }
        // G before the pad and D after it in the pad's block, F in the next.
        Block(std::string("90 43 64, ") + c.pad + ", 90 3E 64");
        Block("90 41 64");
        for (int i = 0; i < 12; ++i) {
            Tick();
            Block("");
        }
        EXPECT_EQ(own_keys(*p), (std::set<int> { 62, 65 }));
        {
            Capture out;
            Play(*other, Parse("91 4A 64"));
        }
        EXPECT_EQ(own_keys(*other), c.all ? (std::set<int> { 0x4A }) : (std::set<int> { 0x48, 0x4A }));
        // The keys struck after the pad still end with their own release.
        Block("80 3E 00, 80 41 00");
        EXPECT_EQ(own_keys(*p), c.hold ? (std::set<int> { 62, 65 }) : (std::set<int> {}));
        p.reset();
    }
}

// Pad 39 saves chord files 1 and 5 on one tick, pad 36 loads them back.
TEST_F(Remote_map_test, ThePadsSaveAndLoadChordFiles)
{
    Block("90 3C 64, 90 43 64");
    Tick();
    EXPECT_TRUE(Block("99 27 64").empty());
    Tick();
    for (int k : { 1, 5 })
        EXPECT_TRUE(home.chords().getChildFile("list_notes_" + std::to_string(k) + ".chord").existsAsFile()) << k;
    EXPECT_EQ(home.chords().getNumberOfChildFiles(juce::File::findFiles), 2);
    Block("80 3C 00, 80 43 00");
    Tick();
    ASSERT_TRUE(Keys_sounding().empty());

    EXPECT_TRUE(Block("99 24 64").empty());
    Tick();
    Block("");
    Tick();
    EXPECT_EQ(Keys_sounding(), std::vector<int>({ 60, 67 }));
}

// A save's pad waits for the tick and a reset's pad that follows it does not:
// the save still writes the chord that sounded, pressed in the reset's block
// or in one before it, and the chord loads back whole.
TEST_F(Remote_map_test, ASavePressedBeforeAResetWritesTheChordThatSounded)
{
    struct Case {
        const char* first;
        const char* then;
    };
    const Case cases[] = { { "99 27 64, 99 33 64", "" }, { "99 27 64", "99 31 64, 90 40 64, 99 33 64" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.then);
        SetUp();
        home.chords().deleteRecursively();
        home.chords().createDirectory();
        Block("90 3C 64, 90 43 64");
        Tick();
        Block(c.first);
        Block(c.then);
        Tick();
        EXPECT_TRUE(Keys_sounding().empty());
        const juce::String saved = home.chords().getChildFile("list_notes_1.chord").loadFileAsString();
        EXPECT_TRUE(saved.contains("size=2\n") && saved.contains(" key_in=60\n") && saved.contains(" key_in=67\n"))
            << saved;
        Block("99 24 64");
        Tick();
        Block("");
        Tick();
        EXPECT_EQ(Keys_sounding(), std::vector<int>({ 60, 67 }));
        Block("99 33 64");
        p.reset();
    }
}

// What the map leaves alone, and when the block does not scan at all.
TEST_F(Remote_map_test, OnlyTheMapsMessagesAreConsumedAndOnlyWhileScanning)
{
    Parameters& pa = *p->parameters;
    struct Case {
        const char* what;
        const char* message;
        int scan, pass_through;
        bool consumed;
    };
    const Case cases[] = {
        { "a pad at velocity 0", "99 2C 00", 1, 0, true },
        { "a pad's note-off", "89 2C 00", 1, 0, false },
        { "a pad not in the map", "99 25 64", 1, 0, false },
        { "controller 3 on channel 2", "B1 03 40", 1, 0, false },
        { "a program change", "C9 2C", 1, 0, false },
        { "a pitch bend", "E0 00 40", 1, 0, false },
        { "scanning off", "99 2C 64", 0, 0, false },
        { "pass-through", "99 2C 64", 1, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p->tuning->opt_scan_midicontrol = c.scan;
        p->tuning->opt_trivial_midi_transmit = c.pass_through;
        const Messages out = Block(c.message);
        EXPECT_EQ(printed.find("skipped by midicontrol") != std::string::npos, c.consumed);
        // The notes the cases before started end as the passing begins;
        // the message follows as it came.
        if (c.pass_through == 1) {
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(Hex({ out.back() }), c.message) << "passed through as it came";
            Tick();
            EXPECT_TRUE(Keys_sounding().empty());
        }
        EXPECT_FALSE(pa.mc_hold.load()) << "raised a request";
        Block("");
    }
}
