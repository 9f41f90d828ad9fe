#pragma once
// What the relay keeps of each client, how it splits a client's input into
// frames and how it keeps account of what waits for each client; apart from
// the poll loop so that the splitting can be fuzzed and the accounts tested.
//
// The frames of one read are kept once, together, however many clients they
// wait for: each client's queue holds the addresses of such runs. What a queue
// costs besides the bytes (its place, the run's own bookkeeping) is charged to
// the client it waits for, as bytes: a client's account is what the relay
// holds for it, however small the reads or frames that brought them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using Relay_clock = std::chrono::steady_clock;
// Frames as the wire carries them, headers included: a word of the relay's
// own, or a run of one client's frames taken at once.
using Relay_frame = std::shared_ptr<const std::vector<unsigned char>>;
// What one piece that waits costs its reader besides its bytes: its place in
// the queue, and the stored run's own bookkeeping and allocations, charged in
// full to every reader it waits for although it is stored once.
constexpr std::size_t relay_piece_cost = 128;

// What of one sender's frames waits for a client.
struct Relay_waiting {
    std::uint64_t sender = 0;
    std::size_t bytes = 0;
    // The pieces they are in, whole or begun.
    std::size_t pieces = 0;
    // Those bytes with what their pieces cost besides.
    std::size_t cost() const { return bytes + pieces * relay_piece_cost; }
    // This client holds that sender back (it has its share waiting, and has not
    // yet taken half of it), since when.
    bool holding = false;
    Relay_clock::time_point since;
};

struct Client {
    int fd = -1;
    // Never reused while the relay runs: what waits for a client is counted
    // by the id of its sender, which may have gone meanwhile; the others are
    // told it as the frames' origin.
    std::uint64_t id = 0;
    bool greeted = false;
    Relay_clock::time_point since;
    // The last byte received, and the first byte of the frame not yet whole.
    Relay_clock::time_point heard;
    Relay_clock::time_point frame_since;
    std::string name;
    std::vector<unsigned char> in;
    // What waits for this client, in order, with the senders; `out_done`
    // bytes of the first are sent, `out_bytes` are not.
    std::deque<std::pair<std::uint64_t, Relay_frame>> out;
    std::size_t out_done = 0;
    std::size_t out_bytes = 0;
    // Those bytes and what their pieces cost besides.
    std::size_t out_cost() const { return out_bytes + out.size() * relay_piece_cost; }
    // The sum per sender of what waits.
    std::vector<Relay_waiting> waiting;
    // The origin this client was last told, and the relay's frame that tells
    // the others this client's frames follow (made once).
    std::uint64_t told = 0;
    Relay_frame from_frame;
    // A frame of it reached another client: the others are told when it goes.
    bool spoke = false;
    // It sent frames of the relay's own type, which went nowhere.
    bool sent_relay_type = false;
    // The relay reads nothing of this client while its frames wait too long
    // in others (see main.cpp).
    bool held_back = false;
    // What waits for it has all but filled its budget, so that it may keep
    // any sender out, since when; until a quarter of the budget is free.
    bool full = false;
    Relay_clock::time_point full_since;
    // Seconds it has kept others waiting while it held a sender back, less
    // those it has not (main.cpp).
    double behind = 0;
    // Why it must go, once it must; it then goes at the end of the round.
    std::string why;
    // It goes because it does not take what waits for it.
    bool lagging = false;
};

// Takes what the client's input holds: the greeting, then whole frames,
// queued together for every other greeted client that is not leaving, after
// the relay's word of where they come from when that client was last told of
// another; a frame not yet whole stays in the input for the next read, and
// the whole frames ahead of one too large still go on. A greeting is taken
// only when `may_greet` (a slot is free); otherwise the client must go. False
// when the client must go (`why` says why). `frames`, when given, counts the
// frames taken.
bool take_input(std::vector<Client>& clients, size_t i, const char*& why, size_t* frames = nullptr,
                bool may_greet = true);

// The relay's frame with one record of its own about a connection.
Relay_frame relay_frame(unsigned char kind, std::uint64_t connection);
// Tells every other greeted client that is not leaving that `gone`, which
// spoke, has closed.
void tell_gone(std::vector<Client>& clients, const Client& gone);

// Queues frames of `sender` for `to`.
void queue_for(Client& to, std::uint64_t sender, const Relay_frame& frame);
// Records that the first n waiting bytes of `c` were sent; what is sent whole
// leaves its queue.
void sent(Client& c, std::size_t n);
// Bytes of `sender` waiting for `c`.
std::size_t waiting_from(const Client& c, std::uint64_t sender);
// Everything the relay holds for a client: what waits for it, with the cost of
// its pieces, not what it has already been sent, and its own unfinished input.
inline std::size_t held(const Client& c) { return c.out_cost() + c.in.size(); }
