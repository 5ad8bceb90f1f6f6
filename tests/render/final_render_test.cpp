/*
 * Exercises a block-wise final image renderer from its small parts up to whole renders, with a
 * fake medium whose correct output can be computed pixel by pixel. A test builds a render record,
 * installs a hook that the fake medium's tasks call on pool threads, runs the render on its own
 * thread and then compares pixels, result codes, console text or recorded events. Global atomics
 * stand in for the machine's memory size and clock and steer the stub stages, so a test sets them
 * before it starts a render. Tests that need timing make a task wait until the progress delegate,
 * called on the test's thread, has seen or done something. Output starts filled with a sentinel
 * byte, which lets a test tell pixels that were not written from pixels written wrongly.
 */
#include "imaging/operations/RegionCopy.h"
#include "imaging/resample/ResampleImage.h"
#include "platform/clock/MicrosecondClock.h"
#include "platform/memory/PhysicalMemory.h"
#include "render/final/FinalRenderer.h"
#include "render/final/FinalRenderingAbort.h"
#include "render/final/FinalRenderingProgress.h"
#include "render/final/FinishedRows.h"
#include "render/final/HostPixelAccess.h"
#include "render/final/ProgressAbortDelegate.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FakeMedium.h"
#include "tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

namespace
{

using fakemedium::FakeFilter;
using fakemedium::StageKind;
using fakemedium::TaskEvent;

// 64 MiB gives the smallest block edge, 512; 32 GiB one block for every test image.
constexpr std::uint64_t kSmallMachineMiB = 64;
constexpr std::uint64_t kLargeMachineMiB = 32768;
std::atomic<std::uint64_t> g_memoryMiB{kSmallMachineMiB};
// Passed by address as the memory source in SetUp, so it is a plain function and reads its value
// from a global. A test that changes the global before a render thereby chooses how many blocks
// that render is divided into.
std::uint64_t InjectedMemory()
{
    return g_memoryMiB.load();
}

// Time in microseconds that moves only when a hook adds to it. It is atomic because the hooks run
// on pool threads while the render reads the clock through FakeClock.
std::atomic<std::uint64_t> g_nowUs{0};
std::uint64_t FakeClock()
{
    return g_nowUs.load();
}

// Fills whole bytes, so an untouched 8-bit sample reads 7 and an untouched 16-bit one reads
// 0x0707, which is 1799. A source pixel of the pattern cannot look untouched, because neighbouring
// channels differ by 31 modulo 256.
constexpr unsigned char kSentinel = 7;

// Gives a reproducible value for any coordinate, so two buffers made with the same bounds hold the
// same picture. For (10, 20) and channel 1 the sum is 70 + 260 + 31 = 361, masked to 105; at 16
// bits that becomes 105 * 128 = 13440. The largest 16-bit value is 255 * 128 = 32640, below the
// full scale of 32768, and shifting right by 7 gives the 8-bit value back.
int PatternSample(int x, int y, int c, int bytesPerChannel)
{
    int const v = (x * 7 + y * 13 + c * 31) & 255;
    return bytesPerChannel == 1 ? v : v * 128;
}

// Coordinates are the absolute ones of bounds, not offsets into the buffer, so a pattern over a
// shifted rectangle continues the same picture.
std::shared_ptr<JzImageBuffer> PatternBuffer(IntRect const& bounds, int bytesPerChannel, int channels)
{
    auto buffer = std::make_shared<JzImageBuffer>(bounds, bytesPerChannel, channels);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
            for (int c = 0; c < channels; ++c)
            {
                int const v = PatternSample(x, y, c, bytesPerChannel);
                unsigned char* p = buffer->PixelAddress(x, y) + c * bytesPerChannel;
                // A depth other than 1 takes the two-byte branch. For the four-byte buffer that a
                // bad request uses, this sets two bytes of a sample, which is enough because that
                // render is expected to be refused before it looks at pixels.
                if (bytesPerChannel == 1)
                    *p = static_cast<unsigned char>(v);
                else
                    *reinterpret_cast<unsigned short*>(p) = static_cast<unsigned short>(v);
            }
    return buffer;
}

std::shared_ptr<JzImageBuffer> FilledBuffer(IntRect const& bounds, int bytesPerChannel, int channels,
                                            unsigned char byte)
{
    auto buffer = std::make_shared<JzImageBuffer>(bounds, bytesPerChannel, channels);
    // Goes row by row over the pixels alone, so the padding that may follow a row keeps what the
    // allocation left there. Comparisons that must not depend on it have to stop at the row's
    // pixel bytes.
    for (int y = bounds.y0; y < bounds.y1; ++y)
        std::memset(buffer->PixelAddress(bounds.x0, y), byte,
                    static_cast<size_t>(buffer->Width() * buffer->bytesPerPixel));
    return buffer;
}

// Takes absolute coordinates and checks no range, so callers keep x, y and c inside the buffer.
// Any depth other than one byte is read as an unsigned 16-bit sample.
int SampleAt(JzImageBuffer const& b, int x, int y, int c)
{
    unsigned char const* p = b.PixelAddress(x, y) + c * b.bytesPerChannel;
    return b.bytesPerChannel == 1 ? *p : *reinterpret_cast<unsigned short const*>(p);
}

/// Pixels of rect whose samples differ from what the fake medium makes of the source.
long long RenderMismatches(JzImageBuffer const& out, JzImageBuffer const& src, PixelOrganization const& org,
                           IntRect const& rect)
{
    // Full scale is 32768 at 16 bits, not 65535, so inverting a 16-bit sample of 20000 gives
    // 12768.
    int const full = out.bytesPerChannel == 1 ? 255 : 32768;
    // Without alpha the index is -1, which matches no channel, so the loop below treats the whole
    // pixel as colour.
    int const alpha = org.hasAlpha ? org.AlphaIndex() : -1;
    long long bad = 0;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
        {
            bool same = true;
            for (int c = 0; c < org.totalChannels; ++c)
            {
                int expected;
                if (c == alpha)
                {
                    // Alpha is expected to pass through exactly, neither averaged with its
                    // neighbours nor inverted.
                    expected = SampleAt(src, x, y, c);
                }
                else
                {
                    // The neighbours are clamped to the source's bounds, not to rect. A block that
                    // saw only its own pixels would therefore give wrong values along its vertical
                    // edges inside the picture, which is what makes this check catch missing
                    // margins between blocks.
                    int const l = SampleAt(src, std::max(x - fakemedium::kMargin, src.bounds.x0), y, c);
                    int const m = SampleAt(src, x, y, c);
                    int const r = SampleAt(src, std::min(x + fakemedium::kMargin, src.bounds.x1 - 1), y, c);
                    // The mean is truncated before it is inverted. With 8-bit neighbours 10, 20
                    // and 31 the sum is 61, the mean 20 and the expected sample 235.
                    expected = std::max(0, full - (l + m + r) / 3);
                }
                // Once a channel has differed the pixel stays bad, and the sum below counts it
                // once however many of its channels are wrong.
                same = same && SampleAt(out, x, y, c) == expected;
            }
            bad += same ? 0 : 1;
        }
    return bad;
}

/// Colour samples of the blocks that differ from inside(x, y, c) where the partial source stages
/// below read the source, or from 0 where they read none.
template <class Inside>
long long PartialSourceMismatches(JzImageBuffer const& out, std::vector<IntRect> const& blocks, Inside inside)
{
    long long wrong = 0;
    for (IntRect const& block : blocks)
    {
        // These offsets must equal those in the GetSourceRect overrides of the partial source
        // stages. The block (0, 0, 512, 512) gives (-5, 30, 442, 492), and a narrow one from x
        // 1024 to 1100 gives 1019 to 1030, so even there six columns of the block are covered.
        // Iterating over the block rather than this rectangle leaves out the part that reaches
        // past the left edge.
        IntRect const source(block.x0 - 5, block.y0 + 30, block.x1 - 70, block.y1 - 20);
        for (int y = block.y0; y < block.y1; ++y)
            for (int x = block.x0; x < block.x1; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += SampleAt(out, x, y, c) != (source.Contains(x, y) ? inside(x, y, c) : 0) ? 1 : 0;
    }
    return wrong;
}

/// Pixels of rect that still hold the sentinel in every byte.
long long SentinelPixels(JzImageBuffer const& out, IntRect const& rect)
{
    long long n = 0;
    for (int y = rect.y0; y < rect.y1; ++y)
        for (int x = rect.x0; x < rect.x1; ++x)
        {
            // One changed byte is enough to make the pixel count as written. Callers compare the
            // sum with Area of the same rectangle to show that nothing at all was painted there.
            unsigned char const* p = out.PixelAddress(x, y);
            n +=
                std::all_of(p, p + out.bytesPerPixel, [](unsigned char b) { return b == kSentinel; }) ? 1 : 0;
        }
    return n;
}

long long Area(IntRect const& r)
{
    // The width is widened before the multiplication, so the product is computed in 64 bits and
    // cannot overflow an int.
    return static_cast<long long>(r.Width()) * r.Height();
}

/// Waits on a pool thread for a condition that the GUI thread brings about; gives up after a
/// generous deadline so that a broken render fails its test instead of hanging it.
template <class Condition> void WaitOnPoolThread(Condition condition, AbortTester const& abort)
{
    // A steady clock keeps the deadline independent of changes to the system time and of the fake
    // clock, which stands still in some tests.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
    {
        // Checked on each turn before sleeping, so an abort leaves through its exception within
        // about a millisecond. A caller that passes a condition that is false for good uses
        // exactly this way out; without an abort it would return normally after the 30 seconds.
        abort.ThrowIfAborted();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Records what the render reports and lets a test answer back through two callbacks. The render
// calls it on the GUI thread, so values needs no lock, while last is the copy that tasks on other
// threads may read.
class RecordingDelegate : public ProgressAbortDelegate
{
public:
    // An unset callback means no abort is wanted. An exception thrown by the callback passes
    // through, which one test uses on purpose.
    bool IsAborted() override { return abortWhen && abortWhen(); }
    void SetProgress(QString const& text, double fraction) override
    {
        EXPECT_TRUE(text.isEmpty());
        // The value is stored before the callback runs, so it is recorded even when the callback
        // throws, and a waiting task may already see it while the callback is still working.
        values.push_back(fraction);
        last.store(fraction);
        if (onProgress)
            onProgress(fraction);
    }
    void SetImageProgress(int, int) override {}

    std::function<bool()> abortWhen;
    std::function<void(double)> onProgress;
    /// GUI thread only.
    std::vector<double> values;
    /// For tasks waiting on the GUI thread.
    std::atomic<double> last{-1.0};
};

// Plays the application that owns the pixels: it serves a patterned source and collects written
// blocks in an output full of sentinels. The public fields choose whether it offers a mask and
// which call fails, and they count what it was asked for.
class FakeHost : public HostPixelAccess
{
public:
    FakeHost(IntRect const& bounds, int bytesPerChannel, int channels)
        : source(PatternBuffer(bounds, bytesPerChannel, channels)),
          output(FilledBuffer(bounds, bytesPerChannel, channels, kSentinel))
    {
        bpc = bytesPerChannel;
    }
    int GetBytesPerChannel() override { return bpc; }
    bool HasHostMask() override { return hasMask; }
    // Notes the rectangle before it decides on failure, so a test can see what was asked for even
    // if the read is refused. A nonzero maskResult is returned with the mask left as it was.
    int ReadMaskPixels(IntRect const& rect, JzImageBuffer& mask) override
    {
        maskRectRead = rect;
        if (maskResult != 0)
            return maskResult;
        // Fills the mask's own bounds rather than rect, and with 0xff throughout, so a full
        // selection must give the same picture as no mask.
        for (int y = mask.bounds.y0; y < mask.bounds.y1; ++y)
            std::memset(mask.PixelAddress(mask.bounds.x0, y), 0xff,
                        static_cast<size_t>(mask.Width() * mask.bytesPerPixel));
        return 0;
    }
    int ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const& size) override
    {
        // The one change of depth that is served is 16 bits down to 8. An 8-bit source requested
        // at 16 bits, another channel count or an empty size returns -1 before any pixel is
        // touched.
        bool const narrowing = target.bytesPerChannel == 1 && source->bytesPerChannel == 2;
        if (target.channels != source->channels ||
            (target.bytesPerPixel != source->bytesPerPixel && !narrowing) || size.x <= 0 || size.y <= 0)
            return -1;
        // Nearest neighbour is enough for a stand-in; at the source's size it copies. A 16-bit
        // source read for an 8-bit analysis image keeps the high bits of each sample.
        IntRect const& from = source->bounds;
        for (int y = target.bounds.y0; y < target.bounds.y1; ++y)
            for (int x = target.bounds.x0; x < target.bounds.x1; ++x)
            {
                // Maps x in 0 to size.x onto the source with truncating integer division. A source
                // 1024 wide read at 128 turns x = 10 into column 10 * 1024 / 128 = 80; at equal
                // sizes x maps to itself. The target's bounds are positions within the scaled
                // picture, so they need not start at 0.
                unsigned char const* p = source->PixelAddress(from.x0 + x * from.Width() / size.x,
                                                              from.y0 + y * from.Height() / size.y);
                if (!narrowing)
                {
                    std::memcpy(target.PixelAddress(x, y), p, static_cast<size_t>(target.bytesPerPixel));
                    continue;
                }
                // Shifting by 7 takes 13440 back to 105. Full scale, 32768, would give 256 and
                // wrap to 0 in a byte, hence the limit of 255.
                for (int c = 0; c < target.channels; ++c)
                    target.PixelAddress(x, y)[c] = static_cast<unsigned char>(
                        std::min(255, reinterpret_cast<unsigned short const*>(p)[c] >> 7));
            }
        return 0;
    }
    int WriteOutputPixels(JzImageBuffer const& pixels) override
    {
        // Counted before the failure check, so a refused write is included. With failOnWrite at 0
        // none is refused, because the count is at least 1 by the time it is compared.
        ++writes;
        if (writes == failOnWrite)
            return writeFailure;
        // Reached by accepted writes alone, so a refused block keeps its sentinels in the output.
        output->CopyFrom(pixels.bounds, pixels);
        return 0;
    }

    std::shared_ptr<JzImageBuffer> source;
    std::shared_ptr<JzImageBuffer> output;
    int bpc;
    bool hasMask = false;
    int maskResult = 0;
    IntRect maskRectRead;
    int writes = 0;
    int failOnWrite = 0;
    int writeFailure = 0;
};

/// A render stage that reads no source and paints only the blocks whose index has the parity of
/// g_paintedParity: the other blocks hold only what the driver starts a block with.
std::atomic<int> g_paintedParity{0};
// Fits one byte and differs from 0 and from the sentinel, so painted, cleared and untouched
// samples can be told apart at both depths.
constexpr int kPaintedSample = 200;

template <class T> class ParityPaintTask : public TileRenderStageTask<T>
{
public:
    using TileRenderStageTask<T>::TileRenderStageTask;
    void Run() override
    {
        // The remainder is 0 or 1, so setting the global to 2 makes the task paint no block. Tests
        // use that to see exactly what the driver put into a block beforehand.
        if (this->parameters->blockIndex % 2 == g_paintedParity.load())
            this->tileImage->Fill(T(kPaintedSample), this->tile);
    }
};

// A minimal last stage whose tasks either fill their tile with a constant or leave it alone. The
// partial source stages below derive from it and change which source is read, and one of them also
// changes the tiles.
template <class T> class ParityPaintStage : public RenderStage<T>
{
public:
    explicit ParityPaintStage(BrushfoldRenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}
    std::vector<std::shared_ptr<RenderStageTask<T>>> CreateTasks(int count,
                                                                 RenderParameters<T> const& p) override
    {
        std::vector<std::shared_ptr<RenderStageTask<T>>> tasks;
        // Without an output image there is nothing to divide and the list stays empty. Otherwise
        // the tiles together cover the output, and a task gets an image restricted to its own
        // tile, along with the address of p, through which it reads the block index when it runs.
        if (p.outputImage)
            for (IntRect const& tile : DivideIntoTaskTiles(p.outputImage->bounds(), count))
                tasks.push_back(std::make_shared<ParityPaintTask<T>>(
                    this, &p, tile, std::make_shared<Image<T>>(*p.outputImage, tile)));
        return tasks;
    }
    // Takes what the set-up stage leaves over, so the weights of the two add up to 1 for the same
    // area.
    double GetProgressWeight(IntRect const& area) override { return 1.0 - SetupStageProgressWeight(area); }
};

// The stub media have ids of their own, so a test can register one, select it through the FiMO
// parameter and remove it again while the ordinary fake medium stays in place.
constexpr int kParityMediumId = FourCharId("FiPY");

/// The fake set-up stage reading a source that covers only part of each block (and reaches past
/// it on the left): the rest of the block must read 0.
template <class T> class PartialSourceSetupStage : public fakemedium::FakeSetupStage<T>
{
public:
    using fakemedium::FakeSetupStage<T>::FakeSetupStage;
    void GetSourceRect(IntRect const& block, IntRect const&, RenderParameters<T> const&, Vector2<int> const&,
                       IntRect& result) override
    {
        // Change these offsets only together with those in PartialSourceRenderStage and
        // PartialSourceMismatches. For a block from (1024, 512) to (1100, 700) the result is
        // (1019, 542) to (1030, 680), which is still not empty.
        result = IntRect(block.x0 - 5, block.y0 + 30, block.x1 - 70, block.y1 - 20);
    }
};

constexpr int kPartialSourceMediumId = FourCharId("FiPS");

/// The same source, read by the render stage after a set-up and masking stage that read none.
template <class T> class PartialSourceRenderStage : public ParityPaintStage<T>
{
public:
    using ParityPaintStage<T>::ParityPaintStage;
    void GetSourceRect(IntRect const& block, IntRect const&, RenderParameters<T> const&, Vector2<int> const&,
                       IntRect& result) override
    {
        // The same rectangle as in the set-up variant, so one expectation serves both and a
        // difference between them points at the stage the driver takes the source from.
        result = IntRect(block.x0 - 5, block.y0 + 30, block.x1 - 70, block.y1 - 20);
    }
};

constexpr int kPartialRenderSourceMediumId = FourCharId("FiPR");

/// A render stage over the same partial source that claims its tasks write their whole tiles,
/// while they write nothing: what the block shows is what the driver started it with. With
/// g_dropLastTile its tiles leave part of the block uncovered.
std::atomic<bool> g_dropLastTile{false};

template <class T> class WholeTileClaimStage : public PartialSourceRenderStage<T>
{
public:
    using PartialSourceRenderStage<T>::PartialSourceRenderStage;
    std::vector<std::shared_ptr<RenderStageTask<T>>> CreateTasks(int count,
                                                                 RenderParameters<T> const& p) override
    {
        auto tasks = PartialSourceRenderStage<T>::CreateTasks(count, p);
        // A single tile is kept, since dropping it would leave no task at all instead of a gap in
        // the coverage.
        if (g_dropLastTile && tasks.size() > 1)
            tasks.pop_back();
        return tasks;
    }
    // This promise is deliberately not kept by the tasks. If the driver relies on it, the block
    // shows whatever memory the tasks were given instead of a copied source.
    bool TasksWriteTheirWholeTiles() const override { return true; }
};

constexpr int kWholeTileClaimMediumId = FourCharId("FiWT");

// Gives each test a cleared settings store, the registered fake medium, a small machine and a
// filter of its own. Record builds the ordinary request, which a test then alters before it runs
// it.
class FinalRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testapp::ClearSettings();
        fakemedium::Register();
        g_memoryMiB = kSmallMachineMiB;
        platform::SetPhysicalMemorySource(&InjectedMemory);
        // A new filter per test means that its stored parameters and pipeline data come from that
        // test's own renders.
        filter = std::make_shared<FakeFilter>();
    }
    void TearDown() override
    {
        // The hooks are lambdas that capture a test's local variables by reference. Left in place
        // they would be called by a later render after those variables are gone.
        fakemedium::Hook() = nullptr;
        platform::SetPhysicalMemorySource(nullptr);
        platform::SetMicrosecondSource(nullptr);
    }

    /// A render of a w x h pattern from held buffers, three tasks per stage.
    FinalRenderer Record(int w, int h, int bytesPerChannel = 1, bool alpha = false)
    {
        FinalRenderer r;
        r.filter = filter;
        r.parameters = fakemedium::Parameters();
        // Tests of refused and aborted renders compare the filter's stored parameters with this
        // map and expect them to differ, so the record needs a value of its own here.
        SetParameter(r.parameters, ParamId::RndS, 4711);
        r.pixelOrganization = PixelOrganization(ColorSpace::RGB, 3, alpha);
        // Layer, selection and image coincide, so a plain record renders the whole picture and its
        // output buffer has the layer's size. Tests of selections or scales replace some of these
        // afterwards.
        r.layerRect = r.selectionRect = r.imageRect = IntRect(0, 0, w, h);
        r.multiThreaded = true;
        r.threadCount = 3;
        int const channels = r.pixelOrganization.totalChannels;
        // Source and output are separate buffers. Tests where they share bytes, or where a host
        // supplies both, set that up after this call.
        r.sourceBuffer = PatternBuffer(r.layerRect, bytesPerChannel, channels);
        r.outputBuffer = FilledBuffer(r.layerRect, bytesPerChannel, channels, kSentinel);
        return r;
    }

    /// Makes r read its source from the host and hand its blocks to it instead of held buffers.
    static void RenderThrough(FakeHost& host, FinalRenderer& r)
    {
        // The record keeps a plain pointer, so the host must outlive the render. Dropping both
        // buffers leaves the host as the one place pixels can come from and go to.
        r.hostAdapter = &host;
        r.sourceBuffer.reset();
        r.outputBuffer.reset();
    }

    // Usable once an 8-bit render has left its data in the filter's 8-bit pipeline, as the result
    // is dereferenced without a check.
    fakemedium::FakePipelineData<unsigned char>& Data8()
    {
        return *std::dynamic_pointer_cast<fakemedium::FakePipelineData<unsigned char>>(
            filter->pipeline8.GetPipelineData());
    }

    std::shared_ptr<FakeFilter> filter;
};

// ---- Reduction and progress -------------------------------------------------------------------

TEST(ReduceRenderResultTest, TheWorstTaskResultWins)
{
    struct Row
    {
        char const* name;
        std::vector<int> results;
        int combined;
    };
    // The rows fix an order of severity: out of memory (-108) beats failure (-1), which beats
    // abort (1), which beats success (0). Codes outside these four must leave the result as it
    // was, whether they come before or after a known one.
    Row const rows[] = {
        {"all succeed", {0, 0, 0}, 0},
        {"no task", {}, 0},
        {"one abort", {0, 1, 0}, 1},
        {"failure over abort", {1, -1, 1}, -1},
        {"out of memory over failure and abort", {1, -1, -108, 0}, -108},
        {"out of memory over abort", {1, -108}, -108},
        {"unknown codes change nothing", {0, 5, -3}, 0},
        {"unknown code after an abort", {1, -3}, 1},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The pool reduces in whatever order the tasks finish: every order must agree.
        std::vector<int> order = row.results;
        // Stepping with next_permutation reaches all orders only from the sorted one. Four
        // different codes give 24 orders, three equal ones give one, and the empty row runs the
        // body once and so checks the starting value.
        std::sort(order.begin(), order.end());
        do
        {
            JzResult acc;
            for (int r : order)
                ReduceRenderResult(acc, JzResult(r));
            EXPECT_EQ(acc.code, row.combined);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(FinishedRowsTest, RowsOnlyGrowUntilTheEndAndTheEndDecidesTheRest)
{
    FinishedRows rows;
    // The published number is a count, while WaitFor takes a row index. Five published rows
    // therefore make row 4 final and row 5 not.
    rows.Publish(5);
    rows.Publish(3);
    EXPECT_EQ(rows.Count(), 5) << "a smaller count takes no row back";
    EXPECT_TRUE(rows.WaitFor(4));
    // An unsuccessful end freezes the count. The later Publish(9) and the successful End(true)
    // must both be ignored, so row 0 is still granted and row 5 is refused at once instead of
    // waiting.
    rows.End(false);
    rows.Publish(9);
    rows.End(true);
    EXPECT_EQ(rows.Count(), 5) << "after the end nothing changes";
    EXPECT_TRUE(rows.WaitFor(0));
    EXPECT_FALSE(rows.WaitFor(5)) << "a row not told before a failed end never comes";

    FinishedRows complete;
    complete.Publish(2);
    // A successful end vouches for rows beyond the published two, so even a very large index is
    // granted without waiting.
    complete.End(true);
    EXPECT_TRUE(complete.WaitFor(1000000)) << "a complete end makes every row final";
}

TEST(FinishedRowsTest, AWaitingReaderIsReleasedByTheRowOrByTheEnd)
{
    for (bool byTheEnd : {false, true})
    {
        SCOPED_TRACE(byTheEnd ? "released by a failed end" : "released by its row");
        FinishedRows rows;
        std::atomic<int> answer{-1};
        // Row 9 needs a count of 10, so publishing 9 must not release the reader.
        std::thread reader([&] { answer = rows.WaitFor(9) ? 1 : 0; });
        rows.Publish(9);
        // Holds as well if the thread has not yet begun to wait, so slow scheduling cannot make
        // this check fail; it can only miss a release that came too early.
        EXPECT_EQ(answer.load(), -1) << "row 9 is not final with nine rows told";
        if (byTheEnd)
            rows.End(false);
        else
            rows.Publish(10);
        // The join comes before the final read, so the answer is there by then. A reader that was
        // not released would block here.
        reader.join();
        EXPECT_EQ(answer.load(), byTheEnd ? 0 : 1);
    }
}

TEST(FinishedRowsTrackerTest, RowsAreFinalDownToTheHighestWriterStillToCome)
{
    enum Kind
    {
        Tiles,
        Tile,
        Block
    };
    struct Event
    {
        Kind kind;
        // Means a block for Tiles and Block events, and a position in the case's tile list for
        // Tile events.
        size_t index;
        /// The rows told once the event has happened.
        int expected;
    };
    // Two by two tiles of a 100 x 100 block at the origin, and of the one below it.
    std::vector<IntRect> const top = {IntRect(0, 0, 50, 50), IntRect(50, 0, 100, 50), IntRect(0, 50, 50, 100),
                                      IntRect(50, 50, 100, 100)};
    std::vector<IntRect> const below = {IntRect(0, 100, 50, 150), IntRect(50, 100, 100, 150),
                                        IntRect(0, 150, 50, 200), IntRect(50, 150, 100, 200)};
    struct Case
    {
        char const* name;
        std::vector<IntRect> blocks;
        int top, bottom;
        std::vector<IntRect> tiles;
        std::vector<Event> events;
    } const cases[] = {
        {"tiles in their order free the top half, then all",
         {IntRect(0, 0, 100, 100)},
         0,
         100,
         top,
         {{Tiles, 0, 0}, {Tile, 0, 0}, {Tile, 1, 50}, {Tile, 2, 50}, {Tile, 3, 100}, {Block, 0, 100}}},
        {"tiles finishing from the bottom free nothing before the top ones",
         {IntRect(0, 0, 100, 100)},
         0,
         100,
         top,
         {{Tiles, 0, 0}, {Tile, 3, 0}, {Tile, 2, 0}, {Tile, 1, 0}, {Tile, 0, 100}}},
        {"a block below waits for its own tiles",
         {IntRect(0, 0, 100, 100), IntRect(0, 100, 100, 200)},
         0,
         200,
         below,
         {{Block, 0, 100}, {Tiles, 1, 100}, {Tile, 1, 100}, {Tile, 0, 150}, {Tile, 3, 150}, {Tile, 2, 200}}},
        {"a block beside the done one holds its rows back",
         {IntRect(0, 0, 100, 100), IntRect(100, 0, 200, 100)},
         0,
         100,
         {},
         {{Block, 0, 0}, {Block, 1, 100}}},
        {"rows outside every block are never written",
         {IntRect(0, 20, 100, 80)},
         10,
         90,
         {IntRect(0, 20, 100, 50), IntRect(0, 50, 100, 80)},
         {{Tiles, 0, 0}, {Tile, 0, 40}, {Tile, 1, 80}, {Block, 0, 80}}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        FinishedRows rows;
        FinishedRowsTracker tracker(&rows, c.blocks, c.top, c.bottom);
        ASSERT_TRUE(tracker.Active());
        for (size_t i = 0; i < c.events.size(); ++i)
        {
            Event const& e = c.events[i];
            if (e.kind == Tiles)
                tracker.StartTiles(e.index, c.tiles);
            else if (e.kind == Tile)
                tracker.TileDone(e.index);
            else
                tracker.BlockDone(e.index);
            EXPECT_EQ(rows.Count(), e.expected) << "after event " << i;
        }
    }
    // Without rows to tell it keeps to itself.
    FinishedRowsTracker idle(nullptr, {IntRect(0, 0, 10, 10)}, 0, 10);
    EXPECT_FALSE(idle.Active());
    // Must return quietly, as a render without a rows object still reports its blocks.
    idle.BlockDone(0);
}

TEST(FinalRenderingProgressTest, TwoEqualBlocksAtHalfTheRenderStageShow264)
{
    FinalRenderingProgress progress({IntRect(0, 0, 2000, 1500), IntRect(2000, 0, 4000, 1500)});
    EXPECT_EQ(progress.GetWeights(), (std::vector<double>{0.5, 0.5}));
    // A 4000 x 3000 layer: set-up 0.05521, render 0.94479 of a block.
    double const setup = SetupStageProgressWeight(IntRect(0, 0, 4000, 3000));
    ProgressRange renderStage(progress, setup, 1.0);
    renderStage.SetProgress(0.5);
    // The value within the block is 0.05521 + 0.5 * 0.94479 = 0.5276. The block weighs 0.5, so the
    // total is 0.2638, shown as 264 on the scale of 1000.
    EXPECT_EQ(progress.GetHighest(), 264);
    EXPECT_DOUBLE_EQ(progress.GetHighest() / static_cast<double>(progress.GetScale()), 0.264);

    // A new stage starting at 0 does not move the value back.
    ProgressRange setupStage(progress, 0.0, setup);
    setupStage.SetProgress(0.0);
    EXPECT_EQ(progress.GetHighest(), 264);

    // Finishing a block adds its whole weight whatever it last reported, so block 1 starts from
    // 0.5. A report of 0 now yields 500 and a report of 1 yields 1000.
    progress.FinishBlock(0);
    EXPECT_EQ(progress.GetCurrentBlock(), 1);
    EXPECT_DOUBLE_EQ(progress.GetDone(), 0.5);
    progress.SetProgress(0.0);
    EXPECT_EQ(progress.GetHighest(), 500);
    progress.SetProgress(1.0);
    EXPECT_EQ(progress.GetHighest(), 1000);

    // After the last block nothing is current: a late report neither crashes nor moves.
    progress.FinishBlock(1);
    progress.SetProgress(1.0);
    // Not a number and huge values are sent as well, since neither could be turned into an integer
    // position without a check.
    progress.SetProgress(std::nan(""));
    progress.SetProgress(1e300);
    EXPECT_EQ(progress.GetHighest(), 1000);
}

TEST(FinalRenderingProgressTest, BlocksCountByTheirArea)
{
    // The areas are 30000 and 10000 pixels, hence the weights 0.75 and 0.25. Half of the first
    // block is 0.375 of the whole, which gives 375.
    FinalRenderingProgress progress({IntRect(0, 0, 300, 100), IntRect(300, 0, 400, 100)});
    EXPECT_DOUBLE_EQ(progress.GetWeights()[0], 0.75);
    EXPECT_DOUBLE_EQ(progress.GetWeights()[1], 0.25);
    progress.SetProgress(0.5);
    EXPECT_EQ(progress.GetHighest(), 375);
    // Replacing the blocks starts a new count, so the highest value falls back to 0; this is the
    // one place where it is expected to go down.
    progress.SetBlocks({});
    EXPECT_EQ(progress.GetHighest(), 0);
    EXPECT_EQ(progress.GetBlockCount(), 0);
    progress.SetProgress(0.5);
    EXPECT_EQ(progress.GetHighest(), 0) << "no block, no progress";
}

// ---- Reading the source -----------------------------------------------------------------------

TEST(ReadSourceBlockTest, CopiesAtTheSourceSizeAndResamplesOtherwise)
{
    PixelOrganization const rgb(ColorSpace::RGB, 3, false);
    auto const source8 = PatternBuffer(IntRect(0, 0, 120, 80), 1, 3);
    auto const source16 = PatternBuffer(IntRect(0, 0, 120, 80), 2, 3);
    // Narrowed to 8 bits it fills more than a pooled block: the copy lies in bytes of its own.
    auto const largeSource16 = PatternBuffer(IntRect(0, 0, 720, 500), 2, 3);

    // What the render must produce, made directly with the image operations.
    auto expected =
        [&](std::shared_ptr<JzImageBuffer> const& src, IntRect const& dest, Vector2<int> size, int bpc)
    {
        // Builds the reference without the renderer. The destination is a window into a picture of
        // the given size, so the full grid is passed to ResampleImage next to the window; passing
        // the window alone would stretch the source into it.
        auto out = std::make_shared<JzImageBuffer>(dest, bpc, 3);
        if (bpc == 2)
        {
            Image<unsigned short> from(rgb, src->bounds, reinterpret_cast<unsigned short*>(src->data),
                                       src->rowBytes);
            Image<unsigned short> to(rgb, dest, reinterpret_cast<unsigned short*>(out->data), out->rowBytes);
            ResampleImage(to, from, src->bounds, IntRect(Vector2<int>(0, 0), size), kResampleTent);
            return out;
        }
        // For an 8-bit destination the narrowing comes first and the resampling second. The other
        // order rounds at different points and could differ in single samples from what the
        // renderer produces.
        Image<unsigned char> narrow(rgb, src->bounds);
        if (src->bytesPerChannel == 2)
        {
            Image<unsigned short> wide(rgb, src->bounds, reinterpret_cast<unsigned short*>(src->data),
                                       src->rowBytes);
            JzImageUtils::CopyRegionToByte<unsigned short>(wide, narrow);
        }
        else
        {
            narrow.buffer.CopyFrom(src->bounds, *src);
        }
        Image<unsigned char> to(rgb, dest, out->data, out->rowBytes);
        ResampleImage(to, narrow, src->bounds, IntRect(Vector2<int>(0, 0), size), kResampleTent);
        return out;
    };

    struct Row
    {
        char const* name;
        std::shared_ptr<JzImageBuffer> source;
        int destinationBytes;
        IntRect destination;
        Vector2<int> size;
    };
    Row const rows[] = {
        {"8 bits at the source size", source8, 1, IntRect(10, 20, 50, 60), Vector2<int>(120, 80)},
        {"8 bits reduced", source8, 1, IntRect(0, 0, 30, 20), Vector2<int>(30, 20)},
        {"8 bits enlarged, one piece", source8, 1, IntRect(100, 40, 180, 90), Vector2<int>(240, 160)},
        {"8 bits narrowed and stretched, many strips", source8, 1, IntRect(3, 1, 60, 198),
         Vector2<int>(60, 200)},
        {"16 bits at the source size", source16, 2, IntRect(0, 0, 120, 80), Vector2<int>(120, 80)},
        {"16 bits reduced", source16, 2, IntRect(5, 5, 40, 30), Vector2<int>(60, 40)},
        {"16-bit source into an 8-bit analysis image", source16, 1, IntRect(0, 0, 15, 10),
         Vector2<int>(15, 10)},
        {"16-bit source copied into 8 bits", source16, 1, IntRect(0, 0, 120, 80), Vector2<int>(120, 80)},
        {"large 16-bit source into an 8-bit analysis image", largeSource16, 1, IntRect(0, 0, 180, 125),
         Vector2<int>(180, 125)},
    };
    // One thread reads on the calling thread; more share the copying and resampling out.
    for (int threads : {1, 3, 8})
        for (Row const& row : rows)
        {
            SCOPED_TRACE(testing::Message() << row.name << ", " << threads << " threads");
            FinalRenderer r;
            r.threadCount = threads;
            r.pixelOrganization = rgb;
            r.sourceBuffer = row.source;
            JzImageBuffer destination(row.destination, row.destinationBytes, 3);
            ASSERT_EQ(r.ReadSourceBlock(destination, row.size), 0);
            // The reference goes through the tent filter even at the source size. Those rows thus
            // also state that resampling at 1:1 returns the samples unchanged, so a plain copy is
            // allowed to replace it.
            auto const want = expected(row.source, row.destination, row.size, row.destinationBytes);
            long long differing = 0;
            // Compares the pixel bytes of a row and leaves out the padding, whose content is
            // undefined in both buffers.
            for (int y = row.destination.y0; y < row.destination.y1; ++y)
                differing +=
                    std::memcmp(destination.PixelAddress(row.destination.x0, y),
                                want->PixelAddress(row.destination.x0, y),
                                static_cast<size_t>(destination.Width() * destination.bytesPerPixel)) != 0;
            EXPECT_EQ(differing, 0) << "rows differing";
        }

    // The refusals run on a fresh renderer that has neither a source nor a host. Each later call
    // changes one thing: first a source is set, then the destination's depth, channel count and
    // sample size are made unsuitable in turn.
    FinalRenderer r;
    r.pixelOrganization = rgb;
    JzImageBuffer eight(IntRect(0, 0, 10, 10), 1, 3);
    EXPECT_EQ(r.ReadSourceBlock(eight, Vector2<int>(10, 10)), -1) << "no source";
    r.sourceBuffer = source8;
    JzImageBuffer sixteen(IntRect(0, 0, 10, 10), 2, 3);
    EXPECT_EQ(r.ReadSourceBlock(sixteen, Vector2<int>(10, 10)), -1) << "an 8-bit source is never widened";
    JzImageBuffer four(IntRect(0, 0, 10, 10), 1, 4);
    EXPECT_EQ(r.ReadSourceBlock(four, Vector2<int>(120, 80)), -1) << "a pixel of other width is not copied";
    JzImageBuffer floats(IntRect(0, 0, 10, 10), 4, 3);
    EXPECT_EQ(r.ReadSourceBlock(floats, Vector2<int>(120, 80)), -1);
}

// ---- Whole renders ----------------------------------------------------------------------------

TEST_F(FinalRenderTest, ManyBlocksRenderTheSamePixelsAsOneInBlockOrder)
{
    // Several render tasks of one block call the hook at the same time from pool threads, so the
    // list needs a lock.
    std::mutex mutex;
    std::vector<std::pair<int, IntRect>> renderedBlocks;
    fakemedium::Hook() = [&](TaskEvent const& e)
    {
        if (e.kind != StageKind::Render)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        // Only a change of block index adds an entry, so the tiles of one block collapse into one.
        // If the render returned to an earlier block or mixed two, there would be more than six
        // entries.
        if (renderedBlocks.empty() || renderedBlocks.back().first != e.blockIndex)
            renderedBlocks.emplace_back(e.blockIndex, e.block);
    };

    FinalRenderer many = Record(1100, 700);
    ASSERT_EQ(RunFinalRender(many).code, 0);
    // With an edge of 512, the width 1100 gives columns of 512, 512 and 76 and the height 700
    // gives rows of 512 and 188, which makes six blocks.
    auto const expectedBlocks = IntRect(0, 0, 1100, 700).DivideIntoBlocks(512);
    ASSERT_EQ(expectedBlocks.size(), 6u);
    ASSERT_EQ(renderedBlocks.size(), expectedBlocks.size());
    for (size_t i = 0; i < expectedBlocks.size(); ++i)
    {
        EXPECT_EQ(renderedBlocks[i].first, static_cast<int>(i));
        EXPECT_EQ(renderedBlocks[i].second, expectedBlocks[i]) << "block " << i;
    }
    EXPECT_EQ(
        RenderMismatches(*many.outputBuffer, *many.sourceBuffer, many.pixelOrganization, many.layerRect), 0);
    EXPECT_EQ(Data8().setupRuns.load(), 6) << "one set-up task per block";
    EXPECT_EQ(*filter->GetParameters(), many.parameters) << "the filter keeps what it rendered";

    // The same picture rendered as one block is the reference for seams: any pixel that depends on
    // where a block ends would differ between the two buffers.
    g_memoryMiB = kLargeMachineMiB;
    renderedBlocks.clear();
    FinalRenderer one = Record(1100, 700);
    ASSERT_EQ(RunFinalRender(one).code, 0);
    EXPECT_EQ(renderedBlocks.size(), 1u);
    EXPECT_EQ(std::memcmp(one.outputBuffer->data, many.outputBuffer->data,
                          static_cast<size_t>(one.outputBuffer->rowBytes) * 700),
              0);
}

TEST_F(FinalRenderTest, EveryThreadCountRendersTheSameBytes)
{
    // The driver fills, copies, converts and resamples on as many threads as the record asks for;
    // the pixels and the analysis image must not depend on it.
    for (int bytesPerChannel : {1, 2})
    {
        std::vector<unsigned char> first;
        std::vector<unsigned char> firstAnalysis;
        for (int threads : {0, 1, 2, 8})
        {
            SCOPED_TRACE(testing::Message()
                         << bytesPerChannel << " bytes, threads " << threads << " (0: not multithreaded)");
            // Alpha is added at 16 bits only, so the two depths also cover a three-channel and a
            // four-channel layout.
            FinalRenderer r = Record(1100, 700, bytesPerChannel, bytesPerChannel == 2);
            // A count of 0 is paired with multithreading switched off, and this first run supplies
            // the bytes against which the others are measured.
            r.multiThreaded = threads != 0;
            r.threadCount = threads;
            ASSERT_EQ(RunFinalRender(r).code, 0);
            EXPECT_EQ(RenderMismatches(*r.outputBuffer, *r.sourceBuffer, r.pixelOrganization, r.layerRect),
                      0);
            // The data sits in the pipeline of the rendered depth, so the lookup has to follow
            // bytesPerChannel. At both depths the analysis image itself is compared as plain
            // bytes.
            JzImageBuffer const* analysis =
                bytesPerChannel == 1
                    ? Data8().analysisImage.get()
                    : std::dynamic_pointer_cast<fakemedium::FakePipelineData<unsigned short>>(
                          filter->pipeline16.GetPipelineData())
                          ->analysisImage.get();
            ASSERT_NE(analysis, nullptr);
            std::vector<unsigned char> const bytes(r.outputBuffer->data,
                                                   r.outputBuffer->data +
                                                       static_cast<size_t>(r.outputBuffer->rowBytes) * 700);
            // Row by row: the padding at a row's end is never written and holds whatever the
            // allocation left there.
            std::vector<unsigned char> analysisBytes;
            size_t const analysisRow = static_cast<size_t>(analysis->Width()) * analysis->bytesPerPixel;
            for (int y = 0; y < analysis->Height(); ++y)
            {
                unsigned char const* row = analysis->data + static_cast<size_t>(analysis->rowBytes) * y;
                analysisBytes.insert(analysisBytes.end(), row, row + analysisRow);
            }
            if (first.empty())
            {
                first = bytes;
                firstAnalysis = analysisBytes;
                continue;
            }
            EXPECT_TRUE(bytes == first) << "the rendering differs";
            EXPECT_TRUE(analysisBytes == firstAnalysis) << "the analysis image differs";
        }
    }
}

TEST_F(FinalRenderTest, RowsToldFinalWhileTheRenderRunsAreTheRenderedRows)
{
    // A reader takes each row the moment it is told final, while the render writes the others:
    // what it took must be the finished picture, and taking rows must not change a byte.
    for (std::uint64_t memory : {kSmallMachineMiB, kLargeMachineMiB})
        for (int bytesPerChannel : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << (memory == kSmallMachineMiB ? "six blocks" : "one block")
                                            << ", " << bytesPerChannel << " bytes");
            g_memoryMiB = memory;
            // Rendered without a rows object, this is the reference for the claim that telling
            // rows does not alter the picture.
            FinalRenderer plain = Record(1100, 700, bytesPerChannel);
            ASSERT_EQ(RunFinalRender(plain).code, 0);

            FinalRenderer r = Record(1100, 700, bytesPerChannel);
            // Set before the render starts and shared with the reader thread. It lives in the
            // record, which outlives both.
            r.finishedRows = std::make_shared<FinishedRows>();
            JzImageBuffer const& out = *r.outputBuffer;
            size_t const rowBytes = static_cast<size_t>(out.Width() * out.bytesPerPixel);
            std::vector<unsigned char> taken(rowBytes * 700);
            int takenRows = 0;
            std::thread reader(
                [&]
                {
                    // The counter advances after a row has been copied, so it equals the number of
                    // rows taken. A refused row ends the loop early, which the check for 700 below
                    // then reports.
                    for (int y = 0; y < 700 && r.finishedRows->WaitFor(y); ++y, ++takenRows)
                        std::memcpy(taken.data() + rowBytes * static_cast<size_t>(y), out.PixelAddress(0, y),
                                    rowBytes);
                });
            JzResult const result = RunFinalRender(r);
            // Joined before the first ASSERT, because a failed ASSERT returns from the test and
            // destroying a thread that is still joinable ends the whole process.
            reader.join();
            ASSERT_EQ(result.code, 0);
            ASSERT_EQ(takenRows, 700);
            for (int y = 0; y < 700; ++y)
            {
                // The copy was taken while other rows were still being written. If a later task
                // touched this row again, the buffer now differs from the copy.
                ASSERT_EQ(std::memcmp(taken.data() + rowBytes * static_cast<size_t>(y),
                                      out.PixelAddress(0, y), rowBytes),
                          0)
                    << "row " << y << " changed after it was told final";
                ASSERT_EQ(
                    std::memcmp(plain.outputBuffer->PixelAddress(0, y), out.PixelAddress(0, y), rowBytes), 0)
                    << "row " << y << " differs from the render without a reader";
            }
        }
}

TEST_F(FinalRenderTest, AFailedRenderEndsItsRowsUnfinished)
{
    // The reader of a render that fails must not wait for ever, nor take the rows it never made.
    FinalRenderer r = Record(1100, 700);
    r.finishedRows = std::make_shared<FinishedRows>();
    // An ordinary exception out of a task of the third block becomes the result -1, and the rows
    // have to be ended on that way out as well.
    fakemedium::Hook() = [](TaskEvent const& e)
    {
        if (e.kind == StageKind::Render && e.blockIndex == 2)
            throw std::runtime_error("no paint");
    };
    EXPECT_EQ(RunFinalRender(r).code, -1);
    // Returns instead of blocking because the rows have been ended. Without that end the test
    // would hang here.
    EXPECT_FALSE(r.finishedRows->WaitFor(699));
    EXPECT_LT(r.finishedRows->Count(), 700);

    // Without a filter the render is refused right away, yet whoever already waits for rows must
    // still be told that none will come.
    FinalRenderer bad = Record(1100, 700);
    bad.filter.reset();
    bad.finishedRows = std::make_shared<FinishedRows>();
    EXPECT_EQ(RunFinalRender(bad).code, -1);
    EXPECT_FALSE(bad.finishedRows->WaitFor(0)) << "a render refused before its first block ends them too";
}

TEST_F(FinalRenderTest, NoBlockSeesThePixelsOfAnotherBlockOrRender)
{
    // The blocks of 1100 x 700 differ in size (512 and 76 wide, 512 and 188 high), so a block
    // that kept its predecessor's samples would show them shifted, not just repeated.
    RegisterMediumClasses<fakemedium::FakePipelineData, fakemedium::FakeSetupStage,
                          fakemedium::FakeMaskingStage, ParityPaintStage>(kParityMediumId);
    // Recomputed here so that the pixels can be checked block by block; a block's position in this
    // list serves as its index below.
    auto const blocks = IntRect(0, 0, 1100, 700).DivideIntoBlocks(512);
    ASSERT_EQ(blocks.size(), 6u);
    struct Row
    {
        char const* name;
        int bytesPerChannel;
        int paintedParity;
    };
    // The second render of a depth starts where the first left its block storage.
    Row const rows[] = {{"8 bits, even blocks painted", 1, 0},
                        {"8 bits again, odd blocks painted", 1, 1},
                        {"16 bits, even blocks painted", 2, 0},
                        {"16 bits again, odd blocks painted", 2, 1}};
    // Held buffers are rendered into directly; through a host the blocks share one storage.
    for (bool const throughHost : {false, true})
        for (Row const& row : rows)
        {
            SCOPED_TRACE(testing::Message() << row.name << (throughHost ? ", through a host" : ""));
            // The second render of a depth paints the other parity, so a block left blank now was
            // painted by the render before it and would show 200 if old storage leaked through.
            g_paintedParity = row.paintedParity;
            FinalRenderer r = Record(1100, 700, row.bytesPerChannel);
            SetParameter(r.parameters, ParamId::FiMO, kParityMediumId);
            FakeHost host(r.layerRect, row.bytesPerChannel, 3);
            if (throughHost)
                RenderThrough(host, r);
            ASSERT_EQ(RunFinalRender(r).code, 0);
            JzImageBuffer const& out = throughHost ? *host.output : *r.outputBuffer;
            for (size_t b = 0; b < blocks.size(); ++b)
            {
                // With odd blocks painted, block 3 must read 200 and block 2 must read 0. A 7
                // would mean that the driver did not clear a held output, and the other constant
                // would mean that samples of a neighbour came through.
                int const expected = static_cast<int>(b % 2) == row.paintedParity ? kPaintedSample : 0;
                long long wrong = 0;
                for (int y = blocks[b].y0; y < blocks[b].y1; ++y)
                    for (int x = blocks[b].x0; x < blocks[b].x1; ++x)
                        for (int c = 0; c < 3; ++c)
                            wrong += SampleAt(out, x, y, c) != expected ? 1 : 0;
                EXPECT_EQ(wrong, 0) << "samples of block " << b << " other than " << expected;
            }
        }
    UnregisterMedium(kParityMediumId);
}

TEST_F(FinalRenderTest, ABlockHoldsItsFirstStagesSourceAndZeroElsewhere)
{
    RegisterMediumClasses<fakemedium::FakePipelineData, PartialSourceSetupStage, fakemedium::FakeMaskingStage,
                          ParityPaintStage>(kPartialSourceMediumId);
    RegisterMediumClasses<fakemedium::FakePipelineData, fakemedium::FakeSetupStage,
                          fakemedium::FakeMaskingStage, PartialSourceRenderStage>(
        kPartialRenderSourceMediumId);
    g_paintedParity = 2; // no block painted
    auto const blocks = IntRect(0, 0, 1100, 700).DivideIntoBlocks(512);
    // Through a host the block storage is reused render after render: before each render a full
    // one leaves the inverted picture in it, which must not show where the source does not
    // reach. Held output buffers, rendered into directly, start full of sentinels.
    for (bool const throughHost : {true, false})
        for (int medium : {kPartialSourceMediumId, kPartialRenderSourceMediumId})
            for (int bytesPerChannel : {1, 2})
                for (int threads : {1, 8, 1})
                {
                    SCOPED_TRACE(testing::Message()
                                 << (medium == kPartialSourceMediumId ? "set-up" : "render")
                                 << " stage reads the source, " << bytesPerChannel << " bytes, " << threads
                                 << " threads" << (throughHost ? ", through a host" : ""));
                    // Uses the ordinary fake medium, so it covers the whole picture with inverted
                    // pixels before the partial render runs on the same filter.
                    FinalRenderer full = Record(1100, 700, bytesPerChannel);
                    FakeHost fullHost(full.layerRect, bytesPerChannel, 3);
                    if (throughHost)
                        RenderThrough(fullHost, full);
                    ASSERT_EQ(RunFinalRender(full).code, 0);
                    // The thread count of the partial render goes 1, 8, 1, so a single-threaded
                    // run also follows one that shared its filling and copying among eight.
                    FinalRenderer r = Record(1100, 700, bytesPerChannel);
                    r.threadCount = threads;
                    SetParameter(r.parameters, ParamId::FiMO, medium);
                    FakeHost host(r.layerRect, bytesPerChannel, 3);
                    if (throughHost)
                        RenderThrough(host, r);
                    ASSERT_EQ(RunFinalRender(r).code, 0);
                    JzImageBuffer const& out = throughHost ? *host.output : *r.outputBuffer;
                    JzImageBuffer const& src = throughHost ? *host.source : *r.sourceBuffer;
                    // Since no task paints, a block shows what the driver prepared: the source's
                    // own samples inside the partial rectangle and 0 around it. An inverted value
                    // or a sentinel there would be left over from earlier.
                    EXPECT_EQ(PartialSourceMismatches(
                                  out, blocks, [&](int x, int y, int c) { return SampleAt(src, x, y, c); }),
                              0);
                }
    g_paintedParity = 0;
    UnregisterMedium(kPartialSourceMediumId);
    UnregisterMedium(kPartialRenderSourceMediumId);
}

TEST_F(FinalRenderTest, AStageWhoseTasksWriteTheirWholeTilesTakesTheSourceItself)
{
    RegisterMediumClasses<fakemedium::FakePipelineData, fakemedium::FakeSetupStage,
                          fakemedium::FakeMaskingStage, WholeTileClaimStage>(kWholeTileClaimMediumId);
    g_paintedParity = 2; // no block painted
    auto const blocks = IntRect(0, 0, 1100, 700).DivideIntoBlocks(512);
    struct Row
    {
        bool dropTile;
        int threads;
    };
    // One task covers the block with a single tile and three tasks cover it with several. The
    // third row removes one of those, so the promise of whole tiles no longer accounts for the
    // block.
    for (Row const row : {Row{false, 1}, Row{false, 3}, Row{true, 3}})
    {
        bool const dropTile = row.dropTile;
        int const threads = row.threads;
        SCOPED_TRACE(testing::Message() << (dropTile ? "a tile missing, " : "") << threads << " tasks");
        g_dropLastTile = dropTile;
        FinalRenderer r = Record(1100, 700);
        r.threadCount = threads;
        SetParameter(r.parameters, ParamId::FiMO, kWholeTileClaimMediumId);
        ASSERT_EQ(RunFinalRender(r).code, 0);
        // Left to tiles covering the block, the samples under the source are the held output's
        // own; with a tile missing the driver copies them.
        EXPECT_EQ(PartialSourceMismatches(*r.outputBuffer, blocks,
                                          [&](int x, int y, int c) {
                                              // With full coverage the driver may skip the copy,
                                              // so the held output still shows its sentinel under
                                              // the source. Outside the source 0 is expected in
                                              // all three rows, so clearing that part is not
                                              // skipped.
                                              return dropTile ? SampleAt(*r.sourceBuffer, x, y, c)
                                                              : kSentinel;
                                          }),
                  0);
    }
    g_dropLastTile = false;
    g_paintedParity = 0;
    UnregisterMedium(kWholeTileClaimMediumId);
}

TEST_F(FinalRenderTest, AnOutputBufferSharingBytesWithTheSourceIsWrittenOnlyAfterTheBlock)
{
    // Rendered into directly, tiles would read source pixels that neighbouring tiles have
    // already overwritten.
    g_memoryMiB = kLargeMachineMiB;
    for (int bytesPerChannel : {1, 2})
    {
        SCOPED_TRACE(bytesPerChannel);
        // On a large machine the picture is one block, so no later block reads the source after an
        // earlier one has written its result into it.
        FinalRenderer r = Record(300, 200, bytesPerChannel);
        // Keeps the untouched pattern for the comparison, because the buffer that the render reads
        // is overwritten by its own output.
        std::shared_ptr<JzImageBuffer> const original = r.sourceBuffer;
        r.sourceBuffer = PatternBuffer(r.layerRect, bytesPerChannel, 3);
        r.outputBuffer = r.sourceBuffer;
        ASSERT_EQ(RunFinalRender(r).code, 0);
        EXPECT_EQ(RenderMismatches(*r.outputBuffer, *original, r.pixelOrganization, r.layerRect), 0);
    }
}

TEST_F(FinalRenderTest, A16BitRenderAnalysesItsSourceAt8Bits)
{
    g_memoryMiB = kLargeMachineMiB;
    FinalRenderer r = Record(200, 120, 2, true);
    // A constant 16-bit source: the analysis image must hold its 8-bit value, the output the
    // inverted 16-bit one, and the alpha must come through unchanged.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // Full scale is 32768, so the alpha set here is fully opaque.
            auto* p = reinterpret_cast<unsigned short*>(r.sourceBuffer->PixelAddress(x, y));
            p[0] = p[1] = p[2] = 20000;
            p[3] = 32768;
        }
    ASSERT_EQ(RunFinalRender(r).code, 0);
    auto data = std::dynamic_pointer_cast<fakemedium::FakePipelineData<unsigned short>>(
        filter->pipeline16.GetPipelineData());
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->analysisImage, nullptr);
    EXPECT_EQ(data->analysisImage->bytesPerChannel, 1);
    // An eighth of the layer in both directions: 200 / 8 = 25 and 120 / 8 = 15.
    EXPECT_EQ(data->analysisImage->bounds, IntRect(0, 0, 25, 15));
    // Converts 20000 from the 32768 scale to 255 with rounding: 5,100,000 + 16,384 = 5,116,384,
    // which shifted right by 15 gives 156. Without the added half it would be 155.
    EXPECT_EQ(data->tint, (20000 * 255 + 16384) >> 15);
    long long wrong = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // Colour is inverted on the 16-bit scale, 32768 - 20000 = 12768. Going through the
            // 8-bit analysis value would lose precision and miss this number.
            auto const* p = reinterpret_cast<unsigned short const*>(r.outputBuffer->PixelAddress(x, y));
            wrong += (p[0] == 12768 && p[1] == 12768 && p[2] == 12768 && p[3] == 32768) ? 0 : 1;
        }
    EXPECT_EQ(wrong, 0) << "a constant image stays constant";
    EXPECT_EQ(filter->pipeline8.GetPipelineData(), nullptr) << "the 8-bit pipeline was not used";
}

TEST_F(FinalRenderTest, TheTaskCountIsTheRecordsNotTheMachines)
{
    g_memoryMiB = kLargeMachineMiB;
    struct Row
    {
        char const* name;
        bool multiThreaded;
        int threadCount;
        int expected;
    };
    // The first row sets a count of 5 but switches multithreading off, which must win and give one
    // task.
    Row const rows[] = {
        {"single-threaded", false, 5, 1}, {"three threads", true, 3, 3}, {"five threads", true, 5, 5}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        FinalRenderer r = Record(300, 200);
        r.multiThreaded = row.multiThreaded;
        r.threadCount = row.threadCount;
        testing::internal::CaptureStderr();
        JzResult const result = RunFinalRender(r);
        // Taken before the first ASSERT, so the capture is closed even when that check ends the
        // test.
        std::string const console = testing::internal::GetCapturedStderr();
        ASSERT_EQ(result.code, 0);
        auto const& data = Data8();
        // One entry per stage, and the three stages are asked for the same number. What they
        // create may differ: set-up makes a single task whatever it is asked for.
        EXPECT_EQ(data.requestedCounts, std::vector<int>(3, row.expected));
        EXPECT_EQ(data.createdCounts[0], 1) << "set-up";
        EXPECT_EQ(data.createdCounts[2], row.expected) << "render";
        EXPECT_NE(console.find("using " + std::to_string(row.expected) + " threads"), std::string::npos)
            << console;
        EXPECT_EQ(RenderMismatches(*r.outputBuffer, *r.sourceBuffer, r.pixelOrganization, r.layerRect), 0);
    }
}

TEST_F(FinalRenderTest, ConsoleLinesHaveTheirExactFormat)
{
    g_memoryMiB = kLargeMachineMiB;
    platform::SetMicrosecondSource(&FakeClock);
    struct Row
    {
        char const* name;
        std::uint64_t setupUs;
        std::uint64_t renderUs;
        QStringList lines;
    };
    // The first total is 250 + 1234 = 1484 ms. In the second, 1 + 1234567 = 1234568 ms has seven
    // digits, so six significant ones turn it into 1.23457e+06, and 1234.567 s becomes 1234.57 in
    // the same way.
    Row const rows[] = {
        {"short stages",
         250000,
         1234000,
         {"StageTime[0]: TimeTaken[0.25s], Block 0: 300 x 200",
          "StageTime[1]: TimeTaken[0s], Block 0: 300 x 200",
          "StageTime[2]: TimeTaken[1.234s], Block 0: 300 x 200",
          "1484 ms - Total Time Taken using 1 threads (JZ_DEBUG=0)"}},
        {"six significant digits",
         1000,
         1234567000,
         {"StageTime[0]: TimeTaken[0.001s], Block 0: 300 x 200",
          "StageTime[1]: TimeTaken[0s], Block 0: 300 x 200",
          "StageTime[2]: TimeTaken[1234.57s], Block 0: 300 x 200",
          "1.23457e+06 ms - Total Time Taken using 1 threads (JZ_DEBUG=0)"}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The start value is arbitrary, since only differences are printed. It is set anew for
        // each row so that both begin alike.
        g_nowUs = 1000000;
        fakemedium::Hook() = [&](TaskEvent const& e) {
            // Time advances once per task, not once per stage. Masking adds nothing and must print
            // 0s.
            g_nowUs += e.kind == StageKind::Setup    ? row.setupUs
                       : e.kind == StageKind::Render ? row.renderUs
                                                     : 0;
        };
        FinalRenderer r = Record(300, 200);
        // With a single thread the render stage has one task, so its time is added once. Three
        // tasks would make the clock run three times as far.
        r.multiThreaded = false;
        testing::internal::CaptureStderr();
        ASSERT_EQ(RunFinalRender(r).code, 0);
        std::string const console = testing::internal::GetCapturedStderr();
        // Compares the entire output, so an extra line, a missing final newline or another order
        // of stages fails too.
        EXPECT_EQ(console, (row.lines.join('\n') + '\n').toStdString());
    }

    // The fourth of four blocks carries block 3 and its own size.
    g_memoryMiB = kSmallMachineMiB;
    // With no hook the fake clock stands still, which makes the stage times 0s and lets the full
    // line be searched for.
    fakemedium::Hook() = nullptr;
    FinalRenderer r = Record(1024, 1024);
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunFinalRender(r).code, 0);
    std::string const console = testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("StageTime[0]: TimeTaken[0s], Block 3: 512 x 512\n"), std::string::npos)
        << console;
    EXPECT_EQ(console.find("Block 4"), std::string::npos);
}

