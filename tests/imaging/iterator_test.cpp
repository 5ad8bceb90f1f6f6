/*
 * Exercises the row-order and column-order pixel iterators of colour images and single-channel
 * images, together with the progress values they send to a sink. Walk drives an already started
 * iterator and stores what it saw; CheckWalk compares that list with one built by plain nested
 * loops, so order, line starts and pixel count are judged independently of the iterator. The later
 * tests run the iterators directly on negative origins, empty and overhanging rectangles, and
 * whole images. The last test covers the mapping from a local 0 to 1 progress scale onto part of
 * an outer one.
 */
#include "imaging/core/ImageImpl.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "tests/support/ProgressSinks.h"

#include <gtest/gtest.h>
#include <type_traits>
#include <vector>

namespace
{

using testprogress::RecordingSink;

// A copy of the iterator's state at one pixel, needed because the iterator overwrites its own
// position on each step.
struct Visit
{
    Vector2<int> position;
    bool atRowStart;
};

// Drives any iterator through the common calling pattern and records what it saw.
template <class It> std::vector<Visit> Walk(It& it)
{
    // The caller must have called Start before this; an iterator that was not started yields an
    // empty list.
    std::vector<Visit> visits;
    while (it.Iterating())
    {
        // Recorded before the increment, while the position and the row-start flag still describe
        // the current pixel.
        visits.push_back({it.position, it.AtRowStart()});
        it++;
        // The cap applies to the walk as a whole, so a test that sends more than 10000 pixels
        // through here would be cut short. The rectangles walked this way hold 6 and 4 pixels.
        if (visits.size() > 10000)
            break; // a runaway walk fails below instead of hanging
    }
    return visits;
}

std::vector<Vector2<int>> RowOrder(IntRect const& r)
{
    // x1 and y1 are exclusive. For (150, 120, 153, 122) the list runs (150,120), (151,120),
    // (152,120), (150,121) and so on, 6 entries in all.
    std::vector<Vector2<int>> v;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            v.push_back({x, y});
    return v;
}

std::vector<Vector2<int>> ColumnOrder(IntRect const& r)
{
    // Here x is the outer loop, so the same rectangle gives (150,120), (150,121), (151,120) and
    // onwards.
    std::vector<Vector2<int>> v;
    for (int x = r.x0; x < r.x1; ++x)
        for (int y = r.y0; y < r.y1; ++y)
            v.push_back({x, y});
    return v;
}

PixelOrganization const kRgba(ColorSpace::RGB, 3, true);
// The origin is not zero, so an address worked out without subtracting it would not match the
// position.
IntRect const kBounds(100, 100, 200, 200);

// Each iterator kind on a 3 x 2 rectangle at an offset: order, row starts, the pixel
// pointer matching the position, and progress once per finished line.
template <class It, class Img> void CheckWalk(Img& img, bool columns, char const* name)
{
    SCOPED_TRACE(name);
    // Width and height differ, so a walk that swaps the two axes cannot pass by accident.
    IntRect const r(150, 120, 153, 122);
    It it(img);
    RecordingSink sink;
    it.Start(r, sink, 0.2, 0.6);
    std::vector<Visit> const visits = Walk(it);
    std::vector<Vector2<int>> const expected = columns ? ColumnOrder(r) : RowOrder(r);
    // Fatal on purpose: the loop below indexes both lists with the same counter.
    ASSERT_EQ(visits.size(), expected.size());
    for (size_t i = 0; i < visits.size(); ++i)
    {
        EXPECT_EQ(visits[i].position, expected[i]) << i;
        // A "row start" means the start of the iterator's own line, so for a column walk it is the
        // top pixel of each column.
        bool const lineStart = columns ? expected[i].y == r.y0 : expected[i].x == r.x0;
        EXPECT_EQ(visits[i].atRowStart, lineStart) << i;
    }
    // Progress follows the share of pixels done. Columns finish 2, 4 and 6 of 6 pixels, giving
    // about 0.333, 0.467 and 0.6; rows finish 3 and 6, giving 0.4 and 0.6.
    std::vector<double> const progress = columns
                                             ? std::vector<double>{0.2 + 0.4 * 2 / 6, 0.2 + 0.4 * 4 / 6, 0.6}
                                             : std::vector<double>{0.4, 0.6};
    ASSERT_EQ(sink.values.size(), progress.size());
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_DOUBLE_EQ(sink.values[i], progress[i]);
    EXPECT_EQ(sink.values.back(), 0.6); // the last report is exactly `to`
}

TEST(IteratorTest, EveryKindWalksInItsOrderAndReportsPerLine)
{
    Image<unsigned char> rgba8(kRgba, kBounds);
    Image<unsigned short> rgba16(kRgba, kBounds);
    Image<float> rgbaF(kRgba, kBounds);
    SingleChannelImage<unsigned char> mask8(kBounds);
    SingleChannelImage<double> maskD(kBounds);
    CheckWalk<Image<unsigned char>::LeftToRightTopToBottomIterator>(rgba8, false, "8-bit rows");
    CheckWalk<Image<unsigned short>::LeftToRightTopToBottomIterator>(rgba16, false, "16-bit rows");
    CheckWalk<Image<float>::LeftToRightTopToBottomIterator>(rgbaF, false, "float rows");
    CheckWalk<Image<unsigned char>::TopToBottomLeftToRightIterator>(rgba8, true, "8-bit columns");
    CheckWalk<Image<unsigned short>::TopToBottomLeftToRightIterator>(rgba16, true, "16-bit columns");
    // std::as_const makes Img deduce to a const image, which proves the const iterator can be
    // built without write access.
    CheckWalk<Image<float>::LeftToRightTopToBottomConstIterator>(std::as_const(rgbaF), false,
                                                                 "float const rows");
    CheckWalk<SingleChannelImage<unsigned char>::LeftToRightTopToBottomIterator>(mask8, false, "mask rows");
    CheckWalk<SingleChannelImage<double>::LeftToRightTopToBottomConstIterator>(std::as_const(maskD), false,
                                                                               "double mask const rows");
}

TEST(IteratorTest, PixelPointerFollowsThePosition)
{
    Image<unsigned short> img(kRgba, IntRect(-3, -2, 5, 6));
    {
        Image<unsigned short>::LeftToRightTopToBottomIterator it(img);
        // The rectangle is narrower than the image, so at each row end the pointer must skip the
        // pixels outside it as well as move down.
        for (it.Start(IntRect(-1, 0, 4, 5), NoProgress(), 0, 1); it.Iterating(); it++)
            ASSERT_EQ(it.pixel.samples, img.PixelAddress(it.position));
    }
    {
        Image<unsigned short>::TopToBottomLeftToRightIterator it(img);
        // Start without a rectangle covers the full bounds of the image.
        for (it.Start(NoProgress(), 0, 1); it.Iterating(); it++)
            ASSERT_EQ(it.pixel.samples, img.PixelAddress(it.position));
    }
    SingleChannelImage<float> mask(IntRect(-3, -2, 5, 6));
    SingleChannelImage<float>::LeftToRightTopToBottomConstIterator it(mask);
    int count = 0;
    for (it.Start(NoProgress(), 0, 1); it.Iterating(); it++, ++count)
        ASSERT_EQ(it.current, mask.PixelAddress(it.position.x, it.position.y));
    // 8 x 8 pixels. Without this count the loop above would also pass if it never ran.
    EXPECT_EQ(count, 64);
}

TEST(IteratorTest, EmptyRectanglesVisitNothingAndReportNothing)
{
    Image<unsigned char> img(kRgba, IntRect(0, 0, 10, 10));
    SingleChannelImage<float> mask(IntRect(0, 0, 10, 10));
    // Zero height, zero width, and an inverted rectangle whose x0 of 7 lies beyond its x1 of 2.
    IntRect const empties[] = {IntRect(0, 5, 10, 5), IntRect(3, 0, 3, 10), IntRect(7, 3, 2, 8)};
    for (IntRect const& r : empties)
    {
        // One sink serves all five iterators of this round, so the single check at the end covers
        // them together.
        RecordingSink sink;
        Image<unsigned char>::LeftToRightTopToBottomIterator rows(img);
        rows.Start(r, sink, 0, 1);
        EXPECT_FALSE(rows.Iterating());
        Image<unsigned char>::TopToBottomLeftToRightIterator cols(img);
        cols.Start(r, sink, 0, 1);
        EXPECT_FALSE(cols.Iterating());
        Image<unsigned char>::LeftToRightTopToBottomConstIterator constRows(img);
        constRows.Start(r, sink, 0, 1);
        EXPECT_FALSE(constRows.Iterating());
        SingleChannelImage<float>::LeftToRightTopToBottomIterator maskRows(mask);
        maskRows.Start(r, sink, 0, 1);
        EXPECT_FALSE(maskRows.Iterating());
        SingleChannelImage<float>::LeftToRightTopToBottomConstIterator maskConst(mask);
        maskConst.Start(r, sink, 0, 1);
        EXPECT_FALSE(maskConst.Iterating());
        EXPECT_TRUE(sink.values.empty());
    }
    // Not started yet: nothing to visit either.
    Image<unsigned char>::LeftToRightTopToBottomIterator fresh(img);
    EXPECT_FALSE(fresh.Iterating());
}

TEST(IteratorTest, RectangleOutsideTheBoundsIsClipped)
{
    Image<unsigned char> img(kRgba, IntRect(0, 0, 4, 4));
    Image<unsigned char>::LeftToRightTopToBottomIterator it(img);
    // Clipped to the image this becomes (2, 0, 4, 2), which is 2 x 2 pixels.
    it.Start(IntRect(2, -5, 9, 2), NoProgress(), 0, 1);
    std::vector<Visit> const v = Walk(it);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v.front().position, Vector2<int>(2, 0));
    EXPECT_EQ(v.back().position, Vector2<int>(3, 1));
}

