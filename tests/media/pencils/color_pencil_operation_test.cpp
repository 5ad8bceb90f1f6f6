// The colour pencil's per-pixel operation at 8 and 16 bits: the bilinear texture lookup, the
// deposit and coverage, the premultiplied over onto the target, and reads at the texture's last
// column and row that stay inside it (run under the sanitizer build as well).

#include "imaging/core/SimdLevel.h"
#include "media/pencils/PencilOperation.h"
#include "strokes/render/StrokeColor.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SpanPieces.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{

PixelOrganization TextureLayout()
{
    return PixelOrganization(ColorSpace::Gray, 1, true, false, true);
}

PixelOrganization Rgba()
{
    return PixelOrganization(ColorSpace::RGB, 3, true, false, true);
}

Vector2<fixdec> Uv(int32_t u, int32_t v)
{
    return Vector2<fixdec>(fixdec::FromRaw(u), fixdec::FromRaw(v));
}

template <class T> struct Depth;
template <> struct Depth<unsigned char>
{
    static int Of(int v8) { return v8; }
};
template <> struct Depth<unsigned short>
{
    static int Of(int v8) { return SampleTo16Bit(static_cast<unsigned char>(v8)); }
};

/// A 3 x 3 texture whose texels are all (deposit, coverage) except texel (tx, ty).
template <class T> struct Fixture
{
    std::unique_ptr<Image<T>> target;
    PencilOperation<T> op;

    Fixture() : target(testimg::MakeImage<T>(Rgba(), IntRect(0, 0, 4, 4))), op(*target)
    {
        op.CreateTexture(TextureLayout(), IntRect(0, 0, 3, 3))
            ->Fill(static_cast<unsigned short>(0), IntRect(0, 0, 3, 3));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                SetTarget(x, y, {10, 20, 30, 255});
        Pixel<unsigned char> c(Rgba());
        c[0] = 200, c[1] = 100, c[2] = 50, c[3] = 255;
        op.SetColor(StrokeColor<T>::From(c));
    }
    void Texel(int x, int y, unsigned short deposit, unsigned short coverage)
    {
        unsigned short* t = op.texture->PixelAddress(x, y);
        t[0] = deposit, t[1] = coverage;
    }
    void SetTarget(int x, int y, std::vector<int> const& v8)
    {
        T* p = target->PixelAddress(x, y);
        for (size_t k = 0; k < v8.size(); ++k)
            p[k] = static_cast<T>(Depth<T>::Of(v8[k]));
    }
    std::vector<int> At(int x, int y) const
    {
        T const* p = target->PixelAddress(x, y);
        return std::vector<int>(p, p + 4);
    }
    static std::vector<int> Expect(std::vector<int> const& v)
    {
        std::vector<int> out;
        for (int s : v)
            out.push_back(Depth<T>::Of(s));
        return out;
    }
};

template <class T> class PencilOperationTest : public ::testing::Test
{
};
using Depths = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PencilOperationTest, Depths);

TYPED_TEST(PencilOperationTest, DepositAndCoverageMixTheColourOverThePixel)
{
    using T = TypeParam;
    // A full texel replaces the pixel by the colour; half the deposit halves the colour at full
    // coverage; no deposit at full coverage darkens to opaque black; no coverage leaves the pixel.
    struct Row
    {
        unsigned short deposit, coverage;
        std::vector<int> expected;
    };
    bool const wide = sizeof(T) == 2;
    Row const rows[] = {
        {32768, 32768, Fixture<T>::Expect({200, 100, 50, 255})},
        {16384, 32768,
         wide ? std::vector<int>{12850, 6425, 3212, 32768} : std::vector<int>{100, 50, 25, 255}},
        {0, 32768, Fixture<T>::Expect({0, 0, 0, 255})},
        {20000, 0, Fixture<T>::Expect({10, 20, 30, 255})},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.deposit << "/" << row.coverage);
        Fixture<T> f;
        f.Texel(1, 1, row.deposit, row.coverage);
        f.op.Apply(Uv(1 << 16, 1 << 16), Vector2<int>(2, 3));
        EXPECT_EQ(f.At(2, 3), row.expected);
        EXPECT_EQ(f.At(1, 3), Fixture<T>::Expect({10, 20, 30, 255})) << "only the pixel at xy";
    }
}

