// The scratch pool: blocks given back are handed out again (from any thread), small requests stay
// plain allocations, the free blocks it keeps stay within its limit, and its images behave as
// owning images of the same bounds.

#include "imaging/core/Image.h"
#include "imaging/core/PooledImage.h"
#include "imaging/core/ScratchPool.h"
#include "platform/memory/AllocatorTuning.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace
{
// How many of this thread's next allocations succeed before one fails; negative: none fails.
thread_local int allocationsBeforeFailure = -1;
} // namespace

// This program's allocations, so that a test can make one of them fail.
void* operator new(std::size_t bytes)
{
    if (allocationsBeforeFailure == 0)
    {
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0)
        --allocationsBeforeFailure;
    if (void* const p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

constexpr std::size_t kMiB = std::size_t(1) << 20;

class ScratchPoolTest : public testing::Test
{
protected:
    void SetUp() override { scratch::ReleaseKept(); }
    void TearDown() override
    {
        scratch::SetKeptBytesLimit(384 * kMiB);
        scratch::ReleaseKept();
    }
};

TEST_F(ScratchPoolTest, AGivenBackBlockServesTheNextRequestOfItsSizeFromAnyThread)
{
    unsigned char* first = nullptr;
    std::thread([&] { first = scratch::Acquire(10 * kMiB).get(); }).join();
    EXPECT_GE(scratch::KeptBytes(), 10 * kMiB) << "given back on the thread that let it go";

    auto again = scratch::Acquire(9 * kMiB);
    EXPECT_EQ(again.get(), first) << "the freed block is reused";
    EXPECT_EQ(scratch::KeptBytes(), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(again.get()) % (2 * kMiB), 0u) << "huge-page aligned";

    // A block more than twice the request is left for the requests it fits better.
    auto big = scratch::Acquire(40 * kMiB);
    unsigned char* const bigData = big.get();
    big.reset();
    auto small = scratch::Acquire(3 * kMiB);
    EXPECT_NE(small.get(), bigData);
    EXPECT_GE(scratch::KeptBytes(), 40 * kMiB);
}

TEST_F(ScratchPoolTest, AReusedBlockWhoseHoldFailsGoesBackToThePool)
{
    unsigned char* kept = nullptr;
    {
        auto block = scratch::Acquire(6 * kMiB);
        kept = block.get();
    }
    std::size_t const keptBytes = scratch::KeptBytes();
    ASSERT_GE(keptBytes, 6 * kMiB);

    // The pointer's control block is the one allocation in handing out a free block; when it
    // fails, the block must come back rather than the pool lock itself up. Waited for on another
    // thread, so that a pool that does lock up fails the test instead of hanging it.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, threw = false;
    std::thread(
        [&]
        {
            bool refused = false;
            try
            {
                allocationsBeforeFailure = 0;
                scratch::Acquire(6 * kMiB);
            }
            catch (std::bad_alloc const&)
            {
                refused = true;
            }
            allocationsBeforeFailure = -1;
            std::lock_guard<std::mutex> lock(mutex);
            threw = refused;
            finished = true;
            done.notify_one();
        })
        .detach();
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }))
        << "the pool locked itself up";
    EXPECT_TRUE(threw);
    EXPECT_EQ(scratch::KeptBytes(), keptBytes) << "the block is back among the free ones";
    EXPECT_EQ(scratch::Acquire(6 * kMiB).get(), kept) << "and serves the next request";
}

TEST_F(ScratchPoolTest, SmallRequestsAreNotKeptAndTheLimitBoundsWhatIs)
{
    scratch::Acquire(scratch::kSmallestPooledBlock - 1).reset();
    EXPECT_EQ(scratch::KeptBytes(), 0u);

    scratch::SetKeptBytesLimit(20 * kMiB);
    {
        auto a = scratch::Acquire(8 * kMiB);
        auto b = scratch::Acquire(8 * kMiB);
        auto c = scratch::Acquire(8 * kMiB);
    }
    EXPECT_LE(scratch::KeptBytes(), 20 * kMiB);
    EXPECT_GE(scratch::KeptBytes(), 16 * kMiB);
    scratch::ReleaseKept();
    EXPECT_EQ(scratch::KeptBytes(), 0u);
}

