// The run path for processors with 256-bit vectors, AVX2 and FMA (x86-64
// level 3): the same code as the generic copy, so the same samples, with
// the kernels written for its vectors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("arch=x86-64-v3")
#pragma GCC optimize("O3", "no-tree-slp-vectorize")

#define TONE_AVX2 1  // the target pragma does not define __AVX2__
#define TONE_PATH tone_path_v3
#include "synth/tone_run_impl.h"

int tone_run_v3_ok(void)
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("x86-64-v3");
}
#endif
