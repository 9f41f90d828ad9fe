// The generic run as processors without SSE2 build it (plain C++), so the
// render tests hold that copy to the same samples too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "no-tree-slp-vectorize")
#endif

#define TONE_PLAIN 1
#define TONE_PATH tone_path_plain
#include "synth/tone_run_impl.h"
