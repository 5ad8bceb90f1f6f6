/*
 * Tests the render pipeline from single task to whole filter. Configure() reads the medium id from
 * the parameter map, finds its factory in the medium table and builds pipeline data and three
 * stages; the stages cut a block into tasks, and ProcessTask turns what a task throws into a
 * result code. Settings, medium table and memory source outlive a single test, so tests that
 * configure a medium run in the PipelineTest fixture, which prepares all three beforehand. Many
 * checks are tables run in order, and in some of them a row starts from the state the row before
 * it left.
 */
#include "platform/memory/PhysicalMemory.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/BrushfoldPipelineData.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"
#include "render/pipeline/MediumFactory.h"
#include "render/pipeline/PipelinePreferences.h"
#include "render/pipeline/RenderStageTask.h"
#include "render/pipeline/RenderStageTaskProgress.h"
#include "render/pipeline/StageContracts.h"
#include "tests/support/FakeMedium.h"
#include "tests/support/TestApplication.h"

#include <QSettings>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace
{

using fakemedium::FakeFilter;
using fakemedium::FakePipelineData;

// A second medium made of the same classes, so that a change of medium can be seen.
constexpr int kOtherMediumId = FourCharId("FiF2");

// In MiB. InjectedMemory() is a free function without state of its own, so a test changes the
// reported memory by writing here, even between two calls.
std::uint64_t g_memoryMiB = 8192;
std::uint64_t InjectedMemory()
{
    return g_memoryMiB;
}

// The smallest map that selects a medium: FiMO is the only id set, so other parameters read as
// their defaults.
ParameterMap ParametersFor(int medium)
{
    ParameterMap map;
    SetParameter(map, ParamId::FiMO, medium);
    return map;
}

// Every test starts from an empty settings store, the fake media registered and 8 GiB of memory.
class PipelineTest : public ::testing::Test
{
protected:
    // The second id is registered with the same classes as the first, so a rebuild after switching
    // between them can only come from the id. The memory size is set again because the block edge
    // test overwrites it.
    void SetUp() override
    {
        testapp::ClearSettings();
        fakemedium::Register();
        RegisterMediumClasses<FakePipelineData, fakemedium::FakeSetupStage, fakemedium::FakeMaskingStage,
                              fakemedium::FakeRenderStage>(kOtherMediumId);
        g_memoryMiB = 8192;
        platform::SetPhysicalMemorySource(&InjectedMemory);
    }
    // The memory source is global. Left in place, it would feed the injected size to later tests
    // outside the fixture, such as the one that reads the machine's real memory.
    void TearDown() override
    {
        platform::SetPhysicalMemorySource(nullptr);
        testapp::ClearSettings();
    }

    // sync() writes the value out at this point instead of leaving it pending until the event loop
    // or the destructor gets to it.
    static void SetSetting(QString const& key, QVariant const& value)
    {
        QSettings settings;
        settings.setValue(key, value);
        settings.sync();
    }
};

// ---- Task model -------------------------------------------------------------------------------

template <class T> class ThrowingTask : public RenderStageTask<T>
{
public:
    // The base gets two null pointers, which is enough because Run() touches nothing but body_.
    // The body must hold a callable: an empty std::function would throw std::bad_function_call and
    // blur what the row is meant to test.
    explicit ThrowingTask(std::function<void()> body)
        : RenderStageTask<T>(nullptr, nullptr), body_(std::move(body))
    {
    }
    void Run() override { body_(); }

private:
    std::function<void()> body_;
};

TEST(ProcessTaskTest, MapsWhatTheTaskThrowsToResultCodes)
{
    struct Row
    {
        char const* name;
        std::function<void()> body;
        int expected;
    };
    // std::bad_alloc is a std::exception too, yet it must give -108 where runtime_error gives -1,
    // so it has to be told apart before the general case. The last two rows throw types that no
    // handler for std::exception matches; they still have to end as -1 and not leave ProcessTask.
    Row const rows[] = {
        {"returns", [] {}, 0},
        {"user abort", [] { throw RenderAbortException(); }, 1},
        {"memory exhausted", [] { throw std::bad_alloc(); }, -108},
        {"render failure", [] { throw RenderException(); }, -1},
        {"standard exception", [] { throw std::runtime_error("broken"); }, -1},
        {"an integer, not an exception", [] { throw 42; }, -1},
        {"a text, not an exception", [] { throw "broken"; }, -1},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Both pixel depths are run because ProcessTask is a template and each depth is a separate
        // instantiation.
        EXPECT_EQ(ProcessTask<unsigned char>()(std::make_shared<ThrowingTask<unsigned char>>(row.body)).code,
                  row.expected);
        EXPECT_EQ(
            ProcessTask<unsigned short>()(std::make_shared<ThrowingTask<unsigned short>>(row.body)).code,
            row.expected);
    }
    EXPECT_EQ(ProcessTask<unsigned char>()(nullptr).code, -1) << "a missing task is a failure, not a crash";
}

// Whoever reports progress from a task has to expect a null sink until SetProgressSink() has run.
// Afterwards the getter returns the very object that was set, not a copy.
TEST(TaskModelTest, NewTasksHaveNoProgressSinkUntilTheDriverSetsOne)
{
    RenderParameters<unsigned char> p;
    MaskingStageTask<unsigned char> task(nullptr, &p, IntRect(0, 0, 8, 8));
    EXPECT_EQ(task.GetProgressSink(), nullptr);
    EXPECT_EQ(task.tileImage, nullptr) << "a masking task has no tile image";
    auto sink = std::make_shared<RenderStageTaskProgress>();
    task.SetProgressSink(sink);
    EXPECT_EQ(task.GetProgressSink(), sink);
}

// ---- Stage contracts --------------------------------------------------------------------------

TEST(StageContractTest, ProgressWeightsOfSetupAndRender)
{
    struct Row
    {
        char const* name;
        IntRect area;
        double setup;
    };
    // The weight is 0.05 + 0.25 * (250000 / pixels), and 0.3 is its value at 500 x 500. For 1000 x
    // 1000 that is 0.05 + 0.25 * 0.25 = 0.1125. An empty area gives 0.3 instead of dividing by
    // zero, and 100000 x 100000 is 1e10 pixels, so the product must not be formed in a 32-bit int.
    Row const rows[] = {
        {"500 x 500", IntRect(0, 0, 500, 500), 0.3},
        {"1000 x 1000", IntRect(0, 0, 1000, 1000), 0.1125},
        {"empty", IntRect(), 0.3},
        {"4000 x 3000", IntRect(0, 0, 4000, 3000), 0.05 + 0.25 * (250000.0 / 12000000.0)},
        {"larger than an int can count", IntRect(0, 0, 100000, 100000), 0.05 + 0.25 * (250000.0 / 1e10)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(SetupStageProgressWeight(row.area), row.setup);
    }
}

// Set-up and render share the whole progress between them and masking counts for nothing: 0.3 +
// 0.0 + 0.7 at 500 x 500, 0.1125 + 0.0 + 0.8875 at 1000 x 1000. A new weight in one stage needs a
// matching change in another to keep the sum at 1.
TEST_F(PipelineTest, FakeMediumStagesWeighSetupMaskingAndRender)
{
    FakeFilter filter;
    ASSERT_EQ(filter.pipeline8.Configure(fakemedium::Parameters()).code, 0);
    auto const& stages = filter.pipeline8.stages;
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_DOUBLE_EQ(stages[0]->GetProgressWeight(IntRect(0, 0, 500, 500)), 0.3);
    EXPECT_DOUBLE_EQ(stages[1]->GetProgressWeight(IntRect(0, 0, 500, 500)), 0.0);
    EXPECT_DOUBLE_EQ(stages[2]->GetProgressWeight(IntRect(0, 0, 500, 500)), 0.7);
    EXPECT_DOUBLE_EQ(stages[0]->GetProgressWeight(IntRect(0, 0, 1000, 1000)), 0.1125);
    EXPECT_DOUBLE_EQ(stages[2]->GetProgressWeight(IntRect(0, 0, 1000, 1000)), 0.8875);
    EXPECT_DOUBLE_EQ(stages[0]->GetProgressWeight(IntRect()), 0.3);
    EXPECT_DOUBLE_EQ(stages[2]->GetProgressWeight(IntRect()), 0.7);
}

// A margin of 1.2 becomes 2 on each side, so x0 goes from 10 to 8 and x1 from 30 to 32, while a
// whole 3.0 stays 3. Negative margins and NaN leave the block as it is; a negative one must not
// shrink it.
TEST(StageContractTest, StrokeMarginIsTakenUpToTheNextWholePixel)
{
    IntRect const block(10, 20, 30, 40);
    EXPECT_EQ(GrowByStrokeMargin(block, 1.2), IntRect(8, 18, 32, 42));
    EXPECT_EQ(GrowByStrokeMargin(block, 3.0), IntRect(7, 17, 33, 43));
    EXPECT_EQ(GrowByStrokeMargin(block, 0.0), block);
    EXPECT_EQ(GrowByStrokeMargin(block, -4.0), block);
    EXPECT_EQ(GrowByStrokeMargin(block, std::nan("")), block);
}

TEST(StageContractTest, StrokeMarginStopsShortPastThePictureOnlyWhenAReachIsGiven)
{
    // A one-row picture: its tiles' margin beyond the top and bottom row is cut to the reach,
    // while inside the picture (left and right) the whole margin stays.
    IntRect const picture(0, 0, 1000, 1);
    IntRect const tile(400, 0, 500, 1);
    struct Case
    {
        char const* name;
        int reach;
        IntRect expected;
    };
    // The tile grown by 100 is (300, -100, 600, 101). The reach then limits how far it may stick
    // out of the picture: with 1, the rows -100 to 101 are cut to -1 to 2, while 300 to 600 lies
    // inside the width of 1000 and stays. A reach of -1 means no limit, which differs from 0.
    Case const cases[] = {
        {"whole margin without a reach", -1, IntRect(300, -100, 600, 101)},
        {"no row past the picture", 0, IntRect(300, 0, 600, 1)},
        {"one row past the picture", 1, IntRect(300, -1, 600, 2)},
        {"a reach beyond the margin changes nothing", 500, IntRect(300, -100, 600, 101)},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GrowByStrokeMarginWithin(tile, 100.0, picture, c.reach), c.expected);
    }
    // A tile at the picture's corner keeps its margin on the inner sides only.
    EXPECT_EQ(GrowByStrokeMarginWithin(IntRect(0, 0, 10, 10), 5.0, IntRect(0, 0, 50, 50), 1),
              IntRect(-1, -1, 15, 15));
}

// Three checks together prove an exact cover: the tiles lie inside the area, no two overlap, and
// their pixel counts add up to that of the area. Any one of them alone would let gaps or double
// work through.
TEST(StageContractTest, TaskTilesCoverTheAreaOnceAndAreNeverEmpty)
{
    struct Row
    {
        char const* name;
        IntRect area;
        int count;
    };
    Row const rows[] = {
        {"one task", IntRect(0, 0, 640, 480), 1},
        {"eight tasks", IntRect(-3, 5, 637, 485), 8},
        {"more tasks than pixels", IntRect(0, 0, 2, 2), 16},
        {"a count of 0 asks for one", IntRect(0, 0, 50, 50), 0},
        {"a thin strip", IntRect(0, 0, 1000, 3), 12},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto const tiles = DivideIntoTaskTiles(row.area, row.count);
        ASSERT_FALSE(tiles.empty());
        // The count is an upper limit, not a promise. A 2 x 2 area asked for 16 tasks has just
        // four pixels, so more than four tiles would mean empty ones; a count of 0 is treated as
        // 1.
        EXPECT_LE(tiles.size(), static_cast<size_t>(std::max(row.count, 1)));
        long long covered = 0;
        for (size_t i = 0; i < tiles.size(); ++i)
        {
            EXPECT_FALSE(tiles[i].IsEmpty());
            EXPECT_TRUE(tiles[i].EnclosedBy(row.area));
            covered += static_cast<long long>(tiles[i].Width()) * tiles[i].Height();
            for (size_t j = i + 1; j < tiles.size(); ++j)
                EXPECT_FALSE(tiles[i].Overlaps(tiles[j])) << i << " " << j;
        }
        EXPECT_EQ(covered, static_cast<long long>(row.area.Width()) * row.area.Height());
    }
    // An empty area gives no tile at all, unlike a count of 0, which still gives one.
    EXPECT_TRUE(DivideIntoTaskTiles(IntRect(), 4).empty());
    EXPECT_EQ(DivideIntoTaskTiles(IntRect(0, 0, 640, 480), 1), std::vector<IntRect>{IntRect(0, 0, 640, 480)});
}

TEST_F(PipelineTest, FakeMediumStagesKeepTheTaskContracts)
{
    FakeFilter filter;
    ASSERT_EQ(filter.pipeline8.Configure(fakemedium::Parameters()).code, 0);
    auto const& stages = filter.pipeline8.stages;
    ParameterMap const params = fakemedium::Parameters();
    RenderParameters<unsigned char> p;
    // Only the address is stored, so params has to outlive p and the CreateTasks() calls that use
    // it.
    p.parameters = &params;

    EXPECT_EQ(stages[0]->CreateTasks(8, p).size(), 1u) << "set-up: one task whatever the count";
    EXPECT_TRUE(stages[2]->CreateTasks(8, p).empty()) << "render: no task without an output image";

    // 256 x 128 pixels, placed away from the origin so that a stage mixing up picture and block
    // coordinates would be noticed.
    IntRect const block(100, 200, 356, 328);
    p.outputImage =
        std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::RGB, 3, false), block);
    auto const masking = stages[1]->CreateTasks(1, p);
    ASSERT_EQ(masking.size(), 1u);
    auto const* maskTask = dynamic_cast<MaskingStageTask<unsigned char>*>(masking[0].get());
    ASSERT_NE(maskTask, nullptr);
    EXPECT_EQ(maskTask->tile, block.Expanded(fakemedium::kMargin)) << "one task over the whole grown block";

    auto const render = stages[2]->CreateTasks(4, p);
    ASSERT_EQ(render.size(), 4u);
    for (auto const& task : render)
    {
        auto const* tileTask = dynamic_cast<TileRenderStageTask<unsigned char>*>(task.get());
        ASSERT_NE(tileTask, nullptr);
        ASSERT_NE(tileTask->tileImage, nullptr);
        EXPECT_EQ(tileTask->tileImage->bounds(), tileTask->tile);
        // Equal addresses show that both images share one buffer: what a task writes to its tile
        // is in the output block at once, with no copy back and no merging step.
        EXPECT_EQ(tileTask->tileImage->PixelAddress(tileTask->tile.x0, tileTask->tile.y0),
                  p.outputImage->PixelAddress(tileTask->tile.x0, tileTask->tile.y0))
            << "the tile image is a view into the output block";
    }

    // The set-up stage asks for no source pixels and leaves the rectangle empty. The render stage
    // needs the block plus the margin on each side, the same rectangle the masking task covers.
    IntRect source;
    stages[0]->GetSourceRect(block, IntRect(), p, Vector2<int>(1000, 1000), source);
    EXPECT_TRUE(source.IsEmpty());
    stages[2]->GetSourceRect(block, IntRect(), p, Vector2<int>(1000, 1000), source);
    EXPECT_EQ(source, block.Expanded(fakemedium::kMargin));
}

