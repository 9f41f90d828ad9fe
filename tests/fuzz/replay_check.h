// What the fuzz targets of the chord files and of the remote-control map ask
// of an instance that replays notes: its queued messages reach its blocks, a
// chord loaded sounds every stored note at its stored lattice point, and
// "Reset notes" leaves nothing sounding.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "hub/manager.h"
#include "plugin/PluginProcessor.h"
#include "tuning/divers.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace fuzz {

inline void check(bool ok, const char *who, const char *what)
{
	if (!ok) {
		fprintf(stderr, "%s: %s\n", who, what);
		abort();
	}
}

// A note as the chord keeps it: where it came from and its absolute point.
struct Held {
	int ch_in, key_in;
	std::vector<int> L;
	bool operator<(const Held &o) const { return std::tie(ch_in, key_in, L) < std::tie(o.ch_in, o.key_in, o.L); }
	bool operator==(const Held &o) const { return ch_in == o.ch_in && key_in == o.key_in && L == o.L; }
};

inline std::vector<Held> held_of(const std::vector<Note> &notes, const std::vector<int> &Ln_min)
{
	std::vector<Held> out;
	for (const Note &n : notes) {
		std::vector<int> L = n.L_n + Ln_min;
		Remove_end_zeroes(L);
		// An empty vector (read from a file) is the origin, as {0} is.
		if (L.empty())
			L = {0};
		out.push_back({n.ch_in, n.key_in, L});
	}
	std::sort(out.begin(), out.end());
	return out;
}

// Blocks and ticks until the notes queued by the manager and by the chord
// change have been played, then the tick that brings the sounding notes to
// the instance's own lattice copy.
inline void play_queue(Processor &p)
{
	auto queued = [&p] {
		std::lock_guard<std::mutex> a(p.manager->mtx_L_midi_messages);
		std::lock_guard<std::mutex> b(p.tuning->mtx_L_midi_messages);
		return !p.manager->L_midi_messages.empty() || !p.tuning->L_midi_messages.empty();
	};
	juce::AudioBuffer<float> audio(2, 64);
	for (int b = 0; b < 8 && queued(); ++b) {
		juce::MidiBuffer midi;
		audio.clear();
		p.processBlock(audio, midi);
		p.manager->Loop_manager();
	}
	p.manager->Loop_manager();
}

// The chord and what sounds, on standard error, when they differ.
inline bool same_chord(const std::vector<Held> &want, const std::vector<Held> &got)
{
	if (want == got)
		return true;
	for (const auto *c : {&want, &got}) {
		fprintf(stderr, c == &want ? "stored:" : "sounding:");
		for (const Held &h : *c) {
			fprintf(stderr, " %d/%d (", h.ch_in, h.key_in);
			for (int x : h.L)
				fprintf(stderr, " %d", x);
			fprintf(stderr, " )");
		}
		fprintf(stderr, "\n");
	}
	return false;
}

inline std::vector<Held> sounding(Processor &p)
{
	return held_of(p.quorvel->L_notes, p.quorvel->Ln_min);
}

// "Reset notes": every note of the instance (the only one) ends.
inline void reset_notes(Processor &p, const char *who)
{
	p.manager->Loop_manager();
	p.manager->Reset_notes();
	play_queue(p);
	check(p.quorvel->L_notes.empty(), who, "a note is left sounding after Reset notes");
}

// Whether a chord can be sounded again exactly: at most one note per output
// channel, one note per input channel and key, at keys well inside the MIDI
// range. A point that the coordinate message cannot carry is not excused: a
// reader that takes such a chord must sound it there, or refuse it.
inline bool replayable(const std::vector<Held> &chord)
{
	if (chord.size() > 16)
		return false;
	for (size_t i = 0; i < chord.size(); ++i) {
		const Held &h = chord[i];
		if (h.L.size() > primes.size())
			return false;
		const double pitch = 60.0 + Pitch_x(h.L);
		if (!(pitch >= 1.0 && pitch <= 126.0))
			return false;
		for (size_t j = 0; j < i; ++j)
			if (chord[j].ch_in == h.ch_in && chord[j].key_in == h.key_in)
				return false;
	}
	return true;
}

} // namespace fuzz
