#pragma once

// The oil paint set-up's per-area brush values, from the whole image's and the area's percentages.

/// Brush size of an area in analysis pixels: (2 S - 1) (1 + o / 100) / 2 + 1, so an override of
/// -100 % gives 1 pixel, 0 gives S + 0.5 and 100 % gives 2 S. Overrides below -100 % count as
/// -100 %, as the renderer reads them: a negative size would give a negative dab spacing.
float PaintAreaBrushSize(float brushSize, float sizeOverridePercent);

/// The dab length factor of an area: the stroke length 'PTma' moved by the area's 'BEbl' (both
/// in percent) and rounded to whole percent L; 3 (0.1 + 0.9 min(L, 100) / 100), or 0.3 below 0.
double PaintAreaLengthFactor(int lengthPercent, int lengthOverridePercent);
