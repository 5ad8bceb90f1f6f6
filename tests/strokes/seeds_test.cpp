#include "imaging/core/AbortTester.h"
#include "imaging/core/ImageImpl.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/seeds/AccelerationGrid.h"
#include "strokes/seeds/GeneratorJump.h"
#include "strokes/seeds/PoissonDiskSampler.h"
#include "strokes/seeds/SeedPoints.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <QThreadPool>
#include <algorithm>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <vector>

// Every member of the image template has to compile for the grid's bin records.
template class SingleChannelImage<AccelerationGrid::Bin>;

namespace
{

using V2 = Vector2<double>;
using Points = std::vector<V2>;
using testprogress::RecordingSink;

double Dist2(V2 const& a, V2 const& b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// The nearest of the nine periodic copies, written independently of the grid.
double TorusDist2(V2 const& a, V2 const& b, double W, double H)
{
    double best = INFINITY;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
        {
            double const dx = a.x - b.x + i * W, dy = a.y - b.y + j * H;
            best = std::min(best, dx * dx + dy * dy);
        }
    return best;
}

using testabort::AbortAtCall;
using testabort::CountingTester;

AbortTester const& kNoAbort = NeverAborted();

// ---- Generator jumps -----------------------------------------------------------------

TEST(GeneratorJumpTest, StepsOfOneDrawCountTheGeneratorsSteps)
{
    EXPECT_EQ(StepsOfOneDraw([](RandomGenerator&) {}), 0);
    EXPECT_EQ(StepsOfOneDraw([](RandomGenerator& g) { g.NextFloat(); }), 1);
    EXPECT_EQ(StepsOfOneDraw([](RandomGenerator& g) { g.NextVector(Vector2<int>(3, 4)); }), 2);
    EXPECT_EQ(StepsOfOneDraw(
                  [](RandomGenerator& g)
                  {
                      for (int i = 0; i < 7; ++i)
                          g.NextDouble();
                  }),
              7);
    EXPECT_EQ(StepsOfOneDraw(
                  [](RandomGenerator& g)
                  {
                      for (int i = 0; i < 9; ++i)
                          g.Next();
                  },
                  8),
              -1);
}

// ---- Acceleration grid ---------------------------------------------------------------

TEST(AccelerationGridTest, CellSideFactorsAndPointsPerCellClamp)
{
    EXPECT_DOUBLE_EQ(AccelerationGrid::SearchRadiusFactor(1), std::sqrt(0.5) - 0.00001);
    EXPECT_DOUBLE_EQ(AccelerationGrid::SearchRadiusFactor(2), std::cos(M_PI / 12) - 0.00001);
    EXPECT_EQ(AccelerationGrid::SearchRadiusFactor(3), 0.99999);
    EXPECT_DOUBLE_EQ(AccelerationGrid::SearchRadiusFactor(4), std::sqrt(2.0) - 0.00001);
    EXPECT_DOUBLE_EQ(AccelerationGrid::SearchRadiusFactor(6), std::sqrt(3.0) - 0.00001);

    struct Row
    {
        char const* name;
        int k;
        int stored;
    } const rows[] = {{"zero becomes one", 0, 1},
                      {"negative becomes one", -3, 1},
                      {"four stays", 4, 4},
                      {"nine becomes eight", 9, 8}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        AccelerationGridNonTilable grid(IntRect(0, 0, 10, 10), row.k, 1.0);
        EXPECT_EQ(grid.PointsPerCell(), row.stored);
        EXPECT_DOUBLE_EQ(grid.CellWidth(), AccelerationGrid::SearchRadiusFactor(row.stored));
    }
}

TEST(AccelerationGridTest, NonTilableCellsCoverTheDomainPlusOne)
{
    AccelerationGridNonTilable grid(IntRect(-5, -3, 7, 4), 1, 2.0);
    double const side = 2.0 * AccelerationGrid::SearchRadiusFactor(1);
    EXPECT_EQ(grid.BinRect(), IntRect(int(std::floor(-5 / side)), int(std::floor(-3 / side)),
                                      int(std::floor(7 / side)) + 1, int(std::floor(4 / side)) + 1));
    EXPECT_EQ(grid.CellOf(V2(-0.1, 0.1)), Vector2<int>(-1, 0));
}

TEST(AccelerationGridTest, TilableCellsDivideThePeriodExactly)
{
    AccelerationGridTilable grid(IntRect(10, 20, 110, 70), 1, 3.0);
    double const side = 3.0 * AccelerationGrid::SearchRadiusFactor(1);
    EXPECT_EQ(grid.Columns(), int(std::ceil(100 / side)));
    EXPECT_EQ(grid.Rows(), int(std::ceil(50 / side)));
    EXPECT_EQ(grid.BinRect(), IntRect(0, 0, grid.Columns(), grid.Rows()));
    EXPECT_DOUBLE_EQ(grid.CellWidth() * grid.Columns(), 100.0);
    EXPECT_DOUBLE_EQ(grid.CellHeight() * grid.Rows(), 50.0);
    EXPECT_LE(grid.CellWidth(), side);
    EXPECT_EQ(grid.CellOf(V2(10.0, 20.0)), Vector2<int>(0, 0));
    EXPECT_EQ(grid.CellOf(V2(9.9, 69.9)), Vector2<int>(-1, grid.Rows() - 1));
}

TEST(AccelerationGridTest, ExactlyTheSpacingAwayIsNotANeighbour)
{
    for (bool tilable : {false, true})
    {
        SCOPED_TRACE(tilable ? "tilable" : "not tilable");
        std::unique_ptr<AccelerationGrid> grid;
        IntRect const domain(0, 0, 100, 100);
        if (tilable)
            grid = std::make_unique<AccelerationGridTilable>(domain, 1, 4.0);
        else
            grid = std::make_unique<AccelerationGridNonTilable>(domain, 1, 4.0);
        ASSERT_TRUE(grid->InsertIfFree(V2(50, 50)));
        EXPECT_FALSE(grid->HasPointWithinRadius(V2(54, 50)));
        EXPECT_TRUE(grid->HasPointWithinRadius(V2(54 - 0.000001, 50)));
        EXPECT_TRUE(grid->InsertIfFree(V2(50, 54)));
        EXPECT_FALSE(grid->InsertIfFree(V2(50, 57.999999)));
        EXPECT_TRUE(grid->Contains(V2(50, 54)));
        EXPECT_FALSE(grid->Contains(V2(50, 57.999999)));
        EXPECT_GT(grid->DistanceTests(), 0);
        if (tilable)
        {
            // Across the seam the nearest copy decides, with the same tie.
            ASSERT_TRUE(grid->InsertIfFree(V2(1, 20)));
            EXPECT_FALSE(grid->HasPointWithinRadius(V2(97, 20)));
            EXPECT_TRUE(grid->HasPointWithinRadius(V2(97.000001, 20)));
            ASSERT_TRUE(grid->InsertIfFree(V2(30, 1)));
            EXPECT_FALSE(grid->HasPointWithinRadius(V2(30, 97)));
            EXPECT_TRUE(grid->HasPointWithinRadius(V2(30, 97.000001)));
        }
    }
}

// Random points and random queries against a brute-force search over everything stored, for
// both variants and several points-per-cell counts.
TEST(AccelerationGridTest, AnswersLikeABruteForceSearch)
{
    struct Row
    {
        char const* name;
        bool tilable;
        int k;
        double r;
        IntRect domain;
    } const rows[] = {
        {"non-tilable, one per cell", false, 1, 3.0, IntRect(-20, 5, 60, 45)},
        {"non-tilable, two per cell", false, 2, 2.5, IntRect(0, 0, 50, 50)},
        {"non-tilable, four per cell", false, 4, 4.0, IntRect(-30, -30, 30, 30)},
        {"non-tilable, eight per cell", false, 8, 2.0, IntRect(0, 0, 40, 30)},
        {"tilable, one per cell", true, 1, 3.0, IntRect(-20, 5, 60, 45)},
        {"tilable, three per cell", true, 3, 5.0, IntRect(0, 0, 37, 23)},
        {"tilable, spacing near half the period", true, 1, 9.0, IntRect(0, 0, 20, 20)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<AccelerationGrid> grid;
        if (row.tilable)
            grid = std::make_unique<AccelerationGridTilable>(row.domain, row.k, row.r);
        else
            grid = std::make_unique<AccelerationGridNonTilable>(row.domain, row.k, row.r);
        double const W = row.domain.Width(), H = row.domain.Height();
        auto dist2 = [&](V2 const& a, V2 const& b)
        { return row.tilable ? TorusDist2(a, b, W, H) : Dist2(a, b); };

        RandomGenerator random(77);
        Points stored;
        for (int i = 0; i < 3000; ++i)
        {
            V2 const p(random.NextDouble(row.domain.x0, row.domain.x1),
                       random.NextDouble(row.domain.y0, row.domain.y1));
            bool near = false;
            for (V2 const& q : stored)
                near = near || dist2(p, q) < row.r * row.r;
            ASSERT_EQ(grid->HasPointWithinRadius(p), near) << "query " << i;
            // Insert only what a brute force would accept, so both sides see the same set.
            if (!near)
            {
                ASSERT_TRUE(grid->InsertIfFree(p));
                stored.push_back(p);
            }
        }
        EXPECT_GE(stored.size(), 3u);
        // Probes just outside the domain see the grid's edge cells (and, tilable, the far side).
        for (int i = 0; i < 500; ++i)
        {
            V2 const p(random.NextDouble(row.domain.x0 - 2, row.domain.x1 + 2),
                       random.NextDouble(row.domain.y0 - 2, row.domain.y1 + 2));
            bool near = false;
            for (V2 const& q : stored)
                near = near || dist2(p, q) < row.r * row.r;
            ASSERT_EQ(grid->HasPointWithinRadius(p), near) << "edge probe " << i;
        }
        Points all;
        grid->GetAllPoints(all, 1.0);
        EXPECT_EQ(all.size(), stored.size());
        std::vector<V2> neighbours;
        grid->GetNeighbors(stored[0], 3 * row.r, neighbours, true);
        size_t expected = 0;
        for (V2 const& q : stored)
            expected += (q != stored[0] && dist2(stored[0], q) < 9 * row.r * row.r) ? 1 : 0;
        EXPECT_EQ(neighbours.size(), expected);
    }
}

// The tilable grid folds a query's cells into the period the way IntRect::WrapInTile does: the
// same bins, piece by piece, each row by row.
TEST(AccelerationGridTest, TilableQueriesVisitTheBinsOfTheWrappedPieces)
{
    AccelerationGridTilable grid(IntRect(-13, 7, 40, 50), 1, 2.5);
    int const nx = grid.Columns();
    std::vector<AccelerationGrid::Bin*> origin;
    grid.BinsInBox(DoubleRect(-12.9, 7.1, -12.8, 7.2), origin);
    ASSERT_EQ(origin.size(), 1u);
    RandomGenerator random(3);
    for (int i = 0; i < 400; ++i)
    {
        double const x = random.NextDouble(-30, 60), y = random.NextDouble(-10, 70);
        double const w = random.NextDouble(0.1, i % 10 == 0 ? 80.0 : 8.0), h = random.NextDouble(0.1, 8.0);
        DoubleRect const box(x, y, x + w, y + h);
        std::vector<AccelerationGrid::Bin*> bins;
        grid.BinsInBox(box, bins);
        Vector2<int> const a = grid.CellOf(V2(box.x0, box.y0)), b = grid.CellOf(V2(box.x1, box.y1));
        std::vector<Vector2<int>> expected;
        for (IntRect const& piece : IntRect(a.x, a.y, b.x + 1, b.y + 1).WrapInTile(grid.BinRect()))
            for (int cy = piece.y0; cy < piece.y1; ++cy)
                for (int cx = piece.x0; cx < piece.x1; ++cx)
                    expected.push_back(Vector2<int>(cx, cy));
        ASSERT_EQ(bins.size(), expected.size()) << "box " << i;
        for (size_t k = 0; k < bins.size(); ++k)
        {
            ptrdiff_t const index = bins[k] - origin[0];
            ASSERT_EQ(Vector2<int>(int(index % nx), int(index / nx)), expected[k])
                << "box " << i << " bin " << k;
        }
    }
}

TEST(AccelerationGridTest, TilableSpacingHoldsAcrossOppositeEdges)
{
    AccelerationGridTilable grid(IntRect(0, 0, 50, 40), 1, 4.0);
    ASSERT_TRUE(grid.InsertIfFree(V2(49.5, 39.5)));
    EXPECT_TRUE(grid.HasPointWithinRadius(V2(1.0, 1.0)));   // across the corner
    EXPECT_TRUE(grid.HasPointWithinRadius(V2(2.0, 39.5)));  // across the left/right seam
    EXPECT_FALSE(grid.HasPointWithinRadius(V2(3.5, 39.5))); // exactly 4 away through the seam
    EXPECT_EQ(grid.Difference(V2(1.0, 1.0), V2(49.5, 39.5)), V2(1.5, 1.5));
    AccelerationGridNonTilable flat(IntRect(0, 0, 50, 40), 1, 4.0);
    ASSERT_TRUE(flat.InsertIfFree(V2(49.5, 39.5)));
    EXPECT_FALSE(flat.HasPointWithinRadius(V2(1.0, 1.0)));
}

// Points outside the domain cannot crowd a bin or land outside the grid: a tilable grid folds
// them into the period, where copies two periods apart are not neighbours, and a bin takes at
// most eight of them; a non-tilable grid refuses points that have no cell.
TEST(AccelerationGridTest, PointsOutsideTheDomainNeverOverfillABin)
{
    AccelerationGridTilable grid(IntRect(0, 0, 100, 100), 1, 1.0);
    int accepted = 0;
    for (int i = 0; i < 20; ++i)
        accepted += grid.InsertIfFree(V2(0.5 + 200.0 * i, 0.5)) ? 1 : 0;
    EXPECT_EQ(accepted, 8);
    Points all;
    grid.GetAllPoints(all, 1.0);
    EXPECT_EQ(all.size(), 8u);

    AccelerationGridNonTilable flat(IntRect(0, 0, 10, 10), 1, 1.0);
    EXPECT_FALSE(flat.InsertIfFree(V2(1e6, 1e6)));
    EXPECT_FALSE(flat.InsertIfFree(V2(NAN, 2.0)));
    EXPECT_FALSE(flat.Contains(V2(1e6, 1e6)));
    EXPECT_TRUE(flat.InsertIfFree(V2(5, 5)));
}

TEST(AccelerationGridTest, GetAllPointsIsRowMajorAndScaled)
{
    AccelerationGridNonTilable grid(IntRect(0, 0, 20, 20), 1, 2.0);
    ASSERT_TRUE(grid.InsertIfFree(V2(15, 1)));
    ASSERT_TRUE(grid.InsertIfFree(V2(1, 15)));
    ASSERT_TRUE(grid.InsertIfFree(V2(1, 1)));
    ASSERT_TRUE(grid.InsertIfFree(V2(8, 1)));
    Points out{V2(-1, -1)};
    grid.GetAllPoints(out, 2.0);
    ASSERT_EQ(out.size(), 5u); // appended after what was there
    EXPECT_EQ(out[1], V2(0.5, 0.5));
    EXPECT_EQ(out[2], V2(4, 0.5));
    EXPECT_EQ(out[3], V2(7.5, 0.5));
    EXPECT_EQ(out[4], V2(0.5, 7.5));
    grid.Clear();
    out.clear();
    grid.GetAllPoints(out, 1.0);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(grid.HasPointWithinRadius(V2(1, 1)));
}

TEST(AccelerationGridTest, BadSpacingsAndHugeGridsAreRefused)
{
    EXPECT_THROW(AccelerationGridNonTilable(IntRect(0, 0, 10, 10), 1, 0.0), std::invalid_argument);
    EXPECT_THROW(AccelerationGridNonTilable(IntRect(0, 0, 10, 10), 1, -1.0), std::invalid_argument);
    EXPECT_THROW(AccelerationGridTilable(IntRect(0, 0, 10, 10), 1, NAN), std::invalid_argument);
    EXPECT_THROW(AccelerationGridTilable(IntRect(0, 0, 0, 10), 1, 1.0), std::invalid_argument);
    EXPECT_THROW(AccelerationGridNonTilable(IntRect(0, 0, 100000, 100000), 1, 0.01), std::length_error);
    EXPECT_THROW(AccelerationGridNonTilable(IntRect(INT_MIN, 0, INT_MAX, 10), 1, 1e-3),
                 std::invalid_argument);
}

// ---- Dart throwing ------------------------------------------------------------------

TEST(PoissonDiskSamplerTest, TilableRunKeepsItsSpacingOnTheTorus)
{
    PoissonDiskSampler sampler;
    IntRect const tile(-7, -7, 60, 60);
    sampler.Initialize(11, tile, true, 1, 3.0);
    EXPECT_EQ(sampler.OuterRect(), tile);
    RecordingSink sink;
    int const inside = sampler.ThrowDarts(kNoAbort, sink, 2, 0.0, 1.0, 1.48);
    Points points;
    sampler.GetPoints(points, 1.0);
    EXPECT_EQ(size_t(inside), points.size());
    int const target = int(std::ceil(67.0 * 67.0 / (9.0 * 1.48)));
    EXPECT_LE(int(points.size()), target);
    EXPECT_GT(int(points.size()), target / 2);
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_TRUE(tile.x0 <= points[i].x && points[i].x < tile.x1 && tile.y0 <= points[i].y &&
                    points[i].y < tile.y1);
        for (size_t j = i + 1; j < points.size(); ++j)
            ASSERT_GE(TorusDist2(points[i], points[j], 67, 67), 9.0);
    }
    for (size_t i = 1; i < sink.values.size(); ++i)
        EXPECT_LE(sink.values[i - 1], sink.values[i]);

    // The same seed gives the same run.
    PoissonDiskSampler again;
    again.Initialize(11, tile, true, 1, 3.0);
    again.ThrowDarts(kNoAbort, sink, 2, 0.0, 1.0, 1.48);
    Points same;
    again.GetPoints(same, 1.0);
    EXPECT_EQ(same, points);
}

TEST(PoissonDiskSamplerTest, NonTilableRunThrowsOverAMarginAndKeepsTheInside)
{
    PoissonDiskSampler sampler;
    IntRect const rect(10, 20, 70, 60);
    sampler.Initialize(5, rect, false, 1, 2.0);
    EXPECT_EQ(sampler.OuterRect(), rect.Expanded(5)); // ceil(2.5 x 2)
    RecordingSink sink;
    int const inside = sampler.ThrowDarts(kNoAbort, sink, 2, 0.0, 1.0, 1.48);
    Points kept, all;
    sampler.GetPoints(kept, 2.0);
    sampler.GetAllPoints(all, 1.0);
    EXPECT_EQ(size_t(inside), kept.size());
    EXPECT_GT(all.size(), kept.size());
    size_t counted = 0;
    for (V2 const& p : all)
    {
        bool const in = rect.x0 <= p.x && p.x < rect.x1 && rect.y0 <= p.y && p.y < rect.y1;
        if (in)
        {
            ASSERT_LT(counted, kept.size());
            EXPECT_EQ(kept[counted], V2(p.x * 0.5, p.y * 0.5)); // filtered before scaling
            ++counted;
        }
    }
    EXPECT_EQ(counted, kept.size());
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            ASSERT_GE(Dist2(all[i], all[j]), 4.0);
}

TEST(PoissonDiskSamplerTest, SpacingIsLoweredToAFifthOfASmallTile)
{
    PoissonDiskSampler sampler;
    sampler.Initialize(1, IntRect(0, 0, 10, 12), true, 1, 3.0);
    EXPECT_DOUBLE_EQ(sampler.Spacing(), 2.0);
    sampler.Initialize(1, IntRect(0, 0, 10, 12), false, 1, 3.0);
    EXPECT_DOUBLE_EQ(sampler.Spacing(), 3.0);
}

TEST(PoissonDiskSamplerTest, FirstDartAlwaysLandsAndFailuresEndTheRunQuietly)
{
    PoissonDiskSampler sampler;
    // A target far above what fits: the run ends on a point that keeps failing.
    sampler.Initialize(3, IntRect(0, 0, 20, 20), true, 1, 2.0);
    RecordingSink sink;
    int const n = sampler.ThrowDarts(kNoAbort, sink, 0, 0.0, 1.0, 0.01);
    EXPECT_GE(n, 1);
    EXPECT_LT(n, int(std::ceil(400 / (4 * 0.01))));
    EXPECT_THROW(sampler.ThrowDarts(kNoAbort, sink, -1, 0.0, 1.0, 1.48), std::invalid_argument);
    EXPECT_THROW(sampler.ThrowDarts(kNoAbort, sink, 2, 0.0, 1.0, 0.0), std::invalid_argument);
    PoissonDiskSampler fresh;
    EXPECT_THROW(fresh.ThrowDarts(kNoAbort, sink, 2, 0.0, 1.0, 1.48), std::invalid_argument);
}

TEST(PoissonDiskSamplerTest, AbortIsPolledEveryThousandTries)
{
    PoissonDiskSampler sampler;
    sampler.Initialize(3, IntRect(0, 0, 400, 400), true, 1, 2.0);
    AbortAtCall abort(3);
    RecordingSink sink;
    EXPECT_THROW(sampler.ThrowDarts(abort, sink, 2, 0.0, 1.0, 1.48), RenderAbortException);
    EXPECT_EQ(abort.calls, 3);
    ASSERT_EQ(sink.values.size(), 2u); // reported at the first two polls, after points were placed
    EXPECT_GT(sink.values[1], sink.values[0]);
}

// ---- Seed points --------------------------------------------------------------------

TEST(SeedPointsTest, TileSideAndTileRectangle)
{
    struct Row
    {
        char const* name;
        double spacing;
        int side;
    } const rows[] = {{"tiny spacing gives the minimum", 0.45, 10},
                      {"just above", 0.46, 10},
                      {"ordinary", 2.0, 40},
                      {"fractional", 2.01, 41},
                      {"fifty", 50.0, 1000},
                      {"above fifty gives the maximum", 50.01, 1000}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SeedTileSide(row.spacing), row.side);
    }
    struct RectRow
    {
        char const* name;
        IntRect rect;
        IntRect tile;
    } const rects[] = {
        {"at the origin", IntRect(0, 0, 300, 200), IntRect(0, 0, 40, 40)},
        {"grown by a margin", IntRect(-6, -6, 306, 206), IntRect(-6, -6, 40, 40)},
        {"margin of a whole tile", IntRect(-40, -3, 306, 206), IntRect(-40, -3, 40, 40)},
        {"positive corner", IntRect(500, 300, 900, 600), IntRect(0, 0, 40, 40)},
        {"far negative corner", IntRect(-100000, -3, 0, 50), IntRect(0, -3, 40, 40)},
    };
    for (RectRow const& row : rects)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SeedTileRect(row.rect, 40), row.tile);
    }
}

