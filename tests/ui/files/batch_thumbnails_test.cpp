// The batch list's thumbnails: when they are made at all, the wait for an idle preview, the
// nearest-first queue, the reduced copies kept in the image records, what a failed load or
// render leaves, and the icon with its drop shadow.

#include "imaging/core/AbortTester.h"
#include "imaging/core/JzImageBuffer.h"
#include "render/files/ImageIOException.h"
#include "render/filter/GeneralFilter.h"
#include "render/pipeline/PipelineFilter.h"
#include "render/pipeline/RenderParameters.h"
#include "render/pipeline/RenderPipeline.h"
#include "render/pipeline/RenderStageTask.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/files/MultipleThumbnailsWidget.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <new>

namespace
{

/// A standalone host holding images of given sizes and depths that loads them as a colour ramp,
/// counts the loads and forgets removed images as the standalone adapter does.
class BatchHost : public testhost::FakeHostAdapter
{
public:
    struct Picture
    {
        int width = 400, height = 300;
        int bytesPerChannel = 1;
        /// 0 loads; otherwise the load fails: 1 no pixels (and the host drops the image, as the
        /// standalone adapter does with a file it cannot read), 2 out of memory, 3 an image-file
        /// error.
        int failure = 0;
    };
    QMap<int, Picture> images;
    QMap<int, int> loads;
    QList<int> loadOrder;
    QList<QList<int>> removals;
    int kind = 1;
    ParameterMap parameters;

    int GetHostKind() override { return kind; }
    int GetImageCount() override { return images.size(); }
    bool HasMultipleImages() override { return images.size() > 1; }
    QList<int> GetImageIDs() override { return images.keys(); }
    QMap<int, QVariant> GetImageParameters(int) override { return parameters; }
    int GetImageRandomSeed(int id) override { return 1000 + id; }
    std::shared_ptr<JzImageBuffer> LoadImage(int id, PixelOrganization& layout) override
    {
        ++loads[id];
        loadOrder << id;
        Picture const p = images.value(id);
        if (p.failure == 1)
            RemoveImages({id});
        if (!images.contains(id) || p.failure == 1)
            return nullptr;
        if (p.failure == 2)
            throw std::bad_alloc();
        if (p.failure == 3)
            throw ImageIOException(2, QString());
        auto buffer = std::make_shared<JzImageBuffer>(IntRect(0, 0, p.width, p.height), p.bytesPerChannel, 3);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    int const v = (x * 255 / p.width + c * 40) % 256;
                    unsigned char* sample =
                        buffer->data + y * buffer->rowBytes + (x * 3 + c) * p.bytesPerChannel;
                    if (p.bytesPerChannel == 1)
                        *sample = static_cast<unsigned char>(v);
                    else
                        *reinterpret_cast<unsigned short*>(sample) =
                            static_cast<unsigned short>(v * 32768 / 255);
                }
        layout = PixelOrganization(ColorSpace::RGB, 3, false);
        return buffer;
    }
    void RemoveImages(QList<int> const& ids) override
    {
        removals << ids;
        QList<int> known;
        for (int id : ids)
            if (images.remove(id) > 0)
                known << id;
        if (!known.isEmpty())
            emit FilesRemoved(known);
    }
};