TEST_F(FinalRenderTest, AnAbortInTheSecondOfFourBlocksKeepsTheFirstAndWritesNoMore)
{
    // A held output buffer is rendered into directly, so the aborted block may hold part of its
    // rendering there; a host never receives it.
    for (bool const throughHost : {false, true})
    {
        SCOPED_TRACE(throughHost ? "through a host" : "held buffers");
        FinalRenderer r = Record(1024, 1024);
        FakeHost host(r.layerRect, 1, 3);
        if (throughHost)
            RenderThrough(host, r);
        auto const blocks = r.layerRect.DivideIntoBlocks(512);
        ASSERT_EQ(blocks.size(), 4u);
        RecordingDelegate delegate;
        // Set by a pool thread and read by the delegate on the GUI thread. The abort is thus
        // requested only once the second block is really rendering.
        std::atomic<bool> inSecondBlock{false};
        delegate.abortWhen = [&] { return inSecondBlock.load(); };
        r.progressDelegate = &delegate;
        r.threadCount = 2;
        fakemedium::Hook() = [&](TaskEvent const& e)
        {
            if (e.kind != StageKind::Render || e.blockIndex != 1)
                return;
            inSecondBlock = true;
            WaitOnPoolThread([] { return false; }, *e.abort); // returns only by the abort's exception
        };
        EXPECT_EQ(RunFinalRender(r).code, 1);
        JzImageBuffer const& out = throughHost ? *host.output : *r.outputBuffer;
        JzImageBuffer const& src = throughHost ? *host.source : *r.sourceBuffer;
        EXPECT_EQ(RenderMismatches(out, src, r.pixelOrganization, blocks[0]), 0)
            << "the first block was written";
        // A host must find block 1 untouched as well. For held buffers the check starts at block
        // 2, as the aborted tasks may have painted part of block 1 in place.
        for (size_t b = throughHost ? 1 : 2; b < 4; ++b)
            EXPECT_EQ(SentinelPixels(out, blocks[b]), Area(blocks[b])) << b;
        if (throughHost)
        {
            EXPECT_EQ(host.writes, 1);
        }
        EXPECT_NE(*filter->GetParameters(), r.parameters)
            << "an aborted render does not replace the parameters";
        // The abort flag is shared by all FinalRenderingAbort objects and is still set after an
        // aborted render, so it is cleared before the next round.
        FinalRenderingAbort::Clear();
    }

    // The next render starts with the flag cleared.
    fakemedium::Hook() = nullptr;
    FinalRenderer again = Record(1024, 1024);
    EXPECT_EQ(RunFinalRender(again).code, 0);
}

