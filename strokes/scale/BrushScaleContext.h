#pragma once

#include "imaging/core/IntRect.h"
#include "render/parameters/ParameterMap.h"

#include <cstdint>

/// Brush size, analysis rectangle and random seed of one medium for one render. The set-up
/// task, the render task and the margin computation each build their own on the stack and
/// compute it from the same inputs, so all three agree without the record ever being shared.
class BrushScaleContext
{
public:
    /// Copy of the render's parameters; owned by the record.
    ParameterMap parameters;
    /// The full image rectangle the sizes were computed for.
    IntRect imageRect;
    /// The reduced analysis image on which the set-up task places strokes.
    IntRect analysisRect;
    /// In pixels of the rendered image; never below smallestBrushSize after Compute.
    float brushSize = 10.0f;
    /// In pixels of the analysis image; may fall below smallestBrushSize.
    float analysisBrushSize = 0.0f;
    /// The brush-size parameter / 100.
    float sizeFraction = 0.0f;
    int32_t randomSeed = 0;
    /// Compute leaves it alone: the medium stores its own factor right after Compute, and the
    /// set-up blurs its analysis image with sigma = analysisBrushSize x blurFactor.
    double blurFactor = 0.15;
    float smallestBrushSize = 5.0f;
    /// Carried for the media; nothing here reads it.
    bool canvasEnabled = true;

    BrushScaleContext() = default;

    /// Fills every field but blurFactor. targetAnalysisSide is the medium's analysis long side
    /// a (the long side becomes image long side / 5 clamped to [a, 2a]); the fractions are of
    /// the mean image side; renderScale is full-resolution pixels per rendered pixel (1 at full
    /// size). Reads the random seed and the brush size in percent from the map (missing ids
    /// read as 0).
    void Compute(ParameterMap const& map, int targetAnalysisSide, IntRect const& imageRect,
                 bool canvasEnabled, double smallestFraction, double largestFraction, float smallestBrushSize,
                 double renderScale);
};
