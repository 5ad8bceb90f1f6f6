#pragma once

#include "media/comics_stylize/ComicsPipelineData.h"
#include "media/comics_stylize/ComicsTasks.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"

/// The comics medium's brush scale: analysis side 400, brushes from 0.85 % to 4.25 % of the mean
/// layer side, at least 1 pixel, blur factor 0.5.
MediumConstants const& ComicsConstants();

/// How far the comics passes of one tile read around it: AreaScaledStrokeMargin on the comics
/// scale, widened to the reach of the whole image's passes and of the ink of the largest area
/// brush, so that a tile's pixels do not depend on where the tile ends.
template <class T>
float ComicsStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                         bool canvasEnabled);

/// The comics medium ('FiCO') as the stage templates see it.
struct ComicsMedium
{
    static constexpr int kId = ParamId::FiCO;
    static MediumConstants const& Constants() { return ComicsConstants(); }
    template <class T>
    static float StrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                              bool canvasEnabled)
    {
        return ComicsStrokeMargin(parameters, request, canvasEnabled);
    }
    template <class T> using Data = ComicsPipelineData<T>;
    template <class T> using SetupTask = SetupComicsRenderStageTask<T>;
    template <class T> using RenderTask = ComicsRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(ComicsMedium);
extern template float ComicsStrokeMargin<unsigned char>(ParameterMap const&,
                                                        RenderParameters<unsigned char> const&, bool);
extern template float ComicsStrokeMargin<unsigned short>(ParameterMap const&,
                                                         RenderParameters<unsigned short> const&, bool);
