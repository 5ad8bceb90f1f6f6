// The stylize stroke pass on one work image: the line-art shading (its threshold from 'STtr' at 8
// and 16 bits, transparent at 'STtr' 0, the same whatever the tile split), small work images left
// alone, a work image inside a wider shading work as that work holds it, and how the whole
// image's lines and a painted area's lines share the pen layer.

#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/core/SampleTraits.h"
#include "media/comics_stylize/StylizeStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/BrushfoldPipelineData.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/scale/BrushScaleContext.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

using namespace ParamId;

// The images in these tests share this layout: samples 0 to 2 of a pixel are colour and sample 3
// is alpha, so a render can be compared with another one index by index.
PixelOrganization Rgba()
{
    return PixelOrganization(ColorSpace::RGB, 3, true, true, true);
}

/// Grey a on the left half, b on the right half, opaque.
template <class T> Image<T> TwoGreys(IntRect const& r, int a, int b)
{
    Image<T> image(Rgba(), r);
    // For the 80-pixel width used here mid is 40, so column 39 is the last of grey a and column 40
    // the first of grey b; the border probes rely on that.
    int const mid = (r.x0 + r.x1) / 2;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            T* p = image.PixelAddress(x, y);
            p[0] = p[1] = p[2] = static_cast<T>(x < mid ? a : b);
            p[3] = static_cast<T>(SampleTraits<T>::kFull);
        }
    return image;
}

// The renderer with the inputs it needs, kept together so that one set-up can serve several runs.
// The request points at map and follows later changes, but the context is given map's value in the
// constructor. A test that changes map afterwards must therefore assign it to the context again. A
// copied Pass would still point at the first one's map.
template <class T> struct Pass
{
    ParameterMap map;
    RenderParameters<T> request;
    BrushScaleContext context;
    BrushfoldPipelineData<T> data;
    StylizeStrokeRenderer<T, unsigned char> renderer;

    explicit Pass(int shading)
    {
        SetParameter(map, STsm, STla);
        SetParameter(map, STtr, shading);
        SetParameter(map, STnl, 70);
        // Three different channel values, so a mix-up of the first and third colour samples shows
        // when a test compares both with the pen colour.
        SetParameter(map, STec, QStringLiteral("RGB: 10 20 30 "));
        request.parameters = &map;
        request.pixelScale = 1.0;
        context.parameters = map;
        context.imageRect = context.analysisRect = IntRect(0, 0, 80, 40);
    }

    Image<T> Run(Image<T> const& source, IntRect const& work, IntRect const& shadingWork = IntRect())
    {
        Image<T> out(Rgba(), work);
        // The marker 77 is neither 0, full scale nor a pen channel, so a test can tell pixels the
        // pass left alone from pixels it cleared or drew.
        out.Fill(T(77), work);
        renderer.RenderTile(request, context, out, source, data, NoProgress(), shadingWork);
        return out;
    }
};

template <class T> void ExpectShadingThreshold()
{
    int const full = SampleTraits<T>::kFull;
    struct Case
    {
        int amount;
        int threshold;
    };
    // The expected threshold shrinks in proportion to the amount and is cut to a whole number: 127
    // x 20 / 100 = 25.4 gives 25, and 16384 x 20 / 100 = 3276.8 gives 3276.
    Case const cases[] = {{100, full == 255 ? 127 : 16384}, {20, full == 255 ? 25 : 3276}};
    IntRect const r(0, 0, 80, 40);
    for (Case const c : cases)
    {
        SCOPED_TRACE(c.amount);
        Pass<T> pass(c.amount);
        // Just below the threshold on the left, at it on the right.
        Image<T> const out = pass.Run(TwoGreys<T>(r, c.threshold - 1, c.threshold), r);
        Pixel<T> const pen = stylize::PenColor<T>(pass.map, Rgba());
        for (int y = 5; y < 35; ++y)
        {
            // These columns stay at least five pixels from the image's sides and from the grey
            // border at 40, so they test the threshold alone; the border has its own probes below.
            for (int x : {5, 20, 35})
            {
                T const* p = out.PixelAddress(x, y);
                ASSERT_EQ(p[3], full) << x << "," << y;
                EXPECT_EQ(p[0], pen[0]);
                EXPECT_EQ(p[2], pen[2]);
            }
            for (int x : {45, 60, 75})
                ASSERT_EQ(out.PixelAddress(x, y)[3], 0) << x << "," << y;
        }
        // Smoothing runs along the straight border, not across it.
        EXPECT_EQ(out.PixelAddress(39, 20)[3], full);
        EXPECT_EQ(out.PixelAddress(40, 20)[3], 0);
        EXPECT_EQ(out.organization.straightAlpha, 1);
    }
}

TEST(StylizeStrokePass, LineArtShadesBelowTheShadingThreshold)
{
    ExpectShadingThreshold<unsigned char>();
    ExpectShadingThreshold<unsigned short>();
}

