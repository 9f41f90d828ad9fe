#pragma once
// The dense block: 16 note-ons over 4 channels, keys three semitones apart,
// then their 16 note-offs, in one block.

#include <algorithm>

#include "processor_fixture.h"

namespace {

inline Messages Dense_ons()
{
    Messages m;
    for (int ch = 0; ch < 4; ++ch)
        for (int k = 0; k < 4; ++k)
            m.push_back({ static_cast<unsigned char>(0x90 + ch), static_cast<unsigned char>(48 + 12 * ch + 3 * k), 96 });
    return m;
}

inline Messages Dense_offs(bool reversed)
{
    Messages m;
    for (const Bytes& on : Dense_ons())
        m.push_back({ static_cast<unsigned char>(0x80 + (on[0] & 0x0F)), on[1], 0 });
    if (reversed)
        std::reverse(m.begin(), m.end());
    return m;
}

inline Messages Dense_block()
{
    Messages m = Dense_ons();
    const Messages off = Dense_offs(false);
    m.insert(m.end(), off.begin(), off.end());
    return m;
}

} // namespace