TEST_F(FinalRenderTest, TheWorstResultOfAStageEndsTheRender)
{
    g_memoryMiB = kLargeMachineMiB;
    struct Row
    {
        char const* name;
        int first; // what the first tile's task does: 0 return, 1 abort, -1 fail, -108 run out of memory
        int other;
        int expected;
    };
    // Two tasks meet in each row, one with the first tile and one with the other. The first two
    // rows swap the codes, so the result cannot depend on which tile reports which.
    Row const rows[] = {
        {"out of memory while another task aborts", -108, 1, -108},
        {"abort while another runs out of memory", 1, -108, -108},
        {"failure while another aborts", 1, -1, -1},
        {"abort alone", 0, 1, 1},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        fakemedium::Hook() = [&](TaskEvent const& e)
        {
            if (e.kind != StageKind::Render)
                return;
            // The task whose tile starts at the block's corner counts as the first. This picks
            // exactly one task however the tiles are scheduled.
            bool const first = e.tile.x0 == e.block.x0 && e.tile.y0 == e.block.y0;
            switch (first ? row.first : row.other)
            {
            // Tasks signal by exception, and the render turns these into codes: an abort exception
            // gives 1, a render exception -1 and a failed allocation -108.
            case 1:
                throw RenderAbortException();
            case -1:
                throw RenderException();
            case -108:
                throw std::bad_alloc();
            default:
                return;
            }
        };
        for (bool const throughHost : {false, true})
        {
            FinalRenderer r = Record(300, 200);
            r.threadCount = 2;
            FakeHost host(r.layerRect, 1, 3);
            if (throughHost)
                RenderThrough(host, r);
            EXPECT_EQ(RunFinalRender(r).code, row.expected);
            if (throughHost)
            {
                EXPECT_EQ(host.writes, 0) << "a failed block never reaches the host";
            }
        }
    }
}

