// The composer thread's walk, run on the test's thread with a clock that
// moves only when it waits: the events of whole compositions, their dates and
// what each instruction does.
#include <cmath>
#include <map>

#include "compose_fixture.h"
#include "common/capture.h"

namespace {

// Each test gets a fresh Markov whose clock moves only by its waits and whose draws are all 0.
// Members start in the order declared, so m exists before Use_virtual_clock installs the clock in
// it, and cap collects everything the composer prints from then on.
struct Composer : ::testing::Test {
    Markov m;
    std::shared_ptr<Virtual_clock> clock = Use_virtual_clock(m);
    Capture cap;

    // Reads `text` and composes it to the end; the events left in the list.
    std::vector<Midi_event> Run(const std::string& text)
    {
        // What the musician does once the last composition is played.
        m.etat_composer = 0;
        // EXPECT rather than ASSERT, since the helper returns a value: a text that fails to read
        // is reported, and the loop over cases still goes on to its next case.
        EXPECT_TRUE(m.Read_definition(text));
        // Compose runs Loop_composer on this thread and returns only when the composition ends. m
        // is not rebuilt between calls, so the tests that loop over cases run them one after
        // another on the same Markov.
        Compose(m);
        return Events(m);
    }
    // Only events of kinds 1 and 4 with a velocity above 0 are note-ons; a velocity of 0 marks the
    // note's end.
    std::vector<int> Keys_on(const std::vector<Midi_event>& evs)
    {
        std::vector<int> keys;
        for (const Midi_event& e : evs)
            if ((e.type == 1 || e.type == 4) && e.vol > 0)
                keys.push_back(e.id_midi);
        return keys;
    }
};

} // namespace

// A state of one note of one pulse, from 0.1 to t_final 10, runs ten times: ten ons at 0.1+i, ten
// offs at 1.1+i, 20 events. The i-th note carries i transitions taken before it.
TEST_F(Composer, OneNoteStateRepeatsAtItsDatesUntilTheEnd)
{
    m.opt_tie = 0;
    const auto evs = Run(One_graph(10, "s0 | n C5 100 1 |\n"));
    ASSERT_EQ(evs.size(), 20u);
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(evs[2 * i].t, 0.1 + i, 1e-9);
        EXPECT_EQ(evs[2 * i].vol, 100);
        EXPECT_NEAR(evs[2 * i + 1].t, 1.1 + i, 1e-9);
        EXPECT_EQ(evs[2 * i + 1].vol, 0);
        EXPECT_EQ(evs[2 * i].n_transitions, static_cast<int>(i));
    }
    // 2 is the state that Loop_composer leaves when the composition has run to its end.
    EXPECT_EQ(m.etat_composer.load(), 2);
    EXPECT_FALSE(m.composer_running.load());
    EXPECT_NE(cap.out().find("######################\n Markov::Loop_composer()\n######################\n"),
              std::string::npos);
    EXPECT_NE(cap.out().find("Loop composer is finished ...  liste_event_midi.size()=20\n"), std::string::npos);
}

TEST_F(Composer, TheTieSettingDecidesWhetherRepeatedNotesJoin)
{
    // With ties on, the three repeated C5s of a 3-second piece join into one note from 0.1 to 3.1;
    // with them off, each ends where the next starts.
    m.opt_tie = 1;
    EXPECT_EQ(Text_of(Run(One_graph(3, "s0 | n C5 100 1 |\n"))), "on 60 @0.1, off 60 @3.1");
    m.opt_tie = 0;
    EXPECT_EQ(Text_of(Run(One_graph(3, "s0 | n C5 100 1 |\n"))),
              "on 60 @0.1, off 60 @1.1, on 60 @1.1, off 60 @2.1, on 60 @2.1, off 60 @3.1");
}