// ---- Blocks -----------------------------------------------------------------------------------

TEST(RenderPipelineTest, BaseBlocksAreAtMostAThousandPixelsBottomRowFirst)
{
    RenderPipeline<unsigned char> pipeline;
    IntRect const area(0, 0, 2500, 1200);
    auto const blocks = pipeline.GetRenderBlocks(area);
    // Rows are cut from the bottom edge and columns from the left, so what is left over falls to
    // the top and the right. The height of 1200 gives a full row from 200 to 1200 and then one of
    // 200, the width of 2500 gives 1000, 1000 and 500.
    std::vector<IntRect> const expected = {
        IntRect(0, 200, 1000, 1200), IntRect(1000, 200, 2000, 1200), IntRect(2000, 200, 2500, 1200),
        IntRect(0, 0, 1000, 200),    IntRect(1000, 0, 2000, 200),    IntRect(2000, 0, 2500, 200),
    };
    EXPECT_EQ(blocks, expected);
    // The base class accepts an empty map and builds no stages; choosing a medium is left to the
    // derived pipeline.
    EXPECT_EQ(pipeline.Configure(ParameterMap()).code, 0);
    EXPECT_TRUE(pipeline.stages.empty());
}

TEST_F(PipelineTest, BlockEdgeFollowsMemoryAndSpeed)
{
    // Edges at speed 0 / 0.5 / 1 for each memory size.
    struct Row
    {
        char const* name;
        std::uint64_t mib;
        int edges[3];
    };
    // Pixels grow with the square of the edge, so four times the memory doubles it: 2864 at 8 GiB,
    // 5728 at 32 GiB. The speed moves the memory share between the last two arguments, 0.1 and
    // 0.3; at speed 1 the share is three times as large and the edge about 1.73 times, 4960
    // against 2864. The edges are multiples of 16.
    Row const rows[] = {
        {"512 MiB", 512, {720, 1024, 1248}},   {"4 GiB", 4096, {2032, 2864, 3520}},
        {"8 GiB", 8192, {2864, 4048, 4960}},   {"16 GiB", 16384, {4048, 5728, 7024}},
        {"32 GiB", 32768, {5728, 8096, 9920}},
    };
    float const speeds[3] = {0.0f, 0.5f, 1.0f};
    for (Row const& row : rows)
    {
        g_memoryMiB = row.mib;
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(std::string(row.name) + " at speed " + std::to_string(speeds[i]));
            EXPECT_EQ(ComputeTileSize(2000, 400, speeds[i], 0.1f, 0.3f), row.edges[i]);
        }
    }
    // Small and nonsense inputs still give a usable block.
    for (std::uint64_t mib : {0ull, 1ull, 64ull, 130ull})
    {
        // With this little memory the computed edge would be too small to use, so 512 is the
        // floor.
        g_memoryMiB = mib;
        EXPECT_EQ(ComputeTileSize(2000, 400, 0.5f, 0.1f, 0.3f), 512) << mib << " MiB";
    }
    g_memoryMiB = 8192;
    // A speed of -3 gives the share 0.1 - 3 * 0.2 = -0.5.
    EXPECT_EQ(ComputeTileSize(2000, 400, -3.0f, 0.1f, 0.3f), 512) << "a negative share has no square root";
    EXPECT_EQ(ComputeTileSize(2000, 400, std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.3f), 512);
    g_memoryMiB = std::uint64_t(1) << 40; // an absurd machine
    // With this much memory the edge must still grow past the 32 GiB value and keep its step of
    // 16, not wrap around to a small or negative int.
    int const huge = ComputeTileSize(2000, 400, 1.0f, 0.1f, 0.3f);
    EXPECT_GT(huge, 9920);
    EXPECT_EQ(huge % 16, 0);
    EXPECT_EQ(GetPhysicalMemorySize(), (std::uint64_t(1) << 40) * 1048576u);
}

