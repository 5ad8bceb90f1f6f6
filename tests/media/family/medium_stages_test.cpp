// The stage family of the stroke media: stroke margins of all six media, progress weights, the
// tasks each stage makes, the render stage's record of the detail-mask texts and the analysis
// image the set-up stage asks for, and a set-up that outlives its pipeline's hold on the data.

#include "media/MediaCatalog.h"
#include "media/family/MediumFamily.h"
#include "media/family/SetupStart.h"
#include "media/paint_impasto/PaintMedium.h"
#include "render/masks/MaskLayers.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ProductParameters.h"
#include "render/pipeline/MediumFactory.h"
#include "render/pipeline/RenderStageTask.h"
#include "tests/support/TestApplication.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;

// Leaves PBm1 at "-1" when areas is a null string, so the margin then comes from the whole-image
// settings alone. A non-null string switches PBm1 to "0" and is stored under PBco. The test is
// isNull, so an empty but non-null string would count as an area. PBm2 and PBm3 stay at "-1"
// either way.
ParameterMap MarginMap(int lengthPercent = 50, QString const& areas = QString())
{
    ParameterMap map;
    SetParameter(map, FiMO, FiOP);
    SetParameter(map, PTbs, 25);
    SetParameter(map, PTma, lengthPercent);
    // "-1" is an area that does not exist; "0" one without strokes.
    SetParameter(map, PBm1, areas.isNull() ? QStringLiteral("-1") : QStringLiteral("0"));
    SetParameter(map, PBm2, QStringLiteral("-1"));
    SetParameter(map, PBm3, QStringLiteral("-1"));
    if (!areas.isNull())
        SetParameter(map, PBco, areas);
    return map;
}

/// One area that holds one override.
QString OneArea(int id, int value)
{
    // The override's id comes before its value: the first arg call fills %1 and the second %2, so
    // a value of -150 ends the text as "1 -150".
    return QStringLiteral("1 0 1 %1 1 %2").arg(id).arg(value);
}

// Keeps only a pointer to the map, so the map must be a named object that outlives the request; a
// temporary would leave it dangling. With all rectangles equal and a pixel scale of 1, one layer
// pixel is one render pixel. The output image stays unset, which the task tests use as their empty
// case.
template <class T> RenderParameters<T> Request(IntRect const& layer, ParameterMap const& map)
{
    RenderParameters<T> r;
    r.layerRect = r.selectionRect = r.imageRect = r.hostLayerRect = r.scaledLayerRect = layer;
    r.outputRect = r.scaledSelectionRect = layer;
    r.parameters = &map;
    r.pixelScale = 1.0;
    return r;
}

IntRect const k1000(0, 0, 1000, 1000);