TYPED_TEST(PencilOperationTest, WholeTexelPositionsReadOneTexelAndFractionsBlend)
{
    using T = TypeParam;
    Fixture<T> f;
    // Full texel at (1, 1), neighbours empty: at zero fractions only (1, 1) counts.
    f.Texel(1, 1, 32768, 32768);
    f.op.Apply(Uv(1 << 16, 1 << 16), Vector2<int>(0, 0));
    EXPECT_EQ(f.At(0, 0), Fixture<T>::Expect({200, 100, 50, 255}));
    // Half a texel to the right: weights 1/2 and 1/2, so half coverage and half deposit.
    f.op.Apply(Uv(0x18000, 1 << 16), Vector2<int>(1, 0));
    std::vector<int> const half = f.At(1, 0);
    f.SetTarget(3, 3, {10, 20, 30, 255});
    f.Texel(1, 1, 16384, 16384);
    f.op.Apply(Uv(1 << 16, 1 << 16), Vector2<int>(3, 3));
    EXPECT_EQ(half, f.At(3, 3));
}

TYPED_TEST(PencilOperationTest, TheLastColumnAndRowReadNothingBeyondTheTexture)
{
    using T = TypeParam;
    // The texture has no padding (two 16-bit samples, 3 texels: 12 bytes a row), so a read
    // past the last row leaves the buffer; the sanitizer build reports it.
    Fixture<T> f;
    f.Texel(2, 2, 32768, 32768);
    f.Texel(2, 1, 0, 32768);
    f.Texel(1, 2, 0, 32768);
    f.op.Apply(Uv(2 << 16, 2 << 16), Vector2<int>(0, 0));
    EXPECT_EQ(f.At(0, 0), Fixture<T>::Expect({200, 100, 50, 255}));
    f.op.Apply(Uv(2 << 16, 1 << 16), Vector2<int>(1, 0));
    EXPECT_EQ(f.At(1, 0), Fixture<T>::Expect({0, 0, 0, 255}));
    f.op.Apply(Uv(1 << 16, 2 << 16), Vector2<int>(2, 0));
    EXPECT_EQ(f.At(2, 0), Fixture<T>::Expect({0, 0, 0, 255}));
}

TYPED_TEST(PencilOperationTest, ASpanIsThePixelsOneByOne)
{
    using T = TypeParam;
    Fixture<T> spans;
    Fixture<T> pixels;
    for (Fixture<T>* f : {&spans, &pixels})
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                f->Texel(x, y, static_cast<unsigned short>(3000 * (x + y)),
                         static_cast<unsigned short>(9000 + 4000 * x * y));
    Vector2<fixdec> const step = Uv(0x9000, 0x3000);
    spans.op.ApplySpan(Uv(0x1000, 0x2000), step, 0, 4, 1);
    int32_t u = 0x1000, v = 0x2000;
    for (int x = 0; x < 4; ++x, u += 0x9000, v += 0x3000)
        pixels.op.Apply(Uv(u, v), Vector2<int>(x, 1));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(spans.At(x, 1), pixels.At(x, 1)) << x;
    EXPECT_NE(spans.At(0, 1), spans.At(3, 1));
}

