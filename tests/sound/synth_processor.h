#pragma once
// A processor that takes itself for the instrument, as the shared code tells the
// two bundles apart by name.

#include "plugin/PluginProcessor.h"

struct SynthProcessor : Processor {
    const juce::String getName() const override { return "Quorvel_Synth"; }
};
