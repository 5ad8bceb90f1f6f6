#pragma once

// A row's span cut into the short pieces the rasteriser hands over in one ApplySpans call.

#include "strokes/raster/RasterizerOperations.h"

#include <cstdint>
#include <vector>

namespace testspans
{

/// The pixels x0 <= x < x1 of row y, uv at x0 stepping by step, as consecutive pieces of 1 to 17
/// pixels (many of one pixel, some longer than a vector's lanes), each with the texture position
/// its first pixel has in the whole span. Laid in order they are the whole span pixel for pixel.
/// skew picks where in the cycle of lengths the first piece starts.
inline std::vector<RasterSpan> Pieces(Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0, int x1, int y,
                                      unsigned skew = 0)
{
    static constexpr int kLengths[] = {1, 3, 1, 1, 9, 2, 17, 1, 4, 8};
    constexpr unsigned kCount = sizeof(kLengths) / sizeof(kLengths[0]);
    std::vector<RasterSpan> pieces;
    uint32_t u = static_cast<uint32_t>(uv.x.v), v = static_cast<uint32_t>(uv.y.v);
    uint32_t const du = static_cast<uint32_t>(step.x.v), dv = static_cast<uint32_t>(step.y.v);
    for (int x = x0, k = 0; x < x1; ++k)
    {
        int const length = kLengths[(skew + static_cast<unsigned>(k)) % kCount];
        int const end = x1 - x < length ? x1 : x + length;
        pieces.push_back(
            RasterSpan{static_cast<int32_t>(u), static_cast<int32_t>(v), step.x.v, step.y.v, x, end, y});
        uint32_t const n = static_cast<uint32_t>(end - x);
        u += du * n;
        v += dv * n;
        x = end;
    }
    return pieces;
}

/// Lays the span through ApplySpans in its pieces, all in one call.
inline void ApplyInPieces(IRasterizerOperation& op, Vector2<fixdec> uv, Vector2<fixdec> const& step, int x0,
                          int x1, int y, unsigned skew = 0)
{
    std::vector<RasterSpan> const pieces = Pieces(uv, step, x0, x1, y, skew);
    op.ApplySpans(pieces.data(), static_cast<int>(pieces.size()));
}

} // namespace testspans
