#pragma once

#include "imaging/core/Image.h"

#include <cmath>
#include <cstdint>

/// The analysis images a set-up task hands to the stroke and dab placers, in a fixed order.
/// The record borrows the images; slots a medium does not use are null. The placers read the
/// slots their own documentation names.
struct AnalysisImages
{
    /// 1. The analysis colour (or grey) image, with or without alpha.
    Image<unsigned char> const* color = nullptr;
    /// 2. Edge strength, 0 to 1.
    SingleChannelImage<float> const* strength = nullptr;
    /// 3. A second strength map (the pencil sketch's smoothed strength).
    SingleChannelImage<float> const* secondStrength = nullptr;
    /// 4. The edge map; its bounds are the placement area of the background dabs.
    SingleChannelImage<unsigned char> const* edgeMap = nullptr;
    /// 5. Luminance or tone, 0 to 32768.
    SingleChannelImage<unsigned short> const* luminance = nullptr;
    /// 6. and 7. The direction of strongest change.
    SingleChannelImage<float> const* directionU = nullptr;
    SingleChannelImage<float> const* directionV = nullptr;
};

/// The media's name for the same record.
using AnalysisImageSet = AnalysisImages;

/// The distance of ColorDistanceAt from its sum of squared sample differences.
inline double ColorDistanceOfSquares(double sum)
{
    return std::sqrt(sum) / 1.7320508075688772;
}

/// The sum of squared differences between the colour samples of image at q and those of color.
/// The walks that stop at a change of colour compare it with an exact integer limit.
inline int64_t ColorSquaresAt(Image<unsigned char> const& image, Vector2<int> const& q,
                              Pixel<unsigned char> const& color)
{
    unsigned char const* s = image.PixelAddress(q);
    int const start = image.organization.ColorStart();
    int64_t sum = 0;
    for (int c = 0; c < image.organization.colorChannels; ++c)
    {
        int64_t const d = int64_t(s[start + c]) - int64_t(color[start + c]);
        sum += d * d;
    }
    return sum;
}

/// How far the analysis colour at q lies from a colour of the image's layout, as the walks that
/// stop at a change of colour measure it: root-sum-square of the colour samples' differences
/// (0..255 each) over sqrt 3. The sum is far below 2^53, so as a double it is exact.
inline double ColorDistanceAt(Image<unsigned char> const& image, Vector2<int> const& q,
                              Pixel<unsigned char> const& color)
{
    return ColorDistanceOfSquares(static_cast<double>(ColorSquaresAt(image, q, color)));
}
