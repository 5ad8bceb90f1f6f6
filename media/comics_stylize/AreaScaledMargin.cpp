/*
 * Works out how far comics and stylize passes must read beyond a tile, and how far past the
 * picture that reading is worth doing. Both stroke margins share one walk over the masked areas
 * and differ only in whether an area's size override counts. Results are in render pixels; the
 * stroke margins stay unrounded floats, while the flat colour reach is whole pixels.
 */
#include "media/comics_stylize/AreaScaledMargin.h"

#include "imaging/blur/GaussianBlurPlan.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "strokes/scale/BrushScaleContext.h"

#include <algorithm>

namespace
{

template <class T>
float StrokeMarginOverAreas(MediumConstants const& constants, ParameterMap const& parameters,
                            RenderParameters<T> const& request, bool canvasEnabled, bool sizeOverrides)
{
    BrushScaleContext const context = ComputeMediumScale(constants, parameters, request, canvasEnabled);
    float const S = context.brushSize;
    MaskLayers areas;
    areas.FromParameters(parameters);
    // Starting from S means an area can widen the margin but never narrow it.
    float m = S;
    for (int i = 0; i < areas.Count(); ++i)
    {
        ParameterMap const overrides = areas.Parameters(i) ? areas.Parameters(i)->values : ParameterMap();
        float const o = sizeOverrides ? overrides.value(ParamId::BEsi).toFloat() * 0.01f : 0.0f;
        // An override of 50 gives f = 1.5 and one of 300 is capped at f = 2; -100 and anything
        // lower give 0.
        float const f = o < -1.0f ? 0.0f : 1.0f + std::min(o, 1.0f);
        // With S = 10 and f = 1.5 the margin becomes 15; with f = 0 the area still asks for 2
        // pixels.
        m = std::max(m, std::max(2.0f, f * S));
    }
    return m;
}

} // namespace

template <class T>
float AreaScaledStrokeMargin(MediumConstants const& constants, ParameterMap const& parameters,
                             RenderParameters<T> const& request, bool canvasEnabled)
{
    return StrokeMarginOverAreas(constants, parameters, request, canvasEnabled, true);
}

template <class T>
float PlainAreaStrokeMargin(MediumConstants const& constants, ParameterMap const& parameters,
                            RenderParameters<T> const& request, bool canvasEnabled)
{
    return StrokeMarginOverAreas(constants, parameters, request, canvasEnabled, false);
}

int FlatColourReach(float sigma)
{
    // A sigma of 0 leaves just the 3 pixels of the label steps.
    return (sigma >= 0.01f ? GaussianBlurMargin(sigma) : 0) + 3;
}

IntRect EndPastPicture(IntRect const& work, IntRect const& picture)
{
    // Only cuts, never grows: across a picture from 0 to 100, work from -20 to 120 becomes -4 to
    // 104, while 10 to 60 stays as it is.
    return work.Intersection(picture.Expanded(kLayerReachPastPicture));
}

// The template bodies are visible only here, so another sample type needs its instantiations added
// here and declared in the header.
template float AreaScaledStrokeMargin<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                     RenderParameters<unsigned char> const&, bool);
template float AreaScaledStrokeMargin<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                      RenderParameters<unsigned short> const&, bool);
template float PlainAreaStrokeMargin<unsigned char>(MediumConstants const&, ParameterMap const&,
                                                    RenderParameters<unsigned char> const&, bool);
template float PlainAreaStrokeMargin<unsigned short>(MediumConstants const&, ParameterMap const&,
                                                     RenderParameters<unsigned short> const&, bool);