TEST(SeedPointsTest, SameSeedAndRectangleGiveTheSamePointsInOrder)
{
    IntRect const rect(-8, -8, 508, 308);
    RecordingSink sink;
    Points a, b, c;
    int const n = GeneratePoissonDiskPoints(a, rect, 1234, kNoAbort, sink, 3.0);
    EXPECT_EQ(size_t(n), a.size());
    GeneratePoissonDiskPoints(b, rect, 1234, kNoAbort, sink, 3.0);
    EXPECT_EQ(a, b);
    GeneratePoissonDiskPoints(c, rect, 1235, kNoAbort, sink, 3.0);
    EXPECT_NE(a, c);
    for (V2 const& p : a)
        ASSERT_TRUE(rect.x0 <= p.x && p.x < rect.x1 && rect.y0 <= p.y && p.y < rect.y1);

    // Appends: earlier content stays in front.
    Points d{V2(1e9, 1e9)};
    int const total = GeneratePoissonDiskPoints(d, rect, 1234, kNoAbort, sink, 3.0);
    EXPECT_EQ(size_t(total), a.size() + 1);
    EXPECT_EQ(d[0], V2(1e9, 1e9));
    EXPECT_TRUE(std::equal(a.begin(), a.end(), d.begin() + 1));
}

// The five tiles are thrown side by side: however many threads take them, every tile lands
// where its seed puts it and the points come out in the same order.
TEST(SeedPointsTest, TheSamePointsForEveryPoolSize)
{
    int const pool = QThreadPool::globalInstance()->maxThreadCount();
    IntRect const rect(-7, -7, 420, 260);
    RecordingSink sink;
    Points reference;
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    GeneratePoissonDiskPoints(reference, rect, 4321, kNoAbort, sink, 2.5);
    for (int threads : {2, 3, 5, 8})
    {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        Points points;
        GeneratePoissonDiskPoints(points, rect, 4321, kNoAbort, sink, 2.5);
        EXPECT_EQ(points, reference);
    }
    QThreadPool::globalInstance()->setMaxThreadCount(pool);
    EXPECT_GT(reference.size(), 1000u);
}

