// Fuzz target of the relay's splitting of one client's input into frames.
// Three clients; one of them sends, its bytes arriving in pieces as reads
// would hand them over. After every piece the greeted others must have been
// handed exactly the whole frames so far, once each and in order, behind the
// relay's word of where they come from (once, ahead of the first), and
// without the frames of the relay's own type, which a client may not send;
// the sender must keep the start of a frame not yet whole (and nothing else),
// and a frame announcing more than the limit, a wrong greeting, or a greeting
// when no place is free, must end the client before anything after it is
// handed on. Once the input ends and the sender goes, the others are told so
// after everything it sent, when it sent anything.
//
// The other greeted client that is not the late one sends on as it goes (a
// few bytes per piece): what still waits for it must be the rest of the
// frames, and the relay's count of whose bytes wait must match.
//
// Input: byte 0 bits 0-1 the sender (0 to 2), bit 2 the correct greeting is
// put ahead of the stream, bit 3 the sender's right-hand neighbour is not yet
// greeted, bit 4 no place is free for the sender's greeting; then pieces
// [u8 n][n bytes] (the last one may be short).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/qvnet.h"
#include "quiet.h"
#include "relay_input.h"

namespace {

using Bytes = std::vector<unsigned char>;

void check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "fuzz_relay_input: %s\n", what);
		abort();
	}
}

// What a correct relay makes of everything the sender has written so far.
struct Expected {
	bool refused = false;
	bool greeted = false;
	Bytes forwarded;
	Bytes kept;
};

Bytes relay_says(unsigned char kind, std::uint64_t connection)
{
	Bytes f(qvnet_header_size + qvnet_relay_record_size);
	qvnet_put_header(f.data(), qvnet_relay_type, qvnet_relay_record_size);
	qvnet_put_relay_record(f.data() + qvnet_header_size, kind, connection);
	return f;
}

Expected expect(const Bytes &stream, bool room, std::uint64_t sender)
{
	Expected e;
	if (stream.size() < qvnet_greeting_size) {
		e.kept = stream;
		return e;
	}
	if (memcmp(stream.data(), qvnet_greeting, qvnet_greeting_size) != 0 || !room) {
		e.refused = true;
		return e;
	}
	e.greeted = true;
	size_t at = qvnet_greeting_size;
	for (;;) {
		if (stream.size() - at < qvnet_header_size)
			break;
		const unsigned type = stream[at] | stream[at + 1] << 8;
		const size_t length = stream[at + 2] | stream[at + 3] << 8;
		if (length > qvnet_max_payload) {
			e.refused = true;
			return e;
		}
		if (stream.size() - at < qvnet_header_size + length)
			break;
		if (type != qvnet_relay_type) {
			if (e.forwarded.empty())
				e.forwarded = relay_says(qvnet_relay_from, sender);
			e.forwarded.insert(e.forwarded.end(), stream.begin() + at,
					   stream.begin() + at + qvnet_header_size + length);
		}
		at += qvnet_header_size + length;
	}
	e.kept.assign(stream.begin() + at, stream.end());
	return e;
}

// What the relay charges a client is what waits for it and a piece's cost
// for each piece, per sender and in all; a sender whose bytes are all sent
// has no account left.
bool accounts_right(const Client &to)
{
	size_t all = 0;
	for (const Relay_waiting &w : to.waiting) {
		size_t pieces = 0, bytes = 0, skip = to.out_done;
		for (const auto &[sender, frame] : to.out) {
			if (sender == w.sender) {
				++pieces;
				bytes += frame->size() - skip;
			}
			skip = 0;
		}
		if (w.bytes == 0 || w.bytes != bytes || w.pieces != pieces
		    || w.cost() != w.bytes + pieces * relay_piece_cost)
			return false;
		all += w.cost();
	}
	return all == to.out_cost() && to.out_cost() == to.out_bytes + to.out.size() * relay_piece_cost;
}