TEST(StylizeStrokePass, NoShadingLeavesATransparentWorkImage)
{
    IntRect const r(0, 0, 80, 40);
    Pass<unsigned char> pass(0);
    // The source is black, which any threshold above 0 would shade. Zeros in place of the 77 also
    // show that the pass cleared the work image instead of skipping it.
    Image<unsigned char> const out = pass.Run(TwoGreys<unsigned char>(r, 0, 0), r);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(out.PixelAddress(x, y)[c], 0);

    // Coloured illustration leaves the colours it is given.
    Pass<unsigned char> colour(100);
    SetParameter(colour.map, STsm, STcm);
    colour.context.parameters = colour.map;
    Image<unsigned char> const kept = colour.Run(TwoGreys<unsigned char>(r, 0, 0), r);
    EXPECT_EQ(kept.PixelAddress(10, 10)[0], 77);
    EXPECT_EQ(kept.PixelAddress(10, 10)[3], 77);
}

TEST(StylizeStrokePass, WorkImagesUnderThreePixelsAreLeftAlone)
{
    Pass<unsigned short> pass(100);
    IntRect const source(0, 0, 80, 40);
    // One rectangle is two pixels wide and the other two pixels high, so either side alone being
    // too short is enough to stop the pass. The black source would be shaded otherwise.
    for (IntRect const r : {IntRect(0, 0, 2, 40), IntRect(10, 10, 50, 12)})
    {
        Image<unsigned short> const out = pass.Run(TwoGreys<unsigned short>(source, 0, 0), r);
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                ASSERT_EQ(out.PixelAddress(x, y)[3], 77);
    }
}

TEST(StylizeStrokePass, TheShadingOfAWorkImageDoesNotDependOnItsRectangle)
{
    // The shading is read from the source around the work image, not only from its tile, and
    // smoothed from the values before each pass: two work images that overlap agree inside both,
    // two pixels in from their edges.
    IntRect const source(0, 0, 80, 40);
    Image<unsigned char> photo(Rgba(), source);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
        {
            unsigned char* p = photo.PixelAddress(x, y);
            // Where x <= y the greys are 0 to 49, well below the threshold of 127; elsewhere they
            // are 100 to 149 and straddle it. At (10, 0) the grey is 120, below it, and at (5, 0)
            // it is 135, above.
            p[0] = p[1] = p[2] = static_cast<unsigned char>((x * 7 + y * 13) % 50 + (x > y ? 100 : 0));
            p[3] = 255;
        }
    Pass<unsigned char> pass(100);
    // This rectangle reaches six pixels past the source on each side, while the other lies wholly
    // inside it. Both runs use one renderer, so a result carried over from the first would show
    // too.
    Image<unsigned char> const whole = pass.Run(photo, IntRect(-6, -6, 86, 46));
    Image<unsigned char> const part = pass.Run(photo, IntRect(20, 4, 60, 30));
    long long shaded = 0;
    for (int y = 6; y < 28; ++y)
        for (int x = 22; x < 58; ++x)
        {
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(whole.PixelAddress(x, y)[c], part.PixelAddress(x, y)[c]) << x << "," << y;
            shaded += whole.PixelAddress(x, y)[3] > 0;
        }
    // Guards against two blank images agreeing: 36 x 22 = 792 pixels are compared, and more than
    // 100 must carry some alpha.
    EXPECT_GT(shaded, 100);
}

// A level line from x = 2 to x = 78, so it crosses both halves of the image, and a probe on row y
// falls on its centre.
StrokePath Across(double y)
{
    StrokePath s;
    s.points = {{2, y}, {30, y}, {50, y}, {78, y}};
    s.width = 6.0;
    return s;
}

/// Grey steps and a diagonal edge, for shading with contours to smooth along.
template <class T> Image<T> Diagonal(IntRect const& r)
{
    Image<T> photo(Rgba(), r);
    int const full = SampleTraits<T>::kFull;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            T* p = photo.PixelAddress(x, y);
            int const grey = (x * 7 + y * 13) % 50 + (x > y ? 100 : 0);
            // Multiplying before dividing keeps the precision: grey 120 becomes 120 x 32768 / 255
            // = 15420 at 16 bits, still below that depth's threshold of 16384. At 8 bits the value
            // is unchanged.
            p[0] = p[1] = p[2] = static_cast<T>(grey * full / 255);
            p[3] = static_cast<T>(full);
        }
    return photo;
}

