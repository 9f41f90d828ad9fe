// The six chord memories: their text, save and load through the manager's
// replay, the files refused, and the editor's buttons that reach them.
#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>

#include "hub/chord_files.h"
#include "hub_fixture.h"
#include "tuning/note_output.h"
#include "temp_home.h"
#include "tuning/STL.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

// The clock stands on 22 February 2024, noon local time, while the object lives.
struct Fixed_date {
    Fixed_date()
    {
        // The unary plus turns the captureless lambda into a plain function pointer for the clock
        // hook, so a save writes this fixed day and its text matches one_leader.
        Set_date_clock(+[] {
            std::tm tm {};
            tm.tm_year = 2024 - 1900;
            tm.tm_mon = 1;
            tm.tm_mday = 22;
            tm.tm_hour = 12;
            // A value of -1 lets mktime decide daylight saving for the local zone, so the time
            // stays at noon in any season.
            tm.tm_isdst = -1;
            return std::chrono::system_clock::from_time_t(std::mktime(&tm));
        });
    }
    // The hook is put back to null, so later tests read the real clock.
    ~Fixed_date() { Set_date_clock(nullptr); }
};

// A note as the chord keeps it: where it came from and its absolute lattice point.
struct Held {
    // Taken from each held note: its input channel, key and velocity, and L, its lattice vector
    // plus the current reference.
    int ch_in, key_in, vel;
    std::vector<int> L;
    bool operator==(const Held&) const = default;
    // Ordered by channel and key only; Sounding sorts with this order so that two chords compare
    // equal whatever order their notes were held in, while == still compares every field.
    bool operator<(const Held& o) const { return std::tie(ch_in, key_in) < std::tie(o.ch_in, o.key_in); }
};

// Lets gtest print a Held in failure messages.
std::ostream& operator<<(std::ostream& os, const Held& h)
{
    os << h.ch_in << "/" << h.key_in << " v" << h.vel << " (";
    for (int x : h.L)
        os << x << ' ';
    return os << ")";
}

// The numbered operations, as the buttons and pads call them.
using Manager_action = void (*)(Manager&);
// Entry k calls memory k + 1, so loops can index memories from 0.
constexpr Manager_action saves[] = {
    [](Manager& m) { m.Save_list_notes_1(); }, [](Manager& m) { m.Save_list_notes_2(); },
    [](Manager& m) { m.Save_list_notes_3(); }, [](Manager& m) { m.Save_list_notes_4(); },
    [](Manager& m) { m.Save_list_notes_5(); }, [](Manager& m) { m.Save_list_notes_6(); },
};
constexpr Manager_action loads[] = {
    [](Manager& m) { m.Load_list_notes_1(); }, [](Manager& m) { m.Load_list_notes_2(); },
    [](Manager& m) { m.Load_list_notes_3(); }, [](Manager& m) { m.Load_list_notes_4(); },
    [](Manager& m) { m.Load_list_notes_5(); }, [](Manager& m) { m.Load_list_notes_6(); },
};

std::string Read(const juce::File& f) { return f.loadFileAsString().toStdString(); }

class Chord_files_test : public Processor_test {
protected:
    // The manager's timer is stopped, so the manager loop runs only when a test calls Tick and
    // every step happens in a known order.
    void SetUp() override
    {
        p = New_processor();
        p->Stop_manager_timer();
        m = p->manager;
    }
    void Tick() { m->Loop_manager(); }
    // The queued messages reach the processor, and its notes the editor side.
    void Replay()
    {
        Play(*p, {});
        Tick();
    }
    std::vector<Held> Sounding()
    {
        std::vector<Held> out;
        for (const Note& n : p->quorvel->L_notes)
            out.push_back({ n.ch_in, n.key_in, n.vel, n.L_n + p->quorvel->Ln_min });
        std::sort(out.begin(), out.end());
        return out;
    }
    Messages Queued()
    {
        std::lock_guard<std::mutex> lock(m->mtx_L_midi_messages);
        // The queue is copied under its lock, and Without_load_marks leaves out the load markers,
        // so only the chord's own messages are compared.
        return Without_load_marks(m->L_midi_messages);
    }
    void Clear_queue()
    {
        std::lock_guard<std::mutex> lock(m->mtx_L_midi_messages);
        m->L_midi_messages.clear();
    }
    bool Load_text(const std::string& text, std::string* printed = nullptr)
    {
        // The capture covers only the load, so printed holds exactly what this one parse wrote.
        Capture out;
        std::istringstream is(text);
        const bool ok = m->Load_list_notes(is);
        if (printed != nullptr)
            *printed = out.out();
        return ok;
    }

