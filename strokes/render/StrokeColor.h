#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/SampleTraits.h"

#include <algorithm>
#include <cstdint>

/// Stroke and dab colours are picked from the 8-bit analysis image in both pipelines; this gives
/// the colour a pipeline of sample type T paints with.
template <class T> struct StrokeColor;

/// 8-bit pipelines paint the picked colour as it is.
template <> struct StrokeColor<unsigned char>
{
    static Pixel<unsigned char> const& From(Pixel<unsigned char> const& c) { return c; }
};

/// 16-bit pipelines widen each sample, alpha included: (v x 32768 + 128) / 255, truncated.
template <> struct StrokeColor<unsigned short>
{
    static Pixel<unsigned short> From(Pixel<unsigned char> const& c)
    {
        Pixel<unsigned short> wide(c.organization);
        int const n = std::min<int>(c.organization.totalChannels, Pixel<unsigned short>::kMaxSamples);
        for (int i = 0; i < n; ++i)
            wide[i] = SampleTo16Bit(c[i]);
        return wide;
    }
};
