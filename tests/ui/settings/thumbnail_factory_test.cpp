// The thumbnail factory renders the settings of the factory tree on a small copy of the host's
// image with the product's own pipeline, takes no work while stopped or while the preview has not
// finished, and drops its queue for a new image.

#include "imaging/core/JzResult.h"
#include "platform/process/ProcessorCount.h"
#include "render/filter/GeneralFilter.h"
#include "render/pipeline/PipelineFilter.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/MediaRegistration.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QFile>
#include <QLocale>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <utility>
#include <vector>

namespace
{

/// The pictures it was given, by key, and every delivery in order.
class Client : public FactoryClient
{
public:
    explicit Client(ThumbnailFactory* factory) : FactoryClient(factory) {}
    void SetThumbnail(QString const& key, QImage const& picture) override
    {
        // The map holds one picture per key, so a second delivery of the same key overwrites the
        // first here and shows only in the deliveries list below.
        pictures[key] = picture;
        deliveries.emplace_back(key, picture.size());
    }
    QMap<QString, QImage> pictures;
    std::vector<std::pair<QString, QSize>> deliveries;
};

using Deliveries = std::vector<std::pair<QString, QSize>>;

// Each test gets a factory with two renderers, wired to the host and settings manager of the base
// fixture. Tests that need another renderer count or a filter of their own build a local factory
// instead.
class ThumbnailFactoryTest : public settingstest::RenderingCatalogueTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the factory is handed the base's host_ and manager_ right
        // after.
        RenderingCatalogueTest::SetUp();
        factory_ = std::make_unique<ThumbnailFactory>(2);
        factory_->SetHost(&host_);
        factory_->SetManager(manager_.get());
    }

    void TearDown() override
    {
        // The factory was given plain pointers to the base's host and manager, so it is destroyed
        // before the base tears down. The clients are locals of the test bodies and are gone by
        // then.
        factory_.reset();
        RenderingCatalogueTest::TearDown();
    }

    std::unique_ptr<ThumbnailFactory> factory_;
};

TEST_F(ThumbnailFactoryTest, RendersEachSettingOnACopyOfTheHostImage)
{
    Client one(factory_.get()), other(factory_.get()), third(factory_.get());
    // The signal's second argument is the render's result code, 0 for success. It is counted per
    // render, whether or not a picture reaches a client.
    QSignalSpy finished(factory_.get(), &ThumbnailFactory::thumbnailFinished);
    QString const noir = manager_->FindSettingKey("City", "Noir", false);
    QString const pop = manager_->FindSettingKey("Landscapes", "Pop", false);
    ASSERT_FALSE(noir.isEmpty());
    ASSERT_FALSE(pop.isEmpty());
    QSize const size(48, 36);
    factory_->GetThumbnail(&one, noir, size);
    factory_->GetThumbnail(&other, pop, size);
    factory_->GetThumbnail(&third, ">/no such setting.f1s", size); // not catalogued: ignored
    // qWaitFor keeps the event loop running, which the factory needs to start queued work and hand
    // back results. Two signals are awaited for three requests, since the uncatalogued one never
    // becomes a render.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 60000)) << finished.count();
    EXPECT_FALSE(factory_->IsRendering());
    for (QList<QVariant> const& args : finished)
        EXPECT_EQ(args.at(1).toInt(), 0) << args.at(0).toString().toStdString();
    ASSERT_EQ(one.pictures.keys(), QStringList{noir});
    ASSERT_EQ(other.pictures.keys(), QStringList{pop});
    EXPECT_TRUE(third.pictures.isEmpty());
    QImage const a = one.pictures.value(noir);
    QImage const b = other.pictures.value(pop);
    EXPECT_EQ(a.size(), QSize(48, 36));
    EXPECT_EQ(b.size(), QSize(48, 36));
    // Two different settings paint two different pictures; one source copy served both.
    EXPECT_NE(a, b);
    // All requests ask for the same size, so the host's image is read and scaled once and that
    // copy feeds both renders.
    EXPECT_EQ(host_.reads.load(), 1);
}

