// Fuzz target of the chord-file reader: any text is refused or read; a chord
// read holds only notes the replay can send, is written to a text that reads
// back to the same chord and is then written again byte for byte, and loading
// it replays against a sounding chord without fault.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "hub/chord_files.h"
#include "hub/manager.h"
#include "quiet.h"

namespace {

std::string Text_of(const Chord_file& c)
{
	std::ostringstream os;
	Write_chord_file(os, c.year, c.month, c.day, c.notes, c.Ln_min);
	return os.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = (fuzz::quiet(), true);
	(void)quiet;
	if (size > (1u << 20))
		return 0;
	const std::string text(reinterpret_cast<const char *>(data), size);
	Chord_file chord;
	{
		std::istringstream is(text);
		if (!Read_chord_file(is, chord))
			return 0;
	}
	if (!Chord_vector_ok(chord.Ln_min))
		abort();
	for (const Note &n : chord.notes)
		if (!Chord_note_ok(n))
			abort();

	const std::string saved = Text_of(chord);
	Chord_file back;
	{
		std::istringstream is(saved);
		if (!Read_chord_file(is, back))
			abort();
	}
	if (back.notes.size() != chord.notes.size() || back.Ln_min != chord.Ln_min)
		abort();
	for (size_t i = 0; i < chord.notes.size(); ++i)
		if (back.notes[i].L_n != chord.notes[i].L_n || back.notes[i].key_in != chord.notes[i].key_in)
			abort();
	if (Text_of(back) != saved)
		abort();

	// The replay against a chord that sounds: releases and renewed notes.
	static Manager manager;
	static Quorvel lattice(0);
	Note a, b;
	a.L_n = {0};
	b.ch_in = 1;
	b.key_in = 64;
	b.L_n = {-2, 0, 1};
	lattice.L_notes = {a, b};
	lattice.Ln_min = {1, -1};
	manager.p_quorvel = &lattice;
	manager.L_midi_messages.clear();
	std::istringstream is(text);
	if (!manager.Load_list_notes(is))
		abort();
	for (const auto &m : manager.L_midi_messages)
		if (m.empty() || m[0] < 0x80 || (m.size() > 1 && m[1] > 0x7F) || (m.size() > 2 && m[2] > 0x7F))
			abort();
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
