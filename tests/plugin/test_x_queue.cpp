// The editor's X events that a round trip read off the connection: a click
// waiting in Xlib's queue, where the message loop never looks, still reaches
// the editor.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "common/own_display.h"
#include "tests/plugin/processor_fixture.h"
#include "tests/plugin/x_queue_helpers.h"

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

// The message loop for `ms` milliseconds, as a host's runs between blocks.
void Pump_for(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Presses : juce::MouseListener {
    void mouseDown(const juce::MouseEvent&) override { ++down; }
    void mouseUp(const juce::MouseEvent&) override { ++up; }
    int down = 0, up = 0;
};

} // namespace

TEST(XQueue, AClickThatARoundTripReadOffTheConnectionReachesTheEditor)
{
    if (!Have_display())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    ASSERT_TRUE(Use_own_display()) << "Xvfb did not start";
    const juce::ScopedJuceInitialiser_GUI juce_init;
    Ignore_x_errors();
    auto p = New_processor();
    std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditor());
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0);
    editor->setVisible(true);
    Pump_for(300);
    Presses presses;
    editor->addMouseListener(&presses, true);

    // Nothing more comes over the connection after the click: the message
    // loop, which waits on the connection's socket, has nothing to wake it.
    ASSERT_GE(Click_left_in_xlib_queue(editor->getWindowHandle(), 100, 100), 2);
    Pump_for(500);
    EXPECT_EQ(presses.down, 1) << "the press waits in Xlib's queue";
    EXPECT_EQ(presses.up, 1);
    // A round trip in the pump's last moments (a repaint's, a timer's) may
    // have read more events into the queue: they are handed over too, at the
    // drain's next turns, however slow the machine.
    for (int turns = 0; turns < 200 && X_events_queued() != 0; ++turns)
        Pump_for(10);
    EXPECT_EQ(X_events_queued(), 0) << "events left in Xlib's queue";

    editor->removeMouseListener(&presses);
    editor.reset();
    p.reset();
    Pump_for(50);
}
