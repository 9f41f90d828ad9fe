#pragma once
// The instrument's build of the processor: its name, its MIDI flags and an
// audio input beside its output. Its bundle makes one of these; so do tests
// that play the instrument in-process.

#include "plugin/PluginProcessor.h"

class Instrument_processor final : public Processor
{
public:
    Instrument_processor() : Processor(Instrument_buses()) {}
    const juce::String getName() const override { return "Quorvel_Synth"; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
};
