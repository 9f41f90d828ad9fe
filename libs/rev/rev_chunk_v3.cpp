// The run path for processors with 256-bit vectors, AVX2 and FMA (x86-64
// level 3): the same code as the generic copy, so the same samples. The
// reverb computes in integers only, so no fused operation can change a
// result.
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
#else
#include "rev/rev_chunk.h"

void rev_chunk_v3(struct rev_inst *r, const int32_t *L, const int32_t *R, int32_t *outl,
		  int32_t *outr, int n)
{
	rev_chunk_generic(r, L, R, outl, outr, n);
}

int rev_chunk_v3_ok(void)
{
	return 0;
}
#endif
