// The queue of printed lines and its writer thread.
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "utils/outq.h"

using outq_clock = std::chrono::steady_clock;

/*
 * A slot goes round the queue lap after lap. Its turn is 2 * lap while it is
 * free for that lap's text and 2 * lap + 1 once the text is in: zero is
 * "free for lap 0", so the queue needs no construction and a line can be
 * put before anything else of the image has run.
 */
struct outq_slot {
	std::atomic<uint64_t> turn{0};
	outq_fmt_t fmt{nullptr};
	uint16_t len{0};
	uint8_t fd{0};
	uint8_t more{0};  // the line goes on in the next slot
	char text[OUTQ_SLOTTEXT]{};
};

static_assert(sizeof(struct outq_slot) == 128, "two slots to a cache line pair");
static_assert((OUTQ_SLOTS & (OUTQ_SLOTS - 1)) == 0, "positions wrap at a power of two");
static_assert(OUTQ_LINEMAX / OUTQ_SLOTTEXT + 1 < OUTQ_SLOTS / 2, "a line takes a small part of the queue");
static_assert(OUTQ_LINEMAX <= PIPE_BUF, "a line enters a pipe in one write that no other writer's enters");

struct outq {
	alignas(64) std::atomic<uint64_t> tail{0};  // next position to put
	alignas(64) std::atomic<uint64_t> head{0};  // next position to write
	std::atomic<unsigned long> dropped[2]{};     // per stream, not yet reported
	std::atomic<uint32_t> wake{0};               // moves on every put and on stop
	alignas(64) struct outq_slot slot[OUTQ_SLOTS];
};

static constinit struct outq q;

static uint64_t lap_turn(uint64_t pos)
{
	return 2 * (pos / OUTQ_SLOTS);
}

static int stream_index(int fd)
{
	return fd == 1 ? 0 : 1;
}

/*
 * Claims the next n positions when their slots are free for this lap. The
 * writer frees slots in order, so the last being free means all are; one
 * that still holds the text of the lap before means the queue is full.
 */
static bool claim(size_t n, uint64_t *first)
{
	uint64_t pos = q.tail.load(std::memory_order_relaxed);

	for (;;) {
		uint64_t last = pos + n - 1;
		uint64_t turn = q.slot[last % OUTQ_SLOTS].turn.load(std::memory_order_acquire);
		uint64_t want = lap_turn(last);
		if (turn == want) {
			if (q.tail.compare_exchange_weak(pos, pos + n, std::memory_order_relaxed)) {
				*first = pos;
				return true;
			}
		} else if (turn < want) {
			return false;
		} else {
			pos = q.tail.load(std::memory_order_relaxed);
		}
	}
}

static void publish(uint64_t first, size_t n)
{
	for (uint64_t pos = first; pos < first + n; pos++)
		q.slot[pos % OUTQ_SLOTS].turn.store(lap_turn(pos) + 1, std::memory_order_release);
	q.wake.fetch_add(1, std::memory_order_release);
	q.wake.notify_one();
}

static struct outq_slot *fill(uint64_t pos, int fd, outq_fmt_t fmt, bool more)
{
	struct outq_slot *s = &q.slot[pos % OUTQ_SLOTS];

	s->len = 0;
	s->fd = (uint8_t)fd;
	s->more = more;
	s->fmt = fmt;
	return s;
}

static void drop(int fd)
{
	q.dropped[stream_index(fd)].fetch_add(1, std::memory_order_relaxed);
}

// What leaves in one write, in parts: a shortened line is its start, the
// mark and its line end, put without being gathered first.
struct part {
	const char *text;
	size_t len;
};