TEST_F(Composer, ItRunsAtMostDt1AheadOfTheClock)
{
    Run(One_graph(10, "s0 | n C5 100 1 |\n"));
    const auto waits = clock->Waits();
    ASSERT_FALSE(waits.empty());
    // After three notes the graph is at 3.1, 1.1 s beyond the lead of 2 s.
    EXPECT_DOUBLE_EQ(waits[0], 1.1);
    // No wait is a short poll: each one is longer than 0.2 s.
    for (double w : waits)
        EXPECT_GT(w, 0.2);
}

// T 0.5 halves the pulse: the C5 lasts 0.5 (0.1 to 0.6), r 2 is 1 s of silence (to 1.6), and the
// next run's C5 ends at 2.1.
TEST_F(Composer, TempoAndRests)
{
    m.opt_tie = 0;
    const auto evs = Run(One_graph(2, "s0 | T 0.5 | n C5 | r 2 |\n"));
    EXPECT_EQ(Text_of(evs), "on 60 @0.1, off 60 @0.6, on 60 @1.6, off 60 @2.1");
}

TEST_F(Composer, VelocityAndDurationCarryOverFromNoteToNote)
{
    m.opt_tie = 0;
    // With no transitions the state runs once: four notes of 0.5 each from 0.1, so the last ends
    // at 2.1, and eight events in all. D5 takes C5's 80 and 0.5.
    const auto evs = Run(One_graph(3, "s0 | n C5 80 0.5 | n D5 | n E5 300 | n F5 -4 |\n", ""));
    ASSERT_EQ(evs.size(), 8u);
    EXPECT_EQ(evs[0].vol, 80);
    EXPECT_NEAR(evs[1].t, 0.6, 1e-9);
    EXPECT_EQ(evs[2].vol, 80);
    EXPECT_EQ(evs[4].vol, 127);  // clamped
    EXPECT_EQ(evs[6].vol, 0);    // clamped: silent, and ended like any note
    EXPECT_NEAR(evs[7].t, 2.1, 1e-9);
}

TEST_F(Composer, ConditionalsChooseBetweenInstructions)
{
    struct Case {
        const char* what;
        const char* state;
        std::vector<int> keys;
    };
    const Case cases[] = {
        { "even and odd transitions", "s0 | ?t/2 1 | n C5 | n D5 |\n", { 60, 62, 60, 62, 60 } },
        { "runs of the state", "s0 | ?tloc>2 1 | n C5 | n D5 |\n", { 62, 62, 62, 60, 60 } },
        { "first run only", "s0 | ?t==0 2 | n C5 | n D5 | n E5 |\n", { 60, 62, 64, 64, 64 } },
        { "no operator is false", "s0 | ?t 1 | n C5 | n D5 |\n", { 62, 62, 62, 62, 62 } },
    };
    m.opt_tie = 0;
    for (const Case& c : cases) {
        // resize keeps only as many keys as the case lists, so it checks the first runs and not
        // how many runs fit before 4.9.
        const auto evs = Run(One_graph(4.9, c.state));
        auto keys = Keys_on(evs);
        keys.resize(std::min(keys.size(), c.keys.size()));
        EXPECT_EQ(keys, c.keys) << c.what;
    }
    // cap has collected the output of every case, so each case's printed evaluation is searched
    // for in it.
    EXPECT_NE(cap.out().find(" s1='t' s2='2'   t% (stoi(s2)) = 1\n"), std::string::npos);
    EXPECT_NE(cap.out().find(" s1='tloc' s2='2'   t > (stoi(s2)) = 1\n"), std::string::npos);
    EXPECT_NE(cap.out().find(" s1='t' s2='0'   t == (stoi(s2)) = 1\n"), std::string::npos);
}

