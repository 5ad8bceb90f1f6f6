#include "strokes/scale/BrushScaleContext.h"

#include "render/parameters/ParameterIds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Truncation towards zero that stays defined for every double: a degenerate image rectangle
// (zero width gives an infinite or undefined aspect ratio) must not reach an undefined
// float-to-int conversion. Not-a-number reads as 0; values beyond int32 saturate.
int32_t TruncateToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

void BrushScaleContext::Compute(ParameterMap const& map, int targetAnalysisSide, IntRect const& rect,
                                bool canvasEnabled_, double smallestFraction, double largestFraction,
                                float smallestBrushSize_, double renderScale)
{
    parameters = map;
    randomSeed = GetIntParameter(map, ParamId::RndS);
    smallestBrushSize = smallestBrushSize_;
    canvasEnabled = canvasEnabled_;

    float const f = static_cast<float>(GetIntParameter(map, ParamId::PTbs)) * 0.01f;
    sizeFraction = f;

    // Sides in 64 bits: a rectangle spanning most of the int32 range must not overflow here.
    int64_t const w = static_cast<int64_t>(rect.x1) - rect.x0;
    int64_t const h = static_cast<int64_t>(rect.y1) - rect.y0;
    int64_t const longest = std::max(w, h);
    int64_t const shortest = std::min(w, h);
    int64_t const meanSide = (w + h) / 2;

    int64_t const a = targetAnalysisSide;
    int64_t const q = longest / 5;
    int64_t const analysisLong = q < a ? a : std::min(q, 2 * a);

    imageRect = rect;

    float const lo = static_cast<float>(smallestFraction * static_cast<double>(meanSide));
    float const hi = static_cast<float>(largestFraction * static_cast<double>(meanSide));
    float const unclamped = (hi - lo) * f + lo;

    float const scaled = unclamped / static_cast<float>(renderScale);
    // A size that is not a number is passed on as it is rather than hidden behind the minimum.
    brushSize = (std::isnan(scaled) || scaled > smallestBrushSize) ? scaled : smallestBrushSize;

    double const aspect = static_cast<double>(h) / static_cast<double>(w);
    double const L = static_cast<double>(analysisLong);
    double width, height;
    if (w > h)
    {
        width = L;
        height = L * aspect;
    }
    else
    {
        width = L / aspect;
        height = L;
    }
    double x0 = rect.x0, y0 = rect.y0;
    double x1 = x0 + width, y1 = y0 + height;
    if (x1 - x0 < 10.0)
    {
        double const s = 10.0 / (x1 - x0);
        x0 *= s;
        y0 *= s;
        x1 *= s;
        y1 *= s;
    }
    if (y1 - y0 < 10.0)
    {
        double const s = 10.0 / (y1 - y0);
        x0 *= s;
        y0 *= s;
        x1 *= s;
        y1 *= s;
    }
    analysisRect = IntRect(TruncateToInt(x0), TruncateToInt(y0), TruncateToInt(x1), TruncateToInt(y1));

    // Images smaller than the analysis size are analysed at full size.
    int64_t const analysisShort = std::min(static_cast<int64_t>(analysisRect.x1) - analysisRect.x0,
                                           static_cast<int64_t>(analysisRect.y1) - analysisRect.y0);
    if (analysisShort > shortest)
        analysisRect = rect;

    float const analysisWidth = static_cast<float>(static_cast<int64_t>(analysisRect.x1) - analysisRect.x0);
    analysisBrushSize = unclamped * (analysisWidth / static_cast<float>(w));
}
