/*
 * Checks how PaintOperation lays a texture's shading, height and coverage over a target and its
 * height image, with full being 255 in 8-bit pixels and 32768 in 16-bit ones. The hand-worked
 * tests go through PaintFixture: Texture and SetColor prepare the paint, Apply then paints one
 * pixel or ApplySpan a run of a row, and the samples are read back from the images. Painting has
 * no effect until a texture exists. CheckSpanEqualsPixels takes the per-pixel Apply as the
 * reference for spans, over random data and several layouts.
 */
#include "imaging/geometry/RandomGenerator.h"
#include "strokes/raster/PaintOperation.h"
#include "tests/support/SpanPieces.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

PixelOrganization Rgba(bool straight = true)
{
    return PixelOrganization(ColorSpace::RGB, 3, true, straight);
}
PixelOrganization Rgb()
{
    return PixelOrganization(ColorSpace::RGB, 3, false);
}
PixelOrganization HeightOrg()
{
    return PixelOrganization(ColorSpace::Gray, 1, true, false);
}
// Two grey channels and an alpha make three samples per texel: shading, height and coverage, in
// the order PaintFixture::Texture writes them.
PixelOrganization TextureOrg()
{
    return PixelOrganization(ColorSpace::Gray, 2, true, false);
}

// Sets the leading channels from v and leaves the rest as the Pixel constructor made them. v must
// not be longer than the layout's channel count, and its values have to fit T, as the cast narrows
// them without notice.
template <class T> Pixel<T> Make(PixelOrganization const& org, std::vector<int> const& v)
{
    Pixel<T> p(org);
    for (size_t i = 0; i < v.size(); ++i)
        p[static_cast<int>(i)] = static_cast<T>(v[i]);
    return p;
}

template <class T> std::vector<int> Values(Pixel<T> const& p)
{
    std::vector<int> v;
    for (int i = 0; i < p.organization.totalChannels; ++i)
        v.push_back(p[i]);
    return v;
}

template <class T> std::vector<int> Samples(T const* p, int n)
{
    return std::vector<int>(p, p + n);
}

Vector2<fixdec> Texel(int u, int v)
{
    return Vector2<fixdec>(fixdec::FromInt(u), fixdec::FromInt(v));
}

