#pragma once

#include "imaging/core/Image.h"

// Conversion of a whole image between straight and premultiplied alpha, in place. The flag
// straightAlpha is set afterwards but not read before: premultiplying twice multiplies twice,
// so callers keep track of the state. Images without alpha are left alone.

// With onAllCores the rows are converted in bands side by side on the pool, for the set-up
// tasks, which run alone: every pixel is converted by itself, so the samples are the same.

/// 8-bit: c := (a x c + 127) / 255; 16-bit: c := (a x c + 16384) >> 15. straightAlpha becomes 0.
void PremultiplyAlpha(Image<unsigned char>& image, bool onAllCores = false);
void PremultiplyAlpha(Image<unsigned short>& image, bool onAllCores = false);

/// 8-bit: c := min(255, (c x 255 + a / 2) / a); 16-bit the same with 32768. Pixels with alpha 0
/// are left as they are. straightAlpha becomes 1.
void UnpremultiplyAlpha(Image<unsigned char>& image, bool onAllCores = false);
void UnpremultiplyAlpha(Image<unsigned short>& image, bool onAllCores = false);
