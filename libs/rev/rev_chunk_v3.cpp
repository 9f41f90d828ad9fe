// The run path for processors with 256-bit vectors, AVX2 and FMA (x86-64
// level 3): the same code as the generic copy, so the same samples. The
// reverb computes in integers only, so no fused operation can change a
// result.
// The condition of REV_VECTOR_PATHS (rev_chunk.h), tested before any
// header so that the whole unit is built for the target.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("arch=x86-64-v3")
#pragma GCC optimize("O3", "no-tree-loop-distribute-patterns")

#define REV_AVX2 1  // the target pragma does not define __AVX2__
#define REV_CHUNK_FN rev_chunk_v3
#include "rev/rev_chunk_impl.h"

int rev_chunk_v3_ok(void)
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("x86-64-v3");
}
#endif
