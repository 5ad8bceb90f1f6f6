#include "strokes/raster/PixelDrawers.h"
#include "strokes/raster/RectIterator.h"
#include "strokes/raster/StrokeRasterizer.h"
#include "tests/support/ProgressSinks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace
{

using P = Vector2<int>;

/// Records every pixel the rasteriser hands over, with its texture position.
struct Call
{
    int x, y;
    int32_t u, v;
    bool operator==(Call const& o) const { return x == o.x && y == o.y && u == o.u && v == o.v; }
};

std::ostream& operator<<(std::ostream& os, Call const& c)
{
    return os << "(" << c.x << ", " << c.y << " uv " << c.u << ", " << c.v << ")";
}

class Recorder final : public IRasterizerOperation
{
public:
    std::vector<Call> calls;
    void Apply(Vector2<fixdec> const& uv, Vector2<int> const& xy) override
    {
        calls.push_back(Call{xy.x, xy.y, uv.x.v, uv.y.v});
    }
};

std::vector<Call> Draw(IntRect const& clip, std::vector<P> const& v, std::vector<P> uv = {},
                       bool reversed = false)
{
    if (uv.empty())
        uv.assign(v.size(), P(0, 0));
    StrokeRasterizer r(clip);
    Recorder rec;
    if (reversed)
        r.RasterizeTriangleReversed(rec, static_cast<int>(v.size()), v.data(), uv.data());
    else
        r.RasterizeTriangle(rec, static_cast<int>(v.size()), v.data(), uv.data());
    return rec.calls;
}

IntRect const kClip(0, 0, 100, 100);

std::vector<Call> TheFiftyFivePixels()
{
    std::vector<Call> expected;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10 - y; ++x)
            expected.push_back(Call{x, y, 0, 0});
    return expected;
}

TEST(StrokeRasterizer, RightTriangleCoversFiftyFivePixelsInScanOrder)
{
    std::vector<Call> const calls = Draw(kClip, {P(0, 0), P(10, 0), P(0, 10)});
    EXPECT_EQ(calls.size(), 55u);
    EXPECT_EQ(calls, TheFiftyFivePixels());
}

TEST(StrokeRasterizer, OrientationDecidesWhichEntryPointDraws)
{
    EXPECT_TRUE(Draw(kClip, {P(0, 0), P(10, 0), P(0, 10)}, {}, true).empty());
    EXPECT_EQ(Draw(kClip, {P(0, 0), P(0, 10), P(10, 0)}, {}, true), TheFiftyFivePixels());
    EXPECT_TRUE(Draw(kClip, {P(0, 0), P(0, 10), P(10, 0)}).empty());
    // The reversed entry is the forward one on both lists read backwards, texture included.
    std::vector<P> const v = {P(3, 1), P(17, 6), P(12, 22), P(2, 15)};
    std::vector<P> const uv = {P(0, 0), P(30, 0), P(30, 9), P(0, 9)};
    std::vector<P> const rv(v.rbegin(), v.rend()), ruv(uv.rbegin(), uv.rend());
    std::vector<Call> const forward = Draw(kClip, v, uv);
    EXPECT_FALSE(forward.empty());
    EXPECT_EQ(Draw(kClip, rv, ruv, true), forward);
}

TEST(StrokeRasterizer, DegenerateAndOutsidePolygonsDrawNothing)
{
    struct Row
    {
        char const* name;
        std::vector<P> v;
    } const rows[] = {
        {"all three vertices on one row", {P(0, 5), P(10, 5), P(20, 5)}},
        {"only two vertices", {P(0, 0), P(10, 10)}},
        {"above the clip", {P(0, -20), P(10, -20), P(0, 0)}},
        {"below the clip", {P(0, 100), P(10, 100), P(0, 110)}},
        {"left of the clip", {P(-20, 0), P(0, 0), P(-20, 10)}},
        {"right of the clip", {P(100, 0), P(110, 0), P(100, 10)}},
        {"a vertical sliver of no width", {P(5, 0), P(5, 10), P(5, 20)}},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(Draw(kClip, r.v).empty());
    }
    EXPECT_TRUE(Draw(IntRect(), {P(0, 0), P(10, 0), P(0, 10)}).empty());
}