/// A paint operation over a target and height image, its texture filled with (shading, height,
/// coverage) per texel.
template <class T> struct PaintFixture
{
    // Members are built in the order of declaration, and op takes both images in its constructor,
    // so it has to stay last.
    Image<T> target;
    Image<unsigned short> height;
    PaintOperation<T> op;

    explicit PaintFixture(IntRect const& r, PixelOrganization const& org = Rgba(false))
        : target(org, r), height(HeightOrg(), r), op(target, height)
    {
        target.Fill(T(0), r);
        height.Fill(static_cast<unsigned short>(0), r);
    }

    // Replaces the texture by a square of equal texels, so it does not matter which texel inside
    // it a test reads. The image belongs to op, and a pointer to the previous texture is no longer
    // valid afterwards.
    void Texture(int side, int shading, int heightValue, int coverage)
    {
        Image<unsigned short>* t = op.CreateTexture(TextureOrg(), IntRect(0, 0, side, side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                unsigned short* p = t->PixelAddress(x, y);
                p[0] = static_cast<unsigned short>(shading);
                p[1] = static_cast<unsigned short>(heightValue);
                p[2] = static_cast<unsigned short>(coverage);
            }
    }
};

TEST(ColorOperation, SetColorPremultipliesAndAddsAnOpaqueAlpha)
{
    PaintFixture<unsigned char> f8(IntRect(0, 0, 1, 1));
    // The 8-bit product is (a c + 127) / 255 in integers: 200 at alpha 128 gives 25727 / 255 =
    // 100. In the rounding row alpha is 1, so 1 becomes 128 / 255 = 0, while 128 becomes 255 / 255
    // = 1, the least value that rounds up.
    struct Row8
    {
        char const* name;
        Pixel<unsigned char> source;
        std::vector<int> expected;
    } const rows8[] = {
        {"opaque RGB gets alpha 255", Make<unsigned char>(Rgb(), {10, 20, 30}), {10, 20, 30, 255}},
        {"straight RGBA is premultiplied",
         Make<unsigned char>(Rgba(), {200, 100, 50, 128}),
         {100, 50, 25, 128}},
        {"premultiplied RGBA is kept",
         Make<unsigned char>(Rgba(false), {100, 50, 25, 128}),
         {100, 50, 25, 128}},
        {"rounding of (a c + 127) / 255", Make<unsigned char>(Rgba(), {1, 255, 128, 1}), {0, 1, 1, 1}},
        {"alpha first keeps its place",
         Make<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, true, true, false), {128, 200, 100, 50}),
         {128, 100, 50, 25}},
    };
    for (auto const& r : rows8)
    {
        SCOPED_TRACE(r.name);
        f8.op.SetColor(r.source);
        EXPECT_EQ(Values(f8.op.color), r.expected);
        EXPECT_EQ(f8.op.color.organization.straightAlpha, 0);
        EXPECT_TRUE(f8.op.color.organization.hasAlpha);
        EXPECT_EQ(f8.op.color.organization.alphaLast, r.source.organization.alphaLast);
        EXPECT_EQ(f8.op.deposit.organization, f8.op.color.organization);
        EXPECT_EQ(Values(f8.op.deposit), r.expected);
    }

    PaintFixture<unsigned short> f16(IntRect(0, 0, 1, 1));
    f16.op.SetColor(Make<unsigned short>(Rgb(), {1000, 2000, 3000}));
    EXPECT_EQ(Values(f16.op.color), (std::vector<int>{1000, 2000, 3000, 32768}));
    // (a c + 16384) >> 15 with a = 16384: halves, rounding half up.
    f16.op.SetColor(Make<unsigned short>(Rgba(), {1000, 3, 32768, 16384}));
    EXPECT_EQ(Values(f16.op.color), (std::vector<int>{500, 2, 16384, 16384}));

    EXPECT_THROW(f8.op.SetColor(Make<unsigned char>(PixelOrganization(ColorSpace::None, 5, false), {})),
                 std::invalid_argument);
}

TEST(ColorOperation, JitterColorLeavesThePaintOperationsColourAlone)
{
    PaintFixture<unsigned char> f(IntRect(0, 0, 1, 1));
    f.op.SetColor(Make<unsigned char>(Rgb(), {10, 20, 30}));
    RandomGenerator random(5);
    f.op.JitterColor(random, 1.0f);
    EXPECT_EQ(Values(f.op.color), (std::vector<int>{10, 20, 30, 255}));
}

TEST(TextureOperation, CreateTextureMakesANewPaddedImageAndReleasesTheOldOne)
{
    PaintFixture<unsigned char> f(IntRect(0, 0, 1, 1));
    Image<unsigned short>* first = f.op.CreateTexture(TextureOrg(), IntRect(0, 0, 5, 3));
    ASSERT_EQ(first, f.op.texture.get());
    EXPECT_EQ(first->channels(), 3);
    EXPECT_EQ(first->pixelStep, 3);
    // rowStep counts samples, not bytes: 32 bytes hold 16 samples of two bytes.
    EXPECT_EQ(first->rowStep, 16); // 5 x 3 x 2 = 30 bytes, padded to 32
    EXPECT_EQ(f.op.texel.organization, TextureOrg());
    // A weak pointer does not keep the image alive, so expired() proves that the operation let go
    // of the last owner. From the second CreateTexture on, the raw pointer first must not be
    // followed.
    std::weak_ptr<Image<unsigned short>> old = f.op.texture;
    // A format whose total does not match its channels is corrected, not trusted.
    PixelOrganization odd = TextureOrg();
    odd.totalChannels = 9;
    Image<unsigned short>* second = f.op.CreateTexture(odd, IntRect(2, 2, 4, 4));
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(second->channels(), 3);
    EXPECT_EQ(second->bounds(), IntRect(2, 2, 4, 4));
    EXPECT_THROW(f.op.CreateTexture(PixelOrganization(ColorSpace::None, 5, true), IntRect(0, 0, 2, 2)),
                 std::invalid_argument);
}

