#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"

#include <vector>

namespace JzImageUtils
{

/// Separable resampling with a caller-supplied kernel table: entry i is the kernel at distance
/// i x 2 / (N - 1) source pixels (N = table size, at least 2), looked up at the nearest lower
/// entry. Four taps per axis. The centre of srcRect (source coordinates) is mapped onto the
/// centre of dstRect (destination coordinates), pixel centre onto pixel centre; dst is written
/// over exactly its own bounds, so tiles of one destination, each passed with the full dstRect,
/// join without seams. Taps outside the source are mirrored back into it at its bounds. The
/// taps of each output sample are normalised to sum 1; every sample, alpha included, is
/// filtered alike. Integer results are rounded and clamped to the sample range (0..255,
/// 0..32768), float results clamped to [0, 1]. Throws std::bad_alloc before writing anything.
template <class T>
void ScaleImage4tap(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    std::vector<float> const& table);

/// For tests: while one lives, the scalers convert every source row they use whole before
/// filtering it, as they do when the taps read most of a row, instead of reading the samples at
/// the taps of a large reduction directly. The results are the same either way.
class ScopedWholeRowConversion
{
public:
    ScopedWholeRowConversion();
    ~ScopedWholeRowConversion();
    ScopedWholeRowConversion(ScopedWholeRowConversion const&) = delete;
    ScopedWholeRowConversion& operator=(ScopedWholeRowConversion const&) = delete;

private:
    bool saved_;
};

/// As ScaleImage4tap with eight taps per axis and a table over distances [0, 4].
template <class T>
void ScaleImage8tap(Image<T>& dst, Image<T> const& src, IntRect const& srcRect, IntRect const& dstRect,
                    std::vector<float> const& table);

} // namespace JzImageUtils
