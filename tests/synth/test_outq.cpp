// The queue of printed lines: order, overflow and its notice, no allocation
// when putting, lines kept whole across threads or shortened with a mark when
// too long, and a stream that takes nothing holding only the writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "synth_helpers.h"
#include "tuning/print.h"
#include "utils/outq.h"

namespace {

void discard(void *, int, const char *, size_t) {}

// Takes the lines instead of the streams, after what earlier tests left.
class Collector
{
public:
	Collector()
	{
		outq_set_sink(discard, nullptr);
		outq_flush(5000);
		outq_set_sink(take, this);
	}
	~Collector()
	{
		outq_flush(5000);
		outq_set_sink(nullptr, nullptr);
	}
	std::string text(int fd)
	{
		std::lock_guard<std::mutex> lock(m);
		return fd == 1 ? out : err;
	}
	// What each write of the stream carried.
	std::vector<std::string> writes(int fd)
	{
		std::lock_guard<std::mutex> lock(m);
		return fd == 1 ? out_writes : err_writes;
	}

private:
	static void take(void *arg, int fd, const char *t, size_t n)
	{
		Collector *c = (Collector *)arg;
		std::lock_guard<std::mutex> lock(c->m);
		(fd == 1 ? c->out : c->err).append(t, n);
		(fd == 1 ? c->out_writes : c->err_writes).emplace_back(t, n);
	}
	std::mutex m;
	std::string out, err;
	std::vector<std::string> out_writes, err_writes;
};

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> v;
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		v.push_back(l);
	return v;
}

// The count of a notice line, or -1 for another line.
long dropped_in(const std::string &line)
{
	unsigned long n;
	char rest[32];
	if (sscanf(line.c_str(), "%lu %31[a-z ]", &n, rest) == 2 && std::string(rest) == "messages dropped")
		return (long)n;
	return -1;
}

// Line i of thread k: its numbers, then a padding of a length of its own.
std::string numbered(int k, int i, size_t padding)
{
	std::string line = "t" + std::to_string(k) + " " + std::to_string(i) + " ";
	line.append(padding, (char)('a' + k));
	return line + '\n';
}

// What threads put with numbered() on standard output: each thread's lines
// in its order, each whole and in a write of its own, and what was received
// and what the notices count make `sent`.
void expect_numbered(Collector &c, int threads, long sent, size_t (*padding)(int))
{
	long split = 0;
	std::string example;
	for (const std::string &w : c.writes(1))
		if (w.empty() || w.back() != '\n' || std::count(w.begin(), w.end(), '\n') != 1) {
			split++;
			example = w.substr(0, 80);
		}
	EXPECT_EQ(split, 0) << "writes of other than one line, such as: " << example;

	std::vector<int> last((size_t)threads, -1);
	long received = 0, dropped = 0;
	for (const std::string &l : lines_of(c.text(1))) {
		if (long n = dropped_in(l); n >= 0) {
			dropped += n;
			continue;
		}
		int k = -1, i = -1, at = 0;
		ASSERT_EQ(sscanf(l.c_str(), "t%d %d %n", &k, &i, &at), 2) << l.substr(0, 80);
		ASSERT_TRUE(k >= 0 && k < threads) << l.substr(0, 80);
		EXPECT_EQ(l.substr((size_t)at), std::string(padding(i), (char)('a' + k)))
			<< "line " << i << " of thread " << k << " is not whole";
		EXPECT_GT(i, last[(size_t)k]) << "thread " << k << " out of order";
		last[(size_t)k] = i;
		received++;
	}
	EXPECT_EQ(received + dropped, sent);
	EXPECT_GT(received, 0);
}

// What a line too long for the queue keeps before the mark and its line end.
constexpr size_t kept = OUTQ_LINEMAX - (sizeof(OUTQ_CUTMARK) - 1) - 1;

// A line of ASCII too long for the queue, as it arrives: all that fits
// before the mark and its line end.
std::string shortened(const std::string &line)
{
	const bool ended = !line.empty() && line.back() == '\n';
	return line.substr(0, kept) + OUTQ_CUTMARK + (ended ? "\n" : "");
}

