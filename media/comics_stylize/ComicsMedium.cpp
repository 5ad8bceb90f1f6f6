#include "media/comics_stylize/ComicsMedium.h"

#include "media/comics_stylize/AreaScaledMargin.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "media/family/MediumStagesImpl.h"
#include "render/parameters/ParameterIds.h"

#include <algorithm>

BRUSHFOLD_MEDIUM_STAGES_DEFINED(ComicsMedium);

MediumConstants const& ComicsConstants()
{
    // side, smallest and largest fraction, smallest brush, blur factor; no length term, the
    // margin has a rule of its own
    static MediumConstants const c{400, 0.0085, 0.0425, 1.0f, 0.5f, false, 0.0f, 0.0f, 1.0f};
    return c;
}

template <class T>
float ComicsStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                         bool canvasEnabled)
{
    // The largest brush of any area is at most the area-scaled margin; its ink is worked out over
    // the tile grown by this margin and must be exact one pixel past the tile.
    float const areas = AreaScaledStrokeMargin(ComicsConstants(), parameters, request, canvasEnabled);
    BrushScaleContext const context =
        ComputeMediumScale(ComicsConstants(), parameters, request, canvasEnabled);
    int const areaInk = ComicsInkReach(areas, context.blurFactor) + 1;
    int const whole = ComicsWholeImageReach(parameters, context.brushSize, context.blurFactor);
    return std::max(areas, static_cast<float>(std::max(areaInk, whole)));
}

template float ComicsStrokeMargin<unsigned char>(ParameterMap const&, RenderParameters<unsigned char> const&,
                                                 bool);
template float ComicsStrokeMargin<unsigned short>(ParameterMap const&,
                                                  RenderParameters<unsigned short> const&, bool);
