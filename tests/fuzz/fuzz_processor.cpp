// Fuzz target of the plug-in's MIDI treatment: a processor is played blocks
// of arbitrary MIDI events as a host hands them over. Input: runs of one
// length byte (0 ends the block) and that many bytes (one event, up to 15
// bytes). Every block must leave at most what a host takes, each event
// starting with a status byte.
//
// One processor serves every input (processor_session.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "plugin/block_output.h"
#include "processor_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	constexpr int rate = 48000, block = 64, max_blocks = 64;
	Processor &p = fuzz::session_processor(rate, block);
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
