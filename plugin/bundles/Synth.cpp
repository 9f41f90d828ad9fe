/*
 * JUCE's plugin entry point for this bundle: each call makes a new Instrument_processor.
 */
#include "plugin/instrument_processor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Instrument_processor();
}
