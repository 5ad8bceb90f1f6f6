/*
 * Checks the ways IntRect is cut up and wrapped: blocks, near-square tiles, horizontal strips,
 * pieces folded into a periodic tile, and what is left after removing another rectangle. Tables of
 * exact rectangles pin the order and the rounding of each division, while sweeps over many sizes
 * hand their results to ExactCover, which proves that no pixel is lost or doubled. The last group
 * checks distances on a plane that repeats with the size of a rectangle. Rectangles are half-open
 * throughout: x1 and y1 are the first column and row outside.
 */
#include "imaging/core/Tiling.h"

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using Rects = std::vector<IntRect>;

// Lists the rectangles on one line for failure messages, since a failed cover check is hard to
// follow without the coordinates.
std::string Describe(Rects const& rects)
{
    std::ostringstream s;
    for (IntRect const& r : rects)
        s << "(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ") ";
    return s.str();
}

// The product is taken in 64 bits, but each extent is still subtracted as int, so a rectangle
// passed here must be at most INT_MAX wide and high. Empty and inverted rectangles count as 0, so
// two negative extents cannot turn into a positive area.
int64_t Area(IntRect const& r)
{
    return r.IsEmpty() ? 0 : int64_t(r.x1 - r.x0) * (r.y1 - r.y0);
}

// Non-empty pieces lie inside the area, never overlap each other, and their
// areas add up to the area's: together that is an exact cover.
::testing::AssertionResult ExactCover(IntRect const& area, Rects const& pieces)
{
    int64_t total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        IntRect const& a = pieces[i];
        // Empty pieces are legal padding and may lie outside the area, as IntRect() does for an
        // area that starts at (10, 20), so they are skipped before the bounds check.
        if (a.IsEmpty())
            continue;
        if (a.x0 < area.x0 || a.y0 < area.y0 || a.x1 > area.x1 || a.y1 > area.y1)
            return ::testing::AssertionFailure() << "piece " << i << " leaves the area: " << Describe(pieces);
        // Starting at i + 1 compares each pair once. An empty pieces[j] is not filtered out here,
        // so the check relies on Overlaps answering false for it.
        for (std::size_t j = i + 1; j < pieces.size(); ++j)
            if (a.Overlaps(pieces[j]))
                return ::testing::AssertionFailure()
                       << "pieces " << i << " and " << j << " overlap: " << Describe(pieces);
        total += Area(a);
    }
    // With every piece inside and no two overlapping, equal sums leave no room for a gap. For an
    // empty area the sum must be 0, so only empty pieces, or none, pass.
    if (total != Area(area))
        return ::testing::AssertionFailure()
               << "pieces cover " << total << " of " << Area(area) << " pixels: " << Describe(pieces);
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------- blocks

TEST(DivideIntoBlocksTest, BottomRowFirstWithRemaindersTopAndRight)
{
    // The width splits as 256 + 256 + 88 and the height as 256 + 44. Rows are counted from y1
    // upwards, so the short row is y 0 to 44 and comes last in the list.
    Rects const expected = {{0, 44, 256, 300}, {256, 44, 512, 300}, {512, 44, 600, 300},
                            {0, 0, 256, 44},   {256, 0, 512, 44},   {512, 0, 600, 44}};
    EXPECT_EQ(IntRect(0, 0, 600, 300).DivideIntoBlocks(256), expected);
}

TEST(DivideIntoBlocksTest, EmptyAreasGiveNoBlocks)
{
    // Zero width and zero height are tried separately, because either one alone must give no
    // blocks.
    EXPECT_TRUE(IntRect(5, 5, 5, 9).DivideIntoBlocks(4).empty());
    EXPECT_TRUE(IntRect(5, 5, 9, 5).DivideIntoBlocks(4).empty());
    // Inverted in both axes: two negative extents must not multiply into a count.
    EXPECT_TRUE(IntRect(10, 10, 0, 0).DivideIntoBlocks(1).empty());
    // The free function takes a pointer, so the rectangle needs a name. Multiplying -10 by -10
    // would report 100 blocks of size 1, where the right count is 0.
    IntRect const inverted(10, 10, 0, 0);
    EXPECT_EQ(Blocks_in_Area(&inverted, 1), 0);
}

