/*
 * Exercises the image pyramid and the tiled scaler under it with generated images, so that a
 * difference between one whole resample and a split one shows up as unequal samples. The pyramid
 * tests mostly fill an image with a fixed pattern, start a build, and let WaitForCompletion run
 * the event loop until the pyramid reports its last level or falls back to zero levels after a
 * failed run. Build can return before its levels exist, so checks on the finished levels come
 * after that wait. Level counting, result merging, tiling and scaling are also called directly,
 * without a build.
 */
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/resample/ResampleImage.h"
#include "platform/process/ProcessorCount.h"
#include "render/pyramid/ImagePyramid.h"
#include "render/pyramid/ImageResize.h"
#include "tests/support/TestApplication.h"

#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

PixelOrganization const kRGB(ColorSpace::RGB, 3, false);

// The value depends on position, channel and seed, so a tile written to the wrong place or a
// swapped channel shows up in a comparison. The pointer covers one row and is fetched anew for the
// next, which leaves room for padding between rows.
template <class T> void FillPattern(Image<T>& image, unsigned seed)
{
    // Used as a modulus, so bytes take 0 to 255 and 16-bit samples 0 to 32768 inclusive, not the
    // full range of the type.
    unsigned const top = sizeof(T) == 1 ? 256u : 32769u;
    for (int y = image.bounds().y0; y < image.bounds().y1; ++y)
    {
        T* p = image.PixelAddress(image.bounds().x0, y);
        for (int x = image.bounds().x0; x < image.bounds().x1; ++x)
            for (int c = 0; c < image.channels(); ++c)
                *p++ = static_cast<T>((x * 37u + y * 11u + c * 101u + seed + ((x ^ y) & 31u) * 7u) % top);
    }
}

// Compares sample bytes row by row, so padding at the end of a row cannot decide the result. The
// bounds must agree in position as well as size.
template <class T> bool SamePixels(Image<T> const& a, Image<T> const& b)
{
    if (a.bounds() != b.bounds() || a.channels() != b.channels())
        return false;
    size_t const rowSamples = static_cast<size_t>(a.width()) * a.channels();
    for (int y = a.bounds().y0; y < a.bounds().y1; ++y)
        if (std::memcmp(a.PixelAddress(a.bounds().x0, y), b.PixelAddress(b.bounds().x0, y),
                        rowSamples * sizeof(T)))
            return false;
    return true;
}

/// Runs the event loop until the pyramid says it is complete (or a minute has passed).
bool WaitForCompletion(ImagePyramid& pyramid)
{
    // A build that finished inside Build has already emitted its signal; entering the loop now
    // would wait out the whole minute for another one.
    if (!pyramid.IsBuilding())
        return pyramid.BuildCounter() == pyramid.LevelCount() && pyramid.LevelCount() > 0;
    QEventLoop loop;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, &loop, &QEventLoop::quit);
    // A timeout needs no flag of its own: the counter is then still short of the level count and
    // the function returns false.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    // A failed level resets the pyramid without a signal; poll for that too.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop,
                     [&]
                     {
                         if (!pyramid.IsBuilding() && pyramid.LevelCount() == 0)
                             loop.quit();
                     });
    poll.start(5);
    loop.exec();
    return pyramid.BuildCounter() == pyramid.LevelCount() && pyramid.LevelCount() > 0;
}

// Event loops and queued signals need an application object, which this fixture provides; the
// purely arithmetic tests use plain TEST.
class PyramidTest : public ::testing::Test
{
protected:
    void SetUp() override { testapp::EnsureApplication(); }
};

// From 64 to 4096 each doubling adds a level: 64 gives 2, and six doublings later 4096 gives 8.
// 8192 stays at 8, so the count is not simply one more per doubling over the whole range. Sides
// below 64, even 0, give one level.
TEST(PyramidLevels, LevelCountFollowsTheShorterSideInSinglePrecision)
{
    struct Row
    {
        int side;
        int levels;
    } const rows[] = {{1, 1}, {32, 1}, {40, 1}, {63, 1}, {64, 2}, {3000, 7}, {4096, 8}, {8192, 8}, {0, 1}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.side);
        EXPECT_EQ(ImagePyramid::LevelCountForShorterSide(row.side), row.levels);
    }
}