TEST(PaintOperation, RefusesAHeightImageThatDoesNotCoverTheTarget)
{
    Image<unsigned char> target(Rgba(false), IntRect(0, 0, 10, 10));
    Image<unsigned short> small(HeightOrg(), IntRect(0, 0, 10, 9));
    EXPECT_THROW(PaintOperation<unsigned char>(target, small), std::invalid_argument);
    // This image covers the whole target, so its missing alpha alone must cause the refusal: the
    // coverage would have no channel to go to.
    Image<unsigned short> greyOnly(PixelOrganization(ColorSpace::Gray, 1, false), IntRect(0, 0, 10, 10));
    EXPECT_THROW(PaintOperation<unsigned char>(target, greyOnly), std::invalid_argument);
}

TEST(PaintOperation, ZeroCoverageTouchesNothing)
{
    PaintFixture<unsigned char> f(IntRect(0, 0, 4, 4));
    f.target.Fill(static_cast<unsigned char>(9), f.target.bounds());
    f.height.Fill(static_cast<unsigned short>(5), f.height.bounds());
    // Shading and height are far from 0 although coverage is 0, so painting has to skip the texel
    // rather than count on the blend to do nothing. The over rule would add (30000 x 200) >> 15 =
    // 183 to the red 9, and 30000 to the height 5.
    f.Texture(4, 30000, 30000, 0);
    f.op.SetColor(Make<unsigned char>(Rgb(), {200, 100, 50}));
    f.op.Apply(Texel(1, 1), Vector2<int>(2, 2));
    f.op.ApplySpan(Texel(0, 0), Texel(1, 0), 0, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_EQ(Samples(f.target.PixelAddress(x, y), 4), (std::vector<int>{9, 9, 9, 9}));
            EXPECT_EQ(Samples(f.height.PixelAddress(x, y), 2), (std::vector<int>{5, 5}));
        }
}

TEST(PaintOperation, FullCoverageReplacesTheTargetInBothPipelines)
{
    PaintFixture<unsigned char> f8(IntRect(0, 0, 2, 1));
    f8.target.Fill(static_cast<unsigned char>(77), f8.target.bounds());
    f8.Texture(2, 32768, 1000, 32768);
    f8.op.SetColor(Make<unsigned char>(Rgb(), {200, 100, 50}));
    // Apply paints pixel 0 and ApplySpan pixel 1, as its range runs from x = 1 up to but not
    // including 2. At alpha 255 the old value cancels: 200 + 77 - 255 x 77 / 255 = 200.
    f8.op.Apply(Texel(0, 0), Vector2<int>(0, 0));
    f8.op.ApplySpan(Texel(0, 0), Texel(0, 0), 1, 2, 0);
    for (int x = 0; x < 2; ++x)
        EXPECT_EQ(Samples(f8.target.PixelAddress(x, 0), 4), (std::vector<int>{200, 100, 50, 255}));

    PaintFixture<unsigned short> f16(IntRect(0, 0, 2, 1));
    f16.target.Fill(static_cast<unsigned short>(20000), f16.target.bounds());
    f16.Texture(2, 32768, 1000, 32768);
    f16.op.SetColor(Make<unsigned short>(Rgb(), {30000, 2000, 100}));
    f16.op.Apply(Texel(0, 0), Vector2<int>(0, 0));
    f16.op.ApplySpan(Texel(0, 0), Texel(0, 0), 1, 2, 0);
    for (int x = 0; x < 2; ++x)
        EXPECT_EQ(Samples(f16.target.PixelAddress(x, 0), 4), (std::vector<int>{30000, 2000, 100, 32768}));
}