/// The covering rule worked out per row from the triangle itself: where the clockwise triangle
/// meets row y in [xmin, xmax], the pixels ceil(xmin) <= x < ceil(xmax), for top <= y < bottom;
/// nothing for any other triangle.
std::vector<Call> CoveredByRule(IntRect const& clip, std::vector<P> const& v)
{
    int64_t const cross = static_cast<int64_t>(v[1].x - v[0].x) * (v[2].y - v[0].y) -
                          static_cast<int64_t>(v[1].y - v[0].y) * (v[2].x - v[0].x);
    std::vector<Call> calls;
    if (cross <= 0)
        return calls;
    auto ceilDiv = [](int64_t p, int64_t q) { return p >= 0 ? (p + q - 1) / q : -(-p / q); }; // q > 0
    int const top = std::min({v[0].y, v[1].y, v[2].y}), bottom = std::max({v[0].y, v[1].y, v[2].y});
    for (int y = std::max(top, clip.y0); y < std::min(bottom, clip.y1); ++y)
    {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int k = 0; k < 3; ++k)
        {
            P a = v[k], b = v[(k + 1) % 3];
            if (a.y > b.y)
                std::swap(a, b);
            if (y < a.y || y > b.y || a.y == b.y)
                continue;
            int64_t const x = a.x + ceilDiv(static_cast<int64_t>(y - a.y) * (b.x - a.x), b.y - a.y);
            // Exact: ceil of a.x + (y - a.y) dx / dy, as a.x is whole.
            lo = std::min(lo, x), hi = std::max(hi, x);
        }
        for (int64_t x = std::max<int64_t>(lo, clip.x0); x < std::min<int64_t>(hi, clip.x1); ++x)
            calls.push_back(Call{static_cast<int>(x), y, 0, 0});
    }
    return calls;
}

TEST(StrokeRasterizer, EveryTriangleCoversWhatTheRuleGivesAndOnlyClockwiseOnesCoverAnything)
{
    // Small coordinates so that most triangles are thin, collinear or share a vertex, as the
    // sub-pixel triangles of a stroke drawn far below its analysis size are.
    std::mt19937 random(84);
    std::uniform_int_distribution<int> coordinate(-3, 12);
    IntRect const clip(0, 0, 9, 9);
    int drawn = 0, empty = 0;
    for (int i = 0; i < 20000; ++i)
    {
        std::vector<P> const v = {P(coordinate(random), coordinate(random)),
                                  P(coordinate(random), coordinate(random)),
                                  P(coordinate(random), coordinate(random))};
        std::vector<P> const backwards(v.rbegin(), v.rend());
        std::vector<Call> const expected = CoveredByRule(clip, v);
        SCOPED_TRACE(testing::Message() << "(" << v[0].x << ", " << v[0].y << ") (" << v[1].x << ", "
                                        << v[1].y << ") (" << v[2].x << ", " << v[2].y << ")");
        ASSERT_EQ(Draw(clip, v), expected);
        ASSERT_EQ(Draw(clip, backwards, {}, true), expected);
        (expected.empty() ? empty : drawn) += 1;
    }
    // Both kinds are well represented.
    EXPECT_GT(drawn, 4000);
    EXPECT_GT(empty, 4000);
}

TEST(StrokeRasterizer, TextureCoordinatesAreExactAtTheUpperVertexAndStepAlongSpans)
{
    // u runs 0 -> 10 texels across 10 pixels on row 0, v 0 -> 5 down 10 rows.
    std::vector<Call> const calls = Draw(kClip, {P(0, 0), P(10, 0), P(0, 10)}, {P(0, 0), P(10, 0), P(0, 5)});
    ASSERT_EQ(calls.size(), 55u);
    EXPECT_EQ(calls[0], (Call{0, 0, 0, 0}));
    EXPECT_EQ(calls[3], (Call{3, 0, 3 * 65536, 0}));
    EXPECT_EQ(calls[10], (Call{0, 1, 0, 32768})); // first pixel of row 1: v = 0.5 texel, not offset by half
    std::vector<Call> const shifted =
        Draw(kClip, {P(0, 0), P(10, 0), P(0, 10)}, {P(7, 3), P(17, 3), P(7, 8)});
    EXPECT_EQ(shifted[0], (Call{0, 0, 7 * 65536, 3 * 65536}));
}

TEST(StrokeRasterizer, AStripOfTwoTrianglesCoversItsRectangleOnce)
{
    // B, A, B, A along a band going right, as the stroke renderer emits it.
    std::vector<P> const strip = {P(2, 14), P(2, 4), P(40, 14), P(40, 4)};
    std::vector<P> const uv = {P(0, 9), P(0, 0), P(63, 9), P(63, 0)};
    StrokeRasterizer r(kClip);
    Recorder rec;
    r.RasterizeTriangle(rec, 3, strip.data(), uv.data());
    r.RasterizeTriangleReversed(rec, 3, strip.data() + 1, uv.data() + 1);
    std::map<std::pair<int, int>, int> count;
    for (auto const& c : rec.calls)
        ++count[{c.x, c.y}];
    EXPECT_EQ(count.size(), 38u * 10u);
    for (auto const& e : count)
    {
        EXPECT_EQ(e.second, 1) << e.first.first << ", " << e.first.second;
        EXPECT_TRUE(e.first.first >= 2 && e.first.first < 40 && e.first.second >= 4 && e.first.second < 14);
    }
}

