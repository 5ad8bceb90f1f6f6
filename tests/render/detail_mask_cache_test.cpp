// The detail-mask cache: stroke-text helpers, preparing the cached mask images, incremental and
// full updates of a tile, the host selection of area 0, and passes of a pipeline that are
// aborted in the middle of their masking stage.

#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/BrushfoldPipelineData.h"
#include "render/pipeline/BrushfoldRenderPipeline.h"
#include "render/pipeline/DetailMaskCache.h"
#include "render/pipeline/MediumFactory.h"
#include "render/pipeline/RenderStageTask.h"
#include "render/pipeline/StageContracts.h"
#include "tests/support/AbortTesters.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestApplication.h"

#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace ParamId;

namespace
{

// ---- Stroke texts ----------------------------------------------------------------------------

/// One stroke's tokens: size, feather, flow, point count, then the normalised points.
QString Stroke(double size, double feather, double flow, std::vector<QPointF> const& points)
{
    // QString::number keeps up to six significant digits, so short decimals appear as written: kA
    // becomes "0.05 0.2 1 2 0.2 0.2 0.3 0.3", where the fourth token is the number of points, not
    // of coordinates.
    QStringList tokens{QString::number(size), QString::number(feather), QString::number(flow),
                       QString::number(points.size())};
    for (QPointF const& p : points)
        tokens << QString::number(p.x()) << QString::number(p.y());
    return tokens.join(' ');
}

/// A stroke text: the count, then every stroke.
QString Strokes(QStringList const& strokes)
{
    // The blank is added only when a stroke follows, so an empty list gives exactly "0", the text
    // a newly prepared slot carries. Appending a stroke changes the leading count but leaves the
    // old body as the start of the new one, which is the property the incremental tests build on.
    return QString::number(strokes.size()) + (strokes.isEmpty() ? QString() : ' ' + strokes.join(' '));
}

// Three small strokes far from each other and from the bottom-left corner.
QString const kA = Stroke(0.05, 0.2, 1, {{0.2, 0.2}, {0.3, 0.3}});
QString const kB = Stroke(0.05, 0.2, 1, {{0.7, 0.2}, {0.8, 0.3}});
QString const kC = Stroke(0.05, 0.2, 1, {{0.5, 0.7}, {0.6, 0.8}});
// A changed first stroke, and one whose last coordinate grew digits (the old text is then a
// prefix of the new one that ends inside a token).
QString const kAChanged = Stroke(0.05, 0.2, 1, {{0.25, 0.2}, {0.3, 0.3}});
// Only the final coordinate differs from kB: "0.3" becomes "0.35". A plain prefix comparison would
// accept the old body here and read the rest of the token as the start of an appended stroke.
QString const kBLonger = Stroke(0.05, 0.2, 1, {{0.7, 0.2}, {0.8, 0.35}});

// ---- Pipeline pieces -------------------------------------------------------------------------

constexpr int kTestMedium = FourCharId("FiDM");
// The right and bottom edges are exclusive, so the coordinates run from 0 to 63. The fixture uses
// this one rectangle for layer, selection and output alike, which keeps scaling and offsets out of
// the results.
IntRect const kWhole(0, 0, 64, 64);
// Indexed by area, so area 0 reads PBm1, area 1 PBm2 and area 2 PBm3. The pipeline test therefore
// edits PBm2 and inspects area 1.
int const kTextIds[] = {PBm1, PBm2, PBm3};

// The value of a fully covered sample. For 16-bit samples it is 32768, not the largest value the
// type can hold. It returns an int, so callers cast to T before writing it to a pixel.
template <class T> constexpr int Full()
{
    return sizeof(T) == 1 ? 255 : 32768;
}

// Adds no behaviour of its own. It gives the tests a template they can register for the test
// medium and also create directly, without a pipeline.
template <class T> class CacheData : public BrushfoldPipelineData<T>
{
};

template <class T> std::shared_ptr<BrushfoldPipelineData<T>> DataOf(RenderPipeline<T>* pipeline)
{
    // The cast is unchecked, so the argument must really be a BrushfoldRenderPipeline. The stages
    // that call this take one in their constructors.
    return static_cast<BrushfoldRenderPipeline<T>*>(pipeline)->GetPipelineData();
}

// The set-up task of a medium as far as the masks go: prepares the three areas over the block.
template <class T> class CacheSetupTask : public RenderStageTask<T>
{
public:
    using RenderStageTask<T>::RenderStageTask;
    // The region passed on is the bounds of the output image, the same one the masking stage
    // divides into tiles, so the tiles lie inside the image prepared here.
    void Run() override
    {
        auto const& p = *this->parameters;
        auto data = DataOf(this->stage->pipeline);
        for (int area = 0; area < 3; ++area)
            data->PrepareMaskImage(area, p.maskPass, GetStringParameter(*p.parameters, kTextIds[area]),
                                   p.outputImage->bounds(), p);
    }
};

// Ignores the requested task count and returns a single task, so the three slots are prepared one
// after another. That task has to finish before a masking tile runs, since the tiles paint into
// the images it allocates.
template <class T> class CacheSetupStage : public RenderStage<T>
{
public:
    explicit CacheSetupStage(BrushfoldRenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}
    std::vector<std::shared_ptr<RenderStageTask<T>>> CreateTasks(int, RenderParameters<T> const& p) override
    {
        // The task receives the address of the parameters, not a copy, so they have to outlive it.
        // Here they are a member of the fixture.
        return {std::make_shared<CacheSetupTask<T>>(this, &p)};
    }
    double GetProgressWeight(IntRect const& area) override { return SetupStageProgressWeight(area); }
};

// Cuts the output into tiles and makes one product masking task for each. Tiles are the unit at
// which RunPipelinePass can stop a pass, which leaves some of them painted and the others not.
template <class T> class CacheMaskingStage : public RenderStage<T>
{
public:
    explicit CacheMaskingStage(BrushfoldRenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}
    std::vector<std::shared_ptr<RenderStageTask<T>>> CreateTasks(int count,
                                                                 RenderParameters<T> const& p) override
    {
        std::vector<std::shared_ptr<RenderStageTask<T>>> tasks;
        for (IntRect const& tile : DivideIntoTaskTiles(p.outputImage->bounds(), count))
            tasks.push_back(std::make_shared<MaskingStageTask<T>>(this, &p, tile));
        return tasks;
    }
    // The set-up weight w and the render weight 1 - w already add up to one, so masking has to
    // report nothing: with w = 0.25 the sum is 0.25 + 0 + 0.75.
    double GetProgressWeight(IntRect const&) override { return 0.0; }
};

// Records the texts once the masking stage has finished, as every medium's render stage does.
template <class T> class CacheRenderStage : public RenderStage<T>
{
public:
    explicit CacheRenderStage(BrushfoldRenderPipeline<T>* pipeline) : RenderStage<T>(pipeline) {}
    // The recording happens while the tasks are being created, and the returned list is empty.
    // Calling this is therefore the act that marks the masks as current, and it must not happen
    // before the masking tasks have succeeded.
    std::vector<std::shared_ptr<RenderStageTask<T>>> CreateTasks(int, RenderParameters<T> const& p) override
    {
        auto data = DataOf(this->pipeline);
        for (int area = 0; area < 3; ++area)
            data->SetMaskText(area, p.maskPass, GetStringParameter(*p.parameters, kTextIds[area]));
        return {};
    }
    double GetProgressWeight(IntRect const& area) override { return 1.0 - SetupStageProgressWeight(area); }
};

// ---- Fixture ---------------------------------------------------------------------------------

template <class T> class DetailMaskCacheTest : public ::testing::Test
{
protected:
    // GoogleTest runs this once for each sample type. The registration must come before a pipeline
    // is configured with kTestMedium, because Configure takes the medium from the parameters.
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        RegisterMediumClasses<CacheData, CacheSetupStage, CacheMaskingStage, CacheRenderStage>(kTestMedium);
    }

