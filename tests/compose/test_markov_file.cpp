// The instruction file: what a reading keeps, and what it refuses.
#include <cmath>

#include "compose_fixture.h"
#include "common/capture.h"

namespace {

// The reading takes numbers after the signs of equality, ignores text after each marker on its
// line, and closes a list at a line that starts with fin, so final and fin des transitions also
// close it. Graph 1 lists its states out of order.
const char* const two_graphs = R"(A composition for two voices
Total duration t_final = 10
Number of graphs Ng = 2

Graph 1: the states in any order
Canal= 0
Liste des etats  (the rest of this line is free)
s2 | n E5 |
s0 | T 0.5 | n C5 100 1 | r 1 |
s1 | n D5 80 |
fin
Liste des transitions
s0->s1 1
s1->s0 1
s1->s1 2
s1->s2 1
s2->s0 2
s2->s0 4
fin des transitions, and a remark
Graph 2
Canal= 1
Liste des etats
s0 | n G4 |
final
Liste des transitions
s0->s0 3
fin
)";

using Column = std::vector<double>;

// M is indexed by target state, then source state, so column i holds the weights of the
// transitions leaving state i.
Column Column_of(const Graph& g, size_t i)
{
    Column c;
    for (const auto& row : g.M)
        c.push_back(row[i]);
    return c;
}

} // namespace

// s1 has weights 1, 2 and 1 to s0, s1 and s2, which add to 4, so its column is .25, .5, .25.
TEST(MarkovFile, TwoGraphsTakeTheirStatesInNumberOrderAndNormalisedColumns)
{
    Markov m;
    Capture quiet;
    ASSERT_TRUE(m.Read_definition(two_graphs));
    EXPECT_EQ(m.t_final, 10.0);
    ASSERT_EQ(m.Ng, 2);
    ASSERT_EQ(m.pg.size(), 2u);

    const Graph& g = m.pg[0];
    EXPECT_EQ(g.ch, 0);
    using States = std::vector<std::vector<std::string>>;
    // States are sorted by their number, each instruction is trimmed, and the text between bars is
    // split into one string per instruction.
    EXPECT_EQ(g.L_etats, (States{ { "T 0.5", "n C5 100 1", "r 1" }, { "n D5 80" }, { "n E5" } }));
    EXPECT_EQ(Column_of(g, 0), (Column{ 0, 1, 0 }));
    EXPECT_EQ(Column_of(g, 1), (Column{ .25, .5, .25 }));
    // The later line for s2->s0 replaces the earlier one.
    EXPECT_EQ(Column_of(g, 2), (Column{ 1, 0, 0 }));
    // One visit count per state, all starting at zero.
    EXPECT_EQ(g.L_visits, (std::vector<int>{ 0, 0, 0 }));

    const Graph& h = m.pg[1];
    EXPECT_EQ(h.ch, 1);
    EXPECT_EQ(h.L_etats, (States{ { "n G4" } }));
    EXPECT_EQ(Column_of(h, 0), (Column{ 1 }));
}

// A weight counts by its absolute value: s1 has 1 + 1 + |-2| = 4, so its column is .25, .25, -.5.
// s2 has no transition, so its column stays all zero.
TEST(MarkovFile, WeightsCountByTheirSizeAndAStateWithoutTransitionKeepsAZeroColumn)
{
    Markov m;
    Capture quiet;
    ASSERT_TRUE(m.Read_definition(One_graph(5, "s0 | r 1 |\ns1 | r 1 |\ns2 | r 1 |\ns3 | r 1 |\n",
                                            "s0->s1 2\ns0->s2 2\ns1->s0 1\ns1->s2 1\ns1->s3 -2\n")));
    const Graph& g = m.pg[0];
    EXPECT_EQ(Column_of(g, 0), (Column{ 0, .5, .5, 0 }));
    EXPECT_EQ(Column_of(g, 1), (Column{ .25, 0, .25, -.5 }));
    EXPECT_EQ(Column_of(g, 2), (Column{ 0, 0, 0, 0 }));
}

