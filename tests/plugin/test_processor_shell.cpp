#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"

TEST(ProcessorShell, DeclaresOneStereoOutputAndNoInput)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Processor p;
    EXPECT_EQ(p.getBusCount(true), 0);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getChannelCountOfBus(false, 0), 2);
    EXPECT_EQ(p.getProgramName(0), "Default");
}

// A hosted VST3 has no "MIDI effect" flag to report, so this one is checked here.
TEST(ProcessorShell, MidiEffectBuildReportsItsNameAndMidiFlags)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Processor p;
    EXPECT_EQ(p.getName(), "Quorvel_DuriVU");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_TRUE(p.isMidiEffect());
}