    DetailMaskCacheTest()
    {
        parameters_.insert(FiMO, kTestMedium);
        p_.layerRect = p_.hostLayerRect = p_.imageRect = p_.selectionRect = kWhole;
        p_.scaledLayerRect = p_.outputRect = p_.scaledSelectionRect = kWhole;
        // The image is needed even where its pixels don't matter: the set-up and masking stages
        // take their region from its bounds.
        p_.outputImage = std::make_shared<Image<T>>(PixelOrganization(ColorSpace::RGB, 3, true), kWhole);
        // These are pointers to fixture members, so a test that edits parameters_ or flips
        // abort_.aborted changes what the next pass sees without touching p_.
        p_.parameters = &parameters_;
        p_.abortTester = &abort_;
        // Both helpers below read the pass number from here, so most tests work on slot 2 of an
        // area. Changing it redirects them to another slot.
        p_.maskPass = 2;
    }

    /// Paints one slot from scratch, tile by tile, in a data object of its own.
    std::shared_ptr<SingleChannelImage<T>> Reference(int area, QString const& text, int tiles = 4)
    {
        // A new object has no cached image and no recorded strokes, so the tiles are painted in
        // full. The text isn't recorded afterwards because the object is dropped on return; the
        // shared pointer keeps the image alive.
        CacheData<T> fresh;
        fresh.PrepareMaskImage(area, p_.maskPass, text, kWhole, p_);
        for (IntRect const& tile : DivideIntoTaskTiles(kWhole, tiles))
            fresh.UpdateMaskTile(area, p_.maskPass, text, tile, p_);
        return fresh.GetMaskImage(area, p_.maskPass);
    }

