// Silences standard output and error of the code under fuzzing: it reports
// what it refuses, and the fuzzer has no use for it.
#pragma once

#include <cstddef>
#include <iostream>
#include <streambuf>

#include "utils/outq.h"

namespace fuzz {

class Null_buffer : public std::streambuf
{
protected:
	int_type overflow(int_type c) override { return traits_type::not_eof(c); }
	std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

inline void discard(void *, int, const char *, size_t) {}

inline void quiet()
{
	// What the code prints leaves through the queue of printed lines.
	outq_set_sink(discard, nullptr);
	// Never destroyed: the streams flush into it at exit, after the statics go.
	static Null_buffer *const sink = new Null_buffer;
	std::cout.rdbuf(sink);
	std::cerr.rdbuf(sink);
}

} // namespace fuzz