TEST_F(Composer, ModulationsMoveTheReferenceByOneOctaveAtMost)
{
    struct Case {
        const char* what;
        const char* state;
        double pitch_ref;
        int a, b;
        // When a key is given, the state ends with N 5 4, and the events must be the modulation,
        // then that note's on and off.
        int key;  // of the note after it, -1 when none
    };
    const Case cases[] = {
        { "a fifth and a twelfth down", "s0 | Mn (0;1) |\n", 60 + 12 * std::log2(1.5), 3, 2, -1 },
        { "an octave stays", "s0 | Mn (1) |\n", 72, 2, 1, -1 },
        { "down below 60", "s0 | M 2 3 |\n", 60 + 12 * std::log2(4.0 / 3), 4, 3, -1 },
        { "then a major third", "s0 | Mn (0;1) | N 5 4 |\n", 60 + 12 * std::log2(1.5), 3, 2, 71 },
    };
    // The cases share one Markov, so the reference each leaves is the one the next case meets.
    for (const Case& c : cases) {
        const auto evs = Run(One_graph(0.5, c.state, ""));
        EXPECT_NEAR(m.pitch_ref, c.pitch_ref, 1e-9) << c.what;
        ASSERT_FALSE(evs.empty()) << c.what;
        EXPECT_EQ(evs[0].type, 5) << c.what;
        EXPECT_EQ(evs[0].a, c.a) << c.what;
        EXPECT_EQ(evs[0].b, c.b) << c.what;
        if (c.key >= 0) {
            ASSERT_EQ(evs.size(), 3u) << c.what;
            EXPECT_EQ(evs[1].type, 4);
            EXPECT_EQ(evs[1].id_midi, c.key);
            EXPECT_EQ(evs[1].a, 5);
            EXPECT_EQ(evs[1].b, 4);
        }
    }
    // 67.02 is 60 + 12·log2(3/2), the reference the last case leaves.
    EXPECT_NEAR(m.pitch_ref, 67.02, 0.01);
}

TEST_F(Composer, NotesByLatticeVectorAndFraction)
{
    m.opt_tie = 0;
    const auto evs = Run(One_graph(0.5, "s0 | Nn (-1;0;1) 90 2 | N 3 2 | SetRef 62 62.5 | ChangeNote | Midi 90 3c 64 |\n", ""));
    ASSERT_EQ(evs.size(), 7u);
    // 5/2 above 60 is 75.86: key 76.
    EXPECT_EQ(evs[0].type, 4);
    EXPECT_EQ(evs[0].id_midi, 76);
    EXPECT_EQ(evs[0].a, 5);
    EXPECT_EQ(evs[0].b, 2);
    EXPECT_EQ(evs[0].vol, 90);
    // The duration of two pulses carries over to the fraction 3/2: key 67.
    EXPECT_EQ(Text_of({ evs[1], evs[2], evs[3] }), "off 76 @2.1, on 67 @2.1, off 67 @4.1");
    const Midi_event& setref = evs[4];
    EXPECT_EQ(setref.type, 6);
    EXPECT_EQ(setref.key_ref, 62);
    EXPECT_EQ(setref.x_ref, 62.5);
    EXPECT_EQ(evs[5].type, 8);
    EXPECT_EQ(evs[6].type, 2);
    EXPECT_EQ(evs[6].raw, (std::vector<unsigned char>{ 0x90, 0x3C, 0x64 }));
    // SetRef and ChangeNote take no time: the raw message is dated 4.1, where the note of N 3 2
    // ends.
    EXPECT_NEAR(evs[6].t, 4.1, 1e-9);
}

TEST_F(Composer, AChordPlaysItsNotesTogetherAndMovesOnce)
{
    m.opt_tie = 0;
    // The chord moves the date once, by 2, not once for each note. Its velocity of 80 and duration
    // of 2 carry over to C6, which plays from 2.1 to 4.1.
    const auto evs = Run(One_graph(2.5, "s0 | < n C5 80 2, n E5, n G5 > | n C6 |\n", ""));
    EXPECT_EQ(Text_of(evs), "on 60 @0.1, on 64 @0.1, on 67 @0.1, off 60 @2.1, off 64 @2.1, off 67 @2.1, on 72 @2.1, "
                            "off 72 @4.1");
    for (size_t i : { 0, 1, 2, 6 })
        EXPECT_EQ(evs[i].vol, 80);
}

