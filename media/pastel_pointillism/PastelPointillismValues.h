#pragma once

// The per-area values of the pastel and pointillism set-ups, from the whole image's values and an
// area's overrides (percentages as the map holds them). Kept apart from the tasks so that the
// rules at their limits can be checked without a render.

/// Pastel area brush size in analysis pixels: (2 S - 1) w + 1 with w = (o / 100 + 1) / 2 and the
/// override clamped to -100 .. 100 (NaN as -100): 1 pixel at -100 %, S + 0.5 at 0, 2 S at 100 %.
float PastelAreaBrushSize(float brushSize, float sizeOverridePercent);

/// Pastel stroke length factor 3 (0.2 + 0.8 l), l = 'PTma' / 100: 0.6 to 3.0.
double PastelLengthFactor(int lengthPercent);

/// Pastel area length factor: 'PTma' moved by the area's 'BEbl' (both in percent, the override
/// unclamped) and rounded to whole percent L; PastelLengthFactor(min(L, 100)), or 0.6 below 0.
double PastelAreaLengthFactor(int lengthPercent, int lengthOverridePercent);

/// Pastel dab density 0.6 + 0.35 t for a thickness fraction t (0 .. 1).
float PastelDabDensity(float thickness);

/// Pointillism walking-length factor 0.5 + 2.5 l of the stroke length l = 'PTma' / 100.
float PointillismLengthFactor(int lengthPercent);

/// Pointillism area length factor: r = round(over(l, 'BEbl' / 100) x 100) in whole percent;
/// 3.0 above 100, 0.5 below 0, else PointillismLengthFactor(r).
float PointillismAreaLengthFactor(int lengthPercent, int lengthOverridePercent);

/// Distance between dot seeds in analysis pixels: max(0.4, (0.6 - 0.35 c) d) for coverage c and
/// base dot size d.
float PointillismDotSpacing(float coverage, float baseSize);

/// Pointillism area dot size in render pixels: max(smallest, (1 + 0.5 o) s) with o the size
/// override / 100 clamped to -1 .. 1 (NaN as -1), so the factor runs from 0.5 to 1.5.
float PointillismAreaDotSize(float brushSize, float smallestSize, float sizeOverridePercent);

/// Pointillism dot opacity 0.8 + 0.2 t for a thickness fraction t.
double PointillismDotOpacity(float thickness);

/// Pointillism area thickness: over(t, o) with o = the override / 100 clamped to -1 .. 1, so
/// 100 % gives 1 and -100 % gives 0.
float PointillismAreaThickness(float thickness, float overridePercent);

/// Pointillism area texture variation: half of over(v, o), o = the override / 100 (unclamped), so
/// an area without override varies half as much as the whole image.
float PointillismAreaVariation(float variation, float overridePercent);

/// Pastel area brush size in render pixels: max(smallest, (1 + o / 100) s). Overrides past
/// -100 % (NaN too) give the smallest size, never a negative one.
float PastelAreaStampSize(float brushSize, float smallestSize, float sizeOverridePercent);