// A later success does not clear an earlier failure, a later failure replaces it, and a positive
// code is stored as -1. For example -108 then 0 stays -108, while -108 then -1 ends as -1. No
// codes at all leave the total at 0.
TEST(ReduceScaleResult, KeepsTheLastFailureAndCountsAnAbortAsAFailure)
{
    struct Row
    {
        std::vector<int> codes;
        int total;
    } const rows[] = {
        {{0, 0, 0}, 0}, {{-108, -1}, -1}, {{-1, -108}, -108}, {{1}, -1}, {{-108, 0}, -108}, {{}, 0},
    };
    for (Row const& row : rows)
    {
        JzResult total;
        for (int code : row.codes)
            ReduceScaleResult(total, JzResult(code));
        EXPECT_EQ(total.code, row.total);
    }
}

// The scaled bytes must be identical for each job count, not merely close, because a seam between
// tiles would show as a small difference.
template <class T> void ExpectTiledScaleIndependentOfJobCount()
{
    int const bytes = static_cast<int>(sizeof(T));
    JzImageBuffer source(IntRect(0, 0, 301, 207), bytes, 3);
    // A view over the buffer's own memory, so the pattern written through it is what both the
    // tiled run and the reference read.
    Image<T> sourceView(kRGB, source.bounds, reinterpret_cast<T*>(source.data), source.rowBytes);
    FillPattern(sourceView, 5);

    struct Case
    {
        // Where the whole source would land. The target may hold just a window of it, as the
        // second case does with 84 by 68 pixels out of 120 by 90.
        IntRect destinationRect;
        IntRect targetBounds;
        int filter;
    } const cases[] = {
        {IntRect(0, 0, 75, 52), IntRect(0, 0, 75, 52), kResampleTent},      // a quarter, whole target
        {IntRect(0, 0, 120, 90), IntRect(17, 9, 101, 77), kResampleTent},   // a window of the scaled image
        {IntRect(0, 0, 640, 411), IntRect(0, 0, 640, 411), kResampleCubic}, // enlarging
        {IntRect(0, 0, 96, 60), IntRect(0, 0, 96, 60), kResampleSincReduce},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.filter);
        // The reference: one resample of the whole target without tiles.
        Image<T> reference(kRGB, c.targetBounds);
        ResampleImage(reference, sourceView, source.bounds, c.destinationRect, c.filter);
        for (int jobs : {1, 2, 3, 4, 7, 16})
        {
            SCOPED_TRACE(jobs);
            JzImageBuffer target(c.targetBounds, bytes, 3);
            // Fills the target with a known byte first, so samples that no tile writes stand out
            // against the reference instead of depending on leftover memory.
            std::memset(target.data, 0xA5, static_cast<size_t>(target.rowBytes) * target.Height());
            ASSERT_EQ(ImageResize::ScaleImageTiled(target, source, bytes, kRGB, source.bounds,
                                                   c.destinationRect, c.filter, jobs)
                          .code,
                      0);
            Image<T> targetView(kRGB, target.bounds, reinterpret_cast<T*>(target.data), target.rowBytes);
            EXPECT_TRUE(SamePixels(targetView, reference));
        }
    }
}

TEST_F(PyramidTest, TiledScalingInAnyJobCountEqualsOneWholeResample8Bit)
{
    ExpectTiledScaleIndependentOfJobCount<unsigned char>();
}

TEST_F(PyramidTest, TiledScalingInAnyJobCountEqualsOneWholeResample16Bit)
{
    ExpectTiledScaleIndependentOfJobCount<unsigned short>();
}

