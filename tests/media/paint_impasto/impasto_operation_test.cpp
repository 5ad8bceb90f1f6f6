// The impasto operation at 8 and 16 bits: how the paint picked up by the brush and the stroke
// colour mix by the texture's tone, the source-over deposits of colour and height, loading the
// paint, and the random draws of its colour variation.

#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/paint_impasto/ImpastoOperation.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SpanPieces.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

// Value of a full sample: 255 at 8 bits and 32768, not 65535, at 16 bits. That is why random
// samples are drawn with F + 1, and why 16-bit products are scaled back by a shift of 15.
template <class T> constexpr int Full()
{
    return sizeof(T) == 1 ? 255 : 32768;
}

/// A canvas of one premultiplied RGBA pixel, its height image and an operation whose texture is
/// uniform (tone, height, coverage), so the bilinear sample is exact.
template <class T> struct Bench
{
    // Members are built in the order they are declared, so the two targets must stay above op,
    // which is constructed from them.
    IntRect const rect{0, 0, 1, 1};
    Image<T> canvas{PixelOrganization(ColorSpace::RGB, 3, true, false, true), rect};
    Image<unsigned short> height{PixelOrganization(ColorSpace::Gray, 1, true, false, true), rect};
    ImpastoOperation<T> op{canvas, height};

    // start is the canvas pixel, premultiplied. The height pixel starts empty, so what a test
    // later finds there came from the operation. tone, h and coverage go into all nine texels.
    Bench(std::vector<T> const& start, unsigned short tone, unsigned short h, unsigned short coverage)
    {
        testimg::Set(canvas, 0, 0, {start[0], start[1], start[2], start[3]});
        testimg::Set(height, 0, 0, {static_cast<unsigned short>(0), static_cast<unsigned short>(0)});
        IntRect const t(0, 0, 3, 3);
        // Two colour channels plus alpha give three samples per texel, in the order tone, height,
        // coverage.
        Image<unsigned short>* texture =
            op.CreateTexture(PixelOrganization(ColorSpace::Gray, 2, true, false, true), t);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                testimg::Set(*texture, x, y, {tone, h, coverage});
    }

    // Samples the texture at (1, 1), its middle texel, so the neighbours a bilinear sample reads
    // lie inside the 3 by 3 image. The result goes to the only canvas pixel.
    void Apply() { op.Apply(Vector2<fixdec>(fixdec::FromInt(1), fixdec::FromInt(1)), Vector2<int>(0, 0)); }
};

// Stores the samples as given. straight only labels them, and SetPaintColor uses that label to
// decide whether the colour still has to be multiplied by alpha.
template <class T> Pixel<T> Rgba(T r, T g, T b, T a, bool straight)
{
    Pixel<T> p(PixelOrganization(ColorSpace::RGB, 3, true, straight, true));
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    return p;
}

// A colour without an alpha channel, which the operation takes as opaque.
template <class T> Pixel<T> Rgb(T r, T g, T b)
{
    Pixel<T> p(PixelOrganization(ColorSpace::RGB, 3, false));
    p[0] = r, p[1] = g, p[2] = b;
    return p;
}

template <class T> class ImpastoOperationTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ImpastoOperationTest, SampleTypes);

