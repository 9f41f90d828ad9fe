// Fuzz target of the plug-in's MIDI treatment: a processor is played blocks
// of arbitrary MIDI events as a host hands them over. Input: runs of one
// length byte (0 ends the block) and that many bytes (one event, up to 15
// bytes). Every block must leave at most what a host takes, each event
// starting with a status byte.
//
// One processor serves every input, as one instance serves a whole session
// (building one takes far longer than playing an input): a fault may need
// the inputs before it, which the fuzzer's -runs over its corpus replays.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "plugin/PluginProcessor.h"
#include "plugin/block_output.h"
#include "quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	constexpr int rate = 48000, block = 64, max_blocks = 64;
	// Made in this order, gone in the reverse one at exit. The processor's
	// timer makes JUCE's own list of objects deleted at shutdown; the session
	// is complete only after it, so it is gone (and JUCE shut down) before
	// that list is.
	struct Session {
		juce::ScopedJuceInitialiser_GUI juce_init;
		std::unique_ptr<Processor> processor;
		Session() : processor(std::make_unique<Processor>())
		{
			processor->setRateAndBufferSizeDetails(rate, block);
			processor->prepareToPlay(rate, block);
		}
	};
	static const bool quiet = (fuzz::quiet(), true);
	// JUCE keeps its objects deleted at shut-down in a list made on first use;
	// the processor's timer would make it after the initialiser, and at exit
	// the list would be gone before the initialiser's shut-down walks it.
	static const bool shutdown_list = (juce::DeletedAtShutdown::deleteAll(), true);
	static juce::ScopedJuceInitialiser_GUI juce_init;
	static const std::unique_ptr<Processor> processor = [] {
		auto q = std::make_unique<Processor>();
		q->setRateAndBufferSizeDetails(rate, block);
		q->prepareToPlay(rate, block);
		return q;
	}();
	(void)quiet;
	(void)shutdown_list;
	Processor &p = *processor;
	juce::AudioBuffer<float> audio(2, block);
	juce::MidiBuffer midi;
	size_t i = 0;
	for (int b = 0; b < max_blocks && (i < size || b < 2); ++b) {
		midi.clear();
		while (i < size) {
			const size_t n = data[i++] % 16;
			if (n == 0)
				break;
			const size_t len = n < size - i ? n : size - i;
			if (len > 0)
				midi.addEvent(data + i, static_cast<int>(len), 0);
			i += len;
		}
		audio.clear();
		p.processBlock(audio, midi);
		int events = 0;
		for (const auto meta : midi) {
			++events;
			if (meta.numBytes < 1 || meta.data[0] < 0x80) {
				fprintf(stderr, "fuzz_processor: an event without a status byte left\n");
				abort();
			}
		}
		if (events > Block_output::max_events_per_block)
			abort();
	}
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