TEST(MediumStrokeMargin, TheSixMediaAtTheirDefaultsOnA1000PixelSquare)
{
    struct Case
    {
        char const* name;
        // One signature for all six media lets the table call them alike. It is fixed to 8-bit
        // requests, so the 16-bit instantiation is called separately after the loop.
        float (*margin)(ParameterMap const&, RenderParameters<unsigned char> const&, bool);
        int length;
        QString areas;
        float expected;
    };
    // The Paint rows fit a length factor of 0.1 + 0.9 x length: 0.1 at 0 %, 0.55 at 50 %, 0.775 at
    // 75 % and 1 at 100 %. The reach of 15.9375 render pixels times 3 is 47.8125, and 47.8125 x
    // 0.55 gives the default 26.296875, x 0.1 gives 4.78125. BEsi 100 doubles the default to
    // 52.59375, and 250 gives no more than that. An area can only raise the result here: the
    // larger of its reach and the whole image's wins.
    Case const cases[] = {
        {"Paint", &PaintStrokeMargin<unsigned char>, 50, QString(), 26.296875f},
        {"Paint, PTma 0", &PaintStrokeMargin<unsigned char>, 0, QString(), 4.78125f},
        {"Impasto", &ImpastoStrokeMargin<unsigned char>, 50, QString(), 24.54375f},
        {"Pastel", &PastelStrokeMargin<unsigned char>, 50, QString(), 21.0375f},
        {"Pointillism", &PointillismStrokeMargin<unsigned char>, 50, QString(), 44.625f},
        {"ColorPencil", &ColorPencilStrokeMargin<unsigned char>, 50, QString(), 10.2f},
        {"Sketch", &SketchStrokeMargin<unsigned char>, 50, QString(), 12.24f},
        // L = 75: the area's reach 7.96875 x 2 analysis-to-render times f(0.75) = 0.775, x 3.
        {"Paint, area BEbl 50", &PaintStrokeMargin<unsigned char>, 50, OneArea(BEbl, 50), 37.0546875f},
        {"Paint, area BEsi 100", &PaintStrokeMargin<unsigned char>, 50, OneArea(BEsi, 100), 52.59375f},
        {"Paint, area BEsi 250 as 100", &PaintStrokeMargin<unsigned char>, 50, OneArea(BEsi, 250), 52.59375f},
        // The smallest brush alone: 5 x 2 x 0.55 is below the whole image's reach.
        {"Paint, area BEsi -150", &PaintStrokeMargin<unsigned char>, 50, OneArea(BEsi, -150), 26.296875f},
        // f(1) = 1 on the area's 15.9375 render pixels.
        {"Paint, area BEbl 100", &PaintStrokeMargin<unsigned char>, 50, OneArea(BEbl, 100), 47.8125f},
        {"ColorPencil, area BEsi 100", &ColorPencilStrokeMargin<unsigned char>, 50, OneArea(BEsi, 100),
         20.4f},
    };
    for (Case const& c : cases)
    {
        ParameterMap const map = MarginMap(c.length, c.areas);
        auto const request = Request<unsigned char>(k1000, map);
        EXPECT_FLOAT_EQ(c.margin(map, request, true), c.expected) << c.name;
    }
    // Same for the 16-bit pipeline, and the canvas switch changes nothing of the size.
    ParameterMap const map = MarginMap();
    auto const request16 = Request<unsigned short>(k1000, map);
    EXPECT_FLOAT_EQ(PaintStrokeMargin(map, request16, false), 26.296875f);
}

TEST(MediumStrokeMargin, HalfTheRenderScaleHalvesTheMargin)
{
    ParameterMap const map = MarginMap(50, OneArea(BEbl, 50));
    auto request = Request<unsigned char>(k1000, map);
    // Only the scale changes while the rectangles stay at 1000 pixels, so the expected 18.52734375
    // comes from the division by pixelScale alone. The map holds an area, so the area's reach has
    // to be scaled too.
    request.pixelScale = 2.0;
    EXPECT_FLOAT_EQ(PaintStrokeMargin(map, request, true), 37.0546875f / 2.0f);
}

TEST(MediumFamily, AnalysisToRenderRatioIsAFloatingPointRatio)
{
    BrushScaleContext context;
    context.imageRect = IntRect(0, 0, 1001, 700);
    context.analysisRect = IntRect(0, 0, 500, 350);
    // 1001 / 500 is 2.002, where an integer division would give 2. The heights give exactly 2, so
    // the result also shows that the widths count. The second argument divides the ratio: 2.002 /
    // 2 is 1.001.
    EXPECT_FLOAT_EQ(AnalysisToRenderRatio(context, 1.0), 2.002f);
    EXPECT_FLOAT_EQ(AnalysisToRenderRatio(context, 2.0), 1.001f);
}

