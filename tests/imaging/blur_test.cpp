// The planned Gaussian blur: plan arithmetic, the three passes, the driver and the per-channel blur.

#include "imaging/blur/GaussianBlurImage.h"
#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using testabort::AbortAtCall;
using testabort::CountingTester;
using testprogress::RecordingSink;
using FloatImage = SingleChannelImage<float>;

// ---- helpers ------------------------------------------------------------------------------

class MustNotReport : public ProgressUpdateSink
{
public:
    // ADD_FAILURE is non-fatal and does not throw, so the blur under test runs on and the pixel
    // comparisons after it still execute. Each unexpected report adds one failure.
    void SetProgress(double) override { ADD_FAILURE() << "progress reported"; }
};

/// The outcome code a render task gets for a call: how the render pipeline's task runner turns
/// exceptions back into codes.
JzResult RunAsTask(std::function<void()> const& task)
{
    // An abort and a failed allocation keep their own codes, and whatever else is thrown becomes
    // kFailed. The catch-all has to stay last, because handlers are tried in order and the
    // language does not allow one after it.
    try
    {
        task();
        return JzResult::kSuccess;
    }
    catch (RenderAbortException const&)
    {
        return JzResult::kAborted;
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
    catch (...)
    {
        return JzResult::kFailed;
    }
}

/// Deterministic samples in [0, top].
class Lcg
{
public:
    // Equal seeds replay the same sequence, which lets a test build two identical images and blur
    // only one of them.
    explicit Lcg(uint32_t seed) : state(seed) {}
    uint32_t Next()
    {
        // Unsigned arithmetic wraps modulo 2^32, so overflow is well defined here. The shift drops
        // the low eight bits, which have short periods in a generator with a power-of-two modulus,
        // and leaves values from 0 to 16777215.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t state;
};

// Draws one number per pixel in row order, so equal bounds, top and seed reproduce the same image
// sample for sample. Changing the loop order or drawing an extra number would change the contents
// behind the tests that use it.
template <class T>
std::unique_ptr<SingleChannelImage<T>> Noise(IntRect const& bounds, double top, uint32_t seed)
{
    auto image = std::make_unique<SingleChannelImage<T>>(bounds);
    Lcg rng(seed);
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
        {
            // The remainder runs from 0 to 100000 inclusive, so both 0 and top can occur. Integer
            // types round half up: with top 255, a remainder of 50000 gives 127.5 and is stored as
            // 128, while 100000 gives 255.5 and truncates to 255, so nothing overflows.
            double const v = (rng.Next() % 100001) / 100000.0 * top;
            *image->PixelAddress(x, y) =
                std::is_same<T, float>::value ? static_cast<T>(v) : static_cast<T>(v + 0.5);
        }
    return image;
}

// Flattens the image row by row; callers rely on that order when they look up pixel (x, y) of a
// 40-wide image at index y * 40 + x.
template <class T> std::vector<T> Samples(SingleChannelImage<T> const& image)
{
    return testimg::AllSamples<T>(image);
}

// Runs a complete blur with a fresh plan. A null area stands for the image's own bounds, so
// despite the name it also blurs a tile when an area is passed. The caller's image is modified in
// place.
template <class T>
void BlurWhole(SingleChannelImage<T>& image, float sigmaX, float sigmaY, int edgeMode = 1,
               IntRect const* area = nullptr)
{
    GaussianBlurPlan plan;
    // The area belongs to the plan and not to Apply, so the same plan can later be applied to
    // several images with the same area, edge mode and sigmas.
    plan.Init(area ? *area : image.bounds(), edgeMode, sigmaX, sigmaY);
    AbortTester const& abort = NeverAborted();
    RecordingSink sink;
    plan.Apply(image, abort, sink, 0.0, 1.0);
}

// ---- the plan -------------------------------------------------------------------------------

struct PlanRow
{
    char const* name;
    float sigma;
    // Decimation step in pixels, a power of two in these rows; 1 means that the axis is not
    // decimated.
    int factor;
    // The squares add up to the wanted variance: sigma^2 = prefilter^2 + factor^2 * (residual^2 +
    // interpolation^2), because the last two are measured in coarse samples. For sigma 5 and
    // factor 2 that is 3.733 + 4 * (2.192 + 3.125) = 25.
    float prefilterSigma, residualSigma, interpolationSigma;
    // Tap counts are odd, 2 * radius + 1, and in the wider kernels the radius is three sigmas
    // rounded up: 3 * 1.932 = 5.8 gives radius 6 and 13 taps. The table has one row per phase and
    // an even number of columns, or none without decimation.
    int prefilterTaps, residualTaps, tableColumns, tableRows, margin;
};

class GaussianPlanTable : public ::testing::TestWithParam<PlanRow>
{
};

TEST_P(GaussianPlanTable, DecompositionKernelsTableAndMarginMatchTheWorkedValues)
{
    PlanRow const& row = GetParam();
    int f = 0;
    // Starting values that no row expects, so an output the function left unwritten would fail the
    // comparison.
    float sp = -1.0f, sr = -1.0f, si = -1.0f;
    GaussianBlurDecomposition(row.sigma, f, sp, sr, si);
    EXPECT_EQ(f, row.factor);
    EXPECT_NEAR(sp, row.prefilterSigma, 1e-6);
    EXPECT_NEAR(sr, row.residualSigma, 1e-6);
    EXPECT_NEAR(si, row.interpolationSigma, 1e-6);

    GaussianBlurPlan plan;
    // Both axes get the same sigma, so the X and Y kernels must agree with the same row. The small
    // area has no influence on the kernels checked here.
    plan.Init(IntRect(0, 0, 10, 10), 1, row.sigma, row.sigma);
    for (auto* k : {&plan.prefilterX, &plan.prefilterY})
    {
        EXPECT_EQ(k->factor, row.factor);
        // Exact comparison on purpose: the plan has to hold the very float that the decomposition
        // returned, without recomputing it along another path.
        EXPECT_EQ(k->sigma, sp);
        EXPECT_EQ(k->tapCount, row.prefilterTaps);
        EXPECT_EQ(static_cast<int>(k->taps.size()), k->tapCount);
    }
    for (auto* k : {&plan.residualX, &plan.residualY})
    {
        // The residual kernel runs on samples that are already decimated, so its own step stays 1
        // whatever the factor of the axis is.
        EXPECT_EQ(k->factor, 1);
        EXPECT_EQ(k->sigma, sr);
        EXPECT_EQ(k->tapCount, row.residualTaps);
    }
    for (auto* k : {&plan.interpolationX, &plan.interpolationY})
    {
        EXPECT_EQ(k->phaseCount, row.factor);
        EXPECT_EQ(k->sigma, si);
        // Fatal, because the next line dereferences the table. The table must exist even for
        // factor 1, where it has no columns.
        ASSERT_TRUE(k->table);
        EXPECT_EQ(k->table->bounds(), IntRect(0, 0, row.tableColumns, row.tableRows));
    }
    // The margin is the reach of the three passes in source pixels: prefilter radius + factor *
    // (residual radius + half the table columns). Sigma 5 gives 6 + 2 * (5 + 8) = 32 and sigma 50
    // gives 93 + 32 * (2 + 5) = 317. Without decimation only the residual radius is left, 3 for
    // sigma 1.
    EXPECT_EQ(GaussianBlurMargin(row.sigma), row.margin);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedValues, GaussianPlanTable,
    ::testing::Values(PlanRow{"tiny", 0.005f, 1, 0, 0.005f, 0, 1, 1, 0, 1, 0},
                      PlanRow{"one", 1, 1, 0, 1, 0, 1, 7, 0, 1, 3},
                      PlanRow{"justBelowDecimation", 2.7f, 1, 0, 2.7f, 0, 1, 19, 0, 1, 9},
                      PlanRow{"justDecimated", 2.75f, 2, 1.932048f, 0.110046f, 0.972272f, 13, 3, 10, 2, 18},
                      PlanRow{"five", 5, 2, 1.932048f, 1.480472f, 1.767767f, 13, 11, 16, 2, 32},
                      PlanRow{"ten", 10, 4, 3.864096f, 1.480472f, 1.767767f, 25, 11, 16, 4, 64},
                      PlanRow{"fifty", 50, 32, 30.912769f, 0.536191f, 1.104854f, 187, 5, 10, 32, 317},
                      PlanRow{"hundred", 100, 64, 61.825539f, 0.536191f, 1.104854f, 373, 5, 10, 64, 634}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(GaussianPlan, NoBlurSigmasGiveTheOneTapIdentity)
{
    // Zero, a tiny value, a negative value and NaN share one path. NaN compares false with
    // everything, so a range check written the other way round would let it through to the kernel
    // arithmetic.
    for (float sigma : {0.0f, 0.005f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(sigma);
        GaussianBlurPlan plan;
        plan.Init(IntRect(0, 0, 4, 4), 1, sigma, sigma);
        EXPECT_EQ(plan.prefilterX.factor, 1);
        // Fatal, since the tap vectors are indexed below.
        ASSERT_EQ(plan.prefilterX.tapCount, 1);
        ASSERT_EQ(plan.residualY.tapCount, 1);
        EXPECT_EQ(plan.prefilterX.taps[0], 1.0f);
        EXPECT_EQ(plan.residualY.taps[0], 1.0f);
        // No columns but still one row: the table has a row for the single phase and no weights in
        // it, because nothing is interpolated at factor 1.
        EXPECT_EQ(plan.interpolationX.table->bounds(), IntRect(0, 0, 0, 1));
        EXPECT_EQ(GaussianBlurMargin(sigma), 0);
    }
}

// Each threshold is the sigma at which the residual variance reaches zero, so a slightly smaller
// sigma can no longer carry that factor and must fall back to half of it. Rounding matters most
// there, as the residual comes from the root of a difference close to zero.
TEST(GaussianPlan, FactorThresholdsAndTheirNeighbours)
{
    // The smallest single-precision sigmas of each factor, and the value just below each.
    struct Threshold
    {
        float sigma;
        int factor;
    } const thresholds[] = {{2.7323288917541504f, 2}, {5.464657783508301f, 4}, {10.929315567016602f, 8}};
    for (auto const& t : thresholds)
    {
        SCOPED_TRACE(t.sigma);
        int f = 0;
        float sp, sr, si;
        GaussianBlurDecomposition(t.sigma, f, sp, sr, si);
        EXPECT_EQ(f, t.factor);
        // The next float towards zero, the closest possible neighbour, must already have the
        // smaller factor; a threshold off by one unit in the last place is noticed.
        GaussianBlurDecomposition(std::nextafter(t.sigma, 0.0f), f, sp, sr, si);
        EXPECT_EQ(f, t.factor / 2);
    }
    int f = 0;
    float sp, sr, si;
    // Floats near 5.46 are about 4.8e-7 apart. This literal lands just below the threshold for
    // factor 4, while 5.4646578f rounds to the threshold value itself.
    GaussianBlurDecomposition(5.464657f, f, sp, sr, si);
    EXPECT_EQ(f, 2);
    GaussianBlurDecomposition(5.4646578f, f, sp, sr, si);
    EXPECT_EQ(f, 4);
    // Right at the threshold almost no variance is left for the residual pass.
    EXPECT_NEAR(sr, 0.00042f, 0.00002f);
    GaussianBlurPlan plan;
    plan.Init(IntRect(0, 0, 4, 4), 1, 5.4646578f, 1.0f);
    // A residual sigma this small has to collapse to the one-tap identity, as a tiny blur sigma
    // does, instead of yielding a three-tap kernel with vanishing side taps.
    EXPECT_EQ(plan.residualX.tapCount, 1);

    // Residual and interpolation sigmas stay real on both sides of every threshold up to f = 4096.
    for (float base = 2.7323288917541504f; base < 6000.0f; base *= 2.0f)
    {
        // Walks eight neighbouring floats outwards on both sides of the threshold, beginning with
        // the threshold itself. A difference rounded to slightly below zero would show up as NaN
        // from the square root.
        float lo = base, hi = base;
        for (int i = 0; i < 8; ++i)
        {
            for (float s : {lo, hi})
            {
                GaussianBlurDecomposition(s, f, sp, sr, si);
                ASSERT_FALSE(std::isnan(sr)) << s;
                ASSERT_FALSE(std::isnan(si)) << s;
            }
            lo = std::nextafter(lo, 0.0f);
            hi = std::nextafter(hi, 1e9f);
        }
    }
}

TEST(GaussianPlan, KernelsAreNormalisedAndSymmetric)
{
    // The values cover the undecimated case (0.3 and 1), a sigma just past the first threshold
    // (2.75) and larger factors up to 64 at sigma 100.
    for (float sigma : {0.3f, 1.0f, 2.75f, 7.0f, 33.0f, 100.0f})
    {
        SCOPED_TRACE(sigma);
        GaussianBlurPlan plan;
        plan.Init(IntRect(0, 0, 4, 4), 1, sigma, sigma);
        for (GaussianKernel const* k : {&plan.prefilterX, &plan.residualX})
        {
            double sum = 0.0;
            for (int i = 0; i < k->tapCount; ++i)
            {
                sum += k->taps[i];
                // Mirrored taps must be bit-identical and not merely close, so that a kernel does
                // not favour one side.
                EXPECT_EQ(k->taps[i], k->taps[k->tapCount - 1 - i]);
            }
            EXPECT_NEAR(sum, 1.0, 1e-5);
        }
        ShiftedGaussianKernels const& ip = plan.interpolationX;
        int const w = ip.Width();
        // The width is even, so there is no middle column. Column c weighs the coarse sample at
        // offset j = c - (R - 1), which runs from -(R - 1) to R. With 16 columns R is 8, column 7
        // is j = 0 and column 15 is j = 8.
        int const R = w / 2;
        // A table without columns skips the loop, since its rows have no weights that could sum to
        // one.
        for (int phi = 0; phi < ip.phaseCount && w > 0; ++phi)
        {
            float const* row = ip.table->PixelAddress(0, phi);
            double sum = 0.0;
            for (int c = 0; c < w; ++c)
                sum += row[c];
            // A phase whose weights did not sum to one would brighten or darken the pixels at that
            // position between coarse samples and show as a periodic pattern.
            EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << phi;
        }
        if (w == 0)
            continue;
        // Row 0 is centred on column R - 1 (j = 0); the last column (j = R) weighs least.
        float const* row0 = ip.table->PixelAddress(0, 0);
        // Pairs the offsets -m and +m. With R = 8 the last pair is columns 0 and 14; column 15 has
        // no partner, which is why the next check treats it separately.
        for (int m = 1; m <= R - 1; ++m)
            EXPECT_EQ(row0[R - 1 - m], row0[R - 1 + m]);
        for (int c = 0; c < w - 1; ++c)
            EXPECT_LT(row0[w - 1], row0[c]);
        // Half-way between two coarse samples the weights are mirror images.
        float const* half = ip.table->PixelAddress(0, ip.phaseCount / 2);
        // Column c and column w - 1 - c lie equally far from the midpoint: with R = 8, columns 7
        // and 8 are both half a coarse sample away. The two distances are not computed from the
        // same numbers, so a few units in the last place are allowed.
        for (int c = 0; c < w; ++c)
            EXPECT_FLOAT_EQ(half[c], half[w - 1 - c]);
    }
}

// A sigma beyond what can be allocated must surface as bad_alloc, which RunAsTask turns into the
// out-of-memory code, and the failed Init must not leave state behind that spoils the next one.
TEST(GaussianPlan, AbsurdSigmasFailAsAllocationsAndLeaveThePlanReusable)
{
    for (float sigma : {1e12f, std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(sigma);
        // The margin saturates at the largest 32-bit value instead of overflowing in the
        // conversion from floating point.
        EXPECT_EQ(GaussianBlurMargin(sigma), std::numeric_limits<int32_t>::max());
        GaussianBlurPlan plan;
        EXPECT_THROW(plan.Init(IntRect(0, 0, 8, 8), 1, sigma, 1.0f), std::bad_alloc);
        // The same plan object is initialised again after the throw and must give the ordinary
        // sigma 5 kernels.
        plan.Init(IntRect(0, 0, 8, 8), 1, 5.0f, 5.0f);
        EXPECT_EQ(plan.prefilterX.tapCount, 13);
        EXPECT_EQ(plan.residualY.tapCount, 11);
    }
}

TEST(GaussianPlan, SecondInitReplacesEveryKernel)
{
    GaussianBlurPlan plan;
    // The first plan is large along x (373 prefilter taps, 64 phases) and undecimated along y. The
    // second Init therefore shrinks one axis and grows the other, so leftovers of either kind
    // would be seen.
    plan.Init(IntRect(0, 0, 8, 8), 0, 100.0f, 1.0f);
    plan.Init(IntRect(1, 2, 3, 4), 1, 5.0f, 10.0f);
    EXPECT_EQ(plan.area, IntRect(1, 2, 3, 4));
    EXPECT_EQ(plan.edgeMode, 1);
    EXPECT_EQ(plan.prefilterX.factor, 2);
    EXPECT_EQ(plan.prefilterX.tapCount, 13);
    // The vector itself must shrink to the new tap count, not only the count beside it.
    EXPECT_EQ(static_cast<int>(plan.prefilterX.taps.size()), 13);
    EXPECT_EQ(plan.prefilterY.factor, 4);
    EXPECT_EQ(plan.prefilterY.tapCount, 25);
    EXPECT_EQ(plan.interpolationX.table->bounds(), IntRect(0, 0, 16, 2));
    EXPECT_EQ(plan.interpolationY.table->bounds(), IntRect(0, 0, 16, 4));
}

// ---- decimation and residual passes ------------------------------------------------------------

TEST(GaussianDecimation, DecimatedRanges)
{
    struct Row
    {
        // k0 is a / f rounded down, and k1 is one past (b - 1) / f rounded up, so coarse samples
        // enclose the first and the last pixel. For [-5, 7) and f = 4, -1.25 becomes -2 and 1.5
        // becomes 2, hence -2 and 3. Rounding towards zero would lose the sample left of a
        // negative start.
        int a, b, f, k0, k1;
    } const rows[] = {{0, 100, 2, 0, 51}, {0, 99, 2, 0, 50}, {-5, 7, 4, -2, 3}, {3, 4, 64, 0, 2}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(::testing::Message() << "[" << r.a << ", " << r.b << ") / " << r.f);
        // Values that differ from each expected result, so an output left unwritten is noticed.
        int k0 = 99, k1 = 99;
        GaussianDecimatedRange(r.a, r.b, r.f, k0, k1);
        EXPECT_EQ(k0, r.k0);
        EXPECT_EQ(k1, r.k1);
    }
}

TEST(GaussianDecimation, ReducedImageBounds)
{
    struct Row
    {
        char const* name;
        IntRect image, area;
        float sigmaX, sigmaY;
        // For the tile row, sigma 10 has factor 4, residual radius 5 and interpolation radius 8.
        // The area [100, 140) grows by 4 * 13 = 52 to [48, 192), which gives coarse samples 12 to
        // 48. The growth is clipped to the image, as the negative-bounds row shows. The prefilter
        // radius is not added, because that pass reads the source image.
        IntRect reduced;
    } const rows[] = {
        {"horizontal only, sigma 5", {0, 0, 100, 100}, {0, 0, 100, 100}, 5, 0, {0, 0, 51, 100}},
        {"both axes, sigma 5", {0, 0, 100, 100}, {0, 0, 100, 100}, 5, 5, {0, 0, 51, 51}},
        // Rows of the area grown by (5 + 8) x 2 = 26, then decimated; every column of the image.
        {"vertical only, band area", {0, 0, 100, 200}, {40, 80, 60, 120}, 1, 5, {0, 27, 100, 74}},
        {"tile inside a larger image", {0, 0, 300, 300}, {100, 100, 140, 140}, 10, 10, {12, 12, 49, 49}},
        {"negative bounds", {-5, -9, 7, 3}, {-5, -9, 7, 3}, 10, 0, {-2, -9, 3, 3}},
    };
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        FloatImage image(r.image);
        image.Fill(1.0f, r.image);
        GaussianBlurPlan plan;
        plan.Init(r.area, 1, r.sigmaX, r.sigmaY);
        AbortTester const& abort = NeverAborted();
        RecordingSink sink;
        auto reduced = plan.Reduce(image, abort, sink);
        ASSERT_TRUE(reduced);
        EXPECT_EQ(reduced->bounds(), r.reduced);
        ASSERT_FALSE(sink.values.empty());
        // Reduce reports on its own scale from 0 to 1, whatever share the driver later gives it,
        // and must end on exactly 1.
        EXPECT_EQ(sink.values.back(), 1.0);
        for (size_t i = 1; i < sink.values.size(); ++i)
            EXPECT_LE(sink.values[i - 1], sink.values[i]);
    }
}

TEST(GaussianDecimation, WithoutDecimationAFloatImageIsReducedAsItself)
{
    FloatImage image(IntRect(0, 0, 20, 10));
    image.Fill(3.0f, image.bounds());
    GaussianBlurPlan plan;
    plan.Init(IntRect(5, 5, 6, 6), 1, 1.0f, 1.0f);
    AbortTester const& abort = NeverAborted();
    RecordingSink sink;
    auto reduced = plan.Reduce(image, abort, sink);
    // Same memory, not a copy: writing to the reduced image writes to the caller's image, and the
    // residual blur does exactly that.
    EXPECT_EQ(reduced->data(), image.data());
    EXPECT_EQ(reduced->bounds(), image.bounds());
    // With nothing to compute there is a single report of completion.
    EXPECT_EQ(sink.values, std::vector<double>{1.0});

    // An 8-bit image is converted whole, not only its area.
    SingleChannelImage<unsigned char> bytes(IntRect(0, 0, 20, 10));
    bytes.Fill(200, bytes.bounds());
    auto converted = plan.Reduce(bytes, abort, sink);
    EXPECT_EQ(converted->bounds(), bytes.bounds());
    // Pixel (19, 9) lies far from the one-pixel area at (5, 5), so its value shows that the
    // conversion did not stop at the area.
    EXPECT_EQ(*converted->PixelAddress(19, 9), 200.0f);
}

TEST(GaussianDecimation, EdgeModeDecidesWhatLiesBeyondTheBorder)
{
    GaussianBlurPlan plan;
    for (int edgeMode : {0, 1})
    {
        SCOPED_TRACE(edgeMode);
        FloatImage image(IntRect(0, 0, 64, 64));
        image.Fill(100.0f, image.bounds());
        // The same plan is initialised anew for each edge mode, so the second round also checks
        // that the mode is replaced.
        plan.Init(image.bounds(), edgeMode, 10.0f, 10.0f);
        AbortTester const& abort = NeverAborted();
        RecordingSink sink;
        auto reduced = plan.Reduce(image, abort, sink);
        // Stops before interpolation, so the checks look at coarse samples in which only the
        // prefilter and the residual kernel have acted.
        plan.BlurReduced(*reduced, abort, sink);
        IntRect const& b = reduced->bounds();
        float const corner = *reduced->PixelAddress(b.x0, b.y0);
        float const middle = *reduced->PixelAddress((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
        if (edgeMode == 1)
        {
            EXPECT_NEAR(corner, 100.0f, 1e-3f);
            EXPECT_NEAR(middle, 100.0f, 1e-3f);
        }
        else
        {
            // Mode 0 takes pixels outside as zero and does not renormalise the weights. At a
            // corner roughly half the weight is lost on each axis, leaving nearer a quarter of
            // 100. Mode 1 extends the image and keeps the constant.
            EXPECT_LT(corner, 50.0f);
            EXPECT_GT(corner, 0.0f);
            EXPECT_GT(middle, corner);
        }
    }
}

TEST(GaussianDecimation, ResidualBlurOfAnUninterpolatedFloatImageCoversItsWholeBounds)
{
    auto image = Noise<float>(IntRect(0, 0, 30, 20), 1.0, 7);
    auto const before = Samples(*image);
    GaussianBlurPlan plan;
    // The area is a single pixel and a sigma of 1 reaches three pixels, so a blur confined to what
    // the area needs would not touch either corner.
    plan.Init(IntRect(10, 10, 11, 11), 1, 1.0f, 1.0f);
    AbortTester const& abort = NeverAborted();
    RecordingSink sink;
    auto reduced = plan.Reduce(*image, abort, sink);
    plan.BlurReduced(*reduced, abort, sink);
    // Pixels far from the area were blurred as well: the view is the caller's image.
    EXPECT_NE(*image->PixelAddress(0, 0), before[0]);
    EXPECT_NE(*image->PixelAddress(29, 19), before.back());
}

// ---- the driver: progress, written pixels, abort ----------------------------------------------

TEST(GaussianBlurDriver, ProgressIsSharedByEstimatedWork)
{
    // The three stages share the range by cost. For sigma 5 the total is 39 + 22 + 96 = 157, so
    // the reduce stage ends at 39 / 157 = 0.2484 and the residual blur at 61 / 157 = 0.3885. For
    // sigma 1 the shares are 1 : 7 : 1.
    struct Row
    {
        char const* name;
        float sigma;
        double m1, m2;
    } const rows[] = {{"sigma 5: 39 : 22 : 96", 5.0f, 0.2484076, 0.3885350},
                      {"sigma 1: no decimation", 1.0f, 0.1111111, 0.8888889}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        // An 8-bit image: without decimation its reduce pass still reports per row.
        SingleChannelImage<unsigned char> image(IntRect(0, 0, 100, 100));
        image.Fill(10, image.bounds());
        GaussianBlurPlan plan;
        plan.Init(image.bounds(), 1, r.sigma, r.sigma);
        AbortTester const& abort = NeverAborted();
        RecordingSink sink;
        plan.Apply(image, abort, sink, 0.0, 1.0);
        auto const& v = sink.values;
        ASSERT_FALSE(v.empty());
        EXPECT_EQ(v.front(), 0.0);
        // The end is reached by scaling and adding fractions, so it may miss 1 by rounding; the
        // start is passed through unchanged and is compared exactly.
        EXPECT_NEAR(v.back(), 1.0, 1e-15);
        for (size_t i = 1; i < v.size(); ++i)
            ASSERT_LE(v[i - 1], v[i]) << i;
        // Reduce ends by reporting 1.0 of its range (m1), the residual blur starts at 0 of its
        // range (m1 again), and the expand pass starts at m2.
        int atM1 = 0, atM2 = 0;
        for (double x : v)
        {
            // Adds a truth value, so each counter holds the number of reports that hit the
            // boundary. The tolerance covers the seven decimals given in the rows.
            atM1 += std::fabs(x - r.m1) < 5e-7;
            atM2 += std::fabs(x - r.m2) < 5e-7;
        }
        EXPECT_EQ(atM1, 2);
        EXPECT_GE(atM2, 1);

        // The same split inside a sub-range.
        RecordingSink inner;
        // The last two arguments are the start and the end of the range, not a start and a length.
        // With sigma 5 the first boundary moves to 0.2 + 0.4 * 0.2484 = 0.2994.
        plan.Apply(image, abort, inner, 0.2, 0.6);
        EXPECT_EQ(inner.values.front(), 0.2);
        EXPECT_NEAR(inner.values.back(), 0.6, 1e-15);
        bool sawM1 = false;
        for (double x : inner.values)
            sawM1 |= std::fabs(x - (0.2 + 0.4 * r.m1)) < 5e-7;
        EXPECT_TRUE(sawM1);
    }
}

TEST(GaussianBlurDriver, WrittenPixelsFollowTheDecimatedAxes)
{
    IntRect const bounds(0, 0, 40, 40);
    IntRect const area(10, 10, 20, 20);
    struct Row
    {
        char const* name;
        float sigmaX, sigmaY;
        // Pixels outside this rectangle must keep their bytes. The image is written in full when
        // neither axis is decimated, because the residual blur covers the bounds of the reduced
        // image; with decimation the interpolation passes limit what is written.
        IntRect written;
    } const rows[] = {{"no decimation: the whole image", 1, 1, bounds},
                      {"vertical only: the area's rows, full width", 1, 5, IntRect(0, 10, 40, 20)},
                      {"horizontal only: the area", 5, 1, area},
                      {"both: the area", 5, 5, area}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto tile = Noise<unsigned char>(bounds, 255.0, 11);
        // The same seed as the tile, so both blurs start from identical samples and their results
        // can be compared pixel by pixel.
        auto whole = Noise<unsigned char>(bounds, 255.0, 11);
        auto const original = Samples(*tile);
        BlurWhole(*tile, r.sigmaX, r.sigmaY, 1, &area);
        BlurWhole(*whole, r.sigmaX, r.sigmaY);
        int changed = 0, inside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
            {
                unsigned char const now = *tile->PixelAddress(x, y);
                if (!r.written.Contains(x, y))
                {
                    ASSERT_EQ(now, original[y * 40 + x]) << x << "," << y;
                    continue;
                }
                ++inside;
                changed += now != original[y * 40 + x];
                // Written pixels carry blurred values, as in a blur of the whole image.
                ASSERT_NEAR(now, *whole->PixelAddress(x, y), 1) << x << "," << y;
            }
        // Some noise pixels may blur to the value they already had, so nine tenths of them
        // changing is enough: more than 90 of 100 in the smallest rectangle. This keeps a blur
        // that wrote nothing from passing.
        EXPECT_GT(changed, inside * 9 / 10);
    }
}

// The guarantee is for integer images, whose intermediate results live in separate float storage
// until the final write. An undecimated float image is blurred in its own memory and cannot
// promise this.
TEST(GaussianBlurDriver, AbortBeforeTheLastWriteLeavesIntegerImagesUntouched)
{
    struct Row
    {
        char const* name;
        float sigmaX, sigmaY;
        int queries; // abort queries of one blur; the last one comes after all writing
    } const rows[] = {{"no decimation", 1, 1, 6},
                      {"horizontal only", 5, 0, 7},
                      {"vertical only", 0, 5, 6},
                      {"both axes", 5, 10, 7}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(r.name);
        auto reference = Noise<unsigned short>(IntRect(0, 0, 48, 40), 32768.0, 3);
        {
            // The limit is far above the number of queries in a blur, so this tester just counts
            // them and lets the blur finish.
            AbortAtCall never(1000);
            RecordingSink sink;
            GaussianBlurPlan plan;
            plan.Init(reference->bounds(), 1, r.sigmaX, r.sigmaY);
            plan.Apply(*reference, never, sink, 0.0, 1.0);
            EXPECT_EQ(never.calls, r.queries);
        }
        // Stops short of the last query on purpose; aborting there leaves a finished image and is
        // checked separately below.
        for (int at = 1; at < r.queries; ++at)
        {
            SCOPED_TRACE(at);
            // A fresh image for each abort position, so pixels damaged in one round cannot hide or
            // cause a failure in the next.
            auto image = Noise<unsigned short>(IntRect(0, 0, 48, 40), 32768.0, 3);
            auto const before = Samples(*image);
            GaussianBlurPlan plan;
            plan.Init(image->bounds(), 1, r.sigmaX, r.sigmaY);
            AbortAtCall abort(at);
            RecordingSink sink;
            EXPECT_EQ(RunAsTask([&] { plan.Apply(*image, abort, sink, 0.0, 1.0); }), JzResult::kAborted);
            EXPECT_EQ(Samples(*image), before);
        }
        // At the last query everything is written.
        auto image = Noise<unsigned short>(IntRect(0, 0, 48, 40), 32768.0, 3);
        GaussianBlurPlan plan;
        plan.Init(image->bounds(), 1, r.sigmaX, r.sigmaY);
        AbortAtCall abort(r.queries);
        RecordingSink sink;
        EXPECT_EQ(RunAsTask([&] { plan.Apply(*image, abort, sink, 0.0, 1.0); }), JzResult::kAborted);
        // The call is reported as aborted although the pixels are complete, so for a plain plan an
        // abort result does not imply an unchanged image.
        EXPECT_EQ(Samples(*image), Samples(*reference));
    }
}

TEST(GaussianBlurDriver, AreaThatIsEmptyOrMissesTheImageChangesNothing)
{
    IntRect const bounds(0, 0, 32, 24);
    // The four ways to have no overlap: a default rectangle, one without width, one to the right
    // of the 32-wide image, and one above and to the left of it. An empty area must stop the blur
    // early even without decimation, where otherwise the whole image would be written.
    IntRect const areas[] = {IntRect(), IntRect(5, 5, 5, 9), IntRect(40, 0, 60, 24),
                             IntRect(-30, -30, -1, -1)};
    for (float sigma : {1.0f, 5.0f, 30.0f})
    {
        for (IntRect const& area : areas)
        {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << " area " << area.x0 << "," << area.y0
                                              << "," << area.x1 << "," << area.y1);
            GaussianBlurPlan plan;
            plan.Init(area, 1, sigma, sigma);
            // One tester serves the four calls below, so the final count of zero covers the three
            // sample types and the multi-channel blur together.
            CountingTester abort;
            MustNotReport sink;
            auto bytes = Noise<unsigned char>(bounds, 255.0, 5);
            auto const b0 = Samples(*bytes);
            plan.Apply(*bytes, abort, sink, 0.0, 1.0);
            EXPECT_EQ(Samples(*bytes), b0);
            auto shorts = Noise<unsigned short>(bounds, 32768.0, 5);
            auto const s0 = Samples(*shorts);
            plan.Apply(*shorts, abort, sink, 0.0, 1.0);
            EXPECT_EQ(Samples(*shorts), s0);
            auto floats = Noise<float>(bounds, 1.0, 5);
            auto const f0 = Samples(*floats);
            plan.Apply(*floats, abort, sink, 0.0, 1.0);
            EXPECT_EQ(Samples(*floats), f0);

            // A uniform image would hide a blur, so one sample is made to stand out from the
            // background of 77.
            auto rgb = testimg::MakeImage<unsigned char>(testimg::Rgb(), bounds, 77);
            *rgb->PixelAddress(3, 3) = 255;
            auto const c0 = testimg::AllSamples(*rgb);
            GaussianBlurImage(*rgb, area, 1, abort, sink, sigma, sigma, 0.0, 1.0);
            EXPECT_EQ(testimg::AllSamples(*rgb), c0);
            EXPECT_EQ(abort.calls, 0) << "abort tester asked";
        }
    }
}

TEST(GaussianBlurDriver, AreaReachingPastTheImageIsClippedToIt)
{
    IntRect const bounds(0, 0, 40, 30);
    for (float sigma : {5.0f, 12.0f})
    {
        SCOPED_TRACE(sigma);
        auto clipped = Noise<unsigned char>(bounds, 255.0, 9);
        auto overhanging = Noise<unsigned char>(bounds, 255.0, 9);
        IntRect const inside(20, 10, 40, 30);
        // Reaches far past the right and bottom edges; clipped to the 40 x 30 image it is the same
        // rectangle as the one above, so the results must match exactly.
        IntRect const past(20, 10, 400, 300);
        BlurWhole(*clipped, sigma, sigma, 1, &inside);
        BlurWhole(*overhanging, sigma, sigma, 1, &past);
        EXPECT_EQ(Samples(*overhanging), Samples(*clipped));
    }
}

// ---- properties of the result ------------------------------------------------------------------

TEST(GaussianBlurResult, ConstantImagesStayConstant)
{
    // The bounds start at a negative and odd position, so for the decimated sigmas the image
    // border does not fall on a coarse sample.
    IntRect const bounds(-7, 3, 173, 133);
    IntRect const area(20, 30, 90, 100);
    for (float sigma : {0.5f, 1.0f, 2.75f, 5.0f, 10.0f, 50.0f})
    {
        for (bool wholeArea : {true, false})
        {
            SCOPED_TRACE(::testing::Message() << "sigma " << sigma << (wholeArea ? " whole" : " tile"));
            IntRect const a = wholeArea ? bounds : area;
            auto bytes = testimg::MakeMask<unsigned char>(bounds, 200);
            BlurWhole(*bytes, sigma, sigma, 1, &a);
            for (unsigned char v : Samples(*bytes))
                ASSERT_EQ(v, 200);
            // The result is rounded to an integer, so a relative error below 0.5 / 32768, about
            // 1.5e-5, disappears. Kernels that were not normalised would shift this value first,
            // long before the 8-bit one.
            auto shorts = testimg::MakeMask<unsigned short>(bounds, 32768);
            BlurWhole(*shorts, sigma, sigma, 1, &a);
            for (unsigned short v : Samples(*shorts))
                ASSERT_EQ(v, 32768);
            // Floats are not rounded at the end, so the small error of the kernel sums stays
            // visible and needs a tolerance.
            auto floats = testimg::MakeMask<float>(bounds, 0.75f);
            BlurWhole(*floats, sigma, sigma, 1, &a);
            for (float v : Samples(*floats))
                ASSERT_NEAR(v, 0.75f, 1e-5f);

            // Fills the alpha channel with 200 as well; the blur must keep it constant like the
            // colours.
            auto rgba = testimg::MakeImage<unsigned char>(testimg::Rgb(true), bounds, 200);
            AbortTester const& abort = NeverAborted();
            RecordingSink sink;
            GaussianBlurImage(*rgba, a, 1, abort, sink, sigma, sigma, 0.0, 1.0);
            for (unsigned char v : testimg::AllSamples(*rgba))
                ASSERT_EQ(v, 200);
            auto rgb16 = testimg::MakeImage<unsigned short>(testimg::Rgb(), bounds, 32768);
            GaussianBlurImage(*rgb16, a, 1, abort, sink, sigma, sigma, 0.0, 1.0);
            for (unsigned short v : testimg::AllSamples(*rgb16))
                ASSERT_EQ(v, 32768);
        }
    }
}

TEST(GaussianBlurResult, ZeroEdgeModeDarkensTheBorderAndStaysInRange)
{
    auto image = testimg::MakeMask<unsigned char>(IntRect(0, 0, 120, 100), 200);
    BlurWhole(*image, 10.0f, 10.0f, 0);
    // Near a corner about a quarter of the weight falls inside the image, roughly 50 of 200; in
    // the middle of an edge it is about half, roughly 100. The centre is five sigmas from the
    // nearest border, where the lost weight rounds away.
    EXPECT_LT(*image->PixelAddress(0, 0), 100);
    EXPECT_LT(*image->PixelAddress(60, 0), 150);
    EXPECT_EQ(*image->PixelAddress(60, 50), 200);
    auto bright = testimg::MakeMask<unsigned char>(IntRect(0, 0, 120, 100), 255);
    BlurWhole(*bright, 10.0f, 10.0f, 0);
    for (unsigned char v : Samples(*bright))
        ASSERT_LE(v, 255);
    EXPECT_EQ(*bright->PixelAddress(60, 50), 255);
}

// Response of a unit impulse against a sampled Gaussian computed directly in double precision.
TEST(GaussianBlurResult, ImpulseResponseMatchesABruteForceGaussian)
{
    // Measured worst cases over the rows below: variance 3.2 % short of the brute-force kernel's
    // (sigma 100; the brute-force kernel's own variance is within 0.01 % of sigma^2), mass off by
    // 0.85 % (sigma 100), peak-relative error 3.5 % (sigma 3). The shortfall comes from residual
    // kernels narrower than a coarse sample (sigma 3: 0.44, sigma 100: 0.54), whose sampled taps
    // carry less variance than their sigma says.
    constexpr double kVarianceTolerance = 0.035;
    // Limit on the change of the total weight, which is the brightness of the result; the input
    // impulse has a sum of exactly 1.
    constexpr double kMassTolerance = 0.01;
    constexpr double kShapeTolerance = 0.04;
    struct Row
    {
        float sigma;
        int offset; // impulse position relative to the decimation grid
    } const rows[] = {{1, 0}, {2.5f, 1}, {3, 0}, {5, 1}, {10, 0}, {10, 3}, {25, 5}, {60, 17}, {100, 0}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(::testing::Message() << "sigma " << r.sigma << " offset " << r.offset);
        // Half the width of the comparison window: sigma 1 gives 5 + 8 = 13 and sigma 100 gives
        // 450 + 8 = 458.
        int const half = static_cast<int>(std::ceil(4.5 * r.sigma)) + 8;
        // Rounds half up to a multiple of 64 and then adds the offset. 64 is the largest factor
        // among these sigmas, so offset is the true position relative to the coarse grid. Rounding
        // up also keeps cx - half at or above zero: for sigma 100 it is 512 - 458 = 54.
        int const cx = 64 * ((half + 63) / 64) + r.offset;
        int const cy = 64 * ((half + 63) / 64) + r.offset / 2;
        int const size = cx + half + 64;
        FloatImage image(IntRect(0, 0, size, size));
        image.Fill(0.0f, image.bounds());
        *image.PixelAddress(cx, cy) = 1.0f;
        // Edge mode 0, so weight that reaches the border is dropped and not repeated back into the
        // image, which would distort the moments.
        BlurWhole(image, r.sigma, r.sigma, 0);

        // Marginal along x, then its moments.
        double total = 0.0, mean = 0.0;
        std::vector<double> marginal(size, 0.0);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                marginal[x] += *image.PixelAddress(x, y);
        for (int x = 0; x < size; ++x)
        {
            total += marginal[x];
            mean += x * marginal[x];
        }
        // Mean and variance are divided by the measured total, so an error in the mass does not
        // leak into them and each property is judged by itself.
        mean /= total;
        double variance = 0.0;
        for (int x = 0; x < size; ++x)
            variance += (x - mean) * (x - mean) * marginal[x];
        variance /= total;

        double const s2 = double(r.sigma) * r.sigma;
        std::vector<double> g(2 * half + 1);
        double gsum = 0.0, gvar = 0.0;
        // Stores the weight and adds it to the sum in one expression. Unary minus binds first, and
        // (-i) * i is the same as -(i * i).
        for (int i = -half; i <= half; ++i)
            gsum += g[i + half] = std::exp(-i * i / (2.0 * s2));
        // Normalises the table in place while summing the variance; from here on g sums to one,
        // and the comparison below needs it in that state.
        for (int i = -half; i <= half; ++i)
            gvar += i * i * (g[i + half] /= gsum);
        EXPECT_NEAR(total, 1.0, kMassTolerance);
        EXPECT_NEAR(mean, cx, 0.02 * r.sigma);
        EXPECT_NEAR(gvar / s2, 1.0, 1e-3);
        EXPECT_NEAR(variance / s2, gvar / s2, kVarianceTolerance);

        double peak = 0.0, worst = 0.0;
        for (int dy = -half; dy <= half; ++dy)
            for (int dx = -half; dx <= half; ++dx)
            {
                // A two-dimensional Gaussian is the product of two one-dimensional ones, so the
                // normalised row is enough for both axes.
                double const expect = g[dx + half] * g[dy + half];
                peak = std::max(peak, expect);
                worst = std::max(worst, std::fabs(*image.PixelAddress(cx + dx, cy + dy) - expect));
            }
        // Relative to the peak and not to each pixel, since a relative error in the far tails
        // would divide by almost nothing.
        EXPECT_LT(worst / peak, kShapeTolerance);
    }
}

// A stroke renderer's tile: grow by the margin, clip, copy, blur the copy with the tile as area.
// The tile's pixels are the whole-image blur's: the coarse vertical pass reads the copy's rows past
// the rows it needs, as the whole image's blur reads them, instead of repeating the last one.
template <class T>
double WorstTileDifference(SingleChannelImage<T> const& source, float sigma, IntRect const& tile)
{
    // The source is const and copied twice, once whole and once as the region, because the blur
    // overwrites its input.
    IntRect const& bounds = source.bounds();
    SingleChannelImage<T> whole(bounds);
    whole.CopyFrom(source, bounds);
    BlurWhole(whole, sigma, sigma);

    // For sigma 5 the margin is 32, so the tile (101, 97, 165, 161) needs (69, 65, 197, 193). The
    // region keeps the source's coordinates, so its coarse samples sit where those of the whole
    // image do. At the image border it is clipped, and the edge rule then acts in the same place
    // in both blurs.
    IntRect const region = tile.Expanded(GaussianBlurMargin(sigma)).Intersection(bounds);
    SingleChannelImage<T> copy(region);
    copy.CopyFrom(source, region);
    BlurWhole(copy, sigma, sigma, 1, &tile);

    double worst = 0.0;
    // Compares inside the tile only; in the rest of the copy the margin pixels may be untouched or
    // lack neighbours.
    for (int y = tile.y0; y < tile.y1; ++y)
        for (int x = tile.x0; x < tile.x1; ++x)
            worst = std::max(worst,
                             std::fabs(double(*copy.PixelAddress(x, y)) - double(*whole.PixelAddress(x, y))));
    return worst;
}

TEST(GaussianBlurResult, TileBlurredWithItsMarginMatchesTheWholeImage)
{
    // Not a bit may differ: the tiles follow the task count, and a render must not.
    constexpr double kFloatTolerance = 0.0;
    // The tiles include one that starts off the coarse grid (101, 97), one in the image corner,
    // where the margin is cut on two sides, and one at sigma 50 whose margin of 317 covers the
    // whole 400 x 360 image.
    constexpr double kByteTolerance = 0.0;
    IntRect const bounds(0, 0, 400, 360);
    auto const bytes = Noise<unsigned char>(bounds, 255.0, 21);
    auto const floats = Noise<float>(bounds, 1.0, 21);
    struct Row
    {
        float sigma;
        IntRect tile;
    } const rows[] = {{1.5f, {100, 120, 164, 184}}, {5, {101, 97, 165, 161}},   {10, {128, 64, 192, 128}},
                      {10, {0, 0, 64, 64}},         {23, {200, 150, 264, 214}}, {50, {170, 140, 234, 204}}};
    for (auto const& r : rows)
    {
        SCOPED_TRACE(::testing::Message()
                     << "sigma " << r.sigma << " tile at " << r.tile.x0 << "," << r.tile.y0);
        EXPECT_LE(WorstTileDifference(*floats, r.sigma, r.tile), kFloatTolerance);
        EXPECT_LE(WorstTileDifference(*bytes, r.sigma, r.tile), kByteTolerance);
    }
}

TEST(GaussianBlurResult, SixteenBitInterpolationClampsToOne)
{
    GaussianBlurPlan plan;
    plan.Init(IntRect(0, 0, 16, 1), 1, 5.0f, 0.0f);
    // Nine coarse samples are what 16 pixels at factor 2 need: 15 / 2 rounded up is 8, plus one
    // for the end of the range. Edge mode 1 supplies the samples the 16 weights reach for beyond
    // them.
    FloatImage source(IntRect(0, 0, 9, 1));
    source.Fill(40000.0f, source.bounds());
    SingleChannelImage<unsigned short> shorts(IntRect(0, 0, 16, 1));
    shorts.Fill(0, shorts.bounds());
    GaussianExpandRowsToShort(source, shorts, shorts.bounds(), plan.interpolationX, 1, NoProgress());
    // 32768 stands for full intensity in these 16-bit images, so 40000 must be cut to it although
    // the type could hold up to 65535.
    for (unsigned short v : Samples(shorts))
        EXPECT_EQ(v, 32768);

    source.Fill(-3.0f, source.bounds());
    SingleChannelImage<unsigned char> bytes(IntRect(0, 0, 16, 1));
    // A value other than zero, so the check proves that the clamped zeros were really written.
    bytes.Fill(9, bytes.bounds());
    GaussianExpandRowsToByte(source, bytes, bytes.bounds(), plan.interpolationX, 1, NoProgress());
    for (unsigned char v : Samples(bytes))
        EXPECT_EQ(v, 0);
}

// ---- per-channel blur of images ----------------------------------------------------------------

TEST(GaussianBlurImage, TinySigmasTouchNothing)
{
    auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(true), IntRect(0, 0, 10, 10), 0);
    *image->PixelAddress(5, 5) = 255;
    auto const before = testimg::AllSamples(*image);
    CountingTester abort;
    MustNotReport sink;
    // Both sigmas are small enough for one-tap kernels, so the call has to return before it asks
    // the tester or reports progress.
    GaussianBlurImage(*image, image->bounds(), 1, abort, sink, 0.005f, 0.005f, 0.0, 1.0);
    GaussianBlurImage(*image, image->bounds(), 1, NeverAborted(), NoProgress(), 0.0f, -2.0f, 0.0, 1.0);
    EXPECT_EQ(abort.calls, 0) << "abort tester asked";
    EXPECT_EQ(testimg::AllSamples(*image), before);
}

TEST(GaussianBlurImage, OneAxisSigmaBlursAlongThatAxisOnly)
{
    // Horizontal stripes survive a horizontal blur unchanged; a vertical edge is softened.
    IntRect const bounds(0, 0, 30, 20);
    auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(), bounds);
    // The first channel varies only by row and peaks at 19 * 12 = 228, which fits a byte. The
    // second has a vertical edge between columns 14 and 15, and the third is constant.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            testimg::Set<unsigned char>(
                *image, x, y,
                {static_cast<unsigned char>(y * 12), static_cast<unsigned char>(x < 15 ? 0 : 250), 9});
    AbortTester const& abort = NeverAborted();
    RecordingSink sink;
    GaussianBlurImage(*image, bounds, 1, abort, sink, 3.0f, 0.0f, 0.0, 1.0);
    for (int y = 0; y < 20; ++y)
    {
        for (int x = 0; x < 30; ++x)
        {
            auto const p = testimg::Get(*image, x, y);
            ASSERT_EQ(p[0], y * 12) << x << "," << y;
            // The rows of the second channel were alike before the blur and must stay alike, which
            // also rules out a vertical pass.
            ASSERT_EQ(p[1], testimg::Get(*image, x, 0)[1]);
            ASSERT_EQ(p[2], 9);
        }
    }
    EXPECT_GT(testimg::Get(*image, 14, 0)[1], 0);
    EXPECT_LT(testimg::Get(*image, 15, 0)[1], 250);
}

TEST(GaussianBlurImage, ColourAndAlphaSpreadAlikeAndIndependently)
{
    for (bool alphaLast : {true, false})
    {
        SCOPED_TRACE(alphaLast);
        IntRect const bounds(0, 0, 40, 40);
        auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(true, alphaLast), bounds, 0);
        // The four channels start identical, so any difference afterwards means that one was
        // blurred or weighted by another.
        testimg::Set<unsigned char>(*image, 20, 20, {255, 255, 255, 255});
        AbortTester const& abort = NeverAborted();
        RecordingSink sink;
        GaussianBlurImage(*image, bounds, 1, abort, sink, 6.0f, 6.0f, 0.0, 1.0);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
            {
                auto const p = testimg::Get(*image, x, y);
                ASSERT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]) << x << "," << y;
            }
        EXPECT_GT(testimg::Get(*image, 20, 20)[0], 0);
        EXPECT_LT(testimg::Get(*image, 20, 20)[0], 255);
        // The blurred peak is about 255 / (2 * pi * 36) = 1.13, and three pixels away about 1.0,
        // which rounds to 1. A much larger sigma would round to 0 here, so raise the contrast
        // before raising the sigma.
        EXPECT_GT(testimg::Get(*image, 23, 20)[0], 0);
    }
}

