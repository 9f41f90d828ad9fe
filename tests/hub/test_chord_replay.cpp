// A chord loaded from its memory sounds every stored note again at its stored
// lattice point, however its notes' keys in and keys out interleave.
#include <algorithm>

#include "hub_fixture.h"
#include "temp_home.h"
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
    const Messages& queued = p->manager->L_midi_messages;
    ASSERT_EQ(queued.size(), first + 4) << Hex(queued);
    for (size_t i = first; i < queued.size(); ++i)
        EXPECT_EQ(queued[i][0] & 0xF0, 0xB0) << Hex({ queued[i] });
    Play(*p, {});
    p->manager->Loop_manager();
    EXPECT_EQ(Held().size(), 2u);
}