// Three routes to the same division must agree: the list, the count from Blocks_in_Area, and the
// step-by-step walk. A change to the order or rounding of one has to be made in the others too.
TEST(DivideIntoBlocksTest, BlockWalkMatchesTheListAndCoversTheArea)
{
    struct Row
    {
        char const* name;
        IntRect area;
        int n;
    };
    // The last row guards against overflow. Its area is 100 x 50 with blocks of 64, so a second
    // step right from INT_MAX - 100 would pass INT_MAX, and one step up from INT_MIN + 50 would
    // pass INT_MIN unless clipped first.
    Row const rows[] = {
        {"exact multiple", {0, 0, 512, 256}, 256},
        {"remainders both ways", {0, 0, 600, 300}, 256},
        {"negative origin", {-37, -90, 45, 12}, 16},
        {"one pixel blocks", {3, 4, 7, 9}, 1},
        {"block larger than area", {100, 200, 130, 210}, 1000},
        {"single row", {0, 0, 1000, 1}, 7},
        {"near the int limits", {INT_MAX - 100, INT_MIN, INT_MAX, INT_MIN + 50}, 64},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rects const blocks = row.area.DivideIntoBlocks(row.n);
        // This has to be a fatal check, since the code below takes blocks.front() and would read
        // from an empty vector if a division returned nothing.
        ASSERT_EQ(int64_t(blocks.size()), Blocks_in_Area(&row.area, row.n));
        EXPECT_TRUE(ExactCover(row.area, blocks));
        for (IntRect const& b : blocks)
        {
            EXPECT_FALSE(b.IsEmpty());
            EXPECT_LE(b.x1 - b.x0, row.n);
            EXPECT_LE(b.y1 - b.y0, row.n);
        }
        // The first block sits at the bottom-left corner, n high where possible.
        EXPECT_EQ(blocks.front().x0, row.area.x0);
        // Blocks are anchored at y1, so the first one touches the bottom edge even when the height
        // is not a multiple of n.
        EXPECT_EQ(blocks.front().y1, row.area.y1);

        // The walk keeps its place in the block itself. A default, empty rectangle asks for the
        // first block, and each call replaces the block with its successor, so the loop must not
        // alter it between calls.
        IntRect block;
        for (std::size_t k = 0; k < blocks.size(); ++k)
        {
            Calculate_Next_Block(row.area, block, row.n);
            ASSERT_EQ(block, blocks[k]) << "step " << k;
        }
        // One call more than there are blocks must give exactly IntRect(), the same value that
        // starts the walk. A caller therefore has to stop when it sees an empty block.
        Calculate_Next_Block(row.area, block, row.n);
        EXPECT_EQ(block, IntRect()) << "past the last block the walk ends empty";
    }
}

// ---------------------------------------------------------------- squares

