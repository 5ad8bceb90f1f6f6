#pragma once

#include "strokes/color/StrokeColorJitter.h"
#include "strokes/dabs/AnalysisImages.h"
#include "strokes/render/StrokeRecords.h"

#include <cstdint>
#include <vector>

class ProgressUpdateSink;
template <class T> struct RenderParameters;

// The background dabs of the painterly media: short brush prints laid once by the set-up task
// over the analysis image, each oriented along the image's structure until the colour changes.
// Render tasks print them with StampDabs.

/// Replaces dabs with one dab per seed point of a blue-noise pattern over the edge map's bounds
/// grown by ceil(S) (S = max(smallestSize, brushSize)), at spacing max(0.1, ((1 - d) 0.6 + 0.2) S),
/// visited in a seeded shuffle. Each dab gets a size of 0.9 to 1.1 S (at least smallestSize),
/// the colour of the analysis image under it (nearest pixel inside the edge map's bounds),
/// varied by jitter with jitterAmount, and an orientation from OrientDab with a length of 0.8 to
/// 1.2 times (lengthFactor + 0.5) S. Points over fully transparent pixels get no dab. All draws
/// come from generators seeded with seed, so the same arguments give the same dabs. The dabs are
/// made side by side on the pool, so jitter is called from several threads at once and must take
/// the same number of draws for every colour of the image's layout (std::invalid_argument when a
/// call takes more than 64).
///
/// Reads the colour image, the edge map (its bounds), the strength and the two direction maps
/// of images. Progress: 0 to 0.4 for the seed points, then 0.4 to 1 over the points as WalkItems
/// reports it; the render's abort tester is polled at the same points (RenderAbortException; the
/// dabs so far stay in the list).
/// Throws std::invalid_argument, before anything is changed, for a missing image, maps that do
/// not cover the colour image, a colour image that does not cover the edge map, a request
/// without an abort tester, a null jitter, or sizes that are not finite or whose margin leaves the int range.
template <class T>
void PlaceBackgroundDabs(std::vector<BrushDab>& dabs, RenderParameters<T> const& parameters,
                         AnalysisImages const& images, int seed, ProgressUpdateSink& progress,
                         float brushSize, double density, float smallestSize, double lengthFactor,
                         float jitterAmount, StrokeColorJitter jitter);

/// Orients a dab of the given length along the image's structure: across the direction of
/// strongest change at its pixel. Near the colour image's border (within one pixel) the dab gets
/// the reach 0.5 x length along that axis and nothing else changes. Elsewhere its size shrinks
/// where the edge strength is high (factor 1.1 - strength, clamped to 0.5..1.4), and a walk in
/// steps of length / size pixels along the axis sets the reach, stopping after the first step
/// whose colour differs from the dab's by more than 25 (root-sum-square over the colour channels
/// divided by sqrt 3); a dab longer than wide moves back by one step. Always keeps the dab.
/// The maps must cover the colour image (PlaceBackgroundDabs checks this).
void OrientDab(float length, BrushDab& dab, AnalysisImages const& images);

/// The least sum of squared colour-sample differences whose ColorDistanceOfSquares exceeds limit:
/// a walk that stops past a colour distance compares its exact integer sums with it instead.
int64_t ColorLimitSquares(double limit);

/// ColorLimitSquares of the walk's limit of 25: OrientDab's walk compares its sums with it.
int64_t WalkColorLimitSquares();

/// The generator steps one jitter(color, generator, amount) of a colour of layout org takes, -1
/// when it takes no fixed number: a placement that jumps its colour generator needs the count.
int StepsOfOneJitter(PixelOrganization const& org, StrokeColorJitter jitter, float amount);

extern template void PlaceBackgroundDabs<unsigned char>(std::vector<BrushDab>&,
                                                        RenderParameters<unsigned char> const&,
                                                        AnalysisImages const&, int, ProgressUpdateSink&,
                                                        float, double, float, double, float,
                                                        StrokeColorJitter);
extern template void PlaceBackgroundDabs<unsigned short>(std::vector<BrushDab>&,
                                                         RenderParameters<unsigned short> const&,
                                                         AnalysisImages const&, int, ProgressUpdateSink&,
                                                         float, double, float, double, float,
                                                         StrokeColorJitter);
