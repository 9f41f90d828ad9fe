// Fuzz target of the host program's reading of a standard MIDI file: the
// input is the file. Read at two rates and block sizes, it must either be
// refused with a reason naming the file or give events that each lie in a
// block within reach, at an offset inside that block, and hold one whole
// MIDI message. The reader takes each tempo from the file's own bytes, which
// it holds in a block of exactly their size: a set-tempo event read as three
// bytes when it holds fewer runs off that block when it ends the file, as in
// the seeds short_tempo_at_end and tempo_cut_by_track, which AddressSanitizer
// reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "MidiFileEvents.h"

namespace {

void check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "fuzz_midi_file: %s\n", what);
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const struct {
		double rate;
		int block;
	} settings[] = {{48000.0, 512}, {44100.0, 1}};
	for (const auto &s : settings) {
		qhost::Options o;
		o.sampleRate = s.rate;
		o.blockSize = s.block;
		juce::MemoryInputStream in(data, size, false);
		std::vector<qhost::Event> events;
		std::string error;
		if (!qhost::midiFileEvents(in, "in.mid", o, events, error)) {
			check(error.find("in.mid") != std::string::npos, "a refusal that does not name the file");
			continue;
		}
		for (const auto &e : events) {
			check(e.block >= 0 && e.block < qhost::maxBlocks, "an event's block out of reach");
			check(e.sample >= 0 && e.sample < o.blockSize, "an event's offset outside its block");
			check(!e.bytes.empty() && e.bytes[0] >= 0x80, "an event without a status byte");
			for (size_t k = 1; k < e.bytes.size(); ++k)
				check(e.bytes[k] < 0x80 || (e.bytes[0] == 0xF0 && k + 1 == e.bytes.size() && e.bytes[k] == 0xF7),
				      "a status byte inside an event");
		}
	}
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
