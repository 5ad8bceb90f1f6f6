#pragma once

// Running a blur pass's rows or column strips in pieces, side by side on Qt's global thread pool.
// Internal to imaging/blur.
//
// Each row or strip is computed by the same code with the same sums whichever piece it falls in,
// so the result does not depend on how the work is cut or on the thread count. Every piece's work
// buffers are made on the calling thread before any piece runs: running out of memory fails the
// pass before it writes anything.

#include "imaging/blur/detail/GaussianBlurLines.h"
#include "imaging/core/PoolRun.h"

#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace gaussian_lines
{

/// Runs body(buffers, begin, end) over [0, count) split into pieces of at least `grain` items, at
/// most `perThread` pieces per pool thread; each piece gets its own buffers from make(). Without
/// onAllCores there is one piece, run on this thread. A piece that fails (std::bad_alloc) is
/// rethrown here after all pieces ended.
template <class Make, class Body>
void ForEachPiece(int64_t count, int64_t grain, int perThread, bool onAllCores, Make const& make,
                  Body const& body)
{
    int64_t pieces = 1;
    if (onAllCores && count > 1)
    {
        int64_t const threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
        int64_t const byGrain = (count + grain - 1) / std::max<int64_t>(1, grain);
        pieces = std::max<int64_t>(1, std::min(byGrain, threads * perThread));
    }
    std::vector<decltype(make())> buffers;
    buffers.reserve(static_cast<size_t>(pieces));
    for (int64_t k = 0; k < pieces; ++k)
        buffers.push_back(make());
    if (pieces == 1)
    {
        if (count > 0)
            body(buffers.front(), int64_t(0), count);
        return;
    }
    ::RunOnPool(static_cast<size_t>(pieces),
                [&](size_t k)
                {
                    int64_t const piece = static_cast<int64_t>(k);
                    body(buffers[k], count * piece / pieces, count * (piece + 1) / pieces);
                });
}

/// ForEachPiece over the column strips of a vertical pass across `width` columns (kStripWidth
/// each, the last one narrower), in pieces of whole strips: body(strip, out, x, w) runs for each
/// strip in order within its piece, x being its first column counted from 0 and w its width,
/// with the piece's strip buffer of `span` strip rows and output row.
template <class Body> void ForEachColumnStrip(int width, int64_t span, bool onAllCores, Body const& body)
{
    struct Buffers
    {
        std::vector<float> strip;
        std::vector<float> out;
    };
    ForEachPiece((int64_t(width) + kStripWidth - 1) / kStripWidth, 1, 2, onAllCores,
                 [&] {
                     return Buffers{std::vector<float>(CheckedCount(span, kStripWidth)),
                                    std::vector<float>(kStripWidth)};
                 },
                 [&](Buffers& buffers, int64_t first, int64_t end)
                 {
                     for (int64_t s = first; s < end; ++s)
                     {
                         int const x = static_cast<int>(s * kStripWidth);
                         body(buffers.strip.data(), buffers.out.data(), x, std::min(kStripWidth, width - x));
                     }
                 });
}

} // namespace gaussian_lines
