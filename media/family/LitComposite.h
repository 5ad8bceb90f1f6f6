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

/// Over the tile, row by row: ink(y, tileRow, samples) fills the painted pixels of row y from
/// the medium's layer, the tile's alpha applied: samples[k][i] is sample k (layout co, which must
/// have alpha) of the tile's pixel x0 + i, whose samples in the tile start at tileRow + i x the
/// tile's pixel step. They are laid over `canvas` (straight-alpha framebuffer composite), and
/// relief(row, highlight, shadow, model, y) lights the laid row: pixel i of `row` (a LitRow, the
/// samples as fractions) is again the tile's pixel x0 + i. Every colour channel is then written
/// where the tile's layout puts it, times the gain and limited to full scale, and the alpha only
/// without 'CVpr' (preserve transparency).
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
    // The painted samples of the row and the samples the lit row stores, plane by plane too.
    std::vector<int32_t> paintedPlanes(static_cast<size_t>(co.totalChannels) * width);
    std::vector<int32_t> storedPlanes(static_cast<size_t>(co.totalChannels) * width);
    LitRow row;
    row.colours = co.colorChannels;
    row.count = static_cast<int>(width);
    for (int k = 0; k < co.colorChannels; ++k)
        row.colour[k] = planes.data() + static_cast<size_t>(co.ColorStart() + k) * width;
    row.alpha = planes.data() + static_cast<size_t>(co.AlphaIndex()) * width;
    // The canvas is opaque whenever it comes from TailCanvasColor; over it the composite keeps
    // full alpha and its colours are (f fa + b (full - fa)) / full, which is what the framebuffer
    // composite's general formula gives there, without its per-pixel layout work, and the whole
    // row is laid at once.
    bool const opaqueCanvas = canvas.samples[co.AlphaIndex()] == static_cast<T>(full);
    float const* const fraction = lit_composite_detail::FractionTable<T>();
    WalkRows(r, abortTester, sink,
             [&](int y)
             {
                 // Locals throughout: the samples' stores may alias anything reached by reference.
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
                 int const count = static_cast<int>(width);
                 T* const cps = composed.samples;
                 float const* const lut = fraction;
                 float* const ls = planes.data();
                 int32_t* const fs = paintedPlanes.data();
                 int32_t* const ss = storedPlanes.data();
                 auto plane = [&](int k) { return static_cast<size_t>(k) * width; };
                 int32_t* samples[Pixel<T>::kMaxSamples] = {};
                 for (int k = 0; k < total; ++k)
                     samples[k] = fs + plane(k);
                 T* t = tile.PixelAddress(r.x0, y);
                 ink(y, static_cast<T const*>(t), static_cast<int32_t* const*>(samples));
                 if (!opaque)
                     for (size_t i = 0; i < width; ++i)
                     {
                         for (int k = 0; k < total; ++k)
                             painted.samples[k] = static_cast<T>(fs[plane(k) + i]);
                         composed.CompositeFramebuffer(painted, canvas);
                         for (int k = 0; k < total; ++k)
                             ls[plane(k) + i] = lut[cps[k]];
                     }
                 if (opaque)
                 {
                     for (int k = 0; k < n; ++k)
                         OverOpaqueCanvasRow<T>(fs + plane(cs + k), fs + plane(ai), canvas.samples[cs + k],
                                                count, ls + plane(cs + k));
                     std::fill(ls + plane(ai), ls + plane(ai) + width, lut[full]);
                 }
                 relief(static_cast<LitRow const&>(row), highlight, shadow,
                        static_cast<LightingModel const&>(model), y);
                 for (int k = 0; k < nOut; ++k)
                     LitSamplesRow<T>(ls + plane(cs + k), count, gain, ss + plane(cs + k));
                 if (alphaOut)
                     LitSamplesRow<T>(ls + plane(ai), count, gain, ss + plane(ai));
                 for (size_t i = 0; i < width; ++i, t += step)
                 {
                     for (int k = 0; k < nOut; ++k)
                         t[tcs + k] = static_cast<T>(ss[plane(cs + k) + i]);
                     if (alphaOut)
                         t[tai] = static_cast<T>(ss[plane(ai) + i]);
                 }
             });
}
