#pragma once

#include "imaging/core/Image.h"
#include "strokes/render/StrokeRecords.h"

#include <vector>

class AbortTester;
class ProgressUpdateSink;

// Where the colour pencil's hatch strokes go and which colours they take: short straight strokes
// laid in one chosen direction, turning across strong edges, denser where the picture is dark.
// All in analysis-image pixels; the results are BrushDab records whose reach is the stroke's axis
// (unit direction times length) and whose size is its width.

/// The bias curve of the colour pencil: x bent through (0, 0), (0.5, 1 - p) and (1, 1). The
/// toolkit's BiasedWeight, so that the media share one curve.
float BiasCurve(float p, float x);

/// Snaps an RGB colour to a coarse grid: 30 hue steps, ceil(7 amount + 8) saturation levels and
/// 20 value steps, each rounded up. The amount is taken in [0, 1] (outside values would leave no
/// saturation level at all). A premultiplied colour is snapped on its straight colour and comes
/// back premultiplied; colours of other spaces are left alone.
void JitterHatchColor(Pixel<unsigned char>& color, float amount);

/// Replaces `out` by the hatch strokes over the colour image's rectangle R: Poisson-disk points
/// over R grown by ceil(size), shuffled, thinned by tone (not at coverage 1), dropped where the
/// colour is transparent, oriented along `angleDegrees` (0 horizontal, 90 vertical) and turned
/// along strong edges by `curvature`. The luminance and edge strength must cover R. When R shrunk
/// by one pixel is empty, `out` is left as it is. The abort tester is asked as WalkItems asks it
/// over the points (RenderAbortException); a null one never aborts. Progress: 0 to 0.5 the points, then
/// the strokes.
void PlaceHatchStrokes(std::vector<BrushDab>& out, AbortTester const& abortTester,
                       Image<unsigned char> const& color, SingleChannelImage<float> const& edgeStrength,
                       SingleChannelImage<unsigned short> const& luminance, int angleDegrees, float size,
                       float minimumWidth, double lengthFactor, float coverage, float curvature,
                       float colorVariation, int seed, ProgressUpdateSink& progress);
