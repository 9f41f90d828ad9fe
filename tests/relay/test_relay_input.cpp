// The relay's taking of one client's input, apart from its sockets: what it
// keeps for the readers must grow with the reads, not with the frames, which
// may be a header alone.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "net/qvnet.h"
#include "relay_input.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Append_frame(Bytes& to, unsigned type, unsigned length)
{
    const size_t at = to.size();
    to.resize(at + qvnet_header_size + length, 0x5A);
    qvnet_put_header(to.data() + at, type, length);
}

// What waits for a client, from its first unsent byte on.
Bytes Waiting(const Client& to)
{
    Bytes out;
    size_t skip = to.out_done;
    for (const auto& [sender, frame] : to.out) {
        out.insert(out.end(), frame->begin() + static_cast<std::ptrdiff_t>(skip), frame->end());
        skip = 0;
    }
    return out;
}

} // namespace

TEST(RelayInput, ReadsOfTinyFramesWaitAsOneStoredRunPerReadForEveryReader)
{
    struct Case {
        const char* read_ends_with;
        Bytes tail;  // after the whole frames of the first read
        bool kept;
    };
    Bytes too_large(qvnet_header_size);
    qvnet_put_header(too_large.data(), 1, qvnet_max_payload + 1);
    const std::vector<Case> cases = {
        { "the start of a header", { 1, 0 }, true },
        { "a frame too large", too_large, false },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.read_ends_with);
        std::vector<Client> clients(3);
        for (size_t n = 0; n < clients.size(); ++n) {
            clients[n].id = 10 + n;
            clients[n].greeted = true;
        }
        // One read's worth of header-only frames, with one of the relay's own
        // type among them (it goes nowhere) and one that carries a payload.
        Bytes read;
        Bytes word(qvnet_header_size + qvnet_relay_record_size);
        qvnet_put_header(word.data(), qvnet_relay_type, qvnet_relay_record_size);
        qvnet_put_relay_record(word.data() + qvnet_header_size, qvnet_relay_from, 10);
        Bytes forwarded = word;
        for (int n = 0; n < 4000; ++n) {
            const size_t at = read.size();
            if (n == 1000) {
                Append_frame(read, qvnet_relay_type, 0);
                continue;
            }
            Append_frame(read, 1, n == 2000 ? 30 : 0);
            forwarded.insert(forwarded.end(), read.begin() + static_cast<std::ptrdiff_t>(at), read.end());
        }
        clients[0].in = read;
        clients[0].in.insert(clients[0].in.end(), k.tail.begin(), k.tail.end());

        const char* why = nullptr;
        size_t frames = 0;
        ASSERT_EQ(take_input(clients, 0, why, &frames, true), k.kept);
        EXPECT_EQ(frames, 4000u);
        int reads = 1;
        if (k.kept) {
            EXPECT_EQ(clients[0].in, k.tail);
            // The rest of the frame begun, and a few more.
            Bytes more;
            Append_frame(more, 1, 0);
            Append_frame(more, 1, 0);
            clients[0].in.insert(clients[0].in.end(), more.begin() + 2, more.end());
            forwarded.insert(forwarded.end(), more.begin(), more.end());
            ASSERT_TRUE(take_input(clients, 0, why));
            EXPECT_TRUE(clients[0].in.empty());
            ++reads;
        } else {
            EXPECT_STREQ(why, "frame too large");
        }

        std::set<const void*> stored;
        for (size_t n = 1; n < clients.size(); ++n) {
            const Client& to = clients[n];
            EXPECT_EQ(Waiting(to), forwarded) << "reader " << n;
            EXPECT_EQ(to.out_bytes, forwarded.size());
            EXPECT_EQ(waiting_from(to, 10), forwarded.size());
            // The relay's word of where they come from, and one entry per read.
            EXPECT_LE(to.out.size(), 1u + reads) << "reader " << n;
            for (const auto& [sender, frame] : to.out)
                stored.insert(frame.get());
        }
        // The word, and one run per read shared by both readers.
        EXPECT_LE(stored.size(), 1u + reads);
    }
}