template <class T> class MediumStagesTest : public ::testing::Test
{
protected:
    // The media must be registered before Configure, which looks up the medium named by FiMO. The
    // asserts are fatal, and googletest skips the test body after a fatal failure here, so the
    // stage accessors never index a list of the wrong length.
    void SetUp() override
    {
        testapp::ClearSettings();
        ASSERT_TRUE(RegisterAllMedia());
        map_ = MarginMap();
        ASSERT_EQ(pipeline_.Configure(map_), JzResult::kSuccess);
        ASSERT_EQ(pipeline_.stages.size(), 3u);
    }

    // The request points at the fixture's own map_, so a later SetParameter on map_ is seen by a
    // request made earlier. The layer stays the 1000-pixel square while the image covers only the
    // block, as when one block of a larger picture is rendered.
    RenderParameters<T> RequestWithOutput(IntRect const& block)
    {
        auto r = Request<T>(k1000, map_);
        r.outputImage = std::make_shared<Image<T>>(PixelOrganization(ColorSpace::RGB, 3, true), block);
        return r;
    }

    // The order of the stages is fixed: set-up, masking, render. The three accessors rely on it,
    // and the first typed test pins it by casting each one to its concrete type.
    RenderStage<T>& SetupStage() { return *pipeline_.stages[0]; }
    RenderStage<T>& Masking() { return *pipeline_.stages[1]; }
    RenderStage<T>& Render() { return *pipeline_.stages[2]; }

    ParameterMap map_;
    BrushfoldRenderPipeline<T> pipeline_{nullptr};
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(MediumStagesTest, SampleTypes);

TYPED_TEST(MediumStagesTest, TheMediumTableBuildsPaintDataAndItsThreeStages)
{
    using T = TypeParam;
    EXPECT_TRUE(IsMediumRegistered(FiOP));
    EXPECT_NE(std::dynamic_pointer_cast<PaintPipelineData<T>>(this->pipeline_.GetPipelineData()), nullptr);
    // The extra parentheses are needed: the comma between the template arguments would otherwise
    // split the macro's arguments.
    EXPECT_NE((dynamic_cast<SetupMediumRenderStage<T, PaintMedium>*>(&this->SetupStage())), nullptr);
    EXPECT_NE((dynamic_cast<MediumMaskingStage<T, PaintMedium>*>(&this->Masking())), nullptr);
    EXPECT_NE((dynamic_cast<MediumRenderStage<T, PaintMedium>*>(&this->Render())), nullptr);
}

TYPED_TEST(MediumStagesTest, ProgressWeightsFollowTheBlockArea)
{
    struct Case
    {
        IntRect area;
        double setup;
    };
    // The set-up's share falls from 0.3 to 0.1125 as the block grows from 500 to 1000 pixels a
    // side, and an empty block gets the small block's share instead of a division by zero or a
    // weight of 0. Masking counts for nothing, so the render stage takes the rest (0.8875 for the
    // large block) and the three always add up to 1.
    for (Case const& c :
         {Case{IntRect(0, 0, 500, 500), 0.3}, Case{IntRect(0, 0, 1000, 1000), 0.1125}, Case{IntRect(), 0.3}})
    {
        EXPECT_DOUBLE_EQ(this->SetupStage().GetProgressWeight(c.area), c.setup);
        EXPECT_DOUBLE_EQ(this->Masking().GetProgressWeight(c.area), 0.0);
        EXPECT_DOUBLE_EQ(this->Render().GetProgressWeight(c.area), 1.0 - c.setup);
    }
}

TYPED_TEST(MediumStagesTest, TaskCountsAndTiles)
{
    using T = TypeParam;
    // The block lies far enough inside the layer that growing it by the margin meets no edge, so
    // the expected rectangles need no clipping.
    IntRect const block(100, 200, 420, 380);
    auto const request = this->RequestWithOutput(block);
    int const margin = 27; // ceil(26.296875)

    // The set-up is one task whatever count is asked for.
    for (int count : {1, 2, 8})
        EXPECT_EQ(this->SetupStage().CreateTasks(count, request).size(), 1u) << count;

    auto const masking = this->Masking().CreateTasks(1, request);
    ASSERT_EQ(masking.size(), 1u);
    auto const* maskTask = dynamic_cast<MaskingStageTask<T>*>(masking[0].get());
    ASSERT_NE(maskTask, nullptr);
    // Masking covers what the strokes can reach, not just the block: with a margin of 27 the tile
    // runs from (73, 173) to (447, 407). The render task below keeps to the block itself.
    EXPECT_EQ(maskTask->tile, block.Expanded(margin));

    auto const render = this->Render().CreateTasks(1, request);
    ASSERT_EQ(render.size(), 1u);
    auto const* renderTask = dynamic_cast<PaintRenderStageTask<T>*>(render[0].get());
    ASSERT_NE(renderTask, nullptr);
    EXPECT_EQ(renderTask->tile, block);

    IntRect source;
    this->Render().GetSourceRect(block, block, request, Vector2<int>(1000, 1000), source);
    EXPECT_EQ(source, block.Expanded(margin));
    // The rectangle still holds the render stage's result here, so finding it empty afterwards
    // shows that the call clears it and does not merely leave it untouched.
    this->SetupStage().GetSourceRect(block, block, request, Vector2<int>(1000, 1000), source);
    EXPECT_TRUE(source.IsEmpty());
    this->Masking().GetSourceRect(block, block, request, Vector2<int>(1000, 1000), source);
    EXPECT_TRUE(source.IsEmpty());

    // Several tiles: every render task writes through a view of the block.
    Image<T>& out = *request.outputImage;
    auto const tasks = this->Render().CreateTasks(4, request);
    ASSERT_EQ(tasks.size(), 4u);
    long long covered = 0;
    for (auto const& task : tasks)
    {
        auto const* t = dynamic_cast<PaintRenderStageTask<T>*>(task.get());
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->tileImage);
        Image<T> const& view = *t->tileImage;
        EXPECT_EQ(view.bounds(), t->tile);
        // The tile image borrows the block's memory: its first pixel is the block's pixel at the
        // tile's corner, and it steps by the block's row length, not by the tile's width. The
        // output image must therefore outlive the tasks.
        EXPECT_FALSE(view.buffer.ownsData);
        EXPECT_EQ(view.data(), out.PixelAddress(t->tile.x0, t->tile.y0));
        EXPECT_EQ(view.buffer.rowBytes, out.buffer.rowBytes);
        EXPECT_EQ(view.organization, out.organization);
        covered += static_cast<long long>(t->tile.Width()) * t->tile.Height();
    }
    // The four tile areas add up to 320 x 180 = 57600 pixels.
    EXPECT_EQ(covered, static_cast<long long>(block.Width()) * block.Height());

    // No output image: no render task, and no masking task.
    auto empty = Request<T>(k1000, this->map_);
    // Request leaves outputImage null, and both stages answer with an empty list even though four
    // tasks were asked for.
    EXPECT_TRUE(this->Render().CreateTasks(4, empty).empty());
    EXPECT_TRUE(this->Masking().CreateTasks(4, empty).empty());
}