static bool put_parts(int fd, const struct part *p, size_t parts)
{
	size_t len = 0;
	for (size_t i = 0; i < parts; i++)
		len += p[i].len;
	size_t n = (len + OUTQ_SLOTTEXT - 1) / OUTQ_SLOTTEXT;
	uint64_t first;
	if (n == 0)
		return true;
	if (!claim(n, &first)) {
		drop(fd);
		return false;
	}
	size_t i = 0, at = 0;  // the part, and how far into it the slots took it
	for (size_t k = 0; k < n; k++) {
		struct outq_slot *s = fill(first + k, fd, nullptr, k + 1 < n);
		size_t filled = 0;
		while (filled < OUTQ_SLOTTEXT && i < parts) {
			size_t take = p[i].len - at < OUTQ_SLOTTEXT - filled ? p[i].len - at : OUTQ_SLOTTEXT - filled;
			if (take > 0)
				memcpy(s->text + filled, p[i].text + at, take);
			filled += take;
			at += take;
			if (at == p[i].len) {
				i++;
				at = 0;
			}
		}
		s->len = (uint16_t)filled;
	}
	publish(first, n);
	return true;
}

size_t outq_cut(const char *text, size_t len)
{
	size_t keep = OUTQ_LINEMAX - (sizeof(OUTQ_CUTMARK) - 1) - 1;

	if (len <= keep)
		return len;
	// Back to the first byte of the character cut, at most three: text that
	// is not UTF-8 is cut anyway.
	for (int back = 0; back < 3 && ((unsigned char)text[keep] & 0xc0) == 0x80; back++)
		keep--;
	return keep;
}

int outq_put(int fd, const char *text, size_t len)
{
	fd = fd == 1 ? 1 : 2;
	while (len > 0) {
		// As many whole lines as make a line's length, in one write; a text
		// shorter than that goes whole, line end or not.
		size_t room = len < OUTQ_LINEMAX ? len : OUTQ_LINEMAX, whole = 0;
		while (whole < room) {
			const char *end = (const char *)memchr(text + whole, '\n', room - whole);
			if (end == nullptr) {
				if (len <= OUTQ_LINEMAX)
					whole = len;
				break;
			}
			whole = (size_t)(end - text) + 1;
		}
		size_t used = whole;
		bool put;
		if (whole > 0) {
			const struct part p = {text, whole};
			put = put_parts(fd, &p, 1);
		} else {
			const char *end = (const char *)memchr(text, '\n', len);
			used = end != nullptr ? (size_t)(end - text) + 1 : len;
			const struct part p[3] = {{text, outq_cut(text, used)},
						  {OUTQ_CUTMARK, sizeof(OUTQ_CUTMARK) - 1},
						  {"\n", end != nullptr ? (size_t)1 : 0}};
			put = put_parts(fd, p, 3);
		}
		// The rest of a text that did not fit is dropped with it.
		if (!put)
			return 0;
		text += used;
		len -= used;
	}
	return 1;
}

int outq_putfmt(int fd, outq_fmt_t fmt, const void *data, size_t len)
{
	uint64_t pos;

	fd = fd == 1 ? 1 : 2;
	if (!claim(1, &pos)) {
		drop(fd);
		return 0;
	}
	struct outq_slot *s = fill(pos, fd, fmt, false);
	s->len = (uint16_t)(len < OUTQ_SLOTTEXT ? len : OUTQ_SLOTTEXT);
	if (s->len > 0)
		memcpy(s->text, data, s->len);
	publish(pos, 1);
	return 1;
}

/*
 * The consumer's side. One consumer at a time: the writer thread, or a
 * flushing caller while no writer runs (both under ctl_mtx's rule below).
 */

// Users, the writer thread and inline draining.
static std::mutex ctl_mtx;
static int users;
static std::thread writer;
static bool running;
static std::atomic<bool> stopping{false};
static std::atomic<int64_t> stop_by{0};  // steady-clock ns, once stopping

// Flushing callers wait here for the writer's progress.
static std::mutex done_mtx;
static std::condition_variable done_cv;
static std::atomic<int> flushers{0};

static std::mutex sink_mtx;
static outq_sink_t sink;
static void *sink_arg;

// Who consumes, and until when it may wait for a stream that takes nothing.
struct consumer {
	bool inline_drain;
	outq_clock::time_point deadline;  // inline draining only
};