/// Resident bytes of this process, or -1 where the system does not tell.
long long ResidentBytes()
{
#if defined(__linux__)
    std::FILE* const file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return -1;
    long long size = 0, resident = -1;
    if (std::fscanf(file, "%lld %lld", &size, &resident) != 2)
        resident = -1;
    std::fclose(file);
    return resident < 0 ? -1 : resident * 4096;
#else
    return -1;
#endif
}

TEST_F(ScratchPoolTest, ReturnedBlocksAreNeverKeptAndTheirPagesLeaveWithThem)
{
    // As the program runs: freed heap blocks of this size would stay resident.
    platform::KeepFreedLargeBlocks();
    std::size_t const bytes = 64 * kMiB;
    auto block = scratch::AcquireReturned(bytes);
    ASSERT_TRUE(block);
    std::fill(block.get(), block.get() + bytes, static_cast<unsigned char>(3));
    EXPECT_EQ(block.get()[bytes - 1], 3);
    long long const touched = ResidentBytes();
    block.reset();
    EXPECT_EQ(scratch::KeptBytes(), 0u) << "not kept by the pool";
    long long const after = ResidentBytes();
    if (touched >= 0 && after >= 0)
    {
        EXPECT_GE(touched - after, static_cast<long long>(bytes / 2)) << "its pages went back to the system";
    }

    // Small ones are plain allocations; images over returned bytes have an owning image's rows.
    auto small = scratch::AcquireReturned(100);
    ASSERT_TRUE(small);
    small.get()[99] = 1;
    IntRect const bounds(-3, 2, 1001, 700);
    scratch::ImageBlock const image = scratch::ReturnedImageBytes(bounds, 3, 1);
    EXPECT_EQ(image.rowBytes,
              Image<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, false), bounds).buffer.rowBytes);
    int const huge = std::numeric_limits<int32_t>::max() / 2;
    EXPECT_THROW(scratch::ReturnedImageBytes(IntRect(0, 0, huge, huge), 8, 2), std::bad_alloc);
}

TEST_F(ScratchPoolTest, GrowingGivesTheFreeBlocksPagesBackAndKeepsTheBlocksForTheirRequests)
{
    std::size_t const bytes = 32 * kMiB;
    unsigned char* kept = nullptr;
    {
        auto block = scratch::Acquire(bytes);
        kept = block.get();
        std::fill(block.get(), block.get() + bytes, static_cast<unsigned char>(5));
    }
    ASSERT_GE(scratch::KeptBytes(), bytes);
    long long const idle = ResidentBytes();

    // Too large for the free block: the pool grows, and the free block waits without its pages.
    auto larger = scratch::Acquire(3 * bytes);
    long long const grown = ResidentBytes();
    if (idle >= 0 && grown >= 0)
    {
        EXPECT_GE(idle - grown, static_cast<long long>(bytes / 2)) << "the free block's pages went back";
    }
    EXPECT_GE(scratch::KeptBytes(), bytes) << "the free block is still kept";

    auto again = scratch::Acquire(bytes - kMiB);
    EXPECT_EQ(again.get(), kept) << "and still serves the requests it fits";
    std::fill(again.get(), again.get() + bytes - kMiB, static_cast<unsigned char>(6));
    EXPECT_EQ(again.get()[bytes - kMiB - 1], 6);
}