TYPED_TEST(MediumStagesTest, OnlyTheRenderStageRecordsTheStrokeTexts)
{
    QString const strokes = QStringLiteral("1 5 0 100 1 0.5 0.5");
    SetParameter(this->map_, PBm2, strokes);
    auto request = this->RequestWithOutput(IntRect(0, 0, 64, 64));
    request.maskPass = 1;
    auto const data = this->pipeline_.GetPipelineData();

    // The order matters: the render stage comes last, so that the slot can be seen still empty
    // after the other two. The returned tasks are dropped unrun, since the text is recorded while
    // the tasks are made.
    this->SetupStage().CreateTasks(2, request);
    this->Masking().CreateTasks(2, request);
    EXPECT_TRUE(data->GetMaskText(1, 1).isEmpty());

    this->Render().CreateTasks(2, request);
    // The text set under PBm2 is found at index 1, in the slot of the request's maskPass 1; the
    // slot of pass 0 stays empty.
    EXPECT_EQ(data->GetMaskText(1, 1), strokes);
    EXPECT_TRUE(data->GetMaskText(1, 0).isEmpty()) << "another pass kind's slot";
}

TYPED_TEST(MediumStagesTest, TheAnalysisImageIsAllocatedOnceAndIsEightBit)
{
    using T = TypeParam;
    auto const request = this->RequestWithOutput(IntRect(0, 0, 64, 64));
    PixelOrganization const host(ColorSpace::RGB, 3, true, true, false);
    // The returned pointer refers to the buffer inside the pipeline data, which keeps ownership.
    // For the 1000-pixel layer the image is 500 pixels a side, with one byte per channel for the
    // 16-bit pipeline too.
    JzImageBuffer* const buffer = this->SetupStage().PrepareAnalysisImage(host, request);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->bounds, IntRect(0, 0, 500, 500));
    EXPECT_EQ(buffer->bytesPerChannel, 1);
    EXPECT_EQ(buffer->channels, 4);
    EXPECT_EQ(buffer->rowBytes % 4, 0);
    auto const data = std::dynamic_pointer_cast<PaintPipelineData<T>>(this->pipeline_.GetPipelineData());
    ASSERT_TRUE(data->analysisSource);
    EXPECT_EQ(&data->analysisSource->buffer, buffer);
    EXPECT_EQ(data->analysisSource->organization.alphaLast, 0);

    auto const* kept = data->analysisSource.get();
    // The second call returns null and leaves the existing image in place, so a caller must take
    // null from this stage as nothing to fill, not as a failure.
    EXPECT_EQ(this->SetupStage().PrepareAnalysisImage(host, request), nullptr);
    EXPECT_EQ(data->analysisSource.get(), kept);
    EXPECT_EQ(this->Masking().PrepareAnalysisImage(host, request), nullptr);
    EXPECT_EQ(this->Render().PrepareAnalysisImage(host, request), nullptr);
}