// The expected mix is paint + (stroke - paint) * tone / coverage, with the ratio held at 1 once
// the tone reaches the coverage. Tone 0 gives pure paint and tone at coverage the pure stroke
// colour. The less opaque the paint is, the less it can hold back the stroke colour.
TYPED_TEST(ImpastoOperationTest, ToneMixesPaintAndStrokeColour)
{
    using T = TypeParam;
    constexpr int F = Full<T>();
    constexpr unsigned short C = 32768;
    T const sr = static_cast<T>(F * 4 / 5), sg = static_cast<T>(F / 5), sb = static_cast<T>(F / 2);
    T const pr = static_cast<T>(F / 10), pg = static_cast<T>(F * 9 / 10), pb = static_cast<T>(F / 3);
    T const f = static_cast<T>(F);
    // Truncates the difference, not the sum, so it rounds towards the paint. At 8 bits red goes
    // from 25 to 204: half of 179 is 89.5, cut to 89, giving 114. Green goes from 229 to 51: half
    // of -178 is -89, giving 140.
    auto mean = [](T p, T s)
    { return static_cast<T>(p + static_cast<int>((static_cast<double>(s) - p) * 0.5)); };
    struct Case
    {
        char const* what;
        unsigned short tone, coverage;
        Pixel<T> paint;
        // Left empty for the half-coverage case, whose result also depends on the start pixel and
        // is worked out in the loop.
        std::vector<T> expected;
    };
    std::vector<Case> const cases = {
        {"tone at coverage: stroke colour", C, C, Rgb<T>(pr, pg, pb), {sr, sg, sb, f}},
        {"tone above coverage: stroke colour", C, C / 2, Rgb<T>(pr, pg, pb), {}},
        {"opaque paint, tone 0: paint colour", 0, C, Rgb<T>(pr, pg, pb), {pr, pg, pb, f}},
        {"tone at half the coverage: mean",
         C / 2,
         C,
         Rgb<T>(pr, pg, pb),
         {mean(pr, sr), mean(pg, sg), mean(pb, sb), f}},
        {"paint of alpha 0: stroke colour at tone 0", 0, C, Rgba<T>(pr, pg, pb, 0, true), {sr, sg, sb, f}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The start pixel is small but not zero, so a full deposit that let some of the canvas
        // through, or a half deposit that ignored it, would miss the expected numbers.
        Bench<T> b({1, 2, 3, 4}, c.tone, 1000, c.coverage);
        b.op.SetColor(Rgb<T>(sr, sg, sb));
        b.op.SetPaintColor(c.paint);
        b.Apply();
        if (c.coverage == C)
        {
            EXPECT_EQ(testimg::Get(b.canvas, 0, 0), c.expected);
            // At full coverage the texture's height arrives unscaled, with full alpha beside it.
            EXPECT_EQ(testimg::Get(b.height, 0, 0), (std::vector<unsigned short>{1000, C}));
        }
        else
        {
            // Half coverage over the start pixel: the stroke colour at half strength laid over it.
            T const a = static_cast<T>(F / 2);
            // Source-over in whole numbers: deposit plus canvas, less the canvas's share hidden by
            // the deposit's alpha. For alpha at 8 bits, a = 127 over 4 gives 127 + 4 - 508 / 255 =
            // 130. At 16 bits, 16384 over 4 gives 16388 - 2 = 16386. The product is cut before it
            // is subtracted, so regrouping the terms can change the last digit.
            auto over = [&](T w, T t)
            { return static_cast<T>(sizeof(T) == 1 ? w + t - a * t / 255 : w + t - ((a * t) >> 15)); };
            // The deposit is premultiplied, so the stroke colour is scaled by the half coverage
            // and truncated: 204 becomes 102, and 127 becomes 63.
            T const wr = static_cast<T>(sr * 0.5), wg = static_cast<T>(sg * 0.5),
                    wb = static_cast<T>(sb * 0.5);
            EXPECT_EQ(testimg::Get(b.canvas, 0, 0),
                      (std::vector<T>{over(wr, 1), over(wg, 2), over(wb, 3), over(a, 4)}));
        }
    }
}

// The texture still has tone 5000 and height 7000, so this shows that coverage alone decides
// whether anything is laid down. A height written without coverage would appear as a nonzero first
// sample.
TYPED_TEST(ImpastoOperationTest, NoCoverageChangesNeitherTarget)
{
    using T = TypeParam;
    Bench<T> b({10, 20, 30, 40}, 5000, 7000, 0);
    b.op.SetColor(Rgb<T>(100, 100, 100));
    b.op.SetPaintColor(Rgb<T>(50, 50, 50));
    b.Apply();
    EXPECT_EQ(testimg::Get(b.canvas, 0, 0), (std::vector<T>{10, 20, 30, 40}));
    EXPECT_EQ(testimg::Get(b.height, 0, 0), (std::vector<unsigned short>{0, 0}));
}

TYPED_TEST(ImpastoOperationTest, LoadsPaintPremultipliedWithItsTransparency)
{
    using T = TypeParam;
    constexpr int F = Full<T>();
    // The texture is all zero because nothing is applied here. The test only reads back what the
    // brush holds after loading.
    Bench<T> b({0, 0, 0, 0}, 0, 0, 0);
    b.op.SetPaintColor(Rgb<T>(7, 8, 9));
    EXPECT_EQ(b.op.PaintTransparency(), 0.0);
    // Paint given without alpha gets a fourth channel set to full, so the mixing finds an alpha
    // whatever layout was passed in.
    EXPECT_EQ(b.op.Paint().organization.totalChannels, 4);
    EXPECT_EQ(b.op.Paint()[3], F);

    T const a = static_cast<T>(F / 2);
    T const v = static_cast<T>(F * 3 / 4);
    b.op.SetPaintColor(Rgba<T>(v, v, v, a, true));
    // The two depths round differently. At 8 bits a = 127 and v = 191 give (24257 + 127) / 255 =
    // 95. At 16 bits 16384 and 24576 give 12288 after adding half a unit and shifting. Full times
    // full is 2 to the 30th, so the product still fits an int.
    T const premultiplied = static_cast<T>(sizeof(T) == 1 ? (a * v + 127) / 255 : (a * v + 16384) >> 15);
    EXPECT_EQ(b.op.Paint()[0], premultiplied);
    EXPECT_EQ(b.op.Paint()[3], a);
    EXPECT_EQ(b.op.Paint().organization.straightAlpha, 0);
    // Transparency is taken from alpha alone: 1 - 127 / 255, about 0.502, at 8 bits.
    EXPECT_DOUBLE_EQ(b.op.PaintTransparency(), 1.0 - static_cast<double>(a) / F);

    // Already premultiplied: copied as it is.
    b.op.SetPaintColor(Rgba<T>(v, v, v, a, false));
    // The value stays at 191 although alpha is only 127. A second multiplication would have turned
    // it into 95.
    EXPECT_EQ(b.op.Paint()[0], v);

    b.op.SetPaintColor(Rgba<T>(v, v, v, 0, true));
    EXPECT_DOUBLE_EQ(b.op.PaintTransparency(), 1.0);
}

TYPED_TEST(ImpastoOperationTest, SecondFullDepositReplacesColourAndHeight)
{
    using T = TypeParam;
    constexpr int F = Full<T>();
    // Tone equals coverage, so the black paint has no share in the deposit and the first layer is
    // the plain stroke colour.
    Bench<T> b({0, 0, 0, 0}, 32768, 20000, 32768);
    b.op.SetColor(Rgb<T>(static_cast<T>(F / 3), 0, 0));
    b.op.SetPaintColor(Rgb<T>(0, 0, 0));
    b.Apply();
    // A second operation on the same targets with another colour and height.
    ImpastoOperation<T> second(b.canvas, b.height);
    Image<unsigned short>* texture =
        second.CreateTexture(PixelOrganization(ColorSpace::Gray, 2, true, false, true), IntRect(0, 0, 3, 3));
    texture->Fill(static_cast<unsigned short>(0), texture->bounds());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            testimg::Set<unsigned short>(*texture, x, y, {32768, 9000, 32768});
    second.SetColor(Rgb<T>(0, static_cast<T>(F / 4), 5));
    second.SetPaintColor(Rgb<T>(0, 0, 0));
    second.Apply(Vector2<fixdec>(fixdec::FromInt(1), fixdec::FromInt(1)), Vector2<int>(0, 0));
    // The first layer's red of F / 3 must be gone entirely. Under a deposit of full alpha the
    // canvas's remaining share is exactly zero, at both depths.
    EXPECT_EQ(testimg::Get(b.canvas, 0, 0), (std::vector<T>{0, static_cast<T>(F / 4), 5, static_cast<T>(F)}));
    EXPECT_EQ(testimg::Get(b.height, 0, 0), (std::vector<unsigned short>{9000, 32768}));
}

// Apply, pixel by pixel, is the reference for the vectorised spans. Two operations start from
// identical targets, texture and brush. One takes the span path and the other the pixel path, and
// they must agree to the last bit, including the work pixels left behind.
TYPED_TEST(ImpastoOperationTest, SpansMatchThePixelsOneByOne)
{
    using T = TypeParam;
    constexpr int F = Full<T>();
    // At every vector width: canvases of colour and alpha, of grey and alpha, and of colour alone
    // (no alpha: another channel count than the deposit's); spans inside the canvas and hanging
    // over its ends, of every length up to past the canvas's width, over
    // texels that are empty, full, of tone above coverage or anything, with paint of any
    // transparency; the later trials hand each span over in short pieces in one call, as the
    // rasteriser does. Every third trial's texture is empty on its right and the span runs into
    // it, so that the last pieces of a call cover nothing and an earlier one's deposit is what
    // the work pixels keep.
    struct Layout
    {
        char const* what;
        PixelOrganization canvas;
    };
    std::vector<Layout> const layouts = {
        {"rgba", PixelOrganization(ColorSpace::RGB, 3, true, false, true)},
        {"grey and alpha", PixelOrganization(ColorSpace::Gray, 1, true, false, true)},
        {"rgb", PixelOrganization(ColorSpace::RGB, 3, false)},
    };
    // The seed is fixed and the sequence of mt19937 is defined by the standard, so a failing trial
    // can be repeated. Adding or moving a draw changes all the trials after it.
    std::mt19937 random(83);
    auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int const side = 7;
    int const width = 40;
    PixelOrganization const textureLayout(ColorSpace::Gray, 2, true, false, true);
    PixelOrganization const heightLayout(ColorSpace::Gray, 1, true, false, true);
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
        for (Layout const& layout : layouts)
            for (int trial = 0; trial < 80; ++trial)
            {
                // The first 40 trials hand the span over whole, the other 40 in pieces.
                bool const inPieces = trial >= 40;
                // Must live until the end of the trial, since it limits the vector width used by
                // the calls below. It is set before the operations are built.
                ScopedSimdCeiling ceiling(static_cast<SimdLevel>(level));
                SCOPED_TRACE(testing::Message()
                             << SimdLevelName(static_cast<SimdLevel>(level)) << " " << layout.what
                             << " trial " << trial << (inPieces ? " in pieces" : ""));
                // Two rows, although the spans run only in row 1: a write to the wrong row then
                // shows up in row 0.
                IntRect const rect(0, 0, width, 2);
                Image<T> spanCanvas(layout.canvas, rect), pixelCanvas(layout.canvas, rect);
                Image<unsigned short> spanHeight(heightLayout, rect), pixelHeight(heightLayout, rect);
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < width; ++x)
                    {
                        T* p = spanCanvas.PixelAddress(x, y);
                        // Channels are drawn independently, so a canvas colour may exceed its
                        // alpha. Spans and pixels must agree on such values too.
                        for (int k = 0; k < spanCanvas.channels(); ++k)
                            p[k] = static_cast<T>(draw(F + 1));
                        std::copy(p, p + spanCanvas.channels(), pixelCanvas.PixelAddress(x, y));
                        unsigned short* h = spanHeight.PixelAddress(x, y);
                        h[1] = static_cast<unsigned short>(draw(32769));
                        // Height is drawn no larger than its alpha, as suits a premultiplied pair.
                        h[0] = static_cast<unsigned short>(draw(h[1] + 1));
                        std::copy(h, h + 2, pixelHeight.PixelAddress(x, y));
                    }
                ImpastoOperation<T> spans(spanCanvas, spanHeight);
                ImpastoOperation<T> pixels(pixelCanvas, pixelHeight);
                spans.CreateTexture(textureLayout, IntRect(0, 0, side, side));
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x)
                    {
                        // In every third trial columns 4 to 6 are empty. Elsewhere kind 0 is an
                        // empty texel, 1 full coverage, 2 a tone at or above the coverage, and 3
                        // to 5 a tone up to the coverage.
                        int const kind = trial % 3 == 1 && x > side / 2 ? 0 : draw(6);
                        unsigned short const coverage =
                            static_cast<unsigned short>(kind == 0 ? 0 : (kind == 1 ? 32768 : draw(32769)));
                        // Both branches stay within 0 to 32768. With coverage 20000, kind 2 draws
                        // a tone from 20000 to 32768 and the other kinds one from 0 to 20000. With
                        // coverage 0 outside kind 2 the tone is 0.
                        unsigned short const tone = static_cast<unsigned short>(
                            kind == 2 ? coverage + draw(32769 - coverage) : draw(coverage + 1));
                        testimg::Set<unsigned short>(
                            *spans.texture, x, y, {tone, static_cast<unsigned short>(draw(32769)), coverage});
                    }
                // Both operations read the same texture image, so a difference can only come from
                // how they sample and deposit. The work texel is copied along to give it the
                // matching channel layout.
                pixels.texture = spans.texture;
                pixels.texel = spans.texel;
                // The brush has an alpha channel even where the canvas has none, so on the rgb
                // layout four deposit channels meet three canvas channels.
                Pixel<T> color(
                    PixelOrganization(layout.canvas.space, layout.canvas.colorChannels, true, true, true));
                Pixel<T> paint(color.organization);
                for (int k = 0; k < color.organization.totalChannels; ++k)
                {
                    color[k] = static_cast<T>(draw(F + 1));
                    paint[k] = static_cast<T>(draw(F + 1));
                }
                // The renderer's one call and the two setters load the same brush.
                if (trial % 2 == 0)
                    spans.LoadBrush(color, paint);
                else
                {
                    spans.SetColor(color);
                    spans.SetPaintColor(paint);
                }
                pixels.SetColor(color);
                pixels.SetPaintColor(paint);

                // Lengths run from 1 to 48 on a canvas of 40. With the start below, a span may
                // hang over the left end, the right end or both, or miss the canvas: n = 48 from
                // x0 = -4 covers -4 to 43.
                int const n = 1 + draw(width + 8);
                int const x0 = draw(width + 8) - 4 - (trial % 4 == 0 ? n / 2 : 0);
                // Texture positions have 16 fraction bits, so this is the last texel, 6, in raw
                // form.
                int32_t const top = (side - 1) << 16;
                bool const intoEmpty = trial % 3 == 1;
                // For the spans that run into the empty columns, u starts left of texel 3 and ends
                // near 6. They begin over texels that may cover and finish over ones that do not.
                int32_t const u0 = intoEmpty ? draw(side / 2 << 16) : draw(top + 1), v0 = draw(top + 1);
                // Every fifth trial aims half a texel past the last column, to compare both paths
                // beyond the texture's edge.
                int32_t const u1 = trial % 5 == 0 ? top + 0x8000 : (intoEmpty ? top : draw(top + 1));
                int32_t const v1 = draw(top + 1);
                // n - 1 steps separate n pixels, and a single pixel has no step, which also avoids
                // a division by zero. The division truncates, so the last pixel may stop slightly
                // short of u1.
                int32_t const du = n > 1 ? (u1 - u0) / (n - 1) : 0, dv = n > 1 ? (v1 - v0) / (n - 1) : 0;
                Vector2<fixdec> const uv(fixdec::FromRaw(u0), fixdec::FromRaw(v0));
                Vector2<fixdec> const step(fixdec::FromRaw(du), fixdec::FromRaw(dv));
                if (inPieces)
                    testspans::ApplyInPieces(spans, uv, step, x0, x0 + n, 1, static_cast<unsigned>(trial));
                else
                    spans.ApplySpan(uv, step, x0, x0 + n, 1);
                // The position is computed from the start for each pixel in whole raw units, so it
                // carries no rounding error to tell it apart from the span's. Pixels outside the
                // canvas are passed to Apply as well.
                for (int i = 0; i < n; ++i)
                    pixels.Apply(Vector2<fixdec>(fixdec::FromRaw(u0 + i * du), fixdec::FromRaw(v0 + i * dv)),
                                 Vector2<int>(x0 + i, 1));
                EXPECT_EQ(testimg::AllSamples(spanCanvas), testimg::AllSamples(pixelCanvas));
                EXPECT_EQ(testimg::AllSamples(spanHeight), testimg::AllSamples(pixelHeight));
                // The work pixels are compared too: a span must leave the texel and deposits that
                // the last single Apply calls left, not just the same picture.
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(spans.texel[k], pixels.texel[k]) << "texel " << k;
                for (int k = 0; k < spans.deposit.organization.totalChannels; ++k)
                    EXPECT_EQ(spans.deposit[k], pixels.deposit[k]) << "deposit " << k;
                for (int k = 0; k < 2; ++k)
                    EXPECT_EQ(spans.heightDeposit[k], pixels.heightDeposit[k]) << "height deposit " << k;
            }
}

