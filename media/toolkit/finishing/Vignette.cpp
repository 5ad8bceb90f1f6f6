/*
 * Tints the borders of a render tile with a colour, leaving an ellipse around the layer's centre
 * clear. ApplyVignette drives the step: VignetteSettingsFor turns parameters and rectangles into
 * geometry, CreateVignetteMask allocates the mask, MakeVignetteMask fills it with the help of two
 * noise fields, and the fade consumes it. The mask and the noise fields are locals of one call, so
 * tiles share nothing through them. Geometry comes from the whole layer rather than the tile,
 * which lets separately rendered tiles agree.
 */
#include "media/toolkit/finishing/Vignette.h"

#include "imaging/core/SampleTraits.h"
#include "media/toolkit/blend/Fade.h"
#include "render/color/JzColor.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/noise/NoiseField.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace
{

} // namespace

// The new image is built and filled before the holder is touched, so a failed allocation leaves
// the earlier mask and rectangle in place.
template <class T> void CreateVignetteMask(VignetteMask<T>& mask, IntRect const& rect)
{
    auto image = std::make_shared<SingleChannelImage<T>>(rect);
    image->Fill(T(0), rect);
    mask.image = std::move(image);
    mask.rect = rect;
}

template <class T>
void MakeVignetteMask(VignetteMask<T>& mask, IntRect const& /*tile*/, NoiseField<double>& noiseX,
                      NoiseField<double>& noiseY, Vector2<int> const& centre, float scaleX, float scaleY,
                      float sine, float cosine, float feather, float amount)
{
    if (!mask.image)
        throw std::invalid_argument("MakeVignetteMask: the holder has no mask");
    SingleChannelImage<T>& image = *mask.image;
    // Clipping to the image keeps the row writes in bounds even if the holder's rectangle was
    // changed after the mask was made.
    IntRect const area = mask.rect.Intersection(image.bounds());

    // The floor keeps the division by band finite for a zero or negative feather; 1e-7 is still
    // just large enough for inner and outer to differ from 1 in single precision.
    float const f = std::max(feather, 1e-7f);
    float const inner = 1.0f - f;
    float const outer = 1.0f + f;
    float const band = outer - inner;
    float const cx = static_cast<float>(centre.x);
    float const cy = static_cast<float>(centre.y);
    float const full = FullScaleOf<T, float>();

    for (int y = area.y0; y < area.y1; ++y)
    {
        T* out = image.PixelAddress(area.x0, y);
        for (int x = area.x0; x < area.x1; ++x, out += image.pixelStep)
        {
            Vector2<int> const p(x, y);
            float const dx = static_cast<float>(noiseX.ClampedValueAt(p));
            float const dy = static_cast<float>(noiseY.ClampedValueAt(p));
            float const X = static_cast<float>(x) + dx - cx;
            float const Y = static_cast<float>(y) + dy - cy;
            // Rotation comes before the axis scaling, so the ellipse itself turns. With no
            // rotation and a scale of 1/400, an undisplaced pixel 400 to the right of the centre
            // gets u = 1, the middle of the band.
            float const u = (X * cosine - Y * sine) * scaleX;
            float const v = (Y * cosine + X * sine) * scaleY;
            float const d = std::sqrt(u * u + v * v);
            float e;
            if (d < inner)
            {
                e = 0.0f;
            }
            else if (d <= outer)
            {
                // With feather 0.4 the band runs from 0.6 to 1.4: d = 0.8 gives t = 0.25 and e =
                // 0.15625, so an 8-bit sample at amount 1 is 215.
                float const t = (d - inner) / band;
                e = std::min(1.0f, std::max(0.0f, t * t * (3.0f - 2.0f * t)));
            }
            else
            {
                e = 1.0f; // also a distance that is not a number
            }
            // Limiting the value to 0..1 before the cast matters because converting an
            // out-of-range float to an integer type is undefined.
            float const value = (1.0f - e) * amount;
            *out = value >= 0.0f ? static_cast<T>(std::min(value, 1.0f) * full) : T(0);
        }
    }
}

