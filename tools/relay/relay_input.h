#pragma once
// What the relay keeps of each client and how it splits a client's input into
// frames; apart from the poll loop so that the splitting can be fuzzed.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

using Relay_clock = std::chrono::steady_clock;

struct Client {
    int fd = -1;
    bool greeted = false;
    Relay_clock::time_point since;
    std::string name;
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    size_t out_done = 0;
};

// Takes what the client's input holds: the greeting, then whole frames, each
// queued for every other greeted client; a frame not yet whole stays in the
// input for the next read. False when the client must go (`why` says why).
bool take_input(std::vector<Client>& clients, size_t i, const char*& why);