// Each case runs twice on the same two operations: pass 0 lets the spans set up what they share,
// then the change is made to both, and pass 1 shows whether anything stale was used. Apply, pixel
// by pixel, is again the reference.
TYPED_TEST(ImpastoOperationTest, SpansFollowEveryChangeBetweenThem)
{
    using T = TypeParam;
    constexpr int F = Full<T>();
    // What a stroke's spans share is set up once, not at every span; whatever changes before the
    // next span (the next stroke's colours, the paint, another texture, new pixels in the same
    // texture image, another layout) must show in it as in the pixels one by one, whether the
    // span comes alone, in pieces in one call, or in a stroke that begins after the change.
    PixelOrganization const canvasLayout(ColorSpace::RGB, 3, true, false, true);
    PixelOrganization const textureLayout(ColorSpace::Gray, 2, true, false, true);
    PixelOrganization const heightLayout(ColorSpace::Gray, 1, true, false, true);
    int const width = 24;
    IntRect const rect(0, 0, width, 1);
    auto fill = [](Image<unsigned short>& texture, unsigned seed)
    {
        std::mt19937 texels(seed);
        auto pick = [&](int n) { return static_cast<unsigned short>(texels() % static_cast<unsigned>(n)); };
        IntRect const& r = texture.bounds();
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                // Coverage runs from 16384 to 32768, so no texel is empty and a span that read an
                // old texture has pixels in which to show it. The tone stays at or below the
                // coverage, which keeps the paint in the mix.
                unsigned short const coverage = static_cast<unsigned short>(16384 + pick(16385));
                testimg::Set<unsigned short>(texture, x, y, {pick(coverage + 1), pick(32769), coverage});
            }
    };
    auto makeTexture = [&](IntRect const& r, unsigned seed)
    {
        auto texture = std::make_shared<Image<unsigned short>>(textureLayout, r);
        fill(*texture, seed);
        return texture;
    };
    IntRect const square(0, 0, 6, 6);
    auto const other = makeTexture(square, 2);
    auto const smaller = makeTexture(IntRect(0, 0, 3, 3), 3);
    // The same 6 by 6 size as square but with another origin, so that an origin kept from the
    // earlier texture would address other texels.
    auto const shifted = makeTexture(IntRect(2, 1, 8, 7), 4);
    auto useTexture = [](std::shared_ptr<Image<unsigned short>> const& t)
    {
        // The returned function holds its own reference to the texture, and handing it over
        // replaces the pointer, not the pixels. Both operations may therefore share this image.
        // The work texel is remade to fit the new layout.
        return [t](ImpastoOperation<T>& op)
        {
            op.texture = t;
            op.texel = Pixel<unsigned short>(t->organization);
        };
    };
    // The images a case moved out of its texture: kept, so that a span still reading them shows.
    std::vector<Image<unsigned short>> former;
    struct Change
    {
        char const* what;
        std::function<void(ImpastoOperation<T>&)> apply;
    };
    std::vector<Change> const changes = {
        {"stroke colour",
         [](ImpastoOperation<T>& op) { op.SetColor(Rgba<T>(T(F / 5), T(F / 2), T(F), T(F), true)); }},
        {"paint",
         [](ImpastoOperation<T>& op) { op.SetPaintColor(Rgba<T>(T(F), T(0), T(F / 3), T(F), true)); }},
        {"paint's alpha alone", [](ImpastoOperation<T>& op)
         { op.SetPaintColor(Rgba<T>(T(F / 8), T(F / 3), T(F / 2), T(F), true)); }},
        {"the next stroke's colour and paint",
         [](ImpastoOperation<T>& op) {
             op.LoadBrush(Rgb<T>(T(F / 7), T(F), T(F / 4)),
                          Rgba<T>(T(F / 2), T(F / 9), T(0), T(F / 3), true));
         }},
        {"the next stroke refused for its paint",
         [](ImpastoOperation<T>& op)
         {
             // A layout without colour channels, which LoadBrush must refuse. The stroke colour
             // passed with it is new, so the spans that follow also show whether both paths see
             // the same brush after the exception.
             Pixel<T> none(PixelOrganization(ColorSpace::None, 0, true, false, true));
             EXPECT_THROW(op.LoadBrush(Rgb<T>(T(F), T(F / 2), T(0)), none), std::invalid_argument);
         }},
        {"paint varied from the stroke colour",
         [](ImpastoOperation<T>& op)
         {
             // Created inside the function, so the two operations get the same draws. A generator
             // shared between them would give them different paint.
             RandomGenerator random(5);
             op.JitterColor(random, 0.8f);
         }},
        {"another texture", useTexture(other)},
        {"a smaller texture", useTexture(smaller)},
        {"a texture elsewhere", useTexture(shifted)},
        {"a texture made by the operation",
         [&](ImpastoOperation<T>& op) { fill(*op.CreateTexture(textureLayout, square), 6); }},
        {"the texture's image given new pixels elsewhere",
         [&](ImpastoOperation<T>& op)
         {
             // The Image object and the pointer to it stay the same while its pixel storage is
             // replaced, so a check that compares only the pointer would miss the change. Each
             // operation gets its own new image, alike because the seed is the same.
             former.push_back(std::move(*op.texture));
             *op.texture = std::move(*makeTexture(square, 5));
         }},
        {"grey stroke colour (pixels one by one)",
         [](ImpastoOperation<T>& op)
         {
             // Two channels against the canvas's four, so the brush no longer has the layout it
             // had in pass 0.
             Pixel<T> grey(PixelOrganization(ColorSpace::Gray, 1, true, true, true));
             grey[0] = T(F / 4), grey[1] = T(F / 2);
             op.SetColor(grey);
         }},
    };
    std::mt19937 random(88);
    int32_t const top = 5 << 16;
    Vector2<fixdec> const uv(fixdec::FromRaw(static_cast<int32_t>(random() % top)),
                             fixdec::FromRaw(static_cast<int32_t>(random() % top)));
    // Over the 24 pixels u advances by nearly 4.8 texels (23 steps of 5 / 24) and v falls by a
    // third of that. This is wider than the 3 by 3 texture, so with that one part of the span lies
    // beyond its edge.
    Vector2<fixdec> const step(fixdec::FromRaw(top / width), fixdec::FromRaw(-top / (3 * width)));
    char const* const ways[] = {"alone", "in pieces", "in a stroke"};
    for (int level = 0; level < SimdLevelsAvailable(); ++level)
        for (Change const& change : changes)
            for (int way = 0; way < 3; ++way)
            {
                ScopedSimdCeiling ceiling(static_cast<SimdLevel>(level));
                SCOPED_TRACE(testing::Message() << SimdLevelName(static_cast<SimdLevel>(level)) << " "
                                                << change.what << " " << ways[way]);
                Image<T> spanCanvas(canvasLayout, rect), pixelCanvas(canvasLayout, rect);
                Image<unsigned short> spanHeight(heightLayout, rect), pixelHeight(heightLayout, rect);
                for (Image<T>* canvas : {&spanCanvas, &pixelCanvas})
                    for (int x = 0; x < width; ++x)
                        testimg::Set<T>(*canvas, x, 0, {T(F / 3), T(F / 4), T(F / 5), T(F / 2)});
                for (Image<unsigned short>* height : {&spanHeight, &pixelHeight})
                    for (int x = 0; x < width; ++x)
                        testimg::Set<unsigned short>(*height, x, 0, {4096, 8192});
                ImpastoOperation<T> spans(spanCanvas, spanHeight);
                ImpastoOperation<T> pixels(pixelCanvas, pixelHeight);
                // Textures of their own, alike: a change of one's image reaches neither the other
                // operation nor the other cases.
                for (ImpastoOperation<T>* op : {&spans, &pixels})
                {
                    // makeTexture runs once per operation, with the same seed, which gives equal
                    // pixels in separate images.
                    useTexture(makeTexture(square, 1))(*op);
                    // The paint starts at half alpha. The case that changes only the paint's alpha
                    // repeats these three colours with full alpha, so nothing but the alpha can
                    // reveal it.
                    op->LoadBrush(Rgba<T>(T(F / 2), T(F / 6), T(F / 9), T(F), true),
                                  Rgba<T>(T(F / 8), T(F / 3), T(F / 2), T(F / 2), true));
                }
                // The targets are not reset between passes. Pass 1 lies over the result of pass 0,
                // so an error in the first pass carries over into the second comparison.
                for (int pass = 0; pass < 2; ++pass)
                {
                    if (pass == 1)
                        for (ImpastoOperation<T>* op : {&spans, &pixels})
                            change.apply(*op);
                    if (way == 0)
                        spans.ApplySpan(uv, step, 0, width, 0);
                    else if (way == 1)
                        testspans::ApplyInPieces(spans, uv, step, 0, width, 0, static_cast<unsigned>(pass));
                    else
                    {
                        // The stroke lasts only for this block, so it has ended before the next
                        // pass makes its change, and pass 1 opens a new one.
                        IRasterizerOperation::Stroke const stroke(spans);
                        testspans::ApplyInPieces(spans, uv, step, 0, width, 0, static_cast<unsigned>(pass));
                    }
                    for (int i = 0; i < width; ++i)
                        pixels.Apply(Vector2<fixdec>(fixdec::FromRaw(uv.x.v + i * step.x.v),
                                                     fixdec::FromRaw(uv.y.v + i * step.y.v)),
                                     Vector2<int>(i, 0));
                    EXPECT_EQ(testimg::AllSamples(spanCanvas), testimg::AllSamples(pixelCanvas))
                        << "pass " << pass;
                    EXPECT_EQ(testimg::AllSamples(spanHeight), testimg::AllSamples(pixelHeight))
                        << "pass " << pass;
                }
            }
}

