#include "media/pencils/PencilSketchOperation.h"

#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/resample/Bilinear.h"
#include "strokes/raster/FixedPointSampler.h"
#include "strokes/textures/PaintOperationSets.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{

/// The over operator on colour-multiplied-by-alpha samples: s + p - s_alpha p / full. Clamped to
/// the sample range, so a colour above its alpha (not premultiplied) cannot wrap.
template <class T> T Over(uint32_t s, uint32_t p, uint32_t sAlpha);

template <> unsigned char Over<unsigned char>(uint32_t s, uint32_t p, uint32_t sAlpha)
{
    uint32_t const v = s + p - (sAlpha * p) / 255u;
    return static_cast<unsigned char>(std::min<uint32_t>(v, 255u));
}

template <> unsigned short Over<unsigned short>(uint32_t s, uint32_t p, uint32_t sAlpha)
{
    uint32_t const v = s + p - ((sAlpha * p) >> 15);
    return static_cast<unsigned short>(std::min<uint32_t>(v, 65535u));
}

} // namespace

PixelOrganization PencilSketchStampLayout()
{
    return PixelOrganization(ColorSpace::Gray, 1, /*hasAlpha=*/true, /*straightAlpha=*/false,
                             /*alphaLast=*/true);
}

template <class T>
PencilSketchOperation<T>::PencilSketchOperation(Image<T>& target_)
    : target(&target_), targetView(target_.organization)
{
    if (!target_.organization.hasAlpha || target_.organization.totalChannels > Pixel<T>::kMaxSamples)
        throw std::invalid_argument(
            "PencilSketchOperation: the target needs alpha and at most five channels");
}

template <class T> void PencilSketchOperation<T>::Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    ApplySpan(uv, Vector2<fixdec>(fixdec::FromRaw(0), fixdec::FromRaw(0)), xy.x, xy.x + 1, xy.y);
}

namespace
{

/// One span's worth of the deposit, its per-stroke parts read once.
///
/// The deposit is defined on doubles: G = g / 32768, A = a / 32768, a colour sample c becomes
/// trunc(c x (G x A)) and the alpha trunc(alpha x A). Every one of these is exact in a double
/// (g x a < 2^32, c x g x a < 2^48), so each truncation is the integer floor below.
template <class T> struct SpanDeposit
{
    JzInterpolate::fixedpoint::ClampedView<unsigned short> view;
    int grey, alpha; // texture channels of the sample
    int alphaIndex;  // the colour's alpha
    int samples;     // shared by the colour and the target
    uint32_t colour[Pixel<T>::kMaxSamples];
    uint32_t colourAlpha;

    /// N: the number of samples the colour and the target share when known at compile time (0:
    /// `samples`).
    template <int N>
    void Run(T* px, ptrdiff_t pixelStep, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) const
    {
        int const n = N > 0 ? N : samples;
        for (int i = 0; i < count; ++i, px += pixelStep, u += du, v += dv)
        {
            auto const cell = view.Locate(static_cast<int32_t>(u), static_cast<int32_t>(v));
            uint32_t const a = cell.Channel(alpha);
            if (a == 0)
                continue;
            uint32_t const g = cell.Channel(grey);
            if (g == 0)
                continue;
            uint64_t const ga = static_cast<uint64_t>(g) * a;
            uint32_t const depositAlpha = static_cast<T>((colourAlpha * a) >> 15);
            for (int j = 0; j < n; ++j)
            {
                uint32_t const d = j == alphaIndex ? depositAlpha : static_cast<T>((colour[j] * ga) >> 30);
                px[j] = Over<T>(d, px[j], depositAlpha);
            }
        }
    }
};

} // namespace

