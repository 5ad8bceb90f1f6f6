// The impasto medium's tile work: the stroke pass's culling and paint pick-up, its operation sets,
// the finishing light with its gain, and the tile task through one block of the medium harness.

#include "media/paint_impasto/ImpastoMedium.h"
#include "media/paint_impasto/ImpastoStrokeRenderer.h"
#include "media/paint_impasto/PaintMedium.h"
#include "media/paint_impasto/TileFinishing.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/OperationImages.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

// Four samples per pixel with the alpha at index 3, the order in which the cases below write and
// read canvas pixels.
PixelOrganization CanvasLayout()
{
    return PixelOrganization(ColorSpace::RGB, 3, true, false, true);
}

// A single brush, uniformly dark and fully covering, so whichever texture an operation picks, the
// result is the same and no bristle pattern disturbs the probes.
std::vector<std::shared_ptr<Image<unsigned char>>> DarkBrush()
{
    auto brush = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::Gray, 1, true),
                                                        IntRect(0, 0, 8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            testimg::Set<unsigned char>(*brush, x, y, {0, 255});
    return {brush};
}

// Four evenly spaced points make one cubic segment that is a straight line: from -5 to 15 they lie
// at -5, 1.67, 8.33 and 15. The colour is pure blue, so red found on the canvas can only be paint
// that was picked up.
StrokePath Horizontal(double x0, double x1, double y)
{
    StrokePath s;
    s.width = 2.0;
    s.color = Pixel<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, false));
    s.color[0] = 0, s.color[1] = 0, s.color[2] = 200;
    for (int i = 0; i < 4; ++i)
        s.points.emplace_back(x0 + (x1 - x0) * i / 3.0, y);
    return s;
}

TEST(ImpastoStrokes, CulledByTheFirstPointAndLoadedFromTheNearestCanvasPixel)
{
    IntRect const r(0, 0, 20, 20);
    // With s = 2 the limit is 2 x 2 + 1 = 5 pixels outside the canvas: -5 reaches it and is
    // dropped, -4 is still drawn. Canvas and height are made anew for each start, so one stroke
    // leaves nothing for the next.
    for (double start : {-5.0, -4.0})
    {
        SCOPED_TRACE(start);
        auto canvas = testimg::MakeImage<unsigned char>(CanvasLayout(), r, 0);
        auto height =
            testimg::MakeImage<unsigned short>(PixelOrganization(ColorSpace::Gray, 1, true, false, true), r);
        // The pixel nearest the stroke's start holds opaque red; the rest is transparent.
        testimg::Set<unsigned char>(*canvas, 0, 10, {200, 0, 0, 255});
        std::vector<std::shared_ptr<ColorOperation<unsigned char>>> ops;
        // A dark brush with full tone weight: the picked-up paint shows wherever it covers.
        CreateImpastoOperations(*canvas, *height, ops, 20, 4.0f, 0.25, 0.5, 1.0, 1.0, 7, DarkBrush());
        DummyAbortTester never;
        RasterizeImpastoStrokes({Horizontal(start, 15.0, 10.0)}, *canvas, ops, CoordinateMapping<double>(),
                                never, 2.0f, nullptr);
        std::vector<unsigned char> const mid = testimg::Get(*canvas, 8, 10);
        if (start < -4.0)
        {
            // 2 s + 1 pixels outside: not drawn, though its body crosses the canvas.
            EXPECT_EQ(mid, (std::vector<unsigned char>{0, 0, 0, 0}));
            continue;
        }
        // Most of the 200 in the red start pixel must arrive eight pixels further on, although the
        // stroke begins outside the canvas and the pixels in between were transparent.
        EXPECT_GT(mid[0], 150);
        EXPECT_EQ(mid[1], 0);
        EXPECT_EQ(mid[2], 0) << "the stroke colour would be blue";
        // The second sample is the height's coverage: the stroke must leave relief as well as
        // colour.
        EXPECT_GT(testimg::Get(*height, 8, 10)[1], 0);
    }
}