TEST(PaintOperation, PartialCoverageFollowsThePremultipliedOverRule)
{
    // Texel (shading 8192, height 12000, coverage 16384), colour premultiplied (100, 50, 25, 128).
    PaintFixture<unsigned char> f8(IntRect(0, 0, 1, 1));
    unsigned char* p = f8.target.PixelAddress(0, 0);
    p[0] = 40, p[1] = 80, p[2] = 120, p[3] = 200;
    unsigned short* h = f8.height.PixelAddress(0, 0);
    h[0] = 6000, h[1] = 20000;
    // Shading scales the colour channels while coverage scales the alpha. Mixing them up would
    // show, as coverage 16384 would make the red deposit 50 instead of 25. The height is deposited
    // unscaled.
    f8.Texture(1, 8192, 12000, 16384);
    f8.op.SetColor(Make<unsigned char>(Rgba(), {200, 100, 50, 128}));
    f8.op.Apply(Texel(0, 0), Vector2<int>(0, 0));
    // deposit = (8192 c >> 15) = (25, 12, 6), alpha (16384 x 128) >> 15 = 64;
    // p = d + p - floor(64 p / 255).
    EXPECT_EQ(Samples(p, 4), (std::vector<int>{25 + 40 - 10, 12 + 80 - 20, 6 + 120 - 30, 64 + 200 - 50}));
    // h = hd + h - ((16384 h) >> 15) with hd = (12000, 16384).
    EXPECT_EQ(Samples(h, 2), (std::vector<int>{12000 + 6000 - 3000, 16384 + 20000 - 10000}));
    EXPECT_EQ(Values(f8.op.texel), (std::vector<int>{8192, 12000, 16384}));

    PaintFixture<unsigned short> f16(IntRect(0, 0, 1, 1));
    unsigned short* q = f16.target.PixelAddress(0, 0);
    q[0] = 4000, q[1] = 8000, q[2] = 12000, q[3] = 20000;
    f16.Texture(1, 8192, 12000, 16384);
    f16.op.SetColor(Make<unsigned short>(Rgba(false), {16000, 8000, 4000, 16384}));
    f16.op.Apply(Texel(0, 0), Vector2<int>(0, 0));
    // deposit (4000, 2000, 1000, 8192); p = d + p - ((8192 p) >> 15).
    EXPECT_EQ(Samples(q, 4), (std::vector<int>{4000 + 4000 - 1000, 2000 + 8000 - 2000, 1000 + 12000 - 3000,
                                               8192 + 20000 - 5000}));
}

TEST(PaintOperation, HeightOfASecondFullCoatReplacesTheFirst)
{
    PaintFixture<unsigned char> f(IntRect(0, 0, 1, 1));
    f.op.SetColor(Make<unsigned char>(Rgb(), {1, 2, 3}));
    f.Texture(1, 32768, 9000, 32768);
    f.op.Apply(Texel(0, 0), Vector2<int>(0, 0));
    f.Texture(1, 32768, 4000, 32768);
    f.op.Apply(Texel(0, 0), Vector2<int>(0, 0));
    // The second coat gives 4000 + 9000 - ((32768 x 9000) >> 15) = 4000, and the coverage 32768 +
    // 32768 - 32768 stays at full instead of doubling.
    EXPECT_EQ(Samples(f.height.PixelAddress(0, 0), 2), (std::vector<int>{4000, 32768}));
}

TEST(PaintOperation, NothingIsWrittenOutsideTheTargetOrWithoutATexture)
{
    PaintFixture<unsigned char> f(IntRect(10, 10, 12, 12));
    f.op.SetColor(Make<unsigned char>(Rgb(), {1, 2, 3}));
    f.op.Apply(Texel(0, 0), Vector2<int>(10, 10)); // no texture yet
    f.op.ApplySpan(Texel(0, 0), Texel(0, 0), 10, 12, 10);
    EXPECT_EQ(Samples(f.target.PixelAddress(10, 10), 4), (std::vector<int>{0, 0, 0, 0}));
    // Full coverage makes a stray write visible: it would raise the alpha from 0 to 255, so the
    // loop below needs to look at channel 3 alone. The bounds are half open, which makes 9 and 12
    // the nearest columns and rows outside.
    f.Texture(2, 32768, 0, 32768);
    f.op.Apply(Texel(0, 0), Vector2<int>(9, 10));
    f.op.Apply(Texel(0, 0), Vector2<int>(12, 11));
    f.op.ApplySpan(Texel(0, 0), Texel(0, 0), 0, 100, 9);
    f.op.ApplySpan(Texel(0, 0), Texel(0, 0), 0, 100, 12);
    for (int y = 10; y < 12; ++y)
        for (int x = 10; x < 12; ++x)
            EXPECT_EQ(f.target.PixelAddress(x, y)[3], 0);
    // A span reaching past both sides is cut to the target, its texture position advanced to match.
    f.op.ApplySpan(Texel(0, 0), Texel(0, 0), -5, 100, 11);
    // The zero step keeps the span on one texel here. Spans that start left of the target while
    // the texture position moves are compared in CheckSpanEqualsPixels.
    EXPECT_EQ(Samples(f.target.PixelAddress(10, 11), 4), (std::vector<int>{1, 2, 3, 255}));
    EXPECT_EQ(Samples(f.target.PixelAddress(11, 11), 4), (std::vector<int>{1, 2, 3, 255}));
}