// Copies that lie inside the rectangle are appended without testing their points: over the inside
// and at the borders (cut copies, a corner that is no tile corner) the points are those of one walk
// over the copies that tests every point, in its order.
TEST(SeedPointsTest, CopiesAreLaidLikeOneWalkTestingEveryPoint)
{
    struct Row
    {
        char const* name;
        IntRect rect;
        double spacing;
    } const rows[] = {{"grown by a margin", IntRect(-7, -7, 420, 260), 2.5},
                      {"positive corner", IntRect(33, 5, 301, 177), 1.7},
                      {"one tile exactly", IntRect(0, 0, 40, 40), 2.0}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        uint32_t const seed = 99;
        RecordingSink sink;
        Points points;
        GeneratePoissonDiskPoints(points, row.rect, seed, kNoAbort, sink, row.spacing);

        int const s = SeedTileSide(row.spacing);
        IntRect const T = SeedTileRect(row.rect, s);
        Points tiles[5];
        for (int i = 0; i < 5; ++i)
        {
            PoissonDiskSampler sampler;
            sampler.Initialize(int(uint32_t(i) + seed) % 1000, T, true, 1, row.spacing);
            sampler.ThrowDarts(kNoAbort, sink, 2, 0.0, 1.0, 1.48);
            sampler.GetPoints(tiles[i], 1.0);
        }
        IntRect const& R = row.rect;
        RandomGenerator chooser(static_cast<int>(seed));
        Points expected;
        for (int j = 0; j * T.Height() < R.Height(); ++j)
            for (int i = 0; i * T.Width() < R.Width(); ++i)
                for (V2 const& p : tiles[chooser.NextInt(0, 5)])
                {
                    V2 const q(p.x + double(T.Width() * i + R.x0), p.y + double(T.Height() * j + R.y0));
                    if (R.x0 <= q.x && q.x < R.x1 && R.y0 <= q.y && q.y < R.y1)
                        expected.push_back(q);
                }
        EXPECT_EQ(points, expected);
    }
}