TEST_F(Composer, ADeadEndStopsItsGraphAndTheOthersGoOn)
{
    m.opt_tie = 0;
    const std::string text = "t_final = 3\nNg = 2\n"
                             "Canal=0\nListe des etats\ns0 | n C5 |\nfin\nListe des transitions\nfin\n"
                             "Canal=1\nListe des etats\ns0 | n D5 |\nfin\nListe des transitions\ns0->s0 1\nfin\n";
    // Graph 0 has no transition out of s0, so it plays one C5 and stops. Graph 1 loops on s0 and
    // plays D5 three times up to t_final 3.
    const auto evs = Run(text);
    EXPECT_NE(cap.out().find("Attention!!: pas de transition possible pour le graphe 1 a partir de la position iv=0\n"),
              std::string::npos);
    EXPECT_EQ(Keys_on(evs), (std::vector<int>{ 60, 62, 62, 62 }));
}

TEST_F(Composer, TheDrawFollowsTheWeights)
{
    // From s0: s1 with 0.25, s2 with 0.75; draws of 0.249 and 0.25.
    Script_draws(m, { 249, 0, 250, 0 });
    const auto evs = Run(One_graph(7.9, "s0 | n C5 |\ns1 | n D5 |\ns2 | n E5 |\n",
                                   "s0->s1 1\ns0->s2 3\ns1->s0 1\ns2->s0 1\n"));
    EXPECT_EQ(Keys_on(evs), (std::vector<int>{ 60, 62, 60, 64, 60, 62, 60, 64 }));
}

TEST_F(Composer, GraphsFarAheadWaitForTheOthers)
{
    m.opt_tie = 0;
    // verbose makes each run of a graph print a line, and these lines give the order in which the
    // graphs run.
    m.verbose = 1;
    const std::string text = "t_final = 3\nNg = 2\n"
                             "Canal=0\nListe des etats\ns0 | r 1 | n C5 |\nfin\nListe des transitions\ns0->s0 1\nfin\n"
                             "Canal=1\nListe des etats\ns0 | n D5 0.25 |\nfin\nListe des transitions\ns0->s0 1\nfin\n";
    Run(text);
    const std::string out = cap.out();
    // Graph 0 runs first at 0.1, then only graph 1 until it has caught up.
    const char* run0 = "markov, graph ig=0 Etat interne: i_in=0";
    const size_t first = out.find(run0);
    const size_t second = out.find(run0, first + 1);
    ASSERT_NE(second, std::string::npos);
    size_t ones = 0;
    for (size_t p = out.find("markov, graph ig=1", first); p < second; p = out.find("markov, graph ig=1", p + 1))
        ++ones;
    // Graph 0's first run takes it from 0.1 to 2.1 (r 1, then C5 of one pulse). Graph 1's runs of
    // 0.25 each need eight to reach it: 0.1 + 8 × 0.25 = 2.1.
    EXPECT_EQ(ones, 8u);
}

TEST_F(Composer, UnknownInstructionsAndCommentsAreSkipped)
{
    // A "#" instruction is skipped without a word; "Hello there" is reported by its first word
    // only, and the C5 after both still plays.
    const auto evs = Run(One_graph(1, "s0 | # a remark | Hello there | n C5 |\n", ""));
    EXPECT_EQ(Keys_on(evs), (std::vector<int>{ 60 }));
    EXPECT_NE(cap.out().find("The following instruction is not known:Hello\n"), std::string::npos);
}

