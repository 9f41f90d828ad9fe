// Units shared by the tests of tones and their settings. Not for sources that
// include the reverb's internal header, whose ONE is a macro of another unit.
#pragma once

#include <cmath>
#include <cstdint>

// Tones' unit (20 fraction bits) and the library's codes of three sample rates.
inline constexpr int32_t ONE = 1 << 20;
inline constexpr int RATE_441 = 7, RATE_48 = 8, RATE_96 = 11;

inline int32_t fp(double v)
{
	return (int32_t)llround(v * ONE);
}
