#include "strokes/textures/PaintOperationSets.h"

#include "imaging/core/SampleTraits.h"
#include "imaging/geometry/RandomGenerator.h"
#include "imaging/resample/ResampleImage.h"
#include "imaging/resample/ScaleImage.h"
#include "strokes/raster/PaintOperation.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace
{

constexpr int kFull = FullScaleOf<unsigned short>();

// A truncated value reduced to its low 16 bits, the way the texture arithmetic has always
// stored it before clamping to full scale. Inputs here are finite and far inside the int64
// range; the guard only keeps a wild opacity from making the conversion undefined.
inline uint16_t Low16(double truncated)
{
    if (!(std::fabs(truncated) < 9.0e18))
        return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(truncated));
}

inline unsigned short AtMostFull(double truncated)
{
    uint16_t const v = Low16(truncated);
    return static_cast<unsigned short>(v > kFull ? kFull : v);
}

void RequireBrushAlpha(Image<unsigned char> const& brush)
{
    if (!brush.organization.hasAlpha)
        throw std::invalid_argument("brush texture without alpha");
}

} // namespace

void ResampleBrushTexture(Image<unsigned char> const& brush, Image<unsigned short>& destination,
                          uint16_t heightBase, uint16_t heightLevel, double opacity, double jitter)
{
    RequireBrushAlpha(brush);
    PixelOrganization const& d = destination.organization;
    if (!d.hasAlpha || d.colorChannels < 2)
        throw std::invalid_argument("paint texture needs shading, height and alpha");

    IntRect const inner = destination.bounds().Expanded(-1);
    destination.Fill(static_cast<unsigned short>(0), destination.bounds());
    // A texture of side 2 or less has no inner texels: it stays empty.
    if (inner.IsEmpty() || brush.bounds().IsEmpty())
        return;

    Image<unsigned char> resampled(brush.organization, inner);
    ResampleImage(resampled, brush, brush.bounds(), inner, kResampleCubic);

    int const grey = brush.organization.ColorStart();
    int const alpha = brush.organization.AlphaIndex();
    int const shadingOut = d.ColorStart();
    int const heightOut = shadingOut + 1;
    int const alphaOut = d.AlphaIndex();
    int const inStep = resampled.pixelStep;
    int const outStep = destination.pixelStep;
    double const keep = 1.0 - jitter;
    for (int y = inner.y0; y < inner.y1; ++y)
    {
        unsigned char const* in = resampled.PixelAddress(inner.x0, y);
        unsigned short* out = destination.PixelAddress(inner.x0, y);
        for (int x = inner.x0; x < inner.x1; ++x, in += inStep, out += outStep)
        {
            double const g = in[grey];
            double const intensity = in[alpha] / 255.0 * opacity;
            double const clamped = !(intensity > 0.0) ? 0.0 : (intensity > 1.0 ? 1.0 : intensity);
            auto const coverage = static_cast<unsigned short>(std::trunc(clamped * kFull));
            out[alphaOut] = coverage;
            out[shadingOut] = AtMostFull(std::trunc(coverage * (jitter * g / 255.0 + keep)));
            int const raised = heightBase + Low16(std::trunc(g / 255.0 * heightLevel));
            out[heightOut] = AtMostFull(std::trunc(intensity * std::min(kFull, raised)));
        }
    }
}