TEST_F(ThumbnailFactoryTest, WaitsWhileStoppedOrWhileThePreviewRenders)
{
    Client client(factory_.get());
    QSignalSpy finished(factory_.get(), &ThumbnailFactory::thumbnailFinished);
    QString const key = manager_->FindSettingKey("City", "Noir", false);

    // Stopping does not refuse requests: they are still queued, they just do not start. That makes
    // the queue's content observable here.
    factory_->AbortAll();
    EXPECT_TRUE(factory_->IsStopped());
    factory_->GetThumbnail(&client, key, QSize(48, 36));
    factory_->GetThumbnail(&client, key, QSize(48, 36)); // the newer replaces the older
    EXPECT_EQ(factory_->QueuedCount(), 1);
    EXPECT_FALSE(factory_->IsRendering());
    // The preview gate is closed before the stop is lifted. In the other order nothing would hold
    // the queued request back and it could start rendering.
    factory_->SetPreviewFinished(false);
    factory_->ClearStop();
    EXPECT_EQ(factory_->QueuedCount(), 1);
    EXPECT_FALSE(factory_->IsRendering());

    // A new image drops the queue.
    factory_->ResetForNewImage();
    EXPECT_EQ(factory_->QueuedCount(), 0);
    // This request is made while the preview is still unfinished, so it waits until the next line
    // opens the gate. The single signal awaited afterwards also shows that the requests dropped
    // with the old image were not rendered.
    factory_->GetThumbnail(&client, key, QSize(48, 36));
    factory_->SetPreviewFinished(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000)) << finished.count();
    EXPECT_EQ(factory_->QueuedCount(), 0);
    EXPECT_TRUE(client.pictures.contains(key));

    // A client that goes away gets nothing more.
    Client gone(factory_.get());
    // The factory is stopped again so that the request stays in the queue, and an empty queue
    // afterwards can only come from the cancellation.
    factory_->AbortAll();
    factory_->GetThumbnail(&gone, key, QSize(48, 36));
    factory_->CancelClientRequests(&gone);
    EXPECT_EQ(factory_->QueuedCount(), 0);
}

/// Holds every thread of the global pool until released, so that renders started meanwhile wait
/// in the pool's queue, where an abort does not reach them.
class PoolGate
{
public:
    // The pool is narrowed to one thread and that thread is given a task that blocks on the
    // semaphore. Renders submitted later queue up behind it. The old limit is remembered first, as
    // the destructor has to put it back.
    PoolGate()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        previous_ = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        // The wait has a limit of 60 seconds, so a gate that is never opened cannot block the pool
        // for good.
        pool->start([this] { release_.tryAcquire(1, 60000); });
    }
    ~PoolGate()
    {
        // Opening first lets the blocked task end even when a test leaves its scope early through
        // a failed assertion.
        Open();
        QThreadPool::globalInstance()->setMaxThreadCount(previous_);
    }
    void Open()
    {
        // The flag makes Open harmless to repeat: a test may open the gate by hand and the
        // destructor then releases nothing more.
        if (!opened_)
            release_.release();
        opened_ = true;
    }

private:
    QSemaphore release_;
    int previous_ = 0;
    bool opened_ = false;
};

