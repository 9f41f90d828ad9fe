// Fuzz target of the client's reading of frames: the input is what the relay
// writes into the link, which then closes. Reading frame after frame must
// deliver exactly the whole frames of the input, once each, in order and with
// their payloads intact; a frame announcing more than the limit closes the
// link with nothing of it or after it delivered, and so does the end of the
// link in the middle of a frame.
//
// Input: the bytes of the link, [u16 type][u16 length][payload]..., low byte
// first.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "net/qvnet.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Frames = std::vector<std::pair<int, Bytes>>;

void check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "fuzz_net_recv: %s\n", what);
		abort();
	}
}

// The client writes a line to standard error each time a link ends; this
// sends them nowhere while it reads (a sanitizer's report in there is lost
// too: ASAN_OPTIONS=log_path=... keeps it).
class Hush
{
public:
	Hush()
	{
		static const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
		saved = dup(STDERR_FILENO);
		dup2(null, STDERR_FILENO);
	}
	~Hush()
	{
		dup2(saved, STDERR_FILENO);
		close(saved);
	}
	Hush(const Hush &) = delete;
	Hush &operator=(const Hush &) = delete;

private:
	int saved;
};

long keep_frame(void *user, int type, void *payload, size_t length)
{
	check(length <= qvnet_max_payload, "a payload above the limit delivered");
	auto *p = static_cast<const unsigned char *>(payload);
	static_cast<Frames *>(user)->emplace_back(type, Bytes(p, p + length));
	return 0;
}

// The whole frames of the stream, up to the first one above the limit.
Frames expect(const uint8_t *data, size_t size)
{
	Frames f;
	size_t at = 0;
	while (size - at >= qvnet_header_size) {
		const int type = data[at] | data[at + 1] << 8;
		const size_t length = data[at + 2] | data[at + 3] << 8;
		if (length > qvnet_max_payload || size - at - qvnet_header_size < length)
			break;
		at += qvnet_header_size;
		f.emplace_back(type, Bytes(data + at, data + at + length));
		at += length;
	}
	return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	int ends[2];
	check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) == 0, "socketpair");
	// What the link cannot hold at once is left out: the stream is what was written.
	size_t written = 0;
	while (written < size) {
		const ssize_t w = write(ends[1], data + written, size - written);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			break;
		written += static_cast<size_t>(w);
	}
	close(ends[1]);

	Frames got;
	qvnet *h = qvnet_adopt(keep_frame, &got, ends[0]);
	check(h != nullptr, "qvnet_adopt");
	const Frames want = expect(data, written);
	size_t delivered = 0;
	// Each call takes one frame; the end of the link ends the reading.
	for (;;) {
		int r;
		{
			Hush hush;
			r = qvnet_recv(h);
		}
		if (r != 1)
			break;
		++delivered;
		check(delivered == got.size(), "a frame reported without being delivered");
		check(delivered <= want.size(), "more frames delivered than were sent whole");
	}
	check(delivered == got.size(), "a frame delivered without being reported");
	check(qvnet_is_open(h) == 0, "the link stays open after its end or a frame too large");
	check(qvnet_recv(h) == 0 && got.size() == delivered, "a frame read from a closed link");
	check(got == want, "the frames delivered are not the whole frames sent");
	Hush hush;
	qvnet_done(h);
	return 0;
}

#ifdef QUORVEL_FUZZ_SEED_MAIN
#include "seed_main.h"
#endif
