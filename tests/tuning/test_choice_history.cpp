// An engine keeps what its earlier decisions measured; what it chooses must
// not depend on that. Each case plays a chord note by note, from two engines
// in turn on the shared lattice, releases some of it and plays on, and before
// every note-on asks both the engine that played and an engine made just then
// (which has measured nothing) for the same key: the pitch, the vector and the
// dissonance must agree to the last bit.

#include <set>
#include <string>

#include "choice_fixture.h"

namespace {

struct Step {
    enum Kind { on, off, table } kind;
    int key;  // for `table`, the new i_dim
};

struct History_case {
    const char* name;
    int n_keys;
    int select;
    std::vector<Step> steps;
};

// The dense chord, keys three semitones apart, up to eighteen leaders.
std::vector<Step> Chord(int from, int to) {
    std::vector<Step> s;
    for (int k = from; k <= to; k += 3)
        s.push_back({Step::on, k});
    return s;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST_F(Shared_lattice, ChoiceDoesNotDependOnWhatWasMeasuredBefore) {
    const std::vector<Step> release_middle = {{Step::off, 57}, {Step::off, 63}, {Step::off, 48}};
    // Tables of as many entries a semitone, of other fractions: an entry's
    // index stands for another point.
    const std::vector<Step> seven_primes = {{Step::table, 5}}, five_primes = {{Step::table, 3}};
    const std::vector<History_case> cases = {
        {"keys 0", 0, 1, Chord(48, 99) + release_middle + Chord(50, 77)},
        {"keys 3", 3, 1, Chord(48, 99) + release_middle + Chord(50, 77)},
        {"keys 4", 4, 1, Chord(48, 99) + release_middle + Chord(50, 77)},
        {"keys 3, second least dissonant", 3, 2, Chord(48, 99) + release_middle + Chord(50, 77)},
        {"keys 4, second least dissonant", 4, 2, Chord(48, 99) + release_middle + Chord(50, 77)},
        {"keys 3, table rebuilt among held notes", 3, 1, Chord(48, 72) + seven_primes + Chord(49, 73)},
        {"keys 4, table rebuilt among held notes", 4, 2, Chord(48, 72) + five_primes + Chord(50, 74)},
    };
    for (const History_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_lattice();
        int i_dim = 4;
        for (Tuning* t : {a.get(), b.get()}) {
            set_i_dim(*t, i_dim);
            t->N_keys = c.n_keys;
            t->opt_select = c.select;
        }
        int turn = 0;
        std::set<int> held;
        for (const Step& s : c.steps) {
            if (s.kind == Step::table) {
                i_dim = s.key;
                set_i_dim(*a, i_dim);
                set_i_dim(*b, i_dim);
                continue;
            }
            // The notes alternate between the two engines; a note-off goes
            // to the one that played the key.
            Tuning& player = (s.key / 3) % 2 == 0 ? *a : *b;
            if (s.kind == Step::off) {
                EXPECT_NE(play_off(player, s.key % 16, s.key).first, -1);
                held.erase(s.key);
                continue;
            }
            Tuning fresh(2, 1);
            fresh.Bind_lattice(&lattice);
            if (fresh.i_dim != i_dim)
                set_i_dim(fresh, i_dim);
            fresh.N_keys = c.n_keys;
            fresh.opt_select = c.select;
            fresh.key_min = player.key_min.load();
            std::vector<int> v_kept, v_fresh;
            double d_kept = -1.0, d_fresh = -2.0;
            int spare = 0;
            double p_kept = 0.0, p_fresh = 0.0;
            {
                std::lock_guard<std::mutex> lock(player.mtx_tuning);
                p_kept = player.Choose_pitch(s.key, c.n_keys, v_kept, d_kept, spare);
            }
            p_fresh = fresh.Choose_pitch(s.key, c.n_keys, v_fresh, d_fresh, spare);
            SCOPED_TRACE("key " + std::to_string(s.key));
            EXPECT_EQ(p_kept, p_fresh);
            EXPECT_EQ(v_kept, v_fresh);
            EXPECT_EQ(d_kept, d_fresh);
            EXPECT_NE(play_on(player, s.key % 16, s.key).ch_out, -1);
            held.insert(s.key);
            ++turn;
        }
        EXPECT_GT(turn, 10);
        for (int key : held)
            play_off((key / 3) % 2 == 0 ? *a : *b, key % 16, key);
    }
}
