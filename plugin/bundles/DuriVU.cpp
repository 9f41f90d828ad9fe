/*
 * JUCE's plugin entry point for this bundle: each call makes a new Processor.
 */
#include "plugin/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Processor();
}
