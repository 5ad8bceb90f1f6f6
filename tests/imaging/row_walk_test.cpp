/*
 * Checks the loops that walk rows or items while asking an abort tester and reporting progress,
 * and the conversions between sample types. Row walks ask before a row and report after it; item
 * walks ask at the start and again after each 50 counted items, with a report at those later
 * checks and one at the end. Recording sinks and counting testers make the order and number of
 * these calls visible. Progress is scaled onto a range from `from` to `to`, so a walk can be one
 * part of a longer job.
 */
#include "imaging/core/RowWalk.h"
#include "imaging/core/SampleTraits.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace
{

using testabort::AbortAtCall;
using testabort::AlwaysAborted;
using testabort::CountingTester;

using testprogress::RecordingSink;

TEST(RowWalk, VisitsEveryRowOnceAndReportsEachFinishedRowOntoTheRange)
{
    struct Case
    {
        char const* name;
        int32_t y0;
        int32_t y1;
        double from;
        double to;
    };
    Case const cases[] = {
        {"whole range", 0, 7, 0.0, 1.0},
        {"negative rows, a sub-range", -3, 4, 0.2, 0.4},
        {"one row ends exactly on to", 10, 11, 0.5, 1.0},
        {"no rows report nothing", 5, 5, 0.0, 1.0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        std::vector<int32_t> rows;
        WalkRows(
            c.y0, c.y1, NeverAborted(), sink, [&](int32_t y) { rows.push_back(y); }, c.from, c.to);
        int32_t const n = c.y1 - c.y0;
        ASSERT_EQ(rows.size(), static_cast<size_t>(n));
        ASSERT_EQ(sink.values.size(), static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k)
        {
            // Rows must come in ascending order, and the k-th report counts the row just finished:
            // with 7 rows from 0 to 1 the first value is 1/7, not 0.
            EXPECT_EQ(rows[k], c.y0 + k);
            EXPECT_EQ(sink.values[k], c.from + (c.to - c.from) * (double(k + 1) / double(n)));
        }
        // An empty walk leaves the sink empty, and back() on an empty vector is undefined.
        if (n > 0)
        {
            EXPECT_EQ(sink.values.back(), c.to);
        }
    }
}

// Walks that counted pixels (done x width / (width x height)) moved onto the row count; the
// fractions must agree to the bit for the progress values to stay what they were.
TEST(RowWalk, RowFractionsEqualPixelFractionsToTheBit)
{
    // Both quotients stand for the same fraction, k / height. The products stay at or below
    // 24,000,000, which a double holds exactly, so each side is a single correctly rounded
    // division and the results are identical. Multiplying by a precomputed 1 / height would round
    // twice and could break the equality.
    for (int64_t width : {1, 3, 7, 641, 6000})
        for (int64_t height : {1, 3, 9, 481, 4000})
        {
            RecordingSink sink;
            RowProgress progress(sink, height);
            for (int64_t k = 1; k <= height; ++k)
            {
                progress.RowDone();
                double const byPixels = static_cast<double>(k * width) / static_cast<double>(width * height);
                ASSERT_EQ(sink.values.back(), byPixels) << width << " x " << height << ", row " << k;
            }
        }
}

TEST(RowWalk, AsksTheTesterBeforeEveryRowAndStopsBeforeTheAbortedOne)
{
    RecordingSink sink;
    int ran = 0;
    // The third question is the one before row 2, so rows 0 and 1 have run and been reported.
    // WalkRows signals the abort by throwing, WalkRowsUnlessAborted by returning false.
    AbortAtCall throwing(3);
    EXPECT_THROW(WalkRows(0, 10, throwing, sink, [&](int32_t) { ++ran; }), RenderAbortException);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(sink.values.size(), 2u);

    ran = 0;
    AbortAtCall answering(3);
    EXPECT_FALSE(WalkRowsUnlessAborted(0, 10, answering, NoProgress(), [&](int32_t) { ++ran; }));
    EXPECT_EQ(ran, 2);

    CountingTester counting;
    EXPECT_TRUE(WalkRowsUnlessAborted(0, 10, counting, NoProgress(), [&](int32_t) {}));
    // Ten rows mean ten questions: none follows the last row, so an abort raised after it no
    // longer changes the result.
    EXPECT_EQ(counting.calls, 10);

    AlwaysAborted always;
    ran = 0;
    EXPECT_THROW(WalkRows(IntRect(0, 0, 4, 4), always, NoProgress(), [&](int32_t) { ++ran; }),
                 RenderAbortException);
    EXPECT_EQ(ran, 0);
}

TEST(WalkItems, VisitsEveryItemInOrderAndReportsEveryCheckOntoTheRange)
{
    struct Case
    {
        char const* name;
        size_t count;
        /// Items that count: all, or every fourth (the others culled).
        bool everyFourth;
        double from;
        double to;
        std::vector<double> reports;
        int queries;
    };
    // An item counts toward the next check when the callback returns true, or always when it
    // returns nothing. With every fourth item counted, the 50th is index 196, so 197 of 200 items
    // are done at the check. The fraction uses items visited, not items counted. With exactly 50
    // items the check after the last one reports the end value and the final report repeats it.
    Case const cases[] = {
        {"120 items report after the 50th and the 100th, then to",
         120,
         false,
         0.0,
         1.0,
         {50.0 / 120.0, 100.0 / 120.0, 1.0},
         3},
        {"culled items do not count toward a check",
         200,
         true,
         0.2,
         0.6,
         {0.2 + (0.6 - 0.2) * (197.0 / 200.0), 0.6},
         2},
        {"exactly 50 items report twice at the end", 50, false, 0.0, 0.5, {0.5, 0.5}, 2},
        {"no items report only to", 0, false, 0.3, 0.7, {0.7}, 1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecordingSink sink;
        CountingTester tester;
        std::vector<size_t> visited;
        if (c.everyFourth)
            WalkItems(
                c.count, tester, sink,
                [&](size_t i)
                {
                    visited.push_back(i);
                    return i % 4 == 0;
                },
                c.from, c.to);
        else
            WalkItems(
                c.count, tester, sink, [&](size_t i) { visited.push_back(i); }, c.from, c.to);
        ASSERT_EQ(visited.size(), c.count);
        for (size_t i = 0; i < visited.size(); ++i)
            EXPECT_EQ(visited[i], i);
        EXPECT_EQ(sink.values, c.reports);
        // The question before the first item is asked even when there are no items, which is why
        // the empty case expects 1.
        EXPECT_EQ(tester.calls, c.queries);
    }
}

TEST(WalkItems, AnAbortStopsTheWalkAtTheNextCheck)
{
    int ran = 0;
    AlwaysAborted always;
    EXPECT_THROW(WalkItems(10, always, NoProgress(), [&](size_t) { ++ran; }), RenderAbortException);
    EXPECT_EQ(ran, 0) << "the tester is asked before the first item";

    // The first question comes before item 0 and the second after 50 counted items, so an abort
    // can go unnoticed for that long.
    AbortAtCall second(2);
    EXPECT_THROW(WalkItems(1000, second, NoProgress(), [&](size_t) { ++ran; }), RenderAbortException);
    EXPECT_EQ(ran, 50);

    ran = 0;
    // Here the 50th counted item is index 196, so culled items lengthen the wait for the second
    // question to 197 items.
    AbortAtCall secondCulled(2);
    EXPECT_THROW(WalkItems(1000, secondCulled, NoProgress(),
                           [&](size_t i)
                           {
                               ++ran;
                               return i % 4 == 0;
                           }),
                 RenderAbortException);
    EXPECT_EQ(ran, 197) << "fifty drawn items of a walk that culls three in four";
}

TEST(SampleTraits, ScalesAndConversions)
{
    EXPECT_EQ(FullScaleOf<unsigned char>(), 255);
    EXPECT_EQ(HalfScaleOf<unsigned char>(), 128);
    // The 16-bit samples have their full scale at 32768, not at 65535. Half scale, 16384, converts
    // to 127.5 in 8 bits and rounds up to 128, which is also the 8-bit half scale.
    EXPECT_EQ(FullScaleOf<unsigned short>(), 32768);
    EXPECT_EQ(HalfScaleOf<unsigned short>(), 16384);
    EXPECT_EQ(FullScaleOf<float>(), 1.0f);
    EXPECT_EQ((FullScaleOf<unsigned short, double>()), 32768.0);

    // 8 -> 16 -> 8 returns every value; 8 -> 16 keeps the ends and the order.
    EXPECT_EQ(SampleTo16Bit(0), 0);
    EXPECT_EQ(SampleTo16Bit(255), 32768);
    for (int v = 0; v <= 255; ++v)
    {
        unsigned short const wide = SampleTo16Bit(static_cast<unsigned char>(v));
        // Strictly greater, not just ordered: if two 8-bit values shared one 16-bit value, the way
        // back could not return both.
        if (v > 0)
        {
            EXPECT_GT(wide, SampleTo16Bit(static_cast<unsigned char>(v - 1))) << v;
        }
        EXPECT_EQ(SampleTo8Bit(wide), v);
    }
    // 16 -> 8 is the nearest value, halves up.
    for (int v = 0; v <= 32768; ++v)
        ASSERT_EQ(SampleTo8Bit(static_cast<unsigned short>(v)),
                  static_cast<unsigned char>(std::floor(v * 255.0 / 32768.0 + 0.5)))
            << v;
}

} // namespace