/// Clipping only drops pixels: what a clipped draw hands over is exactly the unclipped draw's
/// calls inside the clip, texture positions included (spans starting left of the clip are
/// advanced, rows above it skipped at once).
TEST(StrokeRasterizer, ClippedDrawIsTheUnclippedDrawCutToTheClip)
{
    uint32_t state = 99;
    auto next = [&state](int lo, int hi)
    {
        state = state * 1664525u + 1013904223u;
        return lo + static_cast<int>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    IntRect const everything(-1000, -1000, 1000, 1000);
    IntRect const clips[] = {IntRect(10, 10, 30, 30), IntRect(-5, 20, 7, 60), IntRect(0, -3, 64, 2),
                             IntRect(25, 25, 26, 26)};
    int drawn = 0;
    for (int t = 0; t < 300; ++t)
    {
        std::vector<P> v = {P(next(-20, 60), next(-20, 60)), P(next(-20, 60), next(-20, 60)),
                            P(next(-20, 60), next(-20, 60))};
        std::vector<P> uv = {P(next(0, 63), next(0, 63)), P(next(0, 63), next(0, 63)),
                             P(next(0, 63), next(0, 63))};
        bool const reversed = next(0, 1) == 1;
        std::vector<Call> const all = Draw(everything, v, uv, reversed);
        for (IntRect const& clip : clips)
        {
            std::vector<Call> expected;
            for (Call const& c : all)
                if (clip.Contains(c.x, c.y))
                    expected.push_back(c);
            ASSERT_EQ(Draw(clip, v, uv, reversed), expected) << "triangle " << t;
            drawn += static_cast<int>(expected.size());
        }
    }
    EXPECT_GT(drawn, 1000);
}

TEST(StrokeRasterizer, CoordinatesBeyondTheFixedPointRangeDrawCorrectly)
{
    // A tile of a wide panorama at x = 40 000 gets the same pixels as the same geometry at 0.
    std::vector<P> const v = {P(3, 1), P(17, 6), P(12, 22)};
    std::vector<P> const uv = {P(0, 0), P(30, 0), P(30, 9)};
    std::vector<Call> const home = Draw(IntRect(0, 0, 20, 20), v, uv);
    ASSERT_FALSE(home.empty());
    for (P const offset : {P(40000, 0), P(0, 70000), P(-1000000, 3000000)})
    {
        SCOPED_TRACE(testing::Message() << offset.x << ", " << offset.y);
        std::vector<P> moved;
        for (P const& p : v)
            moved.push_back(p + offset);
        std::vector<Call> calls = Draw(IntRect(0, 0, 20, 20).OffsetEx(offset), moved, uv);
        for (Call& c : calls)
            c.x -= offset.x, c.y -= offset.y;
        EXPECT_EQ(calls, home);
    }

    // Edges reaching a billion pixels out: the right edge runs along the diagonal x = y, so row
    // y of the clip holds exactly y pixels, with no overflow and no row-by-row walk from -1e9.
    int const M = 1000000000;
    std::vector<Call> const big = Draw(IntRect(0, 0, 100, 100), {P(-M, -M), P(M, M), P(-M, M)});
    ASSERT_EQ(big.size(), 4950u);
    size_t i = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < y; ++x, ++i)
            ASSERT_EQ(big[i], (Call{x, y, 0, 0}));
}

TEST(StrokeRasterizer, UnrepresentableCoordinatesAreRefused)
{
    int const huge = std::numeric_limits<int>::max();
    EXPECT_TRUE(Draw(kClip, {P(0, 0), P(huge, 0), P(0, 10)}).empty());
    EXPECT_TRUE(Draw(kClip, {P(0, std::numeric_limits<int>::min()), P(10, 0), P(0, 10)}).empty());
    // Texture positions must fit 16.16: each coordinate and each difference.
    EXPECT_TRUE(Draw(kClip, {P(0, 0), P(10, 0), P(0, 10)}, {P(0, 0), P(40000, 0), P(0, 0)}).empty());
    EXPECT_TRUE(Draw(kClip, {P(0, 0), P(10, 0), P(0, 10)}, {P(-20000, 0), P(20000, 0), P(0, 0)}).empty());
    EXPECT_EQ(
        Draw(kClip, {P(0, 0), P(10, 0), P(0, 10)}, {P(32767, -32767), P(32767, -32767), P(0, 0)}).size(),
        55u);
}