    /// Prepares, updates tile by tile and records the text, like one pass of a medium.
    void Pass(BrushfoldPipelineData<T>& data, int area, QString const& text)
    {
        // The order matters. The tiles compare the new text with the recorded one, so recording it
        // before the last tile would make the remaining tiles look current and leave them
        // unpainted.
        data.PrepareMaskImage(area, p_.maskPass, text, kWhole, p_);
        for (IntRect const& tile : DivideIntoTaskTiles(kWhole, 4))
            data.UpdateMaskTile(area, p_.maskPass, text, tile, p_);
        data.SetMaskText(area, p_.maskPass, text);
    }

    /// Runs the three stages of the test medium over the whole image; with abortAfter >= 0 the
    /// render is aborted once that many masking tasks have run, and the render stage (which
    /// records the texts) is not reached.
    JzResult RunPipelinePass(BrushfoldRenderPipeline<T>& pipeline, int abortAfter = -1)
    {
        // An earlier aborted run leaves the switch on, which would stop this run at its first
        // task.
        abort_.aborted = false;
        if (pipeline.Configure(parameters_) != JzResult::kSuccess)
            return JzResult::kFailed;
        ProcessTask<T> process;
        for (auto const& task : pipeline.stages[0]->CreateTasks(1, p_))
        {
            JzResult const r = process(task);
            if (r != JzResult::kSuccess)
                return r;
        }
        int done = 0;
        for (auto const& task : pipeline.stages[1]->CreateTasks(4, p_))
        {
            // The switch is set before the task with that index runs. With abortAfter = 1, task 0
            // paints its tile, then task 1 starts with the switch on and reports the abort. The
            // default -1 never matches, since done starts at 0.
            if (done++ == abortAfter)
                abort_.aborted = true;
            JzResult const r = process(task);
            if (r != JzResult::kSuccess)
                return r;
        }
        // Called for its side effect of recording the texts; there are no tasks to process. The
        // early returns above skip it, so a failed or aborted pass leaves the old texts in place.
        pipeline.stages[2]->CreateTasks(4, p_);
        return JzResult::kSuccess;
    }

    static void ExpectSameSamples(SingleChannelImage<T> const& actual, SingleChannelImage<T> const& expected,
                                  IntRect const& except = IntRect())
    {
        // The loops read both images at the coordinates of the first, so the bounds have to agree.
        // On a mismatch the assertion leaves this helper, but the calling test goes on.
        ASSERT_EQ(actual.bounds(), expected.bounds());
        // Differences are counted and reported once, so a wrong tile gives one failure with a
        // number instead of one message per pixel.
        int differences = 0;
        for (int y = actual.bounds().y0; y < actual.bounds().y1; ++y)
            for (int x = actual.bounds().x0; x < actual.bounds().x1; ++x)
                if (!except.Contains(x, y) && *actual.PixelAddress(x, y) != *expected.PixelAddress(x, y))
                    ++differences;
        EXPECT_EQ(differences, 0);
    }

    static int CountAbove(SingleChannelImage<T> const& image, int threshold)
    {
        // The comparison is strict, so a threshold of 0 counts the pixels a stroke has touched at
        // all, including the faint ones in its feathered edge.
        int n = 0;
        for (int y = image.bounds().y0; y < image.bounds().y1; ++y)
            for (int x = image.bounds().x0; x < image.bounds().x1; ++x)
                n += *image.PixelAddress(x, y) > threshold;
        return n;
    }