/// The span loop is a faster form of the per-pixel rule: over random textures, colours, targets
/// and layouts both must leave the same pixels and the same work pixels.
template <class T>
void CheckSpanEqualsPixels(PixelOrganization const& targetOrg, PixelOrganization const& textureOrg,
                           PixelOrganization const& colorOrg, uint32_t seed, bool inPieces)
{
    IntRect const r(-3, 5, 29, 9);
    uint32_t state = seed;
    // A small linear congruential generator with results from 0 to range - 1. The lowest bits of
    // such a state repeat after few steps, so eight are shifted out. That leaves 24 bits, so a
    // range above 2^24 would have values that never come up.
    auto next = [&state](uint32_t range)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    uint32_t const full = sizeof(T) == 1 ? 255 : 32768;

    // A takes the spans and B the single pixels. Each random sample is drawn once and stored in
    // both, so the two sides start alike.
    Image<T> targetA(targetOrg, r), targetB(targetOrg, r);
    Image<unsigned short> heightA(HeightOrg(), r), heightB(HeightOrg(), r);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            for (int k = 0; k < targetOrg.totalChannels; ++k)
                targetA.PixelAddress(x, y)[k] = targetB.PixelAddress(x, y)[k] =
                    static_cast<T>(next(full + 1));
            for (int k = 0; k < 2; ++k)
                heightA.PixelAddress(x, y)[k] = heightB.PixelAddress(x, y)[k] =
                    static_cast<unsigned short>(next(32769));
        }
    PaintOperation<T> a(targetA, heightA), b(targetB, heightB);
    IntRect const texRect(0, 0, 7, 5);
    Image<unsigned short>* ta = a.CreateTexture(textureOrg, texRect);
    Image<unsigned short>* tb = b.CreateTexture(textureOrg, texRect);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
        {
            unsigned short* pa = ta->PixelAddress(x, y);
            unsigned short* pb = tb->PixelAddress(x, y);
            // Coverage first, shading at most coverage; about a quarter of the texels are empty.
            uint32_t const coverage = next(4) == 0 ? 0 : next(32769);
            // Every channel gets a random sample first; only textures of three or more channels
            // then have coverage and shading paired up. A two-channel texture, and the fourth
            // channel of a CMYK one, keep these plain samples.
            for (int k = 0; k < textureOrg.totalChannels; ++k)
                pa[k] = pb[k] = static_cast<unsigned short>(next(32769));
            if (textureOrg.totalChannels >= 3)
            {
                pa[2] = pb[2] = static_cast<unsigned short>(coverage);
                pa[0] = pb[0] = static_cast<unsigned short>(coverage == 0 ? 0 : next(coverage + 1));
            }
        }
    Pixel<T> color(colorOrg);
    for (int k = 0; k < colorOrg.totalChannels; ++k)
        color[k] = static_cast<T>(next(full + 1));
    a.SetColor(color);
    b.SetColor(color);

    // The first and last rows, 4 and 9, lie just outside the target, where neither form may write.
    for (int y = r.y0 - 1; y <= r.y1; ++y)
    {
        // Start and step can each be negative, so the texture is walked in either direction and
        // also read at positions outside its bounds.
        Vector2<fixdec> uv(fixdec::FromRaw(static_cast<int32_t>(next(9 * 65536)) - 65536),
                           fixdec::FromRaw(static_cast<int32_t>(next(7 * 65536)) - 65536));
        Vector2<fixdec> step(fixdec::FromRaw(static_cast<int32_t>(next(40000)) - 20000),
                             fixdec::FromRaw(static_cast<int32_t>(next(20000)) - 10000));
        // x0 falls in -5 to 2 and x1 in 24 to 31, so a span may begin or end on either side of the
        // target's edges at -3 and 29, and x0 stays below x1.
        int const x0 = r.x0 - 2 + static_cast<int>(next(8));
        int const x1 = r.x1 + 2 - static_cast<int>(next(8));
        if (inPieces)
            testspans::ApplyInPieces(a, uv, step, x0, x1, y, static_cast<unsigned>(y + 64));
        else
            a.ApplySpan(uv, step, x0, x1, y);
        // The reference moves the position on for pixels outside the target too. A span that is
        // cut has to arrive at the same place: from x0 = -5, the first pixel inside, -3, reads uv
        // + 2 step.
        Vector2<fixdec> p = uv;
        for (int x = x0; x < x1; ++x)
        {
            b.Apply(p, Vector2<int>(x, y));
            p.x += step.x;
            p.y += step.y;
        }
    }
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            ASSERT_EQ(Samples(targetA.PixelAddress(x, y), targetOrg.totalChannels),
                      Samples(targetB.PixelAddress(x, y), targetOrg.totalChannels))
                << "target at " << x << ", " << y;
            ASSERT_EQ(Samples(heightA.PixelAddress(x, y), 2), Samples(heightB.PixelAddress(x, y), 2))
                << "height at " << x << ", " << y;
        }
    // Apply leaves its results in these work pixels, so a span loop that works on local copies has
    // to store them back before it returns.
    EXPECT_EQ(Values(a.deposit), Values(b.deposit));
    EXPECT_EQ(Values(a.heightDeposit), Values(b.heightDeposit));
}

