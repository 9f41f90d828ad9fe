#include "relay_input.h"

#include <cstdint>
#include <cstring>

#include "net/qvnet.h"

bool take_input(std::vector<Client>& clients, size_t i, const char*& why, size_t* frames)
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
    }
    while (c.in.size() - pos >= qvnet_header_size) {
        const size_t length = qvnet_header_length(c.in.data() + pos);
        if (length > qvnet_max_payload) {
            why = "frame too large";
            return false;
        }
        const size_t frame = qvnet_header_size + length;
        if (c.in.size() - pos < frame)
            break;
        for (size_t k = 0; k < clients.size(); ++k) {
            if (k != i && clients[k].greeted)
                queue_for(clients[k], c.id, c.in.data() + pos, frame);
        }
        pos += frame;
        if (frames != nullptr)
            ++*frames;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
    return true;
}

void queue_for(Client& to, std::uint64_t sender, const unsigned char* bytes, std::size_t n)
{
    if (n == 0)
        return;
    to.out.insert(to.out.end(), bytes, bytes + n);
    if (!to.runs.empty() && to.runs.back().first == sender)
        to.runs.back().second += n;
    else
        to.runs.emplace_back(sender, n);
    for (auto& w : to.waiting)
        if (w.first == sender) {
            w.second += n;
            return;
        }
    to.waiting.emplace_back(sender, n);
}

void sent(Client& c, std::size_t n)
{
    c.out_done += n;
    while (n > 0 && !c.runs.empty()) {
        auto& run = c.runs.front();
        const size_t k = n < run.second ? n : run.second;
        run.second -= k;
        n -= k;
        for (size_t j = 0; j < c.waiting.size(); ++j)
            if (c.waiting[j].first == run.first) {
                c.waiting[j].second -= k;
                if (c.waiting[j].second == 0) {
                    c.waiting[j] = c.waiting.back();
                    c.waiting.pop_back();
                }
                break;
            }
        if (run.second == 0)
            c.runs.pop_front();
    }
    if (c.out_done == c.out.size()) {
        c.out.clear();
        c.out_done = 0;
    } else if (2 * c.out_done >= c.out.size()) {
        // What moves is never more than what was sent since the last cut:
        // the cost stays in proportion to what goes through.
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.out_done));
        c.out_done = 0;
    }
}

std::size_t waiting_from(const Client& c, std::uint64_t sender)
{
    for (const auto& w : c.waiting)
        if (w.first == sender)
            return w.second;
    return 0;
}