// Guards against recognising a client by its address alone. The first client dies while its render
// is pending and a second is built in the same bytes, so a late result matched by pointer would
// land in the wrong object.
TEST_F(ThumbnailFactoryTest, AClientDestroyedWhileItsRequestRendersGetsNothingNorDoesItsSuccessor)
{
    QString const noir = manager_->FindSettingKey("City", "Noir", false);
    QString const pop = manager_->FindSettingKey("Landscapes", "Pop", false);
    // The successor asks for another setting, or for the very one still rendering for the
    // departed client: that render is not its own either.
    for (QString const& successorKey : {pop, noir})
    {
        SCOPED_TRACE(successorKey.toStdString());
        QSignalSpy finished(factory_.get(), &ThumbnailFactory::thumbnailFinished);
        // Raw, suitably aligned storage lets both clients be built at one address with placement
        // new. Their destructors must therefore be called by hand.
        alignas(Client) unsigned char storage[sizeof(Client)];
        PoolGate gate;
        auto* first = new (storage) Client(factory_.get());
        factory_->GetThumbnail(first, noir, QSize(48, 36));
        // Rendering counts from the moment a request is handed to a renderer, not from when a pool
        // thread picks it up. The condition is therefore met although the gate still holds the
        // thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return factory_->IsRendering(); }, 60000));
        first->~Client();
        // A new client at the very same address.
        auto* second = new (storage) Client(factory_.get());
        ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(storage));
        factory_->GetThumbnail(second, successorKey, QSize(48, 36));
        gate.Open();
        // One signal belongs to the departed client's render and one to the successor's. Even when
        // both ask for the same key, the first render does not stand in for the second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 60000)) << finished.count();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !factory_->IsRendering(); }, 60000));
        // The departed client's render may even complete (its abort came before the run began):
        // its picture still goes nowhere, and the successor's own render is made and delivered.
        EXPECT_EQ(second->deliveries, (Deliveries{{successorKey, QSize(48, 36)}}));
        // The client has to leave the factory before its storage goes out of scope. Ending its
        // life here also lets the empty queue be checked with no client left.
        second->~Client();
        EXPECT_TRUE(factory_->IsQueueEmpty());
    }
}

TEST_F(ThumbnailFactoryTest, RequestsOfUnregisteredClientsAreIgnored)
{
    Client elsewhere(nullptr); // registered with the process-wide factory, not this one
    factory_->GetThumbnail(&elsewhere, manager_->FindSettingKey("City", "Noir", false), QSize(48, 36));
    EXPECT_EQ(factory_->QueuedCount(), 0);
    EXPECT_FALSE(factory_->IsRendering());
}

TEST_F(ThumbnailFactoryTest, NewestRequestFirstAndOnePerClient)
{
    factory_->SetManager(manager_.get());
    // With the preview unfinished nothing is handed to a renderer, so the whole queue is left for
    // the loop below to take by hand.
    factory_->SetPreviewFinished(false);
    Client a(factory_.get()), b(factory_.get()), c(factory_.get());
    QString const noir = manager_->FindSettingKey("City", "Noir", false);
    QString const pop = manager_->FindSettingKey("Landscapes", "Pop", false);
    QSize const size(48, 36);
    factory_->GetThumbnail(&a, noir, size);
    factory_->GetThumbnail(&b, noir, size);
    factory_->GetThumbnail(&c, pop, size);
    factory_->GetThumbnail(&a, pop, size); // replaces a's first request and becomes the newest
    factory_->GetThumbnail(&b, ">/no such setting.f1s", size); // not catalogued: b keeps its request
    // Four valid requests leave three entries because a's second replaces its first. Newest first,
    // the queue now reads a with pop, c with pop, b with noir.
    EXPECT_EQ(factory_->QueuedCount(), 3);
    std::vector<std::pair<FactoryClient*, QString>> order;
    while (auto request = factory_->TakeFirstRequest())
        order.emplace_back(request->client, request->key);
    std::vector<std::pair<FactoryClient*, QString>> const expected{{&a, pop}, {&c, pop}, {&b, noir}};
    EXPECT_EQ(order, expected);
    // Requests taken by hand leave the queue altogether. Those that processQueue gives to
    // renderers behave differently: they keep IsQueueEmpty false until their results arrive.
    EXPECT_TRUE(factory_->IsQueueEmpty());
}

