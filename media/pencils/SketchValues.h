#pragma once

#include "imaging/core/Vector2.h"
#include "render/parameters/ParameterMap.h"

// The values the pencil sketch derives from its controls, for the whole image and for a masked
// area, and the paper values of its tiles.

/// The whole image's values of a set-up, from the accepted map.
struct SketchSettings
{
    /// Fraction of the hysteresis edge map: 0.95 down to 0.85 as 'PTsc' goes 0 to 100.
    float hysteresis = 0.95f;
    /// Shape value k = clamp('PTsc' / 100, 0, 1)^2.
    float shape = 0.0f;
    /// Coverage c = 'PTco' / 100.
    float coverage = 0.0f;
    /// Length in steps, 2 (0.2 + 0.8 'PTma' / 100): 0.4 to 2.
    float length = 0.4f;
    /// The stroke direction from 'PIsd' (angle (90 - 'PIsd') degrees) and its quarter turn.
    Vector2<double> d1{1.0, 0.0};
    Vector2<double> d2{0.0, 1.0};
};

SketchSettings SketchSettingsFrom(ParameterMap const& map);

/// A masked area's values: its overrides applied to the whole image's.
struct SketchAreaSettings
{
    /// Brush size in analysis pixels: 1 + (2 S - 1) w, w from 'BEsi' (S + 0.5 without override,
    /// 1 at -100 and below, 2 S at 100 and above).
    float size = 1.0f;
    /// Length in steps from 'PTma' moved by 'BEbl', rounded to whole percent; 0.4 below 0.
    double length = 0.4;
    float shape = 0.0f;
    float coverage = 0.0f;
    /// From 'PIsd' + 'BEsd' (summed in single precision, truncated).
    Vector2<double> direction{1.0, 0.0};
};

SketchAreaSettings SketchAreaSettingsFrom(SketchSettings const& whole, ParameterMap const& map,
                                          ParameterMap const& overrides, float S);

/// The area override rule with the override (in percent) clamped to -100 .. 100.
float SketchOverride(float v, float overridePercent);

/// One colour sample of the paper: c lightened 15 % toward white, then on the sample scale
/// (8-bit: x 255, 16-bit: x 32768), truncated; 0 for negative values.
template <class T> T LightenedPaperSample(float c);

/// The depth of the paper relief per paper step: 0 without canvas; else 'CVpa' x max(k, 0.5 x
/// paper scale) x 0.01 with k = 0.25 for the preview's first pass (pass kind 1), 0.5 otherwise.
float SketchReliefDepth(int paperAmount, double paperTextureScale, int maskPass, bool canvasEnabled);

/// The blur of a tile's tone map: s (0.2 - 0.001 'PTet'), from 0.2 s down to 0.1 s.
float SketchToneSigma(float brushSize, int photorealism);

extern template unsigned char LightenedPaperSample<unsigned char>(float);
extern template unsigned short LightenedPaperSample<unsigned short>(float);
