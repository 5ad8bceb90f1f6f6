// The comics medium's tile passes: the tone image, the colour and grey halftone screens, the
// shading textures and their grid, and the ink laid into the picture with its lone-pixel rule.

#include "imaging/core/AbortTester.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/core/SimdLevel.h"
#include "imaging/geometry/RandomGenerator.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

using namespace ParamId;

// 255 for 8-bit samples and 32768, not 65535, for 16-bit ones. Tones use the same 0 to 32768
// scale, so a 16-bit grey and its tone are the same number.
template <class T> constexpr int kFull = SampleTraits<T>::kFull;

// With alphaLast the samples of a pixel are colours 0 to 2 and alpha 3, otherwise alpha 0 and
// colours 1 to 3. Tests that index samples by plain numbers rely on this order.
PixelOrganization Rgba(bool alphaLast = true)
{
    return PixelOrganization(ColorSpace::RGB, 3, true, true, alphaLast);
}

/// An image of the organisation filled with colour value v and alpha a.
template <class T>
std::unique_ptr<Image<T>> Filled(PixelOrganization const& o, IntRect const& r, int v, int a)
{
    // The samples are placed through ColorStart and AlphaIndex, so the same helper serves both
    // alpha positions and grey images. Coordinates are absolute: a rect that does not start at 0
    // is addressed by its own x and y.
    auto image = std::make_unique<Image<T>>(o, r);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            T* p = image->PixelAddress(x, y);
            for (int k = 0; k < o.colorChannels; ++k)
                p[o.ColorStart() + k] = static_cast<T>(v);
            if (o.hasAlpha)
                p[o.AlphaIndex()] = static_cast<T>(a);
        }
    return image;
}

// Holds the parameters a pass reads together with the request that points to them. The pointer
// leads into this same object, so a copy would still point to the map of the original; tests build
// one in place and pass on only its request. The default size 25 gives a rim softness of 0.5 -
// 0.0025 x 25 = 0.4375.
template <class T> struct Request
{
    ParameterMap map;
    RenderParameters<T> request;
    explicit Request(int brushSize = 25)
    {
        SetParameter(map, PTbs, brushSize);
        request.parameters = &map;
    }
};