TEST_F(ThumbnailFactoryTest, NothingStartsBeforeThePreviewFinishesAndTheQueueIsLookedAtEvery100ms)
{
    std::vector<int> delays;
    // The scheduler is replaced by one that only records the requested delay. No call happens by
    // itself, so the test plays the timer by calling processQueue.
    factory_->SetScheduler([&](int delayMs) { delays.push_back(delayMs); });
    factory_->SetManager(manager_.get());
    factory_->SetPreviewFinished(false);
    Client a(factory_.get()), b(factory_.get());
    QString const noir = manager_->FindSettingKey("City", "Noir", false);
    QString const pop = manager_->FindSettingKey("Landscapes", "Pop", false);
    QSize const size(48, 36);
    factory_->GetThumbnail(&a, noir, size);
    factory_->GetThumbnail(&b, pop, size);
    EXPECT_EQ(delays, std::vector<int>{0}) << "one call scheduled at a time";
    factory_->processQueue();
    factory_->processQueue(); // as if the timer fired again
    // The first entry, 0, is the immediate look asked for by the first request. Each look that
    // finds the preview unfinished asks for another one 100 ms later, hence two more entries.
    EXPECT_EQ(delays, (std::vector<int>{0, 100, 100}));
    EXPECT_FALSE(factory_->IsRendering());
    EXPECT_EQ(factory_->QueuedCount(), 2);

    factory_->SetPreviewFinished(true); // a call is still pending: no second one
    EXPECT_EQ(delays.size(), 3u);
    QSignalSpy finished(factory_.get(), &ThumbnailFactory::thumbnailFinished);
    // Stands for the pending scheduled call. The fixture's factory has two renderers, so a single
    // pass hands out both requests.
    factory_->processQueue();
    EXPECT_TRUE(factory_->IsRendering());
    EXPECT_EQ(factory_->QueuedCount(), 0) << "both given to renderers";
    EXPECT_FALSE(factory_->IsQueueEmpty()) << "taken requests stay until their results arrive";
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 60000)) << finished.count();
    EXPECT_EQ(a.pictures.keys(), QStringList{noir});
    EXPECT_EQ(b.pictures.keys(), QStringList{pop});
    EXPECT_TRUE(factory_->IsQueueEmpty());
}

// The first render is held while the same client asks again. Its result is still useful only if
// both key and size match the new request: then one render serves both. If either differs, the
// late picture is dropped and a second render is made.
TEST_F(ThumbnailFactoryTest, AReplacedRequestsLateResultIsDeliveredOnlyWhenItIsThePictureAskedFor)
{
    factory_->SetManager(manager_.get());
    QString const noir = manager_->FindSettingKey("City", "Noir", false);
    QString const pop = manager_->FindSettingKey("Landscapes", "Pop", false);
    QSize const size(48, 36);
    struct Case
    {
        char const* what;
        QString key; // asked for while noir renders at `size`
        QSize size;
        // The number of thumbnailFinished signals expected, which includes the render whose
        // picture is dropped.
        int renders;
        Deliveries delivered;
    };
    for (Case const& c :
         {Case{"another key", pop, size, 2, {{pop, size}}},
          Case{"the same key", noir, size, 1, {{noir, size}}},
          Case{"the same key at a new size", noir, QSize(40, 30), 2, {{noir, QSize(40, 30)}}}})
    {
        SCOPED_TRACE(c.what);
        QSignalSpy finished(factory_.get(), &ThumbnailFactory::thumbnailFinished);
        Client a(factory_.get());
        {
            // Held in the pool, the first render misses any abort and completes.
            PoolGate gate;
            factory_->GetThumbnail(&a, noir, size);
            ASSERT_TRUE(QTest::qWaitFor([&] { return factory_->IsRendering(); }, 60000));
            // Replaces the request while its render is held in the pool. The gate opens at the end
            // of this block, so the replacement is always in place before the first render runs.
            factory_->GetThumbnail(&a, c.key, c.size);
        }
        // Waiting for at least the expected number lets the test go on if there are too many. The
        // exact comparison further down then reports a surplus render.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= c.renders; }, 60000))
            << finished.count();
        // A render still to come would keep its request queued until its result.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !factory_->IsRendering(); }, 60000));
        EXPECT_TRUE(factory_->IsQueueEmpty());
        EXPECT_EQ(finished.count(), c.renders);
        EXPECT_EQ(a.deliveries, c.delivered);
    }
}