TEST_F(FinalRenderTest, ProgressReachesTheDelegateAndNeverDecreases)
{
    // A 4000 x 3000 layer of which a 1024 x 512 selection is rendered in two equal blocks.
    FinalRenderer r = Record(1024, 512);
    // Only the layer and the image grow, while the selection stays 1024 x 512. The blocks are then
    // two of 512 x 512 with weight 0.5 each, and the share of the set-up stage still comes from
    // the 4000 x 3000 layer, so half of the render stage is again 264.
    r.layerRect = r.imageRect = IntRect(0, 0, 4000, 3000);
    r.sourceBuffer = PatternBuffer(IntRect(0, 0, 400, 300), 1, 3);
    r.multiThreaded = false;
    RecordingDelegate delegate;
    r.progressDelegate = &delegate;
    fakemedium::Hook() = [&](TaskEvent const& e)
    {
        if (e.kind != StageKind::Render || e.blockIndex != 0)
            return;
        e.sink->SetProgress(0.5);
        // Holds the task until the display has received the value. Otherwise the block could
        // finish between two polls and 0.264 might not be reported at all.
        WaitOnPoolThread([&] { return delegate.last.load() >= 0.264; }, *e.abort);
    };
    ASSERT_EQ(RunFinalRender(r).code, 0);
    ASSERT_FALSE(delegate.values.empty());
    // An exact comparison works here, because 264 divided by 1000 rounds to the same double as the
    // literal 0.264.
    EXPECT_NE(std::find(delegate.values.begin(), delegate.values.end(), 0.264), delegate.values.end());
    EXPECT_TRUE(std::is_sorted(delegate.values.begin(), delegate.values.end()));
    EXPECT_LE(delegate.values.back(), 1.0);
}

