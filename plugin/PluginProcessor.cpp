#include "plugin/PluginProcessor.h"

Processor::Processor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
}

Processor::~Processor() = default;

// Only the instrument runs the built-in synthesizer; the MIDI effect keeps
// the library loaded but never starts an instance.
void Processor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    if (getName() != "Quorvel_DuriVU")
        ondrix.prepareToPlay(sampleRate, samplesPerBlock);
}

void Processor::releaseResources()
{
    if (getName() != "Quorvel_DuriVU")
        ondrix.releaseResources();
}

bool Processor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet().isDisabled()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void Processor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
}
