// Fuzz target of the MIDI remote-control map: an instance that scans for the
// pad and knob controllers is played blocks of messages, mostly the map's own,
// with the manager's tick after each block. The settings the knobs and pads
// move stay in their ranges; at the end the sounding chord, saved by its pad
// and loaded back by its pad after "Reset notes", sounds every note again at
// its lattice point; the state saves, loads and saves back byte for byte; and
// "Reset notes" leaves nothing sounding.
//
// Input: runs of three bytes (a, b, c), at most 32 per block, a run whose a is
// 0xFF ending the block. With a below 0x80 the run is one of the map's
// messages: a pad (0x99) when a is odd, else a controller (0xB0), its number
// chosen by a / 2 among the map's, its value c. Otherwise a, b and c are the
// message as they stand.
//
// One processor serves every input (processor_session.h); its chord files go
// to a folder of the process's own.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "hub/parameters.h"
#include "processor_session.h"
#include "replay_check.h"
#include "tuning/tuning.h"

namespace {

constexpr const char *who = "fuzz_remote_map";

const unsigned char pads[] = {44, 51, 49, 46, 39, 36, 48, 38, 45, 40, 43, 42};
const unsigned char knobs[] = {3, 17, 15, 16, 6, 8, 10};

void Block(Processor &p, const std::vector<std::vector<unsigned char>> &messages)
{
	juce::AudioBuffer<float> audio(2, 64);
	juce::MidiBuffer midi;
	for (const auto &m : messages)
		midi.addEvent(m.data(), static_cast<int>(m.size()), 0);
	audio.clear();
	p.processBlock(audio, midi);
	for (const auto meta : midi)
		fuzz::check(meta.numBytes >= 1 && meta.data[0] >= 0x80, who, "an event without a status byte left");
}

void Check_settings(const Tuning &t)
{
	auto in = [](int x, int lo, int hi) { return x >= lo && x <= hi; };
	fuzz::check(in(t.hold, 0, 1), who, "hold is neither on nor off");
	fuzz::check(in(t.opt_candidate, 0, 4) && in(t.opt_avoid_same, 0, 3) && in(t.best_reson, 0, 10)
			    && in(t.opt_restrict_D, 0, 10),
		    who, "a knob's setting out of its range");
	fuzz::check(in(t.I_key_min, 0, 127) && in(t.I_key_max, 0, 127) && t.I_key_min <= t.I_key_max, who,
		    "the key range is out of order");
}

std::vector<uint8_t> Saved(Processor &p)
{
	juce::MemoryBlock b;
	p.getStateInformation(b);
	const auto *d = static_cast<const uint8_t *>(b.getData());
	return std::vector<uint8_t>(d, d + b.getSize());
}

void Press(Processor &p, unsigned char pad)
{
	Block(p, {{0x99, pad, 100}});
	p.manager->Loop_manager();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Processor &p = fuzz::session_processor(48000, 64);
	static const bool once = [&p] {
		p.Stop_manager_timer();
		p.tuning->opt_scan_midicontrol = 1;
		char dir[] = "/tmp/fuzz_remote_map_XXXXXX";
		fuzz::check(mkdtemp(dir) != nullptr, who, "no folder for the chord files");
		static const std::string made = dir;
		std::atexit([] { std::error_code ignored; std::filesystem::remove_all(made, ignored); });
		p.manager->directory_name_config = dir;
		p.manager->Loop_manager();
		return true;
	}();
	(void)once;
	// What a state or the map may have switched off, the map needs.
	p.tuning->opt_scan_midicontrol = 1;
	p.tuning->opt_trivial_midi_transmit = 0;

	std::vector<std::vector<unsigned char>> block;
	int blocks = 0;
	for (size_t i = 0; i + 3 <= size && blocks < 64; i += 3) {
		const uint8_t a = data[i], b = data[i + 1], c = data[i + 2];
		const bool end = a == 0xFF || block.size() == 32;
		if (!end) {
			if (a < 0x80) {
				const bool pad = (a & 1) != 0;
				const unsigned char number =
					pad ? pads[(a >> 1) % sizeof pads] : knobs[(a >> 1) % sizeof knobs];
				block.push_back({static_cast<unsigned char>(pad ? 0x99 : 0xB0), number,
						 static_cast<unsigned char>(c & 0x7F)});
			} else {
				block.push_back({a, static_cast<unsigned char>(b & 0x7F), static_cast<unsigned char>(c & 0x7F)});
			}
		}
		if (end || i + 6 > size) {
			Block(p, block);
			block.clear();
			p.manager->Loop_manager();
			Check_settings(*p.tuning);
			++blocks;
		}
	}
	// The replays the last tick queued.
	fuzz::play_queue(p);
	Check_settings(*p.tuning);
	// A note's coordinates announced at the end of the input wait for a note
	// that never comes; the manager's replays are another source, whose
	// messages must not meet them (a concern of the treatment, not of the map).
	{
		std::lock_guard<std::mutex> lock(p.mtx_tuning1);
		for (int ch = 0; ch < 16; ++ch)
			p.tuning1->Spend_channel_state(ch);
	}

	// The sounding chord, through the pads: save chord 1 (and 5), reset the
	// notes, load chord 1 (and 5).
	const std::vector<fuzz::Held> before = fuzz::sounding(p);
	const bool exact = fuzz::replayable(before);
	Press(p, 39);
	Press(p, 51);
	fuzz::play_queue(p);
	fuzz::check(p.quorvel->L_notes.empty(), who, "a note is left sounding after the Reset notes pad");
	Press(p, 36);
	fuzz::play_queue(p);
	if (exact)
		fuzz::check(fuzz::same_chord(before, fuzz::sounding(p)), who, "a chord saved and loaded by the pads does not sound again");

	const std::vector<uint8_t> saved = Saved(p);
	p.setStateInformation(saved.data(), static_cast<int>(saved.size()));
	fuzz::check(Saved(p) == saved, who, "a saved state does not load and save back byte for byte");

	fuzz::reset_notes(p, who);
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