TEST_F(FinalRenderTest, AnAbortReachesTasksRunningOnOtherThreads)
{
    g_memoryMiB = kLargeMachineMiB;
    FinalRenderer r = Record(400, 400);
    r.threadCount = 4;
    RecordingDelegate delegate;
    std::atomic<int> started{0};
    // The abort is requested once any task has started, so tasks on other threads are already
    // waiting, or start later and meet the flag at their first check.
    delegate.abortWhen = [&] { return started.load() > 0; };
    r.progressDelegate = &delegate;
    fakemedium::Hook() = [&](TaskEvent const& e)
    {
        if (e.kind != StageKind::Render)
            return;
        ++started;
        e.sink->SetProgress(0.25);
        WaitOnPoolThread([] { return false; }, *e.abort);
    };
    auto const begin = std::chrono::steady_clock::now();
    EXPECT_EQ(RunFinalRender(r).code, 1);
    // Left alone, the waiting tasks would give up after 30 seconds. Ending within 20 shows that
    // they were stopped by the flag and not by their deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20)) << "the tasks saw the flag";
    EXPECT_GE(started.load(), 1);
    // A newly made object sees the abort after the render has returned, so the state is shared and
    // outlasts the render until Clear is called.
    EXPECT_TRUE(FinalRenderingAbort().IsAborted());
    EXPECT_THROW(FinalRenderingAbort().ThrowIfAborted(), RenderAbortException);
    FinalRenderingAbort::Clear();
    EXPECT_FALSE(FinalRenderingAbort().IsAborted());
}

