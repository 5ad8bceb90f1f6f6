/*
 * Checks an elliptical border fade in three stages: the settings derived from the control
 * parameters, the mask those settings give for a tile, and the blending of an image toward a
 * colour. Render fills a parameter map and points the render parameters at it; MaskFor turns these
 * into settings, allocates a mask and fills it with the help of two noise fields. Expected mask
 * values follow from d, the distance from the centre measured in half-axes of the ellipse: full
 * scale inside the soft band, half at d = 1 and 0 beyond the band.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "media/toolkit/finishing/Vignette.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/RenderParameters.h"
#include "strokes/noise/NoiseField.h"
#include "tests/support/OperationImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{

using testimg::Get;
using testimg::MakeImage;
using testimg::Rgb;

/// A render whose layer, selection and scaled layer are one rectangle at pixel scale 1.
template <class T> struct Render
{
    ParameterMap map;
    RenderParameters<T> rp;

    explicit Render(IntRect const& layer, int opacity = 100, int size = 0, int feather = 75,
                    int distortion = 0, int seed = 1)
    {
        SetParameter(map, ParamId::BKva, opacity);
        SetParameter(map, ParamId::BKvs, size);
        SetParameter(map, ParamId::BKvf, feather);
        SetParameter(map, ParamId::BKda, distortion);
        SetParameter(map, ParamId::RndS, seed);
        rp.layerRect = rp.selectionRect = rp.imageRect = rp.scaledLayerRect = rp.outputRect = layer;
        // rp reads the map through this pointer, so a value set in map after construction still
        // takes effect, as the colour in the last test does. It also ties rp to this object: a
        // copied Render would go on reading the map of its source.
        rp.parameters = &map;
    }
};

/// The mask a render task makes over tile.
template <class T> VignetteMask<T> MaskFor(RenderParameters<T> const& rp, IntRect const& tile)
{
    VignetteSettings const s = VignetteSettingsFor(rp);
    VignetteMask<T> mask;
    CreateVignetteMask(mask, tile);
    auto nx = std::make_unique<NoiseField<double>>(s.seed, false, s.noiseTile, true, s.cellSize, s.cellSize,
                                                   s.noiseAmplitude, s.pixelScale);
    // The second field takes the next seed so that the two do not repeat one pattern. Both are
    // built anew on each call, so no noise state passes from one tile to the next.
    auto ny = std::make_unique<NoiseField<double>>(s.seed + 1, false, s.noiseTile, true, s.cellSize,
                                                   s.cellSize, s.noiseAmplitude, s.pixelScale);
    MakeVignetteMask(mask, tile, *nx, *ny, s.centre, s.scaleX, s.scaleY, 0.0f, 1.0f, s.feather, 1.0f);
    return mask;
}

TEST(VignetteSettings, FeatherSizeAndNoiseComeFromTheControls)
{
    struct Row
    {
        char const* name;
        int size, feather;
        // grow is the factor on the layer's half-axes: size 10 gives 1 + 0.4 x 10 / 100 = 1.04,
        // while size -100 halves them. featherValue fits 0.004 + 0.396 x feather / 100, so feather
        // 75 gives 0.301 and feather 0 still leaves a band of some width.
        float grow, featherValue;
    } const rows[] = {
        {"defaults", 10, 75, 1.04f, 0.301f},
        {"feather 100: wide soft edge", 0, 100, 1.0f, 0.4f},
        {"feather 0: nearly hard", 0, 0, 1.0f, 0.004f},
        {"size +100", 100, 75, 1.4f, 0.301f},
        {"size -100", -100, 75, 0.5f, 0.301f},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Render<unsigned char> render(IntRect(0, 0, 200, 100), 50, row.size, row.feather, 10, 7);
        VignetteSettings const s = VignetteSettingsFor(render.rp);
        EXPECT_NEAR(s.feather, row.featherValue, 1e-3);
        EXPECT_NEAR(1.0f / (s.scaleX * 100.0f), row.grow, 1e-5); // half-axis 100 grown by s
        EXPECT_NEAR(1.0f / (s.scaleY * 50.0f), row.grow, 1e-5);
        EXPECT_TRUE(s.enabled);
        EXPECT_FLOAT_EQ(s.strength, 0.5f);
        EXPECT_EQ(s.cellSize, 37); // (200 + 100) / 8
        // The amplitude builds on the cell size already truncated from 37.5 to 37, which makes it
        // 1.11 here.
        EXPECT_DOUBLE_EQ(s.noiseAmplitude, 10 * 37 * 0.003);
        EXPECT_EQ(s.centre, Vector2<int>(100, 50));
    }
    Render<unsigned char> off(IntRect(0, 0, 10, 10), 0);
    EXPECT_FALSE(VignetteSettingsFor(off.rp).enabled);
}

TEST(VignetteMask, CentreIsFullScaleAndTheLayerEdgeSitsMidBand)
{
    IntRect const layer(0, 0, 40, 20);
    Render<unsigned char> r8(layer);
    Render<unsigned short> r16(layer);
    auto m8 = MaskFor(r8.rp, layer);
    auto m16 = MaskFor(r16.rp, layer);
    EXPECT_EQ(m8.image->ValueAt(20, 10), 255);
    // Full scale is 32768 for 16-bit samples, so half of it is exactly 16384, while in 8 bits
    // 127.5 is truncated to 127.
    EXPECT_EQ(m16.image->ValueAt(20, 10), 32768);
    // Left edge of the centre row: d = 1, the middle of the soft band, e = 0.5.
    EXPECT_EQ(m8.image->ValueAt(0, 10), 127);
    EXPECT_EQ(m16.image->ValueAt(0, 10), 16384);
    // Top edge of the centre column likewise.
    EXPECT_EQ(m8.image->ValueAt(20, 0), 127);
    // Without noise the ellipse is symmetric about the centre.
    for (int y = 1; y < 20; ++y)
        for (int x = 1; x < 40; ++x)
            ASSERT_EQ(m8.image->ValueAt(x, y), m8.image->ValueAt(40 - x, 20 - y));
}

// With f the feather setting, the band runs from d = 1 - f to 1 + f and t = (d - (1 - f)) / 2f.
// For size -100 the half-axis is 25, so x = 20 lies at d = 30 / 25 = 1.2; with f = 0.301, t is
// 0.501 / 0.602 = 0.832 and 1 - smoothstep = 0.075, which gives 19.
TEST(VignetteMask, FeatherSetsTheBandAndSizeTheEllipse)
{
    IntRect const layer(0, 0, 100, 100);
    struct Row
    {
        char const* name;
        int size, feather;
        int x;              // along the centre row, d = |x - 50| / (50 s)
        unsigned char mask; // trunc((1 - smoothstep) x 255)
    } const rows[] = {
        {"feather 100, d = 0.6: band starts", 0, 100, 20, 255},
        {"feather 100, d = 0.9", 0, 100, 5, 174}, // t = 0.375: 1 - 0.31641 = 0.68359
        {"feather 0, d = 0.98: still inside", 0, 0, 1, 255},
        {"size -100, 0.6 of the half-width is 1.2 of the ellipse", -100, 75, 20, 19},
        {"size -100, ellipse edge", -100, 75, 25, 127},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Render<unsigned char> render(layer, 100, row.size, row.feather);
        // A tile of one row through the centre leaves no vertical distance, so d depends on x
        // alone. The mask is addressed in layer coordinates, hence row 50 and not 0.
        auto mask = MaskFor(render.rp, IntRect(0, 50, 100, 51));
        EXPECT_NEAR(mask.image->ValueAt(row.x, 50), row.mask, 1);
    }
    // A nearly hard edge: the samples just outside the ellipse are 0.
    Render<unsigned char> hard(layer, 100, 0, 0);
    auto mask = MaskFor(hard.rp, IntRect(0, 0, 100, 100));
    // Here d = 47 x sqrt(2) / 50 = 1.33, past the end of the band at 1.004.
    EXPECT_EQ(mask.image->ValueAt(3, 3), 0);
    EXPECT_EQ(mask.image->ValueAt(50, 50), 255);
}

TEST(VignetteMask, TilesJoinWithoutSeamsAndTheSeedMovesTheEdge)
{
    IntRect const layer(0, 0, 64, 48);
    Render<unsigned char> render(layer, 100, 0, 20, 100, 5);
    auto whole = MaskFor(render.rp, layer);
    // The comparison is exact: distance and noise must depend on a pixel's place in the layer, not
    // in its tile. Noise that started afresh at each tile's corner would break the edge where
    // tiles meet.
    for (IntRect const& tile : layer.DivideIntoSquares(6))
    {
        auto part = MaskFor(render.rp, tile);
        for (int y = tile.y0; y < tile.y1; ++y)
            for (int x = tile.x0; x < tile.x1; ++x)
                ASSERT_EQ(part.image->ValueAt(x, y), whole.image->ValueAt(x, y));
    }
    auto again = MaskFor(render.rp, layer);
    EXPECT_EQ(testimg::AllSamples(*again.image), testimg::AllSamples(*whole.image));

    Render<unsigned char> reseeded(layer, 100, 0, 20, 100, 6);
    EXPECT_NE(testimg::AllSamples(*MaskFor(reseeded.rp, layer).image), testimg::AllSamples(*whole.image));
    // Distortion 0 brings the noise amplitude to 0, which leaves the plain ellipse; the difference
    // shows that the noise did move the edge in the first mask.
    Render<unsigned char> straight(layer, 100, 0, 20, 0, 5);
    EXPECT_NE(testimg::AllSamples(*MaskFor(straight.rp, layer).image), testimg::AllSamples(*whole.image));
    // The noise moves the edge by at most its amplitude (100 x 14 x 0.003 = 4.2 pixels): the
    // centre stays untouched.
    EXPECT_EQ(whole.image->ValueAt(32, 24), 255);
}

TEST(VignetteMask, NarrowAndEmptyLayersStillGiveAValueForEveryPixel)
{
    for (IntRect const layer : {IntRect(0, 0, 1, 30), IntRect(0, 0, 0, 30)})
    {
        SCOPED_TRACE(layer.Width());
        Render<unsigned short> render(layer);
        // Only layerRect is widened, the other rectangles stay narrow. If the ellipse came from
        // layerRect, pixel (0, 15) would lie at d = 50 / 50 = 1 and hold 16384 instead of the full
        // 32768 expected below.
        render.rp.layerRect = IntRect(0, 0, 100, 30);
        IntRect const tile(0, 0, 3, 30);
        auto mask = MaskFor(render.rp, tile);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 3; ++x)
                ASSERT_LE(mask.image->ValueAt(x, y), 32768);
        // The layer of width 0 has no pixel of its own to expect a value at, so for it only the
        // range is checked.
        if (layer.Width() == 1)
        {
            EXPECT_EQ(mask.image->ValueAt(0, 15), 32768);
        }
    }
}

TEST(VignetteMask, CreateReplacesTheMaskAndMakeNeedsOne)
{
    VignetteMask<unsigned char> mask;
    EXPECT_FALSE(mask.image);
    EXPECT_EQ(mask.rect, IntRect());
    CreateVignetteMask(mask, IntRect(2, 3, 6, 5));
    auto const first = mask.image;
    EXPECT_EQ(mask.rect, IntRect(2, 3, 6, 5));
    for (unsigned char v : testimg::AllSamples(*mask.image))
        EXPECT_EQ(v, 0);
    CreateVignetteMask(mask, IntRect(0, 0, 1, 1));
    // The pointers are compared, so a second call must put a new image into the mask, not clear or
    // resize the one already there.
    EXPECT_NE(mask.image, first);

    VignetteMask<unsigned char> empty;
    NoiseField<double> noise(1, false, Vector2<int>(1, 1), true, 4, 4, 0, 1);
    EXPECT_THROW(MakeVignetteMask(empty, IntRect(), noise, noise, Vector2<int>(), 1, 1, 0, 1, 0.3f, 1),
                 std::invalid_argument);
}

TEST(ApplyVignette, FadesTheBordersTowardTheColourAndSkipsAtZeroOpacity)
{
    IntRect const layer(0, 0, 30, 30);
    // Opacity below zero must act like zero: the tile keeps its samples, alpha included.
    for (int opacity : {0, -5})
    {
        Render<unsigned char> off(layer, opacity);
        auto tile = MakeImage<unsigned char>(Rgb(true), layer, 200);
        ApplyVignette(*tile, off.rp, NeverAborted(), NoProgress());
        for (unsigned char v : testimg::AllSamples(*tile))
            ASSERT_EQ(v, 200);
    }

    Render<unsigned short> on(layer, 100, 0, 0);
    SetParameter(on.map, ParamId::BKvc, QString("RGB: 255 0 0 "));
    auto tile = MakeImage<unsigned short>(Rgb(true), layer, 1000);
    ApplyVignette(*tile, on.rp, NeverAborted(), NoProgress());
    EXPECT_EQ(Get(*tile, 15, 15), (std::vector<unsigned short>{1000, 1000, 1000, 1000}));
    // The corner lies at d = 1.41, where the mask is 0, so at full opacity the colour replaces the
    // pixel: 255 in the colour text becomes 32768 in 16 bits. Alpha keeps its 1000.
    EXPECT_EQ(Get(*tile, 0, 0), (std::vector<unsigned short>{32768, 0, 0, 1000}));

    Render<unsigned char> black(layer, 50, 0, 0);
    auto half = MakeImage<unsigned char>(Rgb(), layer, 200);
    ApplyVignette(*half, black.rp, NeverAborted(), NoProgress());
    // No colour is set in this map and the fade goes to black; half opacity takes 200 to 200 x (1
    // - 0.5) = 100.
    EXPECT_EQ(Get(*half, 0, 0), (std::vector<unsigned char>{100, 100, 100}));
}

} // namespace
