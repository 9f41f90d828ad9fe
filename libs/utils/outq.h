// The one way out of the image for lines on standard output and error.
//
// Any thread may put a line, the audio thread included: putting formats
// nothing, never waits, locks, allocates or writes; it copies the text into
// fixed-size slots of a bounded queue and wakes the writer (a futex wake,
// only when the writer sleeps). A line that finds the queue full is dropped and
// counted. One writer thread writes the lines in the order they were put,
// each to its stream, and once the queue is less than half full again it
// writes "N messages dropped" on each stream that lost lines. When a stream
// blocks (a full pipe nobody reads), only the writer waits.
//
// The writer runs while it has users (outq_use / outq_unuse): the plug-in's
// instances, a program's main. The last user leaving stops it and waits for
// it, so no thread of the image outlives its users: the host may unload the
// image right after; a process that ends with users left stops it likewise.
// Lines put while no writer runs wait for the next one, or for outq_flush.
//
// Everything here is per image: each bundle has its queue and its writer.
#pragma once

#include <cstddef>

// Text of one slot, and of one line kept whole: a line takes up to forty
// slots one after the other, claimed at once and written in one write, so no
// other line, of this image or another on the same stream, comes between its
// pieces. 4096 bytes is what a pipe takes in one write that no other
// writer's can enter (PIPE_BUF).
#define OUTQ_SLOTTEXT 104
#define OUTQ_LINEMAX 4096
// Slots of the queue: 512 KiB in all.
#define OUTQ_SLOTS 4096

/*
 * Puts text for stream fd (1 or 2; anything else goes to 2). Returns 1 when
 * all of it found room, 0 when some or all was dropped.
 *
 * Lines leave whole: a text longer than OUTQ_LINEMAX is split at its line
 * ends, and a single line longer than that leaves shortened, as outq_cut
 * says. A text that ends without a line end leaves as it is, a line of its
 * own however it goes on.
 */
int outq_put(int fd, const char *text, size_t len);

/*
 * A line too long to leave whole keeps its first outq_cut(text, len) bytes,
 * never part of a UTF-8 character, then OUTQ_CUTMARK, then its line end if
 * it had one; the rest of it is dropped. The kept bytes leave room for the
 * mark and the line end within OUTQ_LINEMAX.
 */
#define OUTQ_CUTMARK "[...]"
size_t outq_cut(const char *text, size_t len);

/*
 * Puts a line whose text the writer makes, from len bytes of data (at most
 * OUTQ_SLOTTEXT), when it writes it: for text that cannot be made without
 * allocating, such as the toolkit's description of a MIDI message. fmt
 * writes at most size bytes into out and returns their number; it runs on
 * the writer's thread, which may allocate.
 */
typedef size_t (*outq_fmt_t)(const unsigned char *data, size_t len, char *out, size_t size);
#define OUTQ_FMTMAX 1024

int outq_putfmt(int fd, outq_fmt_t fmt, const void *data, size_t len);

/*
 * Users of the writer. The first starts it; the last stops it once what is
 * queued is written, or at most about a second later when the streams take
 * nothing or lines keep coming faster than they take them (what is left
 * waits for the next writer), and joins it. Not from the audio thread.
 */
void outq_use(void);
void outq_unuse(void);

/*
 * Waits until every line put before the call is written, at most ms
 * milliseconds; with no writer running, writes them on the calling thread.
 * Returns 1 when all are written.
 */
int outq_flush(int ms);

/*
 * Where the lines go instead of the streams (tests), or null for the
 * streams. The sink runs on the writer's thread, or on a flushing caller's.
 */
typedef void (*outq_sink_t)(void *arg, int fd, const char *text, size_t len);

void outq_set_sink(outq_sink_t sink, void *arg);
