// The reverb's generic run path as a processor without SSE2 builds it (plain
// C++, which the compiler may still widen), so that its samples are tested
// on this machine as well.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "no-tree-loop-distribute-patterns")
#endif

#define REV_NO_SSE2 1
#define REV_CHUNK_FN rev_chunk_plain
#include "rev/rev_chunk.h"

void rev_chunk_plain(struct rev_inst *r, const int32_t *L, const int32_t *R, int32_t *outl,
		     int32_t *outr, int n);

#include "rev/rev_chunk_impl.h"
