#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "media/toolkit/finishing/Lighting.h"
#include "media/toolkit/finishing/LightingRows.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

// The one per-pixel finishing loop of every medium: the painted pixel over the canvas colour, lit
// by the medium's relief, brightened by the gain and written into the tile. The media differ only
// in where their painted pixel comes from and how their relief lights it.

namespace lit_composite_detail
{

/// v / full for every value a sample can hold, each the same float division the pixel loop
/// would make; built once per sample type.
template <class T> float const* FractionTable()
{
    static std::vector<float> const table = []
    {
        std::vector<float> t(static_cast<size_t>(std::numeric_limits<T>::max()) + 1);
        float const fullF = static_cast<float>(SampleTraits<T>::kFull);
        for (size_t v = 0; v < t.size(); ++v)
            t[v] = static_cast<float>(static_cast<T>(v)) / fullF;
        return t;
    }();
    return table.data();
}

} // namespace lit_composite_detail

/// A float in [0, 1] stored as trunc(v x full); below 0 it stores 0.
template <class T> T StoredSample(float v)
{
    if (v < 0.0f)
        return T(0);
    return static_cast<T>(static_cast<int>(std::min(v, 1.0f) * static_cast<float>(SampleTraits<T>::kFull)));
}

/// Over the tile, row by row: ink(x, y, tilePixel, painted) fills the painted pixel (layout co,
/// which must have alpha) from the medium's layer, the tile's alpha applied; it is laid over
/// `canvas` (straight-alpha framebuffer composite), and once the row is laid, relief(row,
/// highlight, shadow, model, y) lights it: pixel i of `row` (a LitRow, the samples as fractions)
/// is the tile's pixel x0 + i. Every colour channel is then written where the tile's layout puts
/// it, times the gain and limited to full scale, and the alpha only without 'CVpr' (preserve
/// transparency).
template <class T, class Ink, class Relief>
void LightOverCanvas(Image<T>& tile, PixelOrganization const& co, Pixel<T> const& canvas,
                     ParameterMap const& parameters, double gain, AbortTester const& abortTester,
                     ProgressUpdateSink& sink, Ink&& ink, Relief&& relief)
{
    int const full = SampleTraits<T>::kFull;
    PixelOrganization const& to = tile.organization;
    LightingModel model;
    model.Initialize(LightingParametersFromMap(parameters));
    Pixel<float> const highlight = HighlightPixelFromMap(parameters, co);
    Pixel<float> const shadow = ShadowPixel(co);
    Pixel<T> painted(co);
    Pixel<T> composed(co);

    bool const writeAlpha = to.hasAlpha && !GetBoolParameter(parameters, ParamId::CVpr);
    int const colours = std::min(co.colorChannels, to.colorChannels);
    IntRect const r = tile.bounds();
    size_t const width = static_cast<size_t>(std::max(0, r.Width()));
    // The row's samples, plane by plane in the layout's sample order.
    std::vector<float> planes(static_cast<size_t>(co.totalChannels) * width);
    LitRow row;
    row.colours = co.colorChannels;
    row.count = static_cast<int>(width);
    for (int k = 0; k < co.colorChannels; ++k)
        row.colour[k] = planes.data() + static_cast<size_t>(co.ColorStart() + k) * width;
    row.alpha = planes.data() + static_cast<size_t>(co.AlphaIndex()) * width;
    // The canvas is opaque whenever it comes from TailCanvasColor; over it the composite keeps
    // full alpha and its colours are (f fa + b (full - fa)) / full, which is what the framebuffer
    // composite's general formula gives there, without its per-pixel layout work.
    bool const opaqueCanvas = canvas.samples[co.AlphaIndex()] == static_cast<T>(full);
    float const* const fraction = lit_composite_detail::FractionTable<T>();
    WalkRows(r, abortTester, sink,
             [&](int y)
             {
                 // Locals throughout: the samples' stores may alias anything reached by reference.
                 unsigned const ufull = static_cast<unsigned>(full);
                 double const g = gain;
                 int const cs = co.ColorStart();
                 int const ai = co.AlphaIndex();
                 int const total = co.totalChannels;
                 int const n = co.colorChannels;
                 int const nOut = colours;
                 int const tcs = to.ColorStart();
                 int const tai = to.AlphaIndex();
                 bool const alphaOut = writeAlpha;
                 bool const opaque = opaqueCanvas;
                 int const step = tile.pixelStep;
                 T const* const ps = painted.samples;
                 T* const cps = composed.samples;
                 float const* const lut = fraction;
                 float* const ls = planes.data();
                 unsigned under[Pixel<T>::kMaxSamples] = {};
                 for (int k = 0; k < n; ++k)
                     under[k] = canvas.samples[cs + k];
                 auto out = [g](float v)
                 {
                     int const s = static_cast<int>(StoredSample<T>(v));
                     return static_cast<T>(std::clamp(static_cast<int>(s * g), 0, SampleTraits<T>::kFull));
                 };
                 T* t = tile.PixelAddress(r.x0, y);
                 int const x1 = r.x1;
                 size_t i = 0;
                 for (int x = r.x0; x < x1; ++x, t += step, ++i)
                 {
                     ink(x, y, static_cast<T const*>(t), painted);
                     if (opaque)
                     {
                         unsigned const fa = std::min<unsigned>(ps[ai], ufull);
                         unsigned const wb = ufull - fa;
                         for (int k = 0; k < n; ++k)
                             cps[cs + k] = static_cast<T>((ps[cs + k] * fa + under[k] * wb) / ufull);
                         cps[ai] = static_cast<T>(ufull);
                     }
                     else
                     {
                         composed.CompositeFramebuffer(painted, canvas);
                     }
                     for (int k = 0; k < total; ++k)
                         ls[static_cast<size_t>(k) * width + i] = lut[cps[k]];
                 }
                 relief(static_cast<LitRow const&>(row), highlight, shadow,
                        static_cast<LightingModel const&>(model), y);
                 t = tile.PixelAddress(r.x0, y);
                 for (i = 0; i < width; ++i, t += step)
                 {
                     for (int k = 0; k < nOut; ++k)
                         t[tcs + k] = out(ls[static_cast<size_t>(cs + k) * width + i]);
                     if (alphaOut)
                         t[tai] = out(ls[static_cast<size_t>(ai) * width + i]);
                 }
             });
}
