#pragma once

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/PooledImage.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/operations/Alpha.h"
#include "strokes/render/StrokeRecords.h"
#include "strokes/scale/BrushScaleContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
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

namespace detail
{
/// The rectangle of the photograph that the blur over tileRect reads.
template <class T> IntRect BlurredPhotoRect(Image<T> const& source, IntRect const& tileRect, float sigma)
{
    return tileRect.Expanded(GaussianBlurMargin(sigma)).Intersection(source.bounds());
}

/// The photograph over photo's rectangle (BlurredPhotoRect), blurred by sigma over tileRect.
template <class T>
void BlurPhoto(Image<T>& photo, Image<T> const& source, IntRect const& tileRect, float sigma,
               AbortTester const& abort, ProgressUpdateSink& progress)
{
    photo.CopyFrom(source, photo.bounds());
    bool const straight = photo.organization.hasAlpha && photo.organization.straightAlpha != 0;
    if (straight)
        PremultiplyAlpha(photo);
    GaussianBlurImage(photo, tileRect, 1, abort, progress, sigma, sigma, 0.0, 1.0);
    if (straight)
        UnpremultiplyAlpha(photo);
}
} // namespace detail

/// The photograph around the tile, blurred by sigma over the tile, that the photorealism step pulls
/// toward. Straight alpha is premultiplied while blurring, so transparent pixels lend no colour.
template <class T>
std::unique_ptr<Image<T>> BlurredPhoto(Image<T> const& source, IntRect const& tileRect, float sigma,
                                       AbortTester const& abort, ProgressUpdateSink& progress)
{
    auto photo =
        std::make_unique<Image<T>>(source.organization, detail::BlurredPhotoRect(source, tileRect, sigma));
    detail::BlurPhoto(*photo, source, tileRect, sigma, abort, progress);
    return photo;
}

/// Where BlurPhotoIntoTile's working image lies.
enum class BlurWorkBytes
{
    /// One image over the tile and the blur's margin around it, in pooled bytes: the working
    /// images a tile takes after the blur find them again.
    Pooled,
    /// Once a tile's working images are taken, nothing of that size asks for pooled bytes while
    /// the strokes are drawn, and every task's would stay resident beside its images all that time,
    /// so the tile is blurred band by band of its rows (detail::BlurBandRows), through one image of
    /// a few MiB in bytes given back to the system. Each band holds the whole picture's blur, so the
    /// tile holds what one image would have given it.
    ReturnedBands
};

namespace detail
{
/// About the bytes of the working image of a band of BlurWorkBytes::ReturnedBands.
constexpr int64_t kBlurBandBytes = int64_t(4) << 20;

/// The tile's rows a band of BlurWorkBytes::ReturnedBands blurs at once, for working images width
/// pixels of pixelBytes wide: the band and the margin above and below it take about
/// kBlurBandBytes, and the band is at least twice the margin tall, so the margins never cost
/// more than the band does. At least 1.
inline int BlurBandRows(int width, int64_t pixelBytes, int margin)
{
    int64_t const rowBytes = std::max<int64_t>(1, int64_t(width) * pixelBytes);
    int64_t const rows = std::max(2 * int64_t(margin), kBlurBandBytes / rowBytes - 2 * int64_t(margin));
    return static_cast<int>(std::clamp<int64_t>(rows, 1, std::numeric_limits<int>::max()));
}

/// BlurPhotoIntoTile without a working image, where that gives the same samples: an opaque
/// photograph whose pixels the tile lays out alike, blurred by a plan that decimates both axes.
/// Its reduction only reads the photograph over `whole` (as a copy of it would hold it) and its
/// interpolation writes the tile's pixels alone, which are then all colour; only the coarse image
/// is made. False, with nothing done, where it does not apply.
template <class T>
bool BlurPhotoStraightIntoTile(Image<T> const& source, Image<T>& tile, IntRect const& whole, float sigma,
                               AbortTester const& abort, ProgressUpdateSink& progress)
{
    PixelOrganization const& so = source.organization;
    PixelOrganization const& to = tile.organization;
    if (so.hasAlpha || to.hasAlpha || so.totalChannels != to.totalChannels ||
        so.ColorStart() != to.ColorStart())
        return false;
    GaussianBlurPlan plan;
    plan.Init(tile.bounds(), 1, sigma, sigma);
    ReadOnlyView<Image<T>> const photo(so, whole, source.PixelAddress(whole.x0, whole.y0),
                                       source.buffer.rowBytes);
    if (plan.prefilterX.factor < 2 || plan.prefilterY.factor < 2 || photo->pixelStep != source.pixelStep ||
        photo->rowStep != source.rowStep || !plan.TakesAllChannels(*photo) || !plan.TakesAllChannels(tile))
        return false;
    ProgressRange reduceRange(progress, 0.0, 0.5);
    ProgressRange blurRange(progress, 0.5, 0.6);
    ProgressRange expandRange(progress, 0.6, 1.0);
    std::shared_ptr<SingleChannelImage<float>> const reduced =
        plan.ReduceAllChannels(*photo, abort, reduceRange);
    plan.BlurReduced(*reduced, abort, blurRange, so.totalChannels);
    plan.ExpandToAllChannels(*reduced, tile, abort, expandRange);
    return true;
}
} // namespace detail