// The target must match the channel count and the bytes per sample passed in, otherwise the call
// returns -1; 3 bytes per sample and an empty source are refused too. An empty target is no error,
// as there is nothing to write, and gives 0.
TEST_F(PyramidTest, TiledScalingRefusesLayoutsItWouldOverrun)
{
    JzImageBuffer source(IntRect(0, 0, 40, 40), 1, 3);
    JzImageBuffer fourChannels(IntRect(0, 0, 10, 10), 1, 4);
    JzImageBuffer sixteen(IntRect(0, 0, 10, 10), 2, 3);
    JzImageBuffer empty;
    IntRect const to(0, 0, 10, 10);
    EXPECT_EQ(ImageResize::ScaleImageTiled(fourChannels, source, 1, kRGB, source.bounds, to, 1, 2).code, -1);
    EXPECT_EQ(ImageResize::ScaleImageTiled(sixteen, source, 1, kRGB, source.bounds, to, 1, 2).code, -1);
    EXPECT_EQ(ImageResize::ScaleImageTiled(sixteen, source, 3, kRGB, source.bounds, to, 1, 2).code, -1);
    EXPECT_EQ(ImageResize::ScaleImageTiled(sixteen, empty, 2, kRGB, source.bounds, to, 1, 2).code, -1);
    EXPECT_EQ(ImageResize::ScaleImageTiled(empty, source, 1, kRGB, source.bounds, to, 1, 2).code, 0);
}

// The default is never below one job, even on a single processor, and a request for 0 is raised to
// 1.
TEST_F(PyramidTest, LevelsAreScaledInHalfTheUsableProcessorCountOfTiles)
{
    ImagePyramid pyramid;
    EXPECT_EQ(pyramid.JobsPerLevel(), std::max(1, platform::UsableProcessorCount() / 2));
    pyramid.SetJobsPerLevel(0);
    EXPECT_EQ(pyramid.JobsPerLevel(), 1);
}

// Disjoint tiles inside the destination whose areas add up to 250 * 188 = 47000 must cover it
// exactly. There may be fewer tiles than jobs, never more.
TEST_F(PyramidTest, MakeLevelTasksCoversTheDestinationWithDisjointTiles)
{
    auto destination = std::make_shared<Image<unsigned short>>(kRGB, IntRect(0, 0, 250, 188));
    auto source = std::make_shared<Image<unsigned short>>(kRGB, IntRect(0, 0, 500, 375));
    for (int jobs : {1, 4, 7})
    {
        auto const tasks = ImagePyramid::MakeLevelTasks(destination, source, source->bounds(),
                                                        destination->bounds(), kResampleTent, jobs);
        ASSERT_LE(static_cast<int>(tasks.size()), jobs);
        long long area = 0;
        for (size_t i = 0; i < tasks.size(); ++i)
        {
            IntRect const tile = tasks[i]->destination->bounds();
            EXPECT_TRUE(tile.EnclosedBy(destination->bounds()));
            // The tile is a window into the destination's memory, so its result needs no copying
            // back.
            EXPECT_EQ(tasks[i]->destination->data(), destination->PixelAddress(tile.x0, tile.y0));
            // Each task carries the rectangle of the whole destination, not of its tile; scaling
            // by the tile's own size would shift the sampling positions.
            EXPECT_EQ(tasks[i]->destinationRect, destination->bounds());
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(tile.Overlaps(tasks[j]->destination->bounds()));
            area += static_cast<long long>(tile.Width()) * tile.Height();
        }
        EXPECT_EQ(area, 250LL * 188);
    }
}

