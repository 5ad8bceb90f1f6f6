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
    if (!this->texture || this->texture->bounds().IsEmpty() || !target->bounds().Contains(xy))
        return;
    Pixel<unsigned short>& s = this->texel;
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(*this->texture, uv, s);
    double const G = static_cast<double>(s[s.ColorStart()]) / 32768.0;
    double const A = static_cast<double>(s[s.AlphaIndex()]) / 32768.0;
    if (G == 0.0 || A == 0.0)
        return;

    Pixel<T> const& c = this->color;
    int const alphaIndex = c.AlphaIndex();
    double const GA = G * A;
    T deposit[Pixel<T>::kMaxSamples];
    int const n = std::min(c.organization.totalChannels, target->organization.totalChannels);
    for (int j = 0; j < n; ++j)
        deposit[j] = static_cast<T>(std::trunc(static_cast<double>(c[j]) * (j == alphaIndex ? A : GA)));
    uint32_t const depositAlpha = deposit[alphaIndex];

    T* p = target->PixelAddress(xy.x, xy.y);
    for (int j = 0; j < n; ++j)
        p[j] = Over<T>(deposit[j], p[j], depositAlpha);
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