TYPED_TEST(PencilOperationTest, LongSpansMatchThePixelsOneByOneAtEveryVectorWidth)
{
    using T = TypeParam;
    // Spans of every length up to a few vector widths, walking the texture in all directions up
    // to its last column and row, over texels that are empty, full or above full coverage (the
    // 8-bit vector path hands those to the scalar one), with random colours and targets. From
    // trial 30 on both rows go in short pieces in one call, as the rasteriser hands them over.
    // The operations draw every trial with a new texture and colour, so a call that drew with
    // what an earlier one read would differ.
    std::mt19937 random(82);
    auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int const side = 9;
    int const width = 48;
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        ScopedSimdCeiling ceiling(static_cast<SimdLevel>(level));
        auto spanTarget = testimg::MakeImage<T>(Rgba(), IntRect(0, 0, width, 2));
        auto pixelTarget = testimg::MakeImage<T>(Rgba(), IntRect(0, 0, width, 2));
        PencilOperation<T> spans(*spanTarget);
        PencilOperation<T> pixels(*pixelTarget);
        for (int trial = 0; trial < 60; ++trial)
        {
            SCOPED_TRACE(testing::Message()
                         << SimdLevelName(static_cast<SimdLevel>(level)) << " trial " << trial);
            spans.CreateTexture(TextureLayout(), IntRect(0, 0, side, side));
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                {
                    int const kind = draw(8);
                    unsigned short const coverage = static_cast<unsigned short>(
                        kind == 0 ? 0
                                  : (kind == 1 ? 32768 : (kind == 2 ? 40000 + draw(25536) : draw(32769))));
                    unsigned short const deposit =
                        static_cast<unsigned short>(kind == 0 ? draw(3000) : draw(coverage + 1));
                    unsigned short* t = spans.texture->PixelAddress(x, y);
                    t[0] = deposit, t[1] = coverage;
                    if (trial == 0) // s_a = 389 over 196: where a 16-bit-exact division by 255 fails
                        t[0] = 0, t[1] = 50000;
                }
            if (trial >= 30)
            {
                unsigned short* corner = spans.texture->PixelAddress(0, 0);
                corner[0] = corner[1] = 0;
            }
            pixels.texture = spans.texture;
            pixels.texel = spans.texel;
            T const full = sizeof(T) == 1 ? 255 : 32768;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x)
                {
                    T const a = static_cast<T>(draw(full + 1));
                    T* p = spanTarget->PixelAddress(x, y);
                    for (int k = 0; k < 3; ++k)
                        p[k] = static_cast<T>(trial == 0 ? 196 : draw(a + 1));
                    p[3] = trial == 0 ? full : a;
                    std::copy(p, p + 4, pixelTarget->PixelAddress(x, y));
                }
            Pixel<T> color(Rgba());
            color[3] = trial == 0 ? full : static_cast<T>(draw(full + 1));
            for (int k = 0; k < 3; ++k)
                color[k] = static_cast<T>(draw(color[3] + 1));
            spans.SetColor(color);
            pixels.SetColor(color);

            std::vector<RasterSpan> batch;
            for (int y : trial < 30 ? std::vector<int>{1} : std::vector<int>{1, 0})
            {
                int const n = trial == 0 ? width : 1 + draw(width - 1);
                int const x0 = draw(width - n + 1);
                int32_t const top = (side - 1) << 16;
                int32_t const u0 = draw(top + 1), v0 = draw(top + 1);
                int32_t const u1 = trial % 5 == 0 ? top : draw(top + 1),
                              v1 = trial % 7 == 0 ? top : draw(top + 1);
                int32_t const du = n > 1 ? (u1 - u0) / (n - 1) : 0, dv = n > 1 ? (v1 - v0) / (n - 1) : 0;
                if (trial < 30)
                    spans.ApplySpan(Uv(u0, v0), Uv(du, dv), x0, x0 + n, y);
                else
                    for (RasterSpan const& piece : testspans::Pieces(Uv(u0, v0), Uv(du, dv), x0, x0 + n, y,
                                                                     static_cast<unsigned>(trial + y)))
                        batch.push_back(piece);
                for (int i = 0; i < n; ++i)
                    pixels.Apply(Uv(u0 + i * du, v0 + i * dv), Vector2<int>(x0 + i, y));
            }
            if (trial >= 30)
            {
                // A last piece that covers nothing (the corner texel is empty): the work pixels
                // stay those of the last covered pixel before it.
                batch.push_back(RasterSpan{0, 0, 0, 0, 0, 1, 0});
                pixels.Apply(Uv(0, 0), Vector2<int>(0, 0));
                spans.ApplySpans(batch.data(), static_cast<int>(batch.size()));
            }
            EXPECT_EQ(testimg::AllSamples(*spanTarget), testimg::AllSamples(*pixelTarget));
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(spans.texel[k], pixels.texel[k]) << "texel " << k;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(spans.deposit[k], pixels.deposit[k]) << "deposit " << k;
        }
    }
}

TEST(PencilOperation, ATargetWithoutAlphaTakesOnlyTheColour)
{
    auto target = testimg::MakeImage<unsigned char>(testimg::Rgb(), IntRect(0, 0, 2, 1), 100);
    PencilOperation<unsigned char> op(*target);
    op.CreateTexture(TextureLayout(), IntRect(0, 0, 1, 1))
        ->Fill(static_cast<unsigned short>(16384), IntRect(0, 0, 1, 1));
    Pixel<unsigned char> c(testimg::Rgb());
    c[0] = 200, c[1] = 0, c[2] = 50;
    op.SetColor(c); // no alpha: opaque
    op.Apply(Uv(0, 0), Vector2<int>(1, 0));
    // Half coverage and deposit: s = c / 2, s_a = 127; d' = s + d - floor(127 d / 255) = s + 51.
    EXPECT_EQ(testimg::Get(*target, 1, 0), (std::vector<unsigned char>{151, 51, 76}));
    EXPECT_EQ(testimg::Get(*target, 0, 0), (std::vector<unsigned char>{100, 100, 100}));
}

} // namespace