void ConvertBrushTexture(Image<unsigned char> const& brush, Image<unsigned short>& destination,
                         double opacity, double grain)
{
    RequireBrushAlpha(brush);
    PixelOrganization const& d = destination.organization;
    if (!d.hasAlpha)
        throw std::invalid_argument("brush texture destination without alpha");
    IntRect const bounds = destination.bounds();
    if (bounds.IsEmpty())
        return;

    Image<unsigned char> scaled(brush.organization, bounds);
    JzImageUtils::ScaleImage<unsigned char>(brush, scaled, nullptr, nullptr, 0.0, 1.0).ThrowIfNotSucceeded();

    int const grey = brush.organization.ColorStart();
    int const alpha = brush.organization.AlphaIndex();
    int const shadingOut = d.ColorStart();
    int const alphaOut = d.AlphaIndex();
    int const inStep = scaled.pixelStep;
    int const outStep = destination.pixelStep;
    double const keep = 1.0 - grain;
    for (int y = bounds.y0; y < bounds.y1; ++y)
    {
        unsigned char const* in = scaled.PixelAddress(bounds.x0, y);
        unsigned short* out = destination.PixelAddress(bounds.x0, y);
        for (int x = bounds.x0; x < bounds.x1; ++x, in += inStep, out += outStep)
        {
            int const alpha16 = SampleTo16Bit(in[alpha]);
            unsigned short const coverage = AtMostFull(std::trunc(alpha16 * opacity));
            out[alphaOut] = coverage;
            out[shadingOut] = AtMostFull(std::trunc(coverage * (in[grey] / 255.0 * grain + keep)));
        }
    }
}

template <class T>
void CreatePaintOperations(Image<T>& target, Image<unsigned short>& height,
                           std::vector<std::shared_ptr<ColorOperation<T>>>& operations, int count, int seed,
                           float brushSize, double opacity, double heightBias, float jitterRange,
                           std::vector<std::shared_ptr<Image<unsigned char>>> const& textures)
{
    // Settle the texture size before anything is made: a size that is not a number or is
    // negative gives empty textures, one too large to allocate is refused.
    float const side = std::ceil(brushSize);
    if (side > static_cast<float>(1 << 20))
        throw std::bad_alloc();
    int const c = side >= 0.0f ? static_cast<int>(side) : 0;
    IntRect const rect(0, 0, c, c);

    while (!operations.empty())
        operations.pop_back();

    RandomGenerator random(seed);
    if (count <= 0)
        return;
    if (textures.empty())
        throw std::invalid_argument("CreatePaintOperations: no brush texture");
    for (auto const& texture : textures)
        if (!texture)
            throw std::invalid_argument("CreatePaintOperations: null brush texture");

    PixelOrganization const format(ColorSpace::Gray, 2, /*hasAlpha=*/true, /*straightAlpha=*/false,
                                   /*alphaLast=*/true);
    double const jitterBound = 0.5 * static_cast<double>(jitterRange);
    double const low = 0.5 * opacity;
    double const span = 1.0 - 0.5 * opacity;
    uint16_t const heightBase =
        (1.0 - heightBias) < 0.0 ? 0
                                 : static_cast<uint16_t>(std::trunc(std::min(1.0, 1.0 - heightBias) * kFull));
    size_t const k = textures.size();

    for (int i = 0; i < count; ++i)
    {
        Image<unsigned char> const& source = *textures[static_cast<size_t>(i) % k];
        auto operation = std::make_shared<PaintOperation<T>>(target, height);
        Image<unsigned short>* texture = operation->CreateTexture(format, rect);
        double const jitter = random.NextDouble(jitterBound);
        double const level = static_cast<double>(i + 1) / count * span + low;
        uint16_t const heightLevel =
            !(level > 0.0) ? 0 : static_cast<uint16_t>(std::trunc(std::min(level, 1.0) * kFull));
        ResampleBrushTexture(source, *texture, heightBase, heightLevel, opacity, jitter);
        operations.push_back(std::move(operation));
    }
}

template void
CreatePaintOperations<unsigned char>(Image<unsigned char>&, Image<unsigned short>&,
                                     std::vector<std::shared_ptr<ColorOperation<unsigned char>>>&, int, int,
                                     float, double, double, float,
                                     std::vector<std::shared_ptr<Image<unsigned char>>> const&);
template void
CreatePaintOperations<unsigned short>(Image<unsigned short>&, Image<unsigned short>&,
                                      std::vector<std::shared_ptr<ColorOperation<unsigned short>>>&, int, int,
                                      float, double, double, float,
                                      std::vector<std::shared_ptr<Image<unsigned char>>> const&);
