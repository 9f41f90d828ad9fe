// The run path for every processor.
#if defined(__GNUC__) && !defined(__clang__)
// Plain loops over chunks of frames and over the lines: let the compiler
// vectorise them where it can.
#pragma GCC optimize("O3", "no-tree-loop-distribute-patterns")
#endif

#define REV_CHUNK_FN rev_chunk_generic
#include "rev/rev_chunk_impl.h"