TEST_F(PipelineTest, ProductBlocksFollowTheSpeedPreferenceInDivideIntoBlocksOrder)
{
    FakeFilter filter;
    IntRect const area(0, 0, 10000, 6000);
    // 8 GiB: speed 0 / 0.5 / 1 give 2864 / 4048 / 4960.
    struct Row
    {
        char const* name;
        QVariant stored; // invalid: not stored
        int edge;
    };
    // The stored value is a percentage limited to 0 to 100 before use. Text that is no number
    // counts as 0 and so gives the smallest block, not the default of 50; the default applies just
    // when the key is missing.
    Row const rows[] = {
        {"default 50", QVariant(), 4048},
        {"100", 100, 4960},
        {"0", 0, 2864},
        {"stored as text", QStringLiteral("100"), 4960},
        {"not a number reads as 0", QStringLiteral("fast"), 2864},
        {"above 100 is limited to 100", 400, 4960},
        {"below 0 is limited to 0", -50, 2864},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Without this, a row would still see the value stored by the row before it.
        testapp::ClearSettings();
        if (row.stored.isValid())
            SetSetting(QStringLiteral("Favor Speed Factor"), row.stored);
        auto const blocks = filter.pipeline8.GetRenderBlocks(area);
        EXPECT_EQ(blocks, area.DivideIntoBlocks(row.edge));
        EXPECT_EQ(filter.pipeline16.GetRenderBlocks(area), blocks) << "the same for both depths";
    }
    testapp::ClearSettings();
    auto const blocks = filter.pipeline8.GetRenderBlocks(area);
    // 10000 / 4048 needs three columns and 6000 / 4048 two rows. The last block is the rest in the
    // top right corner, 10000 - 8096 = 1904 wide and 6000 - 4048 = 1952 high.
    ASSERT_EQ(blocks.size(), 6u) << "3 x 2 blocks of 4048";
    EXPECT_EQ(blocks.front(), IntRect(0, 6000 - 4048, 4048, 6000)) << "bottom-left block first";
    EXPECT_EQ(blocks.back(), IntRect(8096, 0, 10000, 6000 - 4048));
}

