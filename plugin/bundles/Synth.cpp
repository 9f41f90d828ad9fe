#include "plugin/PluginProcessor.h"

namespace {
class SynthProcessor final : public Processor
{
public:
    SynthProcessor() : Processor(Instrument_buses()) {}
    const juce::String getName() const override { return "Quorvel_Synth"; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
};
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SynthProcessor();
}