/// What the test's pipeline does: its configuration answers a result code, and its one task can
/// be held until the test lets it go (then it obeys an abort).
struct RenderPlan
{
    std::atomic<int> configureResult{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> holding{false};
    std::atomic<int> renders{0};
    QSemaphore release;
};

/// The thumbnail "render": the record's source stretched over the output, nearest pixel, opaque.
class StretchTask : public RenderStageTask<unsigned char>
{
public:
    StretchTask(RenderStage<unsigned char>* stage, RenderParameters<unsigned char> const* p, RenderPlan& plan)
        : RenderStageTask<unsigned char>(stage, p), plan_(plan)
    {
    }
    void Run() override
    {
        if (plan_.hold.load())
        {
            plan_.holding = true;
            plan_.release.acquire();
        }
        parameters->abortTester->ThrowIfAborted();
        Image<unsigned char>& out = *parameters->outputImage;
        Image<unsigned char> const& in = *parameters->sourceImage;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                std::copy_n(in.PixelAddress(x * in.width() / out.width(), y * in.height() / out.height()), 3,
                            out.PixelAddress(x, y));
        ++plan_.renders;
    }

private:
    RenderPlan& plan_;
};

class StretchStage : public RenderStage<unsigned char>
{
public:
    StretchStage(RenderPipeline<unsigned char>* p, RenderPlan& plan)
        : RenderStage<unsigned char>(p), plan_(plan)
    {
    }
    std::vector<std::shared_ptr<RenderStageTask<unsigned char>>>
    CreateTasks(int, RenderParameters<unsigned char> const& parameters) override
    {
        return {std::make_shared<StretchTask>(this, &parameters, plan_)};
    }
    double GetProgressWeight(IntRect const&) override { return 1.0; }

private:
    RenderPlan& plan_;
};

class StretchPipeline : public RenderPipeline<unsigned char>
{
public:
    explicit StretchPipeline(RenderPlan& plan) : plan_(plan)
    {
        stages.push_back(std::make_shared<StretchStage>(this, plan));
    }
    JzResult Configure(ParameterMap const&) override { return plan_.configureResult.load(); }

private:
    RenderPlan& plan_;
};

class StretchFilter : public PipelineFilter
{
public:
    explicit StretchFilter(RenderPlan& plan) : pipeline(plan) {}
    QString GetFilterName() const override { return QStringLiteral("BatchTestFilter"); }
    RenderPipeline<unsigned char>* GetPipeline8() override { return &pipeline; }
    RenderPipeline<unsigned short>* GetPipeline16() override { return nullptr; }
    void GetInputRect(IntRect const& area, IntRect const&, ParameterMap const&, IntRect& input,
                      double) const override
    {
        input = area;
    }
    void GetOutputSize(int, ParameterMap const&, QSize const& inputSize, QSize& outputSize) const override
    {
        outputSize = inputSize;
    }
    ParameterMap* GetParameters() override { return &parameters; }

    StretchPipeline pipeline;
    ParameterMap parameters;
};

class BatchThumbnails : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controltest::ClearPreferences();
        facade = CreateGeneralFilter(&host, 0);
        ASSERT_NE(facade, nullptr);
        host.parameters = GeneralFilterInstance->currentParameters;
    }
    void TearDown() override
    {
        list.reset();
        DestroyGeneralFilter(facade);
    }

    /// A list over the host's images (all of them unless given) with the test's scheduler, its
    /// own entry records and an idle preview.
    MultipleThumbnailsWidget& MakeList(QList<int> ids = {})
    {
        list.reset();
        // A child, as in the window: a new top-level widget would be as high as a window and
        // start with thumbnails of that height.
        list = std::make_unique<MultipleThumbnailsWidget>(&window, 75, 1);
        list->SetHost(&host);
        list->SetScheduler([this](int ms) { scheduled << ms; });
        list->SetPreviewFinishedQuery([this] { return previewFinished; });
        list->SetMessageSink([this](QString const& text) { messages << text; });
        renderPlan = std::make_unique<RenderPlan>();
        list->SetRendererFilter(std::make_shared<StretchFilter>(*renderPlan));
        list->SetImageEntries([this](int id) { return entries.value(id); },
                              [this](int id, HostImageEntry const& entry) { entries[id] = entry; });
        QObject::connect(&host, &IHostAdapter::FilesRemoved, list.get(),
                         &MultipleThumbnailsWidget::filesRemoved);
        if (ids.isEmpty())
            ids = host.images.keys();
        for (int id : ids)
            list->AddImage(id, Image<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, false), IntRect()),
                           QString("photo%1.jpg").arg(id), QString());
        return *list;
    }
    /// The scheduled step runs.
    void Step() { ASSERT_TRUE(QMetaObject::invokeMethod(list.get(), "processOneItem")); }
    /// Runs the step and waits for the render it starts to come back.
    void StepAndRender()
    {
        Step();
        if (list->IdInRender() >= 0)
            renderedIds << list->IdInRender();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->IdInRender() < 0; }, 30000));
    }
    /// Lets a held render go on and waits for its result.
    void ReleaseRender()
    {
        renderPlan->release.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->IdInRender() < 0; }, 30000));
    }

    BatchHost host;
    IGeneralFilter* facade = nullptr;
    QWidget window;
    std::unique_ptr<RenderPlan> renderPlan;
    std::unique_ptr<MultipleThumbnailsWidget> list;
    QList<int> scheduled;
    QList<int> renderedIds;
    bool previewFinished = true;
    QStringList messages;
    QMap<int, HostImageEntry> entries;
};

