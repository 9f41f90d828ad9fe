#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "sound/ondrix.h"

// One instance of the plug-in. Both bundles share this class; the instrument
// overrides only what makes it an instrument.
class Processor : public juce::AudioProcessor
{
public:
    // The built-in synthesizer's bridge: keep it the first data member, so
    // that it is constructed first and destroyed last.
    Ondrix ondrix;

    Processor();
    ~Processor() override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // The MIDI effect is the base build; the instrument overrides these.
    const juce::String getName() const override { return "Quorvel_DuriVU"; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // The VST3 validator refuses an empty program name.
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
};