template <class T>
void PencilSketchOperation<T>::ApplySpan(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1,
                                         int y)
{
    Image<unsigned short> const* const texture = this->texture.get();
    if (!texture || texture->bounds().IsEmpty())
        return;
    IntRect const tb = target->bounds();
    int const from = std::max(x0, tb.x0);
    int const to = std::min(x1, tb.x1);
    if (y < tb.y0 || y >= tb.y1 || from >= to)
        return;
    Pixel<unsigned short>& texel = this->texel;
    int const sampled = JzInterpolate::fixedpoint::SampledChannels(texture->channels());
    int const grey = texel.organization.ColorStart();
    int const alpha = texel.organization.AlphaIndex();
    // A texel layout whose grey or alpha the texture does not have would read nothing sampled.
    if (grey >= sampled || alpha >= sampled)
        return;

    Pixel<T> const& c = this->color;
    int const alphaIndex = c.AlphaIndex();
    int const n = std::min(c.organization.totalChannels, target->organization.totalChannels);
    uint32_t const du = static_cast<uint32_t>(step.x.v), dv = static_cast<uint32_t>(step.y.v);
    uint32_t const skipped = static_cast<uint32_t>(from - x0);
    uint32_t const u = static_cast<uint32_t>(uv.x.v) + du * skipped;
    uint32_t const v = static_cast<uint32_t>(uv.y.v) + dv * skipped;
    int const count = to - from;
    T* const px = target->PixelAddress(from, y);
    ptrdiff_t const pixelStep = target->pixelStep;
    SpanDeposit<T> deposit{JzInterpolate::fixedpoint::ClampedView<unsigned short>(*texture),
                           grey,
                           alpha,
                           alphaIndex,
                           n,
                           {},
                           c[alphaIndex]};
    for (int j = 0; j < Pixel<T>::kMaxSamples; ++j)
        deposit.colour[j] = c[j];
    // The pencil layer: grey and alpha, alpha last.
    if (n == 2 && alphaIndex == 1)
        deposit.template Run<2>(px, pixelStep, count, u, v, du, dv);
    else
        deposit.template Run<0>(px, pixelStep, count, u, v, du, dv);

    // The texel holds the last sample, as it would after the pixel-by-pixel calls.
    uint32_t const last = static_cast<uint32_t>(count - 1);
    JzInterpolate::fixedpoint::SampleClamped<unsigned short>(
        deposit.view, static_cast<int32_t>(u + du * last), static_cast<int32_t>(v + dv * last), texel.samples,
        sampled);
}

template <class T>
void CreatePencilSketchOperations(Image<T>& target,
                                  std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count,
                                  int seed,
                                  std::vector<std::shared_ptr<Image<unsigned char>>> const& textures,
                                  float size, double opacity)
{
    // A size that is not a number or is negative gives empty stamps; one too large is refused
    // before anything is allocated.
    float const side = std::ceil(size);
    if (side > static_cast<float>(1 << 14))
        throw std::bad_alloc();
    int const k = side >= 0.0f ? static_cast<int>(side) : 0;

    while (!operations.empty())
        operations.pop_back();
    if (count <= 0)
        return;
    if (textures.empty())
        throw std::invalid_argument("CreatePencilSketchOperations: no brush texture");
    for (auto const& texture : textures)
        if (!texture)
            throw std::invalid_argument("CreatePencilSketchOperations: null brush texture");

    // Every tile of a render asks for the same stamps; at a thin picture's large brush making them
    // cost more than drawing the tile, so they come from the shared shelf.
    RandomGenerator random(seed);
    size_t const n = textures.size();
    std::vector<BrushTextureRecipe> recipes;
    for (int i = 0; i < count; ++i)
    {
        double const v = random.NextDouble(0.7, 1.0);
        recipes.push_back(
            BrushTextureRecipe{textures[static_cast<size_t>(i) % n], k, 0, 0, opacity * v, 0.0});
    }
    for (auto const& stamp : SharedConvertedBrushTextures(recipes, PencilSketchStampLayout()))
    {
        auto operation = std::make_shared<PencilSketchOperation<T>>(target);
        operation->texture = stamp;
        operation->texel = Pixel<unsigned short>(stamp->organization);
        operations.push_back(std::move(operation));
    }
}

template class PencilSketchOperation<unsigned char>;
template class PencilSketchOperation<unsigned short>;
template void CreatePencilSketchOperations<unsigned char>(
    Image<unsigned char>&, std::vector<std::shared_ptr<ColorOperation<unsigned char>>>&, int, int,
    std::vector<std::shared_ptr<Image<unsigned char>>> const&, float, double);
template void CreatePencilSketchOperations<unsigned short>(
    Image<unsigned short>&, std::vector<std::shared_ptr<ColorOperation<unsigned short>>>&, int, int,
    std::vector<std::shared_ptr<Image<unsigned char>>> const&, float, double);