static int64_t now_ns(void)
{
	return std::chrono::duration_cast<std::chrono::nanoseconds>(outq_clock::now().time_since_epoch()).count();
}

static bool give_up(const struct consumer *c)
{
	if (c->inline_drain)
		return outq_clock::now() >= c->deadline;
	return stopping.load(std::memory_order_acquire) && now_ns() >= stop_by.load(std::memory_order_relaxed);
}

/*
 * A stream as the consumer writes it. A pipe or a terminal is written
 * through a description of its own opened non-blocking, so that a stream
 * that takes nothing never holds the writer in a call it cannot leave (the
 * shared description's flags stay as the host set them); a socket is sent
 * to without waiting; a file is written as it is. Reopened when the fd comes
 * to name another file (a host that redirects its output).
 */
struct stream {
	int fd;
	int out;
	bool own, sock, fifo, plain_file, known;
	dev_t dev;
	ino_t ino;
};

static struct stream streams[2] = {{1, -1, false, false, false, false, false, 0, 0},
				   {2, -1, false, false, false, false, false, 0, 0}};

static void stream_close(struct stream *s)
{
	if (s->own)
		close(s->out);
	s->out = -1;
	s->own = false;
	s->known = false;
}

static void stream_prepare(struct stream *s)
{
	struct stat st;

	if (fstat(s->fd, &st) < 0) {
		stream_close(s);
		return;
	}
	if (s->known && st.st_dev == s->dev && st.st_ino == s->ino)
		return;
	stream_close(s);
	s->known = true;
	s->dev = st.st_dev;
	s->ino = st.st_ino;
	s->sock = S_ISSOCK(st.st_mode);
	s->fifo = S_ISFIFO(st.st_mode);
	s->plain_file = S_ISREG(st.st_mode);
	s->out = s->fd;
	if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
		char path[32];
		snprintf(path, sizeof(path), "/proc/self/fd/%d", s->fd);
		int f = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
		// Above the standard three: a host that closed one of them would find
		// it here as its own, and closing ours would close what it put there.
		if (f >= 0 && f <= 2) {
			int above = fcntl(f, F_DUPFD_CLOEXEC, 3);
			close(f);
			f = above;
		}
		if (f >= 0) {
			s->out = f;
			s->own = true;
		}
	}
}

static void streams_close(void)
{
	for (struct stream &s : streams)
		stream_close(&s);
}

/*
 * Writes from *done up to len; returns false when it gave up first (*done
 * then says how far it came). A stream that fails otherwise (closed, no
 * reader) takes the text as written: nobody can read it.
 */
static bool stream_write(const struct consumer *c, struct stream *s, const char *text, size_t len, size_t *done)
{
	while (*done < len) {
		if (s->out < 0)
			break;
		// Without a description of our own, a pipe or terminal is written only
		// when it has room, a little at a time, so that the write returns. A
		// pipe that has room has a page free, and takes PIPE_BUF bytes at once
		// and whole: a line; a terminal that has room may have little.
		bool may_block = !s->own && !s->sock && !s->plain_file;
		if (may_block) {
			struct pollfd p = {s->out, POLLOUT, 0};
			if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLOUT)) {
				if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
					break;
				if (give_up(c))
					return false;
				continue;
			}
		}
		size_t n = len - *done;
		size_t most = s->fifo ? PIPE_BUF : 512;
		if (may_block && n > most)
			n = most;
		ssize_t w = s->sock ? send(s->out, text + *done, n, MSG_DONTWAIT | MSG_NOSIGNAL)
				    : write(s->out, text + *done, n);
		if (w > 0) {
			*done += (size_t)w;
			continue;
		}
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
			if (give_up(c))
				return false;
			struct pollfd p = {s->out, POLLOUT, 0};
			poll(&p, 1, 50);
			continue;
		}
		break;
	}
	*done = len;
	return true;
}

