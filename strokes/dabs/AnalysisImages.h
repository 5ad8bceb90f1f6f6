#pragma once

#include "imaging/core/Image.h"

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