TEST(GaussianBlurImage, ProgressRunsThroughTheRangeOnceForAllChannels)
{
    // Decimated: the passes take every channel of a row or column strip together.
    auto image = testimg::MakeImage<unsigned short>(testimg::Rgb(), IntRect(0, 0, 50, 40), 1000);
    AbortTester const& abort = NeverAborted();
    RecordingSink sink;
    GaussianBlurImage(*image, image->bounds(), 1, abort, sink, 4.0f, 4.0f, 0.25, 0.75);
    ASSERT_FALSE(sink.values.empty());
    EXPECT_EQ(sink.values.front(), 0.25);
    EXPECT_NEAR(sink.values.back(), 0.75, 1e-12);
    // A blur that ran the channels one after another and restarted its progress for each would
    // step backwards and fail here.
    for (size_t i = 1; i < sink.values.size(); ++i)
    {
        ASSERT_GE(sink.values[i], sink.values[i - 1]);
        ASSERT_LE(sink.values[i], 0.75 + 1e-12);
    }
}

TEST(GaussianBlurImage, AnAbortAtAnyQueryLeavesEveryChannelAsItWas)
{
    IntRect const bounds(0, 0, 30, 30);
    auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(), bounds, 0);
    testimg::Set<unsigned char>(*image, 15, 15, {255, 255, 255});
    auto const before = testimg::AllSamples(*image);
    AbortAtCall counting(1000);
    RecordingSink sink;
    auto blurred = testimg::MakeImage<unsigned char>(testimg::Rgb(), bounds, 0);
    blurred->CopyFrom(*image, bounds);
    GaussianBlurImage(*blurred, bounds, 1, counting, sink, 5.0f, 5.0f, 0.0, 1.0);
    // Shows that the complete blur does change pixels; without this an unchanged image after an
    // abort would prove nothing.
    EXPECT_NE(testimg::Get(*blurred, 16, 15)[0], 0);
    ASSERT_GT(counting.calls, 2);
    // Includes the last query, unlike the plan's abort test: here the channels must be intact at
    // that point as well. The same image is used in each round, which works because a round that
    // altered it ends the test.
    for (int at = 1; at <= counting.calls; ++at)
    {
        SCOPED_TRACE(at);
        AbortAtCall abort(at);
        EXPECT_EQ(RunAsTask([&] { GaussianBlurImage(*image, bounds, 1, abort, sink, 5.0f, 5.0f, 0.0, 1.0); }),
                  JzResult::kAborted);
        ASSERT_EQ(testimg::AllSamples(*image), before);
    }
}

