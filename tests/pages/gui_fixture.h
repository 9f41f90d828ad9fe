#pragma once
// An editor opened in this process, as a host would open it, with the message
// loop pumped by hand between steps. Windows need an X display: run under
// xvfb-run. Painting into an image needs none.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "pages/colour_change_button.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "common/own_display.h"
#include "hub/com.h"
#include "pages/page_rows.h"
#include "pages/tab_page.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "x_errors.h"

namespace juce
{
// The one step of JUCE's own loop; modal loops are off in this build.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

// Runs what is queued on the message thread (asynchronous notifications,
// call-out boxes going away).
inline void Pump(int rounds = 200)
{
    for (int i = 0; i < rounds; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            break;
}

// Runs the message loop for a while in real time, so that the timers run
// too (the manager copies on its 100 ms ticks).
inline void Pump_for(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Pump();
}

// Runs the message loop in real time, as Pump_for does, until `done` holds;
// false when it still does not after `seconds`. What the manager's ticks
// and the plots' timers bring comes when a busy machine lets it: a test
// waits for it, not for a fixed time, and the deadline only ends a hang.
template <typename Done>
bool Pump_until(Done done, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Pump_for(20);
    }
    return true;
}

// Opens a colour button's selector and returns it, or nullptr. JUCE closes a
// call-out box once its process is no longer the foreground one, which it is
// while one of its windows has the X focus; a window takes the focus only once
// the server has mapped it. So the button's window takes the focus first, and
// the click is tried again if the box went. The caller uses the selector
// before it pumps the message loop again. Without a display the box cannot
// open at all (JUCE falls on a screen it cannot find).
inline juce::ColourSelector* Open_selector(ColourChangeButton& button)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (auto* peer = button.getPeer())
            peer->grabFocus();
        Pump();
        button.triggerClick();
        Pump();
        if (auto* selector = button.open_selector())
            return selector;
    }
    return nullptr;
}

// Brings page n to the front by choosing its tab in every host above it.
inline void Bring_to_front(Com& com, int n)
{
    using namespace quorvel_pages;
    for (int child = n; page_info(child).host >= 0; child = page_info(child).host)
    {
        auto* host = dynamic_cast<Tab_page*>(com.pages[(size_t) page_info(child).host]);
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->tabs, nullptr);
        auto tabs = tabs_of(page_info(child).host);
        const int index = (int) (std::find(tabs.begin(), tabs.end(), child) - tabs.begin());
        host->tabs->setCurrentTabIndex(index);
    }
}

class Editor_fixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce_init;
    std::unique_ptr<Processor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Com* com = nullptr;

    void SetUp() override
    {
        // Shown, the editor takes the pointer and the focus: on a server of its own.
        ASSERT_TRUE(!Have_display() || Use_own_display()) << "Xvfb did not start";
        Ignore_x_errors();
        processor = std::make_unique<Processor>();
        editor.reset(processor->createEditor());
        ASSERT_NE(editor, nullptr);
        com = Com_of(*editor);
        ASSERT_NE(com, nullptr);
        Pump();
    }

    void TearDown() override
    {
        editor.reset();
        Pump();
        processor.reset();
    }

    static Com* Com_of(juce::AudioProcessorEditor& e)
    {
        auto* ed = dynamic_cast<Editor*>(&e);
        return ed != nullptr ? ed->p_com : nullptr;
    }

    juce::Component* Page(int n) const { return com->pages[(size_t) n]; }
};
