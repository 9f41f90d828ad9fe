#pragma once
// An editor opened in this process, as a host would open it, with the message
// loop pumped by hand between steps. Windows need an X display: run under
// xvfb-run. Painting into an image needs none.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "hub/com.h"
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

class Editor_fixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce_init;
    std::unique_ptr<Processor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Com* com = nullptr;

    void SetUp() override
    {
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