TEST(GaussianBlurImage, NegativeBoundsBlurLikeTheSameImageAtTheOrigin)
{
    // Offsets that are multiples of the factor keep the coarse grid in the same place.
    for (float sigma : {1.0f, 5.0f, 11.0f})
    {
        // Sigmas 1, 5 and 11 give factors 1, 2 and 8, and the shift of (-64, -32) is a multiple of
        // each. With another shift the pixels would meet different interpolation phases and the
        // results could differ.
        SCOPED_TRACE(sigma);
        auto atOrigin = Noise<unsigned char>(IntRect(0, 0, 64, 48), 255.0, 2);
        auto shifted = std::make_unique<SingleChannelImage<unsigned char>>(IntRect(-64, -32, 0, 16));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                *shifted->PixelAddress(x - 64, y - 32) = *atOrigin->PixelAddress(x, y);
        AbortTester const& abort = NeverAborted();
        RecordingSink sink;
        GaussianBlurImage<unsigned char>(*atOrigin, IntRect(8, 8, 40, 40), 1, abort, sink, sigma, sigma, 0,
                                         1);
        GaussianBlurImage<unsigned char>(*shifted, IntRect(-56, -24, -24, 8), 1, abort, sink, sigma, sigma, 0,
                                         1);
        // Samples are compared by position in the list, so the different bounds of the two images
        // do not matter.
        EXPECT_EQ(Samples(*shifted), Samples(*atOrigin));
    }
}