// The partners are drawn in pieces on the pool and ahead of the swaps: lists shorter than, as long
// as and longer than the look-ahead, and of one piece, at a piece's edge and of several, all end as
// one walk swapping with each draw in turn leaves them, at every pool size.
TEST(SeedPointsTest, TheShuffleIsOneWalkOfSwapsWithOneDrawEach)
{
    for (int n : {0, 1, 2, 15, 16, 17, 33, 4096, 4097, 20000})
    {
        Points points;
        for (int i = 0; i < n; ++i)
            points.push_back(V2(i, -i));
        Points expected = points;
        RandomGenerator random(-77);
        for (int k = 0; k < n; ++k)
            std::swap(expected[size_t(k)], expected[size_t(random.NextInt(n))]);
        for (int threads : {1, 2, 5, 8})
        {
            SCOPED_TRACE(testing::Message() << n << " points, " << threads << " threads");
            allcores::PoolSize const pool(threads);
            Points shuffled = points;
            ShuffleSeedPoints(shuffled, -77);
            EXPECT_EQ(shuffled, expected);
        }
    }
}

// A rectangle exactly one tile at the origin is one cell: its points are the chosen tile,
// which is the dart run seeded (index + seed) mod 1000; seeds s and s + 1 share four tiles.
TEST(SeedPointsTest, OneCellShowsTheChosenTileOfTheSeed)
{
    double const r = 2.0;
    int const s = SeedTileSide(r);
    IntRect const cell(0, 0, s, s);
    for (uint32_t seed : {7u, 999u, 4294967295u})
    {
        SCOPED_TRACE(seed);
        RecordingSink sink;
        Points points;
        GeneratePoissonDiskPoints(points, cell, seed, kNoAbort, sink, r);
        int const chosen = RandomGenerator(int(seed)).NextInt(0, 5);
        PoissonDiskSampler sampler;
        sampler.Initialize(int(uint32_t(chosen) + seed) % 1000, cell, true, 1, r);
        sampler.ThrowDarts(kNoAbort, sink, 2, 0.0, 1.0, 1.48);
        Points tile;
        sampler.GetPoints(tile, 1.0);
        EXPECT_EQ(points, tile);
    }
}