// Where two long texts part, in a message of a readable size.
std::string parting(const std::string &got, const std::string &want)
{
	size_t at = 0;
	while (at < got.size() && at < want.size() && got[at] == want[at])
		at++;
	const size_t from = at < 40 ? 0 : at - 40;
	return "got " + std::to_string(got.size()) + " bytes, wanted " + std::to_string(want.size()) + "; from byte " +
	       std::to_string(from) + " got \"" + got.substr(from, 80) + "\", wanted \"" + want.substr(from, 80) + "\"";
}

} // namespace

TEST(PrintedLines, OrderIsKeptAndWhatFindsTheQueueFullIsCountedThenReported)
{
	Collector c;
	char line[32];
	int kept = 0;
	// No writer runs: the queue fills, then refuses.
	for (int i = 0; i < OUTQ_SLOTS + 100; i++) {
		int n = snprintf(line, sizeof(line), "line %d\n", i);
		kept += outq_put(1, line, (size_t)n);
	}
	int err_kept = 0;
	for (int i = 0; i < 7; i++)
		err_kept += outq_put(2, "e\n", 2);
	EXPECT_EQ(kept, OUTQ_SLOTS);
	EXPECT_EQ(err_kept, 0);
	ASSERT_TRUE(outq_flush(5000));

	std::vector<std::string> out = lines_of(c.text(1));
	int next = 0, notices = 0;
	for (const std::string &l : out) {
		if (long n = dropped_in(l); n >= 0) {
			EXPECT_EQ(n, 100);
			// Once there is room again, not at once.
			EXPECT_GE(next, OUTQ_SLOTS / 2);
			notices++;
			continue;
		}
		EXPECT_EQ(l, "line " + std::to_string(next));
		next++;
	}
	EXPECT_EQ(next, OUTQ_SLOTS);
	EXPECT_EQ(notices, 1);
	// Standard error lost all its lines, and is told so on its own stream.
	EXPECT_EQ(c.text(2), "7 messages dropped\n");

	// Told once: the next line comes alone.
	outq_put(1, "after\n", 6);
	ASSERT_TRUE(outq_flush(5000));
	EXPECT_EQ(lines_of(c.text(1)).back(), "after");
	EXPECT_EQ(lines_of(c.text(1)).size(), out.size() + 1);
}

TEST(PrintedLines, LongTextsAndWriterMadeLinesArriveWholeInOrder)
{
	Collector c;
	std::string one(300, 'a'), many;
	one += '\n';
	for (int i = 0; i < 250; i++)
		many += "piece " + std::to_string(i) + " of a text longer than a line\n";
	ASSERT_GT(many.size(), (size_t)OUTQ_LINEMAX * 2);
	outq_put(1, one.data(), one.size());
	outq_put(1, many.data(), many.size());
	const unsigned char data[3] = {0x90, 0x3c, 0x64};
	outq_putfmt(2, [](const unsigned char *d, size_t n, char *out, size_t size) {
		return (size_t)snprintf(out, size, "made by the writer: %zu bytes, first %02x\n", n, d[0]);
	}, data, sizeof(data));
	ASSERT_TRUE(outq_flush(5000));
	EXPECT_EQ(c.text(1), one + many);
	EXPECT_EQ(c.text(2), "made by the writer: 3 bytes, first 90\n");
}

