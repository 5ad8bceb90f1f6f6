/*
 * Turns a masked area's percentage overrides into its brush size and stroke length factor.
 */
#include "media/paint_impasto/PaintSetupSizes.h"

#include <algorithm>
#include <cmath>

float PaintAreaBrushSize(float brushSize, float sizeOverridePercent)
{
    // NaN, too, reads as the smallest size.
    float const o = sizeOverridePercent >= -100.0f ? sizeOverridePercent : -100.0f;
    // An override of -100 gives exactly 1; 0 gives brushSize + 0.5.
    return (2.0f * brushSize - 1.0f) * (1.0f + o / 100.0f) / 2.0f + 1.0f;
}

double PaintAreaLengthFactor(int lengthPercent, int lengthOverridePercent)
{
    float const p = static_cast<float>(lengthPercent) / 100.0f;
    float const o = static_cast<float>(lengthOverridePercent) / 100.0f;
    // A negative override scales the length down, a positive one closes part of the gap to 100: 50
    // with -50 gives 25, with 50 gives 75.
    int const L =
        static_cast<int>(std::floor((p + o * (lengthOverridePercent < 0 ? p : 1.0f - p)) * 100.0f + 0.5f));
    if (L < 0)
        return 0.3;
    return static_cast<double>(3.0f * (0.1f + 0.9f * static_cast<float>(std::min(L, 100)) / 100.0f));
}
