// Fuzz target of what an instance does with the frames the relay hands it:
// each frame goes through the connection's receiving callback, as the
// client's reader thread delivers it, and the next block plays what it left.
// The users list and the received messages must stay within their bounds,
// every received message must be played out by the block that follows, and
// the block must hand the host only whole events. The relay's own word (a
// frame of its type) names the connection the next frames come from, or one
// that has closed: after the block that follows, no note of a closed one may
// sound. When the input ends the link goes down: no note heard over it may be
// left sounding.
//
// Input: byte 0 the input identifier, byte 1 the output identifier, byte 2
// bit 0 the switch that mutes received note-ons; then frames as the wire
// carries them, [u16 type][u16 length][payload], low byte first (a length
// past the end takes what is left; one above the client's limit ends the
// input, as the client drops the link).
//
// One processor serves every input (processor_session.h).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "net/external_connection.h"
#include "net/qvnet.h"
#include "plugin/block_output.h"
#include "processor_session.h"
#include "tuning/quorvel.h"
#include "tuning/tuning.h"

namespace {

void check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "fuzz_net_frames: %s\n", what);
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	constexpr int rate = 48000, block = 64;
	Processor &p = fuzz::session_processor(rate, block);
	if (size < 3)
		return 0;
	Tuning &te = *p.tuning;
	Tuning &t1 = *p.tuning1;

	// Switched on as the editor would, without a link: frames come from here.
	te.opt_external_connect = 1;
	te.id_input = data[0] % 12;
	te.id_output = data[1] % 11;
	{
		std::lock_guard<std::mutex> lock(p.mtx_tuning1);
		t1.opt_mute_EC = data[2] & 1;
	}
	{
		std::lock_guard<std::mutex> lock(te.mtx_users);
		te.L_users.clear();
	}
	{
		std::lock_guard<std::mutex> lock(t1.mtx_EC_in);
		t1.EC_in.clear();
	}

	juce::AudioBuffer<float> audio(2, block);
	juce::MidiBuffer midi;
	size_t i = 3;
	int frames = 0;
	while (i + qvnet_header_size <= size) {
		const unsigned type = qvnet_header_type(data + i);
		const unsigned length = qvnet_header_length(data + i);
		i += qvnet_header_size;
		if (length > qvnet_max_payload)
			break;
		const size_t n = length < size - i ? length : size - i;
		// A copy of exactly n bytes, so that ASan sees a read past the frame.
		std::unique_ptr<unsigned char[]> frame(new unsigned char[n > 0 ? n : 1]);
		memcpy(frame.get(), data + i, n);
		i += n;

		// The sources of the connections this frame says have closed.
		std::vector<const void *> closed;
		if (type == qvnet_relay_type) {
			std::lock_guard<std::mutex> lock(te.mtx_users);
			EC_walk_relay_frame(
				frame.get(), n, [](std::uint64_t) {},
				[&](std::uint64_t connection) {
					const int slot = connection != 0 ? te.EC_heard.Find(connection, 0) : -1;
					if (slot >= 0)
						closed.push_back(&p.link_sources[static_cast<size_t>(slot)]);
				});
		}

		const long taken = EC_Reception(&p, static_cast<int>(type), frame.get(), n);
		check(taken >= 0 && static_cast<size_t>(taken) <= n / 2, "more records taken than the frame holds");
		{
			std::lock_guard<std::mutex> lock(te.mtx_users);
			check(te.L_users.size() <= EC_max_users, "users list beyond its bound");
		}
		{
			std::lock_guard<std::mutex> lock(t1.mtx_EC_in);
			size_t messages = 0;
			for (const auto &m : t1.EC_in)
				messages += m.empty() ? 0 : 1;
			check(messages <= EC_max_in && t1.EC_in.size() <= EC_max_in + EC_sources + 1,
			      "received messages beyond their bound");
			check(t1.EC_in_source.size() == t1.EC_in.size(), "a received message without its source");
			for (size_t k = 0; k < t1.EC_in.size(); ++k)
				check(t1.EC_in_source[k].slot < EC_sources
					      || (t1.EC_in_source[k].slot == EC_all_sources && t1.EC_in[k].empty()),
				      "a received message from no source");
		}

		midi.clear();
		audio.clear();
		p.processBlock(audio, midi);
		{
			std::lock_guard<std::mutex> lock(t1.mtx_EC_in);
			check(te.id_input == EC_id_none || t1.EC_in.empty(), "a block left received messages unplayed");
		}
		{
			std::lock_guard<std::mutex> lock(mtx_quorvel);
			const Quorvel &lattice = *t1.p_quorvel;
			for (size_t k = 0; k < lattice.L_notes.size(); ++k)
				for (const void *gone : closed)
					check(lattice.Owner_of(k) != gone, "a note of a closed connection outlived it");
		}
		int events = 0;
		for (const auto meta : midi) {
			++events;
			check(meta.numBytes >= 1 && meta.data[0] >= 0x80, "an event without a status byte left");
		}
		check(events <= Block_output::max_events_per_block, "more events than a host takes");
		if (++frames % 4 == 0)
			EC_age_users(te);
	}
	// The link goes down; what waited for room in the host's blocks leaves
	// before the next input.
	EC_Link(&p, 0, 1000);
	for (int b = 0; b < 32; ++b) {
		midi.clear();
		audio.clear();
		p.processBlock(audio, midi);
	}
	{
		std::lock_guard<std::mutex> lock(mtx_quorvel);
		const Quorvel &lattice = *t1.p_quorvel;
		for (size_t k = 0; k < lattice.L_notes.size(); ++k)
			check(lattice.Owner_of(k) == t1.Owner(), "a note heard over the link outlived it");
	}
	EC_Link(&p, 1, 0);
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
