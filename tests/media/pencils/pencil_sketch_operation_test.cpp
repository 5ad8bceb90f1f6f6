// The pencil sketch operation and its sets, at 8 and 16 bits: a texel of coverage c lays the
// colour weighted c x c and the alpha weighted c over the layer, nothing where the stamp is empty;
// the stamp's coverage comes from the brush's alpha times the opacity and the operation's own
// factor in [0.7, 1], saturating at full, whatever the brush's grey.

#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/pencils/PencilSketchOperation.h"
#include "media/pencils/PencilSketchStrokeRenderer.h"
#include "strokes/raster/FixedPointSampler.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SpanPieces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace
{

using Brushes = std::vector<std::shared_ptr<Image<unsigned char>>>;

/// An 8 x 8 brush of one grey and one alpha.
std::shared_ptr<Image<unsigned char>> Brush(unsigned char grey, unsigned char alpha)
{
    auto brush = std::make_shared<Image<unsigned char>>(testimg::Gray(true), IntRect(0, 0, 8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            testimg::Set<unsigned char>(*brush, x, y, {grey, alpha});
    return brush;
}

/// The coverage of a stamp texel from a uniform brush alpha.
int Coverage(int alpha, double opacity)
{
    int const a16 = (alpha * 32768 + 128) / 255;
    return static_cast<int>(std::min(32768.0, std::trunc(a16 * opacity)));
}

template <class T> class PencilSketchOperationTest : public ::testing::Test
{
protected:
    static constexpr int kFull = SampleTraits<T>::kFull;

    PencilSketchOperationTest() : layer(PencilLayerLayout(), IntRect(0, 0, 4, 4))
    {
        layer.Fill(T(0), layer.bounds());
    }

    /// The factors an operation set made with seed draws, in order.
    static std::vector<double> Factors(int seed, int count)
    {
        RandomGenerator random(seed);
        std::vector<double> v;
        for (int i = 0; i < count; ++i)
            v.push_back(random.NextDouble(0.7, 1.0));
        return v;
    }

    static int StampCoverage(ColorOperation<T> const& op)
    {
        return op.texture->PixelAddress(0, 0)[op.texture->organization.AlphaIndex()];
    }

    /// One pixel at (1, 2) drawn with a premultiplied grey colour through op, texel (0, 0).
    void Draw(ColorOperation<T>& op, T grey, T alpha)
    {
        Pixel<T> color(PencilLayerLayout());
        color[0] = grey;
        color[1] = alpha;
        op.SetColor(color);
        op.Apply(Vector2<fixdec>(fixdec::FromInt(0), fixdec::FromInt(0)), Vector2<int>(1, 2));
    }

    Image<T> layer;
    std::vector<std::shared_ptr<ColorOperation<T>>> operations;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(PencilSketchOperationTest, SampleTypes);

TYPED_TEST(PencilSketchOperationTest, PartialCoverageLaysColourBySquareAndAlphaByCoverage)
{
    using T = TypeParam;
    int const seed = 11;
    CreatePencilSketchOperations(this->layer, this->operations, 1, seed, Brushes{Brush(200, 128)}, 4.0f, 1.0);
    ASSERT_EQ(this->operations.size(), 1u);
    int const c = Coverage(128, this->Factors(seed, 1)[0]);
    ASSERT_EQ(this->StampCoverage(*this->operations[0]), c);
    ASSERT_LT(c, 32768);

    T const grey = static_cast<T>(this->kFull / 3);
    T const alpha = static_cast<T>(this->kFull * 3 / 4);
    this->Draw(*this->operations[0], grey, alpha);
    double const A = c / 32768.0;
    std::vector<T> const expected{static_cast<T>(std::trunc(grey * (A * A))),
                                  static_cast<T>(std::trunc(alpha * A))};
    EXPECT_EQ(testimg::Get(this->layer, 1, 2), expected);
    EXPECT_EQ(testimg::Get(this->layer, 0, 0), (std::vector<T>{0, 0})) << "only the pixel asked for";
}

TYPED_TEST(PencilSketchOperationTest, FullCoverageIsAPlainOverAndAnEmptyTexelLeavesThePixel)
{
    using T = TypeParam;
    T const under = static_cast<T>(this->kFull / 2);
    testimg::Set<T>(this->layer, 1, 2, {under, under});

    // Brush alpha 0: nothing is written.
    CreatePencilSketchOperations(this->layer, this->operations, 1, 5, Brushes{Brush(255, 0)}, 4.0f, 1.0);
    this->Draw(*this->operations[0], static_cast<T>(this->kFull / 4), static_cast<T>(this->kFull / 2));
    EXPECT_EQ(testimg::Get(this->layer, 1, 2), (std::vector<T>{under, under}));

    // An opacity of 2 saturates every texel at full coverage: s + p - s_alpha p / full.
    CreatePencilSketchOperations(this->layer, this->operations, 1, 5, Brushes{Brush(0, 255)}, 4.0f, 2.0);
    ASSERT_EQ(this->StampCoverage(*this->operations[0]), 32768);
    T const s = static_cast<T>(this->kFull / 4);
    T const sa = static_cast<T>(this->kFull / 2);
    this->Draw(*this->operations[0], s, sa);
    auto over = [&](int src, int dst) {
        return static_cast<T>(this->kFull == 255 ? src + dst - sa * dst / 255
                                                 : src + dst - ((sa * dst) >> 15));
    };
    EXPECT_EQ(testimg::Get(this->layer, 1, 2), (std::vector<T>{over(s, under), over(sa, under)}));
}

/// The deposit of one pixel as the operation defines it, on doubles: the sample's grey G and
/// alpha A (1.0 = 32768), colour c laid as trunc(c x (G x A)), alpha as trunc(alpha x A), then
/// the over operator on every sample the colour and the target share.
template <class T>
void ReferenceDeposit(Image<unsigned short> const& texture, Pixel<T> const& colour, Image<T>& target,
                      Vector2<fixdec> const& uv, Vector2<int> const& xy)
{
    if (!target.bounds().Contains(xy))
        return;
    Pixel<unsigned short> s(texture.organization);
    JzInterpolate::Interpolate<unsigned short, unsigned short, fixdec>(texture, uv, s);
    double const G = s[s.ColorStart()] / 32768.0;
    double const A = s[s.AlphaIndex()] / 32768.0;
    if (G == 0.0 || A == 0.0)
        return;
    int const alphaIndex = colour.AlphaIndex();
    int const n = std::min(colour.organization.totalChannels, target.organization.totalChannels);
    T deposit[Pixel<T>::kMaxSamples];
    for (int j = 0; j < n; ++j)
        deposit[j] = static_cast<T>(std::trunc(colour[j] * (j == alphaIndex ? A : G * A)));
    uint32_t const sa = deposit[alphaIndex];
    T* p = target.PixelAddress(xy.x, xy.y);
    for (int j = 0; j < n; ++j)
    {
        uint32_t const v =
            sizeof(T) == 1 ? deposit[j] + p[j] - sa * p[j] / 255u : deposit[j] + p[j] - ((sa * p[j]) >> 15);
        p[j] = static_cast<T>(std::min<uint32_t>(v, sizeof(T) == 1 ? 255u : 65535u));
    }
}

TYPED_TEST(PencilSketchOperationTest, SpansLayWhatTheirPixelsLayOneByOne)
{
    // Stamps of coverage whose grey and alpha differ and are often empty, colours and layers of
    // any value, spans of every length that run off the stamp (clamped) and past the layer's
    // edges. Both the pencil layer and a layout of more channels (alpha first) are drawn, by
    // every vector unit the processor has; the later strokes hand their rows over in short pieces
    // in one call, as the rasteriser does. Each stroke changes the texture and the colour, so a
    // batch that drew with what an earlier one read would differ.
    using T = TypeParam;
    IntRect const layerRect(-3, 2, 37, 14);
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
        for (bool const pencilLayer : {true, false})
        {
            ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
            SCOPED_TRACE(SimdLevelName(static_cast<SimdLevel>(level)));
            SCOPED_TRACE(pencilLayer ? "grey and alpha" : "RGB with alpha first");
            RandomGenerator random(7);
            auto const any = [&](int n) { return random.NextInt(n); };
            PixelOrganization const layout =
                pencilLayer ? PencilLayerLayout() : PixelOrganization(ColorSpace::RGB, 3, true, false, false);
            Image<T> spans(layout, layerRect), pixels(layout, layerRect);
            for (int y = layerRect.y0; y < layerRect.y1; ++y)
                for (int x = layerRect.x0; x < layerRect.x1; ++x)
                    for (int k = 0; k < layout.totalChannels; ++k)
                        spans.PixelAddress(x, y)[k] = pixels.PixelAddress(x, y)[k] =
                            static_cast<T>(any(this->kFull + 1));
            PencilSketchOperation<T> op(spans);
            for (int stroke = 0; stroke < 400; ++stroke)
            {
                int const side = 1 + any(9);
                Image<unsigned short>* stamp =
                    op.CreateTexture(PencilSketchStampLayout(), IntRect(0, 0, side, side));
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                    {
                        unsigned short* t = stamp->PixelAddress(x, y);
                        t[1] = static_cast<unsigned short>(any(3) == 0 ? 0 : any(32769));
                        t[0] = static_cast<unsigned short>(any(4) == 0 ? 0 : any(4) == 0 ? any(32769) : t[1]);
                    }
                Pixel<T> colour(layout);
                T const alpha = static_cast<T>(any(this->kFull + 1));
                for (int k = 0; k < layout.totalChannels; ++k)
                    colour[k] = k == layout.AlphaIndex() ? alpha : static_cast<T>(any(alpha + 1));
                op.SetColor(colour);
                // From stroke 200 on, up to four rows (in any order, some repeated, some outside
                // the layer) in one call.
                int const rows = stroke >= 200 ? 1 + any(4) : 1;
                std::vector<RasterSpan> batch;
                for (int row = 0; row < rows; ++row)
                {
                    Vector2<fixdec> uv(fixdec::FromRaw(any(side * 3 << 16) - (side << 16)),
                                       fixdec::FromRaw(any(side * 3 << 16) - (side << 16)));
                    Vector2<fixdec> const step(fixdec::FromRaw(any(1 << 17) - (1 << 16)),
                                               fixdec::FromRaw(any(1 << 17) - (1 << 16)));
                    int const y = layerRect.y0 - 1 + any(layerRect.Height() + 2);
                    int const x0 = layerRect.x0 - 4 + any(layerRect.Width() + 4);
                    int const x1 = x0 + any(layerRect.Width());
                    if (stroke >= 200)
                    {
                        std::vector<RasterSpan> const pieces =
                            testspans::Pieces(uv, step, x0, x1, y, static_cast<unsigned>(stroke + row));
                        batch.insert(batch.end(), pieces.begin(), pieces.end());
                    }
                    else
                        op.ApplySpan(uv, step, x0, x1, y);
                    for (int x = x0; x < x1; ++x)
                    {
                        ReferenceDeposit(*stamp, op.color, pixels, uv, Vector2<int>(x, y));
                        uv = Vector2<fixdec>(fixdec::FromRaw(uv.x.v + step.x.v),
                                             fixdec::FromRaw(uv.y.v + step.y.v));
                    }
                }
                if (!batch.empty())
                    op.ApplySpans(batch.data(), static_cast<int>(batch.size()));
                ASSERT_EQ(testimg::AllSamples(spans), testimg::AllSamples(pixels)) << "stroke " << stroke;
            }
        }
}

TYPED_TEST(PencilSketchOperationTest, ASpanSamplesTheTextureAsItIsNow)
{
    // An operation that has drawn keeps no stale look at its texture: after its texture is
    // replaced by another (of the same bounds or not) or assigned over in place (other bounds, or
    // the same size moved), its span is the span of an operation made for the new texture.
    using T = TypeParam;
    IntRect const layerRect(0, 0, 24, 3);
    auto const stamp = [](IntRect const& rect, int salt)
    {
        auto image = std::make_shared<Image<unsigned short>>(PencilSketchStampLayout(), rect);
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x)
            {
                unsigned short* t = image->PixelAddress(x, y);
                t[1] = static_cast<unsigned short>((x * 7919 + y * 3001 + salt * 977) % 32769);
                t[0] = static_cast<unsigned short>(t[1] / (1 + (x + y + salt) % 3));
            }
        return image;
    };
    struct Change
    {
        char const* name;
        void (*apply)(std::shared_ptr<Image<unsigned short>>& texture,
                      std::shared_ptr<Image<unsigned short>> const& next);
    };
    Change const changes[] = {
        {"another texture", [](std::shared_ptr<Image<unsigned short>>& texture,
                               std::shared_ptr<Image<unsigned short>> const& next) { texture = next; }},
        {"assigned over in place",
         [](std::shared_ptr<Image<unsigned short>>& texture,
            std::shared_ptr<Image<unsigned short>> const& next)
         {
             Image<unsigned short> copy(next->organization, next->bounds());
             copy.CopyFrom(*next, next->bounds());
             *texture = std::move(copy);
         }},
    };
    struct Case
    {
        IntRect next;
        int change;
    };
    Case const cases[] = {
        {IntRect(0, 0, 3, 3), 0}, {IntRect(0, 0, 3, 3), 1}, {IntRect(0, 0, 9, 9), 0},
        {IntRect(0, 0, 9, 9), 1}, {IntRect(0, 0, 6, 6), 0}, {IntRect(2, 1, 8, 7), 1},
    };
    Vector2<fixdec> const uv(fixdec::FromRaw(-70000), fixdec::FromRaw(90000));
    Vector2<fixdec> const step(fixdec::FromRaw(21000), fixdec::FromRaw(9000));
    Pixel<T> colour(PencilLayerLayout());
    colour[0] = static_cast<T>(this->kFull / 3);
    colour[1] = static_cast<T>(this->kFull - this->kFull / 5);
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
        for (Case const& c : cases)
        {
            ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
            SCOPED_TRACE(SimdLevelName(static_cast<SimdLevel>(level)));
            SCOPED_TRACE(changes[c.change].name);
            Image<T> kept(PencilLayerLayout(), layerRect), fresh(PencilLayerLayout(), layerRect);
            kept.Fill(T(0), layerRect);
            fresh.Fill(T(0), layerRect);
            PencilSketchOperation<T> op(kept), first(fresh), second(fresh);
            op.texture = stamp(IntRect(0, 0, 6, 6), 1);
            op.texel = Pixel<unsigned short>(op.texture->organization);
            first.texture = stamp(IntRect(0, 0, 6, 6), 1);
            first.texel = op.texel;
            std::shared_ptr<Image<unsigned short>> const next = stamp(c.next, 2);
            second.texture = next;
            second.texel = op.texel;
            for (PencilSketchOperation<T>* o : {&op, &first, &second})
                o->SetColor(colour);

            op.ApplySpan(uv, step, 0, layerRect.x1, 0);
            first.ApplySpan(uv, step, 0, layerRect.x1, 0);
            changes[c.change].apply(op.texture, next);
            op.ApplySpan(uv, step, 0, layerRect.x1, 1);
            second.ApplySpan(uv, step, 0, layerRect.x1, 1);
            ASSERT_EQ(testimg::AllSamples(kept), testimg::AllSamples(fresh)) << c.next.Width();
            bool drew = false;
            for (int x = layerRect.x0; x < layerRect.x1; ++x)
                drew = drew || kept.PixelAddress(x, 1)[1] != 0;
            EXPECT_TRUE(drew) << "the second span laid nothing";
        }
}

TYPED_TEST(PencilSketchOperationTest, FullCoverageOverEveryColourAlphaAndLayerSample)
{
    // A full stamp deposits the colour itself: every deposit alpha against every layer sample
    // (all pairs at 8 bits; at 16 every 257th alpha and every 8th sample), along one long span, is
    // the over operator of the definition.
    using T = TypeParam;
    int const full = this->kFull;
    int const alphaStep = full == 255 ? 1 : 257;
    int const spacing = full == 255 ? 1 : 8;
    int const samples = full / spacing + 1;
    IntRect const rect(0, 0, samples, 1);
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
    {
        ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
        SCOPED_TRACE(SimdLevelName(static_cast<SimdLevel>(level)));
        Image<T> layer(PencilLayerLayout(), rect);
        PencilSketchOperation<T> op(layer);
        Image<unsigned short>* stamp = op.CreateTexture(PencilSketchStampLayout(), IntRect(0, 0, 4, 4));
        stamp->Fill(static_cast<unsigned short>(32768), stamp->bounds());
        for (int sa = 0; sa <= full; sa += alphaStep)
        {
            for (int x = 0; x < samples; ++x)
                testimg::Set<T>(layer, x, 0,
                                {static_cast<T>(x * spacing), static_cast<T>((samples - 1 - x) * spacing)});
            Pixel<T> colour(PencilLayerLayout());
            colour[0] = static_cast<T>(sa / 3);
            colour[1] = static_cast<T>(sa);
            op.SetColor(colour);
            op.ApplySpan(Vector2<fixdec>(fixdec::FromInt(1), fixdec::FromInt(1)),
                         Vector2<fixdec>(fixdec::FromRaw(0), fixdec::FromRaw(0)), 0, samples, 0);
            for (int x = 0; x < samples; ++x)
            {
                auto over = [&](uint32_t s, uint32_t p)
                {
                    uint32_t const v = full == 255 ? s + p - sa * p / 255u : s + p - ((sa * p) >> 15);
                    return static_cast<T>(std::min<uint32_t>(v, full == 255 ? 255u : 65535u));
                };
                std::vector<T> const expected{
                    over(static_cast<uint32_t>(sa / 3), static_cast<uint32_t>(x * spacing)),
                    over(static_cast<uint32_t>(sa), static_cast<uint32_t>((samples - 1 - x) * spacing))};
                ASSERT_EQ(testimg::Get(layer, x, 0), expected) << "alpha " << sa << ", layer " << x;
            }
        }
    }
}

TYPED_TEST(PencilSketchOperationTest, OperationsTakeTexturesInTurnWithTheirOwnFactors)
{
    Brushes const brushes{Brush(0, 255), Brush(90, 160), Brush(250, 64)};
    int const seed = 42;
    CreatePencilSketchOperations(this->layer, this->operations, 20, seed, brushes, 5.5f, 0.9);
    ASSERT_EQ(this->operations.size(), 20u);
    std::vector<double> const factors = this->Factors(seed, 20);
    int const alphas[3] = {255, 160, 64};
    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_GE(factors[i], 0.7);
        EXPECT_LE(factors[i], 1.0);
        EXPECT_EQ(this->operations[i]->texture->bounds(), IntRect(0, 0, 6, 6)) << "ceil of the size";
        EXPECT_EQ(this->StampCoverage(*this->operations[i]), Coverage(alphas[i % 3], 0.9 * factors[i]));
        // Both channels hold the coverage.
        unsigned short const* texel = this->operations[i]->texture->PixelAddress(2, 3);
        EXPECT_EQ(texel[0], texel[1]);
    }

    // The brush's grey plays no part; the same seed gives the same set, another seed another.
    std::vector<std::shared_ptr<ColorOperation<TypeParam>>> regrey;
    CreatePencilSketchOperations(this->layer, regrey, 20, seed,
                                 Brushes{Brush(255, 255), Brush(0, 160), Brush(7, 64)}, 5.5f, 0.9);
    std::vector<std::shared_ptr<ColorOperation<TypeParam>>> reseeded;
    CreatePencilSketchOperations(this->layer, reseeded, 20, seed + 1, brushes, 5.5f, 0.9);
    int differing = 0;
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(testimg::AllSamples(*regrey[i]->texture),
                  testimg::AllSamples(*this->operations[i]->texture));
        differing +=
            testimg::AllSamples(*reseeded[i]->texture) != testimg::AllSamples(*this->operations[i]->texture);
    }
    EXPECT_GT(differing, 15);
}

TYPED_TEST(PencilSketchOperationTest, NoCountMakesAnEmptySet)
{
    CreatePencilSketchOperations(this->layer, this->operations, 3, 1, Brushes{Brush(0, 255)}, 4.0f, 1.0);
    ASSERT_EQ(this->operations.size(), 3u);
    for (int count : {0, -4})
    {
        CreatePencilSketchOperations(this->layer, this->operations, count, 1, Brushes{Brush(0, 255)}, 4.0f,
                                     1.0);
        EXPECT_TRUE(this->operations.empty()) << count;
    }
    EXPECT_THROW(CreatePencilSketchOperations(this->layer, this->operations, 2, 1, Brushes{}, 4.0f, 1.0),
                 std::invalid_argument);
}

} // namespace
