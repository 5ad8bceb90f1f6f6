#pragma once

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/operations/Alpha.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/scale/BrushScaleContext.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

/// The texture rectangle of a brush of the given size; refuses sizes whose textures could not be
/// allocated (std::bad_alloc), and makes empty textures of sizes that are not a number or negative.
inline IntRect TextureRect(float size)
{
    float const side = std::ceil(size);
    if (side > static_cast<float>(1 << 20))
        throw std::bad_alloc();
    int const c = side >= 0.0f ? static_cast<int>(side) : 0;
    return IntRect(0, 0, c, c);
}

/// Centre of a rectangle as the media map it: (left + (right - 1 - left) / 2, ...).
inline Vector2<double> MappingCentre(IntRect const& r)
{
    return Vector2<double>(r.x0 + (r.x1 - 1 - r.x0) * 0.5, r.y0 + (r.y1 - 1 - r.y0) * 0.5);
}

/// Analysis coordinates to render pixels, for stroke points (double) and dab positions (float).
struct AnalysisToRenderMapping
{
    CoordinateMapping<double> strokes;
    CoordinateMapping<float> dabs;
};

inline AnalysisToRenderMapping MapAnalysisToRender(BrushScaleContext const& context, double pixelScale)
{
    IntRect const A = context.analysisRect;
    IntRect R = context.imageRect;
    R.Divide(pixelScale);
    Vector2<double> const ca = MappingCentre(A);
    Vector2<double> const cr = MappingCentre(R);
    Vector2<double> const scale(static_cast<double>(R.Width()) / static_cast<double>(A.Width()),
                                static_cast<double>(R.Height()) / static_cast<double>(A.Height()));
    return AnalysisToRenderMapping{
        CoordinateMapping<double>{ca, cr, scale},
        CoordinateMapping<float>{Vector2<float>(static_cast<float>(ca.x), static_cast<float>(ca.y)),
                                 Vector2<float>(static_cast<float>(cr.x), static_cast<float>(cr.y)),
                                 Vector2<float>(static_cast<float>(scale.x), static_cast<float>(scale.y))}};
}

/// How far any dab of the lists reaches from its position, in analysis pixels: the length of its
/// reach plus its size; 0 without dabs. A NaN never wins.
inline float DabListsExtent(std::vector<BrushDab> const& dabs,
                            std::vector<std::vector<BrushDab>> const& areaDabs)
{
    float extent = 0.0f;
    auto const visit = [&extent](std::vector<BrushDab> const& list)
    {
        for (BrushDab const& d : list)
        {
            float const e = std::sqrt(d.reach.x * d.reach.x + d.reach.y * d.reach.y) + d.size;
            if (e > extent)
                extent = e;
        }
    };
    visit(dabs);
    for (auto const& list : areaDabs)
        visit(list);
    return extent;
}

/// The rectangle a dab list is culled against. Dabs are culled by their position, and one placed
/// outside rect can still reach into it by up to extent (DabListsExtent) when the margin is
/// shorter than the dab; grown by that in render pixels (the larger of the mapping's scales),
/// plus rounding and slack, every dab that touches rect is drawn whatever the split into tiles.
template <class S>
IntRect DabCullRect(IntRect const& rect, float extent, CoordinateMapping<S> const& mapping,
                    double slack = 0.0)
{
    double const scale = std::max(static_cast<double>(mapping.scale.x), static_cast<double>(mapping.scale.y));
    double const reach = std::ceil(static_cast<double>(extent) * scale) + slack + 2.0;
    return rect.Expanded(static_cast<int>(std::min(reach, 1.0e6)));
}

/// The photograph around the tile, blurred by sigma over the tile, that the photorealism step pulls
/// toward. Straight alpha is premultiplied while blurring, so transparent pixels lend no colour.
template <class T>
std::unique_ptr<Image<T>> BlurredPhoto(Image<T> const& source, IntRect const& tileRect, float sigma,
                                       AbortTester const& abort, ProgressUpdateSink& progress)
{
    IntRect const photoRect = tileRect.Expanded(GaussianBlurMargin(sigma)).Intersection(source.bounds());
    auto photo = std::make_unique<Image<T>>(source.organization, photoRect);
    photo->CopyFrom(source, photoRect);
    bool const straight = photo->organization.hasAlpha && photo->organization.straightAlpha != 0;
    if (straight)
        PremultiplyAlpha(*photo);
    GaussianBlurImage(*photo, tileRect, 1, abort, progress, sigma, sigma, 0.0, 1.0);
    if (straight)
        UnpremultiplyAlpha(*photo);
    return photo;
}
