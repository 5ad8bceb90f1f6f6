#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "media/toolkit/finishing/Lighting.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"

#include <algorithm>

// The one per-pixel finishing loop of every medium: the painted pixel over the canvas colour, lit
// by the medium's relief, brightened by the gain and written into the tile. The media differ only
// in where their painted pixel comes from and how their relief lights it.

/// A float in [0, 1] stored as trunc(v x full); below 0 it stores 0.
template <class T> T StoredSample(float v)
{
    if (v < 0.0f)
        return T(0);
    return static_cast<T>(static_cast<int>(std::min(v, 1.0f) * static_cast<float>(SampleTraits<T>::kFull)));
}

/// Over the tile, row by row: ink(x, y, tilePixel, painted) fills the painted pixel (layout co,
/// which must have alpha) from the medium's layer, the tile's alpha applied; it is laid over
/// `canvas` (straight-alpha framebuffer composite) and relief(lit, highlight, shadow, model, x, y)
/// lights it; every colour channel is then written where the tile's layout puts it, times the gain
/// and limited to full scale, and the alpha only without 'CVpr' (preserve transparency).
template <class T, class Ink, class Relief>
void LightOverCanvas(Image<T>& tile, PixelOrganization const& co, Pixel<T> const& canvas,
                     ParameterMap const& parameters, double gain, AbortTester const& abortTester,
                     ProgressUpdateSink& sink, Ink&& ink, Relief&& relief)
{
    int const full = SampleTraits<T>::kFull;
    float const fullF = static_cast<float>(full);
    PixelOrganization const& to = tile.organization;
    LightingModel model;
    model.Initialize(LightingParametersFromMap(parameters));
    Pixel<float> highlight = HighlightPixelFromMap(parameters, co);
    Pixel<float> shadow = ShadowPixel(co);
    Pixel<T> painted(co);
    Pixel<T> composed(co);
    Pixel<float> lit(co);

    bool const preserve = GetBoolParameter(parameters, ParamId::CVpr);
    bool const tileAlpha = to.hasAlpha;
    int const colours = std::min(co.colorChannels, to.colorChannels);
    IntRect const r = tile.bounds();
    auto out = [&](float v)
    {
        int const s = static_cast<int>(StoredSample<T>(v));
        return static_cast<T>(std::clamp(static_cast<int>(s * gain), 0, full));
    };
    WalkRows(r, abortTester, sink,
             [&](int y)
             {
                 T* t = tile.PixelAddress(r.x0, y);
                 for (int x = r.x0; x < r.x1; ++x, t += tile.pixelStep)
                 {
                     ink(x, y, static_cast<T const*>(t), painted);
                     composed.CompositeFramebuffer(painted, canvas);
                     for (int k = 0; k < co.totalChannels; ++k)
                         lit.samples[k] = static_cast<float>(composed.samples[k]) / fullF;
                     relief(lit, highlight, shadow, model, x, y);
                     for (int k = 0; k < colours; ++k)
                         t[to.ColorStart() + k] = out(lit.samples[co.ColorStart() + k]);
                     if (tileAlpha && !preserve)
                         t[to.AlphaIndex()] = out(lit.samples[co.AlphaIndex()]);
                 }
             });
}