    // Members are destroyed in reverse order, so the processor goes before the temporary home it
    // was built in.
    Temp_home home;
    std::unique_ptr<Processor> p;
    Manager* m = nullptr;
};

// The text of one leader at the reference {-1, 1}, written on 22 February 2024.
const std::string one_leader = "Date: year = 2024\n month = 2\n day = 22\n\n"
                               "List of notes=\n###########################\n  LIST OF NOTES \n\nsize=1\n"
                               "-------\n ch_in=0\n key_in=60\n vel=100\n pitch_in=-1\n key_n=60\n pitch_n=60\n"
                               " L_n=vector<T>, size=1\n0\n\n dis=0\n ch_out=0\n key_out=60\n pitch_out=60\n"
                               " lead=1\n col=-65536\n\n###########################\n\n"
                               "Ln_min=vector<T>, size=2\n-1\n1\n\n";

// Replaces only the first match; a pattern that is not found fails the test instead of leaving the
// text silently unchanged.
std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

TEST_F(Chord_files_test, TheFolderHoldsSixFilesUnderTheHomeFolder)
{
    EXPECT_EQ(m->directory_name_config, home.chords().getFullPathName().toStdString());
    EXPECT_EQ(m->Chord_file_path(1), home.chords().getChildFile("list_notes_1.chord").getFullPathName().toStdString());
    EXPECT_EQ(m->Chord_file_path(6), home.chords().getChildFile("list_notes_6.chord").getFullPathName().toStdString());
}

TEST_F(Chord_files_test, AChordIsWrittenInItsExactFormat)
{
    // The fixed clock makes both the printed Write line and the date in the text predictable.
    Fixed_date date;
    Note n;
    n.vel = 100;
    n.L_n = { 0 };
    p->quorvel->L_notes = { n };
    p->quorvel->Ln_min = { -1, 1 };
    std::ostringstream os;
    {
        Capture out;
        m->Save_list_notes(os);
        EXPECT_EQ(out.out(), "Write: d/m/y = 22/2/2024\n");
    }
    EXPECT_EQ(os.str(), one_leader);

    // An empty lattice: the count 0 and the reference.
    p->quorvel->L_notes.clear();
    // With no notes, the text must still carry a count of 0 and the one-component reference.
    p->quorvel->Ln_min = { 0 };
    std::ostringstream empty;
    {
        Capture out;
        m->Save_list_notes(empty);
    }
    EXPECT_NE(empty.str().find("\n\nsize=0\n###########################\n\nLn_min=vector<T>, size=1\n0\n\n"),
              std::string::npos)
        << empty.str();
}

// Six chords in six memories, each played, saved and released; loading each in
// turn makes exactly that chord sound, from whatever sounded before.
TEST_F(Chord_files_test, EachOfTheSixMemoriesGivesBackItsChord)
{
    std::vector<std::vector<Held>> stored;
    for (int k = 0; k < 6; ++k) {
        // For memory k the keys are 55+2k, 59+3k and 62+k, e.g. 55, 59, 62 for k = 0 and 65, 74,
        // 67 for k = 5, at velocity 90+k, so no two chords are alike.
        const int keys[3] = { 55 + 2 * k, 59 + 3 * k, 62 + k };
        Messages on, off;
        for (int i = 0; i < 3; ++i) {
            // Status 0x90 + i % 2 is a note-on on channel 0 for the first and third keys and on
            // channel 1 for the second; the matching 0x80 forms are the note-offs.
            on.push_back({ static_cast<unsigned char>(0x90 + i % 2), static_cast<unsigned char>(keys[i]),
                           static_cast<unsigned char>(90 + k) });
            off.push_back({ static_cast<unsigned char>(0x80 + i % 2), static_cast<unsigned char>(keys[i]), 0 });
        }
        Play(*p, on);
        Tick();
        stored.push_back(Sounding());
        ASSERT_EQ(stored.back().size(), 3u);
        {
            Capture out;
            saves[k](*m);
        }
        ASSERT_TRUE(juce::File(m->Chord_file_path(k + 1)).existsAsFile()) << k + 1;
        Play(*p, off);
        Tick();
        // Each chord is released before the next one is played, so every memory holds only its own
        // three notes.
        ASSERT_TRUE(p->quorvel->L_notes.empty());
    }
    EXPECT_NE(stored[0], stored[1]);

    // The order is mixed and ends with memory 4 loaded twice, so one load also starts from the
    // very chord it brings back.
    for (int k : { 2, 0, 5, 1, 4, 3, 3 }) {
        SCOPED_TRACE(k + 1);
        {
            Capture out;
            loads[k](*m);
        }
        Replay();
        EXPECT_EQ(Sounding(), stored[static_cast<std::size_t>(k)]);
        // After Replay the queue must be empty, meaning the processor took in every message the
        // load had queued.
        EXPECT_TRUE(Queued().empty());
    }
}