static bool deliver(const struct consumer *c, int fd, const char *text, size_t len, size_t *done)
{
	{
		std::lock_guard<std::mutex> lock(sink_mtx);
		if (sink != nullptr) {
			sink(sink_arg, fd, text + *done, len - *done);
			*done = len;
			return true;
		}
	}
	struct stream *s = &streams[stream_index(fd)];
	stream_prepare(s);
	return stream_write(c, s, text, len, done);
}

// Slots a line takes at most.
static constexpr size_t line_slots = (OUTQ_LINEMAX + OUTQ_SLOTTEXT - 1) / OUTQ_SLOTTEXT;

// The consumer's progress within the line at the head, that line gathered
// from its slots, and the notices.
static size_t head_done;
static char line_text[line_slots * OUTQ_SLOTTEXT];
static char notice[2][48];
static size_t notice_len[2], notice_done[2];
static char fmt_out[OUTQ_FMTMAX];

// Once the queue is less than half full, each stream that lost lines is told.
static bool report_drops(const struct consumer *c)
{
	uint64_t used = q.tail.load(std::memory_order_relaxed) - q.head.load(std::memory_order_relaxed);

	for (int i = 0; i < 2; i++) {
		if (notice_len[i] == 0 && used < OUTQ_SLOTS / 2 && q.dropped[i].load(std::memory_order_relaxed) > 0) {
			unsigned long n = q.dropped[i].exchange(0, std::memory_order_relaxed);
			int k = snprintf(notice[i], sizeof(notice[i]), "%lu messages dropped\n", n);
			notice_len[i] = k > 0 ? (size_t)k : 0;
			notice_done[i] = 0;
		}
		if (notice_len[i] > 0) {
			if (!deliver(c, i == 0 ? 1 : 2, notice[i], notice_len[i], &notice_done[i]))
				return false;
			notice_len[i] = 0;
		}
	}
	return true;
}

/*
 * The number of slots of the line from position pos, or 0 while its putter
 * has not published them all yet (it claimed them at once: the rest comes
 * in a moment).
 */
static size_t line_at(uint64_t pos)
{
	for (size_t n = 1;; n++) {
		const struct outq_slot *s = &q.slot[(pos + n - 1) % OUTQ_SLOTS];
		if (s->turn.load(std::memory_order_acquire) != lap_turn(pos + n - 1) + 1)
			return 0;
		if (!s->more || n == line_slots)
			return n;
	}
}

/*
 * Writes the line at the head, in one write however many slots it takes:
 * the writers of other images on the same stream cannot come between its
 * pieces. Returns 1 when it was written, 0 when there is none yet (empty, or
 * its putter has not finished putting it), -1 when the consumer gave up on
 * a stream that takes nothing.
 */
static int consume_one(const struct consumer *c)
{
	uint64_t pos = q.head.load(std::memory_order_relaxed);
	size_t n = line_at(pos);

	if (n == 0)
		return report_drops(c) ? 0 : -1;
	const struct outq_slot *s = &q.slot[pos % OUTQ_SLOTS];
	const char *text = s->text;
	size_t len = s->len;
	if (s->fmt != nullptr) {
		len = s->fmt((const unsigned char *)s->text, s->len, fmt_out, sizeof(fmt_out));
		len = len < sizeof(fmt_out) ? len : sizeof(fmt_out);
		text = fmt_out;
	} else if (n > 1) {
		// Gathered anew on every try: after giving up part way the slots hold
		// the line until they are freed, and head_done counts in all of it.
		len = 0;
		for (size_t k = 0; k < n; k++) {
			const struct outq_slot *piece = &q.slot[(pos + k) % OUTQ_SLOTS];
			memcpy(line_text + len, piece->text, piece->len);
			len += piece->len;
		}
		text = line_text;
	}
	if (!deliver(c, s->fd, text, len, &head_done))
		return -1;
	head_done = 0;
	// In order: a putter that finds the last slot it wants free takes all
	// before it as free.
	for (size_t k = 0; k < n; k++)
		q.slot[(pos + k) % OUTQ_SLOTS].turn.store(lap_turn(pos + k) + 2, std::memory_order_release);
	// The notices are due before a flush that waits for this line returns.
	bool told = report_drops(c);
	// Sequentially consistent with the flushers' count: a flusher that
	// counted itself sees this position, or is woken.
	q.head.store(pos + n);
	if (flushers.load() > 0) {
		{ std::lock_guard<std::mutex> lock(done_mtx); }
		done_cv.notify_all();
	}
	return told ? 1 : -1;
}

