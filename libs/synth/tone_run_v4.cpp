// The run path for processors with 512-bit vectors (x86-64 level 4): the
// same code as the generic copy, so the same samples, made faster.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("arch=x86-64-v4")
#pragma GCC optimize("O3", "no-tree-slp-vectorize")

// GCC 12 warns about the deliberately undefined lanes inside its own
// 512-bit conversion intrinsics.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define TONE_AVX512 1  // the target pragma does not define __AVX512F__
#define TONE_PATH tone_path_v4
#include "synth/tone_run_impl.h"

int tone_run_v4_ok(void)
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
	       __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
	       __builtin_cpu_supports("avx512cd");
}
#else
#include "synth/tone_run.h"

// Never chosen here; the generic copy's work, should a test force it.
static int prep_v4(struct tone_loop *s, const struct tone_frames *fr, int i, int end, int fetched)
{
	return tone_path_generic.prep(s, fr, i, end, fetched);
}

static void filter_v4(struct tone_filt *f, int count)
{
	tone_path_generic.filter(f, count);
}

static void gains_v4(const struct tone_frames *fr, int from, int to, int64_t rev, int64_t cho, int32_t *const *bus)
{
	tone_path_generic.gains(fr, from, to, rev, cho, bus);
}

extern const struct tone_path tone_path_v4 = {prep_v4, filter_v4, gains_v4};

int tone_run_v4_ok(void)
{
	return 0;
}
#endif