TEST_F(PipelineTest, ThePreferencesReadTheirDefaultsFromAnEmptyStore)
{
    // The default of 50 percent comes back as the fraction 0.5, the form ComputeTileSize() takes
    // as its speed.
    EXPECT_FLOAT_EQ(ReadFavorSpeed(), 0.5f);
    EXPECT_FALSE(ReadCanvasDisabled(QStringLiteral("Brushfold")));
}

// ---- Configuration ----------------------------------------------------------------------------

TEST_F(PipelineTest, ConfiguringTheSameMediumKeepsDataAndStages)
{
    FakeFilter filter;
    auto& pipeline = filter.pipeline8;
    EXPECT_EQ(pipeline.GetMediumId(), 0);
    EXPECT_EQ(pipeline.GetPipelineData(), nullptr);

    ASSERT_EQ(pipeline.Configure(ParametersFor(fakemedium::kMediumId)).code, 0);
    // These copies of the shared pointers keep the first data and stages alive. A later object can
    // therefore not be given the same address, which makes the inequality checks further down
    // reliable.
    auto const data = pipeline.GetPipelineData();
    auto const stages = pipeline.stages;
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<FakePipelineData<unsigned char>>(data), nullptr);
    EXPECT_EQ(pipeline.GetMediumId(), fakemedium::kMediumId);
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_NE(dynamic_cast<fakemedium::FakeSetupStage<unsigned char>*>(stages[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<fakemedium::FakeMaskingStage<unsigned char>*>(stages[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<fakemedium::FakeRenderStage<unsigned char>*>(stages[2].get()), nullptr);
    // A stage points back at the pipeline that built it, so it must not be used after that
    // pipeline is gone.
    for (auto const& stage : stages)
        EXPECT_EQ(stage->pipeline, &pipeline);

    // A new map with the same id: the medium id decides about a rebuild, not the identity of the
    // map.
    ASSERT_EQ(pipeline.Configure(ParametersFor(fakemedium::kMediumId)).code, 0);
    EXPECT_EQ(pipeline.GetPipelineData(), data) << "the very same pipeline data";
    EXPECT_EQ(pipeline.stages, stages) << "the very same stage objects";

    ASSERT_EQ(pipeline.Configure(ParametersFor(kOtherMediumId)).code, 0);
    EXPECT_NE(pipeline.GetPipelineData(), data);
    EXPECT_EQ(pipeline.GetMediumId(), kOtherMediumId);
    ASSERT_EQ(pipeline.stages.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(pipeline.stages[i], stages[i]) << "stage " << i;
}

// Reset(true) drops the data and sets the medium id back to 0. That 0 is what makes the next
// Configure() see a change and build again, although the map names the same medium as before.
// Reset(false) keeps both.
TEST_F(PipelineTest, ResetWithDropForcesANewBuildOfTheSameMedium)
{
    FakeFilter filter;
    auto& pipeline = filter.pipeline16;
    ASSERT_EQ(pipeline.Configure(fakemedium::Parameters()).code, 0);
    auto const data = pipeline.GetPipelineData();
    auto const stages = pipeline.stages;

    pipeline.Reset(false);
    EXPECT_EQ(pipeline.GetPipelineData(), data);
    EXPECT_EQ(pipeline.GetMediumId(), fakemedium::kMediumId);

    pipeline.Reset(true);
    EXPECT_EQ(pipeline.GetPipelineData(), nullptr);
    EXPECT_EQ(pipeline.GetMediumId(), 0);
    EXPECT_EQ(pipeline.stages, stages) << "stages stay until the next configuration";

    ASSERT_EQ(pipeline.Configure(fakemedium::Parameters()).code, 0);
    EXPECT_NE(pipeline.GetPipelineData(), nullptr);
    EXPECT_NE(pipeline.GetPipelineData(), data);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(pipeline.stages[i], stages[i]) << "stage " << i;
}

TEST_F(PipelineTest, AnUnknownMediumIsAnErrorAndLeavesNothingOfTheOldOne)
{
    FakeFilter filter;
    auto& pipeline = filter.pipeline8;
    ASSERT_EQ(pipeline.Configure(fakemedium::Parameters()).code, 0);

    struct Row
    {
        char const* name;
        ParameterMap map;
    };
    ParameterMap text;
    SetParameter(text, ParamId::FiMO, QStringLiteral("oil"));
    // Three ways to end without a medium. The text oil reads as the int 0, just as a missing FiMO
    // does, and 0 is no medium.
    Row const rows[] = {
        {"unregistered id", ParametersFor(FourCharId("FiXX"))},
        {"no medium at all", ParameterMap()},
        {"not a number", text},
    };
    // Each pass ends with a working configuration, so the next row again starts with data, stages
    // and an id that the failure has to clear. Starting from an empty pipeline would prove
    // nothing.
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(pipeline.Configure(row.map).code, -1);
        EXPECT_EQ(pipeline.GetPipelineData(), nullptr);
        EXPECT_TRUE(pipeline.stages.empty());
        EXPECT_EQ(pipeline.GetMediumId(), 0);
        EXPECT_EQ(pipeline.CreatePipelineData(row.map).code, -1);
        EXPECT_EQ(pipeline.GetPipelineData(), nullptr);
        // A known medium afterwards builds normally.
        ASSERT_EQ(pipeline.Configure(fakemedium::Parameters()).code, 0);
        EXPECT_EQ(pipeline.stages.size(), 3u);
    }
}

// Unlike Configure(), this builds new data even when the medium id is unchanged. first stays alive
// as a shared pointer, so the new object cannot reuse its address.
TEST_F(PipelineTest, CreatePipelineDataReplacesTheDataAndStoresTheMedium)
{
    FakeFilter filter;
    auto& pipeline = filter.pipeline8;
    ASSERT_EQ(pipeline.CreatePipelineData(ParametersFor(kOtherMediumId)).code, 0);
    auto const first = pipeline.GetPipelineData();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pipeline.GetMediumId(), kOtherMediumId);
    ASSERT_EQ(pipeline.CreatePipelineData(ParametersFor(kOtherMediumId)).code, 0);
    EXPECT_NE(pipeline.GetPipelineData(), first);
    pipeline.SetMediumId(17);
    EXPECT_EQ(pipeline.GetMediumId(), 17);
}

TEST_F(PipelineTest, DisableCanvasTurnsTheCanvasOffOnEveryConfiguration)
{
    FakeFilter filter;
    auto& pipeline = filter.pipeline8;
    QString const key = QStringLiteral("FilterDialog/Brushfold/Disable Canvas");

    ASSERT_EQ(pipeline.Configure(fakemedium::Parameters()).code, 0);
    EXPECT_TRUE(pipeline.GetPipelineData()->IsCanvasEnabled());

    SetSetting(key, true);
    ASSERT_EQ(pipeline.Configure(fakemedium::Parameters()).code, 0);
    EXPECT_FALSE(pipeline.GetPipelineData()->IsCanvasEnabled()) << "also when the medium did not change";

    struct Row
    {
        char const* name;
        QVariant stored;
        bool canvas;
    };
    // The flag must follow the setting both ways. The test enters the table with the canvas off,
    // so the first row shows that it comes back on, and the rows after it switch it off and on
    // again on the same data. QVariant::toBool() would take the word maybe as true; here it must
    // not count as a switch.
    Row const rows[] = {
        {"false", false, true},
        {"text true", QStringLiteral("true"), false},
        {"number 1", 1, false},
        {"number 0", 0, true},
        {"a word that is no switch", QStringLiteral("maybe"), true},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        SetSetting(key, row.stored);
        ASSERT_EQ(pipeline.Configure(fakemedium::Parameters()).code, 0);
        EXPECT_EQ(pipeline.GetPipelineData()->IsCanvasEnabled(), row.canvas);
    }

    // The key belongs to the filter's own group: another filter name is not affected.
    SetSetting(key, true);
    EXPECT_TRUE(ReadCanvasDisabled(QStringLiteral("Brushfold")));
    EXPECT_FALSE(ReadCanvasDisabled(QStringLiteral("Other")));
}

// ---- Medium table -----------------------------------------------------------------------------

std::shared_ptr<BrushfoldPipelineData<unsigned char>> NoData8()
{
    // Gives the table an entry with all its functions present whose result is still null, a case
    // that shows up when a pipeline is configured and not at registration.
    return nullptr;
}

TEST_F(PipelineTest, TheMediumTableRefusesIncompleteEntries)
{
    MediumFactory<unsigned char> f8;
    MediumFactory<unsigned short> f16;
    // The failed lookup leaves f8 without functions, and f16 was never filled, so the next line
    // offers an incomplete pair.
    EXPECT_FALSE(FindMediumFactory<unsigned char>(FourCharId("FiXX"), f8));
    EXPECT_FALSE(RegisterMedium(FourCharId("FiXX"), f8, f16)) << "functions missing";
    EXPECT_FALSE(IsMediumRegistered(FourCharId("FiXX")));

    ASSERT_TRUE(FindMediumFactory<unsigned char>(fakemedium::kMediumId, f8));
    ASSERT_TRUE(FindMediumFactory<unsigned short>(fakemedium::kMediumId, f16));
    EXPECT_TRUE(f8.IsComplete());
    // Both factories are complete by now, so the id alone causes the refusal. GetMediumId()
    // returns 0 for a pipeline without a medium, which is why no entry may use it.
    EXPECT_FALSE(RegisterMedium(0, f8, f16)) << "0 is no medium";

    // A factory that makes no pipeline data: the configuration fails cleanly.
    MediumFactory<unsigned char> broken = f8;
    broken.createPipelineData = &NoData8;
    int const brokenId = FourCharId("FiBR");
    ASSERT_TRUE(RegisterMedium(brokenId, broken, f16));
    FakeFilter filter;
    EXPECT_EQ(filter.pipeline8.Configure(ParametersFor(brokenId)).code, -1);
    EXPECT_EQ(filter.pipeline8.GetPipelineData(), nullptr);
    EXPECT_TRUE(filter.pipeline8.stages.empty());
    EXPECT_EQ(filter.pipeline16.Configure(ParametersFor(brokenId)).code, 0) << "the 16-bit entry is sound";

    // The table outlives the test, so the broken entry has to be taken out again. The second call
    // returns false because nothing is left to remove.
    EXPECT_TRUE(UnregisterMedium(brokenId));
    EXPECT_FALSE(UnregisterMedium(brokenId));
    EXPECT_FALSE(IsMediumRegistered(brokenId));
}

// ---- Pipeline data ----------------------------------------------------------------------------

TEST(PipelineDataTest, ANewPipelineDataHoldsNoMasks)
{
    BrushfoldPipelineData<unsigned short> data;
    ASSERT_EQ(data.maskImages.size(), 6u);
    ASSERT_EQ(data.maskTexts.size(), 6u);
    // Three areas with two slots each make the six entries. The loop runs over three pass values
    // because 0 and 2 are both valid and share the slot of the full pass.
    for (int area = 0; area < 3; ++area)
        for (int pass = 0; pass < 3; ++pass)
        {
            EXPECT_EQ(data.GetMaskImage(area, pass), nullptr);
            EXPECT_TRUE(data.GetMaskText(area, pass).isEmpty());
        }
    EXPECT_EQ(data.maskLayers.Count(), 0);
    EXPECT_EQ(data.maskLayers.Selected(), -1);
    EXPECT_EQ(data.brushTextures, nullptr);
    EXPECT_EQ(data.paperTexture, nullptr);
}

TEST(PipelineDataTest, ReducedAndFullPreviewPassesUseTheirOwnSlots)
{
    struct Row
    {
        int area;
        int pass;
        int slot;
    };
    // The slot is 2 * area, plus 1 unless the pass is 1. Area 1 with pass 0 gives 2 + 1 = 3, area
    // 2 with pass 1 gives 4.
    Row const rows[] = {{0, 1, 0}, {0, 2, 1}, {0, 0, 1}, {1, 1, 2}, {1, 0, 3}, {2, 1, 4}, {2, 2, 5}};
    for (Row const& row : rows)
        EXPECT_EQ(MaskSlotIndex(row.area, row.pass), row.slot) << row.area << "/" << row.pass;

    BrushfoldPipelineData<unsigned char> data;
    auto reduced = std::make_shared<SingleChannelImage<unsigned char>>(IntRect(0, 0, 4, 4));
    // Stored by slot and read back by area and pass, so the getter has to use the same mapping as
    // MaskSlotIndex().
    data.maskImages[static_cast<size_t>(MaskSlotIndex(0, 1))] = reduced;
    data.SetMaskText(0, 1, QStringLiteral("1 0.5 0.5 1 1 0.1 0.1"));
    EXPECT_EQ(data.GetMaskImage(0, 1), reduced);
    EXPECT_EQ(data.GetMaskImage(0, 2), nullptr) << "the full pass of area 0 is not disturbed";
    EXPECT_TRUE(data.GetMaskText(0, 2).isEmpty());
    data.SetMaskText(0, 2, QStringLiteral("-1"));
    EXPECT_EQ(data.GetMaskText(0, 1), QStringLiteral("1 0.5 0.5 1 1 0.1 0.1"));

    // Areas outside 0..2 neither crash nor write.
    data.SetMaskText(3, 0, QStringLiteral("x"));
    // By the slot formula area 3 with pass 0 would be index 7 and area -1 with pass 0 index -1,
    // both outside the six entries. The area has to be checked before indexing; the getters then
    // return null or an empty text.
    data.SetMaskText(-1, 0, QStringLiteral("x"));
    EXPECT_EQ(data.GetMaskImage(3, 0), nullptr);
    EXPECT_EQ(data.GetMaskImage(-1, 1), nullptr);
    EXPECT_TRUE(data.GetMaskText(5, 0).isEmpty());
    for (QString const& text : data.maskTexts)
        EXPECT_NE(text, QStringLiteral("x"));

    data.SetCanvasEnabled(false);
    EXPECT_FALSE(data.IsCanvasEnabled());
}

// ---- Platform ---------------------------------------------------------------------------------

TEST(PhysicalMemoryTest, TheSystemReportsItsMemoryAndTestsCanReplaceIt)
{
    // Read before the source is replaced, as the value to compare with once the system source is
    // back.
    std::uint64_t const real = platform::PhysicalMemoryMiB();
    EXPECT_GT(real, 0u) << "this machine has some memory";
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer.
    platform::SetPhysicalMemorySource(+[]() -> std::uint64_t { return 1234; });
    EXPECT_EQ(platform::PhysicalMemoryMiB(), 1234u);
    EXPECT_EQ(GetPhysicalMemorySize(), 1234u * 1048576u);
    // Null selects the system's own source again; without this call later tests would go on seeing
    // 1234 MiB.
    platform::SetPhysicalMemorySource(nullptr);
    EXPECT_EQ(platform::PhysicalMemoryMiB(), real);
}

} // namespace
