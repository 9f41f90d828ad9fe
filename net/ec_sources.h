#pragma once
// Who a received message comes from. The relay says which connection the
// frames that follow come from, and when a connection closes (net/qvnet.h): a
// source is a connection, whatever output identifier its frames carry, so two
// peers that send with the same identifier stay apart and one's going ends
// its own notes only. With a relay that says nothing of the kind, a source is
// an output identifier, and peers that share one are one source.
//
// Each source has a slot, whose number the received messages carry to the
// block processing (`EC_origin`); the block keeps each slot's player state.
// A slot is given back when its connection closes, when its source is not
// heard for three announcement periods, and when the link goes; the notes of
// its source end first. No engine here: the external connection keeps the
// table under its users' mutex.

#include <array>
#include <cstdint>

// Slots of sources. With more peers heard at once, the one heard longest ago
// gives its slot up (and its notes end).
inline constexpr int EC_sources = 32;
// Output identifiers as sources tell them apart: 0..9, and 10 for every other
// frame type.
inline constexpr int EC_ids = 11;
inline int EC_source_of(int frame_id) { return frame_id >= 0 && frame_id <= 9 ? frame_id : EC_ids - 1; }

// Where one received message comes from: its source's slot, and the output
// identifier its frame carried (EC_source_of), which decides whether the
// instance still listens to it.
struct EC_origin {
    unsigned char slot = EC_sources - 1;
    unsigned char id = EC_ids - 1;
};

class EC_source_table
{
public:
    // The slot of frames of output identifier `id` from the connection the
    // relay last named (none: 0), marked heard now. A source new here takes a
    // free slot, or the one heard longest ago: `taken` is then that slot,
    // whose notes must end before the newcomer's messages play; else -1.
    int Slot(int id, int& taken)
    {
        taken = -1;
        int slot = Find(from, id);
        if (slot < 0) {
            slot = Free();
            if (slot < 0)
                slot = taken = Oldest();
            entries[static_cast<size_t>(slot)].connection = from;
            entries[static_cast<size_t>(slot)].id = id;
        }
        Entry& e = entries[static_cast<size_t>(slot)];
        e.age = 0;
        e.heard = ++clock;
        return slot;
    }
    // The slot of a connection that has closed, given back; -1 when it has none.
    int Release(std::uint64_t connection)
    {
        if (connection == 0)
            return -1;
        for (int k = 0; k < EC_sources; ++k) {
            Entry& e = entries[static_cast<size_t>(k)];
            if (e.age >= 0 && e.connection == connection) {
                e.age = -1;
                return k;
            }
        }
        return -1;
    }
    // One announcement period more: gone(slot) for each source now not heard
    // for three, whose slot is given back.
    template <typename Gone>
    void Age(Gone gone)
    {
        for (int k = 0; k < EC_sources; ++k) {
            Entry& e = entries[static_cast<size_t>(k)];
            // Three periods, not two: a peer's clock that runs a little slower
            // than this one's must not cut the note it holds.
            if (e.age >= 0 && ++e.age > 2) {
                e.age = -1;
                gone(k);
            }
        }
    }
    // Every slot free, and no connection named: a new link starts afresh.
    void Clear()
    {
        for (Entry& e : entries)
            e.age = -1;
        from = 0;
    }
    // The slot of a source, -1 when it has none.
    int Find(std::uint64_t connection, int id) const
    {
        for (int k = 0; k < EC_sources; ++k) {
            const Entry& e = entries[static_cast<size_t>(k)];
            if (e.age >= 0 && e.connection == connection && (connection != 0 || e.id == id))
                return k;
        }
        return -1;
    }

    // The connection the frames come from, as the relay last said; 0 while it
    // has said nothing.
    std::uint64_t from = 0;

private:
    struct Entry {
        std::uint64_t connection = 0;
        int id = 0;
        // Announcement periods since last heard; -1 while the slot is free.
        int age = -1;
        std::uint64_t heard = 0;
    };
    std::array<Entry, EC_sources> entries {};
    std::uint64_t clock = 0;

    int Free() const
    {
        for (int k = 0; k < EC_sources; ++k)
            if (entries[static_cast<size_t>(k)].age < 0)
                return k;
        return -1;
    }
    // Called with every slot taken.
    int Oldest() const
    {
        int oldest = 0;
        for (int k = 1; k < EC_sources; ++k)
            if (entries[static_cast<size_t>(k)].heard < entries[static_cast<size_t>(oldest)].heard)
                oldest = k;
        return oldest;
    }
};
