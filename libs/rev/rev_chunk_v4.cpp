// The run path for processors with 512-bit vectors (x86-64 level 4): the
// same code as the generic copy, so the same samples, made faster.
// The condition of REV_VECTOR_PATHS (rev_chunk.h), tested before any
// header so that the whole unit is built for the target.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("arch=x86-64-v4")
#pragma GCC optimize("O3", "no-tree-loop-distribute-patterns")

// GCC 12 warns about the deliberately undefined lanes inside its own
// 512-bit shuffle intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define REV_AVX512 1  // the target pragma does not define __AVX512F__
#define REV_CHUNK_FN rev_chunk_v4
#include "rev/rev_chunk_impl.h"

int rev_chunk_v4_ok(void)
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
	       __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
	       __builtin_cpu_supports("avx512cd");
}
#endif
