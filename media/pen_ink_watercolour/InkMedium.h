#pragma once

#include "media/family/MediumFamily.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "media/pen_ink_watercolour/InkPipelineData.h"
#include "media/pen_ink_watercolour/InkTasks.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"

/// The pen and ink medium's brush scale: analysis side 400, brushes from 0.425 % to 2.125 % of
/// the mean layer side, at least 5 pixels. Its blur factor depends on the map (InkScale); the
/// margin has a rule of its own (InkStrokeMargin).
MediumConstants const& InkConstants();

/// The brush scale of the pen and ink tasks: the family's scale with the blur factor
/// 'PTet' x 0.01 x 0.25 + 0.1 (single precision; 0.1625 at 'PTet' 25).
template <class T>
BrushScaleContext InkScale(ParameterMap const& parameters, RenderParameters<T> const& request,
                           bool canvasEnabled);

/// How far the medium's marks reach past their anchors, in render pixels, not yet rounded up:
/// 3 x S x the largest length factor 0.2 + 0.8 l of the whole image ('PTma') and of every masked
/// area ('PTma' moved by its 'BEbl' and rounded to a whole percent, limited to 0 to 100). Every
/// area is measured with the whole image's brush size S, whatever its size override: the dabs
/// that reach farther are culled by their own reach when drawn (InkStrokeRenderer::RenderTile).
template <class T>
float InkStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request, bool canvasEnabled);

/// The pen and ink medium ('FiIN') as the stage templates see it.
struct InkMedium
{
    static constexpr int kId = ParamId::FiIN;
    static MediumConstants const& Constants() { return InkConstants(); }
    /// The coverage smoothing and the paper's relief read one pixel around.
    static constexpr int kWorkReachPastPicture = 1;
    template <class T>
    static float StrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                              bool canvasEnabled)
    {
        return InkStrokeMargin(parameters, request, canvasEnabled);
    }
    template <class T>
    static BrushScaleContext Scale(ParameterMap const& parameters, RenderParameters<T> const& request,
                                   bool canvasEnabled)
    {
        return InkScale(parameters, request, canvasEnabled);
    }
    template <class T> using Data = InkPipelineData<T>;
    template <class T> using SetupTask = SetupInkRenderStageTask<T>;
    template <class T> using RenderTask = InkRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(InkMedium);
extern template BrushScaleContext InkScale<unsigned char>(ParameterMap const&,
                                                          RenderParameters<unsigned char> const&, bool);
extern template BrushScaleContext InkScale<unsigned short>(ParameterMap const&,
                                                           RenderParameters<unsigned short> const&, bool);
extern template float InkStrokeMargin<unsigned char>(ParameterMap const&,
                                                     RenderParameters<unsigned char> const&, bool);
extern template float InkStrokeMargin<unsigned short>(ParameterMap const&,
                                                      RenderParameters<unsigned short> const&, bool);