/// Records how the rows reach the operation: each ApplySpans call's spans.
class BatchRecorder final : public IRasterizerOperation
{
public:
    std::vector<std::vector<RasterSpan>> batches;
    void Apply(Vector2<fixdec> const&, Vector2<int> const&) override {}
    void ApplySpans(RasterSpan const* spans, int count) override
    {
        batches.emplace_back(spans, spans + count);
    }
};

TEST(StrokeRasterizer, RowsReachTheOperationInOrderInBatchesOfAtMostTheLimit)
{
    // The right triangle of side n covers rows 0 to n - 1, row y from x = 0 to n - y (its last row
    // one pixel), its texture position stepping by (1, 0) texel per pixel and (0, 1) per row.
    // Every row the clip keeps arrives once, in order, however many batches it takes: one that
    // fills up mid-triangle is handed over and the next begins, and the last, partial or not,
    // is handed over whether the triangle ends inside the clip or runs past its bottom.
    int const n0 = StrokeRasterizer::kSpanBatch;
    struct Case
    {
        char const* what;
        int side;
        IntRect clip;
    };
    std::vector<Case> const cases = {
        {"a few rows", 3, kClip},
        {"exactly one batch", n0, kClip},
        {"one row more than a batch", n0 + 1, kClip},
        {"two and a half batches", 2 * n0 + n0 / 2, IntRect(0, 0, 200, 200)},
        {"cut by the clip's bottom mid-batch", 3 * n0, IntRect(0, 0, 200, n0 + 5)},
        {"cut by the clip's top", 3 * n0, IntRect(0, n0 - 3, 200, 200)},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        int const n = c.side;
        StrokeRasterizer r(c.clip);
        BatchRecorder rec;
        std::vector<P> const v = {P(0, 0), P(n, 0), P(0, n)};
        std::vector<P> const uv = {P(0, 0), P(n, 0), P(0, n)};
        r.RasterizeTriangle(rec, 3, v.data(), uv.data());
        std::vector<RasterSpan> rows;
        for (size_t b = 0; b < rec.batches.size(); ++b)
        {
            ASSERT_FALSE(rec.batches[b].empty()) << "batch " << b;
            ASSERT_LE(rec.batches[b].size(), static_cast<size_t>(n0)) << "batch " << b;
            if (b + 1 < rec.batches.size())
            {
                EXPECT_EQ(rec.batches[b].size(), static_cast<size_t>(n0)) << "batch " << b;
            }
            rows.insert(rows.end(), rec.batches[b].begin(), rec.batches[b].end());
        }
        int const first = std::max(0, c.clip.y0), end = std::min(n, c.clip.y1);
        ASSERT_EQ(rows.size(), static_cast<size_t>(end - first));
        for (int y = first; y < end; ++y)
        {
            RasterSpan const& s = rows[static_cast<size_t>(y - first)];
            SCOPED_TRACE(testing::Message() << "row " << y);
            EXPECT_EQ(s.y, y);
            EXPECT_EQ(s.x0, 0);
            EXPECT_EQ(s.x1, n - y);
            EXPECT_EQ(s.u, 0);
            EXPECT_EQ(s.v, y << 16);
            EXPECT_EQ(s.du, 1 << 16);
            EXPECT_EQ(s.dv, 0);
        }
    }
}

/// Logs which operation received which rows, in the order they arrive.
class SharedLog final : public IRasterizerOperation
{
public:
    SharedLog(std::vector<std::pair<int, int>>& log_, int id_) : log(log_), id(id_) {}
    void Apply(Vector2<fixdec> const&, Vector2<int> const&) override {}
    void ApplySpans(RasterSpan const* spans, int count) override
    {
        for (int i = 0; i < count; ++i)
            log.emplace_back(id, spans[i].y);
        ++calls;
    }
    std::vector<std::pair<int, int>>& log;
    int id;
    int calls = 0;
};