template <class T> class ComicsPassTest : public ::testing::Test
{
protected:
    using Renderer = ComicsStrokeRenderer<T, unsigned char>;
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
// Each typed test runs once with 8-bit and once with 16-bit samples, so expected values are
// written in terms of kFull or chosen by sizeof.
TYPED_TEST_SUITE(ComicsPassTest, SampleTypes);

// The tone is the luminance on a scale of 0 to 32768 whatever the sample depth. Equal red, green
// and blue must come out as that same grey: 128 of 255 gives 128 x 32768 / 255 = 16448. A fully
// transparent pixel gets 0, the darkest tone, so later passes must look at the alpha to tell it
// from black.
TEST(ComicsTone, LuminanceInSixteenBitScaleAndZeroWhereTransparent)
{
    using R8 = ComicsStrokeRenderer<unsigned char, unsigned char>;
    using R16 = ComicsStrokeRenderer<unsigned short, unsigned char>;
    struct Case
    {
        char const* name;
        bool alphaLast;
        int value;
        int alpha;
        int tone;
    };
    Case const cases[] = {
        {"grey 128", true, 128, 255, 16448},
        {"alpha first", false, 128, 255, 16448},
        {"white", true, 255, 255, 32768},
        {"transparent", true, 200, 0, 0},
        {"transparent, alpha first", false, 200, 0, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto const source = Filled<unsigned char>(Rgba(c.alphaLast), IntRect(0, 0, 4, 4), c.value, c.alpha);
        // Wider than the source: read mirrored into it.
        SingleChannelImage<unsigned short> tone(IntRect(-2, -2, 6, 6));
        R8::MakeToneImage(*source, tone);
        EXPECT_TRUE(tone.IsUniform(static_cast<unsigned short>(c.tone))) << tone.ValueAt(-2, -2);
    }
    // A 16-bit sample is already on the tone scale and must pass through unchanged, without a
    // rounding step.
    auto const wide = Filled<unsigned short>(Rgba(), IntRect(0, 0, 4, 4), 16448, 32768);
    SingleChannelImage<unsigned short> tone(IntRect(0, 0, 4, 4));
    R16::MakeToneImage(*wide, tone);
    EXPECT_TRUE(tone.IsUniform(16448));
}

// A dot grows with the ink i. A pixel at distance d from the centre, in cells, is covered fully up
// to i - softness, not at all from i on, and linearly in between. Softness falls from 0.5 at brush
// size 0 to 0.25 at 100.
TYPED_TEST(ComicsPassTest, DotsFollowTheInkAndSoftenByTheBrushSize)
{
    using R = typename TestFixture::Renderer;
    EXPECT_FLOAT_EQ(R::DotSoftness(0), 0.5f);
    EXPECT_FLOAT_EQ(R::DotSoftness(100), 0.25f);
    // Full ink lies inside every dot: no pixel is farther than about 0.707 from a centre.
    double farthest = 0.0;
    for (double angle : {0.314159256, 1.256637024, 0.0})
        for (int y = -20; y < 20; ++y)
            for (int x = -20; x < 20; ++x)
            {
                // The farthest point of a cell is its corner, at sqrt(0.5), about 0.7071. With
                // softness 0.25, full ink is solid up to 1 - 0.25 = 0.75, so even corners are
                // covered. With softness 0.5 it would be solid only up to 0.5.
                double const d = R::ScreenDistance(x, y, std::cos(angle), std::sin(angle), 7.3);
                farthest = std::max(farthest, d);
                EXPECT_EQ(R::DotCoverage(1.0, d, R::DotSoftness(100)), 1.0);
            }
    EXPECT_LE(farthest, 0.7072);
    // Shows that the loop really came near the cell corners; otherwise the coverage check above
    // would have tested only easy pixels.
    EXPECT_GT(farthest, 0.6);
    // Rims: half a cell at 'PTbs' 0, a quarter at 100.
    EXPECT_DOUBLE_EQ(R::DotCoverage(0.6, 0.35, 0.5f), 0.5);
    EXPECT_DOUBLE_EQ(R::DotCoverage(0.6, 0.35, 0.25f), 1.0);
    // The rim runs from 0.6 - 0.25 = 0.35 to 0.6, and 0.475 is its middle: (0.6 - 0.475) / 0.25 =
    // 0.5. The case above sits at the inner end of this rim, the case below at the outer end,
    // where d equals the ink and nothing is printed.
    EXPECT_DOUBLE_EQ(R::DotCoverage(0.6, 0.475, 0.25f), 0.5);
    EXPECT_EQ(R::DotCoverage(0.3, 0.3, 0.5f), 0.0);
    // The screen lies in absolute coordinates: cell centres on multiples of the cell.
    EXPECT_DOUBLE_EQ(R::ScreenDistance(10, 0, 1.0, 0.0, 5.0), 0.0);
    // -10 / 5 = -2 and 15 / 5 = 3 are whole, so this pixel is a dot centre too: the grid runs on
    // through negative coordinates without a shift.
    EXPECT_DOUBLE_EQ(R::ScreenDistance(-10, 15, 1.0, 0.0, 5.0), 0.0);
}

// The row function must give the same bits as the one-pixel function on each instruction set the
// machine offers, or a picture would depend on the processor and on where a row is cut.
TEST(ComicsScreens, RowsGiveTheOnePixelDistancesToTheBitAtEveryLaneWidth)
{
    using R = ComicsStrokeRenderer<unsigned char, unsigned char>;
    struct Case
    {
        char const* name;
        int x0;
        int count;
        int y;
        double angle;
        double a;
    };
    // Counts around the lane widths leave every kind of tail; cell 2 at 0 degrees puts the odd
    // pixels on ties between two centres, where a floor of the wrong rounding shows.
    Case const cases[] = {
        {"18 degrees", -37, 61, 11, 0.314159256, 7.3},
        {"72 degrees", 5, 33, -23, 1.256637024, 3.0},
        {"0 degrees, ties", -9, 17, -7, 0.0, 2.0},
        {"45 degrees", 0, 9, 4, 0.7853981633974483, 4.75},
        {"far from the origin", 123457, 40, -98765, 0.314159256, 5.5},
        {"one lane short", 3, 7, 1, 1.256637024, 6.25},
        {"one pixel", 1, 1, 1, 0.314159256, 3.0},
        {"none", 1, 0, 1, 0.314159256, 3.0},
    };
    for (Case const& c : cases)
        for (int level = 0; level < SimdLevelsAvailable(); ++level)
        {
            SCOPED_TRACE(testing::Message()
                         << c.name << ", " << SimdLevelName(static_cast<SimdLevel>(level)));
            // The ceiling must be in place before the row is computed and holds for this one round
            // of the loop, so that the narrower code paths also run on a machine that has wider
            // ones.
            ScopedSimdCeiling const ceiling(static_cast<SimdLevel>(level));
            double const cosine = std::cos(c.angle);
            double const sine = std::sin(c.angle);
            // One value past the row must stay as it was.
            std::vector<double> row(static_cast<size_t>(c.count) + 1, -1.0);
            R::ScreenDistanceRow(c.x0, c.count, c.y, cosine, sine, c.a, row.data());
            for (int j = 0; j < c.count; ++j)
            {
                double const one = R::ScreenDistance(c.x0 + j, c.y, cosine, sine, c.a);
                // The bytes are compared because == would accept 0.0 for -0.0. A distance is never
                // negative, so the -1.0 behind the row cannot be mistaken for a result.
                ASSERT_EQ(std::memcmp(&row[static_cast<size_t>(j)], &one, sizeof(double)), 0)
                    << "pixel " << c.x0 + j << ": " << row[static_cast<size_t>(j)] << " against " << one;
            }
            EXPECT_EQ(row.back(), -1.0);
        }
}

// The two ends of the ink scale. White has ink 0, and as a dot needs d < 0 there, nothing prints.
// Black has ink 1 and must close the gaps between dots completely, which needs the hard rim of
// brush size 100: at softness 0.25 the solid part reaches 0.75 cells, past the corner at 0.7071.
TYPED_TEST(ComicsPassTest, ColourHalftoneLeavesWhiteAloneAndBlackensFullInk)
{
    using R = typename TestFixture::Renderer;
    int const full = kFull<TypeParam>;
    Request<TypeParam> q(100);
    IntRect const r(0, 0, 40, 30);
    auto white = Filled<TypeParam>(Rgba(), r, full, full);
    R::ColorHalftone(*white, q.request, NeverAborted(), 6.0, 1.0f, NoProgress());
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(white->PixelAddress(x, y)[k], full);

    auto black = Filled<TypeParam>(Rgba(), r, 0, full);
    R::ColorHalftone(*black, q.request, NeverAborted(), 6.0, 1.0f, NoProgress());
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(black->PixelAddress(x, y)[k], 0);

    // Strength 0.5: the layer at alpha trunc(0.5 full) (127 in 8 bits), seen where nothing was.
    auto clear = Filled<TypeParam>(Rgba(), r, full, 0);
    R::ColorHalftone(*clear, q.request, NeverAborted(), 6.0, 0.5f, NoProgress());
    // 0.5 x 255 = 127.5 is cut to 127, and 0.5 x 32768 is exactly 16384. The paper is laid over
    // the whole picture and not only under dots, so a pixel that was clear takes on the alpha of
    // the layer.
    EXPECT_EQ(clear->PixelAddress(3, 3)[3], sizeof(TypeParam) == 1 ? 127 : 16384);
    EXPECT_EQ(clear->PixelAddress(3, 3)[0], full);

    // Strength 0 changes nothing.
    auto grey = Filled<TypeParam>(Rgba(), r, full / 3, full);
    // At strength 0 the layer has alpha 0. The mid grey would show dots at any visible strength,
    // so an unchanged sample means that the layer left no trace.
    R::ColorHalftone(*grey, q.request, NeverAborted(), 6.0, 0.0f, NoProgress());
    EXPECT_EQ(grey->PixelAddress(5, 5)[0], full / 3);
}

// A picture rendered in tiles must equal one rendered in a single piece, to the exact sample. This
// holds only while the screens are anchored in absolute coordinates and a pixel's dot depends on
// nothing outside that pixel.
TYPED_TEST(ComicsPassTest, ColourScreensDoNotDependOnTheTiles)
{
    using R = typename TestFixture::Renderer;
    int const full = kFull<TypeParam>;
    Request<TypeParam> q;
    IntRect const whole(0, 0, 200, 100);
    auto make = [&](IntRect const& rect)
    {
        auto image = Filled<TypeParam>(Rgba(), rect, 0, full);
        for (int y = rect.y0; y < rect.y1; ++y)
            for (int x = rect.x0; x < rect.x1; ++x)
            {
                // The samples depend on the absolute position, so a half holds exactly what the
                // whole picture holds there. The three ramps run in different directions, which
                // gives the three screens different inks at most pixels.
                TypeParam* p = image->PixelAddress(x, y);
                p[0] = static_cast<TypeParam>(full * x / 200);
                p[1] = static_cast<TypeParam>(full * y / 100);
                p[2] = static_cast<TypeParam>(full * (x + y) / 300);
            }
        return image;
    };
    auto all = make(whole);
    R::ColorHalftone(*all, q.request, NeverAborted(), 5.5, 0.8f, NoProgress());
    long long differing = 0;
    // The cut at x = 100 is not a multiple of the cell 5.5 (100 / 5.5 is about 18.2). A screen
    // that started afresh at the edge of a tile would therefore be shifted in the right half and
    // counted as different.
    for (IntRect const half : {IntRect(0, 0, 100, 100), IntRect(100, 0, 200, 100)})
    {
        auto part = make(half);
        R::ColorHalftone(*part, q.request, NeverAborted(), 5.5, 0.8f, NoProgress());
        for (int y = half.y0; y < half.y1; ++y)
            for (int x = half.x0; x < half.x1; ++x)
                for (int k = 0; k < 4; ++k)
                    differing += part->PixelAddress(x, y)[k] != all->PixelAddress(x, y)[k];
    }
    EXPECT_EQ(differing, 0);
}

TYPED_TEST(ComicsPassTest, ColourHalftoneReadsSamplesWhereTheLayoutPutsThem)
{
    // The same picture with alpha last and alpha first gives the same colours and alphas; a grey
    // image with alpha gets one screen and its alpha is never taken for a colour.
    using R = typename TestFixture::Renderer;
    int const full = kFull<TypeParam>;
    Request<TypeParam> q;
    IntRect const r(0, 0, 30, 20);
    auto last = Filled<TypeParam>(Rgba(true), r, 0, full);
    auto first = Filled<TypeParam>(Rgba(false), r, 0, full);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            for (int k = 0; k < 3; ++k)
            {
                // Gives 17 levels from 0 to full, shifted from channel to channel so that swapped
                // channels show. At (0, 0) the factors are 0, 11 and 22 % 17 = 5, in 8 bits the
                // values 0, 175 and 79.
                int const v = full * ((x * 7 + y * 3 + k * 11) % 17) / 16;
                last->PixelAddress(x, y)[k] = static_cast<TypeParam>(v);
                first->PixelAddress(x, y)[1 + k] = static_cast<TypeParam>(v);
            }
    R::ColorHalftone(*last, q.request, NeverAborted(), 4.0, 0.7f, NoProgress());
    R::ColorHalftone(*first, q.request, NeverAborted(), 4.0, 0.7f, NoProgress());
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(first->PixelAddress(x, y)[1 + k], last->PixelAddress(x, y)[k]) << x << ", " << y;
            ASSERT_EQ(first->PixelAddress(x, y)[0], full);
        }

    for (bool alphaLast : {true, false})
    {
        PixelOrganization const greyAlpha(ColorSpace::Gray, 1, true, true, alphaLast);
        auto grey = Filled<TypeParam>(greyAlpha, r, full, full);
        // One black pixel on white. At the default softness of 0.4375, full ink is solid only
        // within 1 - 0.4375 = 0.5625 cells of a dot centre, so the expected 0 also depends on
        // where (10, 10) falls in the grid. Another position or cell size may give a half-covered
        // pixel.
        grey->PixelAddress(10, 10)[greyAlpha.ColorStart()] = 0;
        R::ColorHalftone(*grey, q.request, NeverAborted(), 4.0, 1.0f, NoProgress());
        EXPECT_EQ(grey->PixelAddress(10, 10)[greyAlpha.ColorStart()], 0) << "full ink, one screen";
        EXPECT_EQ(grey->PixelAddress(2, 2)[greyAlpha.ColorStart()], full);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                ASSERT_EQ(grey->PixelAddress(x, y)[greyAlpha.AlphaIndex()], full);
    }
}

// The strength is a limit on the tone: dots are made only where the tone is below trunc(strength x
// 32768). The comparison is strict, so 19660 at strength 0.6 stays paper while 19659 already has
// visible dots. At strength 1 the tone 25000 is below the limit and prints.
TYPED_TEST(ComicsPassTest, GreyHalftoneDotsOnlyTonesBelowTheStrength)
{
    using R = typename TestFixture::Renderer;
    int const full = kFull<TypeParam>;
    Request<TypeParam> q;
    IntRect const r(0, 0, 40, 40);
    auto const source = Filled<TypeParam>(Rgba(), r, full / 2, full);
    struct Case
    {
        int tone;
        float strength;
        bool dots;
    };
    // trunc(0.6 x 32768) = 19660.
    for (Case const c : {Case{19660, 0.6f, false}, Case{19659, 0.6f, true}, Case{25000, 1.0f, true},
                         Case{30000, 0.6f, false}, Case{0, 0.6f, true}})
    {
        SCOPED_TRACE(c.tone);
        SingleChannelImage<unsigned short> tone(r);
        tone.Fill(static_cast<unsigned short>(c.tone), r);
        // The odd values 123 and 7 stand for old contents. The pass must replace them with opaque
        // paper and grey dots, not blend with them.
        auto work = Filled<TypeParam>(Rgba(), r, 123, 7);
        R::GreyHalftone(*work, tone, *source, q.request, NeverAborted(), 6.0, c.strength, NoProgress());
        int inked = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                TypeParam const* p = work->PixelAddress(x, y);
                ASSERT_EQ(p[3], full) << "opaque paper";
                ASSERT_EQ(p[0], p[1]);
                ASSERT_EQ(p[0], p[2]);
                inked += p[0] < full;
            }
        if (c.dots)
            EXPECT_GT(inked, 0);
        else
            EXPECT_EQ(inked, 0);
    }

    // Transparent source pixels make no dot, although their tone is 0.
    auto const hole = Filled<TypeParam>(Rgba(), r, 0, 0);
    SingleChannelImage<unsigned short> dark(r);
    dark.Fill(0, r);
    auto work = Filled<TypeParam>(Rgba(), r, 0, 0);
    // The tone alone cannot tell black from clear, since both are 0. The pass therefore also takes
    // the source and reads its alpha; without that, empty areas would fill with solid ink.
    R::GreyHalftone(*work, dark, *hole, q.request, NeverAborted(), 6.0, 1.0f, NoProgress());
    EXPECT_EQ(work->PixelAddress(20, 20)[0], full);
}

