#pragma once

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/operations/Alpha.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/scale/BrushScaleContext.h"

#include <memory>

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

/// The photograph around the tile, blurred by sigma over the tile, that the photorealism step pulls
/// toward. Straight alpha is premultiplied while blurring, so transparent pixels lend no colour.
template <class T>
std::unique_ptr<Image<T>> BlurredPhoto(Image<T> const& source, IntRect const& tileRect, float sigma,
                                       AbortTester& abort, ProgressUpdateSink* progress)
{
    IntRect const photoRect = tileRect.Expanded(GaussianBlurMargin(sigma)).Intersection(source.bounds());
    auto photo = std::make_unique<Image<T>>(source.organization, photoRect);
    photo->CopyFrom(source, photoRect);
    bool const straight = photo->organization.hasAlpha && photo->organization.straightAlpha != 0;
    if (straight)
        PremultiplyAlpha(*photo);
    GaussianBlurImage(*photo, tileRect, 1, &abort, progress, sigma, sigma, 0.0, 1.0);
    if (straight)
        UnpremultiplyAlpha(*photo);
    return photo;
}
