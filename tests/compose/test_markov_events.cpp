// The event list: date order, arrival order among equal dates, and the tie
// that lets a note go on into the next one of the same key.
#include "compose_fixture.h"
#include "common/capture.h"

namespace {

// A composer with `n` graphs on channels 0, 1, ... and nothing read.
struct Events_fixture : ::testing::Test {
    // Each test gets a fresh composer with an empty event list, so no event carries over from
    // another test.
    Markov m;
    void SetUp() override
    {
        // Three graphs, so a test can set a note of graph 0 against one of graph 1 on another
        // channel, or on the same channel.
        m.pg.resize(3);
        for (size_t g = 0; g < m.pg.size(); ++g) {
            // Graph g plays on channel g unless a test changes it, as
            // GraphsTieOnlyWhenTheyPlayIntoTheSameInstances does for graph 1.
            m.pg[g].ch = static_cast<int>(g);
            // The builders stamp each event with a tloc taken from L_visits
            // (BuildersTakeTheirGraphsFields sets { 0, 3 } and gets 3), so every graph starts with
            // one entry.
            m.pg[g].L_visits = { 0 };
        }
    }
    // A note of one second of `key` at `date` in graph `ig`, as the note
    // instruction builds it.
    void Note(int ig, double date, int key = 60, int type = 1)
    {
        // The builders take the date from the graph, not from an argument, so it is set before
        // each call.
        m.pg[static_cast<size_t>(ig)].date = date;
        // Type 1 places a note by key; any other type places one by fraction 3/2, which the list
        // prints as type 4 with a/b=3/2.
        if (type == 1)
            m.Rajoute_Note_a_liste_midi(ig, 0, 0, key, 1.0, 100);
        else
            m.Rajoute_Note_fraction_a_liste_midi(ig, 0, 0, key, 1.0, 3, 2, 100);
    }
    // Always on graph 0; such events show as kind 8 in the text of the list.
    void Change_at(double date)
    {
        m.pg[0].date = date;
        m.Rajoute_ChangeNote_a_liste_midi(0, 0, 0);
    }
};

} // namespace

// Inserted at 1, 3, 2, then a kind 6 at 2, then 0.5: the list sorts by date, and at 2 the kind 8
// stays before the kind 6 because it arrived first.
TEST_F(Events_fixture, EventsKeepDateOrderAndArrivalOrderAmongEqualDates)
{
    for (double t : { 1.0, 3.0, 2.0 })
        Change_at(t);
    m.pg[0].date = 2.0;
    m.Rajoute_SetRef_a_liste_midi(0, 0, 1, 62, 62.5);
    Change_at(0.5);
    EXPECT_EQ(Text_of(Events(m)), "kind 8 @0.5, kind 8 @1, kind 8 @2, kind 6 @2, kind 8 @3");
}

// Date, n_transitions, tloc and channel come from graph 1; ig, i_etat and the third argument
// (i_in) come from the call. Both events share date 4.5, so they keep the order of the calls.
TEST_F(Events_fixture, BuildersTakeTheirGraphsFields)
{
    m.pg[1].date = 4.5;
    m.pg[1].n_transitions = 7;
    m.pg[1].L_visits = { 0, 3 };
    std::vector<unsigned char> bytes = { 0x90, 0x40, 0x50 };
    m.Rajoute_Midi_a_liste_midi(1, 1, 2, bytes);
    m.Rajoute_Modulation_fraction_a_liste_midi(1, 1, 3, 5, 4);
    const auto evs = Events(m);
    ASSERT_EQ(evs.size(), 2u);
    for (const Midi_event& e : evs) {
        EXPECT_EQ(e.t, 4.5);
        EXPECT_EQ(e.n_transitions, 7);
        EXPECT_EQ(e.tloc, 3);
        EXPECT_EQ(e.ch, 1);
        EXPECT_EQ(e.ig, 1);
        EXPECT_EQ(e.i_etat, 1);
    }
    EXPECT_EQ(evs[0].type, 2);
    EXPECT_EQ(evs[0].raw, bytes);
    EXPECT_EQ(evs[1].type, 5);
    EXPECT_EQ(evs[1].a, 5);
    EXPECT_EQ(evs[1].b, 4);
    EXPECT_EQ(evs[1].i_in, 3);
}

// With ties, the off at 1 and the second note's on at 1 both go, leaving one note from 0 to 2.
TEST_F(Events_fixture, ANoteStartingWhereTheSameNoteEndsGoesOnIntoIt)
{
    m.opt_tie = 1;
    Note(0, 0.0);
    Note(0, 1.0);
    EXPECT_EQ(Text_of(Events(m)), "on 60 @0, off 60 @2");
}