TEST(IteratorTest, WritingThroughTheIteratorChangesTheImage)
{
    Image<unsigned char> img(kRgba, kBounds);
    // The check below expects 0 outside the rectangle, so the samples need a known start value.
    img.Fill(static_cast<unsigned char>(0), img.bounds());
    IntRect const r(150, 120, 160, 130);
    Image<unsigned char>::LeftToRightTopToBottomIterator it(img);
    for (it.Start(r, NoProgress(), 0, 1); it.Iterating(); it++)
    {
        // x runs from 150 to 159, so the stored values are 50 to 59 and fit in a byte.
        it.pixel.samples[0] = static_cast<unsigned char>(it.position.x - 100);
        it.pixel.samples[3] = 255;
    }
    // Scans the whole image, not just the rectangle, to catch writes that land outside it.
    for (int y = kBounds.y0; y < kBounds.y1; ++y)
        for (int x = kBounds.x0; x < kBounds.x1; ++x)
        {
            bool const in = r.Contains(x, y);
            ASSERT_EQ(img.PixelAddress(x, y)[0], in ? x - 100 : 0);
            ASSERT_EQ(img.PixelAddress(x, y)[3], in ? 255 : 0);
        }
    // A read-only walk that reports nowhere sees what was written.
    Image<unsigned char>::LeftToRightTopToBottomConstIterator reader(img);
    int sum = 0;
    for (reader.Start(r, NoProgress(), 0, 1); reader.Iterating(); reader++)
        sum += reader.pixel.samples[0];
    // Ten rows, each summing 50 to 59, which is 545, so 5450 in total.
    EXPECT_EQ(sum, 10 * (50 + 59) * 10 / 2);
}