    ParameterMap parameters_;
    testabort::AbortSwitch abort_;
    RenderParameters<T> p_;
};

using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
// Each typed test runs twice, with 8-bit and with 16-bit samples.
TYPED_TEST_SUITE(DetailMaskCacheTest, SampleTypes);

// A pixel no stroke reaches; tests write a marker there to see whether a tile was repainted.
constexpr int kMarkX = 1;
// A full-value mark at this pixel survives when a tile is skipped or painted over, and turns to 0
// when the tile is cleared first.
constexpr int kMarkY = 62;

TEST(DetailMaskTexts, StrokeCountsAndBodies)
{
    struct CountRow
    {
        char const* description;
        QString text;
        int count;
    };
    // The count is the number before the first blank and is not checked against what follows: "12
    // 0.1 0.2" gives 12 although two numbers follow. A first token that is not a number counts as
    // 0, and "-1" stays distinct from 0.
    CountRow const counts[] = {
        {"empty text", "", 0},        {"no strokes", "-1", -1},
        {"allocated slot", "0", 0},   {"twelve strokes", "12 0.1 0.2", 12},
        {"not a number", "abc 1", 0}, {"leading blank", " 3 1", 0},
        {"count alone", "7", 7},
    };
    for (auto const& row : counts)
    {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(GetMaskStrokeCount(row.text), row.count);
    }

    struct BodyRow
    {
        char const* description;
        QString text;
        QString body;
    };
    // The body is what follows the first blank, character for character: "2 a  b" loses "2 " and
    // keeps both inner blanks.
    BodyRow const bodies[] = {
        {"inner runs of blanks stay", "2 a  b", "a  b"},
        {"count alone", "3", ""},
        {"empty text", "", ""},
        {"trailing blank stays", "1 x ", "x "},
    };
    for (auto const& row : bodies)
    {
        SCOPED_TRACE(row.description);
        EXPECT_EQ(StripMaskStrokeCount(row.text), row.body);
    }
}

// Going from two strokes to three keeps the old body as a whole-token prefix of the new one, so
// the update has to paint kC alone over the cached samples. The mark shows that the tile was not
// cleared, and the comparison shows that the result still equals a full repaint.
TYPED_TEST(DetailMaskCacheTest, AppendedStrokesArePaintedOnTheCachedTile)
{
    using T = TypeParam;
    CacheData<T> data;
    this->Pass(data, 1, Strokes({kA, kB}));
    auto image = data.GetMaskImage(1, this->p_.maskPass);
    ASSERT_TRUE(image);
    // Compared before the mark is written, because the mark would count as a difference.
    this->ExpectSameSamples(*image, *this->Reference(1, Strokes({kA, kB})));
    *image->PixelAddress(kMarkX, kMarkY) = T(Full<T>());

    this->Pass(data, 1, Strokes({kA, kB, kC}));
    EXPECT_EQ(data.GetMaskImage(1, this->p_.maskPass), image) << "same region: the cached image is kept";
    EXPECT_EQ(*image->PixelAddress(kMarkX, kMarkY), T(Full<T>()))
        << "the cached tile was painted over, not cleared";
    // Everywhere else the result is that of painting all three strokes.
    this->ExpectSameSamples(*image, *this->Reference(1, Strokes({kA, kB, kC})),
                            IntRect(kMarkX, kMarkY, kMarkX + 1, kMarkY + 1));
    // Makes sure kC really adds pixels. If it painted nothing, the comparison above would pass
    // without showing that the appended stroke was drawn.
    EXPECT_GT(this->CountAbove(*image, 0), this->CountAbove(*this->Reference(1, Strokes({kA, kB})), 0));
}