// Cells of the same tile show the same pattern: over a large rectangle, the interior cells hold
// at most five distinct patterns, each spaced on the torus, so also across seams between copies.
TEST(SeedPointsTest, TilesRepeatPeriodicallyAndKeepTheirSpacing)
{
    double const r = 1.5;
    int const s = SeedTileSide(r); // 30
    IntRect const rect(0, 0, 12 * s, 9 * s);
    RecordingSink sink;
    Points points;
    GeneratePoissonDiskPoints(points, rect, 42, kNoAbort, sink, r);

    std::map<std::pair<int, int>, Points> cells;
    for (V2 const& p : points)
    {
        int const i = int(std::floor(p.x / s)), j = int(std::floor(p.y / s));
        cells[{i, j}].push_back(V2(p.x - i * s, p.y - j * s));
    }
    ASSERT_EQ(cells.size(), size_t(12 * 9));
    std::vector<Points> patterns;
    for (auto& cell : cells)
    {
        Points& pts = cell.second;
        std::sort(pts.begin(), pts.end(),
                  [](V2 const& a, V2 const& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        bool known = false;
        for (Points const& q : patterns)
        {
            if (q.size() != pts.size())
                continue;
            bool same = true;
            for (size_t k = 0; k < q.size() && same; ++k)
                same = std::abs(q[k].x - pts[k].x) < 1e-9 && std::abs(q[k].y - pts[k].y) < 1e-9;
            known = known || same;
        }
        if (!known)
            patterns.push_back(pts);
    }
    EXPECT_GE(patterns.size(), 2u);
    EXPECT_LE(patterns.size(), 5u);
    for (Points const& q : patterns)
        for (size_t a = 0; a < q.size(); ++a)
            for (size_t b = a + 1; b < q.size(); ++b)
                ASSERT_GE(TorusDist2(q[a], q[b], s, s), r * r);
    // Blue noise, not a sprinkle: about one point per 1.48 r^2 of area.
    double const density = double(points.size()) / (rect.Width() * double(rect.Height()));
    EXPECT_GT(density, 0.6 / (1.48 * r * r));
    EXPECT_LE(density, 1.0 / (1.48 * r * r) + 1e-9);
}

// With a margin n the tile spans s + n and its copies start at -n: the first copy reaches n
// before the rectangle, and the image itself (from 0) is always covered.
TEST(SeedPointsTest, MarginRectangleFollowsTheTileOfSidePlusMargin)
{
    double const r = 1.0;
    int const s = SeedTileSide(r); // 20
    int const n = 6;
    IntRect const rect(-n, -n, 200 + n, 100 + n);
    RecordingSink sink;
    Points points;
    GeneratePoissonDiskPoints(points, rect, 5, kNoAbort, sink, r);
    EXPECT_EQ(SeedTileRect(rect, s), IntRect(-n, -n, s, s));
    // Coverage: every 4 x 4 square of the image [0, 200) x [0, 100) holds a point, and so does
    // the left margin, which the first copy reaches.
    std::vector<int> hits(50 * 25, 0);
    int leftMargin = 0;
    for (V2 const& p : points)
    {
        if (p.x >= 0 && p.y >= 0 && p.x < 200 && p.y < 100)
            hits[int(p.y / 4) * 50 + int(p.x / 4)]++;
        if (p.x < 0)
            ++leftMargin;
    }
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 0), 0);
    EXPECT_GT(leftMargin, 0);
}

