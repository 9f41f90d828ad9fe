#pragma once
// A text made of one unit many times over, as hostile or damaged files are.

#include <string>

inline std::string Repeated(const std::string& unit, int n)
{
    std::string s;
    s.reserve(unit.size() * static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}