TYPED_TEST(DetailMaskCacheTest, OtherChangesRepaintEveryStroke)
{
    using T = TypeParam;
    struct Row
    {
        char const* description;
        QString text;
    };
    // Each row breaks the append condition in its own way: fewer strokes than before, a changed
    // coordinate (0.2 to 0.25) in the first stroke, and a match that stops in the middle of a
    // token.
    Row const rows[] = {
        {"a stroke was undone", Strokes({kA})},
        {"the body differs inside the old part", Strokes({kAChanged, kB, kC})},
        {"the old text ends inside a token of the new one", Strokes({kA, kBLonger, kC})},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        // New data for each row, so a row starts from the recorded pair kA, kB and not from the
        // text of the row before.
        CacheData<T> data;
        this->Pass(data, 2, Strokes({kA, kB}));
        auto image = data.GetMaskImage(2, this->p_.maskPass);
        ASSERT_TRUE(image);
        *image->PixelAddress(kMarkX, kMarkY) = T(Full<T>());
        this->Pass(data, 2, row.text);
        EXPECT_EQ(*image->PixelAddress(kMarkX, kMarkY), T(0)) << "the tile was cleared";
        // No pixel is left out here, unlike in the append test: the mark has to be gone as well.
        this->ExpectSameSamples(*image, *this->Reference(2, row.text));
    }
}

TYPED_TEST(DetailMaskCacheTest, CurrentTextPaintsNothingExceptForTheHostSelection)
{
    using T = TypeParam;
    T const mark = T(Full<T>());
    QString const text = Strokes({kA});
    CacheData<T> data;
    // Area 0 is run beside area 1 because it is the one area that can start from the host's
    // selection. Without a selection both must behave alike.
    for (int area : {0, 1})
        this->Pass(data, area, text);
    for (int area : {0, 1})
        *data.GetMaskImage(area, this->p_.maskPass)->PixelAddress(kMarkX, kMarkY) = mark;

    for (int area : {0, 1})
        this->Pass(data, area, text);
    EXPECT_EQ(*data.GetMaskImage(1, this->p_.maskPass)->PixelAddress(kMarkX, kMarkY), mark);
    EXPECT_EQ(*data.GetMaskImage(0, this->p_.maskPass)->PixelAddress(kMarkX, kMarkY), mark)
        << "no host selection";

    // Area 0 with a host selection starts from the host's mask every time.
    testhost::FakeHostAdapter host;
    host.hasSelection = true;
    // The host's selection is consulted through the process-wide facade, so the adapter has no
    // effect on the masks until a facade has been created for it.
    IGeneralFilter* facade = CreateGeneralFilter(&host, 0);
    ASSERT_NE(facade, nullptr);
    // The mask covers rows 0 to 31. The mark at y = 62 lies outside it and must fall to 0, while
    // (40, 10) lies inside and away from kA, whose points sit near x = 13 to 19, so its full value
    // can come only from the host.
    SingleChannelImage<T> hostMask(IntRect(0, 0, 64, 32)); // the upper half is selected
    hostMask.Fill(T(Full<T>()), hostMask.bounds());
    this->p_.scaledMask = &hostMask;

    this->Pass(data, 1, text);
    EXPECT_EQ(*data.GetMaskImage(1, this->p_.maskPass)->PixelAddress(kMarkX, kMarkY), mark)
        << "only area 0 uses it";
    this->Pass(data, 0, text);
    auto const area0 = data.GetMaskImage(0, this->p_.maskPass);
    EXPECT_EQ(*area0->PixelAddress(kMarkX, kMarkY), T(0))
        << "repainted: the mark outside the selection is gone";
    EXPECT_EQ(*area0->PixelAddress(40, 10), T(Full<T>())) << "the host's selection shows";
    // Shows that the adapter was really asked, so the result doesn't rest on scaledMask alone.
    EXPECT_GT(host.selectionQueries.load(), 0);

    DestroyGeneralFilter(facade);
    // hostMask is a local, while p_ belongs to the fixture and lives longer, so the pointer is
    // cleared before the local goes away.
    this->p_.scaledMask = nullptr;
}