// The caller may lend a work plane to the grey halftone. The result must then be byte for byte
// what the pass makes without one, whatever the plane held before and however far it reaches
// beyond the work rect.
TYPED_TEST(ComicsPassTest, GreyHalftoneInALentPlaneMakesItsOwnPlanesScreen)
{
    using R = typename TestFixture::Renderer;
    int const full = kFull<TypeParam>;
    Request<TypeParam> q(12);
    IntRect const r(5, 3, 52, 41);
    // A tone ramp over a source with a transparent corner: dots of every size, and paper where
    // the source is clear.
    auto const source = Filled<TypeParam>(Rgba(), r, full / 2, full);
    for (int y = r.y0; y < r.y0 + 8; ++y)
        for (int x = r.x0; x < r.x0 + 10; ++x)
            source->PixelAddress(x, y)[3] = 0;
    SingleChannelImage<unsigned short> tone(r);
    // The tone runs from 0 at the top left to 46 x 700 + 37 x 90 = 35530 at the bottom right. The
    // limit for strength 0.9 is trunc(0.9 x 32768) = 29491, so the rect holds both dots and plain
    // paper.
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            *tone.PixelAddress(x, y) = static_cast<unsigned short>((x - r.x0) * 700 + (y - r.y0) * 90);

    auto const own = Filled<TypeParam>(Rgba(), r, 0, 0);
    R::GreyHalftone(*own, tone, *source, q.request, NeverAborted(), 5.0, 0.9f, NoProgress());

    struct Case
    {
        char const* name;
        IntRect plane;
        int planeValue;
        int workValue;
    };
    // The plane's start values differ from case to case, so a sample that was read before it was
    // written would show. The rects differ as well, so an index worked out from the work rect
    // instead of the plane's own would land on the wrong pixel.
    for (Case const c :
         {Case{"the work rect, cleared", r, 0, 0}, Case{"a ring wider, full", r.Expanded(1), full, full},
          Case{"larger on two sides, mid", IntRect(r.x0, r.y0 - 4, r.x1 + 9, r.y1), full / 3, 77}})
    {
        SCOPED_TRACE(c.name);
        SingleChannelImage<TypeParam> plane(c.plane);
        plane.Fill(static_cast<TypeParam>(c.planeValue), c.plane);
        auto const lent = Filled<TypeParam>(Rgba(), r, c.workValue, c.workValue);
        R::GreyHalftone(*lent, tone, *source, q.request, NeverAborted(), 5.0, 0.9f, NoProgress(), plane);
        for (int y = r.y0; y < r.y1; ++y)
            ASSERT_EQ(std::memcmp(lent->PixelAddress(r.x0, y), own->PixelAddress(r.x0, y),
                                  static_cast<size_t>(r.Width()) * 4 * sizeof(TypeParam)),
                      0)
                << "row " << y;
    }

    // One column short on the left. A plane has to cover the whole work rect, and one that does
    // not is refused with an exception.
    SingleChannelImage<TypeParam> narrow(IntRect(r.x0 + 1, r.y0, r.x1, r.y1));
    auto const work = Filled<TypeParam>(Rgba(), r, 0, 0);
    EXPECT_THROW(
        R::GreyHalftone(*work, tone, *source, q.request, NeverAborted(), 5.0, 0.9f, NoProgress(), narrow),
        std::invalid_argument);
}

