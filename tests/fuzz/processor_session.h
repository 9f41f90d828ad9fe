// One processor serves every input of a fuzzing session, as one instance
// serves a whole session in a host (building one takes far longer than
// playing an input): a fault may need the inputs before it, which the
// fuzzer's -runs over its corpus replays.
#pragma once

#include <memory>

#include "juce_order.h"
#include "plugin/PluginProcessor.h"
#include "quiet.h"

namespace fuzz {

// Made on the first call, prepared for blocks of `block` frames at `rate`;
// later calls return the same one, whatever they ask.
inline Processor &session_processor(int rate, int block)
{
	static const bool silenced = (quiet(), true);
	static const bool list_first = juce_shutdown_list_first();
	static juce::ScopedJuceInitialiser_GUI juce_init;
	static const std::unique_ptr<Processor> processor = [rate, block] {
		auto q = std::make_unique<Processor>();
		q->setRateAndBufferSizeDetails(rate, block);
		q->prepareToPlay(rate, block);
		return q;
	}();
	(void)silenced;
	(void)list_first;
	return *processor;
}

} // namespace fuzz