TEST_F(FinalRenderTest, ADelegateThatThrowsAbortsTheRenderInsteadOfEscaping)
{
    g_memoryMiB = kLargeMachineMiB;
    struct Row
    {
        char const* name;
        bool throwInIsAborted;
    };
    Row const rows[] = {{"while showing progress", false}, {"while asked for an abort", true}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        FinalRenderer r = Record(300, 200);
        RecordingDelegate delegate;
        if (row.throwInIsAborted)
            delegate.abortWhen = []() -> bool { throw std::runtime_error("display gone"); };
        else
            delegate.onProgress = [](double) { throw 17; };
        r.progressDelegate = &delegate;
        fakemedium::Hook() = [&](TaskEvent const& e)
        {
            // Keeps the render running until the poll has called the delegate. The tasks then
            // leave through the abort that the exception caused.
            if (e.kind == StageKind::Render)
                WaitOnPoolThread([] { return false; }, *e.abort);
        };
        EXPECT_EQ(RunFinalRender(r).code, 1);
    }
}

TEST_F(FinalRenderTest, ARenderStartedFromInsideTheRunningOneIsRefused)
{
    g_memoryMiB = kLargeMachineMiB;
    FinalRenderer outer = Record(300, 200);
    outer.multiThreaded = false;
    FinalRenderer inner = Record(300, 200);
    RecordingDelegate delegate;
    // The value 42 is none of the results a render returns here, so it stands for not yet tried.
    // It keeps the inner render to one attempt and tells the outer task when it may go on.
    std::atomic<int> innerResult{42};
    delegate.onProgress = [&](double)
    {
        // Runs on the GUI thread inside the outer render's event processing.
        if (innerResult.load() == 42)
            innerResult = RunFinalRender(inner).code;
    };
    outer.progressDelegate = &delegate;
    fakemedium::Hook() = [&](TaskEvent const& e)
    {
        if (e.kind == StageKind::Render)
            WaitOnPoolThread([&] { return innerResult.load() != 42; }, *e.abort);
    };
    EXPECT_EQ(RunFinalRender(outer).code, 0);
    // The refusal is the general failure code, and the outer render must still succeed with
    // correct pixels although both records share one filter.
    EXPECT_EQ(innerResult.load(), -1);
    EXPECT_EQ(SentinelPixels(*inner.outputBuffer, inner.layerRect), Area(inner.layerRect))
        << "the inner one did nothing";
    EXPECT_EQ(
        RenderMismatches(*outer.outputBuffer, *outer.sourceBuffer, outer.pixelOrganization, outer.layerRect),
        0);

    fakemedium::Hook() = nullptr;
    // Runs the very record that was refused, so the refusal must have left nothing behind in it
    // that prevents a later render.
    EXPECT_EQ(RunFinalRender(inner).code, 0) << "once the first has finished, the next may run";
}