TEST(StrokeRasterizer, QueuedTrianglesReachTheirOperationsInDrawingOrder)
{
    // Rows of queued triangles may wait for later ones of the same operation, but never for
    // another operation's, and all of them arrive by the hand-over: the order of rows is the
    // order of drawing, the same as each triangle drawn at once.
    std::vector<std::pair<int, int>> log, expected;
    SharedLog a(log, 1), b(log, 2);
    StrokeRasterizer r(kClip);
    auto triangle = [](int top, int side) {
        return std::vector<P>{P(0, top), P(side, top), P(0, top + side)};
    };
    struct Step
    {
        SharedLog* op;
        int top, side;
    };
    std::vector<Step> const steps = {{&a, 0, 3}, {&a, 10, 2}, {&b, 20, 4}, {&a, 30, 5}, {&a, 40, 40}};
    for (Step const& step : steps)
    {
        std::vector<P> const v = triangle(step.top, step.side);
        r.QueueTriangle(*step.op, 3, v.data(), v.data());
        for (int y = step.top; y < std::min(step.top + step.side, kClip.y1); ++y)
            expected.emplace_back(step.op->id, y);
    }
    r.HandOver();
    EXPECT_EQ(log, expected);
    // The first two of a share one call, as do the fourth and the start of the fifth.
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(a.calls, 1 + (5 + 40 + StrokeRasterizer::kSpanBatch - 1) / StrokeRasterizer::kSpanBatch);
    r.HandOver();
    EXPECT_EQ(log, expected);
}

TEST(StrokeRasterizer, KeepsTheStripCapacityItReserved)
{
    StrokeRasterizer r(kClip);
    EXPECT_GE(r.stripVertices.capacity(), 10u);
    EXPECT_GE(r.stripTextureCoordinates.capacity(), 10u);
    EXPECT_EQ(r.clip, kClip);
}

// ---- Pixel drawers and the rectangle walker ---------------------------------------------------

class DrawLog final : public JzRasterize::IDrawPixel
{
public:
    std::vector<std::tuple<int, int, double>> calls;
    void DrawPixel(Vector2<int> const& xy, double coverage) override
    {
        calls.emplace_back(xy.x, xy.y, coverage);
    }
};

TEST(MaxDrawer, FlushesEachPixelOnceWithItsGreatestCoverageInRowOrder)
{
    DrawLog log;
    {
        JzRasterize::MaxDrawer max(log);
        max.DrawPixel(P(4, 4), 0.3);
        max.DrawPixel(P(4, 4), 0.7);
        max.DrawPixel(P(4, 4), 0.5);
        max.DrawPixel(P(5, 2), 0.1);
        max.DrawPixel(P(1, 3), 0.2);
        max.DrawPixel(P(9, 1), 0.4);
        max.DrawPixel(P(9, 1), std::nan(""));
        EXPECT_TRUE(log.calls.empty());
    }
    std::vector<std::tuple<int, int, double>> const expected = {
        {9, 1, 0.4}, {5, 2, 0.1}, {1, 3, 0.2}, {4, 4, 0.7}};
    EXPECT_EQ(log.calls, expected);

    DrawLog none;
    {
        JzRasterize::MaxDrawer unused(none);
    }
    EXPECT_TRUE(none.calls.empty());
}

using testprogress::RecordingSink;

TEST(RectIterator, WalksRowsLeftToRightAndReportsEachRow)
{
    RecordingSink progress;
    RectIteratorLeftToRightTopToBottom it;
    it.Start(IntRect(5, 7, 8, 9), progress, 0.0, 1.0);
    std::vector<P> visited;
    std::vector<bool> rowStarts;
    for (; it.Iterating(); it++)
    {
        visited.push_back(it.position);
        rowStarts.push_back(it.AtRowStart());
    }
    EXPECT_EQ(visited, (std::vector<P>{P(5, 7), P(6, 7), P(7, 7), P(5, 8), P(6, 8), P(7, 8)}));
    EXPECT_EQ(rowStarts, (std::vector<bool>{true, false, false, true, false, false}));
    EXPECT_EQ(progress.values, (std::vector<double>{0.5, 1.0}));

    RectIteratorLeftToRightTopToBottom quiet;
    quiet.Start(IntRect(0, 0, 2, 2), NoProgress(), 0.0, 1.0);
    int n = 0;
    for (; quiet.Iterating(); quiet++)
        ++n;
    EXPECT_EQ(n, 4);
}

TEST(RectIterator, EmptyRectangleEndsAtOnce)
{
    RectIteratorLeftToRightTopToBottom it;
    it.Start(IntRect(3, 3, 3, 10), NoProgress(), 0.0, 1.0);
    EXPECT_FALSE(it.Iterating());
    it.Start(IntRect(0, 0, 1, 1), NoProgress(), 0.0, 1.0);
    EXPECT_TRUE(it.Iterating());
    it.Start(IntRect(5, 5, 4, 9), NoProgress(), 0.0, 1.0);
    EXPECT_FALSE(it.Iterating());
}

} // namespace