TEST_F(BatchThumbnails, OnlyABatchOfTheStandaloneProgramOrAnEditorGetsThumbnails)
{
    struct Case
    {
        char const* name;
        int kind, images;
        bool scheduled;
    } const cases[] = {
        {"a single image", 1, 1, false},
        {"the render server", 3, 2, false},
        {"an external editor", 2, 2, true},
        {"the standalone program", 1, 3, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.kind = c.kind;
        host.images.clear();
        for (int id = 1; id <= c.images; ++id)
            host.images[id] = {};
        scheduled.clear();
        MakeList();
        EXPECT_EQ(scheduled, c.scheduled ? QList<int>{50} : QList<int>{});
    }
}

TEST_F(BatchThumbnails, WhileThePreviewRendersNothingStartsAndTheStepComesBackEvery50ms)
{
    host.images[1] = {};
    host.images[2] = {};
    previewFinished = false;
    MakeList();
    Step();
    Step();
    EXPECT_TRUE(host.loads.isEmpty());
    EXPECT_EQ(scheduled, (QList<int>{50, 50, 50}));
    EXPECT_TRUE(list->IsProcessing());

    previewFinished = true;
    renderPlan->hold = true;
    Step();
    EXPECT_EQ(host.loads.value(1), 1);
    EXPECT_EQ(list->IdInRender(), 1);
    // A step while the renderer works waits for it as for the preview.
    scheduled.clear();
    list->RequeueImage(1);
    Step();
    EXPECT_EQ(scheduled, (QList<int>{50, 50}));
    EXPECT_EQ(host.loadOrder, QList<int>{1});
    ReleaseRender();
}

TEST_F(BatchThumbnails, TheQueuedImageNearestTheCurrentRowGoesFirst)
{
    for (int id = 10; id < 17; ++id)
        host.images[id] = {};
    QList<int> order;
    MakeList().SetImageLoader(
        [&order](int id)
        {
            order << id;
            return QImage(); // no picture: the step goes straight on to the next
        });
    list->SelectImage(3, QItemSelectionModel::ClearAndSelect, false, false);
    for (int i = 0; i < 8; ++i)
        Step();
    // At equal distance the earlier queued image wins: row 2 before row 4.
    EXPECT_EQ(order, (QList<int>{13, 12, 14, 11, 15, 10, 16}));

    order.clear();
    list->RequeueImage(15);
    list->RequeueImage(11);
    list->RequeueImage(15); // already queued: once
    Step();
    Step();
    Step();
    EXPECT_EQ(order, (QList<int>{15, 11}));

    // Without a current row the top comes first.
    order.clear();
    list->setCurrentRow(-1);
    list->RequeueImage(16);
    list->RequeueImage(12);
    Step();
    Step();
    EXPECT_EQ(order, (QList<int>{12, 16}));
}

TEST_F(BatchThumbnails, AReducedCopyIsKeptInTheImageRecordAndReusedWhileTheSizeStays)
{
    host.images[1] = {800, 600};
    host.images[2] = {100, 50};
    MakeList();
    window.show();
    list->resize(400, 127); // icons of 125, thumbnails of 150
    ASSERT_EQ(list->ThumbnailSize(), 150);
    list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, false);

    StepAndRender();
    HostImageEntry const first = entries.value(1);
    ASSERT_TRUE(first.reducedImage);
    EXPECT_EQ(first.reducedImage->bounds(), IntRect(0, 0, 135, 101));
    EXPECT_DOUBLE_EQ(first.scale, 0.16875);
    EXPECT_EQ(first.layerRect, IntRect(0, 0, 800, 600));
    EXPECT_EQ(first.selectionRect, IntRect(0, 0, 800, 600));
    EXPECT_EQ(first.imageRect, IntRect(0, 0, 800, 600));
    auto const& record = *list->RenderRecord();
    EXPECT_EQ(record.sourceImage, first.reducedImage);
    EXPECT_EQ(record.outputRect, IntRect(0, 0, 135, 101));
    EXPECT_EQ(record.scaledLayerRect, IntRect(0, 0, 135, 101));
    EXPECT_EQ(record.scaledSelectionRect, IntRect(0, 0, 135, 101));
    EXPECT_DOUBLE_EQ(record.pixelScale, 800.0 / 135.0);
    // The rendered picture now shows in the item, centred in the square.
    QImage const icon = list->item(0)->icon().pixmap(150, 150).toImage();
    EXPECT_EQ(qAlpha(icon.pixel(75, 75)), 255);
    EXPECT_EQ(qAlpha(icon.pixel(75, 10)), 0);

    StepAndRender();
    EXPECT_EQ(entries.value(2).reducedImage->bounds(), IntRect(0, 0, 100, 50));
    EXPECT_EQ(list->RenderRecord()->outputRect, IntRect(0, 0, 135, 68));
    EXPECT_DOUBLE_EQ(list->RenderRecord()->pixelScale, 1.0);

    // New parameters: rendered again from the kept copies, no file is loaded.
    list->RequeueImage(1);
    list->RequeueImage(2);
    StepAndRender();
    StepAndRender();
    EXPECT_EQ(renderPlan->renders.load(), 4);
    EXPECT_EQ(host.loads, (QMap<int, int>{{1, 1}, {2, 1}}));

    // A new thumbnail size needs a new copy, except for an image under 90 % of both sizes.
    list->resize(400, 102); // icons of 100, thumbnails of 120
    ASSERT_EQ(list->ThumbnailSize(), 120);
    list->RequeueAllThumbnails();
    StepAndRender();
    StepAndRender();
    EXPECT_EQ(host.loads, (QMap<int, int>{{1, 2}, {2, 1}}));
    EXPECT_EQ(entries.value(1).reducedImage->bounds(), IntRect(0, 0, 108, 81));
}