template <class T> void ExpectAWorkImageInsideItsShadingWorkToHoldItsPixels()
{
    IntRect const source(0, 0, 80, 40);
    Image<T> const photo = Diagonal<T>(source);
    Pass<T> pass(100);
    SetParameter(pass.map, STpw, 100);
    pass.context.parameters = pass.map;
    // This render must come before the pen strokes are set, since the renderer keeps them for
    // later runs; it is the picture without lines that the later ones are compared with.
    Image<T> const unlined = pass.Run(photo, source);
    pass.renderer.penStrokes = {Across(12)};
    IntRect const shading(20, 4, 60, 30);
    // With no separate shading work given, this run is the reference for that rectangle. The parts
    // below are compared with it up to their very edges, without the two-pixel inset that
    // independent work images need.
    Image<T> const whole = pass.Run(photo, shading);
    // A work image narrower than the 3 pixels a shading work needs is drawn all the same.
    for (IntRect const& kept : {IntRect(26, 7, 55, 26), IntRect(30, 5, 32, 20)})
    {
        SCOPED_TRACE(testing::Message() << kept.x0 << ", " << kept.y0 << " - " << kept.x1 << ", " << kept.y1);
        Image<T> const part = pass.Run(photo, kept, shading);
        // The last two counts keep the comparison from passing on empty pictures: shaded needs
        // some alpha, and lined needs samples that differ from the render without strokes.
        long long differing = 0, shaded = 0, lined = 0;
        for (int y = kept.y0; y < kept.y1; ++y)
            for (int x = kept.x0; x < kept.x1; ++x)
            {
                for (int c = 0; c < 4; ++c)
                {
                    differing += whole.PixelAddress(x, y)[c] != part.PixelAddress(x, y)[c];
                    lined += part.PixelAddress(x, y)[c] != unlined.PixelAddress(x, y)[c];
                }
                shaded += part.PixelAddress(x, y)[3] > 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(shaded, 0);
        EXPECT_GT(lined, 0) << "the pen line runs through the work image";
    }
    // The work image must lie inside its shading work. This one starts at x = 10, left of the
    // shading's 20, and is refused.
    EXPECT_THROW(pass.Run(photo, IntRect(10, 8, 30, 20), shading), std::invalid_argument);
}

TEST(StylizeStrokePass, AWorkImageInsideAWiderShadingWorkHoldsWhatTheWholeHoldsThere)
{
    ExpectAWorkImageInsideItsShadingWorkToHoldItsPixels<unsigned char>();
    ExpectAWorkImageInsideItsShadingWorkToHoldItsPixels<unsigned short>();
}

template <class T> void ExpectAreaLinesReplaceTheWholeImagesUnderTheirMask()
{
    int const full = SampleTraits<T>::kFull;
    IntRect const r(0, 0, 80, 40);
    // At 0 the whole image's line must vanish everywhere, while the area's line must still be
    // drawn under its mask.
    for (int lines : {70, 0})
    {
        SCOPED_TRACE(lines);
        // Shading 0 on a white source leaves the pen lines as the only source of alpha, so each
        // probe below reads lines alone.
        Pass<T> pass(0);
        SetParameter(pass.map, STpw, 100);
        SetParameter(pass.map, STnl, lines);
        pass.context.parameters = pass.map;
        // The two lines lie 16 rows apart with a width of 6, so a probe on row 12 or 28 can meet
        // only one of them.
        pass.renderer.penStrokes = {Across(12)};
        pass.renderer.areaPenStrokes = {{Across(28)}};
        MaskLayers areas;
        ASSERT_EQ(areas.AddLayer(ParameterMap()), 0);
        ASSERT_TRUE(areas.SetLayerStrokes(0, QStringLiteral("1 8 0 100 2 0.2 0.2 0.8 0.7")));
        pass.data.maskLayers = areas;
        // The area's mask: full on the left half, nothing on the right.
        auto mask = std::make_shared<SingleChannelImage<T>>(r);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 80; ++x)
                *mask->PixelAddress(x, y) = static_cast<T>(x < 40 ? full : 0);
        pass.data.maskImages.at(1) = mask;
        // The mask was put in slot 1, yet it is layer 0 that must find it. Checking this first
        // keeps a failed lookup from looking like a fault in the drawing.
        ASSERT_EQ(pass.data.GetMaskImage(0, pass.request.maskPass), mask);

        Image<T> const out = pass.Run(TwoGreys<T>(r, full, full), r);
        for (int x : {10, 30})
        {
            EXPECT_EQ(out.PixelAddress(x, 12)[3], 0) << "replaced under the mask, " << x;
            EXPECT_EQ(out.PixelAddress(x, 28)[3], full) << "the area's line, " << x;
        }
        for (int x : {50, 60})
        {
            EXPECT_EQ(out.PixelAddress(x, 12)[3], lines == 0 ? 0 : full) << "the whole image's line, " << x;
            EXPECT_EQ(out.PixelAddress(x, 28)[3], 0) << "no area there, " << x;
        }
    }
}

TEST(StylizeStrokePass, AnAreasLinesReplaceTheWholeImagesUnderItsMaskWhateverTheLineAmount)
{
    ExpectAreaLinesReplaceTheWholeImagesUnderTheirMask<unsigned char>();
    ExpectAreaLinesReplaceTheWholeImagesUnderTheirMask<unsigned short>();
}

} // namespace
