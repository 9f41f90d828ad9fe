#pragma once
// The instrument's build of the processor, as its bundle makes it.

#include "plugin/instrument_processor.h"

using Instrument = Instrument_processor;
