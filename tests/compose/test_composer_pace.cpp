// The composer keeps pace with its clock: however small the durations of a
// state, every pass that brings the composition no nearer its end by what the
// clock can tell waits before the next, so no composition keeps a core busy.
#include <fstream>
#include <iterator>

#include "compose_fixture.h"
#include "instant_clock.h"
#include "common/capture.h"

namespace {

// Stops the composition when the composer runs away.
class Pass_counting_clock : public Instant_clock
{
public:
    explicit Pass_counting_clock(Markov& m) : markov(m) {}
    bool ran_away = false;

private:
    void Ran_away() override
    {
        ran_away = true;
        markov.etat_composer.store(2);
    }
    Markov& markov;
};

std::string Fixture(const std::string& name)
{
    std::ifstream f(QUORVEL_SOURCE_DIR "/tests/fuzz/seeds/markov/" + name);
    return { std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>() };
}

} // namespace

TEST(Composer_pace, DurationsTooSmallForTheClockStillWait)
{
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "the fixture: one rest of 1e-17", Fixture("rest_too_short.markov") },
        { "a rest of a microsecond", One_graph(2, "s0 | r 0.000001 |\n") },
        { "notes of a nanosecond", One_graph(2, "s0 | n C5 100 0.000000001 |\n") },
        { "a tempo that makes every duration tiny", One_graph(2, "s0 | T 1e-12 | n C5 | r 3 |\n") },
        // A date so far from zero that a millisecond added to it is lost.
        { "a date far below zero that no longer moves", One_graph(2, "s0 | T -1 | n C5 100 1e308 |\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.text.empty());
        Capture quiet;
        Markov m;
        auto clock = std::make_shared<Pass_counting_clock>(m);
        m.clock = clock;
        Script_draws(m, {});
        ASSERT_TRUE(m.Read_definition(c.text));
        Compose(m);
        EXPECT_FALSE(clock->ran_away) << "the composer passed " << Pass_counting_clock::max_passes_without_wait
                                      << " times without waiting";
        // It ran until the clock passed the end.
        EXPECT_GT(clock->t, 2.0);
        EXPECT_LE(clock->waits, 2100);
    }
}