// What waits for a client, from its first unsent byte on.
Bytes waiting_bytes(const Client &to)
{
	Bytes out;
	size_t skip = to.out_done;
	for (const auto &[sender, frame] : to.out) {
		out.insert(out.end(), frame->begin() + static_cast<std::ptrdiff_t>(skip), frame->end());
		skip = 0;
	}
	return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool silenced = (fuzz::quiet(), true);
	(void)silenced;
	if (size < 1)
		return 0;
	const size_t sender = (data[0] & 3) % 3;
	const size_t late = (sender + 1) % 3;
	const size_t sending = (sender + 2) % 3;
	const bool room = (data[0] & 16) == 0;
	std::vector<Client> clients(3);
	for (size_t k = 0; k < clients.size(); ++k) {
		clients[k].id = 10 + k;
		clients[k].greeted = k != sender && !(k == late && (data[0] & 8) != 0);
	}
	size_t sent_on = 0;

	Bytes stream;
	std::vector<Bytes> pieces;
	if ((data[0] & 4) != 0)
		pieces.emplace_back(qvnet_greeting, qvnet_greeting + qvnet_greeting_size);
	for (size_t i = 1; i < size;) {
		const size_t n = data[i] < size - i - 1 ? data[i] : size - i - 1;
		pieces.emplace_back(data + i + 1, data + i + 1 + n);
		i += 1 + n;
	}

	Expected e;
	for (const Bytes &piece : pieces) {
		Client &c = clients[sender];
		c.in.insert(c.in.end(), piece.begin(), piece.end());
		stream.insert(stream.end(), piece.begin(), piece.end());
		const char *why = nullptr;
		const bool kept = take_input(clients, sender, why, nullptr, room);
		e = expect(stream, room, c.id);

		check(kept == !e.refused, kept ? "a client that broke the rules kept" : "a client dropped for nothing");
		check(kept || why != nullptr, "dropped without a reason");
		for (size_t k = 0; k < clients.size(); ++k) {
			if (k == sender)
				continue;
			const Bytes &want = clients[k].greeted ? e.forwarded : Bytes();
			const Client &to = clients[k];
			const size_t gone = k == sending ? sent_on : 0;
			const Bytes out = waiting_bytes(to);
			check(want.size() >= gone, "more sent on than was handed on");
			const Bytes rest(want.begin() + static_cast<std::ptrdiff_t>(gone), want.end());
			check(to.out_bytes == out.size() && waiting_from(to, c.id) == out.size()
				      && (out.empty() ? to.waiting.empty() : to.waiting.size() == 1),
			      "the count of waiting bytes is wrong");
			check(held(to) >= out.size(), "what is held is less than what waits");
			check(accounts_right(to), "what a client is charged is not what waits for it");
			check(to.out.empty() || to.out_done < to.out.front().second->size(),
			      "a frame sent whole still waits");
			if (e.refused) {
				// The whole frames ahead of the bad one may have gone on, nothing after them.
				check(out.size() <= rest.size() && std::equal(out.begin(), out.end(), rest.begin()),
				      "handed on what does not lead the whole frames sent");
				continue;
			}
			check(out == rest, "the frames handed on are not the whole frames sent");
		}
		check(clients[sender].out.empty(), "a frame came back to its sender");
		if (e.refused)
			return 0;
		check(c.greeted == e.greeted, "greeting state wrong");
		check(c.in == e.kept, "the start of a frame not kept for the next read");
		check(c.spoke == !e.forwarded.empty(), "whether it spoke is wrong");
		Client &to = clients[sending];
		const size_t n = std::min(to.out_bytes, piece.size() * 37 % 301);
		sent(to, n);
		sent_on += n;
	}
	// It goes: the others that heard it are told last.
	if (clients[sender].spoke) {
		tell_gone(clients, clients[sender]);
		const Bytes said = relay_says(qvnet_relay_gone, clients[sender].id);
		for (size_t k : { late, sending }) {
			if (!clients[k].greeted)
				continue;
			const Bytes out = waiting_bytes(clients[k]);
			check(out.size() >= said.size() && std::equal(said.begin(), said.end(), out.end() - said.size())
				      && out.size() - said.size() == e.forwarded.size() - (k == sending ? sent_on : 0),
			      "its going not told after what it sent");
			check(accounts_right(clients[k]), "what a client is charged is not what waits for it");
		}
	}
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
