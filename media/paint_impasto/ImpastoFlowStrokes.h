#pragma once

#include "imaging/core/Image.h"
#include "strokes/dabs/AnalysisImages.h"
#include "strokes/render/StrokeRecords.h"

#include <vector>

class AbortTester;
class BrushScaleContext;
class ProgressUpdateSink;
class RandomGenerator;
template <class T> struct RenderParameters;

// The impasto medium's flow strokes: short curved strokes from evenly spread seeds that follow
// the smoothed edge direction and stop where the colour under them changes too much. They work on
// the 8-bit analysis images only, in both pipelines.

/// The colour distance that ends a flow stroke: root-sum-square over the colour samples / sqrt 3.
constexpr double kFlowColorStep = 63.0;

/// Replaces strokes by one stroke per Poisson seed of the colour image's rectangle R (seed spacing
/// max(0.5, s* (1 + 0.5 (1 - coverage))), s* = max(smallest, size)); seeds whose colour is
/// transparent give none. A seed whose window of half a spacing touches an edge pixel gets length
/// s*, the others (2 length + 1) s*. Colours are varied by JitterStrokeColor with variation. An
/// analysis image whose rectangle shrunk by one pixel is empty leaves strokes as they were. Uses
/// the images' colour, edge map, luminance and direction slots, the context's seed and the
/// request's abort tester (RenderAbortException; the list is then partly filled).
template <class T>
void PlaceFlowStrokes(std::vector<StrokePath>& strokes, RenderParameters<T> const& request,
                      AnalysisImageSet const& images, BrushScaleContext const& context,
                      ProgressUpdateSink& progress, float size, float coverage, float curvature,
                      float smallestSize, float length, float variation);

/// One flow stroke of width size from seed p (inside the colour image's rectangle) with the given
/// start colour: it steps along the direction field, turning by random amounts, blended with the
/// new direction by curvature, and ends at the rectangle or a colour step. Writes width and
/// control points, not the colour. Returns 0.
int TraceFlowStroke(StrokePath& stroke, AnalysisImageSet const& images, Vector2<int> const& p,
                    Pixel<unsigned char> const& color, RandomGenerator& random, float size, float curvature,
                    float length);

extern template void PlaceFlowStrokes<unsigned char>(std::vector<StrokePath>&,
                                                     RenderParameters<unsigned char> const&,
                                                     AnalysisImageSet const&, BrushScaleContext const&,
                                                     ProgressUpdateSink&, float, float, float, float, float,
                                                     float);
extern template void PlaceFlowStrokes<unsigned short>(std::vector<StrokePath>&,
                                                      RenderParameters<unsigned short> const&,
                                                      AnalysisImageSet const&, BrushScaleContext const&,
                                                      ProgressUpdateSink&, float, float, float, float, float,
                                                      float);