TEST(PaintOperation, SpanLoopEqualsThePerPixelRule)
{
    PixelOrganization const grayA(ColorSpace::Gray, 1, true, false);
    PixelOrganization const alphaFirst(ColorSpace::RGB, 3, true, false, false);
    PixelOrganization const cmyka(ColorSpace::CMYK, 4, true, false);
    // A seed gives whole and pieced spans the same data, so a failure with pieces alone points at
    // the places where the row was split.
    for (uint32_t seed : {1u, 2u, 3u})
        for (bool const inPieces : {false, true})
        {
            SCOPED_TRACE(testing::Message() << seed << (inPieces ? " in pieces" : ""));
            {
                SCOPED_TRACE("RGBA target, 8-bit");
                CheckSpanEqualsPixels<unsigned char>(Rgba(false), TextureOrg(), Rgb(), seed, inPieces);
            }
            {
                SCOPED_TRACE("RGBA target, 16-bit, straight colour");
                CheckSpanEqualsPixels<unsigned short>(Rgba(false), TextureOrg(), Rgba(), seed, inPieces);
            }
            {
                SCOPED_TRACE("grey and alpha target");
                CheckSpanEqualsPixels<unsigned char>(
                    grayA, TextureOrg(), PixelOrganization(ColorSpace::Gray, 1, false), seed, inPieces);
                CheckSpanEqualsPixels<unsigned short>(grayA, TextureOrg(), grayA, seed, inPieces);
            }
            {
                SCOPED_TRACE("layouts without a fixed loop");
                CheckSpanEqualsPixels<unsigned char>(alphaFirst, TextureOrg(), alphaFirst, seed, inPieces);
                // This target has no alpha, though SetColor adds one to the colour, so the
                // operation's colour has a channel more than the target.
                CheckSpanEqualsPixels<unsigned short>(Rgb(), TextureOrg(), Rgb(), seed, inPieces);
                CheckSpanEqualsPixels<unsigned char>(cmyka, TextureOrg(), cmyka, seed, inPieces);
                // From here the texture layout varies instead: first two channels, then four
                // without alpha, so neither matches the three samples of TextureOrg.
                CheckSpanEqualsPixels<unsigned short>(
                    Rgba(false), PixelOrganization(ColorSpace::Gray, 1, true, false), Rgb(), seed, inPieces);
                CheckSpanEqualsPixels<unsigned char>(
                    Rgba(false), PixelOrganization(ColorSpace::CMYK, 4, false), Rgb(), seed, inPieces);
            }
        }
}

} // namespace