TYPED_TEST(MediumStagesTest, MapsAreTakenWithinTheRegisteredRanges)
{
    // Maps that bypass the setting-file readers: a brush of 5000 % and an area size of -1000 %.
    RegisterProductParameters();
    ParameterMap wild = this->map_;
    SetParameter(wild, PTbs, 5000);
    SetParameter(wild, PBm1, QStringLiteral("0"));
    SetParameter(wild, PBco, OneArea(BEsi, -1000));
    // Brings both kinds of value into range: the plain parameter goes from 5000 to 100, and the
    // override inside the area's text from -1000 to -100.
    ParameterMap const accepted = MediumParameterMap(wild);
    EXPECT_EQ(GetIntParameter(accepted, PTbs), 100);
    MaskLayers areas;
    areas.FromParameters(accepted);
    ASSERT_EQ(areas.Count(), 1);
    EXPECT_EQ(GetIntParameter(areas.Parameters(0)->values, BEsi), -100);

    // The same map with the limits written in directly. Equal source rectangles then show that the
    // render stage limits the values itself, as it is handed the raw map.
    ParameterMap tame = wild;
    SetParameter(tame, PTbs, 100);
    SetParameter(tame, PBco, OneArea(BEsi, -100));
    IntRect const block(0, 0, 64, 64);
    IntRect fromWild, fromTame;
    auto request = this->RequestWithOutput(block);
    request.parameters = &wild;
    this->Render().GetSourceRect(block, block, request, Vector2<int>(1000, 1000), fromWild);
    request.parameters = &tame;
    this->Render().GetSourceRect(block, block, request, Vector2<int>(1000, 1000), fromTame);
    EXPECT_EQ(fromWild, fromTame);
    // Guards the comparison above: if both margins were zero, the two rectangles would be equal
    // without proving anything.
    EXPECT_NE(fromTame, block);
}

