/*
 * Converts the percentages of the pastel and pointillism media into brush sizes, length factors,
 * spacing, opacity and colour variation. The area versions first move the whole image's value by
 * the area's override, then bring it into a usable range. The functions keep no state, so each
 * result depends on its arguments alone.
 */
#include "media/pastel_pointillism/PastelPointillismValues.h"

#include "media/family/MediumFamily.h"

#include <algorithm>
#include <cmath>

namespace
{

/// o clamped to -1 .. 1; NaN reads as -1, the smallest effect.
float ClampOverride(float o)
{
    return o >= -1.0f ? std::min(o, 1.0f) : -1.0f;
}

/// floor(over(p, o) x 100 + 0.5) for percentages p and o (o unclamped).
int RoundedAreaPercent(int lengthPercent, int lengthOverridePercent)
{
    float const p = static_cast<float>(lengthPercent) / 100.0f;
    float const o = static_cast<float>(lengthOverridePercent) / 100.0f;
    // A negative override scales p toward 0 and a positive one moves it toward 1: 50 with -50
    // gives 25, and 50 with 50 gives 75. Overrides beyond 100 either way can leave the range, as
    // 50 with -150 gives -25, so callers limit the result.
    return static_cast<int>(std::floor((p + o * (lengthOverridePercent < 0 ? p : 1.0f - p)) * 100.0f + 0.5f));
}

} // namespace

float PastelAreaBrushSize(float brushSize, float sizeOverridePercent)
{
    float const w = (ClampOverride(sizeOverridePercent / 100.0f) + 1.0f) / 2.0f;
    return (2.0f * brushSize - 1.0f) * w + 1.0f;
}

double PastelLengthFactor(int lengthPercent)
{
    return static_cast<double>((static_cast<float>(lengthPercent) * 0.01f * 0.8f + 0.2f) * 3.0f);
}

double PastelAreaLengthFactor(int lengthPercent, int lengthOverridePercent)
{
    int const L = RoundedAreaPercent(lengthPercent, lengthOverridePercent);
    // 0.6 is also the factor at 0 %, so there is no jump at zero.
    if (L < 0)
        return 0.6;
    return PastelLengthFactor(std::min(L, 100));
}

float PastelDabDensity(float thickness)
{
    return 0.6f + (0.95f - 0.6f) * thickness;
}

float PointillismLengthFactor(int lengthPercent)
{
    return 0.5f + 2.5f * static_cast<float>(lengthPercent) / 100.0f;
}

float PointillismAreaLengthFactor(int lengthPercent, int lengthOverridePercent)
{
    int const r = RoundedAreaPercent(lengthPercent, lengthOverridePercent);
    if (r < 0)
        return 0.5f;
    return PointillismLengthFactor(std::min(r, 100));
}

float PointillismDotSpacing(float coverage, float baseSize)
{
    // The floor keeps dots from crowding: full coverage with base size 1 would give 0.25 and
    // returns 0.4.
    return std::max(0.4f, (0.6f - 0.35f * coverage) * baseSize);
}

float PointillismAreaDotSize(float brushSize, float smallestSize, float sizeOverridePercent)
{
    float const o = ClampOverride(sizeOverridePercent / 100.0f);
    return std::max(smallestSize, (1.0f + 0.5f * o) * brushSize);
}

float PastelAreaStampSize(float brushSize, float smallestSize, float sizeOverridePercent)
{
    float const f = 1.0f + sizeOverridePercent / 100.0f;
    // There is no upper limit here: 200 % gives three times the brush size. At -100 % or below the
    // smallest size is used.
    return f > 0.0f ? std::max(smallestSize, f * brushSize) : smallestSize;
}

double PointillismDotOpacity(float thickness)
{
    return 0.8 + 0.2 * static_cast<double>(thickness);
}

float PointillismAreaThickness(float thickness, float overridePercent)
{
    return ApplyAreaOverride(thickness, ClampOverride(overridePercent / 100.0f));
}

float PointillismAreaVariation(float variation, float overridePercent)
{
    return ApplyAreaOverride(variation, overridePercent / 100.0f) * 0.5f;
}