TEST_F(ThumbnailFactoryTest, WithoutAReadableHostImageTheSizeGivesALightGreyPlaceholderAndNothingIsQueued)
{
    struct Case
    {
        char const* what;
        int imageId;
        int readResult;
        // The factory keeps its source while the size stays the same, so a repeated size might
        // never reach the host settings of the new case.
        QSize size; // a new one every case
    };
    for (Case const& c :
         {Case{"no host image", -1, 0, QSize(30, 20)}, Case{"the scaled read fails", 1, -1, QSize(31, 20)},
          Case{"out of memory while reading", 1, -108, QSize(32, 21)}})
    {
        SCOPED_TRACE(c.what);
        host_.imageId = c.imageId;
        host_.readResult = c.readResult;
        factory_->SetManager(manager_.get());
        Client client(factory_.get());
        QSize const size = c.size;
        // The call returns at once with something to show, here the grey placeholder. A finished
        // picture would come later through SetThumbnail.
        QPixmap const shown =
            factory_->GetThumbnail(&client, manager_->FindSettingKey("City", "Noir", false), size);
        EXPECT_EQ(factory_->ThumbnailSize(), size);
        EXPECT_TRUE(factory_->IsQueueEmpty());
        EXPECT_EQ(factory_->CreateRenderParameters(), nullptr) << "no source to render from";
        for (QImage const& picture : {shown.toImage(), factory_->GetPlaceholder().toImage()})
        {
            ASSERT_EQ(picture.size(), size);
            EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::lightGray));
            // Opposite corners are compared, so a placeholder that is only partly filled would be
            // noticed.
            EXPECT_EQ(picture.pixelColor(size.width() - 1, size.height() - 1), QColor(Qt::lightGray));
        }
    }
}

TEST_F(ThumbnailFactoryTest, ANewSizeRebuildsSourceAndPlaceholderBeforeTheRequestIsQueued)
{
    factory_->SetManager(manager_.get());
    // Keeps the requests in the queue, so that the final count is not changed by a render
    // starting.
    factory_->SetPreviewFinished(false);
    Client client(factory_.get());
    QString const noir = manager_->FindSettingKey("City", "Noir", false);
    QPixmap const first = factory_->GetThumbnail(&client, noir, QSize(48, 36));
    EXPECT_EQ(first.size(), QSize(48, 36));
    // The placeholder is the host's image itself (the ramp), not a plain colour.
    QImage const picture = first.toImage();
    EXPECT_NE(picture.pixel(0, 0), picture.pixel(10, 7));
    EXPECT_EQ(factory_->GetThumbnail(&client, noir, QSize(48, 36)).size(), QSize(48, 36));
    EXPECT_EQ(host_.reads.load(), 1) << "the same size keeps its source";
    EXPECT_EQ(factory_->GetThumbnail(&client, noir, QSize(40, 30)).size(), QSize(40, 30));
    EXPECT_EQ(host_.reads.load(), 2);
    auto const record = factory_->CreateRenderParameters();
    ASSERT_NE(record, nullptr);
    // The record must use the source rebuilt for the latest size, 40 wide, and not the earlier one
    // of 48.
    EXPECT_EQ(record->sourceImage->width(), 40);
    // Three requests from the same client still leave one entry, also across the change of size.
    EXPECT_EQ(factory_->QueuedCount(), 1);
}

