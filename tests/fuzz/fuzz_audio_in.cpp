// Fuzz target of the host program's reading of the sound it feeds into an
// instance's input: the input is the file, read once under a name ending in
// ".wav" and once under another. It must either be refused with a reason
// naming the file or give one or two channels of whole frames; framed for an
// instance of two inputs, raw floats give whole frames of two channels or are
// refused with the file named, and a WAV file keeps its channels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AudioInFile.h"

namespace {

void check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "fuzz_audio_in: %s\n", what);
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	for (const char *name : {"in.wav", "in.f32"}) {
		qhost::AudioIn a;
		std::string error;
		if (!qhost::parseAudioIn(data, size, name, a, error)) {
			check(error.find(name) != std::string::npos, "a refusal that does not name the file");
			continue;
		}
		check(a.channels == 1 || a.channels == 2, "a channel count other than 1 or 2");
		check(a.samples.size() % static_cast<size_t>(a.channels) == 0, "a frame cut short");
		check(a.samples.size() * 2 <= size, "more samples than the bytes hold");
		check(a.sampleRate == 0.0 || (a.sampleRate >= 1000.0 && a.sampleRate <= 1000000.0),
		      "a sample rate out of range");
		const qhost::AudioIn read = a;
		if (!qhost::frameRawInput(a, 2, name, error)) {
			check(read.raw && error.find(name) != std::string::npos, "a framing refused without the file named");
			// Raw floats may be NaN: compared as bytes.
			check(a.channels == read.channels && a.samples.size() == read.samples.size()
				      && std::memcmp(a.samples.data(), read.samples.data(), a.samples.size() * sizeof(float)) == 0,
			      "a refused framing changed the sound");
			continue;
		}
		check(a.channels == (read.raw ? 2 : read.channels), "framed into other channels than the instance's");
		check(a.samples.size() % static_cast<size_t>(a.channels) == 0, "a framed frame cut short");
	}
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
