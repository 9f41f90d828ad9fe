// Silences standard output and error of the code under fuzzing: it reports
// what it refuses, and the fuzzer has no use for it.
#pragma once

#include <iostream>
#include <streambuf>

namespace fuzz {

class Null_buffer : public std::streambuf
{
protected:
	int_type overflow(int_type c) override { return traits_type::not_eof(c); }
	std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

inline void quiet()
{
	// Never destroyed: the streams flush into it at exit, after the statics go.
	static Null_buffer *const sink = new Null_buffer;
	std::cout.rdbuf(sink);
	std::cerr.rdbuf(sink);
}

} // namespace fuzz