/// A grey-and-alpha texture of w x h at grey value v.
std::shared_ptr<Image<unsigned char>> Texture(int w, int h, int v)
{
    // One value throughout, so resampling to another cell size cannot change it and a single
    // sample tells which texture a cell was given.
    PixelOrganization const o(ColorSpace::Gray, 1, true, true, true);
    auto t = std::make_shared<Image<unsigned char>>(o, IntRect(0, 0, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            t->PixelAddress(x, y)[0] = static_cast<unsigned char>(v);
            t->PixelAddress(x, y)[1] = 255;
        }
    return t;
}

// The calls go in order: Init lays the cells over the area, AddTexture fills the list,
// AssignTextures gives each cell a texture from the seed, and Sample reads. The draw depends on
// how many textures there are, so the assignment is repeated after more have been added.
TEST(ComicsShadingGrid, CellsFromTheSeedOverTheArea)
{
    ShadingTextureGrid grid;
    grid.Init(IntRect(0, 0, 100, 70), 16);
    ASSERT_TRUE(grid.AddTexture(*Texture(8, 8, 10)).Succeeded());
    grid.AssignTextures(5);
    // Cells cut by the edge count as whole ones: 100 / 16 = 6.25 gives 7 columns and 70 / 16 =
    // 4.375 gives 5 rows, together 35 cells.
    EXPECT_EQ(grid.columns, 7);
    EXPECT_EQ(grid.rows, 5);
    EXPECT_EQ(grid.cellTextures, std::vector<int>(35, 0)) << "one texture: no draw";
    // Resampled to the cell (nearest neighbour) and read with the cell's local position.
    EXPECT_EQ(grid.Sample(Vector2<int>(-3, 200)), 10);

    ASSERT_TRUE(grid.AddTexture(*Texture(8, 8, 200)).Succeeded());
    ASSERT_TRUE(grid.AddTexture(*Texture(8, 8, 90)).Succeeded());
    // A texture must have the size of those already in the list, here 8 x 8. A refused one is
    // reported through the result code and leaves the list as it was.
    EXPECT_EQ(grid.AddTexture(*Texture(9, 8, 90)).code, JzResult::kFailed);
    EXPECT_EQ(grid.textures.size(), 3u);
    grid.AssignTextures(5);
    // A second generator with the same seed repeats the draws: one NextInt(3) per cell, row by
    // row. Another order or an extra draw would change the shading of existing pictures.
    RandomGenerator random(5);
    int const values[] = {10, 200, 90};
    for (int i = 0; i < 35; ++i)
    {
        int const expected = random.NextInt(3);
        ASSERT_EQ(grid.cellTextures[static_cast<size_t>(i)], expected);
        // Cell i is column i % 7 and row i / 7; cell 9, for example, is column 2, row 1 and is
        // read at (35, 31). The local y of 15 is the last row of the cell, so a cell boundary that
        // was off by one would give the neighbour below.
        ASSERT_EQ(grid.Sample(Vector2<int>((i % 7) * 16 + 3, (i / 7) * 16 + 15)), values[expected]);
    }
}

// Group 0 serves the darker tones and group 1 the lighter ones. The three textures of group 0 are
// alike, so the random choice among them cannot change an expected value.
template <class T> BrushTexture ShadingSet(int darker, int lighter, int lighterWidth = 8)
{
    BrushTexture set;
    set.groups.resize(2);
    set.groups[0] = {Texture(8, 8, darker), Texture(8, 8, darker), Texture(8, 8, darker)};
    set.groups[1] = {Texture(lighterWidth, 8, lighter)};
    return set;
}

// The tone decides which group a pixel takes its ink from, and the amount sets how far up the
// tones the groups reach. The ink plane starts at full, which means no ink, and the pass darkens
// it; 0 is solid.
TYPED_TEST(ComicsPassTest, ShadingDarkensByToneBands)
{
    using R = typename TestFixture::Renderer;
    int const full = kFull<TypeParam>;
    Request<TypeParam> q;
    q.request.scaledLayerRect = IntRect(0, 0, 64, 64);
    IntRect const r(8, 8, 24, 24);
    BrushTexture const set = ShadingSet<TypeParam>(0, 128);
    // The 8-bit texture value 128 on the scale of the samples: in 16 bits (4194304 + 128) / 255,
    // cut to 16448.
    int const half = sizeof(TypeParam) == 1 ? 128 : (128 * 32768 + 128) / 255;
    struct Case
    {
        double tone;
        int ink;
    };
    // Amount 1: group 0 below 0.5, group 1 below 0.65, solid below 0.1.
    for (Case const c : {Case{0.55, half}, Case{0.05, 0}, Case{0.45, 0}, Case{0.7, full}, Case{0.645, -1}})
    {
        SCOPED_TRACE(c.tone);
        // 0.55 lies between the limits 0.5 and 0.65 and so shows the plain texture of group 1.
        // 0.645 is only 0.005 below the upper limit, half of the 0.01 over which the texture fades
        // in, so its ink lies between the texture value and full.
        SingleChannelImage<unsigned short> tone(r);
        tone.Fill(static_cast<unsigned short>(c.tone * 32768), r);
        SingleChannelImage<TypeParam> ink(r);
        ink.Fill(static_cast<TypeParam>(full), r);
        R::ApplyShadingTextures(q.request, ink, tone, 3, set, 16.0, 1.0f, NeverAborted(), NoProgress());
        if (c.ink >= 0)
            EXPECT_TRUE(ink.IsUniform(static_cast<TypeParam>(c.ink))) << int(ink.ValueAt(10, 10));
        else
        {
            // Fading in over 0.01 of tone: part of the way to the texture.
            EXPECT_GT(ink.ValueAt(10, 10), half);
            EXPECT_LT(ink.ValueAt(10, 10), full);
        }
    }

    SingleChannelImage<unsigned short> tone(r);
    // Tone 0 would be solid ink at amount 1, which makes it the strictest check that amount 0
    // draws nothing.
    tone.Fill(0, r);
    SingleChannelImage<TypeParam> ink(r);
    ink.Fill(static_cast<TypeParam>(full), r);
    R::ApplyShadingTextures(q.request, ink, tone, 3, set, 16.0, 0.0f, NeverAborted(), NoProgress());
    EXPECT_TRUE(ink.IsUniform(static_cast<TypeParam>(full))) << "amount 0: nothing";

    // The middle texture of group 0 is one pixel wider than its neighbours. Textures of a group
    // share one grid and must be equal in size; the pass turns a mismatch into an exception
    // instead of drawing with part of the set.
    BrushTexture const unequal = []
    {
        BrushTexture s = ShadingSet<TypeParam>(0, 128);
        s.groups[0][1] = Texture(9, 8, 0);
        return s;
    }();
    EXPECT_THROW(
        R::ApplyShadingTextures(q.request, ink, tone, 3, unequal, 16.0, 1.0f, NeverAborted(), NoProgress()),
        RenderException);
}

// An inner pixel whose neighbours all have the opposite value is flipped before the ink is laid
// into the picture, which removes single specks and pinholes. Pixels on the border of the plane
// lack some neighbours and are left as they are.
TYPED_TEST(ComicsPassTest, LoneInkPixelsAreInverted)
{
    using R = typename TestFixture::Renderer;
    int const full = kFull<TypeParam>;
    IntRect const r(0, 0, 5, 5);
    struct Case
    {
        char const* name;
        int around;
        int x;
        int y;
        int value;
        int expected; ///< colour at (x, y) from a white picture
    };
    // In the ink plane 0 is ink and full is none. The picture starts white, so the colour expected
    // at the pixel is simply its ink value after the rule: 0 where ink was laid, full where it was
    // not.
    Case const cases[] = {
        {"lone white in ink becomes ink", 0, 2, 2, full, 0},
        {"lone ink on white vanishes", full, 2, 2, 0, full},
        {"border ink is never lone", full, 0, 2, 0, 0},
        {"border white in ink stays white", 0, 4, 4, full, full},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        SingleChannelImage<TypeParam> ink(r);
        ink.Fill(static_cast<TypeParam>(c.around), r);
        *ink.PixelAddress(c.x, c.y) = static_cast<TypeParam>(c.value);
        // Alpha comes first here, so a pass that took samples 0 to 2 for the colours would darken
        // the alpha and miss the last colour.
        auto work = Filled<TypeParam>(Rgba(false), r, full, full);
        R::ApplyInk(*work, ink);
        TypeParam const* p = work->PixelAddress(c.x, c.y);
        EXPECT_EQ(p[0], full) << "alpha (first) untouched";
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(p[k], c.expected);
    }
}

} // namespace