// However many slots a line takes, the ring's end between them included, it
// leaves in one write: the lines of the other images' writers on the same
// stream cannot come between its pieces.
TEST(PrintedLines, EachLineLeavesInOneWrite)
{
	Collector c;
	std::vector<std::string> want;
	auto line = [](size_t len, char fill) { return std::string(len - 1, fill) + '\n'; };
	auto put = [&want](const std::string &text) {
		outq_put(1, text.data(), text.size());
		want.push_back(text);
	};
	for (size_t len : {(size_t)1, (size_t)OUTQ_SLOTTEXT, (size_t)OUTQ_SLOTTEXT + 1, (size_t)2 * OUTQ_SLOTTEXT,
			   (size_t)400, (size_t)600, (size_t)OUTQ_LINEMAX - 1, (size_t)OUTQ_LINEMAX})
		put(line(len, 'a'));
	ASSERT_TRUE(outq_flush(5000));
	// The longest lines over more than two rounds of the ring, whose length
	// their slots do not divide: at least one of them is put across its end.
	const size_t slots = (OUTQ_LINEMAX + OUTQ_SLOTTEXT - 1) / OUTQ_SLOTTEXT;
	ASSERT_NE(OUTQ_SLOTS % slots, 0u);
	for (int batch = 0; batch < 3; batch++) {
		for (size_t i = 0; i < OUTQ_SLOTS / slots - 2; i++)
			put(line(OUTQ_LINEMAX, (char)('c' + (batch * 7 + i) % 20)));
		ASSERT_TRUE(outq_flush(5000));
	}

	const std::vector<std::string> got = c.writes(1);
	ASSERT_EQ(got.size(), want.size());
	for (size_t i = 0; i < got.size(); i++)
		if (got[i] != want[i]) {
			ADD_FAILURE() << "write " << i << " is " << got[i].size() << " bytes of '" << got[i][0] << "', wanted "
				      << want[i].size() << " of '" << want[i][0] << "'";
			break;
		}
}

// Texts of every length, put in one call or built by a Print statement:
// each line arrives whole, or past the longest shortened with the mark and
// never inside a character, in order; and each write holds whole lines only,
// no longer than the longest, so that no other writer's line lands inside.
TEST(PrintedLines, EveryLineLeavesWholeOrShortenedWithTheMark)
{
	auto line = [](size_t len, char fill) { return std::string(len - 1, fill) + '\n'; };
	auto put = [](const std::string &text) { return [text] { outq_put(1, text.data(), text.size()); }; };
	const std::string over = line(OUTQ_LINEMAX + 1, 'o'), far = line(3 * OUTQ_LINEMAX, 'f');
	const std::string x(3000, 'x'), y(5000, 'y'), rest(OUTQ_LINEMAX, 'r');
	std::string numbers;
	for (int i = 0; i < 2000; i++)
		numbers += std::to_string(i) + ',';
	// Characters of two, three and four bytes across the place of the cut.
	const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac", note = "\xf0\x9f\x8e\xb5";
	const std::string a_end = std::string(kept - 1, 'a'), a_end2 = std::string(kept - 2, 'a');
	const std::string a_end3 = std::string(kept - 3, 'a');

	struct Case {
		const char *what;
		std::function<void()> put;
		std::string want;
	};
	const std::vector<Case> cases = {
		{"a line of 600 bytes", put(line(600, 'a')), line(600, 'a')},
		{"a line of the longest", put(line(OUTQ_LINEMAX, 'b')), line(OUTQ_LINEMAX, 'b')},
		{"a line one byte longer", put(over), shortened(over)},
		{"lines beside much longer ones, in one text",
		 put("short\n" + far + "after\n" + line(OUTQ_LINEMAX, 'c') + over + "end\n"),
		 "short\n" + shortened(far) + "after\n" + line(OUTQ_LINEMAX, 'c') + shortened(over) + "end\n"},
		{"a long text without a line end", put(std::string(5000, 'u')), shortened(std::string(5000, 'u'))},
		{"a character of two bytes across the cut", put(a_end + e_acute + rest + '\n'), a_end + OUTQ_CUTMARK "\n"},
		{"a character of two bytes ending at the cut", put(a_end2 + e_acute + rest + '\n'),
		 a_end2 + e_acute + OUTQ_CUTMARK "\n"},
		{"a character of three bytes across the cut", put(a_end + euro + rest + '\n'), a_end + OUTQ_CUTMARK "\n"},
		{"a character of four bytes across the cut", put(a_end2 + note + rest + '\n'), a_end2 + OUTQ_CUTMARK "\n"},
		{"a character of four bytes with its last byte past the cut", put(a_end3 + note + rest + '\n'),
		 a_end3 + OUTQ_CUTMARK "\n"},
		{"a Print statement of lines longer than its buffer in all",
		 [&] { Print(1) << "first line\n" << x << " and " << 1234 << '\n' << y << "tail\n" << "last " << 3.5 << '\n'; },
		 "first line\n" + x + " and 1234\n" + shortened(y + "tail\n") + "last 3.5\n"},
		{"a Print statement of a long line in many small pieces",
		 [] {
			 Print p(1);
			 for (int i = 0; i < 2000; i++)
				 p << i << ',';
			 p << '\n' << "next\n";
		 },
		 shortened(numbers + '\n') + "next\n"},
		{"a Print statement of a line that just fills it",
		 [] { Print(1) << std::string(OUTQ_LINEMAX - 1, 'w') << '\n' << "next\n"; },
		 line(OUTQ_LINEMAX, 'w') + "next\n"},
		{"a Print statement of a character of four bytes across the cut",
		 [&] { Print(1) << a_end2 << note << rest << '\n'; }, a_end2 + OUTQ_CUTMARK "\n"},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.what);
		Collector c;
		k.put();
		ASSERT_TRUE(outq_flush(5000));
		const std::string got = c.text(1);
		EXPECT_TRUE(got == k.want) << parting(got, k.want);
		const std::vector<std::string> writes = c.writes(1);
		for (size_t i = 0; i < writes.size(); i++) {
			EXPECT_LE(writes[i].size(), (size_t)OUTQ_LINEMAX) << "write " << i;
			// Only the end of a text that had none may leave without a line end.
			if (i + 1 < writes.size() || k.want.back() == '\n')
				EXPECT_EQ(writes[i].back(), '\n') << "write " << i << " ends inside a line";
		}
	}
}

