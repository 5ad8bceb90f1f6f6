#pragma once

#include <cstdint>

/// The smallest whole number in [0, most] for which holds(n) is true, or most + 1 when there is
/// none. holds must never turn false again as n grows: then a test of holds(n) on a whole n is
/// the test n >= the answer. The edge strokes use it to compare exact integer sums of squares
/// with a limit instead of taking a root every time, with the very results of the root.
template <class Holds> int64_t SmallestWholeWhere(int64_t most, Holds const& holds)
{
    int64_t lo = 0, hi = most + 1;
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