TEST_F(ScratchPoolTest, ImagesHaveTheGeometryOfOwningImagesAndHoldTheirBlock)
{
    IntRect const bounds(-3, 5, 1021, 1030); // odd width: rows padded as an owning image pads them
    auto image = scratch::Image<unsigned short>(bounds);
    SingleChannelImage<unsigned short> owning(bounds);
    EXPECT_EQ(image->bounds(), bounds);
    EXPECT_EQ(image->rowStep, owning.rowStep);
    image->Fill(7, bounds);
    *image->PixelAddress(bounds.x1 - 1, bounds.y1 - 1) = 9;
    EXPECT_EQ(*image->PixelAddress(bounds.x0, bounds.y0), 7);
    EXPECT_EQ(*image->PixelAddress(bounds.x1 - 1, bounds.y1 - 1), 9);
    image.reset();
    EXPECT_GE(scratch::KeptBytes(), 2 * kMiB) << "the image gave its block back";

    int const huge = std::numeric_limits<int32_t>::max() / 2;
    EXPECT_THROW(scratch::Image<float>(IntRect(0, 0, huge, huge)), std::bad_alloc);
    EXPECT_EQ(scratch::Image<bool>(IntRect(4, 4, 4, 9))->bounds().IsEmpty(), true);
}

TEST_F(ScratchPoolTest, PooledImagesHaveTheGeometryOfOwningImagesInTheBlockTheyReport)
{
    // Odd widths: rows padded as an owning image pads them, whatever the pixel size.
    IntRect const bounds(-7, 3, 1000, 1203);
    struct Layout
    {
        char const* name;
        PixelOrganization organization;
    };
    Layout const layouts[] = {{"RGBA", PixelOrganization(ColorSpace::RGB, 3, true)},
                              {"RGB", PixelOrganization(ColorSpace::RGB, 3, false)},
                              {"grey and alpha", PixelOrganization(ColorSpace::Gray, 1, true, false, true)}};
    for (Layout const& layout : layouts)
    {
        SCOPED_TRACE(layout.name);
        scratch::ImageBlock bytes8, bytes16;
        Image<unsigned char> const pooled8 = PooledImage<unsigned char>(layout.organization, bounds, bytes8);
        Image<unsigned short> const pooled16 =
            PooledImage<unsigned short>(layout.organization, bounds, bytes16);
        Image<unsigned char> const owning8(layout.organization, bounds);
        Image<unsigned short> const owning16(layout.organization, bounds);
        EXPECT_EQ(pooled8.bounds(), bounds);
        EXPECT_EQ(pooled8.rowStep, owning8.rowStep);
        EXPECT_EQ(pooled8.pixelStep, owning8.pixelStep);
        EXPECT_EQ(pooled16.rowStep, owning16.rowStep);
        EXPECT_EQ(pooled16.pixelStep, owning16.pixelStep);
        EXPECT_EQ(static_cast<void const*>(pooled8.data()), bytes8.bytes.get());
        EXPECT_EQ(static_cast<void const*>(pooled16.data()), bytes16.bytes.get());
    }
    scratch::ImageBlock plane;
    SingleChannelImage<float> const pooled = PooledPlane<float>(bounds, plane);
    EXPECT_EQ(pooled.rowStep, SingleChannelImage<float>(bounds).rowStep);
    EXPECT_EQ(pooled.outsideValue, 0.0f);

    int const huge = std::numeric_limits<int32_t>::max() / 2;
    scratch::ImageBlock refused;
    EXPECT_THROW(PooledImage<unsigned short>(PixelOrganization(ColorSpace::RGB, 3, true),
                                             IntRect(0, 0, huge, huge), refused),
                 std::bad_alloc);
}

TEST_F(ScratchPoolTest, FillKeptOverwritesEveryFreeBlockAndNoneInUse)
{
    auto used = scratch::Acquire(3 * kMiB);
    unsigned char* const kept = scratch::Acquire(5 * kMiB).get();
    std::fill(used.get(), used.get() + 3 * kMiB, static_cast<unsigned char>(1));
    scratch::FillKept(0xA5);
    auto again = scratch::Acquire(5 * kMiB);
    ASSERT_EQ(again.get(), kept);
    EXPECT_EQ(std::count(again.get(), again.get() + 5 * kMiB, static_cast<unsigned char>(0xA5)),
              static_cast<std::ptrdiff_t>(5 * kMiB));
    EXPECT_EQ(std::count(used.get(), used.get() + 3 * kMiB, static_cast<unsigned char>(1)),
              static_cast<std::ptrdiff_t>(3 * kMiB));
}

} // namespace
