#include "relay_input.h"

#include <cstdint>
#include <cstring>
#include <iostream>

#include "net/qvnet.h"

bool take_input(std::vector<Client>& clients, size_t i, const char*& why)
{
    Client& c = clients[i];
    size_t pos = 0;
    if (!c.greeted) {
        if (c.in.size() < qvnet_greeting_size)
            return true;
        if (std::memcmp(c.in.data(), qvnet_greeting, qvnet_greeting_size) != 0) {
            why = "wrong greeting";
            return false;
        }
        c.greeted = true;
        pos = qvnet_greeting_size;
        std::cerr << "quorvel_relay: " << c.name << " greeted\n";
    }
    while (c.in.size() - pos >= qvnet_header_size) {
        uint16_t length = 0;
        std::memcpy(&length, c.in.data() + pos + 2, 2);
        if (length > qvnet_max_payload) {
            why = "frame too large";
            return false;
        }
        const size_t frame = qvnet_header_size + length;
        if (c.in.size() - pos < frame)
            break;
        for (size_t k = 0; k < clients.size(); ++k) {
            Client& o = clients[k];
            if (k == i || !o.greeted)
                continue;
            o.out.insert(o.out.end(), c.in.begin() + static_cast<std::ptrdiff_t>(pos),
                         c.in.begin() + static_cast<std::ptrdiff_t>(pos + frame));
        }
        pos += frame;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
    return true;
}
