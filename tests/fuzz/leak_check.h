// The synthesizer library counts its live blocks: a fuzz input must leave
// as many as it found.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "utils/utils.h"

namespace fuzz {

inline void expect_no_leak(unsigned long live_before, const char *who)
{
	const unsigned long live = xmalloc_live.load();
	if (live != live_before) {
		fprintf(stderr, "%s: %ld blocks left allocated\n", who, (long)(live - live_before));
		abort();
	}
}

} // namespace fuzz