// Two tiles of different place and size get the same seed and must get identical textures. If a
// draw depended on the tile, a stroke crossing a tile border would change its look there.
TEST(ImpastoStrokes, OperationSetsAreTheSameInEveryTile)
{
    IntRect const a(0, 0, 30, 30), b(500, 200, 540, 260);
    auto brushes = DarkBrush();
    auto make = [&](IntRect const& r)
    {
        auto canvas = std::make_shared<Image<unsigned char>>(CanvasLayout(), r);
        auto height = std::make_shared<Image<unsigned short>>(
            PixelOrganization(ColorSpace::Gray, 1, true, false, true), r);
        std::vector<std::shared_ptr<ColorOperation<unsigned char>>> ops;
        CreateImpastoOperations(*canvas, *height, ops, 20, 5.5f, 0.25, 0.75, 0.9, 0.6, 3, brushes);
        std::vector<std::vector<unsigned short>> textures;
        // The samples are copied out, so they can be compared after the canvas and height of this
        // call are gone.
        for (auto const& op : ops)
            textures.push_back(testimg::AllSamples(*op->texture));
        return textures;
    };
    auto const first = make(a);
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first, make(b));
    // The drawn opacity factor differs between operations: r is drawn per operation.
    EXPECT_NE(first.front(), first.back());
}

template <class T> class ImpastoFinishTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ImpastoFinishTest, SampleTypes);

// With no relief, the 1.1 gain is all that can alter a sample. At 8 bits 240 becomes 264 and is
// clamped to 255; at 16 bits 30000 becomes 33000 and is clamped to 32768, while 20000 becomes
// 22000 and shows the gain unclamped.
TYPED_TEST(ImpastoFinishTest, FlatReliefOnlyTheGainChangesTheColour)
{
    using T = TypeParam;
    // Full scale at 16 bits is 32768, not 65535.
    constexpr int F = sizeof(T) == 1 ? 255 : 32768;
    IntRect const r(0, 0, 3, 1);
    auto tile = testimg::MakeImage<T>(PixelOrganization(ColorSpace::RGB, 3, true), r, 0);
    for (int x = 0; x < 3; ++x)
        tile->PixelAddress(x, 0)[3] = static_cast<T>(F);
    PaintTile<T> paint(*tile, r);
    paint.ClearCanvas(nullptr);
    T const a = static_cast<T>(sizeof(T) == 1 ? 240 : 30000);
    T const b = static_cast<T>(sizeof(T) == 1 ? 0 : 20000);
    for (int x = 0; x < 3; ++x)
        testimg::Set<T>(paint.canvas, x, 0, {a, b, 0, static_cast<T>(F)});
    // The height field needs a border of one pixel around the tile; the last check passes one
    // without it and expects an exception.
    SingleChannelImage<float> field(r.Expanded(1));
    field.Fill(0.0f, field.bounds());

    ParameterMap map;
    SetParameter(map, Brgh, 0);
    SetParameter(map, INcl, 90);
    // The photograph's alpha kept, or the lit alpha (1) times the gain, clamped: F either way.
    for (bool preserve : {true, false})
    {
        SCOPED_TRACE(preserve);
        SetParameter(map, CVpr, preserve);
        // Both passes light the same canvas, so lighting must write to the tile only. Were the
        // canvas changed, the second pass would turn 22000 into 24200.
        paint.LightRelief(map, field, 1.1, nullptr, nullptr);
        std::vector<T> const out = testimg::Get(*tile, 1, 0);
        EXPECT_EQ(out[0], F) << "trunc(1.1 x sample) clamped";
        EXPECT_EQ(out[1], sizeof(T) == 1 ? 0 : 22000);
        EXPECT_EQ(out[3], F);
    }
    SingleChannelImage<float> small(r);
    EXPECT_THROW(paint.LightRelief(map, small, 1.1, nullptr, nullptr), std::invalid_argument);
}

template <class T> class ImpastoTileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterPaintImpastoMedia());
        textures_ = std::make_unique<harness::FixtureTextures>();
        runner_ = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(120, 90, sizeof(T)),
                                                            layout_.Organization());
        runner_->parameters = harness::DefaultParameters(FiIM);
    }

    // Returns a copy, so a result can be kept and compared after a later run has replaced the
    // runner's output.
    std::vector<T> Output() const { return testimg::AllSamples(*runner_->output); }

    harness::PhotoLayout layout_;
    std::unique_ptr<harness::FixtureTextures> textures_;
    std::unique_ptr<harness::BlockRunner<T>> runner_;
};
TYPED_TEST_SUITE(ImpastoTileTest, SampleTypes);

