#pragma once
// A small client of the relay server: one TCP link, a greeting, then frames of
// [u16 type][u16 length][payload], both header fields little-endian on every
// machine. A reader thread of its own hands every received frame to a callback.
//
// Calling order: qvnet_init once; qvnet_send from one thread at a time while
// the reader thread runs the callback; qvnet_done once, never from the reader.
// After an error the link is shut down: sends return 0, and the reader either
// idles until qvnet_done or, for a client opened with qvnet_init_reconnecting,
// connects again after a growing delay. A descriptor is closed only once no
// send can still be using it.
//
// The link is neither authenticated nor encrypted: the frame type and what the
// payload says of its sender are whatever the other end chose to write.

#include <cstddef>

// The relay's port and the 8 bytes (7 characters and a zero) a client writes
// before its first frame.
inline constexpr const char* qvnet_service = "55555";
inline constexpr char qvnet_greeting[8] = { 'Q', 'V', 'L', 'I', 'N', 'K', '1', '\0' };
inline constexpr std::size_t qvnet_greeting_size = sizeof qvnet_greeting;
inline constexpr std::size_t qvnet_header_size = 4;
// Largest payload a frame may carry; a receiver drops the link on a larger one.
inline constexpr std::size_t qvnet_max_payload = 4096;

// Frames of this type are the relay's own word; it forwards none of that type
// from a client, so a peer cannot say what only the relay may. Their payload
// holds records like a peer's, [u8 kind][u8 n][n bytes], of the kinds below,
// each with a connection's number (n = 8, low byte first; numbers are never
// used twice while a relay runs). A client that does not know them skips them
// as records of a kind it does not know.
inline constexpr unsigned qvnet_relay_type = 0xFFFF;
// The frames that follow, until the next such record, come from this connection.
inline constexpr unsigned char qvnet_relay_from = 2;
// This connection has closed: nothing more comes from it.
inline constexpr unsigned char qvnet_relay_gone = 3;
inline constexpr std::size_t qvnet_relay_record_size = 2 + 8;

// Receiver of every frame, on the reader thread; its result is ignored.
using qvnet_callback = long (*)(void* user_data, int type, void* payload, std::size_t length);
// Told on the reader thread of a reconnecting client: up = 0 when the link is
// down, once when it goes and again after each failed try, with the wait
// before the next try; up = 1 when it is up again.
using qvnet_link_callback = void (*)(void* user_data, int up, int retry_ms);

struct qvnet;

// The service qvnet_init connects to: the relay's port. Only code sets it
// (tests that cannot take the relay's port on a shared machine).
extern const char* qvnet_relay_service;

// Allocates the record, connects to `host` on qvnet_relay_service and starts
// the reader. Null when any step fails (the log says why).
qvnet* qvnet_init(qvnet_callback callback, void* user_data, const char* host);
// The same towards another service.
qvnet* qvnet_init_service(qvnet_callback callback, void* user_data, const char* host, const char* service);
// The same, and while the record lives a link that goes down is connected
// again: after qvnet_retry_first_ms, then twice as long each time up to
// qvnet_retry_most_ms. The first delay comes back once a link has lasted
// qvnet_retry_most_ms. The addresses are those resolved here, so a retry
// never waits for the resolver. With `retry_first`, a first connection that
// fails is the link lost at once: the record is made and its reader tries
// again as above; only a host that does not resolve gives null.
qvnet* qvnet_init_reconnecting(qvnet_callback callback, qvnet_link_callback on_link, void* user_data,
                               const char* host, const char* service, bool retry_first = false);

// Takes over a socket already connected and greeted, without a reader thread:
// the caller reads with qvnet_recv itself (tests and fuzzing feed the reading
// this way). Null when the record cannot be made; the socket is then left open.
qvnet* qvnet_adopt(qvnet_callback callback, void* user_data, int fd);

// Resolution, connection (bounded by qvnet_connect_timeout_ms per address),
// no-delay and greeting. 1 connected, 0 failed.
int qvnet_connect(qvnet* h, const char* host, const char* service);
// One frame; 1 sent whole, 0 not (no link, or an error, which shuts the link).
int qvnet_send(qvnet* h, int type, const unsigned char* payload, std::size_t length);
// Body of the reader thread; returns 0.
int qvnet_main(qvnet* h);
// Reads one frame and hands it to the callback: 1 delivered, 0 not (error, end
// of the link, stop, or qvnet_frame_timeout_ms passed, which shuts the link).
int qvnet_recv(qvnet* h);
// Shuts the link down; later reads and sends fail at once.
void qvnet_close(qvnet* h);
// Asks every thread that waits on the link to give up now: the reader ends, a
// send that waits for room fails. qvnet_done does it first; a caller that must
// join its own sending thread before qvnet_done calls it before that join.
void qvnet_interrupt(qvnet* h);
// Stops and joins the reader, closes the socket, frees the record.
void qvnet_done(qvnet* h);

// 1 while the link is up (not closed after an error).
int qvnet_is_open(const qvnet* h);

inline constexpr int qvnet_connect_timeout_ms = 3000;
// A frame that cannot be written whole within this time breaks the link.
inline constexpr int qvnet_send_timeout_ms = 2000;
inline constexpr int qvnet_poll_ms = 100;
// Once a frame has begun, its rest must come within this time; a server that
// stops in the middle of one loses the link instead of holding the reader.
inline constexpr int qvnet_frame_timeout_ms = 5000;
inline constexpr int qvnet_retry_first_ms = 1000;
inline constexpr int qvnet_retry_most_ms = 8000;

// A frame header as the wire carries it, and back.
inline void qvnet_put_header(unsigned char* header, unsigned type, unsigned length)
{
    header[0] = static_cast<unsigned char>(type & 0xFF);
    header[1] = static_cast<unsigned char>((type >> 8) & 0xFF);
    header[2] = static_cast<unsigned char>(length & 0xFF);
    header[3] = static_cast<unsigned char>((length >> 8) & 0xFF);
}
inline unsigned qvnet_header_type(const unsigned char* header) { return header[0] | (unsigned { header[1] } << 8); }
inline unsigned qvnet_header_length(const unsigned char* header) { return header[2] | (unsigned { header[3] } << 8); }

// One record of the relay's own, and back: false when the record is not one
// (of another kind, or not 8 bytes long).
inline void qvnet_put_relay_record(unsigned char* record, unsigned char kind, unsigned long long connection)
{
    record[0] = kind;
    record[1] = 8;
    for (int i = 0; i < 8; ++i)
        record[2 + i] = static_cast<unsigned char>(connection >> (8 * i));
}
inline bool qvnet_relay_record(const unsigned char* record, std::size_t size, unsigned char kind,
                               unsigned long long& connection)
{
    if (size < qvnet_relay_record_size || record[0] != kind || record[1] != 8)
        return false;
    connection = 0;
    for (int i = 0; i < 8; ++i)
        connection |= static_cast<unsigned long long>(record[2 + i]) << (8 * i);
    return true;
}
