// The placement of kept points' marks side by side on the pool: each mark must get the numbers
// that one walk over the points in order draws for it, whatever the pool's size, and an abort must
// leave the marks of the points walked so far, as appending them one by one would.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/RowWalk.h"
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/seeds/KeptPointMarks.h"
#include "tests/imaging/AllCoresTesting.h"
#include "tests/support/AbortTesters.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

struct Mark
{
    size_t point = 0;
    std::vector<int32_t> draws;
};

/// Point i gets no mark for i % 5 == 0; else kind 1 + (i x 7) % 3, drawing as many numbers as its
/// kind from the first generator and one from the second.
unsigned char KindOf(size_t i)
{
    return i % 5 == 0 ? 0 : static_cast<unsigned char>(1 + (i * 7) % 3);
}

struct Generators
{
    RandomGenerator first, second;
};

/// The marks of one walk over the points in order, each appended to marks as it is made.
void WalkInOrder(std::vector<Mark>& marks, size_t count, int seed, AbortTester const& abort)
{
    marks.clear();
    Generators g{RandomGenerator(seed), RandomGenerator(seed + 1)};
    WalkItems(count, abort, NoProgress(),
              [&](size_t i)
              {
                  unsigned char const k = KindOf(i);
                  if (k == 0)
                      return;
                  Mark m;
                  m.point = i;
                  for (int d = 0; d < k; ++d)
                      m.draws.push_back(g.first.Next());
                  m.draws.push_back(g.second.Next());
                  marks.push_back(m);
              });
}

/// How the placement steps over the numbers of the marks before a piece: one mark at a time, or
/// all the marks of one kind at once.
enum class Skipping
{
    PerMark,
    PerKind
};

void PlaceOnPool(std::vector<Mark>& marks, size_t count, int seed, AbortTester const& abort,
                 Skipping skipping = Skipping::PerMark)
{
    auto const kind = [](size_t i) { return KindOf(i); };
    auto const place = [](Generators& g, size_t i, unsigned char k, Mark& m)
    {
        m.point = i;
        for (int d = 0; d < k; ++d)
            m.draws.push_back(g.first.Next());
        m.draws.push_back(g.second.Next());
    };
    Generators const generators{RandomGenerator(seed), RandomGenerator(seed + 1)};
    if (skipping == Skipping::PerMark)
        PlaceKeptMarks(
            marks, count, generators, abort, NoProgress(), 0.0, 1.0, kind,
            [](Generators& g, unsigned char k)
            {
                for (int d = 0; d < k; ++d)
                    g.first.Next();
                g.second.Next();
            },
            place);
    else
        PlaceKeptMarks(
            marks, count, generators, abort, NoProgress(), 0.0, 1.0, kind,
            [](Generators& g, unsigned char k, uint64_t n)
            {
                g.first.Jump(k * n);
                g.second.Jump(n);
            },
            place);
}

void ExpectSameMarks(std::vector<Mark> const& a, std::vector<Mark> const& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
    {
        ASSERT_EQ(a[k].point, b[k].point) << k;
        ASSERT_EQ(a[k].draws, b[k].draws) << k;
    }
}

TEST(PlaceKeptMarks, EveryPoolSizeGivesEachMarkTheNumbersOfTheWalkInOrder)
{
    // Counts below one piece, at a piece's edge and over many pieces; the list starts full. The
    // kinds draw different counts, so a skip per kind that missed a kind or its count of draws
    // would start the later pieces from the wrong numbers.
    for (size_t count : {0u, 7u, 321u, 5000u})
    {
        std::vector<Mark> expected;
        WalkInOrder(expected, count, 9, NeverAborted());
        for (Skipping skipping : {Skipping::PerMark, Skipping::PerKind})
            for (int threads : {1, 2, 3, 7})
            {
                SCOPED_TRACE(testing::Message() << count << " points, " << threads << " threads, skip "
                                                << (skipping == Skipping::PerMark ? "per mark" : "per kind"));
                allcores::PoolSize const pool(threads);
                std::vector<Mark> marks(3);
                PlaceOnPool(marks, count, 9, NeverAborted(), skipping);
                ExpectSameMarks(marks, expected);
            }
    }
}

TEST(PlaceKeptMarks, AnAbortLeavesTheMarksOfThePointsWalkedSoFar)
{
    // The tester is asked before the first point and after every 50th: the aborts fall before the
    // first point, after the first 50 and after 3000 of the points.
    for (int passing : {0, 1, 60})
    {
        SCOPED_TRACE(passing);
        testabort::AbortAfter inOrder(passing);
        std::vector<Mark> expected;
        EXPECT_THROW(WalkInOrder(expected, 5000, 4, inOrder), RenderAbortException);
        testabort::AbortAfter onPool(passing);
        std::vector<Mark> marks(3);
        EXPECT_THROW(PlaceOnPool(marks, 5000, 4, onPool), RenderAbortException);
        ExpectSameMarks(marks, expected);
        EXPECT_EQ(expected.size(), passing == 0 ? 0u : static_cast<size_t>(passing) * 50 * 4 / 5);
    }
}

} // namespace