/// Oil's data, which tells on its way out whether the set-up cache already held a map: the
/// last thing a set-up does is store its map, and it must do so while the data is still alive.
bool probedCacheHeldMap = false;
// These are globals because the object can no longer be asked once it has gone; they also persist
// from one sample type's run to the next.
int probedDataGone = 0;
template <class T> class ProbedPaintData : public PaintPipelineData<T>
{
public:
    ~ProbedPaintData() override
    {
        // The body of a derived destructor runs before the base class's members are destroyed, so
        // the cache can still be read here.
        probedCacheHeldMap = !this->setupCache.IsEmpty();
        ++probedDataGone;
    }
};

struct ProbedPaintMedium : PaintMedium
{
    template <class T> using Data = ProbedPaintData<T>;
};

int const kProbedMedium = FourCharId("FiZp");

// Takes over Paint's registered factory and swaps only the creation of the data, so the stages are
// Paint's own. Paint must already be registered, as SetUp sees to. The check is a non-fatal EXPECT
// because a fatal one cannot be used in a function that returns a value.
template <class T> MediumFactory<T> ProbedPaintFactory()
{
    MediumFactory<T> f;
    EXPECT_TRUE(FindMediumFactory<T>(FiOP, f));
    f.createPipelineData = []() -> std::shared_ptr<BrushfoldPipelineData<T>>
    { return std::make_shared<ProbedPaintData<T>>(); };
    return f;
}

TYPED_TEST(MediumStagesTest, ASetUpHoldingTheLastReferenceStoresItsMapBeforeTheDataGoes)
{
    using T = TypeParam;
    // The test runs once per sample type in the same process, and one registration supplies both
    // factories, so the second run finds the medium already there.
    if (!IsMediumRegistered(kProbedMedium))
    {
        ASSERT_TRUE(RegisterMedium(kProbedMedium, ProbedPaintFactory<unsigned char>(),
                                   ProbedPaintFactory<unsigned short>()));
    }
    SetParameter(this->map_, FiMO, kProbedMedium);
    ASSERT_EQ(this->pipeline_.Configure(this->map_), JzResult::kSuccess);
    auto request = this->RequestWithOutput(IntRect(0, 0, 64, 64));
    request.abortTester = &NeverAborted();
    auto const tasks = this->SetupStage().CreateTasks(1, request);
    ASSERT_EQ(tasks.size(), 1u);
    auto& task = dynamic_cast<RenderStageTask<T>&>(*tasks[0]);
    // The first sample type's run leaves the count at 1; without this reset the second would fail
    // its check for 0.
    probedDataGone = 0;
    probedCacheHeldMap = false;
    {
        // The inner scope decides when the set-up ends: leaving it destroys start, which stores
        // the map and then gives up the last reference to the data. The checks after the scope
        // depend on that having happened.
        MediumSetupStart<ProbedPaintMedium, T> start(task, nullptr, "probed set-up");
        ASSERT_TRUE(start.Rebuild());
        // A preview that moved on to other settings lets the pipeline's data go while its last
        // set-up still runs.
        this->pipeline_.Reset(true);
        ASSERT_EQ(probedDataGone, 0) << "the set-up holds the data";
    }
    // Exactly 1 also shows that neither the task list nor the request, both still alive here,
    // keeps the data.
    EXPECT_EQ(probedDataGone, 1);
    EXPECT_TRUE(probedCacheHeldMap) << "the map was stored after the data had gone";
}

TEST(MediumPipelineData, StartsEmpty)
{
    PaintPipelineData<unsigned short> paint;
    EXPECT_FALSE(paint.strokeRenderer);
    EXPECT_FALSE(paint.scaledPaperTexture);
    EXPECT_EQ(paint.paperTextureScale, 0.0);
    EXPECT_FALSE(paint.analysisSource);
    EXPECT_TRUE(paint.setupCache.IsEmpty());
    PencilSketchPipelineData<unsigned char> sketch;
    EXPECT_FALSE(sketch.brushTextures);
    // The sketch data declares a brushTextures of its own that hides the base class's member, so
    // the base's one needs the qualified name. Both must start empty.
    EXPECT_FALSE(sketch.BrushfoldPipelineData<unsigned char>::brushTextures);
}

} // namespace