// Each level halves the one before and rounds halves up, so 375 rows become 188 and 125 columns
// become 63.
TEST_F(PyramidTest, A4000By3000ImageHasSevenLevelsAndRequestsPickTheCoveringLevel)
{
    auto image = std::make_shared<Image<unsigned char>>(kRGB, IntRect(0, 0, 4000, 3000));
    FillPattern(*image, 1);
    ImagePyramid pyramid;
    pyramid.SetJobsPerLevel(4);
    ASSERT_EQ(pyramid.Build(image, nullptr).code, 0);
    ASSERT_TRUE(WaitForCompletion(pyramid));

    std::vector<IntRect> const expected = {IntRect(0, 0, 4000, 3000), IntRect(0, 0, 2000, 1500),
                                           IntRect(0, 0, 1000, 750),  IntRect(0, 0, 500, 375),
                                           IntRect(0, 0, 250, 188),   IntRect(0, 0, 125, 94),
                                           IntRect(0, 0, 63, 47)};
    ASSERT_EQ(pyramid.LevelCount(), 7);
    EXPECT_EQ(pyramid.BuildCounter(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(pyramid.Level(i)->bounds(), expected[i]) << i;
    EXPECT_EQ(pyramid.Level(0), image); // shared, not copied

    // The smallest level that is at least as large as the request in both directions is chosen.
    // 510 by 383 does not fit in level 3 (500 by 375) and so takes level 2 (1000 by 750); for 1900
    // by 100 the width alone decides.
    EXPECT_EQ(pyramid.GetLevelForRect(IntRect(0, 0, 510, 383)), pyramid.Level(2));
    EXPECT_EQ(pyramid.GetLevelForRect(IntRect(0, 0, 1900, 100)), pyramid.Level(1));
    EXPECT_EQ(pyramid.GetLevelForRect(IntRect(0, 0, 4000, 3000)), pyramid.Level(0));
    EXPECT_EQ(pyramid.GetLevelForRect(IntRect(0, 0, 40, 30)), pyramid.Level(6));
    EXPECT_EQ(pyramid.GetLevelForRect(IntRect(0, 0, 4001, 30)), pyramid.Level(0)); // outside level 0
    EXPECT_EQ(pyramid.GetLevelForRect(IntRect()), pyramid.Level(6));               // empty request

    // Each level is the tent-scaled copy of the one before it.
    Image<unsigned char> level3(kRGB, expected[3]);
    ResampleImage(level3, *pyramid.Level(2), expected[2], expected[3], kResampleTent);
    EXPECT_TRUE(SamePixels(level3, *pyramid.Level(3)));
}

// The shorter side of 260 gives four levels, and the same image and mask must yield equal bytes
// with one job and with six.
TEST_F(PyramidTest, LevelsDoNotDependOnTheJobCountAndMaskLevelsFollow)
{
    auto image = std::make_shared<Image<unsigned char>>(kRGB, IntRect(0, 0, 333, 260));
    FillPattern(*image, 3);
    // A mask smaller than the image: the rest of mask level 0 is unselected.
    auto mask =
        std::make_shared<Image<unsigned char>>(PixelOrganization::SingleChannel(), IntRect(10, 20, 200, 150));
    FillPattern(*mask, 9);

    ImagePyramid one;
    one.SetJobsPerLevel(1);
    ASSERT_EQ(one.Build(image, mask).code, 0);
    ASSERT_TRUE(WaitForCompletion(one));
    ImagePyramid many;
    many.SetJobsPerLevel(6);
    ASSERT_EQ(many.Build(image, mask).code, 0);
    ASSERT_TRUE(WaitForCompletion(many));

    ASSERT_EQ(one.LevelCount(), 4);
    ASSERT_TRUE(one.HasMask());
    // The point (5, 5) lies outside the mask's rectangle, which starts at (10, 20), so it reads as
    // 0.
    EXPECT_EQ(*one.MaskLevel(0)->PixelAddress(5, 5), 0);
    EXPECT_EQ(*one.MaskLevel(0)->PixelAddress(10, 20), *mask->PixelAddress(10, 20));
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SamePixels(*one.Level(i), *many.Level(i)));
        EXPECT_TRUE(SamePixels(*one.MaskLevel(i), *many.MaskLevel(i)));
        EXPECT_EQ(one.MaskLevel(i)->bounds(), one.Level(i)->bounds());
    }
    // Mask requests follow the same choice as image requests: level 2 is 84 by 65 and still covers
    // 83 by 65.
    EXPECT_EQ(one.GetMaskLevelForRect(IntRect(0, 0, 83, 65)), one.MaskLevel(2));
}