TEST(DivideIntoSquaresTest, ExactTiles)
{
    struct Row
    {
        char const* name;
        IntRect area;
        unsigned int n;
        Rects expected;
    };
    // In the row for five, the 2 x 2 grid takes 800 of the 1000 columns, so each cell is 400 x 300
    // = 120000 pixels and the 200 x 600 strip has the same 120000. For three, 1000 / 3 rounds down
    // to 333 and the last column is 334 wide. A single tile is the area unchanged, even when it is
    // empty or inverted.
    std::vector<Row> const rows = {
        {"four in a 2 x 2 grid",
         {0, 0, 1000, 600},
         4,
         {{0, 0, 500, 300}, {500, 0, 1000, 300}, {0, 300, 500, 600}, {500, 300, 1000, 600}}},
        {"five: 2 x 2 grid and a strip on the right",
         {0, 0, 1000, 600},
         5,
         {{0, 0, 400, 300},
          {400, 0, 800, 300},
          {0, 300, 400, 600},
          {400, 300, 800, 600},
          {800, 0, 1000, 600}}},
        {"three columns, the last takes the remainder",
         {0, 0, 1000, 600},
         3,
         {{0, 0, 333, 600}, {333, 0, 666, 600}, {666, 0, 1000, 600}}},
        {"eight 128 x 64 tiles, two per row",
         {0, 0, 256, 256},
         8,
         {{0, 0, 128, 64},
          {128, 0, 256, 64},
          {0, 64, 128, 128},
          {128, 64, 256, 128},
          {0, 128, 128, 192},
          {128, 128, 256, 192},
          {0, 192, 128, 256},
          {128, 192, 256, 256}}},
        {"one tile is the area", {-5, 7, 90, 8}, 1, {{-5, 7, 90, 8}}},
        {"one tile of an empty area", {4, 4, 4, 9}, 1, {{4, 4, 4, 9}}},
        {"one tile of an inverted area", {7, 3, 2, 8}, 1, {{7, 3, 2, 8}}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rects const tiles = row.area.DivideIntoSquares(row.n);
        // Comparing whole vectors also fixes the order of the tiles, left to right and then down,
        // with the strip last.
        EXPECT_EQ(tiles, row.expected) << Describe(tiles);
    }
}

// Asks for 8 tiles from only 9 pixels, where rounding cell sizes down can easily leave nothing to
// hand out.
TEST(DivideIntoSquaresTest, TinyAreaWithManyTasksDoesNotRepeatTheArea)
{
    // Cut naively, a 3 x 3 area for 8 tasks is the whole area 8 times, and
    // parallel tasks would write the same pixels.
    IntRect const area(10, 20, 13, 23);
    Rects const tiles = area.DivideIntoSquares(8);
    // The number of tiles always equals the number asked for. Tiles that get no pixels are
    // returned empty instead of being left out, so tile k can be matched with task k.
    ASSERT_EQ(tiles.size(), 8u);
    EXPECT_TRUE(ExactCover(area, tiles));
    int nonEmpty = 0;
    for (IntRect const& t : tiles)
        nonEmpty += t.IsEmpty() ? 0 : 1;
    // One full tile and seven empty ones would also pass ExactCover, so this rules out a division
    // that gives all the work to a single task.
    EXPECT_GT(nonEmpty, 1) << "the area should still be shared out: " << Describe(tiles);
    // Padding comes last, so callers that drop empty tiles keep the order.
    bool seenEmpty = false;
    // Once an empty tile has been seen, no later tile may hold pixels.
    for (IntRect const& t : tiles)
    {
        if (t.IsEmpty())
            seenEmpty = true;
        else
            EXPECT_FALSE(seenEmpty) << Describe(tiles);
    }
}

// With one pixel for 16 tasks, the first tile takes it and the other 15 must equal IntRect()
// itself, a stricter demand than merely being empty.
TEST(DivideIntoSquaresTest, MoreTasksThanPixels)
{
    IntRect const onePixel(5, 5, 6, 6);
    Rects const tiles = onePixel.DivideIntoSquares(16);
    ASSERT_EQ(tiles.size(), 16u);
    EXPECT_EQ(tiles[0], onePixel);
    for (std::size_t k = 1; k < tiles.size(); ++k)
        EXPECT_EQ(tiles[k], IntRect());

    // An area without pixels still yields as many tiles as were asked for, all of them empty.
    Rects const fromEmpty = IntRect(0, 0, 0, 50).DivideIntoSquares(4);
    ASSERT_EQ(fromEmpty.size(), 4u);
    for (IntRect const& t : fromEmpty)
        EXPECT_TRUE(t.IsEmpty());
}

// The property the render stages rely on: n tiles, no pixel in two tiles, no
// pixel left out, for every small size and count.
TEST(DivideIntoSquaresTest, SmallSizesAndCountsCoverWithoutOverlap)
{
    // Sizes start at 0, so areas with no width or no height are included: 25 x 25 sizes times 40
    // counts make 25000 divisions.
    for (int w = 0; w <= 24; ++w)
        for (int h = 0; h <= 24; ++h)
            for (unsigned int n = 1; n <= 40; ++n)
            {
                // The origin is away from zero and negative in x, so a tile computed from sizes
                // alone, without adding x0 and y0, would fall outside the area.
                IntRect const area(-7, 11, -7 + w, 11 + h);
                Rects const tiles = area.DivideIntoSquares(n);
                ASSERT_EQ(tiles.size(), n) << w << " x " << h;
                ASSERT_TRUE(ExactCover(area, tiles)) << w << " x " << h << " into " << n;
            }
}

TEST(DivideIntoSquaresTest, RealisticSizesCoverWithoutOverlap)
{
    // The shapes are chosen to strain the choice of grid: landscape, portrait, a negative origin,
    // one pixel wide, two pixels high, and 37 x 1013, where both sides are prime and few counts
    // divide evenly.
    IntRect const areas[] = {{0, 0, 6000, 4000}, {0, 0, 4000, 6000}, {-300, 17, 1024, 1041},
                             {0, 0, 1, 5000},    {0, 0, 5000, 2},    {0, 0, 37, 1013}};
    for (IntRect const& area : areas)
        for (unsigned int n = 1; n <= 130; ++n)
        {
            Rects const tiles = area.DivideIntoSquares(n);
            ASSERT_EQ(tiles.size(), n);
            ASSERT_TRUE(ExactCover(area, tiles)) << Describe({area}) << " into " << n;
        }
}

// ---------------------------------------------------------------- strips

TEST(DivideIntoHorizontalStripsTest, LastStripTakesTheRemainder)
{
    // 10 / 3 gives strips of 3 rows, and the last one takes 3 + 1 = 4.
    Rects const expected = {{0, 0, 10, 3}, {0, 3, 10, 6}, {0, 6, 10, 10}};
    EXPECT_EQ(IntRect(0, 0, 10, 10).DivideIntoHorizontalStrips(3), expected);

    // This area is 39 rows high, so counts from 40 to 50 ask for more strips than there are rows.
    // The full number must still come back, with some strips empty.
    IntRect const area(-4, -9, 17, 30);
    for (unsigned int n = 1; n <= 50; ++n)
    {
        Rects const strips = area.DivideIntoHorizontalStrips(n);
        ASSERT_EQ(strips.size(), n);
        EXPECT_TRUE(ExactCover(area, strips)) << n;
    }
}

// Bad arguments are reported by exceptions, not by an empty result, which is kept for areas that
// hold no pixels. A null area is refused in the same way as a zero block size.
TEST(DivisionTest, ZeroCountsAreRejected)
{
    IntRect const area(0, 0, 10, 10);
    IntRect block;
    EXPECT_THROW(area.DivideIntoBlocks(0), std::invalid_argument);
    EXPECT_THROW(area.DivideIntoBlocks(-4), std::invalid_argument);
    EXPECT_THROW(area.DivideIntoSquares(0), std::invalid_argument);
    EXPECT_THROW(area.DivideIntoHorizontalStrips(0), std::invalid_argument);
    EXPECT_THROW(Calculate_Next_Block(area, block, 0), std::invalid_argument);
    EXPECT_THROW(Blocks_in_Area(&area, 0), std::invalid_argument);
    EXPECT_THROW(Blocks_in_Area(nullptr, 4), std::invalid_argument);
    // Each side is 2^32 - 1 long, already too much for an int, and the product of about 1.8e19
    // one-pixel blocks is beyond a signed 64-bit integer, so the count must throw instead of
    // wrapping.
    IntRect const huge(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_THROW(Blocks_in_Area(&huge, 1), std::overflow_error);
}

// ---------------------------------------------------------------- wrapping

TEST(WrapInTileTest, ExactPieces)
{
    IntRect const tile(20, 30, 40, 50);
    struct Row
    {
        char const* name;
        IntRect rect;
        Rects expected;
    };
    // The tile is 20 x 20 and starts at (20, 30). In the corner row, x 35 to 42 splits into 35 to
    // 40 and 20 to 22, and y 44 to 55 into 44 to 50 and 30 to 35; the unwrapped part comes first,
    // the doubly wrapped one last. A rectangle ending at x = 40 yields an extra piece 20 to 20, so
    // callers must expect empty pieces.
    std::vector<Row> const rows = {
        {"inside stays whole", {22, 31, 39, 44}, {{22, 31, 39, 44}}},
        {"over the lower-right corner splits in four",
         {35, 44, 42, 55},
         {{35, 44, 40, 50}, {35, 30, 40, 35}, {20, 44, 22, 50}, {20, 30, 22, 35}}},
        {"wider and taller than the tile is the tile once", {-1, 0, 100, 200}, {{20, 30, 40, 50}}},
        {"wide axis spans the tile, narrow axis folds", {-10, 32, 200, 34}, {{20, 32, 40, 34}}},
        {"one period to the left", {2, 31, 9, 44}, {{22, 31, 29, 44}}},
        {"end on the tile start keeps the empty piece",
         {25, 35, 40, 45},
         {{25, 35, 40, 45}, {20, 35, 20, 45}}},
        {"empty rectangle gives nothing", {5, 5, 5, 9}, {}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rects const pieces = row.rect.WrapInTile(tile);
        EXPECT_EQ(pieces, row.expected) << Describe(pieces);
    }
}

TEST(WrapInTileTest, EveryPixelLandsInExactlyOnePiece)
{
    IntRect const tile(-3, 5, 8, 12); // 11 x 7
    // The remainder in C++ takes the sign of the dividend, so the period is added before the
    // second one. For v = -22, t0 = -3 and period 11, -19 % 11 is -8, then -8 + 11 = 3, and the
    // result is 0.
    auto wrap = [](int v, int t0, int period) { return t0 + ((v - t0) % period + period) % period; };
    // Widths stay below 11 and heights below 7, so no two pixels of a rectangle fold onto the same
    // place. A larger rectangle would break the equal-area check below.
    for (int x0 = -25; x0 <= 25; x0 += 3)
        for (int w = 1; w < 11; ++w)
            for (int y0 = -15; y0 <= 20; y0 += 4)
                for (int h = 1; h < 7; h += 2)
                {
                    IntRect const rect(x0, y0, x0 + w, y0 + h);
                    Rects const pieces = rect.WrapInTile(tile);
                    int64_t total = 0;
                    for (IntRect const& p : pieces)
                        total += Area(p);
                    ASSERT_EQ(total, Area(rect)) << Describe({rect});
                    for (int y = rect.y0; y < rect.y1; ++y)
                        for (int x = rect.x0; x < rect.x1; ++x)
                        {
                            // 11 and 7 are the size of the tile above and must change with it.
                            int const wx = wrap(x, tile.x0, 11), wy = wrap(y, tile.y0, 7);
                            int holders = 0;
                            for (IntRect const& p : pieces)
                                holders += p.Contains(wx, wy) ? 1 : 0;
                            // Exactly one holder per pixel, together with the equal areas, shows
                            // that the pieces neither overlap nor contain anything extra.
                            ASSERT_EQ(holders, 1) << Describe({rect}) << " pixel " << x << ", " << y;
                        }
                }
}

TEST(WrapInTileTest, EmptyTileHasNoPeriod)
{
    // A zero period would be a division by zero; nothing lands in an empty tile.
    EXPECT_TRUE(IntRect(0, 0, 5, 5).WrapInTile(IntRect(3, 3, 3, 10)).empty());
    // Here both periods are zero; in the case above only the width is, and one empty axis is
    // enough to give no pieces.
    EXPECT_TRUE(IntRect(0, 0, 5, 5).WrapInTile(IntRect()).empty());
}

// ---------------------------------------------------------------- not covered

TEST(NotCoveredTest, ExactPieces)
{
    struct Row
    {
        char const* name;
        IntRect a, b;
        Rects expected;
    };
    // Around a hole the four pieces form a pinwheel, each running past one corner of the hole: 18
    // + 24 + 28 + 21 = 91 pixels, which is 100 less the 9 of the hole. When b reaches beyond a, as
    // in the left-half row, only the part inside a is cut away.
    std::vector<Row> const rows = {
        {"hole in the middle gives four",
         {0, 0, 10, 10},
         {3, 3, 6, 6},
         {{0, 0, 6, 3}, {6, 0, 10, 6}, {3, 6, 10, 10}, {0, 3, 3, 10}}},
        {"disjoint leaves a whole", {0, 0, 10, 10}, {20, 20, 30, 30}, {{0, 0, 10, 10}}},
        {"touching edges do not overlap", {0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 10, 10}}},
        {"fully covered leaves nothing", {2, 2, 5, 5}, {0, 0, 10, 10}, {}},
        {"left half covered", {0, 0, 10, 10}, {-5, -5, 4, 20}, {{4, 0, 10, 10}}},
        {"empty a gives nothing", {3, 3, 3, 8}, {20, 20, 30, 30}, {}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rects const pieces = IntRect::NotCovered(row.a, row.b);
        EXPECT_EQ(pieces, row.expected) << Describe(pieces);
    }
}

TEST(NotCoveredTest, PiecesAndOverlapPartitionA)
{
    IntRect const a(-4, 2, 9, 13);
    for (int bx0 = -8; bx0 <= 12; bx0 += 2)
        for (int by0 = -2; by0 <= 15; by0 += 3)
            for (int bw = 1; bw <= 16; bw += 5)
                for (int bh = 1; bh <= 16; bh += 5)
                {
                    // The positions and sizes of b include ones that miss a, cross one edge or a
                    // corner, and lie inside it.
                    IntRect const b(bx0, by0, bx0 + bw, by0 + bh);
                    Rects pieces = IntRect::NotCovered(a, b);
                    for (IntRect const& p : pieces)
                        ASSERT_FALSE(p.Overlaps(b));
                    // Adding the common part back must restore a exactly. When the two do not
                    // meet, this piece has to be empty, and ExactCover skips it.
                    pieces.push_back(a.Intersection(b));
                    ASSERT_TRUE(ExactCover(a, pieces)) << Describe({b});
                }
}

// ---------------------------------------------------------------- periodic distances

TEST(PeriodicDistanceTest, ShortestWayAcrossTheEdge)
{
    IntRect const domain(0, 0, 100, 100);
    Vector2<double> const p(1, 1), q(99, 99);
    // The plain difference is -98 on each axis. Adding the period of 100 gives 2, so the squared
    // distance is 4 + 4 = 8, and the copy of q closest to p is 99 - 100 = -1.
    EXPECT_EQ(domain.DistanceSquaredInTile(p, q), 8.0);
    EXPECT_EQ(domain.DifferenceInTile(p, q), Vector2<double>(2, 2));
    EXPECT_EQ(domain.NearestInTile(p, q), Vector2<double>(-1, -1));

    // The period is the size, wherever the rectangle lies.
    IntRect const shifted(-50, 200, 50, 240); // 100 x 40
    // 95 - 3 = 92 becomes -8 with a period of 100, and 2 - 37 = -35 becomes 5 with a period of 40.
    // Neither point lies inside the rectangle, which shows that only its size matters.
    EXPECT_EQ(shifted.DifferenceInTile(Vector2<double>(95, 2), Vector2<double>(3, 37)),
              Vector2<double>(-8, 5));
    EXPECT_EQ(shifted.DistanceSquaredInTile(Vector2<double>(95, 2), Vector2<double>(3, 37)), 89.0);
    EXPECT_EQ(shifted.NearestInTile(Vector2<double>(95, 2), Vector2<double>(3, 37)),
              Vector2<double>(103, -3));

    // Points already close need no wrapping.
    EXPECT_EQ(domain.DifferenceInTile(Vector2<double>(40, 50), Vector2<double>(43, 46)),
              Vector2<double>(-3, 4));
    EXPECT_EQ(domain.DistanceSquaredInTile(Vector2<double>(40, 50), Vector2<double>(43, 46)), 25.0);
}

// The order of the candidates is part of the result, so reordering the search changes the answers
// here. For (9, 9) and (4, 1) the plain difference (5, 8) has squared length 89, while (-5, -2)
// and (5, -2) both have 29, and the earlier of those two wins.
TEST(PeriodicDistanceTest, TiesKeepTheEarlierCandidate)
{
    // Half a period apart: the unshifted difference comes first in the search
    // and a later candidate must be strictly shorter to replace it.
    IntRect const domain(0, 0, 10, 10);
    EXPECT_EQ(domain.DifferenceInTile(Vector2<double>(0, 0), Vector2<double>(5, 0)), Vector2<double>(-5, 0));
    EXPECT_EQ(domain.DifferenceInTile(Vector2<double>(5, 0), Vector2<double>(0, 0)), Vector2<double>(5, 0));
    EXPECT_EQ(domain.NearestInTile(Vector2<double>(0, 0), Vector2<double>(5, 5)), Vector2<double>(5, 5));
    // Exactly between the first two shifted candidates: (-W, -H) precedes (0, -H).
    EXPECT_EQ(domain.DifferenceInTile(Vector2<double>(9, 9), Vector2<double>(4, 1)), Vector2<double>(-5, -2));
}

TEST(PeriodicDistanceTest, DistanceIsTheLengthOfTheDifference)
{
    IntRect const domain(3, -7, 40, 18); // 37 x 25
    for (double px = 3; px < 40; px += 4.25)
        for (double py = -7; py < 18; py += 3.5)
            for (double qx = 3; qx < 40; qx += 5.5)
                for (double qy = -7; qy < 18; qy += 4.75)
                {
                    // The coordinates are multiples of a quarter, so the differences and squares
                    // are exact in double and the equality below needs no tolerance.
                    Vector2<double> const p(px, py), q(qx, qy);
                    Vector2<double> const d = domain.DifferenceInTile(p, q);
                    ASSERT_EQ(domain.DistanceSquaredInTile(p, q), d.x * d.x + d.y * d.y);
                    // The shortest difference can never exceed half a period on an axis, 18.5 in x
                    // and 12.5 in y, as shifting by one period would otherwise shorten it.
                    ASSERT_LE(std::abs(d.x), 37 / 2.0);
                    ASSERT_LE(std::abs(d.y), 25 / 2.0);
                    // The nearest copy of q may lie outside the domain; what is bounded is its
                    // offset from p.
                    Vector2<double> const nearest = domain.NearestInTile(p, q);
                    ASSERT_LE(std::abs(nearest.x - p.x), 37 / 2.0);
                    ASSERT_LE(std::abs(nearest.y - p.y), 25 / 2.0);
                }
}

} // namespace