// Loading the chord that sounds renews each note's velocity and plays nothing.
TEST_F(Chord_files_test, LoadingTheSoundingChordOnlyRenewsItsVelocities)
{
    // Two notes, 0x3C on channel 0 at velocity 0x64 and 0x40 on channel 1 at velocity 0x50, are
    // saved to memory 2 and loaded at once.
    Play(*p, Parse("90 3C 64, 91 40 50"));
    Tick();
    ASSERT_EQ(p->quorvel->L_notes.size(), 2u);
    const Note a = p->quorvel->L_notes[0], b = p->quorvel->L_notes[1];
    Capture out;
    m->Save_list_notes_2();
    m->Load_list_notes_2();
    auto byte = [](int v) { return static_cast<unsigned char>(v); };
    // For each note, two controller messages on its input channel, one carrying its output channel
    // and one its velocity, and no note-on or note-off.
    const Messages expected = { { 0xB0, 9, byte(a.ch_out) }, { 0xB0, 2, 0x64 }, { 0xB1, 9, byte(b.ch_out) }, { 0xB1, 2, 0x50 } };
    EXPECT_EQ(Hex(Queued()), Hex(expected));
}

// Loads that follow each other before a block has played the first (the
// remote map loads two memories on one tick): the last chord loaded sounds.
TEST_F(Chord_files_test, TwoLoadsInARowEndOnTheSecondChord)
{
    Capture out;
    // Memory 1 gets keys 60 and 64; memory 5 gets 60 and 67 once 64 is released and 0x43 is
    // played; then everything is released.
    Play(*p, Parse("90 3C 64, 90 40 64"));
    Tick();
    m->Save_list_notes_1();
    Play(*p, Parse("80 40 00, 90 43 50"));
    Tick();
    m->Save_list_notes_5();
    Play(*p, Parse("80 3C 00, 80 43 00"));
    Tick();
    ASSERT_TRUE(Sounding().empty());
    struct Case {
        Manager_action a, b;
        std::vector<int> keys;
    };
    const Case cases[] = {
        { loads[0], loads[0], { 60, 64 } },
        { loads[0], loads[4], { 60, 67 } },
        { loads[4], loads[0], { 60, 64 } },
    };
    for (const Case& c : cases) {
        // Both loads run before a single Replay, so the memories queue on top of each other and
        // the chord that sounds must be the second one.
        c.a(*m);
        c.b(*m);
        Replay();
        std::vector<int> keys;
        for (const Held& h : Sounding())
            keys.push_back(h.key_in);
        EXPECT_EQ(keys, c.keys);
    }
}

// A chord saved from silence releases every sounding note and plays none.
TEST_F(Chord_files_test, AnEmptyChordReleasesWhatSounds)
{
    {
        Capture out;
        // Nothing sounds yet, so memory 4 holds an empty chord.
        m->Save_list_notes_4();
    }
    Play(*p, Parse("90 3C 64, 92 43 64"));
    Tick();
    Capture out;
    m->Load_list_notes_4();
    // Each note that sounds gets a note-off followed by a controller message on its own channel,
    // and no new note is played.
    EXPECT_EQ(Hex(Queued()), "80 3C 30, B0 02 00, 82 43 30, B2 02 00");
    Replay();
    EXPECT_TRUE(p->quorvel->L_notes.empty());
}

