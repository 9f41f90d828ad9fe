#pragma once
// Reading numbers out of the instruction file and its instructions, as a text
// stream reads them, without exceptions.

#include <cmath>
#include <istream>
#include <type_traits>

// A value after blanks; false, with the stream left usable, when none is
// there, it does not fit, or (for a decimal) it is not finite.
template <typename T>
bool Read_value(std::istream& in, T& v)
{
    T x{};
    if (!(in >> x)) {
        in.clear();
        return false;
    }
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(x))
            return false;
    v = x;
    return true;
}
