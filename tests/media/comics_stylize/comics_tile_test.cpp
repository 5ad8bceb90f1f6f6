// The comics render task and stroke pass: through one block of the medium harness (white paper in
// black and white, the photograph's transparency, grey and alpha-first photographs, masked areas
// replacing the whole image's ink) and called directly (narrow work images, transparent pixels).

#include "imaging/core/ProgressUpdateSink.h"
#include "media/MediaCatalog.h"
#include "media/comics_stylize/ComicsMedium.h"
#include "media/comics_stylize/ComicsStrokeRenderer.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace
{

using namespace ParamId;

template <class T> class ComicsTileTest : public ::testing::Test
{
protected:
    static constexpr int kBytes = static_cast<int>(sizeof(T));
    static constexpr int kFull = sizeof(T) == 1 ? 255 : 32768;

    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
    }

    std::unique_ptr<harness::BlockRunner<T>> Runner(harness::PhotoLayout const& layout = {}, int w = 96,
                                                    int h = 72)
    {
        auto runner = std::make_unique<harness::BlockRunner<T>>(harness::MakePhoto(w, h, kBytes, layout),
                                                                layout.Organization());
        runner->parameters = harness::DefaultParameters(FiCO);
        runner->taskCount = 2;
        return runner;
    }

    /// Pixels whose first colour sample is below half of full.
    static int Inked(Image<T> const& image)
    {
        IntRect const r = image.bounds();
        int const c = image.organization.ColorStart();
        int n = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                n += image.PixelAddress(x, y)[c] < kFull / 2;
        return n;
    }

    /// Black and white with nothing but what the test adds: no dots, no lines, no shading.
    static void Plain(ParameterMap& map)
    {
        SetParameter(map, COsm, CObm);
        SetParameter(map, PTth, 0);
        SetParameter(map, PTet, 0);
        SetParameter(map, STtr, 0);
        SetParameter(map, CVpt, CVp0);
        SetParameter(map, Brgh, 0);
    }

    /// One masked area over the whole layer with the given overrides.
    static void AddWholeArea(ParameterMap& map, ParameterMap const& overrides)
    {
        MaskLayers areas;
        ASSERT_EQ(areas.AddLayer(overrides), 0);
        BrushMask strokes;
        auto stroke = std::make_shared<MaskBrushStroke>(1.0f, 0.0f, 1.0f);
        stroke->points = {QPointF(0.0, 0.25), QPointF(1.0, 0.25), QPointF(1.0, 0.75), QPointF(0.0, 0.75)};
        strokes.strokes.push_back(stroke);
        ASSERT_TRUE(areas.SetLayerStrokes(0, strokes.ToText()));
        SetParameter(map, PBco, areas.ToText());
        SetParameter(map, PBm1, strokes.ToText());
    }

    harness::FixtureTextures textures_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(ComicsTileTest, SampleTypes);

TYPED_TEST(ComicsTileTest, BlackAndWhiteWithoutDotsLinesOrShadingIsWhitePaper)
{
    auto runner = this->Runner();
    this->Plain(runner->parameters);
    ASSERT_EQ(runner->Run(), JzResult::kSuccess);
    Image<TypeParam> const& out = *runner->output;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(out.PixelAddress(x, y)[c], this->kFull) << x << ", " << y << ", " << c;
}

TYPED_TEST(ComicsTileTest, BothModesInkThePhotograph)
{
    for (int mode : {COcm, CObm})
    {
        SCOPED_TRACE(mode == COcm ? "colour" : "black and white");
        auto runner = this->Runner();
        SetParameter(runner->parameters, COsm, mode);
        ASSERT_EQ(runner->Run(), JzResult::kSuccess);
        int const inked = this->Inked(*runner->output);
        EXPECT_GT(inked, 100);
        EXPECT_LT(inked, 96 * 72 * 3 / 4);
    }
}

TYPED_TEST(ComicsTileTest, PreservingTransparencyKeepsTheHole)
{
    for (int mode : {COcm, CObm})
    {
        auto runner = this->Runner();
        SetParameter(runner->parameters, COsm, mode);
        SetParameter(runner->parameters, CVpr, true);
        ASSERT_EQ(runner->Run(), JzResult::kSuccess);
        // The photograph's hole: centre 0.78 of each side.
        int const hx = 75;
        int const hy = 56;
        EXPECT_EQ(runner->output->PixelAddress(hx, hy)[3], 0);
        EXPECT_EQ(runner->output->PixelAddress(5, 5)[3], this->kFull);

        SetParameter(runner->parameters, CVpr, false);
        ASSERT_EQ(runner->Run(), JzResult::kSuccess);
        EXPECT_EQ(runner->output->PixelAddress(hx, hy)[3], this->kFull) << "without 'CVpr': opaque";
    }
}

TYPED_TEST(ComicsTileTest, GreyAndAlphaFirstPhotographsRender)
{
    // Grey photographs get one screen; alpha first or last is read where it is. The sanitizer
    // build runs this too: nothing may be read past a pixel.
    struct Case
    {
        char const* name;
        bool grey;
        bool alphaLast;
    };
    for (Case const c : {Case{"grey, alpha last", true, true}, Case{"grey, alpha first", true, false},
                         Case{"RGB, alpha first", false, false}})
        for (int mode : {COcm, CObm})
        {
            SCOPED_TRACE(std::string(c.name) + (mode == COcm ? ", colour" : ", black and white"));
            harness::PhotoLayout layout;
            layout.grey = c.grey;
            layout.alphaLast = c.alphaLast;
            auto runner = this->Runner(layout);
            runner->taskCount = 3;
            SetParameter(runner->parameters, COsm, mode);
            ASSERT_EQ(runner->Run(), JzResult::kSuccess);
            Image<TypeParam> const& out = *runner->output;
            int const inked = this->Inked(out);
            EXPECT_GT(inked, 100);
            EXPECT_LT(inked, 96 * 72 * 3 / 4);
            int const a = layout.Organization().AlphaIndex();
            EXPECT_EQ(out.PixelAddress(5, 5)[a], this->kFull);
        }
}

TYPED_TEST(ComicsTileTest, AnAreaDrawsItsOwnInkInPlaceOfTheWholeImages)
{
    // No whole-image lines ('PTet' 0), yet the area draws its own at the base level.
    harness::PhotoLayout const layout;
    auto plain = this->Runner(layout, 240, 180);
    this->Plain(plain->parameters);
    auto lines = this->Runner(layout, 240, 180);
    this->Plain(lines->parameters);
    this->AddWholeArea(lines->parameters, ParameterMap());
    ASSERT_EQ(lines->Run(), JzResult::kSuccess);
    EXPECT_GT(this->Inked(*lines->output), 20) << "the area's threshold lines";

    // Solid shading of the whole image is cleared under the area, whose own shading is none.
    SetParameter(plain->parameters, STtr, 100);
    ASSERT_EQ(plain->Run(), JzResult::kSuccess);
    int const shaded = this->Inked(*plain->output);
    EXPECT_GT(shaded, 500);
    auto replaced = this->Runner(layout, 240, 180);
    replaced->parameters = plain->parameters;
    ParameterMap overrides;
    overrides.insert(BEco, -100);
    this->AddWholeArea(replaced->parameters, overrides);
    ASSERT_EQ(replaced->Run(), JzResult::kSuccess);
    int const under = this->Inked(*replaced->output);
    EXPECT_LT(under, shaded / 2);
    EXPECT_GT(under, 20);
}

/// Four shading sets of flat textures, as the set-up loads them.
std::shared_ptr<TextureList> FlatTextures()
{
    auto list = std::make_shared<TextureList>(4, 2);
    PixelOrganization const o(ColorSpace::Gray, 1, true, true, true);
    for (auto& set : list->sets)
        for (size_t g = 0; g < 2; ++g)
            for (size_t k = 0; k < (g == 0 ? 3u : 1u); ++k)
            {
                auto t = std::make_shared<Image<unsigned char>>(o, IntRect(0, 0, 8, 8));
                t->Fill(static_cast<unsigned char>(g == 0 ? 40 : 120), t->bounds());
                set->groups[g].push_back(t);
            }
    return list;
}

TYPED_TEST(ComicsTileTest, TheStrokePassLeavesNarrowWorkImagesAndTheAlphaAlone)
{
    using Renderer = ComicsStrokeRenderer<TypeParam, unsigned char>;
    int const full = this->kFull;
    Renderer renderer;
    renderer.textures = FlatTextures();
    ComicsPipelineData<TypeParam> data;
    ParameterMap map = harness::DefaultParameters(FiCO);
    SetParameter(map, STtr, 100);
    // No halftone: what is left is the ink, which changes colour samples only.
    SetParameter(map, PTth, 0);
    RenderParameters<TypeParam> request;
    request.parameters = &map;
    request.layerRect = request.scaledLayerRect = IntRect(0, 0, 40, 40);
    request.pixelScale = 1.0;
    BrushScaleContext const context = ComputeMediumScale(ComicsConstants(), map, request, true);
    PixelOrganization const o(ColorSpace::RGB, 3, true, true, true);

    for (IntRect const r : {IntRect(0, 0, 2, 30), IntRect(5, 5, 35, 7)})
    {
        Image<TypeParam> work(o, r);
        work.Fill(static_cast<TypeParam>(full / 5), r);
        Image<TypeParam> source(o, r);
        source.Fill(TypeParam(0), r);
        renderer.RenderTile(request, context, work, source, data, NoProgress());
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(work.PixelAddress(x, y)[c], full / 5);
    }

    // A dark picture, inked and shaded all over, with a transparent square.
    IntRect const r(0, 0, 40, 40);
    Image<TypeParam> work(o, r);
    work.Fill(static_cast<TypeParam>(full / 5), r);
    Image<TypeParam> source(o, r);
    source.Fill(static_cast<TypeParam>(full / 10), r);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            work.PixelAddress(x, y)[3] = source.PixelAddress(x, y)[3] = static_cast<TypeParam>(full);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            work.PixelAddress(x, y)[3] = source.PixelAddress(x, y)[3] = 0;
    renderer.RenderTile(request, context, work, source, data, NoProgress());
    int darkened = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
        {
            bool const hole = x >= 10 && x < 20 && y >= 10 && y < 20;
            ASSERT_EQ(work.PixelAddress(x, y)[3], hole ? 0 : full);
            darkened += !hole && work.PixelAddress(x, y)[0] < full / 5;
        }
    EXPECT_GT(darkened, 500);

    // The ink's and the areas' rects must hold the work image: the ink is laid in over all of it.
    EXPECT_THROW(renderer.RenderTile(request, context, work, source, data, NoProgress(), r.Expanded(-1)),
                 std::invalid_argument);
    EXPECT_THROW(renderer.RenderTile(request, context, work, source, data, NoProgress(), r, r.Expanded(-1)),
                 std::invalid_argument);
}

} // namespace