// The fault mended: a corner far from the origin (large, negative, or near the end of the int
// range) gets tiles of side s laid from the corner, covering the whole rectangle, and the same
// pattern relative to the corner wherever it lies.
TEST(SeedPointsTest, CornerFarFromTheOriginStillCoversTheRectangle)
{
    double const r = 2.0;
    int const w = 300, h = 180;
    RecordingSink sink;
    Points reference;
    GeneratePoissonDiskPoints(reference, IntRect(1000, 1000, 1000 + w, 1000 + h), 9, kNoAbort, sink, r);
    ASSERT_FALSE(reference.empty());

    struct Row
    {
        char const* name;
        int x0, y0;
    } const rows[] = {{"large positive", 250000, 40000},
                      {"far negative", -1000000, -300},
                      {"just beyond one tile", -41, -41},
                      {"mixed", -5000000, 77},
                      {"near the end of the int range", INT_MAX - w, INT_MAX - h},
                      {"near the start of the int range", INT_MIN, INT_MIN + 10}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        IntRect const rect(row.x0, row.y0, row.x0 + w, row.y0 + h);
        Points points;
        GeneratePoissonDiskPoints(points, rect, 9, kNoAbort, sink, r);
        ASSERT_EQ(points.size(), reference.size());
        for (size_t i = 0; i < points.size(); ++i)
        {
            ASSERT_NEAR(points[i].x - row.x0, reference[i].x - 1000, 1e-5);
            ASSERT_NEAR(points[i].y - row.y0, reference[i].y - 1000, 1e-5);
            ASSERT_TRUE(points[i].x >= rect.x0 && points[i].x < double(rect.x1));
        }
    }
    // Coverage of the reference: every 6 x 6 square of the rectangle holds a point.
    std::vector<int> hits((w / 6) * (h / 6), 0);
    for (V2 const& p : reference)
        hits[int((p.y - 1000) / 6) * (w / 6) + int((p.x - 1000) / 6)]++;
    EXPECT_EQ(std::count(hits.begin(), hits.end(), 0), 0);
}