static void writer_main(void)
{
	const struct consumer c = {false, {}};

	for (;;) {
		uint32_t w = q.wake.load(std::memory_order_acquire);
		int r = consume_one(&c);
		// Asked to stop, it ends at its bound even while lines keep coming
		// faster than the streams take them (what is left waits).
		if (r > 0 && !give_up(&c))
			continue;
		if (r != 0 || stopping.load(std::memory_order_acquire))
			break;
		q.wake.wait(w, std::memory_order_acquire);
	}
}

void outq_use(void)
{
	std::lock_guard<std::mutex> lock(ctl_mtx);

	if (users++ > 0)
		return;
	stopping.store(false, std::memory_order_relaxed);
	// The writer takes no signal of the host's: they go to the host's threads,
	// and a write to a pipe without reader fails instead of killing the host.
	sigset_t all, old;
	sigfillset(&all);
	pthread_sigmask(SIG_SETMASK, &all, &old);
	try {
		writer = std::thread(writer_main);
		running = true;
	} catch (...) {
		// No thread: the lines wait in the queue, or are dropped once it is full.
		running = false;
	}
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Under ctl_mtx, with the writer running: it writes what is queued, or gives
// up about a second on, and is joined.
static void stop_writer(void)
{
	stop_by.store(now_ns() + 1000000000, std::memory_order_relaxed);
	stopping.store(true, std::memory_order_release);
	q.wake.fetch_add(1, std::memory_order_release);
	q.wake.notify_all();
	writer.join();
	running = false;
	streams_close();
}

void outq_unuse(void)
{
	std::lock_guard<std::mutex> lock(ctl_mtx);

	if (users == 0 || --users > 0 || !running)
		return;
	stop_writer();
}

/*
 * A process that ends while the writer has users (a host quitting with an
 * instance left) stops it here, as the last user would: a thread still
 * joinable when its object is destroyed aborts the process, and the lines
 * put last would be lost. Defined after everything the writer uses, so it
 * is destroyed before them; an image unloaded with no user left finds
 * nothing to stop.
 */
static struct outq_end {
	~outq_end()
	{
		std::lock_guard<std::mutex> lock(ctl_mtx);

		if (running)
			stop_writer();
	}
} end_of_image;

int outq_flush(int ms)
{
	const outq_clock::time_point deadline = outq_clock::now() + std::chrono::milliseconds(ms);
	const uint64_t target = q.tail.load(std::memory_order_acquire);
	std::unique_lock<std::mutex> lock(ctl_mtx);

	if (!running) {
		const struct consumer c = {true, deadline};
		while (q.head.load(std::memory_order_relaxed) < target) {
			int r = consume_one(&c);
			if (r < 0)
				break;
			// A line still being put: its thread finishes it in a moment.
			if (r == 0) {
				if (outq_clock::now() >= deadline)
					break;
				std::this_thread::yield();
			}
		}
		// Lines lost while the queue was full are told even when none was
		// left to write.
		report_drops(&c);
		streams_close();
		return q.head.load(std::memory_order_relaxed) >= target;
	}
	lock.unlock();
	flushers.fetch_add(1);
	bool all;
	{
		std::unique_lock<std::mutex> done(done_mtx);
		all = done_cv.wait_until(done, deadline, [target] { return q.head.load() >= target; });
	}
	flushers.fetch_sub(1);
	return all;
}

void outq_set_sink(outq_sink_t fn, void *arg)
{
	std::lock_guard<std::mutex> lock(sink_mtx);

	sink = fn;
	sink_arg = arg;
}