TEST_F(FinalRenderTest, TheProgressPollIsNotReenteredByADelegateThatProcessesEvents)
{
    g_memoryMiB = kLargeMachineMiB;
    FinalRenderer r = Record(300, 200);
    r.multiThreaded = false;
    RecordingDelegate delegate;
    // Atomic because the waiting task reads it as well. The variable deepest is touched by the GUI
    // thread alone until the render is over.
    std::atomic<int> depth{0};
    int deepest = 0;
    std::atomic<int> spins{0};
    delegate.onProgress = [&](double)
    {
        // A progress display that keeps the application alive while it draws: the poll's timer
        // fires again inside it.
        ++depth;
        deepest = std::max(deepest, depth.load());
        // Only the first two reports linger for 100 ms each. Handling events there gives the
        // poll's timer many chances to fire while a report is still in progress.
        if (spins < 2)
        {
            ++spins;
            auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        --depth;
    };
    r.progressDelegate = &delegate;
    fakemedium::Hook() = [&](TaskEvent const& e)
    {
        // Waits for two slow reports and for the callback to have returned. One report alone would
        // not show that polling resumes after a nested event loop.
        if (e.kind == StageKind::Render)
            WaitOnPoolThread([&] { return spins.load() >= 2 && depth == 0; }, *e.abort);
    };
    EXPECT_EQ(RunFinalRender(r).code, 0);
    // A depth of 2 would mean that a timer event processed inside the delegate had started a
    // second report.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(RenderMismatches(*r.outputBuffer, *r.sourceBuffer, r.pixelOrganization, r.layerRect), 0);
}

TEST_F(FinalRenderTest, AHalfScaleRenderFillsTheRequestAndReadsTheSourceResampled)
{
    FinalRenderer r = Record(600, 400, 1, true);
    r.scale = 0.5;
    r.randomSeed = 77;
    r.maskFromTransparency = true;
    r.applyInNewLayer = true;
    r.layerRect = IntRect(0, 0, 600, 400);
    r.selectionRect = IntRect(100, 50, 500, 350);
    r.imageRect = IntRect(0, 0, 600, 400);
    // Has the size of the scaled layer, not of the layer. The selection covers only part of it,
    // which leaves a border that must stay untouched.
    r.outputBuffer = FilledBuffer(IntRect(0, 0, 300, 200), 1, 4, kSentinel);
    RenderParameters<unsigned char> seen;
    ParameterMap const* seenMap = nullptr;
    std::atomic<int> calls{0};
    fakemedium::Hook() = [&](TaskEvent const& e)
    {
        // The counter is evaluated for set-up events alone, so the first of these is recorded and
        // later ones are ignored.
        if (e.kind != StageKind::Setup || calls++ != 0)
            return;
        // The event carries the request as an untyped pointer, and the cast is right only because
        // this render has 8-bit samples. The fields are copied, since the checks run after the
        // render has ended.
        auto const& p = *static_cast<RenderParameters<unsigned char> const*>(e.request);
        seen.layerRect = p.layerRect;
        seen.selectionRect = p.selectionRect;
        seen.imageRect = p.imageRect;
        seen.hostLayerRect = p.hostLayerRect;
        seen.scaledLayerRect = p.scaledLayerRect;
        seen.outputRect = p.outputRect;
        seen.scaledSelectionRect = p.scaledSelectionRect;
        seen.pixelScale = p.pixelScale;
        seen.maskFromTransparency = p.maskFromTransparency;
        seen.isPreview = p.isPreview;
        seen.maskPass = p.maskPass;
        seen.randomSeed = p.randomSeed;
        seen.blockCount = p.blockCount;
        seen.applyInNewLayer = p.applyInNewLayer;
        seenMap = p.parameters;
    };
    ASSERT_EQ(RunFinalRender(r).code, 0);
    EXPECT_EQ(seen.layerRect, r.layerRect);
    EXPECT_EQ(seen.selectionRect, r.selectionRect);
    EXPECT_EQ(seen.imageRect, r.imageRect);
    EXPECT_EQ(seen.hostLayerRect, r.layerRect);
    EXPECT_EQ(seen.scaledLayerRect, IntRect(0, 0, 300, 200));
    // Each edge of the selection is halved: 100, 50, 500 and 350 become 50, 25, 250 and 175. The
    // layer and output rectangles still span the full 300 x 200.
    EXPECT_EQ(seen.scaledSelectionRect, IntRect(50, 25, 250, 175));
    EXPECT_EQ(seen.outputRect, IntRect(0, 0, 300, 200));
    // Layer pixels per rendered pixel, the inverse of the scale: 1 / 0.5 = 2.
    EXPECT_DOUBLE_EQ(seen.pixelScale, 2.0);
    EXPECT_TRUE(seen.maskFromTransparency);
    EXPECT_FALSE(seen.isPreview);
    EXPECT_EQ(seen.maskPass, 0);
    // Comes from the record's own field and not from the RndS value of 4711 in the parameter map.
    EXPECT_EQ(seen.randomSeed, 77);
    EXPECT_EQ(seen.blockCount, 1);
    EXPECT_TRUE(seen.applyInNewLayer);
    EXPECT_EQ(seenMap, &r.parameters);

    // Only the scaled selection is rendered, from the source resampled to 300 x 200.
    IntRect const rendered(50, 25, 250, 175);
    JzImageBuffer resampled(IntRect(0, 0, 300, 200), 1, 4);
    FinalRenderer reader;
    reader.pixelOrganization = r.pixelOrganization;
    reader.sourceBuffer = r.sourceBuffer;
    // A separate renderer resamples the whole layer at once, and its result serves as the source
    // in the check. Neighbours just outside the selection come from this picture too, so the
    // render must read its margin beyond the selected area.
    ASSERT_EQ(reader.ReadSourceBlock(resampled, Vector2<int>(300, 200)), 0);
    EXPECT_EQ(RenderMismatches(*r.outputBuffer, resampled, r.pixelOrganization, rendered), 0);
    EXPECT_EQ(SentinelPixels(*r.outputBuffer, IntRect(0, 0, 300, 25)), 300 * 25) << "outside the selection";
}

TEST_F(FinalRenderTest, AnAreaWithoutBlocksWritesNothingAndSucceeds)
{
    FinalRenderer r = Record(300, 200);
    r.selectionRect = IntRect();
    // The scaled rectangle is emptied along with the selection, so no area to render is left in
    // either of them.
    r.scaledSelectionRect = IntRect();
    // A value unlike the one Record sets. The filter must hold it afterwards, so a render without
    // any block still counts as completed and stores its parameters.
    SetParameter(r.parameters, ParamId::RndS, 99);
    testing::internal::CaptureStderr();
    ASSERT_EQ(RunFinalRender(r).code, 0);
    std::string const console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SentinelPixels(*r.outputBuffer, r.layerRect), Area(r.layerRect));
    EXPECT_EQ(*filter->GetParameters(), r.parameters);
    EXPECT_EQ(console.find("StageTime"), std::string::npos);
    EXPECT_NE(console.find(" ms - Total Time Taken using 3 threads (JZ_DEBUG=0)"), std::string::npos)
        << console;
}