TEST(SeedPointsTest, ProgressFirstHalfForTilesThenOneReportPerRow)
{
    RecordingSink sink;
    Points points;
    // Zero width, positive height: every row is still reported and no point is added.
    GeneratePoissonDiskPoints(points, IntRect(0, 0, 0, 95), 3, kNoAbort, sink, 1.0);
    EXPECT_TRUE(points.empty());
    std::vector<double> rows;
    for (double v : sink.values)
    {
        ASSERT_GE(v, 0.0);
        ASSERT_LT(v, 1.0);
        if (v >= 0.5)
            rows.push_back(v);
    }
    ASSERT_EQ(rows.size(), 5u); // ceil(95 / 20) rows
    for (size_t j = 0; j < rows.size(); ++j)
        EXPECT_DOUBLE_EQ(rows[j], 0.5 + 0.5 * double(j) / 5.0);
    for (size_t i = 1; i < sink.values.size(); ++i)
        EXPECT_LE(sink.values[i - 1], sink.values[i]);

    RecordingSink empty;
    GeneratePoissonDiskPoints(points, IntRect(10, 10, 5, 5), 3, kNoAbort, empty, 1.0);
    EXPECT_TRUE(points.empty());
    for (double v : empty.values)
        EXPECT_LE(v, 0.5);
}