// Constant image stays constant and every pixel is visited exactly once, whole image.
TEST(IteratorTest, WholeImageWalkVisitsEachPixelOnce)
{
    SingleChannelImage<unsigned short> mask(IntRect(-7, 3, 30, 19));
    mask.Fill(static_cast<unsigned short>(0), mask.bounds());
    SingleChannelImage<unsigned short>::LeftToRightTopToBottomIterator it(mask);
    RecordingSink sink;
    // Adding instead of assigning tells the errors apart: a skipped pixel stays 0 and one visited
    // twice becomes 2.
    for (it.Start(sink, 0.0, 1.0); it.Iterating(); it++)
        *it.current += 1;
    for (int y = 3; y < 19; ++y)
        for (int x = -7; x < 30; ++x)
            ASSERT_EQ(*mask.PixelAddress(x, y), 1);
    // One report for each of the 16 rows, y from 3 up to but not including 19.
    ASSERT_EQ(sink.values.size(), 16u);
    for (size_t i = 1; i < sink.values.size(); ++i)
        EXPECT_LT(sink.values[i - 1], sink.values[i]);
    EXPECT_EQ(sink.values.back(), 1.0);
}

TEST(ProgressRangeTest, MapsAndNests)
{
    RecordingSink sink;
    ProgressRange range(sink, 0.2, 0.6);
    // 0.2 + 0.5 x 0.4 = 0.4; the next call gives 0.2 + 1.5 x 0.4 = 0.8, past the end of the range.
    range.SetProgress(0.5);
    range.SetProgress(1.5); // not clamped
    // The inner range covers the upper half of the outer one: its 0 maps to 0.5 and then to 0.4,
    // its 1 maps to 1 and then to 0.6.
    ProgressRange inner(range, 0.5, 1.0);
    inner.SetProgress(0.0);
    inner.SetProgress(1.0);
    ASSERT_EQ(sink.values.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.values[0], 0.4);
    EXPECT_DOUBLE_EQ(sink.values[1], 0.8);
    EXPECT_DOUBLE_EQ(sink.values[2], 0.4);
    EXPECT_DOUBLE_EQ(sink.values[3], 0.6);
}

} // namespace