TEST_F(Composer, SustainAndChannelInstructions)
{
    // The callback captures nothing, so it records into a static, cleared first since a static
    // outlives the test.
    static std::string refreshed;
    refreshed.clear();
    markov_links.refresh_widget = [](Markov&, const char* binding) { refreshed += binding; };
    const auto evs = Run(One_graph(1, "s0 | Sus 1 | Ch 9 | n C5 |\n", ""));
    // markov_links is shared by every test, so the callback is taken out before any expectation
    // can end the test.
    markov_links.refresh_widget = nullptr;
    EXPECT_EQ(refreshed, "Markov_opt_sus");
    EXPECT_EQ(m.opt_sus.load(), 1);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].ch, 9);
}

TEST_F(Composer, StoppingEndsTheCompositionAtItsNextPass)
{
    // Loop_composer is called directly, and not through Compose, which would store 1 over the stop
    // state set here.
    ASSERT_TRUE(m.Read_definition(One_graph(100, "s0 | n C5 |\n")));
    m.etat_composer = 2;
    m.composer_running = true;
    m.Loop_composer();
    EXPECT_TRUE(Events(m).empty());
    EXPECT_EQ(m.etat_composer.load(), 2);
}

// Instructions that cannot be played: each is reported and skipped, and the
// composition goes on with the next one.
TEST_F(Composer, MalformedInstructionsAreSkippedWithAMessage)
{
    struct Case {
        const char* instruction;
        const char* message;
        // 0.1 when the instruction takes no time; 1.1 when a note that cannot sound keeps its one
        // pulse as silence.
        double next;     // date of the note C5 that follows it
        size_t others;   // events besides that note's two
    };
    const Case cases[] = {
        // A test that cannot be made is false: the rest skips past the r 1.
        { "?t/0 1 | r 1", "not a test of t or tloc", 0.1, 0 },
        { "?x==1 1 | r 1", "not a test of t or tloc", 0.1, 0 },
        { "?t==1 x | r 1", "not a test of t or tloc", 0.1, 0 },
        { "N 0 1", "not positive", 0.1, 0 },
        { "N 1 -3", "not positive", 0.1, 0 },
        { "N a b", "no fraction", 0.1, 0 },
        { "N 3", "no fraction", 0.1, 0 },
        { "M 0 0", "not a positive fraction", 0.1, 0 },
        { "Mn (1) | M 2147483647 2147483646", "too large", 0.1, 1 },
        { "Nn 0;1", "no lattice vector", 0.1, 0 },
        { "Nn (1;x)", "no lattice vector", 0.1, 0 },
        { "Mn", "no lattice vector", 0.1, 0 },
        { "n H4", "is not a note in markov", 0.1, 0 },
        { "n C#", "is not a note name", 0.1, 0 },
        { "n", "no note name", 0.1, 0 },
        { "n C5 loud", "no velocity", 0.1, 0 },
        { "n C5 100 long", "no velocity", 0.1, 0 },
        { "n C5 100 1e308 | T 1e10", "too long", 0.1, 0 },
        { "T", "no pulse", 0.1, 0 },
        { "T nan", "no pulse", 0.1, 0 },
        { "r x", "no duration", 0.1, 0 },
        { "r 1e309", "no duration", 0.1, 0 },
        { "Sus", "no whole number", 0.1, 0 },
        { "Ch", "no MIDI channel", 0.1, 0 },
        { "Ch 16", "no MIDI channel", 0.1, 0 },
        { "Ch -1", "no MIDI channel", 0.1, 0 },
        { "SetRef 60", "no key and pitch", 0.1, 0 },
        { "Midi 90 zz", "not hexadecimal", 0.1, 0 },
        { "<", "no chord", 0.1, 0 },
        // Keys outside the MIDI keys: no note, its time kept as silence.
        { "N 1000 1", "is not a MIDI key", 1.1, 0 },
        { "n Cb0", "is not a MIDI key", 1.1, 0 },
        // Played as 1/1, as the fraction of a vector that is too long.
        { "Nn (0;0;0;0;0;0;0;0;1)", "size of L_n is too big", 1.1, 2 },
    };
    m.opt_tie = 0;
    for (const Case& c : cases) {
        // A Capture of its own for each case, so a message is looked for only in what that case
        // printed, on either stream.
        Capture mine;
        const auto evs = Run(One_graph(0.5, std::string("s0 | ") + c.instruction + " | n C5 |\n", ""));
        const std::string said = mine.out() + mine.err();
        EXPECT_NE(said.find(c.message), std::string::npos) << c.instruction << ":\n" << said;
        size_t others = 0;
        bool found = false;
        for (const Midi_event& e : evs) {
            if (e.type == 1 && e.id_midi == 60 && e.vol > 0) {
                found = true;
                EXPECT_NEAR(e.t, c.next, 1e-9) << c.instruction;
            } else if (!(e.type == 1 && e.id_midi == 60)) {
                ++others;
            }
        }
        EXPECT_TRUE(found) << c.instruction << ": " << Text_of(evs);
        EXPECT_EQ(others, c.others) << c.instruction;
    }
}

