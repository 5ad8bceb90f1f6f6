#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "media/pen_ink_watercolour/WatercolorPipelineData.h"
#include "media/pen_ink_watercolour/WatercolorTasks.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"

/// The watercolour medium's brush scale: analysis side 400, brushes from 0.595 % to 5.95 % of the
/// mean layer side, at least 5 pixels, blur factor 0.2.
MediumConstants const& WatercolorConstants();

/// How far a watercolour stroke reaches past its anchor, in render pixels, not yet rounded up:
/// max(2 S, 4 m), m the largest of L S (L = 0.25 + 0.75 'PTma' / 100) and, for every masked
/// area, its own brush size (its 'BEsi', at least 5 analysis pixels, in render pixels) times its
/// own length factor ('PTma' moved by its 'BEbl', rounded to a whole percent, limited to 0..100).
template <class T>
float WatercolorStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                             bool canvasEnabled);

/// What one layer of strokes is placed with, in analysis pixels.
struct WatercolorPlacement
{
    float flowSize = 0.0f;
    float coverage = 0.0f;
    double spacing = 0.0;
    float flowLength = 0.0f;
    float flowVariation = 0.0f;
    double edgeLength = 0.0;
    float edgeVariation = 0.0f;
    float edgeStrokeLength = 0.0f;
};

/// The whole image's placement from the map ('PTma', 'PTco', 'COcv') and the brush scale.
WatercolorPlacement WatercolorImagePlacement(ParameterMap const& parameters,
                                             BrushScaleContext const& context);
/// A masked area's placement: the whole image's values moved by the area's 'BEsi', 'BEcv',
/// 'BEbl' and 'BEco' ('BEco' limited to -100..100).
WatercolorPlacement WatercolorAreaPlacement(ParameterMap const& parameters, ParameterMap const& overrides,
                                            BrushScaleContext const& context);

/// The watercolour medium ('FiWA') as the stage templates see it.
struct WatercolorMedium
{
    static constexpr int kId = ParamId::FiWA;
    static MediumConstants const& Constants() { return WatercolorConstants(); }
    template <class T>
    static float StrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                              bool canvasEnabled)
    {
        return WatercolorStrokeMargin(parameters, request, canvasEnabled);
    }
    template <class T> using Data = WatercolorPipelineData<T>;
    template <class T> using SetupTask = SetupWatercolorRenderStageTask<T>;
    template <class T> using RenderTask = WatercolorRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(WatercolorMedium);
extern template float WatercolorStrokeMargin<unsigned char>(ParameterMap const&,
                                                            RenderParameters<unsigned char> const&, bool);
extern template float WatercolorStrokeMargin<unsigned short>(ParameterMap const&,
                                                             RenderParameters<unsigned short> const&, bool);
