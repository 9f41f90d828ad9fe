/*
 * The first call points the engine at this source; the next call clears both pointers.
 */
#include "plugin/link_source.h"

#include "tuning/tuning.h"

void Link_source::Swap(Tuning& t)
{
    Swap_state(t);
    const bool in = t.source_owner != this;
    t.source_owner = in ? this : nullptr;
    t.local_parked = in ? this : nullptr;
}