TEST_F(ThumbnailFactoryTest, TheRenderRecordScalesTheHostsRectanglesToTheThumbnail)
{
    host_.layerRect = IntRect(0, 0, 4000, 3000);
    host_.selection = IntRect(100, 200, 1000, 1500);
    // Setting the size directly prepares the source without any client or request.
    factory_->SetThumbnailSize(QSize(80, 60));
    auto const record = factory_->CreateRenderParameters();
    ASSERT_NE(record, nullptr);
    // The layer is 4000 wide and the thumbnail 80, so the scale is 4000 / 80 = 50. Dividing the
    // selection by it gives 100 / 50 = 2, 200 / 50 = 4, 1000 / 50 = 20 and 1500 / 50 = 30. The
    // unscaled selection is kept beside it in the record.
    EXPECT_EQ(record->scaledSelectionRect, IntRect(2, 4, 20, 30));
    EXPECT_EQ(record->selectionRect, IntRect(100, 200, 1000, 1500));
    EXPECT_EQ(record->pixelScale, 50.0);
    EXPECT_EQ(record->layerRect.Width(), 4000);
    EXPECT_EQ(record->hostLayerRect.Height(), 3000);
    EXPECT_EQ(record->scaledLayerRect, IntRect(0, 0, 80, 60));
    EXPECT_EQ(record->outputRect, IntRect(0, 0, 80, 60));
    ASSERT_NE(record->sourceImage, nullptr);
    ASSERT_NE(record->outputImage, nullptr);
    // Source and output must be separate images: the source copy is shared by later renders, and
    // painting into it would spoil them.
    EXPECT_NE(record->sourceImage.get(), record->outputImage.get());
    EXPECT_EQ(record->outputImage->width(), 80);
    EXPECT_EQ(record->outputImage->height(), 60);
}

TEST_F(ThumbnailFactoryTest, AfterAbortAllResultsAreDroppedAndAfterResetForNewImageRequestsRenderAgain)
{
    QSignalSpy finished(factory_.get(), &ThumbnailFactory::thumbnailFinished);
    factory_->SetManager(manager_.get());
    QString const noir = manager_->FindSettingKey("City", "Noir", false);
    Client client(factory_.get());
    {
        // Held in the pool, the render misses the abort and completes: its result must still go.
        PoolGate gate;
        factory_->GetThumbnail(&client, noir, QSize(48, 36));
        ASSERT_TRUE(QTest::qWaitFor([&] { return factory_->IsRendering(); }, 60000));
        factory_->AbortAll();
    }
    // The signal still comes for a render whose result is dropped, which gives the test a definite
    // moment to check that no picture was delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000)) << finished.count();
    EXPECT_TRUE(client.pictures.isEmpty());
    factory_->GetThumbnail(&client, noir, QSize(48, 36)); // queued while stopped, not started
    EXPECT_EQ(factory_->QueuedCount(), 1);
    // Besides emptying the queue this lifts the stop: the next request renders without a call to
    // ClearStop.
    factory_->ResetForNewImage();
    EXPECT_TRUE(factory_->IsQueueEmpty());
    factory_->GetThumbnail(&client, noir, QSize(48, 36));
    // The spy has been counting since the start of the test: one signal for the dropped render and
    // one for this request. The request discarded by the reset adds none.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 60000)) << finished.count();
    EXPECT_EQ(client.pictures.keys(), QStringList{noir});
}