TYPED_TEST(DetailMaskCacheTest, HostSelectionWithoutStrokes)
{
    using T = TypeParam;
    testhost::FakeHostAdapter host;
    host.hasSelection = true;
    IGeneralFilter* facade = CreateGeneralFilter(&host, 0);
    ASSERT_NE(facade, nullptr);
    EXPECT_TRUE(AreaUsesHostSelection(0));
    EXPECT_FALSE(AreaUsesHostSelection(1));

    SingleChannelImage<T> hostMask(IntRect(0, 0, 64, 32)); // covers the upper half only
    hostMask.Fill(T(Full<T>()), hostMask.bounds());
    struct Row
    {
        char const* description;
        SingleChannelImage<T>* scaledMask;
        int upper;
        int lower;
    };
    // With a scaled mask, row 10 takes its full value and row 50, below the mask, is 0. With none,
    // the whole image is set, so both probes read full.
    Row const rows[] = {
        {"the host's scaled mask", &hostMask, Full<T>(), 0},
        {"fully set without a scaled mask", nullptr, Full<T>(), Full<T>()},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        this->p_.scaledMask = row.scaledMask;
        // In other areas "-1" frees the slot. Area 0 must still get an image for both texts while
        // the host has a selection, since the selection itself has to be stored.
        for (QString const& text : {QString("0"), QString("-1")})
        {
            CacheData<T> data;
            this->Pass(data, 0, text);
            auto const image = data.GetMaskImage(0, this->p_.maskPass);
            ASSERT_TRUE(image) << text.toStdString();
            EXPECT_EQ(int(*image->PixelAddress(10, 10)), row.upper);
            EXPECT_EQ(int(*image->PixelAddress(10, 50)), row.lower);
        }
    }
    this->p_.scaledMask = nullptr;
    DestroyGeneralFilter(facade);
    // The adapter still reports a selection at this point; what has gone is the facade through
    // which it was asked.
    EXPECT_FALSE(AreaUsesHostSelection(0)) << "no facade, no host selection";
}

TYPED_TEST(DetailMaskCacheTest, SlotsAreAllocatedKeptAndFreed)
{
    using T = TypeParam;
    CacheData<T> data;
    for (int area = 0; area < 3; ++area)
        for (int pass : {0, 1, 2})
            EXPECT_FALSE(data.GetMaskImage(area, pass));

    // An area with strokes gets an empty image and the text "0".
    data.PrepareMaskImage(1, 2, Strokes({kA}), kWhole, this->p_);
    auto const image = data.GetMaskImage(1, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bounds(), kWhole);
    EXPECT_EQ(data.GetMaskText(1, 2), "0");
    EXPECT_EQ(this->CountAbove(*image, 0), 0);
    EXPECT_FALSE(data.GetMaskImage(1, 1)) << "the reduced pass has a slot of its own";

    // The same region keeps the image, another one replaces it.
    data.PrepareMaskImage(1, 2, Strokes({kA}), kWhole, this->p_);
    EXPECT_EQ(data.GetMaskImage(1, 2), image);
    data.PrepareMaskImage(1, 2, Strokes({kA}), IntRect(0, 0, 32, 32), this->p_);
    // The local pointer still holds the old image, so the replacement can't be given the same
    // address and the comparison is meaningful.
    EXPECT_NE(data.GetMaskImage(1, 2), image);
    EXPECT_EQ(data.GetMaskImage(1, 2)->bounds(), IntRect(0, 0, 32, 32));

    // "-1" frees the slot, and an update then does nothing.
    data.SetMaskText(1, 2, Strokes({kA}));
    data.PrepareMaskImage(1, 2, "-1", kWhole, this->p_);
    EXPECT_FALSE(data.GetMaskImage(1, 2));
    EXPECT_EQ(data.GetMaskText(1, 2), Strokes({kA})) << "the text stays";
    // The slot has no image now, although its recorded text still names a stroke. The update has
    // to cope with that for "-1" as well as for a text equal to the recorded one.
    data.UpdateMaskTile(1, 2, "-1", kWhole, this->p_);
    data.UpdateMaskTile(1, 2, Strokes({kA}), kWhole, this->p_);
    EXPECT_FALSE(data.GetMaskImage(1, 2));

    // An allocation is aborted before it happens.
    this->abort_.aborted = true;
    // The abort leaves as an exception, because this call is made directly and not through
    // ProcessTask, which reports it as kAborted.
    EXPECT_THROW(data.PrepareMaskImage(2, 2, Strokes({kA}), kWhole, this->p_), RenderAbortException);
    EXPECT_FALSE(data.GetMaskImage(2, 2));
    this->abort_.aborted = false;
}

TYPED_TEST(DetailMaskCacheTest, ReducedAndFullPassesDoNotDisturbEachOther)
{
    CacheData<TypeParam> data;
    this->p_.maskPass = 1;
    this->Pass(data, 0, Strokes({kA}));
    // Pass reads this field, so the same area now uses its other slot. Texts and images are
    // checked separately, because sharing either one would let a reduced pass spoil the full one.
    this->p_.maskPass = 2;
    this->Pass(data, 0, Strokes({kA, kB}));
    EXPECT_EQ(data.GetMaskText(0, 1), Strokes({kA}));
    EXPECT_EQ(data.GetMaskText(0, 2), Strokes({kA, kB}));
    EXPECT_NE(data.GetMaskImage(0, 1), data.GetMaskImage(0, 2));
    EXPECT_LT(this->CountAbove(*data.GetMaskImage(0, 1), 0), this->CountAbove(*data.GetMaskImage(0, 2), 0));
}

