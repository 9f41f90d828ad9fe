// The run path for every processor.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "no-tree-slp-vectorize")
#endif

#define TONE_PATH tone_path_generic
#include "synth/tone_run_impl.h"