TYPED_TEST(ImpastoTileTest, WithoutListsTheTileKeepsThePhotograph)
{
    auto& runner = *this->runner_;
    // A later block's set-up prepares masks only: no textures, no renderer.
    runner.blockIndex = 1;
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The same arguments give the same synthetic photograph, so the untouched source can be made
    // again here. It has to outlive the image below, which is laid over its buffer.
    auto const photo = harness::MakePhoto(120, 90, sizeof(TypeParam));
    Image<TypeParam> const original(this->layout_.Organization(), photo->bounds,
                                    reinterpret_cast<TypeParam*>(photo->data), photo->rowBytes);
    EXPECT_EQ(this->Output(), testimg::AllSamples(original));
}

TYPED_TEST(ImpastoTileTest, FlatWithoutPaintHeightAndCanvas)
{
    auto& runner = *this->runner_;
    SetParameter(runner.parameters, CVpt, CVp0);
    // Changes only thickness and light direction between runs, so any difference in the returned
    // samples comes from these two.
    auto litFrom = [&](int thickness, int direction)
    {
        SetParameter(runner.parameters, PTth, thickness);
        SetParameter(runner.parameters, Drct, direction);
        EXPECT_EQ(runner.Run(), JzResult::kSuccess);
        return this->Output();
    };
    // A flat relief faces the light whatever its direction.
    EXPECT_EQ(litFrom(0, 30), litFrom(0, 200));
    // The counterpart that gives the line above its meaning: with thick paint the direction must
    // show, or equal pictures would also result from a light that ignores it.
    EXPECT_NE(litFrom(100, 30), litFrom(100, 200));
}

TYPED_TEST(ImpastoTileTest, StyleBeyondTheLastIsTheLast)
{
    auto& runner = *this->runner_;
    // Styles count from 0, so 3 is the last of the four.
    SetParameter(runner.parameters, PTbp, 3);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    auto const last = this->Output();
    SetParameter(runner.parameters, PTbp, 2);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    // The two last styles must differ visibly; otherwise the final comparison could not tell which
    // one was read. This run also replaces the output, so the final match cannot be left over from
    // the first.
    EXPECT_NE(this->Output(), last);
    // The registry's range stops at the last style; a map that bypasses it reads the last as well.
    SetParameter(runner.parameters, PTbp, 9);
    ASSERT_EQ(runner.Run(), JzResult::kSuccess);
    EXPECT_EQ(this->Output(), last);
}

TYPED_TEST(ImpastoTileTest, GreyAndAlphaFirstPhotographsRender)
{
    // Run under the sanitizer as well: nothing may be read past a pixel of these layouts.
    struct Case
    {
        bool grey, alpha, alphaLast;
    };
    // Grey with alpha last, colour with alpha first, and grey without alpha: pixels of two, four
    // and one samples.
    for (Case const c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, true}})
    {
        harness::PhotoLayout layout;
        layout.grey = c.grey;
        layout.alpha = c.alpha;
        layout.alphaLast = c.alphaLast;
        SCOPED_TRACE(testing::Message()
                     << "grey " << c.grey << " alpha " << c.alpha << " last " << c.alphaLast);
        // A runner of its own, since the fixture's was built for the default layout; the fixture
        // still supplies the registration and the brush textures.
        harness::BlockRunner<TypeParam> runner(harness::MakePhoto(90, 70, sizeof(TypeParam), layout),
                                               layout.Organization());
        runner.parameters = harness::DefaultParameters(FiIM);
        SetParameter(runner.parameters, CVpr, true);
        runner.taskCount = 3;
        ASSERT_EQ(runner.Run(), JzResult::kSuccess);
        auto const photo = harness::MakePhoto(90, 70, sizeof(TypeParam), layout);
        Image<TypeParam> const original(layout.Organization(), photo->bounds,
                                        reinterpret_cast<TypeParam*>(photo->data), photo->rowBytes);
        // Guards against a pass that succeeds without painting, which would satisfy the alpha
        // check below trivially.
        EXPECT_NE(testimg::AllSamples(*runner.output), testimg::AllSamples(original)) << "painted";
        if (c.alpha)
        {
            // Preserved transparency: the alpha stays where the layout puts it.
            int const a = layout.Organization().AlphaIndex();
            // Steps of 7 and 9 probe a grid of 10 by 10 pixels across the whole picture.
            for (int y = 0; y < 70; y += 7)
                for (int x = 0; x < 90; x += 9)
                    ASSERT_EQ(runner.output->PixelAddress(x, y)[a], original.PixelAddress(x, y)[a]);
        }
    }
}

} // namespace
