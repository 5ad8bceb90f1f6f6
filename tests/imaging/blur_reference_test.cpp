// The planned Gaussian blur against a plain reference: every pass written as the formula it
// computes, one output at a time, with the same single-precision sums in the same order. The
// library runs many outputs side by side for speed; the results must agree to the bit.

#include "imaging/blur/GaussianBlurPlan.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "tests/support/OperationImages.h"
#include "tests/support/ProgressSinks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace
{

using FloatImage = SingleChannelImage<float>;
using Floats = std::unique_ptr<FloatImage>;

// Rounds the quotient toward negative infinity for a positive n, where plain division truncates
// toward zero. With a = -5 and n = 4 it gives -((5 + 3) / 4) = -2 instead of -1, so the remainder
// a - k * n stays in 0..n-1 for negative coordinates too.
int FloorDiv(int a, int n)
{
    return a >= 0 ? a / n : -((-a + n - 1) / n);
}

// The extended line: the sample at p inside [lo, hi), else the first or last one (repeat) or 0.
template <class Get> float Extended(Get const& get, int lo, int hi, int p, bool repeat)
{
    // The range is half-open. With repeat it must also hold at least one sample, since an outside
    // p still reads lo or hi - 1.
    if (p >= lo && p < hi)
        return get(p);
    if (!repeat)
        return 0.0f;
    return get(p < lo ? lo : hi - 1);
}

template <class S> float At(SingleChannelImage<S> const& image, int x, int y)
{
    return static_cast<float>(*image.PixelAddress(x, y));
}

// Only x is extended; y goes straight to PixelAddress and must lie within the image's rows. ColE
// is the mirror case, with x as the coordinate that must be inside.
template <class S> float RowE(SingleChannelImage<S> const& im, int y, int x, bool repeat)
{
    IntRect const& b = im.bounds();
    return Extended([&](int p) { return At(im, p, y); }, b.x0, b.x1, x, repeat);
}

template <class S> float ColE(SingleChannelImage<S> const& im, int x, int y, bool repeat)
{
    IntRect const& b = im.bounds();
    return Extended([&](int p) { return At(im, x, p); }, b.y0, b.y1, y, repeat);
}

// Returns the float image that BlurReduced works on, filtered and thinned by the prefilter factor
// along each axis whose factor is at least 2. Its bounds are in reduced coordinates on those axes
// and in image coordinates on the others, and Expand relies on that.
template <class S> Floats Reduce(GaussianBlurPlan const& plan, SingleChannelImage<S> const& image)
{
    bool const repeat = plan.edgeMode == 1;
    IntRect const& b = image.bounds();
    int const fx = plan.prefilterX.factor, fy = plan.prefilterY.factor;
    // The residual radius and half the interpolation width count reduced samples, so multiplying
    // by the factor turns their joint reach into source pixels. The area grows by that margin and
    // is then cut back to the image.
    int const dx = (plan.residualX.tapCount / 2 + plan.interpolationX.Width() / 2) * fx;
    int const dy = (plan.residualY.tapCount / 2 + plan.interpolationY.Width() / 2) * fy;
    IntRect const N = plan.area.Expanded(dx, dy).Intersection(b);
    if (fx < 2 && fy < 2)
    {
        auto out = std::make_unique<FloatImage>(b);
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
                *out->PixelAddress(x, y) = At(image, x, y);
        return out;
    }
    // Generic in src because it reads either the original image or the float result of the
    // horizontal pass. It keeps all columns of src and makes rows k0 to k1 - 1.
    auto vertical = [&](auto const& src, int a, int e)
    {
        GaussianKernel const& k = plan.prefilterY;
        int const h = k.tapCount / 2;
        int k0, k1;
        GaussianDecimatedRange(a, e, fy, k0, k1);
        IntRect const& sb = src.bounds();
        auto out = std::make_unique<FloatImage>(IntRect(sb.x0, k0, sb.x1, k1));
        for (int m = k0; m < k1; ++m)
            for (int x = sb.x0; x < sb.x1; ++x)
            {
                // Output row m is centred on source row m * fy: with factor 4 and 9 taps, row 3
                // sums source rows 8 to 16. Float addition is not associative, so summing in
                // another order or in double could change the last bit.
                float sum = 0.0f;
                for (int l = 0; l < k.tapCount; ++l)
                    sum += k.taps[l] * ColE(src, x, m * fy - h + l, repeat);
                *out->PixelAddress(x, m) = sum;
            }
        return out;
    };
    if (fx < 2)
        return vertical(image, N.y0, N.y1);

    GaussianKernel const& k = plan.prefilterX;
    int const h = k.tapCount / 2;
    int k0, k1;
    GaussianDecimatedRange(N.x0, N.x1, fx, k0, k1);
    // Every row of the image, so that the vertical prefilter reads past the needed rows what the
    // image holds there and repeats (or zeroes) only beyond the image, as it does along a row.
    auto across = std::make_unique<FloatImage>(IntRect(k0, b.y0, k1, b.y1));
    for (int y = b.y0; y < b.y1; ++y)
        for (int m = k0; m < k1; ++m)
        {
            float sum = 0.0f;
            for (int l = 0; l < k.tapCount; ++l)
                sum += k.taps[l] * RowE(image, y, m * fx - h + l, repeat);
            *across->PixelAddress(m, y) = sum;
        }
    if (fy < 2)
        return across;
    return vertical(*across, N.y0, N.y1);
}

// Blurs r in place with the residual kernels, keeping its bounds. Edge extension starts here at
// the border of r, which for a tile can lie inside the image.
void BlurReduced(GaussianBlurPlan const& plan, FloatImage& r)
{
    bool const repeat = plan.edgeMode == 1;
    IntRect const b = r.bounds();
    // The horizontal pass needs its own buffer, because neighbouring outputs still read the
    // unblurred samples of r. The vertical pass reads only this buffer and can therefore overwrite
    // r.
    FloatImage rows(b);
    GaussianKernel const& kx = plan.residualX;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
        {
            float sum = 0.0f;
            for (int l = 0; l < kx.tapCount; ++l)
                sum += kx.taps[l] * RowE(r, y, x - kx.tapCount / 2 + l, repeat);
            *rows.PixelAddress(x, y) = sum;
        }
    GaussianKernel const& ky = plan.residualY;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
        {
            float sum = 0.0f;
            for (int l = 0; l < ky.tapCount; ++l)
                sum += ky.taps[l] * ColE(rows, x, y - ky.tapCount / 2 + l, repeat);
            *r.PixelAddress(x, y) = sum;
        }
}

// Interpolation of output coordinate v from the extended line get(k).
template <class Get> float Interpolate(ShiftedGaussianKernels const& ip, int v, Get const& get)
{
    int const n = ip.phaseCount;
    int const R = ip.Width() / 2;
    // Splits v into a reduced sample k and a phase that picks the table row. With n = 4 and R = 2,
    // v = -5 gives k = -2 and phase 3, and the sum reads samples -3 to 0, two on each side of the
    // position -1.25.
    int const k = FloorDiv(v, n);
    float const* w = ip.table->PixelAddress(0, v - k * n);
    float sum = 0.0f;
    for (int c = 0; c < 2 * R; ++c)
        sum += w[c] * get(k + c - R + 1);
    return sum;
}

template <class S> S Store(float v)
{
    if constexpr (std::is_same<S, float>::value)
    {
        return v;
    }
    else
    {
        double const top = std::is_same<S, unsigned char>::value ? 255.0 : 32768.0;
        // The sum is taken in double so that it does not round up early: the float just below 0.5
        // stays below 1 and stores 0.
        double const u = double(v) + 0.5;
        return u < 0 ? S(0) : S(int(std::min(u, top)));
    }
}

template <class S>
void Expand(GaussianBlurPlan const& plan, FloatImage const& r, SingleChannelImage<S>& image)
{
    bool const repeat = plan.edgeMode == 1;
    int const fx = plan.prefilterX.factor, fy = plan.prefilterY.factor;
    IntRect const& b = image.bounds();
    IntRect const& a = plan.area;
    if (fx < 2 && fy < 2)
    {
        if constexpr (!std::is_same<S, float>::value)
        {
            // This path rounds with a single-precision add and floor, and has no limiting step.
            // The float just below 0.5 becomes 1 here but 0 in Store, so sharing one rounding
            // between the two paths would change results.
            for (int y = b.y0; y < b.y1; ++y)
                for (int x = b.x0; x < b.x1; ++x)
                    *image.PixelAddress(x, y) = S(int32_t(std::floor(*r.PixelAddress(x, y) + 0.5f)));
        }
        else
        {
            image.CopyFrom(r);
        }
        return;
    }
    // Horizontal interpolation writes only the pixels of the area; src must hold all its rows
    // under image coordinates.
    auto rowsFrom = [&](FloatImage const& src)
    {
        for (int y = a.y0; y < a.y1; ++y)
            for (int x = a.x0; x < a.x1; ++x)
                *image.PixelAddress(x, y) = Store<S>(
                    Interpolate(plan.interpolationX, x, [&](int k) { return RowE(src, y, k, repeat); }));
    };
    if (fy < 2)
        return rowsFrom(r);
    IntRect const& rb = r.bounds();
    if (fx < 2)
    {
        // Without horizontal decimation r has the image's full width, so whole rows are written
        // here, including columns outside the area.
        for (int y = a.y0; y < a.y1; ++y)
            for (int x = rb.x0; x < rb.x1; ++x)
                *image.PixelAddress(x, y) = Store<S>(
                    Interpolate(plan.interpolationY, y, [&](int k) { return ColE(r, x, k, repeat); }));
        return;
    }
    // Vertical interpolation comes first and keeps all reduced columns, since the horizontal step
    // reads beside the area. The values stay float until rowsFrom stores them, so integer images
    // are rounded once.
    FloatImage mid(IntRect(rb.x0, a.y0, rb.x1, a.y1));
    for (int y = a.y0; y < a.y1; ++y)
        for (int x = rb.x0; x < rb.x1; ++x)
            *mid.PixelAddress(x, y) =
                Interpolate(plan.interpolationY, y, [&](int k) { return ColE(r, x, k, repeat); });
    rowsFrom(mid);
}

template <class S> void ReferenceBlur(GaussianBlurPlan const& plan, SingleChannelImage<S>& image)
{
    // Reduce finishes reading the image before Expand writes to it, which makes working in place
    // possible.
    Floats reduced = Reduce(plan, image);
    BlurReduced(plan, *reduced);
    Expand(plan, *reduced, image);
}

// Equal bounds, top and seed give identical images, which the comparison depends on.
template <class S>
std::unique_ptr<SingleChannelImage<S>> Noise(IntRect const& bounds, double top, uint32_t seed)
{
    auto image = std::make_unique<SingleChannelImage<S>>(bounds);
    uint32_t state = seed;
    for (int y = bounds.y0; y < bounds.y1; ++y)
        for (int x = bounds.x0; x < bounds.x1; ++x)
        {
            // The unsigned arithmetic wraps modulo 2^32 by definition. The shift drops the low
            // bits, which repeat with short periods in such a generator.
            state = state * 1664525u + 1013904223u;
            // The remainder runs from 0 to 10000, so v covers 0 to top inclusive. For top 255 a
            // remainder of 5000 gives 127.5, which integer types store as 128.
            double const v = ((state >> 8) % 10001) / 10000.0 * top;
            *image->PixelAddress(x, y) = std::is_same<S, float>::value ? S(v) : S(v + 0.5);
        }
    return image;
}

struct Case
{
    char const* name;
    IntRect bounds;
    IntRect area;
    float sigmaX, sigmaY;
    // 1 repeats the edge samples; the reference takes any other value as zeros beyond the edge.
    int edgeMode;
};

// Rectangles are x0, y0, x1, y1 with exclusive ends, so the last case is 133 by 29 pixels. Areas
// must stay inside their bounds, because the reference writes every area pixel.
Case const kCases[] = {
    {"no decimation", {0, 0, 70, 50}, {10, 10, 30, 30}, 1.3f, 2.2f, 1},
    {"horizontal only", {0, 0, 90, 40}, {20, 5, 70, 35}, 6.0f, 0.7f, 1},
    {"vertical only, zero edges", {0, 0, 50, 90}, {5, 30, 45, 60}, 0.0f, 7.5f, 0},
    {"both, whole image", {0, 0, 100, 80}, {0, 0, 100, 80}, 5.0f, 5.0f, 1},
    {"both, tile, zero edges", {0, 0, 160, 120}, {37, 21, 101, 85}, 11.0f, 9.0f, 0},
    {"both, negative bounds", {-77, -45, 53, 61}, {-50, -30, 20, 40}, 13.0f, 3.0f, 1},
    {"large sigma on a small image", {0, 0, 90, 70}, {0, 0, 90, 70}, 40.0f, 25.0f, 1},
    {"odd strip widths", {3, 1, 136, 30}, {3, 1, 136, 30}, 2.9f, 2.9f, 1},
};

template <class S> void CheckAgainstReference(double top)
{
    for (Case const& c : kCases)
    {
        SCOPED_TRACE(c.name);
        GaussianBlurPlan plan;
        plan.Init(c.area, c.edgeMode, c.sigmaX, c.sigmaY);
        // Both images start from the same noise, as each blur overwrites its input.
        auto expected = Noise<S>(c.bounds, top, 17);
        auto actual = Noise<S>(c.bounds, top, 17);
        ReferenceBlur(plan, *expected);
        AbortTester const& abort = NeverAborted();
        testprogress::RecordingSink sink;
        plan.Apply(*actual, abort, sink, 0.0, 1.0);
        IntRect const& b = c.bounds;
        int mismatches = 0;
        // The loop covers the full bounds, not just the area, so a stray write outside the area
        // also counts as a mismatch.
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x)
            {
                // Comparing bits tells 0.0 from -0.0. The counter rises only on a difference; the
                // first five are printed and the final check reports the total. The unary plus
                // makes 8-bit samples print as numbers.
                S const e = *expected->PixelAddress(x, y);
                S const a = *actual->PixelAddress(x, y);
                // Compared as bits, so that a float result must match exactly.
                if (std::memcmp(&e, &a, sizeof(S)) != 0 && ++mismatches <= 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << +a << " instead of " << +e;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(GaussianBlurReference, FloatImagesMatchToTheBit)
{
    CheckAgainstReference<float>(1.0);
}

TEST(GaussianBlurReference, EightBitImagesMatchExactly)
{
    CheckAgainstReference<unsigned char>(255.0);
}

// The noise reaches up to 32768, the same ceiling that Store applies to this type.
TEST(GaussianBlurReference, SixteenBitImagesMatchExactly)
{
    CheckAgainstReference<unsigned short>(32768.0);
}

} // namespace
