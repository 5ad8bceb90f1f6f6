#pragma once

// The impasto set-up's per-area values, from the whole image's and the area's percentages.

/// An area's stroke length fraction l': 'PTma' moved by the area's 'BEbl' (both in percent) and
/// rounded to whole percent L; 0.2 + 0.8 min(L, 100) / 100, or 0.2 below 0.
float ImpastoAreaLength(int lengthPercent, int lengthOverridePercent);