TYPED_TEST(DetailMaskCacheTest, AbortedMaskingPassNeverPaintsAStrokeTwice)
{
    using T = TypeParam;
    // A wide half-strength stroke across every tile: painted twice, it would cover more.
    QString const wide = Stroke(0.3, 0.5, 0.5, {{0.4, 0.5}, {0.6, 0.5}});
    BrushfoldRenderPipeline<T> pipeline(nullptr);

    this->parameters_.insert(PBm2, Strokes({kA}));
    // A completed pass gives the rows a known start: the image shows kA and the recorded text says
    // so.
    ASSERT_EQ(this->RunPipelinePass(pipeline), JzResult::kSuccess);
    auto const data = pipeline.GetPipelineData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->GetMaskText(1, 2), Strokes({kA}));

    struct Row
    {
        char const* description;
        QString text;
    };
    Row const rows[] = {
        {"strokes appended, then the pass repeated", Strokes({kA, wide})},
        {"more strokes appended after the aborted pass", Strokes({kA, wide, kC})},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.description);
        this->parameters_.insert(PBm2, Strokes({kA, wide}));
        // The first tile may now contain the wide stroke while the others don't, yet the recorded
        // text still names kA alone. By text alone, the next pass would look like a simple append
        // on all the tiles.
        EXPECT_EQ(this->RunPipelinePass(pipeline, 1), JzResult::kAborted) << "aborted after the first tile";
        EXPECT_EQ(data->GetMaskText(1, 2), Strokes({kA})) << "an aborted pass records nothing";
        this->parameters_.insert(PBm2, row.text);
        ASSERT_EQ(this->RunPipelinePass(pipeline), JzResult::kSuccess);
        EXPECT_EQ(pipeline.GetPipelineData(), data) << "the same medium keeps its pipeline data";
        EXPECT_EQ(data->GetMaskText(1, 2), row.text);
        // Compared with a mask painted from scratch, so a second helping of the wide stroke on the
        // first tile would show up as differing samples.
        this->ExpectSameSamples(*data->GetMaskImage(1, 2), *this->Reference(1, row.text));

        // Back to the one stroke for the next row.
        this->parameters_.insert(PBm2, Strokes({kA}));
        // Removing strokes forces a full repaint, and completing the pass records kA again, so the
        // second row begins in the same state as the first.
        ASSERT_EQ(this->RunPipelinePass(pipeline), JzResult::kSuccess);
    }

    // A completed pass after a completed pass still paints only what was appended.
    this->parameters_.insert(PBm2, Strokes({kA, wide}));
    // This pass has to complete before the mark is set, so that the next one follows an
    // undisturbed pass. The surviving mark then rules out a cache that goes on repainting
    // everything once a pass has been aborted.
    ASSERT_EQ(this->RunPipelinePass(pipeline), JzResult::kSuccess);
    auto const image = data->GetMaskImage(1, 2);
    *image->PixelAddress(kMarkX, kMarkY) = T(Full<T>());
    this->parameters_.insert(PBm2, Strokes({kA, wide, kC}));
    ASSERT_EQ(this->RunPipelinePass(pipeline), JzResult::kSuccess);
    EXPECT_EQ(*image->PixelAddress(kMarkX, kMarkY), T(Full<T>()));
}

TYPED_TEST(DetailMaskCacheTest, MaskingTaskOutsideTheProductPipelineFails)
{
    using T = TypeParam;
    RenderPipeline<T> plain;
    // The constructor accepts only a BrushfoldRenderPipeline, so the stage is made with null and
    // the plain pipeline is assigned through the base member.
    CacheMaskingStage<T> stage(nullptr);
    stage.pipeline = &plain;
    auto task = std::make_shared<MaskingStageTask<T>>(&stage, &this->p_, kWhole);
    // The task has to notice that the pipeline is not the product's own and end in a failure
    // result, before it uses mask data the plain pipeline doesn't have.
    EXPECT_EQ(ProcessTask<T>()(task), JzResult::kFailed);
}

} // namespace
