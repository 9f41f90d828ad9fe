// The manager's ticks while the editor is open leave the message thread free
// at least half the time: on a machine too slow or too busy for a tick and
// the plots' paints within the tick, the toolkit's timers were always due,
// its message loop never came round to the display's events, and the editor
// took no click nor key for as long as that lasted.

#include "gui_fixture.h"

#include "hub/manager.h"

using TickPace = Editor_fixture;

TEST_F(TickPace, ATickAndItsPaintsLeaveTheMessageThreadFreeAsLongAgain)
{
    // Its ticks are made here: the timer runs, but only a pumped message
    // loop would call it.
    ASSERT_TRUE(com->isTimerRunning(0));
    EXPECT_EQ(com->getTimerInterval(0), Com::tick_ms);

    // The plots' paints count in the work of the tick that asked for them.
    editor->setBounds(0, 0, 1024, 790);
    com->busy_ms = 0;
    for (juce::Component* plot : { com->Tunplot_Dessin_window, com->Netplot_Dessin_window }) {
        ASSERT_NE(plot, nullptr);
        plot->createComponentSnapshot(plot->getLocalBounds());
    }
    EXPECT_GT(com->busy_ms, 0.0);

    // The work since the last tick, besides the tick's own: the next tick
    // comes at least twice the whole later, within a second.
    const struct {
        double busy_ms;
        int at_least;
    } cases[] = { { 0, 100 }, { 80, 160 }, { 300, 600 }, { 5000, 1000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy_ms);
        com->busy_ms = c.busy_ms;
        com->timerCallback(0);
        EXPECT_GE(com->getTimerInterval(0), c.at_least);
        EXPECT_LE(com->getTimerInterval(0), 10 * Com::tick_ms);
        EXPECT_EQ(com->busy_ms, 0.0) << "the next tick counts its own work";
    }
    // Quick work again: the usual pace.
    com->busy_ms = 10;
    com->Pace_ticks();
    EXPECT_EQ(com->getTimerInterval(0), Com::tick_ms);
    // A tick made by hand on a stopped timer (as tests do) leaves it stopped.
    com->stopTimer(0);
    com->busy_ms = 300;
    com->timerCallback(0);
    EXPECT_FALSE(com->isTimerRunning(0));
}
