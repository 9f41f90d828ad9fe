#pragma once
// The records inside the connection's frames, without any engine: a record is
// [u8 type][u8 length n][n bytes], type 0 one MIDI message, type 1 an
// announcement text. Everything here reads bytes from the network and must
// stay within them whatever they hold.

#include <cstddef>
#include <string>

#include "net/ec_sources.h"
#include "net/qvnet.h"
#include "tuning/midi_list.h"

// Record types.
inline constexpr unsigned char EC_record_midi = 0;
inline constexpr unsigned char EC_record_name = 1;
// Identifiers: 0..9 a sender, 10 none, 11 (input only) every sender.
inline constexpr int EC_id_none = 10;
inline constexpr int EC_id_all = 11;
// Bounds of what the others can make this instance keep.
inline constexpr size_t EC_max_in = 1000;
inline constexpr size_t EC_max_users = 64;

// Data of one record, and so the longest announcement.
inline constexpr size_t EC_max_record_data = 255;

// Whether an instance with this input identifier hears frames of this output
// identifier (EC_source_of their type).
inline bool EC_hears(int id_input, int id)
{
    return id_input == EC_id_all || (id_input >= 0 && id_input <= 9 && id_input == id);
}
// In the list of received messages, an empty message marks where the notes
// of its source end; this slot stands for all of them. What one source sends
// changes only that source's notes and coordinate state (net/ec_sources.h).
inline constexpr unsigned char EC_all_sources = 0xFF;
static_assert(EC_sources < EC_all_sources);

// Splits records into frames of at most `max_frame` bytes, never inside a
// record; calls send(begin, size) per frame and returns how many were sent
// whole. A record that runs past the end is dropped with the rest.
template <typename Send>
size_t EC_for_each_frame(const unsigned char* bytes, size_t size, size_t max_frame, Send send)
{
    size_t start = 0, pos = 0, frames = 0;
    while (pos + 2 <= size) {
        const size_t record = 2 + static_cast<size_t>(bytes[pos + 1]);
        if (pos + record > size)
            break;
        if (pos + record - start > max_frame) {
            frames += send(bytes + start, pos - start) ? 1 : 0;
            start = pos;
        }
        pos += record;
    }
    if (pos > start)
        frames += send(bytes + start, pos - start) ? 1 : 0;
    return frames;
}

// Keeps printable text of valid UTF-8 only: control characters go, a byte
// that begins no valid sequence becomes '?'. At most `max_bytes` bytes, cut
// at a character boundary.
std::string EC_clean_text(const unsigned char* data, size_t size, size_t max_bytes);

// Walks the records of one frame of type `id` as an instance with these
// identifiers hears them: midi(data, n) for each well-formed MIDI message
// from another output identifier, name(text) for each announcement, cleaned
// and not empty. Unknown records are skipped; one that runs past the end ends
// the walk. Nothing at all when the input identifier excludes the frame.
template <typename Midi, typename Name>
void EC_walk_frame(int id_input, int id_output, int id, const unsigned char* bytes, size_t length, Midi midi, Name name)
{
    if (bytes == nullptr || id_input == EC_id_none || (id_input >= 0 && id_input <= 9 && id_input != id))
        return;
    size_t pos = 0;
    while (pos + 2 <= length) {
        const unsigned char type = bytes[pos];
        const size_t n = bytes[pos + 1];
        const unsigned char* d = bytes + pos + 2;
        if (pos + 2 + n > length)
            break;
        pos += 2 + n;
        if (type == EC_record_midi && id != id_output) {
            if (Is_one_midi_message(d, n))
                midi(d, n);
        } else if (type == EC_record_name) {
            std::string text = EC_clean_text(d, n, EC_max_record_data);
            if (!text.empty())
                name(std::move(text));
        }
    }
}

// Walks the records of a frame of the relay's own type (qvnet_relay_type):
// from(connection) for each word of where the frames that follow come from,
// gone(connection) for each connection closed. Records of other kinds or
// lengths are skipped; one that runs past the end ends the walk.
template <typename From, typename Gone>
void EC_walk_relay_frame(const unsigned char* bytes, size_t length, From from, Gone gone)
{
    size_t pos = 0;
    while (bytes != nullptr && pos + 2 <= length) {
        const size_t record = 2 + static_cast<size_t>(bytes[pos + 1]);
        if (pos + record > length)
            break;
        unsigned long long connection = 0;
        if (qvnet_relay_record(bytes + pos, record, qvnet_relay_from, connection))
            from(connection);
        else if (qvnet_relay_record(bytes + pos, record, qvnet_relay_gone, connection))
            gone(connection);
        pos += record;
    }
}
