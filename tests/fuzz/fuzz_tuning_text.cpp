// Fuzz target of the temperament engine's small readers: the note record and
// the note list of the chord files, the text helpers under them, and the
// decoder of lattice vectors sent as MIDI data bytes. The first byte picks
// the reader, the rest is its input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "quiet.h"
#include "tuning/STL.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"

namespace {

void Decode(const uint8_t *data, size_t size)
{
	std::vector<unsigned char> bytes(data, data + size);
	std::vector<int> L;
	convert_MIDIseq_to_Ln(bytes, L);
	// What was decoded encodes into data bytes that decode to it again.
	std::vector<unsigned char> again;
	convert_Ln_to_MIDIseq(L, again);
	for (unsigned char b : again)
		if (b >= 0x80)
			abort();
	std::vector<int> back;
	convert_MIDIseq_to_Ln(again, back);
	// INT_MIN has no positive magnitude in an int: it comes back as -INT_MAX.
	for (int &x : L)
		if (x == INT32_MIN)
			x = -INT32_MAX;
	if (back != L) {
		fprintf(stderr, "fuzz_tuning_text: a decoded vector does not survive its encoding\n");
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool once = [] {
		fuzz::quiet();
		return true;
	}();
	(void)once;
	if (size == 0)
		return 0;
	const uint8_t which = data[0] % 6;
	const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
	std::istringstream is(text);
	switch (which) {
	case 0: {
		Note n;
		is >> n;
		std::ostringstream os;
		os << n;
		break;
	}
	case 1: {
		std::vector<Note> l;
		is >> l;
		if (l.size() > static_cast<size_t>(max_notes_count_read))
			abort();
		break;
	}
	case 2: {
		std::vector<int> v;
		is >> v;
		AB ab;
		is >> ab;
		break;
	}
	case 3:
		while (is && prochain(is, 0) == 1) {
		}
		(void)prochain(is, '\n');
		(void)prochain(is, "{ ", 0);
		break;
	case 4: {
		for (char sep : {',', ' ', '='}) {
			(void)Decompose(text, sep);
			(void)Decompose2(text, sep);
		}
		(void)Decompose3(text, ", ");
		std::string s = text;
		Enleve_espaces(s);
		(void)prochain2(is, "=");
		break;
	}
	default:
		Decode(data + 1, size - 1);
		break;
	}
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
