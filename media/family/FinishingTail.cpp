/*
 * Turns a medium's painted layer into finished tile pixels in three steps that must run in this
 * order. FinishTile first turns the paper into a buffer of relief heights, then hands
 * LightOverCanvas two callbacks, one giving a row's painted samples and one lighting that row from
 * the height differences, and last fades the result with the vignette. The tile is both input and
 * output: its old alpha still holds the photograph's transparency when the first callback reads
 * it, and the row is overwritten only after both callbacks have run. The canvas colour is worked
 * out once per tile, in the same layout as the painted samples.
 */
#include "media/family/FinishingTail.h"

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/ScratchPool.h"
#include "media/family/LitComposite.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/LightingRows.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/color/JzColor.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace
{

// LightOverCanvas needs an alpha sample in its working layout, so a tile layout without one gets
// it added here, keeping its colour space, channel count and straight-alpha setting.
PixelOrganization WithAlphaLayout(PixelOrganization const& o)
{
    if (o.hasAlpha)
        return o;
    return PixelOrganization(o.space, o.colorChannels, true, o.straightAlpha != 0, true);
}

/// The canvas colour lightened towards white. The ink and wash media add the lightening to each
/// sample in float, the pencils sum in double; both forms are kept, as each medium's pixels rest on
/// its own rounding.
template <class T>
Pixel<T> LightenedCanvasColor(ParameterMap const& parameters, PixelOrganization const& layout,
                              double lightening, bool sumInDouble)
{
    JzColor color;
    color.FromString(GetStringParameter(parameters, ParamId::CVct));
    Pixel<float> f(layout);
    color.ToPixel(f);
    Pixel<T> pixel(layout);
    for (int k = 0; k < layout.colorChannels; ++k)
    {
        float const v = f.samples[layout.ColorStart() + k];
        // Each channel covers the given fraction of its distance to 1: v = 0.5 with lightening 0.5
        // gives 0.75, stored as 191 when full is 255. White stays white, and a lightening of 0
        // leaves the colour as it is.
        double const towardsWhite = static_cast<double>(1.0f - v) * lightening;
        float const lit = sumInDouble ? static_cast<float>(static_cast<double>(v) + towardsWhite)
                                      : v + static_cast<float>(towardsWhite);
        pixel.samples[layout.ColorStart() + k] = StoredSample<T>(lit);
    }
    // Full alpha is also what lets LightOverCanvas take its opaque-canvas path, which lays a whole
    // row at once.
    if (layout.hasAlpha)
        pixel.samples[layout.AlphaIndex()] = static_cast<T>(SampleTraits<T>::kFull);
    return pixel;
}

} // namespace

template <class T>
Pixel<T> TailCanvasColor(ParameterMap const& parameters, PixelOrganization const& layout, float lightening)
{
    // This entry point keeps to the float sum; the double sum is reached through
    // SettingsCanvasColor.
    return LightenedCanvasColor<T>(parameters, layout, static_cast<double>(lightening), false);
}

namespace
{

/// The canvas colour of the settings' lightening and rounding.
template <class T>
Pixel<T> SettingsCanvasColor(ParameterMap const& parameters, PixelOrganization const& layout,
                             FinishingTailSettings const& settings)
{
    // The double setting is passed on unrounded here, while the other path first rounds it to
    // float. Since StoredSample truncates, even a last-bit difference can move a stored sample by
    // one step.
    if (settings.lightenInDouble)
        return LightenedCanvasColor<T>(parameters, layout, settings.paperLightening, true);
    return TailCanvasColor<T>(parameters, layout, static_cast<float>(settings.paperLightening));
}

} // namespace

