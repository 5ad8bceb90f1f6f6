#pragma once

#include "media/comics_stylize/StylizePipelineData.h"
#include "media/comics_stylize/StylizeTasks.h"
#include "media/family/MediumFamily.h"
#include "media/family/MediumRegistration.h"
#include "media/family/MediumStages.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"

/// The stylize medium's brush scale: analysis side 400, brushes from 0.425 % to 5.1 % of the mean
/// layer side, at least 5 pixels, blur factor 0.2. The margin has a rule of its own.
MediumConstants const& StylizeConstants();

/// The sigma of the blur that evens the photograph out before the coloured illustration labels its
/// flat colours: 0.2 brush sizes, at least 0.5, in single precision.
float StylizeFlatColourSigma(float brushSize);

/// How far the passes over the whole picture read around a tile pixel for brush size S: in coloured
/// illustration the flat colours (FlatColourReach of StylizeFlatColourSigma(S)), in line art the
/// shading's two smoothings. Unlike the pen margin it grows faster than S once the blur is
/// decimated.
int StylizeColourReach(ParameterMap const& parameters, float brushSize);

/// How far the stylize passes of a tile read around it: AreaScaledStrokeMargin on the stylize
/// scale (no multiple of S and no length factor: pen lines are one brush wide), widened to
/// StylizeColourReach, so that a block's source holds every pixel its tiles' colour passes read.
template <class T>
float StylizeStrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                          bool canvasEnabled);

/// The Canny fraction of the pen lines' edge map for a line amount v ('STnl' / 100, after an
/// area's 'BEco'): 1 - 0.33999997 v, limited to 0..1. More lines let weaker edges through.
float StylizeEdgeFraction(float lineAmount);
/// The whole image's fraction from 'STnl': 'STnl' x -0.01 x 0.33999997 + 1, limited to 0..1
/// (0.762 at the default 70, 1 at 0).
float StylizeImageEdgeFraction(int lines);
/// The tracer's spacing factor for a flexibility f ('STpa' / 100, after an area's 'BEcu'):
/// clamp(1 - f, 0, 1) x 0.5 + 0.75, from 0.75 (most flexible) to 1.25 (stiffest).
float StylizeSpacingFactor(float flexibility);
/// The pen style value q given to the tracer: 1 - effect when the style lets the effect set the
/// width of short lines (uniform pen), otherwise 0.5. The tracer draws lines of n control points
/// max(2, size x (1 - q + q min(1, n / 25))) wide.
double StylizePenStyleValue(bool effectSetsWidth, float effect);

/// The stylize medium ('FiST') as the stage templates see it.
struct StylizeMedium
{
    static constexpr int kId = ParamId::FiST;
    static MediumConstants const& Constants() { return StylizeConstants(); }
    template <class T>
    static float StrokeMargin(ParameterMap const& parameters, RenderParameters<T> const& request,
                              bool canvasEnabled)
    {
        return StylizeStrokeMargin(parameters, request, canvasEnabled);
    }
    /// Stylize draws with its pens alone: its tiles need the set-up's lines, no brush textures.
    template <class D> static bool TileReady(D const& data) { return data.strokeRenderer != nullptr; }
    template <class T> using Data = StylizePipelineData<T>;
    template <class T> using SetupTask = SetupStylizeRenderStageTask<T>;
    template <class T> using RenderTask = StylizeRenderStageTask<T>;
};

BRUSHFOLD_MEDIUM_STAGES_DECLARED(StylizeMedium);
extern template float StylizeStrokeMargin<unsigned char>(ParameterMap const&,
                                                         RenderParameters<unsigned char> const&, bool);
extern template float StylizeStrokeMargin<unsigned short>(ParameterMap const&,
                                                          RenderParameters<unsigned short> const&, bool);