TEST_F(FinalRenderTest, BadRequestsFailBeforeAnyBlock)
{
    struct Row
    {
        char const* name;
        // Breaks one thing in an otherwise valid record, so the refusal can be traced to that
        // change.
        std::function<void(FinalRenderer&)> spoil;
    };
    Row const rows[] = {
        {"no filter", [](FinalRenderer& r) { r.filter.reset(); }},
        {"unknown medium",
         [](FinalRenderer& r) { SetParameter(r.parameters, ParamId::FiMO, FourCharId("FiXX")); }},
        {"no source", [](FinalRenderer& r) { r.sourceBuffer.reset(); }},
        {"four bytes per channel",
         [](FinalRenderer& r) { r.sourceBuffer = PatternBuffer(r.layerRect, 4, 3); }},
        {"scale 0", [](FinalRenderer& r) { r.scale = 0.0; }},
        {"scale not a number", [](FinalRenderer& r) { r.scale = std::nan(""); }},
        {"a scaled mask without its full mask",
         [](FinalRenderer& r) { r.scaledMaskBuffer = FilledBuffer(r.layerRect, 1, 1, 255); }},
        {"a mask of another depth",
         [](FinalRenderer& r)
         {
             // Both masks are supplied, so the request is complete and the two-byte depth alone is
             // wrong.
             r.scaledMaskBuffer = FilledBuffer(r.layerRect, 2, 1, 0);
             r.maskBuffer = FilledBuffer(r.layerRect, 2, 1, 0);
         }},
        {"source channels other than the layout's",
         [](FinalRenderer& r) { r.sourceBuffer = PatternBuffer(r.layerRect, 1, 4); }},
        {"layer too large for the scale",
         [](FinalRenderer& r)
         {
             // With the scaled layer emptied, its size has to come from the scale: 300 * 1e9 is
             // 3e11, far beyond an int. The render must refuse this before it converts the number.
             r.scaledLayerRect = IntRect();
             r.scale = 1e9;
         }},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        FinalRenderer r = Record(300, 200);
        row.spoil(r);
        EXPECT_EQ(RunFinalRender(r).code, -1);
        EXPECT_EQ(SentinelPixels(*r.outputBuffer, r.layerRect), Area(r.layerRect));
        // The fixture holds its own pointer to the filter, so this works even for the row that
        // resets the record's. A refused request must not replace the stored parameters.
        EXPECT_NE(*filter->GetParameters(), r.parameters);
    }

    // A pipeline without stages would hand unwritten blocks to the host.
    class StagelessFilter : public FakeFilter
    {
    public:
        // Hands out a pipeline to which no stage has been added.
        RenderPipeline<unsigned char>* GetPipeline8() override { return &bare; }
        RenderPipeline<unsigned char> bare;
    };
    FinalRenderer bare = Record(300, 200);
    bare.filter = std::make_shared<StagelessFilter>();
    EXPECT_EQ(RunFinalRender(bare).code, -1);
    EXPECT_EQ(SentinelPixels(*bare.outputBuffer, bare.layerRect), Area(bare.layerRect));

    FinalRenderer r = Record(300, 200);
    // Four channels against a layout of three: pixels are then of different width, and writing
    // rows of one into the other would misplace them.
    r.outputBuffer = FilledBuffer(r.layerRect, 1, 4, kSentinel);
    EXPECT_EQ(RunFinalRender(r).code, -1) << "an output buffer of another layout is not written past";
    EXPECT_EQ(SentinelPixels(*r.outputBuffer, r.layerRect), Area(r.layerRect));
}

TEST_F(FinalRenderTest, HostMasksAndTheirSharing)
{
    g_memoryMiB = kLargeMachineMiB;
    // Holds the addresses of the mask samples as the set-up task saw them. They are compared with
    // each other and with null after the render, but not read through.
    struct Seen
    {
        void const* scaled = nullptr;
        void const* full = nullptr;
    };
    Seen seen;
    fakemedium::Hook() = [&](TaskEvent const& e)
    {
        if (e.kind == StageKind::Setup)
            seen = Seen{e.scaledMaskSamples, e.fullMaskSamples};
    };

    IntRect const bounds(0, 0, 240, 160);
    struct Row
    {
        char const* name;
        bool hostMask;
        bool scaledBuffer;
    };
    // The second row shows sharing: without a scaled mask of its own the render passes the host's
    // mask in both places. The third supplies one and expects two different addresses.
    Row const rows[] = {
        {"no mask", false, false}, {"host mask only", true, false}, {"host and scaled mask", true, true}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        FakeHost host(bounds, 1, 3);
        host.hasMask = row.hostMask;
        FinalRenderer r = Record(240, 160);
        r.hostAdapter = &host;
        r.sourceBuffer.reset();
        r.outputBuffer.reset();
        if (row.scaledBuffer)
            r.scaledMaskBuffer = FilledBuffer(bounds, 1, 1, 128);
        ASSERT_EQ(RunFinalRender(r).code, 0);
        // The host's mask is fully set, so the three rows must give the same inverted picture,
        // including the one whose scaled mask is 128 throughout.
        EXPECT_EQ(RenderMismatches(*host.output, *host.source, r.pixelOrganization, bounds), 0);
        if (!row.hostMask)
        {
            EXPECT_EQ(seen.scaled, nullptr);
            EXPECT_EQ(seen.full, nullptr);
        }
        else
        {
            // The host is asked for the mask of the selection, which here equals the whole layer.
            EXPECT_EQ(host.maskRectRead, r.selectionRect);
            ASSERT_NE(seen.full, nullptr);
            ASSERT_NE(seen.scaled, nullptr);
            EXPECT_EQ(seen.scaled == seen.full, !row.scaledBuffer);
        }
    }

    FakeHost failing(bounds, 1, 3);
    failing.hasMask = true;
    // An arbitrary code that the render uses for nothing else in these tests, so finding it in the
    // result shows that the host's answer is passed on unchanged.
    failing.maskResult = -7;
    FinalRenderer r = Record(240, 160);
    r.hostAdapter = &failing;
    EXPECT_EQ(RunFinalRender(r).code, -7) << "the host's code, before any block";
    EXPECT_EQ(failing.writes, 0);
}

TEST_F(FinalRenderTest, AFailedBlockWriteEndsTheRenderWithTheHostsCode)
{
    IntRect const bounds(0, 0, 1024, 512);
    FakeHost host(bounds, 1, 3);
    // Two blocks are rendered, and the host accepts the first and refuses the second without
    // copying it.
    host.failOnWrite = 2;
    host.writeFailure = -5;
    FinalRenderer r = Record(1024, 512);
    // The record still holds its own buffers. The two writes counted below show that blocks go to
    // the host all the same, and the pictures agree because both sources use the same pattern.
    r.hostAdapter = &host;
    EXPECT_EQ(RunFinalRender(r).code, -5);
    EXPECT_EQ(host.writes, 2) << "no block after the failed one";
    auto const blocks = bounds.DivideIntoBlocks(512);
    EXPECT_EQ(RenderMismatches(*host.output, *host.source, r.pixelOrganization, blocks[0]), 0);
    // The refused block was rendered, but its pixels must not show up in the host's output.
    EXPECT_EQ(SentinelPixels(*host.output, blocks[1]), Area(blocks[1]));
}

} // namespace