TEST_F(BatchThumbnails, SixteenBitFilesAreConvertedToEightBits)
{
    host.images[1] = {64, 8, 1};
    host.images[2] = {64, 8, 2};
    host.images[3] = {64, 8, 4};
    MakeList();
    std::shared_ptr<Image<unsigned char>> bytes, words, other;
    ASSERT_EQ(list->LoadImageAs8Bit(1, bytes), MultipleThumbnailsWidget::LoadOutcome::Loaded);
    ASSERT_EQ(list->LoadImageAs8Bit(2, words), MultipleThumbnailsWidget::LoadOutcome::Loaded);
    ASSERT_EQ(words->bounds(), bytes->bounds());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64 * 3; ++x)
            ASSERT_EQ(words->PixelAddress(0, y)[x], bytes->PixelAddress(0, y)[x]) << x << "," << y;
    EXPECT_EQ(list->LoadImageAs8Bit(3, other), MultipleThumbnailsWidget::LoadOutcome::Failed);
}

TEST_F(BatchThumbnails, OnlyAnAbortedRenderIsQueuedAgain)
{
    struct Case
    {
        char const* name;
        int result;
        QList<int> rendered; // after the first render of image 1
    } const cases[] = {
        {"done", 0, {2}},
        {"failed", -1, {2}},
        {"out of memory", -108, {2}},
        {"aborted (and an image added while stopped)", 1, {1, 2, 3}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        host.images = {{1, {}}, {2, {}}};
        MakeList();
        list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, false);
        renderPlan->configureResult = c.result == 1 ? 0 : c.result;
        renderPlan->hold = c.result == 1;
        Step();
        ASSERT_EQ(list->IdInRender(), 1);
        if (c.result == 1)
        {
            ASSERT_TRUE(QTest::qWaitFor([&] { return renderPlan->holding.load(); }, 30000));
            list->CancelProcessingNoWait();
            renderPlan->hold = false;
            ReleaseRender();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->IdInRender() < 0; }, 30000));
        EXPECT_EQ(qAlpha(list->item(0)->icon().pixmap(150, 150).toImage().pixel(75, 75)),
                  c.result == 0 ? 255 : 0);
        renderPlan->configureResult = 0;
        if (c.result == 1)
        {
            // Stopped: nothing starts, not even for an image added meanwhile.
            host.images[3] = {};
            list->AddImage(3, Image<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, false), IntRect()),
                           "c", "");
            Step();
            EXPECT_EQ(list->IdInRender(), -1);
            list->ResumeProcessing();
        }
        renderedIds.clear();
        for (int i = 0; i < 4; ++i)
            StepAndRender();
        EXPECT_EQ(renderedIds, c.rendered);
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_TRUE(host.removals.isEmpty());
        // A failed image waits for a change of its parameters.
        list->RequeueImage(1);
        Step();
        EXPECT_EQ(list->IdInRender(), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->IdInRender() < 0; }, 30000));
        list.reset();
    }
}

