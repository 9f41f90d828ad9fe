#pragma once
// What the relay keeps of each client, how it splits a client's input into
// frames and how it keeps account of what waits for each client; apart from
// the poll loop so that the splitting can be fuzzed and the accounts tested.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

using Relay_clock = std::chrono::steady_clock;

struct Client {
    int fd = -1;
    // Never reused while the relay runs: what waits for a client is counted
    // by the id of its sender, which may have gone meanwhile.
    std::uint64_t id = 0;
    bool greeted = false;
    Relay_clock::time_point since;
    // The last byte received, and the first byte of the frame not yet whole.
    Relay_clock::time_point heard;
    Relay_clock::time_point frame_since;
    std::string name;
    std::vector<unsigned char> in;
    // What waits for this client from out_done on. The sent part is cut off
    // as sending goes (Sent), so the size is what the relay holds for it.
    std::vector<unsigned char> out;
    std::size_t out_done = 0;
    // Whose frames wait in `out` (from out_done on), as runs of (sender, bytes)
    // in order, and the sum per sender.
    std::deque<std::pair<std::uint64_t, std::size_t>> runs;
    std::vector<std::pair<std::uint64_t, std::size_t>> waiting;
    // This client is the reason a sender is held back (see main.cpp), since when.
    bool behind = false;
    Relay_clock::time_point behind_since;
    // The relay reads nothing of this client while its frames wait too long
    // in others (see main.cpp).
    bool held_back = false;
};

// Takes what the client's input holds: the greeting, then whole frames, each
// queued for every other greeted client; a frame not yet whole stays in the
// input for the next read. False when the client must go (`why` says why).
// `frames`, when given, counts the frames taken.
bool take_input(std::vector<Client>& clients, size_t i, const char*& why, size_t* frames = nullptr);

// Queues bytes of `sender` for `to`.
void queue_for(Client& to, std::uint64_t sender, const unsigned char* bytes, std::size_t n);
// Records that the first n waiting bytes of `c` were sent, and gives back the
// room of what was sent once it is a good part of what is held.
void sent(Client& c, std::size_t n);
// Bytes of `sender` waiting for `c`.
std::size_t waiting_from(const Client& c, std::uint64_t sender);
// Everything the relay holds for a client: what waits for it and its own
// unfinished input.
inline std::size_t held(const Client& c) { return c.out.size() + c.in.size(); }
