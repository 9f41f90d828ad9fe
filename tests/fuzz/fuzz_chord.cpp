// Fuzz target of the chord-file reader: any text is refused or read; a chord
// read holds only notes the replay can send (one a save would write too,
// however far from the origin), is written to a text that reads
// back to the same chord and is then written again byte for byte. Loaded by
// an instance's manager onto silence, it sounds every stored note at its
// stored lattice point; loaded again onto itself, nothing changes; loaded
// onto another chord, it queues only well-formed MIDI; and "Reset notes"
// then leaves nothing sounding.
//
// One processor serves every input (processor_session.h).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "hub/chord_files.h"
#include "processor_session.h"
#include "replay_check.h"

namespace {

constexpr const char *who = "fuzz_chord";

std::string Text_of(const Chord_file &c)
{
	std::ostringstream os;
	Write_chord_file(os, c.year, c.month, c.day, c.notes, c.Ln_min);
	return os.str();
}

bool Load(Processor &p, const std::string &text)
{
	std::istringstream is(text);
	return p.manager->Load_list_notes(is);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > (1u << 20))
		return 0;
	Processor &p = fuzz::session_processor(48000, 64);
	static const bool once = [&p] {
		p.Stop_manager_timer();
		return true;
	}();
	(void)once;

	const std::string text(reinterpret_cast<const char *>(data), size);
	Chord_file chord;
	{
		std::istringstream is(text);
		if (!Read_chord_file(is, chord))
			return 0;
	}
	fuzz::check(Chord_vector_ok(chord.Ln_min), who, "a reference out of range was read");
	for (const Note &n : chord.notes)
		fuzz::check(Chord_note_ok(n), who, "a note out of range was read");
	// What is read, a save writes: the reader and the save refuse the same chords.
	fuzz::check(Chord_unreadable(chord.notes, chord.Ln_min).empty(), who, "a chord read is one a save refuses");

	const std::string saved = Text_of(chord);
	Chord_file back;
	{
		std::istringstream is(saved);
		fuzz::check(Read_chord_file(is, back), who, "a chord written is not read back");
	}
	fuzz::check(back.notes.size() == chord.notes.size() && back.Ln_min == chord.Ln_min, who,
		    "a chord read back differs");
	for (size_t i = 0; i < chord.notes.size(); ++i)
		fuzz::check(back.notes[i].L_n == chord.notes[i].L_n && back.notes[i].key_in == chord.notes[i].key_in,
			    who, "a note read back differs");
	fuzz::check(Text_of(back) == saved, who, "a chord written twice differs");

	// Onto silence, then onto itself.
	const std::vector<fuzz::Held> stored = fuzz::held_of(chord.notes, chord.Ln_min);
	const bool exact = fuzz::replayable(stored);
	fuzz::reset_notes(p, who);
	for (int pass = 0; pass < 2; ++pass) {
		fuzz::check(Load(p, text), who, "a chord read is not loaded");
		fuzz::play_queue(p);
		if (exact)
			fuzz::check(fuzz::same_chord(stored, fuzz::sounding(p)), who, "a loaded chord does not sound every stored note");
	}

	// Onto another chord: only MIDI leaves the manager's queue.
	fuzz::reset_notes(p, who);
	{
		juce::AudioBuffer<float> audio(2, 64);
		juce::MidiBuffer midi;
		const unsigned char on[][3] = {{0x90, 60, 100}, {0x91, 64, 90}, {0x90, 67, 80}};
		for (const auto &m : on)
			midi.addEvent(m, 3, 0);
		audio.clear();
		p.processBlock(audio, midi);
		p.manager->Loop_manager();
	}
	fuzz::check(Load(p, text), who, "a chord read is not loaded");
	{
		std::lock_guard<std::mutex> lock(p.manager->mtx_L_midi_messages);
		for (const auto &m : p.manager->L_midi_messages) {
			fuzz::check(!m.empty() && m[0] >= 0x80, who, "a queued message without a status byte");
			for (size_t i = 1; i < m.size(); ++i)
				fuzz::check(m[i] < 0x80 || (m[0] == 0xF0 && i + 1 == m.size() && m[i] == 0xF7), who,
					    "a queued message with a status byte inside");
		}
	}
	fuzz::play_queue(p);
	fuzz::reset_notes(p, who);
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