TEST_F(ThumbnailFactoryTest, OneRendererPerUsableProcessorAllBusyAtOnceAndThePoolCappedAtAsMany)
{
    int const n = platform::UsableProcessorCount();
    QThreadPool* pool = QThreadPool::globalInstance();
    int const previous = pool->maxThreadCount();
    // The limit is raised above the processor count so that the factory's constructor has
    // something to lower. Otherwise the check below could pass without the constructor doing
    // anything.
    pool->setMaxThreadCount(n + 3);
    {
        ThumbnailFactory factory;
        EXPECT_EQ(factory.RendererCount(), n);
        EXPECT_EQ(pool->maxThreadCount(), n);
        factory.SetHost(&host_);
        factory.SetManager(manager_.get());
        // Scheduled calls are swallowed, so requests are handed out only when the test calls
        // processQueue.
        factory.SetScheduler([](int) {});
        QSignalSpy finished(&factory, &ThumbnailFactory::thumbnailFinished);
        std::vector<std::unique_ptr<Client>> clients;
        // One client more than there are renderers. With n = 4 there are five requests: four are
        // taken in the first pass and the fifth waits for the second.
        for (int i = 0; i <= n; ++i)
        {
            clients.push_back(std::make_unique<Client>(&factory));
            factory.GetThumbnail(clients.back().get(), manager_->FindSettingKey("City", "Noir", false),
                                 QSize(24, 18));
        }
        factory.processQueue();
        EXPECT_EQ(factory.QueuedCount(), 1) << "every renderer took one, one request waits";
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == n; }, 60000)) << finished.count();
        // The renderers are free again after their results, but with the scheduler disabled the
        // waiting request needs this explicit pass.
        factory.processQueue();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == n + 1; }, 60000)) << finished.count();
        for (auto const& client : clients)
            EXPECT_EQ(client->pictures.size(), 1);
    }
    // The limit is shared by the whole process, so it is put back for the tests that follow, after
    // the local factory is gone.
    pool->setMaxThreadCount(previous);
}

/// A filter whose render fails the way a test asks: aborted, out of memory or broken.
class FailingFilter : public PipelineFilter
{
public:
    explicit FailingFilter(std::function<void()> fail) : fail_(std::move(fail)) {}
    QString GetFilterName() const override { return QStringLiteral("Brushfold"); }
    RenderPipeline<unsigned char>* GetPipeline8() override
    {
        // The callbacks used below throw, so the failure leaves through this call and the null
        // return is not reached.
        fail_();
        return nullptr;
    }
    RenderPipeline<unsigned short>* GetPipeline16() override { return nullptr; }
    void GetInputRect(IntRect const& area, IntRect const&, ParameterMap const&, IntRect& input,
                      double) const override
    {
        input = area;
    }
    void GetOutputSize(int, ParameterMap const&, QSize const& in, QSize& out) const override { out = in; }
    // The filter keeps ownership, so the pointer is valid only as long as the filter lives.
    ParameterMap* GetParameters() override { return &parameters_; }

private:
    std::function<void()> fail_;
    ParameterMap parameters_;
};

TEST_F(ThumbnailFactoryTest, AFailedRenderLeavesTheClientWithItsPlaceholderAndIsNotRetriedUnasked)
{
    struct Case
    {
        // The code expected in the signal: 1 for an abort, -108 for exhausted memory and -1 for
        // other exceptions, here a runtime_error.
        int result;
        std::function<void()> fail;
    };
    for (Case const& c :
         {Case{1, [] { throw RenderAbortException(); }}, Case{-108, [] { throw std::bad_alloc(); }},
          Case{-1, [] { throw std::runtime_error("broken stage"); }}})
    {
        SCOPED_TRACE(c.result);
        ThumbnailFactory factory(1);
        factory.SetHost(&host_);
        factory.SetManager(manager_.get());
        // Replaces the product's pipeline filter with the failing one. The lambda refers to the
        // loop's case, which is fine as the factory does not outlive the iteration.
        factory.SetFilterMaker([&c] { return std::make_shared<FailingFilter>(c.fail); });
        QSignalSpy finished(&factory, &ThumbnailFactory::thumbnailFinished);
        Client client(&factory);
        QString const noir = manager_->FindSettingKey("City", "Noir", false);
        factory.GetThumbnail(&client, noir, QSize(48, 36));
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60000)) << finished.count();
        EXPECT_EQ(finished.at(0).at(1).toInt(), c.result);
        EXPECT_TRUE(client.pictures.isEmpty());
        // The failed request stays (taken) and is not handed out again by itself.
        EXPECT_FALSE(factory.IsQueueEmpty());
        EXPECT_EQ(factory.QueuedCount(), 0);
        // A further look at the queue must not pick the failed request up again, or a setting that
        // cannot be rendered would be tried endlessly.
        factory.processQueue();
        EXPECT_FALSE(factory.IsRendering());
        EXPECT_EQ(finished.count(), 1);
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
