// A chord loaded from its memory sounds every stored note again at its stored
// lattice point, however its notes' keys in and keys out interleave and
// however far the lattice carried it from its origin.
#include <algorithm>
#include <cmath>

#include "hub_fixture.h"
#include "temp_home.h"
#include "tuning/note_output.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"

namespace {

struct Replayed {
    int ch_in, key_in;
    std::vector<int> L;
    bool operator==(const Replayed&) const = default;
    bool operator<(const Replayed& o) const { return std::tie(ch_in, key_in, L) < std::tie(o.ch_in, o.key_in, o.L); }
};

std::string Text(const std::vector<Replayed>& notes)
{
    std::string s;
    for (const Replayed& h : notes) {
        s += std::to_string(h.ch_in) + "/" + std::to_string(h.key_in) + " (";
        for (int x : h.L)
            s += std::to_string(x) + " ";
        s += ") ";
    }
    return s;
}

} // namespace

class Chord_replay_test : public Processor_test {
protected:
    void SetUp() override
    {
        p = New_processor();
        p->Stop_manager_timer();
    }
    std::vector<Replayed> Held()
    {
        std::vector<Replayed> out;
        for (const Note& n : p->quorvel->L_notes) {
            std::vector<int> L = n.L_n + p->quorvel->Ln_min;
            Remove_end_zeroes(L);
            out.push_back({ n.ch_in, n.key_in, L });
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    Temp_home home;
    Capture quiet;
    std::unique_ptr<Processor> p;
};

// X: key in 60 sounding as key 61; Y: key in 59 sounding as key 60, the key
// in of X. Loaded onto silence and onto itself, both sound, each once.
TEST_F(Chord_replay_test, ANoteWhoseKeyOutIsAnotherNotesKeyInSoundsToo)
{
    const juce::File fixture(QUORVEL_SOURCE_DIR "/tests/fuzz/seeds/chord/key_out_is_another_key_in.chord");
    ASSERT_TRUE(fixture.copyFileTo(home.chords().getChildFile("list_notes_1.chord")));
    const std::string expected = Text({ { 0, 59, { 0 } }, { 0, 60, { 4, -1, -1 } } });
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        p->manager->Load_list_notes_1();
        Play(*p, {});
        p->manager->Loop_manager();
        EXPECT_EQ(Text(Held()), expected);
    }
}

// Loaded twice before the tick (as one pad loads two memories), the second
// load starts from the chord the first queued: it restarts no note.
TEST_F(Chord_replay_test, ASecondLoadBeforeTheTickRestartsNothing)
{
    const juce::File fixture(QUORVEL_SOURCE_DIR "/tests/fuzz/seeds/chord/key_out_is_another_key_in.chord");
    ASSERT_TRUE(fixture.copyFileTo(home.chords().getChildFile("list_notes_1.chord")));
    p->manager->Load_list_notes_1();
    const size_t first = p->manager->L_midi_messages.size();
    p->manager->Load_list_notes_1();
    const Messages queued = Without_load_marks(
        Messages(p->manager->L_midi_messages.begin() + static_cast<std::ptrdiff_t>(first), p->manager->L_midi_messages.end()));
    ASSERT_EQ(queued.size(), 4u) << Hex(queued);
    for (const Bytes& m : queued)
        EXPECT_EQ(m[0] & 0xF0, 0xB0) << Hex({ m });
    Play(*p, {});
    p->manager->Loop_manager();
    EXPECT_EQ(Held().size(), 2u);
}

// A progression whose common tones are held (C E G, C F A, D F A, D G B, ...)
// moves the lattice a syntonic comma a cycle. After 18 cycles its chord lies
// beyond the coordinates one note-on carries; saved, released and loaded, it
// sounds again at the same points, at the same pitches.
TEST_F(Chord_replay_test, AChordTheLatticeCarriedFarOutLoadsBackWhereItWasSaved)
{
    const char* changes[] = { "80 40 00, 80 43 00, 90 41 64, 90 45 64", "80 3C 00, 90 3E 64",
                              "80 41 00, 80 45 00, 90 43 64, 90 47 64", "80 3E 00, 80 47 00, 90 3C 64, 90 40 64" };
    Play(*p, Parse("90 3C 64, 90 40 64, 90 43 64"));
    for (int cycle = 0; cycle < 18; ++cycle)
        for (const char* change : changes)
            Play(*p, Parse(change));
    p->manager->Loop_manager();
    const std::vector<Replayed> saved = Held();
    ASSERT_EQ(saved.size(), 3u);
    ASSERT_GT(std::abs(saved[0].L[0]), 63) << Text(saved);
    std::vector<double> pitches;
    for (const Note& n : p->quorvel->L_notes)
        pitches.push_back(n.pitch_out);
    std::sort(pitches.begin(), pitches.end());

    p->manager->Save_list_notes_1();
    p->manager->Reset_notes();
    Play(*p, {});
    p->manager->Loop_manager();
    ASSERT_TRUE(Held().empty());
    p->manager->Load_list_notes_1();
    Play(*p, {});
    p->manager->Loop_manager();
    EXPECT_EQ(Text(Held()), Text(saved));
    std::vector<double> again;
    for (const Note& n : p->quorvel->L_notes)
        again.push_back(n.pitch_out);
    std::sort(again.begin(), again.end());
    ASSERT_EQ(again.size(), pitches.size());
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_NEAR(again[i], pitches[i], 1.0 / 4096) << i;
}

// The base that a replayed note's coordinates are relative to is read from
// the manager's own list only: from the host, the same bytes change nothing.
TEST_F(Chord_replay_test, TheBaseOfAReplayedNoteIsTakenFromTheManagersListOnly)
{
    Messages sequence;
    Add_replay_base(0, { 72, -72, 18 }, sequence);
    std::vector<int> L { 0 };
    Add_STM_message_note_on(p->tuning->opt_STM_mode, 0, 60, L, 1, 0, 56, 100, 0.0, sequence);

    Play(*p, sequence);
    p->manager->Loop_manager();
    EXPECT_EQ(Text(Held()), Text({ { 0, 60, { 0 } } }));
    p->manager->Reset_notes();
    Play(*p, {});
    p->manager->Loop_manager();
    ASSERT_TRUE(Held().empty());

    p->manager->L_midi_messages = sequence;
    Play(*p, {});
    p->manager->Loop_manager();
    EXPECT_EQ(Text(Held()), Text({ { 0, 60, { 72, -72, 18 } } }));
}