TEST_F(Events_fixture, WithoutTiesBothNotesKeepTheirEvents)
{
    m.opt_tie = 0;
    Note(0, 0.0);
    Note(0, 1.0);
    EXPECT_EQ(Text_of(Events(m)), "on 60 @0, off 60 @1, on 60 @1, off 60 @2");
}

// A tie needs the same event type, key and channel; each case breaks one of these.
TEST_F(Events_fixture, OnlyANoteOffOfTheSameKindKeyAndPlaceTies)
{
    struct Case {
        const char* what;
        int ig2;
        int key2;
        int type2;
        std::string expected;
    };
    const Case cases[] = {
        { "another key", 0, 62, 1, "on 60 @0, off 60 @1, on 62 @1, off 62 @2" },
        { "a note by fraction after a note by key", 0, 60, 4, "on 60 @0, off 60 @1, on 60 @1, off 60 @2" },
        // Graph 1 plays on channel 1: the note of channel 0 must keep its end.
        { "another channel", 1, 60, 1, "on 60 @0, off 60 @1, on 60 @1, off 60 @2" },
    };
    for (const Case& c : cases) {
        // Each case starts from an empty list, so only its own two notes are compared.
        m.liste_event_midi.clear();
        m.opt_tie = 1;
        Note(0, 0.0);
        Note(c.ig2, 1.0, c.key2, c.type2);
        EXPECT_EQ(Text_of(Events(m)), c.expected) << c.what;
    }
}

// Graph 1 shares channel 0 with graph 0, yet the routing still decides whether the notes tie.
TEST_F(Events_fixture, GraphsTieOnlyWhenTheyPlayIntoTheSameInstances)
{
    m.opt_tie = 1;
    m.pg[1].ch = 0;
    // Identity routing: graph 1 plays into another instance.
    Note(0, 0.0);
    Note(1, 1.0);
    EXPECT_EQ(Text_of(Events(m)), "on 60 @0, off 60 @1, on 60 @1, off 60 @2");

    m.liste_event_midi.clear();
    // Each graph now also plays into the other's instance, so the two notes tie.
    m.routing[1][0] = 1;
    m.routing[0][1] = 1;
    Note(0, 0.0);
    Note(1, 1.0);
    EXPECT_EQ(Text_of(Events(m)), "on 60 @0, off 60 @2");
    // The off that is kept is the second note's, so it belongs to graph 1.
    EXPECT_EQ(Events(m).back().ig, 1);
}

// Two note-ons at the same date and key both stay; only an off followed by an on is merged.
TEST_F(Events_fixture, ANoteOnNeverTiesWithANoteOn)
{
    m.opt_tie = 1;
    m.opt_sus = 1;
    Note(0, 0.0);
    Note(0, 0.0);
    EXPECT_EQ(Text_of(Events(m)), "on 60 @0, on 60 @0");
}

// With sustain a note adds only its note-on, so the list holds the two ons and no off.
TEST_F(Events_fixture, WithSustainANoteIsOneEvent)
{
    m.opt_sus = 1;
    Note(0, 0.0);
    Note(0, 0.5, 64, 4);
    EXPECT_EQ(Text_of(Events(m)), "on 60 @0, on 64 @0.5");
}

// A note of one second by fraction prints as an on at 0 and an off at 1 with vol=0.
TEST_F(Events_fixture, TheListPrintsOneLinePerEvent)
{
    m.opt_tie = 0;
    Note(0, 0.0, 60, 4);
    Capture cap;
    m.Affiche_liste_event_midi();
    EXPECT_EQ(cap.out(), "         Liste avec 2 elements\n"
                         "        |  t=0, type=4, a/b=3/2, vol=100, id=60\n"
                         "        |  t=1, type=4, a/b=3/2, vol=0, id=60\n");
}

// The verbose text names the removed note-off at t=1, which is what the tie removes.
TEST_F(Events_fixture, VerboseInsertionTellsTheTie)
{
    m.verbose = 1;
    Capture cap;
    Note(0, 0.0);
    Note(0, 1.0);
    const std::string out = cap.out();
    for (const char* line : { "Rajoute event midi: note..\n", "        C'est le  premier placement..\n",
                              "         markov, Tie: We remove note: type = 1 t=1 id=60 vol=0\n",
                              "       test = 1\n", "     Nouvelle liste:\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line;
}
