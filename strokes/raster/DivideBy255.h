#pragma once

#include <cstdint>

/// floor(x / 255) for every product of two 8-bit samples, without a division: GCC emitted a
/// hardware divide for the constant divisor in unrolled stroke loops, and vector units have none.
/// Proven exact over the whole range below; vector paths multiply by kDivideBy255Multiplier and
/// shift by kDivideBy255Shift.
constexpr uint32_t kDivideBy255Multiplier = 32897u;
constexpr int kDivideBy255Shift = 23;

constexpr uint32_t DivideBy255(uint32_t x)
{
    return (x * kDivideBy255Multiplier) >> kDivideBy255Shift;
}

constexpr bool DivideBy255IsExact()
{
    for (uint32_t x = 0; x <= 255u * 255u; ++x)
        if (DivideBy255(x) != x / 255u)
            return false;
    return true;
}
static_assert(DivideBy255IsExact(), "the 8-bit over rule needs floor(x / 255) exactly");