TEST_F(Composer, ConditionalCountsStayWithinTheState)
{
    for (const char* state : { "s0 | ?t==0 1000 | n C5 |\n", "s0 | ?t==1 1000 | n C5 |\n",
                               "s0 | ?t==0 -5 | n C5 |\n", "s0 | ?t==1 -5 | n C5 |\n",
                               "s0 | ?t==0 2147483647 | n C5 |\n", "s0 | ?t==1 2147483647 | n C5 |\n" }) {
        // With t_final 0.5 the state runs once. Skip counts of 1000, -5 and 2147483647 must leave
        // at most C5's two events.
        const auto evs = Run(One_graph(0.5, state, ""));
        EXPECT_LE(evs.size(), 2u) << state;
    }
}

TEST_F(Composer, StatesThatTakeNoTimeEndWithTheClock)
{
    const auto evs = Run(One_graph(0.2, "s0 | # nothing to play |\n"));
    EXPECT_TRUE(evs.empty());
    // One short pause per empty pass, until the clock passes the end.
    const auto waits = clock->Waits();
    // t_final 0.2 bounds the number of passes: at least 100 waits and at most 1000.
    EXPECT_GE(waits.size(), 100u);
    EXPECT_LE(waits.size(), 1000u);
}

TEST_F(Composer, TheListIsCappedWhileNobodyPlaysIt)
{
    m.max_liste = 50;
    // Each run of the state adds two messages, so the test lets the list end up to one run past
    // the cap of 50.
    const auto evs = Run(One_graph(1, "s0 | Midi 90 3C 40 | Midi 80 3C 00 |\n"));
    EXPECT_GE(evs.size(), 50u);
    EXPECT_LE(evs.size(), 52u);
}

TEST_F(Composer, ABackwardPulseDoesNotHang)
{
    // Only that the composition ends and leaves events is checked, not where they land.
    const auto evs = Run(One_graph(0.5, "s0 | T -1 | n C5 | r 1 | N 3 2 |\n"));
    EXPECT_FALSE(evs.empty());
}

// A negative duration moves the date back, and its note still ends one
// duration after it starts: its note-off never comes first.
TEST_F(Composer, ANoteOfNegativeDurationEndsAfterItStarts)
{
    for (const char* state : { "s0 | T -1 | n C5 |\n", "s0 | n C5 100 -2 |\n", "s0 | Nn (0;1) 100 -1 |\n",
                               "s0 | T -0.5 | < n C5, n E5 > |\n" }) {
        SCOPED_TRACE(state);
        const auto evs = Run(One_graph(3, state));
        ASSERT_FALSE(evs.empty());
        std::map<int, int> sounding;
        // sounding counts each key's open notes. An end that finds none open fails with its date.
        for (const Midi_event& e : evs)
            if ((e.type == 1 || e.type == 4) && e.vol == 0)
                EXPECT_GT(sounding[e.id_midi]--, 0) << "key " << e.id_midi << " ends at " << e.t << " before it starts";
            else if (e.type == 1 || e.type == 4)
                ++sounding[e.id_midi];
    }
}