// With a single level the signal is emitted inside Build, so the connection has to be made before
// the call and no event loop is run.
TEST_F(PyramidTest, AShorterSideOf40GivesOneLevelCompleteAtOnce)
{
    auto image = std::make_shared<Image<unsigned char>>(kRGB, IntRect(0, 0, 500, 40));
    FillPattern(*image, 0);
    ImagePyramid pyramid;
    int completed = 0;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [&] { ++completed; });
    ASSERT_EQ(pyramid.Build(image, nullptr).code, 0);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(pyramid.IsBuilding());
    EXPECT_EQ(pyramid.LevelCount(), 1);
    EXPECT_EQ(pyramid.BuildCounter(), 1);
    EXPECT_EQ(pyramid.GetLevelForRect(IntRect(0, 0, 50, 4)), image);
}

// Replaces the scaling of a tile, so that a level fails without any real shortage of memory.
JzResult FailingTile(std::shared_ptr<ImageResize::ScaleTileData<unsigned char>> const&)
{
    return JzResult::kOutOfMemory;
}

// Build still returns 0, because the failure only arises while the level runs. The pyramid then
// drops to zero levels, and passing a null runner lets the next build scale again.
TEST_F(PyramidTest, AFailedLevelRunResetsOnlyItsOwnBuild)
{
    auto image = std::make_shared<Image<unsigned char>>(kRGB, IntRect(0, 0, 300, 300));
    FillPattern(*image, 2);
    ImagePyramid pyramid;
    pyramid.SetTileRunner(&FailingTile);
    ASSERT_EQ(pyramid.Build(image, nullptr).code, 0);
    EXPECT_FALSE(WaitForCompletion(pyramid));
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_EQ(pyramid.BuildCounter(), 0);

    // The next build, of this image or another, is not ended by the earlier failure.
    pyramid.SetTileRunner(nullptr);
    ASSERT_EQ(pyramid.Build(image, nullptr).code, 0);
    EXPECT_TRUE(WaitForCompletion(pyramid));
    EXPECT_EQ(pyramid.LevelCount(), 4);
}

// The completion counter spans both builds, so its final value of 1 proves that the cancelled one
// never signalled.
TEST_F(PyramidTest, ResetDuringABuildStopsItAndALaterBuildCompletes)
{
    auto big = std::make_shared<Image<unsigned char>>(kRGB, IntRect(0, 0, 3000, 2000));
    FillPattern(*big, 4);
    ImagePyramid pyramid;
    int completed = 0;
    QObject::connect(&pyramid, &ImagePyramid::PyramidCompleted, [&] { ++completed; });
    ASSERT_EQ(pyramid.Build(big, nullptr).code, 0);
    pyramid.Reset();
    EXPECT_FALSE(pyramid.IsBuilding());
    EXPECT_EQ(pyramid.LevelCount(), 0);
    EXPECT_EQ(pyramid.BuildCounter(), 0);
    // Whatever the cancelled run still posts must not advance the reset pyramid.
    QCoreApplication::processEvents();
    EXPECT_EQ(pyramid.BuildCounter(), 0);
    EXPECT_EQ(completed, 0);

    auto small = std::make_shared<Image<unsigned char>>(kRGB, IntRect(0, 0, 256, 256));
    FillPattern(*small, 6);
    ASSERT_EQ(pyramid.Build(small, nullptr).code, 0);
    EXPECT_TRUE(WaitForCompletion(pyramid));
    EXPECT_EQ(pyramid.LevelCount(), 4);
    EXPECT_EQ(completed, 1);
}

// The inner scope ends while tiles may still be running. A use count of 1 after the pool drains
// shows that neither the pyramid nor a job still holds the image.
TEST_F(PyramidTest, DestroyingAPyramidWhileALevelRunsIsSafe)
{
    auto image = std::make_shared<Image<unsigned char>>(kRGB, IntRect(0, 0, 2000, 1500));
    FillPattern(*image, 8);
    {
        ImagePyramid pyramid;
        ASSERT_EQ(pyramid.Build(image, nullptr).code, 0);
    }
    // The jobs keep their levels alive; the image itself is still ours.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(image.use_count(), 1);
}

} // namespace
