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
#else
#include "synth/tone_run.h"

// Never chosen here; the generic copy's work, should a test force it.
static int prep_v3(struct tone_loop *s, const struct tone_frames *fr, int i, int end, int fetched)
{
	return tone_path_generic.prep(s, fr, i, end, fetched);
}

static void filter_v3(struct tone_filt *f, int count)
{
	tone_path_generic.filter(f, count);
}

static void gains_v3(const struct tone_frames *fr, int from, int to, int64_t rev, int64_t cho, int32_t *const *bus)
{
	tone_path_generic.gains(fr, from, to, rev, cho, bus);
}

extern const struct tone_path tone_path_v3 = {prep_v3, filter_v3, gains_v3};

int tone_run_v3_ok(void)
{
	return 0;
}
#endif