// The audio thread puts lines: neither putting nor the writer allocates,
// whether the line finds room or not.
TEST(PrintedLines, PuttingAllocatesNothing)
{
	outq_set_sink(discard, nullptr);
	outq_flush(5000);
	static std::atomic<size_t> bytes{0};
	outq_set_sink([](void *, int, const char *, size_t n) { bytes += n; }, nullptr);
	auto fmt = [](const unsigned char *, size_t, char *out, size_t size) {
		return (size_t)snprintf(out, size, "note refused\n");
	};
	const char line[] = "*** Error in Tuning::If_note_on(): key_out=-1 out of range for ch_in=0 key_in=60, "
			    "note refused.\n";
	const unsigned char note[3] = {0x90, 0x3c, 0x64};
	// Lines of many slots, and one too long that leaves shortened, put at
	// once and built by a Print statement.
	static char wide[600], too_long[2 * OUTQ_LINEMAX];
	memset(wide, 'w', sizeof(wide));
	wide[sizeof(wide) - 1] = '\n';
	memset(too_long, 'l', sizeof(too_long));
	too_long[sizeof(too_long) - 1] = '\n';
	auto put_long = [](int i) {
		outq_put(1, wide, sizeof(wide));
		if (i % 8 == 0)
			outq_put(2, too_long, sizeof(too_long));
		if (i % 8 == 4)
			Print(2) << std::string_view(too_long, sizeof(too_long) - 1) << ' ' << i << '\n';
	};

	unsigned long before = alloc_events();
	// With no writer: the queue fills and refuses.
	for (int i = 0; i < OUTQ_SLOTS + 10; i++) {
		outq_put(2, line, sizeof(line) - 1);
		outq_putfmt(1, fmt, note, sizeof(note));
		put_long(i);
	}
	EXPECT_EQ(alloc_events(), before);
	outq_flush(5000);

	outq_use();
	before = alloc_events();
	for (int i = 0; i < 3 * OUTQ_SLOTS; i++) {
		outq_put(2, line, sizeof(line) - 1);
		outq_putfmt(1, fmt, note, sizeof(note));
		put_long(i);
	}
	EXPECT_TRUE(outq_flush(5000));
	EXPECT_EQ(alloc_events(), before);
	outq_unuse();
	EXPECT_GT(bytes.load(), 0u);
	outq_set_sink(nullptr, nullptr);
}

