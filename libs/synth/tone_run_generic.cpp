// The run path for every processor.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "no-tree-slp-vectorize")
#endif

#define TONE_PATH tone_path_generic
#include "synth/tone_run_impl.h"

#if !(defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__))
// Elsewhere the wider copies are this one, never chosen; a test may force
// them.
extern const struct tone_path tone_path_v3 = {tone_prep, tone_filter_group, tone_gains_at};
extern const struct tone_path tone_path_v4 = {tone_prep, tone_filter_group, tone_gains_at};

int tone_run_v3_ok(void)
{
	return 0;
}

int tone_run_v4_ok(void)
{
	return 0;
}
#endif
