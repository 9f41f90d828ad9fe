#pragma once
// The instrument's build of the processor, as its bundle makes it.

#include "plugin/PluginProcessor.h"

class Instrument final : public Processor
{
public:
    Instrument() : Processor(Instrument_buses()) {}
    const juce::String getName() const override { return "Quorvel_Synth"; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
};
