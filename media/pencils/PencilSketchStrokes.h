#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/Vector2.h"
#include "strokes/dabs/AnalysisImages.h"
#include "strokes/render/StrokeRecords.h"

#include <vector>

class AbortTester;
class ProgressUpdateSink;
class RandomGenerator;

// How the pencil sketch places its marks on the 8-bit analysis images: tone strokes that start
// where the picture is dark enough (and, for one kind, on an edge) and follow its tone contours,
// short shading dabs that cluster where it is dark, and a shuffled order of the outline strokes.
// Every call makes its generators from the seed it is given, so the same inputs give the same
// lists. The images read (AnalysisImageSet slots): color, the grey image (one colour channel,
// maybe alpha, premultiplied and blurred); strength, the edge strength; secondStrength, the
// smoothed strength; luminance, the tone map (0 to 32768, dark = low). R below is the grey
// image's rectangle. Abort leaves by RenderAbortException with the list partly filled.

/// The 16-bit tone level of a tone limit t: 0 for t < 0, else trunc(min(1, t) x 32768). A seed
/// is dark enough when its tone is at most the level.
int PencilToneLevel(double t);

/// The strength at or above which a tone stroke follows the gradient, from the shape value k
/// (0 to 1): 0.3 at k = 0 down to 0.01 at k = 1, along a hyperbola through 0.08395 at 0.5.
float PencilStrokeThreshold(float k);

/// Half the central differences of a float image at p; samples outside read its outside value.
Vector2<float> SampleCentralGradient(SingleChannelImage<float> const& image, Vector2<int> const& p);

/// Traces one tone stroke of step and width w from seed, at most ceil(steps + 1) steps: it
/// starts across the strength gradient (or, where the strength at the seed is at most h, across
/// the direction jittered by up to 0.15 a component), follows the gradient's perpendicular where
/// the strength is at least h and wanders at random elsewhere, and stops before the tone differs
/// from the seed's by more than 0.25. Returns 0 with the stroke's width and Bezier points set
/// (the ends pulled 0.25 w out, within R), or -1 when fewer than two points were reached.
int TracePencilStroke(StrokePath& stroke, SingleChannelImage<unsigned short> const& tone,
                      SingleChannelImage<float> const& strength, IntRect const& R,
                      Vector2<double> const& direction, RandomGenerator& random, float w,
                      Vector2<float> const& seed, float h, float steps);

/// Replaces strokes with tone strokes from seeds that are dark enough (tone limit t) and lie on
/// an edge (smoothed strength at least e): size s, shape value k, smallest size m, length in
/// steps L. Progress: seeds 0 to 0.4, tracing after.
void PlaceEdgeToneStrokes(std::vector<StrokePath>& strokes, AbortTester const& abort,
                          AnalysisImageSet const& images, int seed, Vector2<double> const& direction,
                          ProgressUpdateSink& progress, float s, double t, double e, float k, float m,
                          float L);

/// The same from every seed that is dark enough, with a seed spacing set by the density q and
/// the unsmoothed strength guiding the trace. Progress: seeds 0 to 0.2, tracing after.
void PlaceDarkToneStrokes(std::vector<StrokePath>& strokes, AbortTester const& abort,
                          AnalysisImageSet const& images, int seed, Vector2<double> const& direction,
                          ProgressUpdateSink& progress, float s, double q, double t, float k, float m,
                          float L);

/// Replaces dabs with shading dabs of width W: seeds dark enough (tone limit t) are kept with the
/// probability of their darkness, opaque ones only; each lies along the tone contour where the
/// edge strength reaches the threshold of the shape value q, else along the direction turned a
/// quarter and jittered; its length is U(0.5, 1.5) x W x lf. c is the coverage (denser seeds as
/// it grows), m the smallest size. Progress: seeds 0 to 0.5, placing after.
void PlaceHatchDabs(std::vector<BrushDab>& dabs, AbortTester const& abort, AnalysisImageSet const& images,
                    int seed, Vector2<double> const& direction, ProgressUpdateSink& progress, float W,
                    float c, double t, float m, double lf, float q);

/// Reorders the strokes in place: each position in turn swaps with a seeded random one.
void ShuffleStrokePaths(std::vector<StrokePath>::iterator first, std::vector<StrokePath>::iterator last,
                        int seed);