TEST(GaussianBlurImage, ChannelCopiesRoundHalfUpAndTouchOnlyTheirChannel)
{
    IntRect const bounds(2, 3, 6, 5);
    auto image = testimg::MakeImage<unsigned char>(testimg::Rgb(), bounds, 7);
    FloatImage work(bounds);
    CopyChannelToFloat(*image, 1, work);
    EXPECT_EQ(*work.PixelAddress(5, 4), 7.0f);
    // Rounding adds one half and drops the fraction after clamping to the byte range: 2.5 becomes
    // 3, 2.49 becomes 2, 254.6 becomes 255, and -0.4 becomes 0.
    float const values[] = {2.5f, 2.49f, 254.6f, -0.4f};
    for (int i = 0; i < 4; ++i)
        *work.PixelAddress(2 + i, 3) = values[i];
    CopyFloatToChannel(work, 1, *image);
    EXPECT_EQ(testimg::Get(*image, 2, 3), (std::vector<unsigned char>{7, 3, 7}));
    EXPECT_EQ(testimg::Get(*image, 3, 3)[1], 2);
    EXPECT_EQ(testimg::Get(*image, 4, 3)[1], 255);
    EXPECT_EQ(testimg::Get(*image, 5, 3)[1], 0);
    EXPECT_EQ(testimg::Get(*image, 5, 4), (std::vector<unsigned char>{7, 7, 7}));

    // A work image that only partly overlaps copies the overlap only.
    FloatImage partial(IntRect(4, 4, 10, 10));
    partial.Fill(100.0f, partial.bounds());
    CopyFloatToChannel(partial, 0, *image);
    EXPECT_EQ(testimg::Get(*image, 4, 4)[0], 100);
    EXPECT_EQ(testimg::Get(*image, 3, 4)[0], 7);

    // An RGB image without alpha has channels 0 to 2, so 3 is the first invalid index; a negative
    // index is refused in the same way.
    EXPECT_THROW(CopyChannelToFloat(*image, 3, work), std::invalid_argument);
    EXPECT_THROW(CopyFloatToChannel(work, -1, *image), std::invalid_argument);
}

} // namespace