// The echo shows the raw line, then the state without its empty instruction. Graphs are counted
// from 1.
TEST(MarkovFile, VerboseReadingTellsWhatItRead)
{
    Markov m;
    m.verbose = 1;
    Capture cap;
    ASSERT_TRUE(m.Read_definition(One_graph(3, "s0 | n C5 |  |\n")));
    const std::string out = cap.out();
    for (const char* line : { "Duree totale t_final=3\n", "Nbre de graphes Ng=1\n", "Lecture du graphe:1\n",
                              " Canal =0\n", "ligne=s0 | n C5 |  |\n", "Nbre de sommets n=1\n", "s1 = | n C5 | \n",
                              "s0->s0 p=1\n", "markov, fin de lecture\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

// C5 is 60, so C0 is 0, and Cb0 gives -1 with no error. Sharps and flats meet: C#4 and Db4 are
// both 49. Any name that cannot be read gives bad_note_name and a message.
TEST(MarkovFile, NoteNames)
{
    struct Case {
        const char* name;
        int key;
        const char* err;
    };
    const Case cases[] = {
        { "C5", 60, "" },
        { "A4", 57, "" },
        { "C#4", 49, "" },
        { "Db4", 49, "" },
        { "B9", 119, "" },
        { "Cb0", -1, "" },
        { "H4", bad_note_name, "error c='H' is not a note in markov\n" },
        { "Cx4", bad_note_name, "error d='x' is not #,b in markov\n" },
        { "", bad_note_name, "is not a note name" },
        { "C", bad_note_name, "is not a note name" },
        { "C#", bad_note_name, "is not a note name" },
    };
    for (const Case& c : cases) {
        Capture cap;
        EXPECT_EQ(convert_name_midi_to_key(c.name), c.key) << c.name;
        // An empty err means the name must pass without any message.
        if (c.err[0] == '\0')
            EXPECT_EQ(cap.err(), "") << c.name;
        else
            EXPECT_NE(cap.err().find(c.err), std::string::npos) << c.name << ": " << cap.err();
    }
}

// The first reading gives two graphs; the second file does not exist, and what the first reading
// left must stay.
TEST(MarkovFile, AFileThatCannotBeOpenedLeavesTheEarlierGraphs)
{
    Temp_dir dir;
    Markov m;
    m.nom_fichier_markov = dir.Write("a.markov", two_graphs);
    Capture cap;
    m.Lecture_definition_markov();
    ASSERT_EQ(m.Ng, 2);
    m.nom_fichier_markov = (dir.path / "missing.markov").string();
    m.Lecture_definition_markov();
    EXPECT_EQ(m.Ng, 2);
    EXPECT_EQ(m.t_final, 10.0);
    EXPECT_EQ(m.pg[1].ch, 1);
    EXPECT_NE(cap.err().find(" Error in markov, File:" + m.nom_fichier_markov + ", can not be opened.\n"),
              std::string::npos);
    EXPECT_NE(cap.out().find("######################\nMarkov::Lecture_definition_markov()\n######################\n"),
              std::string::npos);
}

// Files that hold less, or other, than they should: the reading takes what
// it can, says what it left, and never fails on them.
TEST(MarkovFile, MalformedFilesAreReadAsFarAsTheyGo)
{
    // Each case gives the counts expected after the reading and a piece of the message, or an
    // empty one when nothing is checked.
    struct Case {
        const char* what;
        std::string text;
        int Ng;               // after the reading
        std::vector<size_t> states;  // per graph
        const char* message;  // on standard error
    };
    // 300 states, above the cap of 256, so the reading keeps only the first 256.
    std::string many_states;
    for (int i = 0; i < 300; ++i)
        many_states += "s" + std::to_string(i) + " | r 1 |\n";
    // Numbers follow a bare sign of equality, since the reading needs no names before them. A
    // count of two billion graphs is cut to 64, then to the single graph the file holds.
    const std::vector<Case> cases = {
        { "no fin at the end of the file", "=3\n=1\nCanal=0\nListe des etats\ns0 | n C5 |\ns1 | n D5 |", 1, { 2 },
          "has no \"fin\" line" },
        { "a transition to a state that does not exist", One_graph(3, "s0 | n C5 |\n", "s0->s5 1\ns0->s0 1\n"), 1,
          { 1 }, "has no state 5" },
        { "a transition from a state that does not exist", One_graph(3, "s0 | n C5 |\n", "s-1->s0 1\n"), 1, { 1 },
          "has no state -1" },
        { "a weight that is not a number", One_graph(3, "s0 | n C5 |\n", "s0->s0 nan\ns0->s0 x\n"), 1, { 1 },
          "is not a number" },
        { "a transition line without states", One_graph(3, "s0 | n C5 |\n", "0 -> 0 1\n"), 1, { 1 },
          "not a transition" },
        { "more graphs promised than written", "=3\n=5\nCanal=0\nListe des etats\ns0 | r 1 |\nfin\n", 1, { 1 },
          "Ng=5 but the file holds 1 graphs" },
        { "numbers that are not numbers", "t_final = soon\nNg = two\n", 0, {}, "is not a number" },
        { "a count of graphs far too large", "=3\n=2000000000\nCanal=0\nListe des etats\nfin\n", 1, { 0 },
          "only the first 64" },
        { "a state line without a number", One_graph(3, "s | n C5 |\nno state here\ns0 | n D5 |\n"), 1, { 1 },
          "no state number" },
        { "a state line without bars", One_graph(3, "s0 n C5\n"), 1, { 1 }, "" },
        { "blank lines and empty instructions", One_graph(3, "\n  \ns0 | | n C5 |   |\n"), 1, { 1 }, "" },
        { "more states than a graph may hold", One_graph(3, many_states), 1, { 256 }, "more than 256 states" },
        { "a state count in the millions",
          "=3\n=1\nCanal=0\nListe des etats\ns99999999999 | r 1 |\nfin\n", 1, { 0 }, "no state number" },
        { "no markers at all", "just some text", 0, {}, "" },
        { "the state list's marker missing", "=3\n=1\nCanal=0\n", 0, {}, "has no \"Liste des etats\"" },
    };
    for (const Case& c : cases) {
        Markov m;
        Capture cap;
        // Every case reads as a success, even one that keeps nothing.
        EXPECT_TRUE(m.Read_definition(c.text)) << c.what;
        EXPECT_EQ(m.Ng, c.Ng) << c.what;
        ASSERT_EQ(m.pg.size(), c.states.size()) << c.what;
        for (size_t g = 0; g < c.states.size(); ++g) {
            EXPECT_EQ(m.pg[g].L_etats.size(), c.states[g]) << c.what;
            // The matrix has one row per state that was kept, even when the state list was cut
            // short.
            EXPECT_EQ(m.pg[g].M.size(), c.states[g]) << c.what;
        }
        // An empty message means only the counts are checked.
        if (c.message[0] != '\0')
            EXPECT_NE(cap.err().find(c.message), std::string::npos) << c.what << ":\n" << cap.err();
    }
}

// A channel outside 0..15, or one that is not a number, refuses the whole reading. The first text
// has a valid graph before Canal=16, yet the composer keeps what it read before.
TEST(MarkovFile, ABadChannelOrAFileTooBigLeavesTheComposerAsItWas)
{
    Temp_dir dir;
    const std::vector<std::string> refused = {
        "=3\n=2\nCanal=0\nListe des etats\ns0 | r 1 |\nfin\nListe des transitions\nfin\nCanal=16\n",
        "=3\n=1\nCanal=-1\n",
        "=3\n=1\nCanal= none\n",
    };
    for (const std::string& text : refused) {
        Markov m;
        Capture cap;
        ASSERT_TRUE(m.Read_definition(two_graphs));
        EXPECT_FALSE(m.Read_definition(text)) << text;
        EXPECT_EQ(m.Ng, 2);
        EXPECT_EQ(m.t_final, 10.0);
        EXPECT_NE(cap.err().find("is not a MIDI channel 0..15"), std::string::npos) << cap.err();
    }
    Markov m;
    Capture cap;
    // Two megabyte-sized blocks of padding would be needless: 1 << 20 spaces push the file past
    // the size limit, which two_graphs alone stays under. A fresh composer then keeps zero graphs.
    m.nom_fichier_markov = dir.Write("big.markov", std::string(two_graphs) + std::string(1 << 20, ' '));
    m.Lecture_definition_markov();
    EXPECT_EQ(m.Ng, 0);
    EXPECT_NE(cap.err().find("is larger than"), std::string::npos);
}

// Either a nonzero etat_composer or a running composer thread refuses a new reading.
TEST(MarkovFile, NoReadingWhileACompositionRuns)
{
    Markov m;
    Capture cap;
    ASSERT_TRUE(m.Read_definition(two_graphs));
    m.etat_composer = 1;
    EXPECT_FALSE(m.Read_definition(One_graph(3, "s0 | n C5 |\n")));
    m.etat_composer = 0;
    m.composer_running = true;
    EXPECT_FALSE(m.Read_definition(One_graph(3, "s0 | n C5 |\n")));
    m.composer_running = false;
    EXPECT_EQ(m.Ng, 2);
    EXPECT_NE(cap.out().find("a composition is running"), std::string::npos);
}

TEST(MarkovFile, TheDefaultFileLiesInTheHomeFolder)
{
    // HOME is saved here and restored or removed at the end, so the other tests see it unchanged.
    const char* old = std::getenv("HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("HOME", "/root", 1);
    EXPECT_EQ(Default_markov_file(), "/root/quorvel/params_markov/test_change_notes.markov");
    // A new composer takes the same default path as its file name.
    EXPECT_EQ(Markov().nom_fichier_markov, "/root/quorvel/params_markov/test_change_notes.markov");
    if (old != nullptr)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}
