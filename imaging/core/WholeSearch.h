#pragma once

#include <cstdint>

/// The smallest whole number in [0, end) for which holds(n) is true, or end when there is none.
/// holds must never turn false again as n grows: then a test of holds(n) on a whole n is the test
/// n >= the answer. Exact integer sums of squares are compared with such an answer instead of
/// taking a root every time, with the very results of the root; an index range whose coordinate
/// grows with the index is cut the same way.
template <class Holds> int64_t FirstWholeWhere(int64_t end, Holds const& holds)
{
    int64_t lo = 0, hi = end;
    while (lo < hi)
    {
        int64_t const mid = lo + (hi - lo) / 2;
        if (holds(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}