// Threads put numbered lines of many lengths while the writer takes them:
// each thread's lines come in its order, each line whole, and what is lost
// is what the notices count.
TEST(PrintedLinesThreads, ManyThreadsOneOrderEachLineWhole)
{
	Collector c;
	const int threads = 4, per_thread = 20000;
	// Up to four slots a line, and one line in fifty of up to forty.
	auto padding = [](int i) { return (size_t)(i * 37 % 400 + (i % 50 == 0 ? i % 3600 : 0)); };
	outq_use();
	std::vector<std::thread> t;
	for (int k = 0; k < threads; k++)
		t.emplace_back([k, padding] {
			for (int i = 0; i < per_thread; i++) {
				const std::string line = numbered(k, i, padding(i));
				outq_put(1, line.data(), line.size());
			}
		});
	for (std::thread &th : t)
		th.join();
	outq_unuse();
	ASSERT_TRUE(outq_flush(5000));
	expect_numbered(c, threads, (long)threads * per_thread, padding);
}

// Users come and go on several threads, as plug-in instances do, each
// printing while it exists: the writer starts and stops under them, and
// every line is written or counted.
TEST(PrintedLinesThreads, UsersComingAndGoingLoseNoLineUncounted)
{
	Collector c;
	const int threads = 4, rounds = 50, per_round = 40;
	auto padding = [](int i) { return (size_t)(i % 7); };
	std::vector<std::thread> t;
	for (int k = 0; k < threads; k++)
		t.emplace_back([k, padding] {
			for (int r = 0; r < rounds; r++) {
				outq_use();
				for (int i = 0; i < per_round; i++) {
					const std::string line = numbered(k, r * per_round + i, padding(r * per_round + i));
					outq_put(1, line.data(), line.size());
				}
				outq_unuse();
			}
		});
	for (std::thread &th : t)
		th.join();
	ASSERT_TRUE(outq_flush(5000));
	expect_numbered(c, threads, (long)threads * rounds * per_round, padding);
}

// Standard output is a pipe filled to the brim that nobody reads: putting
// never waits, the lines that find no room are counted, and once the pipe is
// read the writer writes what it held and the count. A writer that cannot
// write at all still stops within its bound, so an image can be unloaded.
TEST(PrintedLinesThreads, AStreamThatTakesNothingHoldsOnlyTheWriter)
{
	outq_set_sink(discard, nullptr);
	outq_flush(5000);
	outq_set_sink(nullptr, nullptr);

	int p[2];
	ASSERT_EQ(pipe(p), 0);
	auto brim = [&] {
		fcntl(p[1], F_SETFL, O_NONBLOCK);
		char block[4096] = {};
		while (write(p[1], block, sizeof(block)) > 0)
		{
		}
		while (write(p[1], block, 1) > 0)
		{
		}
		fcntl(p[1], F_SETFL, 0);
	};
	brim();
	fflush(stdout);
	const int saved = dup(1);
	dup2(p[1], 1);
	// Nothing below may print through stdio until standard output is back.

	outq_use();
	int kept = 0;
	const int lines = OUTQ_SLOTS + 500;
	for (int i = 0; i < lines; i++)
		kept += outq_put(1, "Error: note off not found in the list, ch_in=0  key_in=60\n", 58);

	// Read it all: first the brim, then what the writer held, with the
	// notice once the queue is half empty.
	std::string got;
	char buf[65536];
	long ends = 0;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (ends < kept + 1 && std::chrono::steady_clock::now() < end) {
		pollfd r = {p[0], POLLIN, 0};
		if (poll(&r, 1, 100) <= 0)
			continue;
		ssize_t n = read(p[0], buf, sizeof(buf));
		for (ssize_t i = 0; i < n; i++) {
			if (buf[i] != 0)
				got.push_back(buf[i]);
			ends += buf[i] == '\n';
		}
	}
	const bool told = got.find("messages dropped\n") != std::string::npos;

	// Full again, and lines waiting: the last user still stops the writer.
	brim();
	outq_put(1, "held\n", 5);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	const auto t0 = std::chrono::steady_clock::now();
	outq_unuse();
	const double stop_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

	dup2(saved, 1);
	close(saved);
	close(p[0]);
	close(p[1]);
	outq_set_sink(discard, nullptr);
	outq_flush(5000);
	outq_set_sink(nullptr, nullptr);

	ASSERT_TRUE(told) << got.size() << " bytes read";
	std::vector<std::string> l = lines_of(got);
	long written = 0, dropped = -1;
	for (const std::string &s : l) {
		if (long n = dropped_in(s); n >= 0)
			dropped = n;
		else
			written += s == "Error: note off not found in the list, ch_in=0  key_in=60";
	}
	EXPECT_EQ(written, kept);
	EXPECT_EQ(dropped, lines - kept);
	EXPECT_GT(lines - kept, 0);
	EXPECT_LT(stop_s, 3.0);
}

