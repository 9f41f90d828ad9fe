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
	static Null_buffer sink;
	std::cout.rdbuf(&sink);
	std::cerr.rdbuf(&sink);
}

} // namespace fuzz