TEST(SeedPointsTest, AbortKeepsThePointsAppendedSoFar)
{
    RecordingSink sink;
    Points complete;
    IntRect const rect(0, 0, 400, 400);
    GeneratePoissonDiskPoints(complete, rect, 8, kNoAbort, sink, 2.0);

    // Count the polls of a full run, then abort at the last cell.
    CountingTester counter;
    Points scratch;
    GeneratePoissonDiskPoints(scratch, rect, 8, counter, sink, 2.0);
    AbortAtCall late(counter.calls);
    Points partial{V2(-1, -1)};
    EXPECT_THROW(GeneratePoissonDiskPoints(partial, rect, 8, late, sink, 2.0), RenderAbortException);
    EXPECT_EQ(partial[0], V2(-1, -1));
    EXPECT_GT(partial.size(), 1u);
    EXPECT_LT(partial.size(), complete.size() + 1);
    EXPECT_TRUE(std::equal(partial.begin() + 1, partial.end(), complete.begin()));
}

TEST(SeedPointsTest, BadArgumentsAppendNothing)
{
    RecordingSink sink;
    Points points{V2(3, 3)};
    IntRect const rect(0, 0, 50, 50);
    EXPECT_THROW(GeneratePoissonDiskPoints(points, rect, 1, kNoAbort, sink, 0.0), std::invalid_argument);
    EXPECT_THROW(GeneratePoissonDiskPoints(points, rect, 1, kNoAbort, sink, -2.0), std::invalid_argument);
    EXPECT_THROW(GeneratePoissonDiskPoints(points, rect, 1, kNoAbort, sink, NAN), std::invalid_argument);
    EXPECT_THROW(GeneratePoissonDiskPoints(points, rect, 1, kNoAbort, sink, INFINITY), std::invalid_argument);
    EXPECT_EQ(points.size(), 1u);
    // A request too large to hold fails before appending anything.
    EXPECT_THROW(GeneratePoissonDiskPoints(points, IntRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX), 1, kNoAbort,
                                           sink, 0.5),
                 std::exception);
    EXPECT_EQ(points.size(), 1u);
}

// The grid keeps one bin record per cell in a single-channel image of records.
TEST(AccelerationGridTest, BinsAreAllZeroRecordsInASingleChannelImage)
{
    using Bin = AccelerationGrid::Bin;
    SingleChannelImage<Bin> bins(IntRect(-2, -1, 3, 2));
    EXPECT_EQ(bins.buffer.bytesPerChannel, static_cast<int>(sizeof(Bin)));
    EXPECT_EQ(bins.outsideValue.count, 0);
    for (auto const& p : bins.outsideValue.points)
        EXPECT_EQ(p, Vector2<double>(0, 0));
    bins.Fill(Bin(), bins.bounds());
    SingleChannelImage<Bin>::LeftToRightTopToBottomIterator it(bins);
    int n = 0;
    for (it.Start(NoProgress(), 0, 1); it.Iterating(); it++, ++n)
    {
        it.current->points[it.current->count++] = Vector2<double>(it.position.x, it.position.y);
    }
    EXPECT_EQ(n, 15);
    Bin const& b = *bins.PixelAddress(2, 1);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(b.points[0], Vector2<double>(2, 1));
    EXPECT_EQ(bins.ValueAt(9, 9).count, 0);
}

} // namespace