// Needs a non-null parameter map and a positive pixel scale, which is used as a divisor.
template <class T> VignetteSettings VignetteSettingsFor(RenderParameters<T> const& rp)
{
    ParameterMap const& map = *rp.parameters;
    VignetteSettings s;
    int const opacity = GetIntParameter(map, ParamId::BKva);
    s.enabled = opacity > 0;
    s.strength = static_cast<float>(opacity * 0.01);

    // An eighth of width plus height, summed in 64 bits so that large layers cannot overflow: 4000
    // x 3000 gives a cell of 875. The lower limit of 1 covers layers whose sides add up to less
    // than 8.
    int64_t const span = (int64_t(rp.layerRect.Width()) + int64_t(rp.layerRect.Height())) / 8;
    s.cellSize = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(span, INT32_MAX)));
    s.pixelScale = rp.pixelScale;
    // Dividing by the pixel scale keeps the wobble in proportion in previews: 'BKda' 10 with a
    // cell of 875 gives 26.25 pixels at scale 1 and 13.125 at scale 2.
    s.noiseAmplitude =
        static_cast<double>(GetIntParameter(map, ParamId::BKda)) * s.cellSize * 0.003 / rp.pixelScale;
    s.seed = GetIntParameter(map, ParamId::RndS);
    s.noiseTile = Vector2<int>(rp.selectionRect.Width(), rp.selectionRect.Height());

    IntRect const& layer = rp.scaledLayerRect;
    s.centre = Vector2<int>(static_cast<int>((int64_t(layer.x0) + layer.x1) / 2),
                            static_cast<int>((int64_t(layer.y0) + layer.y1) / 2));
    int const size = GetIntParameter(map, ParamId::BKvs);
    // The two slopes meet at 1 for size 0; size 100 grows the ellipse to 1.4 times the layer's
    // half-axes and -100 shrinks it to 0.5.
    float const grow =
        size > 0 ? 1.0f + static_cast<float>(size) * 0.004f : 1.0f + static_cast<float>(size) * 0.005f;
    // From -200 down grow is zero or negative, and the floor keeps the reciprocal finite and
    // positive.
    float const r = 1.0f / std::max(1e-7f, grow);
    s.scaleX = r / (0.5f * static_cast<float>(layer.Width()));
    s.scaleY = r / (0.5f * static_cast<float>(layer.Height()));

    // Works out as 0.4 x (1 + g): 'BKvf' 100 gives 0.4, and 0 gives 0.004, a nearly hard edge that
    // still has some width.
    double const g = (GetIntParameter(map, ParamId::BKvf) * 0.01 - 1.0) * 0.99;
    s.feather = 0.4f + 0.4f * static_cast<float>(g);
    return s;
}

// Returns before anything is allocated when the vignette is off. The mask must be created before
// it is filled, since MakeVignetteMask throws on an empty holder.
template <class T>
void ApplyVignette(Image<T>& tile, RenderParameters<T> const& rp, AbortTester const& abortTester,
                   ProgressUpdateSink& sink)
{
    VignetteSettings const s = VignetteSettingsFor(rp);
    if (!s.enabled)
        return;

    VignetteMask<T> mask;
    CreateVignetteMask(mask, tile.bounds());
    // The seeds wrap rather than overflow at the top of the int range.
    int const seedY = static_cast<int>(static_cast<uint32_t>(s.seed) + 1u);
    // The fields differ only in their seed, so the x and y displacements do not simply repeat each
    // other.
    NoiseField<double> noiseX(s.seed, false, s.noiseTile, true, s.cellSize, s.cellSize, s.noiseAmplitude,
                              s.pixelScale);
    NoiseField<double> noiseY(seedY, false, s.noiseTile, true, s.cellSize, s.cellSize, s.noiseAmplitude,
                              s.pixelScale);
    // Sine 0 and cosine 1 leave the ellipse unrotated. The amount stays 1 because a smaller one
    // would lower the mask inside the ellipse too; the opacity goes to the fade as strength
    // instead.
    MakeVignetteMask(mask, tile.bounds(), noiseX, noiseY, s.centre, s.scaleX, s.scaleY, 0.0f, 1.0f, s.feather,
                     1.0f);

    JzColor colour(0, 0, 0);
    colour.FromString(GetStringParameter(*rp.parameters, ParamId::BKvc));
    Pixel<T> colourPixel(tile.organization);
    colour.ToPixel(colourPixel);
    FadeToColorByMask(tile, *mask.image, colourPixel, abortTester, sink, s.strength);
}

// The template bodies live in this source file, so other sources can link only against the 8-bit
// and 16-bit versions instantiated here.
template void CreateVignetteMask<unsigned char>(VignetteMask<unsigned char>&, IntRect const&);
template void CreateVignetteMask<unsigned short>(VignetteMask<unsigned short>&, IntRect const&);
template void MakeVignetteMask<unsigned char>(VignetteMask<unsigned char>&, IntRect const&,
                                              NoiseField<double>&, NoiseField<double>&, Vector2<int> const&,
                                              float, float, float, float, float, float);
template void MakeVignetteMask<unsigned short>(VignetteMask<unsigned short>&, IntRect const&,
                                               NoiseField<double>&, NoiseField<double>&, Vector2<int> const&,
                                               float, float, float, float, float, float);
template VignetteSettings VignetteSettingsFor<unsigned char>(RenderParameters<unsigned char> const&);
template VignetteSettings VignetteSettingsFor<unsigned short>(RenderParameters<unsigned short> const&);
template void ApplyVignette<unsigned char>(Image<unsigned char>&, RenderParameters<unsigned char> const&,
                                           AbortTester const&, ProgressUpdateSink&);
template void ApplyVignette<unsigned short>(Image<unsigned short>&, RenderParameters<unsigned short> const&,
                                            AbortTester const&, ProgressUpdateSink&);
