#pragma once

#include <cstdint>

/// The luminance of an integer RGB colour on its own scale: weights of 0.299, 0.587 and 0.114 in
/// fifteen bits, rounded. They add up to 32768, so the result never exceeds the largest sample.
inline uint32_t IntegerRgbLuminance(uint32_t r, uint32_t g, uint32_t b)
{
    return (r * 9798u + g * 19234u + b * 3736u + 16384u) >> 15;
}