TYPED_TEST(ImpastoOperationTest, JitterDrawsValueOnlyAboveTheDarkThreshold)
{
    using T = TypeParam;
    // A fifth of full, rounded down at 16 bits: 51 of 255 and 6553 of 32768. Step 0 tests this
    // grey itself and step 1 the next one up.
    T const dark = static_cast<T>(sizeof(T) == 1 ? 51 : 6553);
    for (int step = 0; step < 2; ++step)
    {
        T const grey = static_cast<T>(dark + step);
        SCOPED_TRACE(static_cast<int>(grey));
        Bench<T> b({0, 0, 0, 0}, 0, 0, 0);
        b.op.SetColor(Rgb<T>(grey, grey, grey));
        RandomGenerator used(17);
        b.op.JitterColor(used, 0.4f);
        // Started from the same seed and moved on by the expected number of draws: one at the
        // threshold, two just above it.
        RandomGenerator reference(17);
        for (int i = 0; i <= step; ++i)
            reference.NextDouble();
        // The generators agree on their next number when they have made the same number of draws,
        // so this counts the draws without looking inside JitterColor.
        EXPECT_EQ(used.NextDouble(), reference.NextDouble());
        // The brush carries the varied stroke colour, opaque.
        EXPECT_EQ(b.op.Paint()[3], Full<T>());
        // Only the brighter grey gets the extra draw that varies its value, so only there is a
        // bound on the value checked.
        if (step == 1)
        {
            EXPECT_GE(b.op.Paint()[0], grey); // the value only rises; grey has no saturation to lose
        }
    }
}

} // namespace
