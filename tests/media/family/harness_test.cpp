// The media harness itself, driven with the fake medium: the one-block runner against the
// full-resolution driver, the fixture program data, the synthetic photographs and the host
// session.

#include "imaging/core/AbortTester.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "render/color/JzColor.h"
#include "render/pipeline/DetailMaskCache.h"
#include "render/pipeline/StageContracts.h"
#include "strokes/textures/BrushTextures.h"
#include "strokes/textures/TextureImage.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/FakeMedium.h"
#include "tests/support/FixtureTextures.h"
#include "tests/support/MediumHarness.h"
#include "tests/support/SyntheticPhotos.h"
#include "tests/support/TestApplication.h"

#include <QFile>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace
{

using fakemedium::StageKind;
using fakemedium::TaskEvent;

// Reads by storage position, not by colour name: c = 3 is the alpha only in a layout of four
// channels with alpha last. The result is an int, so sums and differences of samples cannot wrap
// in T.
template <class T> int Sample(Image<T> const& image, int x, int y, int c)
{
    return image.PixelAddress(x, y)[c];
}

using harness::DifferingSamples;
using harness::SampleOf;

// Runs each test once for 8-bit and once for 16-bit samples. The hook of the fake medium outlives
// a test, so each test starts with cleared settings and leaves no hook behind.
template <class T> class HarnessRunnerTest : public ::testing::Test
{
protected:
    // The sample size in bytes, 1 or 2, tells MakePhoto which depth to make; it has to agree with
    // the T of the runner that reads the photo.
    static constexpr int kBytes = static_cast<int>(sizeof(T));

    void SetUp() override
    {
        testapp::ClearSettings();
        fakemedium::Register();
    }
    // The hooks capture locals of the test by reference. Clearing here also covers a test that a
    // failed ASSERT leaves early, so that no later run calls a lambda whose captures are gone.
    void TearDown() override { fakemedium::Hook() = nullptr; }

    harness::PhotoLayout layout_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(HarnessRunnerTest, SampleTypes);

// Gives the request fields distinctive values, records an event for each task through the hook,
// then checks that each value arrived and that the stages came in order.
TYPED_TEST(HarnessRunnerTest, RunsTheThreeStagesOfOneBlockInOrderOnTheCallingThread)
{
    using T = TypeParam;
    auto const source = harness::MakePhoto(90, 70, this->kBytes, this->layout_);
    harness::BlockRunner<T> runner(source, this->layout_.Organization());
    runner.parameters = fakemedium::Parameters();
    runner.taskCount = 3;
    runner.maskPass = 1;
    runner.blockIndex = 2;
    runner.blockCount = 4;
    // Half scale turns the 90 x 70 layer into a block of 45 x 35, while the request must report
    // the inverse, 1 / 0.5 = 2.0, as its pixel scale.
    runner.scale = 0.5;
    runner.SetSeed(4711);

    std::vector<TaskEvent> events;
    std::vector<std::thread::id> threads;
    // The vectors are filled without a lock, which holds only because the runner calls its tasks
    // on this thread; the thread ids recorded here are compared below.
    fakemedium::Hook() = [&](TaskEvent const& e)
    {
        events.push_back(e);
        threads.push_back(std::this_thread::get_id());
    };
    ASSERT_EQ(runner.Run().code, 0);

    IntRect const block(0, 0, 45, 35); // the layer at half scale
    EXPECT_EQ(runner.ScaledLayer(), block);
    ASSERT_EQ(runner.tasks.size(), 3u);
    EXPECT_EQ(runner.tasks[0].size(), 1u) << "one set-up task";
    // The masking stage covers the block grown by the medium's margin, because rendering reads
    // beyond the block's edge. The expected count comes from the same tiling function and the same
    // task count of 3 that the runner was given.
    EXPECT_EQ(runner.tasks[1].size(),
              DivideIntoTaskTiles(GrowByStrokeMargin(block, fakemedium::kMargin), 3).size());
    EXPECT_EQ(runner.tasks[2].size(), DivideIntoTaskTiles(block, 3).size());
    // One event for each task: a tile that was skipped or run twice would change the total.
    ASSERT_EQ(events.size(), runner.tasks[0].size() + runner.tasks[1].size() + runner.tasks[2].size());
    EXPECT_EQ(events.front().kind, StageKind::Setup);
    EXPECT_EQ(events.back().kind, StageKind::Render);
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(threads[i], std::this_thread::get_id());
        EXPECT_EQ(events[i].blockIndex, 2);
        EXPECT_EQ(events[i].block, block);
        EXPECT_NE(events[i].sink, nullptr);
        // The event carries the request as an untyped pointer, so the cast is right only with the
        // T the runner was built with. It is read after the run, while the runner is still alive.
        auto const& request = *static_cast<RenderParameters<T> const*>(events[i].request);
        EXPECT_EQ(request.maskPass, 1);
        EXPECT_TRUE(request.isPreview);
        EXPECT_EQ(request.blockCount, 4);
        EXPECT_EQ(request.pixelScale, 2.0);
        // The one seed has to arrive in two places, the request field and the RndS parameter,
        // since code may read either.
        EXPECT_EQ(request.randomSeed, 4711);
        EXPECT_EQ(GetIntParameter(*request.parameters, ParamId::RndS), 4711);
        // The layer rectangle stays in full-size coordinates; only the block is scaled.
        EXPECT_EQ(request.layerRect, IntRect(0, 0, 90, 70));
    }
    EXPECT_EQ(fakemedium::DataOf<T>(&runner.pipeline)->setupRuns.load(), 1);
}

// Renders the same photo with both drivers, compares them sample for sample, then checks a few
// pixels against the arithmetic rule, so that two drivers wrong in the same way would still be
// noticed.
TYPED_TEST(HarnessRunnerTest, OneBlockOnOneThreadEqualsTheFullRenderInSeveralBlocks)
{
    // The fake medium reads two pixels beyond each block: the runner must read its source as
    // the product's driver does, at every scale.
    using T = TypeParam;
    auto const source = harness::MakePhoto(1100, 700, this->kBytes, this->layout_);
    for (double scale : {1.0, 0.5})
    {
        SCOPED_TRACE(scale);
        harness::FinalRender full;
        full.source = source;
        full.organization = this->layout_.Organization();
        full.parameters = fakemedium::Parameters();
        full.threads = 3;
        full.scale = scale;
        // The small memory budget is what makes the driver split the picture. Without a split the
        // comparison would not cover the seams between blocks, hence the check of the block count
        // at full scale.
        full.memoryMiB = harness::FinalRender::kSmallMachineMiB;
        if (scale == 1.0)
        {
            EXPECT_GT(full.BlockCount(), 1);
        }
        ASSERT_EQ(full.Run().code, 0);

        harness::BlockRunner<T> runner(source, this->layout_.Organization());
        runner.parameters = fakemedium::Parameters();
        runner.scale = scale;
        ASSERT_EQ(runner.Run().code, 0);
        // The bounds have to agree first, because the sample comparison walks the rectangle of the
        // full render in both buffers.
        ASSERT_EQ(runner.output->bounds(), full.output->bounds);
        EXPECT_EQ(DifferingSamples(runner.output->buffer, *full.output, full.output->bounds), 0);

        // Spot check against the fake's rule: full scale less the mean of three sources.
        Image<T> const& out = *runner.output;
        // The expected values need the source as the renderer saw it, so it is read through the
        // driver's own reader at the size of the output rather than taken from the unscaled photo.
        auto const sourceAtScale = std::make_shared<Image<T>>(this->layout_.Organization(), out.bounds());
        FinalRenderer reader;
        reader.sourceBuffer = source;
        reader.pixelOrganization = this->layout_.Organization();
        ASSERT_EQ(reader.ReadSourceBlock(sourceAtScale->buffer, out.bounds().Size()), 0);
        int const full8 = fakemedium::FullScale<T>();
        // Both points lie at least two pixels inside the picture at either scale; at half scale it
        // is still 550 x 350. The mean is an integer division: sources of 100, 100 and 101 give
        // 301 / 3 = 100, and the output must be full scale less 100.
        for (auto [x, y] : {std::pair{10, 10}, std::pair{200, 300}})
        {
            int const mean = (Sample(*sourceAtScale, x - 2, y, 1) + Sample(*sourceAtScale, x, y, 1) +
                              Sample(*sourceAtScale, x + 2, y, 1)) /
                             3;
            EXPECT_EQ(Sample(out, x, y, 1), full8 - mean) << x << "," << y;
            EXPECT_EQ(Sample(out, x, y, 3), Sample(*sourceAtScale, x, y, 3)) << "alpha copied";
        }
    }
}

// The count of set-up runs lives in the pipeline data, so it tells reuse from replacement: 2 after
// a second run on the same data, 1 again after a reset.
TYPED_TEST(HarnessRunnerTest, KeepsThePipelineDataBetweenRunsUntilReset)
{
    using T = TypeParam;
    auto const source = harness::MakePhoto(64, 48, this->kBytes, this->layout_);
    harness::BlockRunner<T> runner(source, this->layout_.Organization());
    runner.parameters = fakemedium::Parameters();
    ASSERT_EQ(runner.Run().code, 0);
    // Holding this pointer keeps the first data alive past the reset, so the new data cannot be
    // given the same address and the inequality below is meaningful.
    auto const first = runner.Data();
    ASSERT_EQ(runner.Run().code, 0);
    EXPECT_EQ(runner.Data(), first);
    EXPECT_EQ(fakemedium::DataOf<T>(&runner.pipeline)->setupRuns.load(), 2);
    runner.Reset();
    ASSERT_EQ(runner.Run().code, 0);
    EXPECT_NE(runner.Data(), first);
    EXPECT_EQ(fakemedium::DataOf<T>(&runner.pipeline)->setupRuns.load(), 1);

    // The set-up alone, as the benchmarks time it.
    runner.stagesToRun = 1;
    ASSERT_EQ(runner.Run().code, 0);
    EXPECT_EQ(fakemedium::DataOf<T>(&runner.pipeline)->setupRuns.load(), 2);
    // The list keeps an entry for each of the three stages even when only the first is run; those
    // not reached are empty.
    ASSERT_EQ(runner.tasks.size(), 3u);
    EXPECT_EQ(runner.tasks[0].size(), 1u);
    EXPECT_TRUE(runner.tasks[1].empty());
    EXPECT_TRUE(runner.tasks[2].empty());
}

TYPED_TEST(HarnessRunnerTest, AFailingOrAbortedStageEndsTheRunWithItsResult)
{
    using T = TypeParam;
    auto const source = harness::MakePhoto(64, 48, this->kBytes, this->layout_);
    struct Row
    {
        char const* name;
        // Read only by the rows that throw; the aborted row installs no hook and relies on its
        // abort tester.
        StageKind failing;
        bool abort;
        int result;
        // Counts the failing stage itself, as its tasks were already listed when it failed. A
        // throw in masking gives 2: set-up and masking have tasks, rendering has none.
        size_t stagesReached;
    };
    Row const rows[] = {
        {"set-up throws", StageKind::Setup, false, -1, 1},
        {"masking throws", StageKind::Masking, false, -1, 2},
        {"set-up aborted", StageKind::Setup, true, 1, 1},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        harness::BlockRunner<T> runner(source, this->layout_.Organization());
        runner.parameters = fakemedium::Parameters();
        testabort::AlwaysAborted abort;
        if (row.abort)
            runner.abortTester = &abort;
        else
            fakemedium::Hook() = [&](TaskEvent const& e)
            {
                if (e.kind == row.failing)
                    throw std::runtime_error("fails");
            };
        EXPECT_EQ(runner.Run().code, row.result);
        // The hook refers to this row and would otherwise stay active for the next one; the
        // aborted row would then run with the throwing hook of the row before.
        fakemedium::Hook() = nullptr;
        for (size_t stage = 0; stage < runner.tasks.size(); ++stage)
            EXPECT_EQ(runner.tasks[stage].empty(), stage >= row.stagesReached) << "stage " << stage;
    }

    harness::BlockRunner<T> unknown(source, this->layout_.Organization());
    SetParameter(unknown.parameters, ParamId::FiMO, FourCharId("Fi??"));
    EXPECT_EQ(unknown.Run().code, -1) << "an unregistered medium";
}

// ---- Fixture program data ---------------------------------------------------------------------

TEST(FixtureTexturesTest, HoldsEveryFileOfTheSixMediaAndLoadsThem)
{
    // Taken before the fixture exists, for the fixture replaces the variable while it lives and
    // puts it back when the inner scope ends.
    QByteArray const before = qgetenv("BRUSHFOLD_APP_DATA");
    {
        harness::FixtureTextures fixture;
        EXPECT_EQ(QFile::decodeName(qgetenv("BRUSHFOLD_APP_DATA")), fixture.Folder());
        EXPECT_EQ(TextureFolder::DataFolder(), fixture.Folder());
        EXPECT_TRUE(harness::FixtureTextures::BrushFiles().contains("BrushTextures/PaintBrush3-01.png"));
        EXPECT_TRUE(harness::FixtureTextures::BrushFiles().contains("BrushTextures/PencilBrush4-10.png"));
        EXPECT_TRUE(harness::FixtureTextures::PaperFiles().contains("PaperTextures/Canvas.png"));

        // Every brush table of the six media loads whole, each picture grey with alpha.
        for (BrushTextureTable const* table :
             {&BrushTextureCatalog::Paint(), &BrushTextureCatalog::Impasto(), &BrushTextureCatalog::Pastel(),
              &BrushTextureCatalog::Pointillism(), &BrushTextureCatalog::ColorPencil(),
              &BrushTextureCatalog::PencilSketch()})
        {
            SCOPED_TRACE(table->medium);
            // A new empty slot for each table, so that the call has to load the files and cannot
            // be satisfied by an earlier table.
            std::shared_ptr<TextureList> slot;
            EnsureBrushTexturesLoaded(slot, table->sets, table->groups, table->files, NoProgress());
            ASSERT_TRUE(slot);
            size_t loaded = 0;
            for (auto const& set : slot->sets)
                for (auto const& group : set->groups)
                    for (auto const& image : group)
                    {
                        ++loaded;
                        EXPECT_EQ(image->organization.space, ColorSpace::Gray);
                        EXPECT_TRUE(image->organization.hasAlpha);
                    }
            EXPECT_EQ(loaded, table->files.size());
        }
        for (PaperTextureEntry const& entry : PaperTextureTable())
        {
            SCOPED_TRACE(entry.label);
            auto const paper = LoadPaperTexture(entry.id, NeverAborted(), NoProgress());
            // An entry without a file must yield no paper and no exception; one with a file must
            // yield a picture.
            EXPECT_EQ(static_cast<bool>(paper), entry.file != nullptr);
        }
    }
    EXPECT_EQ(qgetenv("BRUSHFOLD_APP_DATA"), before) << "the variable is restored";
}

// Damages a file, expects the load to fail with that file's name, then restores it and loads
// again. A missing file and an unreadable one must behave alike.
TEST(FixtureTexturesTest, OneFileRemovedOrCorruptedFailsTheTableUntilRestored)
{
    harness::FixtureTextures fixture;
    BrushTextureTable const& paint = BrushTextureCatalog::Paint();
    QString const file = QStringLiteral("BrushTextures/PaintBrush3-01.png");
    for (bool corrupt : {false, true})
    {
        SCOPED_TRACE(corrupt ? "corrupted" : "removed");
        ASSERT_TRUE(corrupt ? fixture.Corrupt(file) : fixture.Remove(file));
        std::shared_ptr<TextureList> slot;
        try
        {
            EnsureBrushTexturesLoaded(slot, paint.sets, paint.groups, paint.files, NoProgress());
            ADD_FAILURE() << "loaded without the file";
        }
        catch (BrushTextureException const& e)
        {
            EXPECT_TRUE(e.Message().contains("PaintBrush3-01.png")) << e.Message().toStdString();
        }
        // The slot has to stay empty after a failure, or the retry below could take a partial list
        // for a finished one.
        EXPECT_FALSE(slot);

        ASSERT_TRUE(fixture.Restore(file));
        EnsureBrushTexturesLoaded(slot, paint.sets, paint.groups, paint.files, NoProgress());
        ASSERT_TRUE(slot);
    }

    QString const paper = QStringLiteral("PaperTextures/Canvas.png");
    ASSERT_TRUE(fixture.Corrupt(paper));
    // Papers report a bad file with an exception type of their own, unlike the brush tables above.
    EXPECT_THROW(LoadPaperTexture(ParamId::CVp1, NeverAborted(), NoProgress()), paper_texture_file_exception);
    ASSERT_TRUE(fixture.Restore(paper));
    EXPECT_TRUE(LoadPaperTexture(ParamId::CVp1, NeverAborted(), NoProgress()));
}

// ---- Synthetic photographs --------------------------------------------------------------------

TEST(SyntheticPhotoTest, DeterministicWithGradientEdgesTextureAndAHole)
{
    int const w = 200;
    int const h = 150;
    auto const a = harness::MakePhoto16(w, h);
    auto const b = harness::MakePhoto16(w, h);
    EXPECT_EQ(DifferingSamples(*a, *b, a->bounds), 0);

    auto const photo = harness::MakePhoto8(w, h);
    ASSERT_EQ(photo->channels, 4);
    // Sky: blue falls and red rises from the top towards the horizon.
    EXPECT_GT(SampleOf(*photo, 5, 1, 2), SampleOf(*photo, 5, 80, 2));
    // Channel 0 is red and channel 2 blue here; both are sampled in column 5, clear of the disc.
    EXPECT_LT(SampleOf(*photo, 5, 1, 0), SampleOf(*photo, 5, 80, 0));
    // The disc's rim at (0.30 w + 0.16 h, 0.45 h): a hard step in green.
    int const rim = static_cast<int>(0.30 * w + 0.16 * h);
    // With 200 x 150 the rim falls at 60 + 24 = 84, so columns 86 and 82 are compared, in row 67,
    // close to the disc's centre line at 67.5.
    EXPECT_GT(SampleOf(*photo, rim + 2, 67, 1) - SampleOf(*photo, rim - 2, 67, 1), 80);
    // Ground texture: neighbouring pixels differ.
    int changes = 0;
    // Starts at 1 because each pixel is compared with its left neighbour: 59 pairs, of which more
    // than 20 must differ.
    for (int x = 1; x < 60; ++x)
        changes += SampleOf(*photo, x, 120, 1) != SampleOf(*photo, x - 1, 120, 1) ? 1 : 0;
    EXPECT_GT(changes, 20);
    // The hole at (0.78 w, 0.78 h) is transparent, the rest opaque.
    EXPECT_EQ(SampleOf(*photo, 156, 117, 3), 0);
    EXPECT_EQ(SampleOf(*photo, 10, 10, 3), 255);
    // An opaque 16-bit sample is 32768, not 65535.
    EXPECT_EQ(SampleOf(*a, 10, 10, 3), 32768);

    // Grey, alpha-first and alpha-free layouts.
    harness::PhotoLayout grey;
    grey.grey = true;
    grey.alphaLast = false;
    auto const g = harness::MakePhoto16(w, h, grey);
    EXPECT_EQ(g->channels, 2);
    // With alpha first, channel 0 is the alpha, so the hole has to show up there as zero.
    EXPECT_EQ(SampleOf(*g, 156, 117, 0), 0) << "alpha first";
    harness::PhotoLayout opaque;
    opaque.alpha = false;
    EXPECT_EQ(harness::MakePhoto8(w, h, opaque)->channels, 3);
}

// ---- Host session -----------------------------------------------------------------------------

TEST(HostSessionTest, ColoursPassUnchangedAndTheSelectionSwitches)
{
    testapp::EnsureApplication();
    harness::FixtureTextures fixture;
    harness::HostSession session;
    int16_t const in[4] = {10, 20, 30, -1};
    // Zeros differ from each input component, so an output left unwritten cannot pass for a copied
    // one.
    int16_t out[4] = {0, 0, 0, 0};
    JzColor::Convert(0, in, 2, out);
    EXPECT_EQ(session.host.convertCalls.load(), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], in[i]) << "component " << i;

    EXPECT_FALSE(AreaUsesHostSelection(0));
    session.host.hasSelection = true;
    EXPECT_TRUE(AreaUsesHostSelection(0));
    // Argument 0 follows the host's selection; argument 1 ignores it even while a selection
    // exists.
    EXPECT_FALSE(AreaUsesHostSelection(1));
}

} // namespace
