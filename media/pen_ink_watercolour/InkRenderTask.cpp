#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/resample/BilinearImpl.h"
#include "media/family/FinishingTail.h"
#include "media/family/SetupSteps.h"
#include "media/family/StrokeTileTask.h"
#include "media/pen_ink_watercolour/InkMedium.h"
#include "media/pen_ink_watercolour/InkStrokeRenderer.h"
#include "media/toolkit/finishing/PaperTexture.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/StageContracts.h"

#include <cmath>
#include <stdexcept>

namespace
{

/// The pen and ink tail: the paper colour lightened by 15 % under the paper's highlight.
FinishingTailSettings InkTail()
{
    FinishingTailSettings s;
    s.paperLightening = 0.15f;
    s.relief = {0.8, 0.9};
    s.composite = {0.92, 1.0};
    s.vignette = {0.7, 0.8};
    return s;
}

/// The ink's coverage smoothed along its outlines: every pixel off the layer's outer ring becomes
/// the truncated mean of itself and the bilinear samples one pixel away on either side along its
/// contour (across the coverage gradient; along x where it is flat), as AnisotropicBlur does with
/// threshold 0. The samples are read from the unsmoothed coverage, not from values the walk has
/// already written: a walk in place would make every value lean on where the tile's walk began,
/// and neighbouring tiles would part along their seams.
template <class T> void SmoothCoverage(Image<T>& ink, AbortTester const& abort, ProgressUpdateSink& sink)
{
    IntRect const r = ink.bounds();
    SingleChannelImage<T> coverage(r);
    int const a = ink.organization.AlphaIndex();
    for (int y = r.y0; y < r.y1; ++y)
    {
        T const* s = ink.PixelAddress(r.x0, y);
        T* d = coverage.PixelAddress(r.x0, y);
        for (int x = r.x0; x < r.x1; ++x, s += ink.pixelStep, ++d)
            *d = s[a];
    }
    IntRect const inner = r.Expanded(-1);
    WalkRows(
        inner, abort, sink,
        [&](int y)
        {
            T* out = ink.PixelAddress(inner.x0, y) + a;
            T const* above = coverage.PixelAddress(inner.x0, y - 1);
            T const* row = coverage.PixelAddress(inner.x0, y);
            T const* below = coverage.PixelAddress(inner.x0, y + 1);
            for (int x = inner.x0; x < inner.x1; ++x, out += ink.pixelStep, ++above, ++row, ++below)
            {
                int const c = row[0];
                int const dx = static_cast<int>(row[1]) - static_cast<int>(row[-1]);
                int const dy = static_cast<int>(below[0]) - static_cast<int>(above[0]);
                // Along an axis the contour samples fall on whole pixels, where the bilinear
                // sample is the pixel itself, and the mean of three integers truncates in
                // integers as it does in double. A flat gradient takes the contour along x.
                if (dy == 0)
                {
                    *out = static_cast<T>((static_cast<int>(above[0]) + c + static_cast<int>(below[0])) / 3);
                    continue;
                }
                if (dx == 0)
                {
                    *out = static_cast<T>((static_cast<int>(row[-1]) + c + static_cast<int>(row[1])) / 3);
                    continue;
                }
                double gx = dx;
                double gy = dy;
                double const length = std::sqrt(gx * gx + gy * gy);
                gx /= length;
                gy /= length;
                double const px = x;
                double const py = y;
                T const r1 = JzInterpolate::Interpolate(coverage, Vector2<double>(px + gy, py - gx));
                T const r2 = JzInterpolate::Interpolate(coverage, Vector2<double>(px - gy, py + gx));
                *out = static_cast<T>(
                    (static_cast<double>(r2) + (static_cast<double>(c) + static_cast<double>(r1))) / 3.0);
            }
        });
}

} // namespace

template <class T> InkRenderStageTask<T>::~InkRenderStageTask() = default;

template <class T> void InkRenderStageTask<T>::Run()
{
    RunMediumTile<InkMedium, T>(
        *this, "A pen and ink tile needs the source image",
        [](StrokeTileStart<InkMedium, T> const& t)
        {
            Image<T> ink = t.Layer(PixelOrganization(ColorSpace::Gray, 1, true, false, true), t.work);
            SingleChannelImage<T> const paper = t.Paper(t.work);
            {
                ProgressRange range(t.sink, 0.1, 0.7);
                t.data->strokeRenderer->RenderTile(
                    t.accepted, t.context, ink, t.source, *t.data,
                    InkStrokeRenderer<T, unsigned char>::AnalysisRect(t.source.bounds(), t.work, t.context),
                    range);
            }
            {
                ProgressRange range(t.sink, 0.9, 0.92);
                SmoothCoverage(ink, t.abort, range);
            }
            t.Finish(ink, paper, InkTail());
        });
}

template class InkRenderStageTask<unsigned char>;
template class InkRenderStageTask<unsigned short>;