// A host that runs without standard output (its descriptor 1 closed) while
// standard error is a pipe: the writer's own way to the pipe takes no
// descriptor of the three standard ones, where the host would find it as its
// standard output and the writer would close it under the host later.
TEST(PrintedLinesDeathTest, TheWritersOwnDescriptorsLeaveTheStandardOnesAlone)
{
	EXPECT_EXIT(
		{
			int p[2];
			if (pipe(p) != 0 || dup2(p[1], 2) != 2)
				exit(2);
			close(p[1]);
			close(1);
			outq_set_sink(nullptr, nullptr);
			outq_use();
			outq_put(2, "to the pipe\n", 12);
			const bool written = outq_flush(5000) == 1;
			const bool taken = fcntl(1, F_GETFD) != -1;
			outq_unuse();
			char got[32] = {};
			fcntl(p[0], F_SETFL, O_NONBLOCK);
			const bool arrived = read(p[0], got, sizeof(got) - 1) == 12 && strcmp(got, "to the pipe\n") == 0;
			exit(taken ? 3 : !written || !arrived ? 4 : 0);
		},
		testing::ExitedWithCode(0), "");
}

// Another thread of the image goes on printing faster than the stream takes
// the lines while the last user leaves: the writer still stops within its
// bound rather than when the lines stop coming.
TEST(PrintedLinesThreads, TheLastUserStopsTheWriterWithinItsBoundWhileLinesKeepComing)
{
	outq_set_sink(discard, nullptr);
	outq_flush(5000);
	// A stream that takes a line a millisecond.
	outq_set_sink([](void *, int, const char *, size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
		      nullptr);
	outq_use();
	std::atomic<bool> going{true};
	std::thread printer([&going] {
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (going.load() && std::chrono::steady_clock::now() < end) {
			outq_put(1, "still printing\n", 15);
			std::this_thread::sleep_for(std::chrono::microseconds(100));
		}
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	const auto t0 = std::chrono::steady_clock::now();
	outq_unuse();
	const double stop_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	going = false;
	printer.join();
	outq_set_sink(discard, nullptr);
	outq_flush(5000);
	outq_set_sink(nullptr, nullptr);
	EXPECT_LT(stop_s, 3.0);
}

// A host that quits while an instance still exists leaves the writer running
// when the process ends: the process ends as the host meant it to, not with
// an abort, and what was put before is written.
TEST(PrintedLinesDeathTest, AProcessEndingWhileTheWriterRunsEndsCleanlyWithItsLines)
{
	EXPECT_EXIT(
		{
			outq_set_sink(nullptr, nullptr);
			outq_use();
			outq_put(2, "said before the end\n", 20);
			exit(0);
		},
		testing::ExitedWithCode(0), "said before the end");
}