TEST_F(BatchThumbnails, AnUnreadableFileLeavesTheBatchWhileAnImageWithoutMemoryStays)
{
    host.images = {
        {1, {400, 300, 1, 3}}, {2, {400, 300, 1, 2}}, {3, {400, 300, 1, 2}}, {4, {400, 300, 1, 1}}, {5, {}}};
    MakeList();
    list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, false);
    for (int i = 0; i < 5; ++i)
        StepAndRender();
    EXPECT_EQ(host.loadOrder, (QList<int>{1, 2, 3, 4, 5}));
    // Image 1's file is gone: the list has the host forget it, and follows. Image 4's host
    // dropped it by itself: once.
    EXPECT_EQ(host.removals, (QList<QList<int>>{{1}, {4}}));
    EXPECT_EQ(host.images.keys(), (QList<int>{2, 3, 5}));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->ImageIdOfRow(0), 2);
    // Out of memory twice: the images stay, with their placeholders, and the user is told once.
    EXPECT_EQ(messages,
              QStringList{"The filter ran out of available memory while rendering the preview image."});
    EXPECT_EQ(entries.value(2).reducedImage, nullptr);
    EXPECT_EQ(qAlpha(list->item(0)->icon().pixmap(150, 150).toImage().pixel(75, 75)), 0);
    EXPECT_EQ(qAlpha(list->item(2)->icon().pixmap(150, 150).toImage().pixel(75, 75)), 255);
    // Nothing comes back by itself.
    Step();
    EXPECT_EQ(host.loadOrder.size(), 5);
}

TEST_F(BatchThumbnails, AnIconIsThePictureCentredOverItsShadow)
{
    host.images[1] = {};
    MakeList();
    Image<unsigned char> picture(PixelOrganization(ColorSpace::RGB, 3, false), IntRect(0, 0, 100, 50));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
        {
            unsigned char* p = picture.PixelAddress(x, y);
            p[0] = 200, p[1] = 30, p[2] = 10;
        }
    std::shared_ptr<QIcon> const icon = list->MakeThumbnailIcon(picture, 150);
    ASSERT_TRUE(icon);
    QImage const normal = icon->pixmap(150, 150, QIcon::Normal).toImage();
    QImage const selected = icon->pixmap(150, 150, QIcon::Selected).toImage();
    ASSERT_EQ(normal.size(), QSize(150, 150));
    EXPECT_EQ(normal, selected);
    // The picture at (25, 50), the shadow around it, transparent beyond.
    EXPECT_EQ(normal.pixel(25, 50), qRgb(200, 30, 10));
    EXPECT_EQ(normal.pixel(124, 99), qRgb(200, 30, 10));
    QRgb const shade = normal.pixel(125, 75);
    EXPECT_GT(qAlpha(shade), 0);
    EXPECT_EQ(qRed(shade), 0);
    EXPECT_EQ(qAlpha(normal.pixel(5, 5)), 0);
    EXPECT_EQ(qAlpha(normal.pixel(75, 20)), 0);

    // A picture larger than the square gives no icon; no picture the transparent square.
    EXPECT_FALSE(list->MakeThumbnailIcon(picture, 90));
    std::shared_ptr<QIcon> const empty = list->MakeThumbnailIcon(
        Image<unsigned char>(PixelOrganization(ColorSpace::RGB, 3, false), IntRect()), 150);
    ASSERT_TRUE(empty);
    EXPECT_EQ(qAlpha(empty->pixmap(150, 150).toImage().pixel(75, 75)), 0);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
