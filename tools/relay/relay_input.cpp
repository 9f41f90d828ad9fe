/*
 * Splits a client's buffered input into the greeting and whole qvnet frames, and queues the frames
 * to forward as one shared run for every other greeted client that is not leaving. take_input runs
 * on each read and calls forwarded_run to copy the frames that are not of the relay's type. It
 * calls queue_for, which adds each piece to a reader's out_bytes and to that sender's
 * Relay_waiting entry. sent later takes back what the socket accepted, piece by piece in queue
 * order. relay_frame builds the relay's own records, the origin and gone notices, once, and
 * tell_gone shares the gone one among readers through the same shared pointer.
 */
#include "relay_input.h"

#include <cstdint>
#include <cstring>

#include "net/qvnet.h"

namespace {

// The frames of in[from, to) that are not the relay's own, `bytes` of them, together.
Relay_frame forwarded_run(const std::vector<unsigned char>& in, size_t from, size_t to, size_t bytes)
{
    std::vector<unsigned char> run;
    run.reserve(bytes);
    // The range must hold whole frames, as take_input has already checked, because the lengths are
    // read again here without a bound.
    for (size_t at = from; at < to;) {
        const unsigned char* header = in.data() + at;
        const size_t size = qvnet_header_size + qvnet_header_length(header);
        if (qvnet_header_type(header) != qvnet_relay_type)
            run.insert(run.end(), header, header + size);
        at += size;
    }
    return std::make_shared<const std::vector<unsigned char>>(std::move(run));
}

} // namespace

bool take_input(std::vector<Client>& clients, size_t i, const char*& why, size_t* frames, bool may_greet)
{
    Client& c = clients[i];
    size_t pos = 0;
    // Until the greeting is whole, nothing is taken and the partial greeting stays in the input
    // for the next read.
    if (!c.greeted) {
        if (c.in.size() < qvnet_greeting_size)
            return true;
        if (std::memcmp(c.in.data(), qvnet_greeting, qvnet_greeting_size) != 0) {
            why = "wrong greeting";
            return false;
        }
        // A correct greeting still sends the client away when no slot is free.
        if (!may_greet) {
            why = "refused";
            return false;
        }
        c.greeted = true;
        pos = qvnet_greeting_size;
    }
    // Every frame of one call goes to the same readers: the frames to forward
    // are kept together, as one stored run queued once per reader. What the
    // relay holds besides the bytes then grows with the reads, not with the
    // frames, which may be a header alone.
    size_t end = pos, forwarded = 0;
    bool too_large = false;
    // end is the offset of the next untaken frame. With a header of H bytes and a length of 10,
    // the frame is taken only once H + 10 bytes remain past end; otherwise the loop stops and the
    // partial frame waits.
    while (c.in.size() - end >= qvnet_header_size) {
        const unsigned char* header = c.in.data() + end;
        const size_t length = qvnet_header_length(header);
        // The length is checked before size is computed, so a huge declared length ends the client
        // at once instead of waiting for bytes that never fit.
        if (length > qvnet_max_payload) {
            too_large = true;
            break;
        }
        const size_t size = qvnet_header_size + length;
        if (c.in.size() - end < size)
            break;
        // Frames of the relay's type still advance end and count in frames, so they are dropped
        // from the input without reaching anyone.
        if (qvnet_header_type(header) == qvnet_relay_type)
            c.sent_relay_type = true;  // only the relay may say that: it goes no further
        else
            forwarded += size;
        end += size;
        if (frames != nullptr)
            ++*frames;
    }
    if (forwarded > 0) {
        Relay_frame run;
        // The run is built only once a reader exists; with no reader, the forwarded bytes are
        // simply erased below.
        for (size_t k = 0; k < clients.size(); ++k) {
            Client& to = clients[k];
            if (k == i || !to.greeted || !to.why.empty())
                continue;
            if (!run)
                run = forwarded_run(c.in, pos, end, forwarded);
            // The origin notice goes ahead of the run only when this reader last heard of someone
            // else. For runs from A, A, then B, the reader gets origin A, run, run, origin B, run.
            if (to.told != c.id) {
                if (!c.from_frame)
                    c.from_frame = relay_frame(qvnet_relay_from, c.id);
                queue_for(to, c.id, c.from_frame);
                to.told = c.id;
            }
            queue_for(to, c.id, run);
            c.spoke = true;
        }
    }
    // The frames before the oversized one were already queued, but the input is left unerased
    // because the client goes anyway.
    if (too_large) {
        // The whole frames ahead of it have gone on; the sender goes.
        why = "frame too large";
        return false;
    }
    // Only the taken prefix is erased, so an unfinished frame moves to the front of the input.
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

Relay_frame relay_frame(unsigned char kind, std::uint64_t connection)
{
    std::vector<unsigned char> f(qvnet_header_size + qvnet_relay_record_size);
    qvnet_put_header(f.data(), qvnet_relay_type, qvnet_relay_record_size);
    qvnet_put_relay_record(f.data() + qvnet_header_size, kind, connection);
    return std::make_shared<const std::vector<unsigned char>>(std::move(f));
}

// The gone frame is built once, on the first reader, and the same stored frame is queued for all
// of them.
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
    // Entries are searched linearly by sender; a new sender starts an entry with one piece.
    for (auto& w : to.waiting)
        if (w.sender == sender) {
            w.bytes += n;
            ++w.pieces;
            return;
        }
    Relay_waiting w;
    w.sender = sender;
    w.bytes = n;
    w.pieces = 1;
    to.waiting.push_back(w);
}

void sent(Client& c, std::size_t n)
{
    // The count is clamped to out_bytes, so reporting more than is queued cannot underflow the
    // accounts.
    n = n < c.out_bytes ? n : c.out_bytes;
    c.out_bytes -= n;
    while (n > 0 && !c.out.empty()) {
        const auto& [sender, frame] = c.out.front();
        const size_t left = frame->size() - c.out_done;
        const size_t k = n < left ? n : left;
        n -= k;
        for (size_t j = 0; j < c.waiting.size(); ++j)
            if (c.waiting[j].sender == sender) {
                c.waiting[j].bytes -= k;
                // A piece sent whole gives back its cost besides the bytes.
                c.waiting[j].pieces -= k == left ? 1 : 0;
                // An emptied entry is swapped with the last one, so the order of waiting is not
                // preserved.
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

// A sender with nothing waiting, including one never seen, yields 0.
std::size_t waiting_from(const Client& c, std::uint64_t sender)
{
    for (const auto& w : c.waiting)
        if (w.sender == sender)
            return w.bytes;
    return 0;
}