template <class T>
void FinishTile(Image<T>& tile, Image<T> const& layer, SingleChannelImage<T> const& paper, bool canvasEnabled,
                double paperTextureScale, RenderParameters<T> const& request,
                FinishingTailSettings const& settings, AbortTester const& abortTester,
                ProgressUpdateSink& sink)
{
    // An empty tile returns before the checks, so it never throws, whatever the layer, paper or
    // request hold.
    IntRect const r = tile.bounds();
    if (r.IsEmpty())
        return;
    PixelOrganization const& to = tile.organization;
    PixelOrganization const& lo = layer.organization;
    // All checks come before the first write, so a throw from them leaves the tile untouched. The
    // layer is read at the tile's own coordinates without mirroring, so it has to cover every
    // pixel.
    if (!r.EnclosedBy(layer.bounds()) || !r.EnclosedBy(paper.bounds()))
        throw std::invalid_argument("FinishTile: the layer and the paper must cover the tile");
    // The colour loop below reads either channel k of the layer for channel k of the tile, or
    // channel 0 for all of them; another channel count would have no such pairing.
    if (!lo.hasAlpha || (lo.colorChannels != 1 && lo.colorChannels != to.colorChannels))
        throw std::invalid_argument("FinishTile: the layer needs alpha and the tile's colours or one grey");
    if (!request.parameters)
        throw std::invalid_argument("FinishTile: the request has no parameters");
    ParameterMap const& map = *request.parameters;
    int const full = SampleTraits<T>::kFull;
    float const fullF = static_cast<float>(full);

    // Relief heights over the tile grown by 1, the paper read mirrored into its rectangle.
    float a = 0.0f;
    // The pencil's relief is scaled per paper unit first: paper x (depth / full).
    float perUnit = 0.0f;
    bool const thickness = settings.depth == TailDepthRule::PencilThickness;
    if (thickness)
    {
        // The floor of the depth matters only for small paper scales. At scale 1 half the scale is
        // 0.5, so with 'PTth' 50 the depth is 0.5 x 50 / 100 = 0.25; at scale 0.6 mask pass 1
        // gives 0.3 in place of 0.5 before the thickness is applied.
        float const k = request.maskPass == 1 ? 0.25f : 0.5f;
        float const depth = static_cast<float>(std::max(static_cast<double>(k), 0.5 * paperTextureScale)) *
                            static_cast<float>(GetIntParameter(map, ParamId::PTth)) / 100.0f;
        perUnit = depth / fullF;
    }
    else if (canvasEnabled)
    {
        float const floor = request.maskPass == 1 ? 0.25f : 0.5f;
        // For example 'CVpa' 40 at paper scale 2 gives 40 x max(0.5, 1) x 0.01 = 0.4, and a pixel
        // scale of 2 then halves it to 0.2. When neither branch runs, a stays 0: the relief is
        // flat, but the layer is still laid and lit.
        a = static_cast<float>(GetIntParameter(map, ParamId::CVpa)) *
            static_cast<float>(std::max(static_cast<double>(floor), paperTextureScale * 0.5)) * 0.01f;
        if (settings.reliefPerRenderPixel)
            a /= static_cast<float>(request.pixelScale);
    }
    // The slopes are central differences, so every tile pixel needs its four neighbours. The extra
    // ring is the only part that can fall outside the paper, and there mirroring supplies the
    // value.
    IntRect const hr = r.Expanded(1);
    IntRect const pr = paper.bounds();
    size_t const hw = static_cast<size_t>(hr.Width());
    // Every height is written below: pooled bytes, not a zeroed vector's fresh pages.
    std::shared_ptr<unsigned char> const heightBytes =
        scratch::Acquire(hw * static_cast<size_t>(hr.Height()) * sizeof(float));
    float* const heights = reinterpret_cast<float*>(heightBytes.get());
    {
        // The mirroring is separable: every row reads the same mirrored columns.
        std::vector<int> columns(hw);
        // Only x is kept from the reflected point; the paper's own first row serves as a y that is
        // already inside.
        for (size_t i = 0; i < hw; ++i)
            columns[i] = pr.ReflectInside(Vector2<int>(hr.x0 + static_cast<int>(i), pr.y0)).x;
        // The two formulas group their factors differently, and float rounding depends on that
        // grouping, so merging them could change pixels.
        auto height = [&](T v)
        { return thickness ? static_cast<float>(v) * perUnit : static_cast<float>(v) / fullF * a; };
        // An 8-bit paper takes 256 heights, each worked out once.
        std::vector<float> byValue(sizeof(T) == 1 ? 256u : 0u);
        for (size_t v = 0; v < byValue.size(); ++v)
            byValue[v] = height(static_cast<T>(v));
        ProgressRange range(sink, settings.relief.from, settings.relief.to);
        WalkRows(hr, abortTester, range,
                 [&](int y)
                 {
                     float* const row = heights + static_cast<size_t>(y - hr.y0) * hw;
                     int const qy = pr.ReflectInside(Vector2<int>(pr.x0, y)).y;
                     int const* const qx = columns.data();
                     size_t const n = hw;
                     if (!byValue.empty())
                     {
                         float const* const lut = byValue.data();
                         for (size_t i = 0; i < n; ++i)
                             row[i] = lut[*paper.PixelAddress(qx[i], qy)];
                     }
                     else
                     {
                         for (size_t i = 0; i < n; ++i)
                             row[i] = height(*paper.PixelAddress(qx[i], qy));
                     }
                 });
    }
    // Returns a reference so that the relief callback can take its address and walk along the row
    // from there.
    auto heightAt = [&](int x, int y) -> float const&
    { return heights[static_cast<size_t>(y - hr.y0) * hw + static_cast<size_t>(x - hr.x0)]; };

    // Both choices have alpha: the layer's was checked above, and WithAlphaLayout adds one to the
    // tile's if needed. The canvas must use this same layout because the two are combined sample
    // by sample.
    PixelOrganization const co = settings.composeInLayerLayout ? lo : WithAlphaLayout(to);
    Pixel<T> const canvas = SettingsCanvasColor<T>(map, co, settings);
    bool const tileAlpha = to.hasAlpha;
    int const colours = to.colorChannels;
    int const layerAlpha = lo.AlphaIndex();
    double const alphaScale = 1.0 / static_cast<double>(full);
    // The slopes of a row, and the flat surface's for the uniform highlight.
    size_t const width = static_cast<size_t>(r.Width());
    // One buffer serves every row, the x slopes in its first half and the y slopes in its second,
    // so the relief callback must not run for two rows at once.
    std::vector<float> slopes(2 * width);
    float* const gx = slopes.data();
    float* const gy = gx + width;
    // Left empty when the uniform highlight is off; the same setting guards the only call that
    // reads it.
    std::vector<float> const flatSlopes(settings.uniformHighlight ? width : 0u, 0.0f);
    float const* const flat = flatSlopes.data();

    {
        ProgressRange range(sink, settings.composite.from, settings.composite.to);
        LightOverCanvas(
            tile, co, canvas, map, settings.gain, abortTester, range,
            [&](int y, T const* t, int32_t* const* ink)
            {
                T const* const l = layer.PixelAddress(r.x0, y);
                ptrdiff_t const ls = layer.pixelStep, ts = tile.pixelStep;
                int const ta = to.AlphaIndex();
                size_t const n = width;
                // The layer's alpha, the photograph's transparency applied by the rule.
                int32_t* const alpha = ink[co.AlphaIndex()];
                TailAlphaRule const rule = settings.alpha;
                if (tileAlpha && rule == TailAlphaRule::LayerAlpha)
                    for (size_t i = 0; i < n; ++i)
                    {
                        double const under = static_cast<double>(t[static_cast<ptrdiff_t>(i) * ts + ta]);
                        // Multiplying by the reciprocal and dividing by full can differ in the
                        // last bit, which truncation may turn into a whole step, so the two rules
                        // keep separate loops. With full 255, layer alpha 200 over tile alpha 100
                        // gives 78.4, stored as 78.
                        alpha[i] = static_cast<T>(static_cast<int>(
                            static_cast<double>(l[static_cast<ptrdiff_t>(i) * ls + layerAlpha]) *
                            (under * alphaScale)));
                    }
                else if (tileAlpha && rule == TailAlphaRule::LayerAlphaQuotient)
                    for (size_t i = 0; i < n; ++i)
                    {
                        double const under = static_cast<double>(t[static_cast<ptrdiff_t>(i) * ts + ta]);
                        alpha[i] = static_cast<T>(
                            static_cast<double>(l[static_cast<ptrdiff_t>(i) * ls + layerAlpha]) * under /
                            static_cast<double>(full));
                    }
                else
                    for (size_t i = 0; i < n; ++i)
                        alpha[i] = l[static_cast<ptrdiff_t>(i) * ls + layerAlpha];
                // The colours: a grey layer's one grey stands for each (scaled by the photograph's
                // alpha under the grey rule). Colours past the pixel's own would land on its alpha
                // or beyond its samples, where the alpha above wins.
                bool const grey = lo.colorChannels == 1;
                bool const greyRule = grey && tileAlpha && rule == TailAlphaRule::GreyColour;
                int const written = std::min(colours, co.colorChannels);
                for (int k = 0; k < written; ++k)
                {
                    int32_t* const c = ink[co.ColorStart() + k];
                    T const* const source = l + lo.ColorStart() + (grey ? 0 : k);
                    if (greyRule)
                        for (size_t i = 0; i < n; ++i)
                            c[i] =
                                static_cast<T>(static_cast<int64_t>(source[static_cast<ptrdiff_t>(i) * ls]) *
                                               t[static_cast<ptrdiff_t>(i) * ts + ta] / full);
                    else
                        for (size_t i = 0; i < n; ++i)
                            c[i] = source[static_cast<ptrdiff_t>(i) * ls];
                }
            },
            [&](LitRow const& row, Pixel<float> const& highlight, Pixel<float> const& shadow,
                LightingModel const& model, int y)
            {
                // Index i in each of these pointers belongs to tile pixel x0 + i, seen from its
                // left, right, upper or lower neighbour. The ring around the tile keeps all four
                // inside the buffer on the outermost pixels.
                float const* const left = &heightAt(r.x0 - 1, y);
                float const* const right = &heightAt(r.x0 + 1, y);
                float const* const above = &heightAt(r.x0, y - 1);
                float const* const below = &heightAt(r.x0, y + 1);
                for (size_t i = 0; i < width; ++i)
                {
                    // Half the difference across two pixels is the slope per pixel: heights 0.1 on
                    // the left and 0.3 on the right give 0.1.
                    gx[i] = 0.5f * (right[i] - left[i]);
                    gy[i] = 0.5f * (below[i] - above[i]);
                }
                if (settings.shadeRelief)
                    ApplyLightingRow(row, gx, gy, highlight, shadow, model, 1.0f, 1.0f);
                else
                    ApplySpecularHighlightRow(row, gx, gy, highlight, model);
                // Zero slopes stand for a level surface, so this highlight ignores the paper and
                // comes on top of the relief's own lighting.
                if (settings.uniformHighlight)
                    ApplySpecularHighlightRow(row, flat, flat, highlight, model);
            });
    }

    ProgressRange range(sink, settings.vignette.from, settings.vignette.to);
    // Runs on the samples already written to the tile, so it fades the lit picture, canvas
    // included.
    ApplyVignette(tile, request, abortTester, range);
}

// The templates are defined in this source file, so each sample type needs its instantiation here,
// matched by the extern declaration in the header.
template Pixel<unsigned char> TailCanvasColor<unsigned char>(ParameterMap const&, PixelOrganization const&,
                                                             float);
template Pixel<unsigned short> TailCanvasColor<unsigned short>(ParameterMap const&, PixelOrganization const&,
                                                               float);
template void FinishTile<unsigned char>(Image<unsigned char>&, Image<unsigned char> const&,
                                        SingleChannelImage<unsigned char> const&, bool, double,
                                        RenderParameters<unsigned char> const&, FinishingTailSettings const&,
                                        AbortTester const&, ProgressUpdateSink&);
template void FinishTile<unsigned short>(Image<unsigned short>&, Image<unsigned short> const&,
                                         SingleChannelImage<unsigned short> const&, bool, double,
                                         RenderParameters<unsigned short> const&,
                                         FinishingTailSettings const&, AbortTester const&,
                                         ProgressUpdateSink&);