// A stored note is replayed at the stored reference plus its vector, whatever
// the reference is now.
TEST_F(Chord_files_test, AStoredNoteIsReplayedAtItsOwnReference)
{
    // The present reference {3} differs from the stored {1, 0, 1}; the stored vector {0} added to
    // the stored reference places the note at {1, 0, 1}.
    p->quorvel->Ln_min = { 3 };
    const std::string text = Replace(one_leader, "Ln_min=vector<T>, size=2\n-1\n1\n", "Ln_min=vector<T>, size=3\n1\n0\n1\n");
    ASSERT_TRUE(Load_text(text));
    const std::vector<int> at { 1, 0, 1 };
    std::vector<int> sent = at;
    Messages expected;
    // The expected note-on is built by the same helper the manager's replay uses, at the point {1,
    // 0, 1} on channel 0, key 60, velocity 100.
    Add_STM_message_note_on(p->tuning->opt_STM_mode, 0, 60, sent, 1, 0, 60, 100, 0.0, expected);
    EXPECT_EQ(Hex(Queued()), Hex(expected));
    Replay();
    ASSERT_EQ(Sounding().size(), 1u);
    EXPECT_EQ(Sounding()[0].L, at);
}

TEST_F(Chord_files_test, TheDateDecidesWhetherAFileIsRead)
{
    struct Case {
        const char* what;
        std::string text;
        bool read;
        const char* printed;
    };
    const Case cases[] = {
        { "the day before the format", Replace(Replace(one_leader, "2024", "2022"), "month = 2\n day = 22", "month = 12\n day = 1"),
          false,
          "Error (in manager): The file is an old version, we can not read the file\n"
          " d/m/y of file          = 1/12/2022\n d/m/y of last revision = 2/12/2022\n" },
        { "the day of the format", Replace(Replace(one_leader, "2024", "2022"), "month = 2\n day = 22", "month = 12\n day = 2"),
          true, "Load: d/m/y of file          = 2/12/2022\n" },
        { "an older year", Replace(one_leader, "2024", "2021"), false, "The file is an old version" },
        { "lines before the date", "written by hand\n\n" + one_leader, true, "Load: d/m/y of file          = 22/2/2024\n" },
        { "no date", Replace(one_leader, "Date", "Data"), false,
          "Error (in manager): 'Date' is absent. We can not read the file\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The queue is cleared so that Queued().empty() tells whether this case's load queued
        // anything.
        Clear_queue();
        std::string printed;
        EXPECT_EQ(Load_text(c.text, &printed), c.read);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_EQ(Queued().empty(), !c.read);
    }
}

// Files that lost or garbled part of the chord are refused whole: the chord
// that sounds stays as it is.
TEST_F(Chord_files_test, ACutOrMalformedFileChangesNothing)
{
    Play(*p, Parse("90 3C 64, 90 43 64"));
    Tick();
    ASSERT_EQ(p->quorvel->L_notes.size(), 2u);
    // A precondition: the untouched text loads. The queue is then cleared, so any message coming
    // from a bad file below would show.
    ASSERT_TRUE(Load_text(one_leader)) << "the sounding chord would be replaced";
    Clear_queue();

    const std::pair<const char*, std::string> cases[] = {
        { "an unreadable year", Replace(one_leader, "2024", "two") },
        { "no list", Replace(one_leader, "List of notes=", "List of nodes=") },
        { "a count past the notes", Replace(one_leader, "size=1\n---", "size=2\n---") },
        { "a negative count", Replace(one_leader, "size=1\n---", "size=-1\n---") },
        { "a huge count", Replace(one_leader, "size=1\n---", "size=99999999\n---") },
        { "an input channel past 15", Replace(one_leader, " ch_in=0", " ch_in=16") },
        { "an output channel below 0", Replace(one_leader, " ch_out=0", " ch_out=-1") },
        { "a key past 127", Replace(one_leader, " key_in=60", " key_in=128") },
        { "a velocity past 127", Replace(one_leader, " vel=100", " vel=300") },
        { "a lead that is no flag", Replace(one_leader, " lead=1", " lead=7") },
        { "a pitch that is no number", Replace(one_leader, " pitch_n=60", " pitch_n=nan") },
        { "a vector past the lattice's primes", Replace(one_leader, "size=1\n0\n\n", "size=9\n0\n0\n0\n0\n0\n0\n0\n0\n0\n\n") },
        { "a component that overflows a sum", Replace(one_leader, "size=1\n0\n\n", "size=1\n2147483647\n\n") },
        { "no reference", Replace(one_leader, "Ln_min=", "Ln_max=") },
        { "a reference short of its count", Replace(one_leader, "size=2\n-1\n1\n", "size=3\n-1\n1\n") },
        { "a reference out of range", Replace(one_leader, "\n-1\n1\n\n", "\n-1\n-2000000\n\n") },
        { "binary junk", std::string("Date\0\xff\x01=\x80", 9) },
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        std::string printed;
        // Each broken file must fail, print a manager error and queue nothing.
        EXPECT_FALSE(Load_text(text, &printed));
        EXPECT_NE(printed.find("Error (in manager)"), std::string::npos) << printed;
        EXPECT_TRUE(Queued().empty());
    }

    // Cut anywhere: only a cut in the last line's white space keeps the chord.
    const std::size_t whole = one_leader.size() - 1;  // the last number's end of line
    for (std::size_t n = 0; n < one_leader.size(); ++n) {
        // Because whole is size - 1 and n stops at size - 1, only the text missing just its final
        // newline still loads; every shorter cut fails.
        const bool ok = Load_text(one_leader.substr(0, n));
        EXPECT_EQ(ok, n >= whole) << "cut at " << n << ": ..." << one_leader.substr(n > 20 ? n - 20 : 0, 20);
        if (!ok)
            EXPECT_TRUE(Queued().empty()) << n;
        Clear_queue();
    }
    // The queue was cleared after every successful load, so the two notes held since the start
    // must still be the ones that sound.
    Replay();
    EXPECT_EQ(p->quorvel->L_notes.size(), 2u);
}

// A load plays each new note at its point through the coordinates of a
// note-on, which carry -63..63 (-64 marks one that did not arrive), relative
// to a base near the chord: a point far out, by its own vector or by the
// reference, sounds exactly there, and so does a chord whose notes lie at
// most 126 apart along each coordinate; a chord spread wider is refused with
// its two outermost notes named, rather than sounding elsewhere.
TEST_F(Chord_files_test, AChordFarOutSoundsAtItsPointsAndOneSpreadTooWideIsRefused)
{
    const std::string reference = "Ln_min=vector<T>, size=2\n-1\n1\n";
    const std::string vector = " L_n=vector<T>, size=1\n0\n";
    // Notes of input channel 0 on output channels 0, 1, 2 at these absolute points.
    auto chord = [](std::vector<std::vector<int>> points) {
        std::vector<Note> notes;
        for (size_t i = 0; i < points.size(); ++i) {
            Note n;
            n.key_in = n.key_n = n.key_out = 60 + 4 * static_cast<int>(i);
            n.pitch_n = n.pitch_out = n.key_out;
            n.vel = 100;
            n.ch_out = static_cast<int>(i);
            n.L_n = points[i];
            notes.push_back(n);
        }
        std::ostringstream os;
        Write_chord_file(os, 2024, 2, 22, notes, { 0 });
        return os.str();
    };
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::vector<int>> points;  // empty: refused
    };
    // Reading off the cases: {-103, 65} plus the reference {-1, 1} sounds at {-104, 66}, and {-64,
    // 41} at {-65, 42}; the last case sets 0 against 127 on the second coordinate.
    const Case cases[] = {
        { "by the reference", Replace(one_leader, reference, "Ln_min=vector<T>, size=2\n-101\n64\n"),
          { { -101, 64 } } },
        { "by its vector", Replace(one_leader, vector, " L_n=vector<T>, size=2\n-103\n65\n"), { { -104, 66 } } },
        { "below -63", Replace(one_leader, vector, " L_n=vector<T>, size=2\n-64\n41\n"), { { -65, 42 } } },
        { "at the edge", Replace(one_leader, vector, " L_n=vector<T>, size=2\n-62\n39\n"), { { -63, 40 } } },
        { "a chord that drifted a comma a cycle", chord({ { 72, -72, 18 }, { 70, -72, 19 }, { 71, -71, 18 } }),
          { { 72, -72, 18 }, { 70, -72, 19 }, { 71, -71, 18 } } },
        { "126 apart", chord({ { 0 }, { -60, 126, -60 } }), { { 0 }, { -60, 126, -60 } } },
        { "127 apart", chord({ { 0 }, { -62, 127, -60 } }), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from silence, so the notes that sound come from this load alone.
        m->Reset_notes();
        Replay();
        ASSERT_TRUE(p->quorvel->L_notes.empty());
        std::string printed;
        const bool read = Load_text(c.text, &printed);
        EXPECT_EQ(read, !c.points.empty()) << printed;
        if (!read) {
            EXPECT_NE(printed.find("Error (in manager): note 1 of the chord (ch_in=0 key_in=60) and note 2 of the "
                                   "chord (ch_in=0 key_in=64) lie at the lattice points (0) and (-62 127 -60), 127 "
                                   "apart along the coordinate of the prime 3: a replayed chord carries its notes "
                                   "at most 126 apart. No note changes."),
                      std::string::npos)
                << printed;
            EXPECT_TRUE(Queued().empty());
            continue;
        }
        Replay();
        // Trailing zeros are dropped, so vectors of different lengths that mean the same point,
        // such as {0} and {}, compare equal.
        auto trimmed = [](std::vector<int> L) {
            while (!L.empty() && L.back() == 0)
                L.pop_back();
            return L;
        };
        std::vector<std::vector<int>> sounding, points;
        for (const Held& h : Sounding())
            sounding.push_back(trimmed(h.L));
        for (const std::vector<int>& L : c.points)
            points.push_back(trimmed(L));
        EXPECT_EQ(sounding, points);
    }
}

// A chord that no load could replay is not saved: the reason is printed and
// the chord stored before stays.
TEST_F(Chord_files_test, AChordNoLoadCanReplayIsRefusedAtTheSave)
{
    // A default note saves without trouble; its text is kept to show that the refused saves below
    // leave the file as it was.
    p->quorvel->L_notes = { Note() };
    ASSERT_TRUE(m->Save_list_notes(m->Chord_file_path(1)));
    const std::string stored = Read(juce::File(m->Chord_file_path(1)));
    Note low, high;
    low.L_n = { 0 };
    high.key_in = 64;
    // Against low's {0}, the second coordinate lies 130 apart, past the 126 a replay can carry;
    // huge's 2000000 is out of range by itself.
    high.L_n = { -64, 130, -60 };
    Note huge;
    huge.L_n = { 0, 0, 2000000 };
    const std::pair<const char*, std::vector<Note>> cases[] = {
        { "note 1 of the chord (ch_in=0 key_in=60) and note 2 of the chord (ch_in=0 key_in=64) lie at the lattice "
          "points (0) and (-64 130 -60), 130 apart along the coordinate of the prime 3: a replayed chord carries its "
          "notes at most 126 apart",
          { low, high } },
        { "note 1 of the chord (ch_in=0 key_in=60) holds a channel, key, velocity or lattice vector out of range",
          { huge } },
    };
    for (const auto& [why, notes] : cases) {
        SCOPED_TRACE(why);
        p->quorvel->L_notes = notes;
        Capture out;
        EXPECT_FALSE(m->Save_list_notes(m->Chord_file_path(1)));
        EXPECT_NE(out.out().find("Error (in manager): the chord is not saved to '" + m->Chord_file_path(1) + "': "
                                 + why + ". The file keeps what it held.\n"),
                  std::string::npos)
            << out.out();
        EXPECT_EQ(Read(juce::File(m->Chord_file_path(1))), stored);
    }
}

TEST_F(Chord_files_test, AMissingFileIsReportedAndChangesNothing)
{
    Play(*p, Parse("90 3C 64"));
    Tick();
    // A file that does not exist and a path that is a folder are both refused with the same
    // message.
    for (const juce::File& f : { home.chords().getChildFile("list_notes_3.chord"), home.chords() }) {
        Capture out;
        EXPECT_FALSE(m->Load_list_notes(f.getFullPathName().toStdString()));
        EXPECT_EQ(out.out(), "Error (in manager): we can not open the file :'" + f.getFullPathName().toStdString() + "'\n");
    }
    {
        Capture out;
        // The numbered load of an absent memory queues nothing either.
        m->Load_list_notes_3();
    }
    EXPECT_TRUE(Queued().empty());
    // With verbose set, a load also prints which file it read.
    m->verbose = 1;
    {
        Capture out;
        m->Save_list_notes_3();
        m->Load_list_notes_3();
        EXPECT_NE(out.out().find("Read parameters from file:" + m->Chord_file_path(3) + "\n"), std::string::npos);
    }
}

// A save that cannot be written says so and keeps the chord saved before.
TEST_F(Chord_files_test, AFailedSaveIsReportedAndKeepsTheStoredChord)
{
    Capture out;
    const juce::File file(m->Chord_file_path(1));
    p->quorvel->L_notes = { Note() };
    ASSERT_TRUE(m->Save_list_notes(file.getFullPathName().toStdString()));
    const std::string stored = Read(file);

    // The folder is not created for a save.
    m->directory_name_config = home.dir.getChildFile("absent").getFullPathName().toStdString();
    EXPECT_FALSE(m->Save_list_notes(m->Chord_file_path(1)));
    EXPECT_FALSE(home.dir.getChildFile("absent").exists());
    EXPECT_NE(out.out().find("Error (in manager): we can not write the file :'" + m->Chord_file_path(1) + "'"),
              std::string::npos);

    // Where the new text cannot be written, the old file stays whole.
    ASSERT_TRUE(juce::File(file.getFullPathName() + ".part").createDirectory());
    p->quorvel->L_notes.clear();
    EXPECT_FALSE(m->Save_list_notes(file.getFullPathName().toStdString()));
    EXPECT_EQ(Read(file), stored);
}

namespace {
class Chord_buttons_test : public Editor_test {
protected:
    // Gives the editor test its own chords folder, so the file counts below see only what its
    // buttons write.
    Temp_home home;
};
}

// The editor's twelve buttons save and load their own memory, in the folder
// chosen last.
TEST_F(Chord_buttons_test, EachButtonReachesItsOwnFile)
{
    Manager& m = *p->manager;
    Note n;
    n.ch_in = 2;
    n.vel = 77;
    n.ch_out = 5;
    p->quorvel->L_notes = { n };
    auto click = [this](const std::string& name) {
        // The button is looked up by its binding name; the capture keeps the save's or load's
        // printed lines out of the test output.
        auto* b = dynamic_cast<juce::Button*>(com->slot(name).widget());
        ASSERT_NE(b, nullptr) << name;
        Capture out;
        b->triggerClick();
        Pump();
    };
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const juce::File f(m.Chord_file_path(k));
        click("Manager_Save_list_notes_" + std::to_string(k));
        EXPECT_TRUE(f.existsAsFile());
        // The count grows by one for each memory, so each save wrote only its own file.
        EXPECT_EQ(home.chords().getNumberOfChildFiles(juce::File::findFiles), k);
        {
            std::lock_guard<std::mutex> lock(m.mtx_L_midi_messages);
            m.L_midi_messages.clear();
        }
        click("Manager_Load_list_notes_" + std::to_string(k));
        std::lock_guard<std::mutex> lock(m.mtx_L_midi_messages);
        // The loaded note's controller messages go out on input channel 2, carrying output channel
        // 5 and velocity 77 (0x4D).
        EXPECT_EQ(Hex(Without_load_marks(m.L_midi_messages)), "B2 09 05, B2 02 4D");
    }

    // Another folder: the next save goes there, and nothing is saved by the choice.
    const juce::File other = home.dir.getChildFile("elsewhere");
    ASSERT_TRUE(other.createDirectory());
    // Choosing the folder through its binding moves where the next save goes, and the choice alone
    // writes no file.
    com->File_chosen(Com::find_binding("Manager_directory_name_config")->index, other);
    EXPECT_EQ(other.getNumberOfChildFiles(juce::File::findFiles), 0);
    click("Manager_Save_list_notes_2");
    EXPECT_TRUE(other.getChildFile("list_notes_2.chord").existsAsFile());
}
