#include "relay_input.h"

#include <cstdint>
#include <cstring>

#include "net/qvnet.h"

bool take_input(std::vector<Client>& clients, size_t i, const char*& why, size_t* frames, bool may_greet)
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
        if (!may_greet) {
            why = "refused";
            return false;
        }
        c.greeted = true;
        pos = qvnet_greeting_size;
    }
    while (c.in.size() - pos >= qvnet_header_size) {
        const unsigned char* header = c.in.data() + pos;
        const size_t length = qvnet_header_length(header);
        if (length > qvnet_max_payload) {
            why = "frame too large";
            return false;
        }
        const size_t size = qvnet_header_size + length;
        if (c.in.size() - pos < size)
            break;
        if (qvnet_header_type(header) == qvnet_relay_type) {
            // Only the relay may say that: it goes no further.
            c.sent_relay_type = true;
        } else {
            Relay_frame frame;
            for (size_t k = 0; k < clients.size(); ++k) {
                Client& to = clients[k];
                if (k == i || !to.greeted || !to.why.empty())
                    continue;
                if (!frame)
                    frame = std::make_shared<const std::vector<unsigned char>>(header, header + size);
                if (to.told != c.id) {
                    if (!c.from_frame)
                        c.from_frame = relay_frame(qvnet_relay_from, c.id);
                    queue_for(to, c.id, c.from_frame);
                    to.told = c.id;
                }
                queue_for(to, c.id, frame);
                c.spoke = true;
            }
        }
        pos += size;
        if (frames != nullptr)
            ++*frames;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
    return true;
}

Relay_frame relay_frame(unsigned char kind, std::uint64_t connection)
{
    std::vector<unsigned char> f(qvnet_header_size + qvnet_relay_record_size);
    qvnet_put_header(f.data(), qvnet_relay_type, qvnet_relay_record_size);
    qvnet_put_relay_record(f.data() + qvnet_header_size, kind, connection);
    return std::make_shared<const std::vector<unsigned char>>(std::move(f));
}

void tell_gone(std::vector<Client>& clients, const Client& gone)
{
    Relay_frame frame;
    for (Client& to : clients) {
        if (&to == &gone || !to.greeted || !to.why.empty())
            continue;
        if (!frame)
            frame = relay_frame(qvnet_relay_gone, gone.id);
        queue_for(to, gone.id, frame);
    }
}

void queue_for(Client& to, std::uint64_t sender, const Relay_frame& frame)
{
    const size_t n = frame->size();
    to.out.emplace_back(sender, frame);
    to.out_bytes += n;
    for (auto& w : to.waiting)
        if (w.sender == sender) {
            w.bytes += n;
            return;
        }
    Relay_waiting w;
    w.sender = sender;
    w.bytes = n;
    to.waiting.push_back(w);
}

void sent(Client& c, std::size_t n)
{
    c.out_bytes -= n < c.out_bytes ? n : c.out_bytes;
    while (n > 0 && !c.out.empty()) {
        const auto& [sender, frame] = c.out.front();
        const size_t left = frame->size() - c.out_done;
        const size_t k = n < left ? n : left;
        n -= k;
        for (size_t j = 0; j < c.waiting.size(); ++j)
            if (c.waiting[j].sender == sender) {
                c.waiting[j].bytes -= k;
                if (c.waiting[j].bytes == 0) {
                    c.waiting[j] = c.waiting.back();
                    c.waiting.pop_back();
                }
                break;
            }
        if (k == left) {
            c.out.pop_front();
            c.out_done = 0;
        } else {
            c.out_done += k;
        }
    }
}

std::size_t waiting_from(const Client& c, std::uint64_t sender)
{
    for (const auto& w : c.waiting)
        if (w.sender == sender)
            return w.bytes;
    return 0;
}