/// The colours of BlurredPhoto over the tile, laid into the tile's own colour channels; its alpha
/// and whatever lies outside its colour channels stay. A tile that holds the photograph until its
/// last step writes the painting, and reads only its alpha before, can carry the blurred colours
/// meanwhile instead of a photograph-sized image of its own beside the canvas. The blur works in
/// bytes of the given kind (BlurWorkBytes), let go on return; an abort with bands leaves the bands
/// before it laid in. Throws std::invalid_argument for a tile whose colour channels are not the
/// source's.
template <class T>
void BlurPhotoIntoTile(Image<T> const& source, Image<T>& tile, float sigma, AbortTester const& abort,
                       ProgressUpdateSink& progress, BlurWorkBytes work = BlurWorkBytes::Pooled)
{
    PixelOrganization const& so = source.organization;
    PixelOrganization const& to = tile.organization;
    if (so.space != to.space || so.colorChannels != to.colorChannels)
        throw std::invalid_argument("BlurPhotoIntoTile: the tile's colours must be the photograph's");
    IntRect const tileRect = tile.bounds();
    IntRect const whole = detail::BlurredPhotoRect(source, tileRect, sigma);
    if (tileRect.IsEmpty() || whole.IsEmpty())
        return;
    // The coarse images of the straight blur come from the pool and stay there: bands whose bytes
    // go back to the system keep less resident beside the tile's working images.
    if (work == BlurWorkBytes::Pooled &&
        detail::BlurPhotoStraightIntoTile(source, tile, whole, sigma, abort, progress))
        return;
    int const margin = GaussianBlurMargin(sigma);
    int64_t const pixelBytes = int64_t(so.totalChannels) * int64_t(sizeof(T));
    bool const pooled = work == BlurWorkBytes::Pooled;
    int const rows = pooled ? tileRect.Height() : detail::BlurBandRows(whole.Width(), pixelBytes, margin);
    // The bytes of the tallest band's image serve every band: all span the same columns.
    IntRect const room(whole.x0, whole.y0, whole.x1,
                       whole.y0 +
                           static_cast<int>(std::min<int64_t>(whole.Height(), rows + 2 * int64_t(margin))));
    scratch::ImageBlock const bytes = pooled
                                          ? scratch::ImageBytes(room, pixelBytes, int64_t(sizeof(T)))
                                          : scratch::ReturnedImageBytes(room, pixelBytes, int64_t(sizeof(T)));
    int const bands = static_cast<int>((int64_t(tileRect.Height()) + rows - 1) / rows);
    int const n = so.colorChannels;
    int const ps = so.ColorStart(), ts = to.ColorStart();
    for (int i = 0; i < bands; ++i)
    {
        int const y0 = tileRect.y0 + i * rows;
        IntRect const band(tileRect.x0, y0, tileRect.x1, std::min(tileRect.y1, y0 + rows));
        Image<T> photo(so, detail::BlurredPhotoRect(source, band, sigma),
                       reinterpret_cast<T*>(bytes.bytes.get()), bytes.rowBytes);
        ProgressRange range(progress, static_cast<double>(i) / bands, static_cast<double>(i + 1) / bands);
        detail::BlurPhoto(photo, source, band, sigma, abort, range);
        IntRect const r = band.Intersection(photo.bounds());
        for (int y = r.y0; y < r.y1; ++y)
        {
            T const* p = photo.PixelAddress(r.x0, y) + ps;
            T* t = tile.PixelAddress(r.x0, y) + ts;
            for (int x = r.x0; x < r.x1; ++x, p += photo.pixelStep, t += tile.pixelStep)
                std::copy_n(p, n, t);
        }
    }
}
