// Switching the current image: nothing for the image already shown; a switch waits while
// anything renders, and then loads only the last selection; it applies the image's own
// parameters without loading a setting; an image that fails to load leaves the previous one
// current; the batch buttons follow the current row. The switcher's decisions alone, then the
// switches in a window with a real batch list.

#include "render/parameters/ParameterIds.h"
#include "tests/ui/window/images_support.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/ImageSwitcher.h"

#include <QSignalSpy>

using imagestest::ImagesWindow;

namespace
{

/// What the image switcher asked of the window, in order.
class FakeSwitchWindow : public ImageSwitcher::Window
{
public:
    explicit FakeSwitchWindow(IHostAdapter* host) : host(host) {}

    IHostAdapter* host;
    int busyAnswers = 0; // reports busy for this many more questions
    QStringList calls;

    IHostAdapter* Host() override { return host; }
    bool IsProcessing() override { return busyAnswers > 0 && busyAnswers--; }
    void StopWork() override { calls << QStringLiteral("stop"); }
    void ResumeWork() override { calls << QStringLiteral("resume"); }
    void UpdateBatchButtons() override { calls << QStringLiteral("buttons"); }
    void ShowImageParameters(int id) override { calls << QStringLiteral("parameters %1").arg(id); }
    void ShowInList(int id) override { calls << QStringLiteral("list %1").arg(id); }
    void ResetRenderers() override { calls << QStringLiteral("renderers"); }
    void RefreshForNewImage() override { calls << QStringLiteral("refresh"); }
};

/// The switcher over a host with images 1 to 4, image 1 current; no window.
class ImageSwitcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int id : {1, 2, 3, 4})
            host.AddImage(id);
        auto fake = std::make_unique<FakeSwitchWindow>(&host);
        window = fake.get();
        switcher = std::make_unique<ImageSwitcher>(std::move(fake), nullptr);
    }

    imagestest::ImagesHost host;
    FakeSwitchWindow* window = nullptr;
    std::unique_ptr<ImageSwitcher> switcher;
};

TEST_F(ImageSwitcherTest, ASwitchWaitsWhileAnythingRendersAndLoadsOnlyTheLastSelection)
{
    window->busyAnswers = 3;
    switcher->Select(1, 2);
    switcher->Select(1, 3);
    EXPECT_TRUE(host.loads.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.currentId == 3; }, 10000));
    // The retries still queued find the image current and do nothing.
    ASSERT_TRUE(ImagesWindow::SettleRetries());
    EXPECT_EQ(host.loads, QList<int>{3});
    EXPECT_EQ(window->calls, (QStringList{"stop", "stop", "stop", "resume", "buttons", "parameters 3",
                                          "renderers", "refresh"}));
    EXPECT_EQ(switcher->VisitedImageIds(), QList<int>{3});
    EXPECT_EQ(switcher->PendingImageId(), 3);
}

TEST_F(ImageSwitcherTest, AnImageThatDoesNotLoadLeavesThePreviousOneCurrentAndTheListShowsIt)
{
    host.unloadable = {2};
    switcher->Select(1, 2);
    EXPECT_EQ(host.loads, (QList<int>{2, 1}));
    EXPECT_EQ(host.currentId, 1);
    EXPECT_EQ(window->calls, (QStringList{"resume", "buttons", "list 1", "renderers", "refresh"}));

    // Nor is the image shown before loaded again when it was the one that failed.
    window->calls.clear();
    host.loads.clear();
    switcher->Select(2, 2);
    EXPECT_EQ(host.loads, QList<int>{2});
    EXPECT_EQ(window->calls, (QStringList{"resume", "buttons", "renderers", "refresh"}));
}

TEST_F(ImageSwitcherTest, NothingIsLoadedForTheImageShownOrForAnIdTheHostDoesNotHold)
{
    switcher->Select(2, 1);
    EXPECT_TRUE(window->calls.isEmpty());

    switcher->Select(1, 42);
    EXPECT_TRUE(host.loads.isEmpty());
    EXPECT_TRUE(switcher->VisitedImageIds().isEmpty());
    // The views still start over, as they would for any selection.
    EXPECT_EQ(window->calls, (QStringList{"resume", "buttons", "refresh"}));
}

class SwitchingTest : public imagestest::ImagesFixture
{
protected:
    /// Images 1 to 4, each with its own medium (its id), and image 1 current.
    ImagesWindow& Start()
    {
        for (int id : {1, 2, 3, 4})
        {
            ParameterMap own;
            SetParameter(own, ParamId::FiMO, id);
            images.AddImage(id, QStringLiteral("/photos/image%1.jpg").arg(id), own);
        }
        images.currentId = -1;
        ImagesWindow& w = MakeWindow();
        w.Images().UpdateFromHost();
        EXPECT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 1; }));
        images.loads.clear();
        w.processingQuestions = 0;
        return w;
    }
    /// The user selects the row in the batch list.
    void Select(ImagesWindow& w, int row) { w.List()->SelectImage(row, QItemSelectionModel::ClearAndSelect); }
};

TEST_F(SwitchingTest, TheImageShownIsNotLoadedAgain)
{
    ImagesWindow& w = Start();
    QSignalSpy rerun(&w, &FilterWindow::rerunFilterComingSoon);
    w.services->now = 1000;
    SetParameter(Current(), ParamId::FiMO, 9);
    w.Switcher().Select(2, 1);
    EXPECT_TRUE(images.loads.isEmpty());
    EXPECT_EQ(GetIntParameter(Current(), ParamId::FiMO), 9);
    EXPECT_EQ(rerun.count(), 0);
    EXPECT_EQ(w.processingQuestions, 0) << "nothing is stopped for it";
}

TEST_F(SwitchingTest, ASwitchShowsTheImagesOwnParametersWithoutLoadingASetting)
{
    ImagesWindow& w = Start();
    flowtest::FakeControl control({ParamId::FiMO});
    w.ConnectParameterControl(&control, false);
    QSignalSpy loaded(facade.get(), &GeneralFilter::newSettingLoaded);
    int const snapshots = w.Flow().History().Snapshots().size();

    Select(w, 2);
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 3; }));
    EXPECT_EQ(images.loads, QList<int>{3});
    EXPECT_EQ(GetIntParameter(Current(), ParamId::FiMO), 3);
    ASSERT_FALSE(control.shown.isEmpty());
    EXPECT_EQ(control.shown.last().second.toInt(), 3);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(w.Flow().History().Snapshots().size(), snapshots);
    EXPECT_EQ(w.Switcher().VisitedImageIds(), (QList<int>{1, 3}));

    // Back to the first: it keeps its place in the visited list.
    Select(w, 0);
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 1; }));
    EXPECT_EQ(GetIntParameter(Current(), ParamId::FiMO), 1);
    EXPECT_EQ(w.Switcher().VisitedImageIds(), (QList<int>{1, 3}));
}

TEST_F(SwitchingTest, ASwitchWaitsUntilNothingRendersAndStopsTheWorkMeanwhile)
{
    ImagesWindow& w = Start();
    w.busy = true;
    Select(w, 1);
    EXPECT_TRUE(images.loads.isEmpty());
    // Everything was asked to stop.
    EXPECT_TRUE(ThumbnailFactory::Instance().IsStopped());
    EXPECT_TRUE(w.List()->StopFlag());
    // It keeps asking in 1 ms retries while the work winds down.
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return w.processingQuestions >= 4; }));
    EXPECT_TRUE(images.loads.isEmpty());

    w.busy = false;
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 2; }));
    EXPECT_EQ(images.loads, QList<int>{2});
    // The stopped work may go on again.
    EXPECT_FALSE(ThumbnailFactory::Instance().IsStopped());
    EXPECT_FALSE(w.List()->StopFlag());
}

TEST_F(SwitchingTest, QuickSelectionsLoadOnlyTheLast)
{
    ImagesWindow& w = Start();
    w.busy = true;
    Select(w, 1);
    Select(w, 2);
    Select(w, 3);
    w.busy = false;
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 4; }));
    // The retries still queued find the last image current.
    ASSERT_TRUE(ImagesWindow::SettleRetries());
    EXPECT_EQ(images.loads, QList<int>{4});
    EXPECT_EQ(GetIntParameter(Current(), ParamId::FiMO), 4);
}

TEST_F(SwitchingTest, AnImageThatDoesNotLoadLeavesThePreviousOneCurrent)
{
    ImagesWindow& w = Start();
    SetParameter(Current(), ParamId::SEmo, true);
    images.unloadable = {3};
    Select(w, 2);
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.loads.size() >= 2; }));
    EXPECT_EQ(images.loads, (QList<int>{3, 1}));
    EXPECT_EQ(images.currentId, 1);
    // The parameters stay, and the list shows the image that is current again.
    EXPECT_EQ(GetIntParameter(Current(), ParamId::FiMO), 1);
    EXPECT_TRUE(GetBoolParameter(Current(), ParamId::SEmo));
    EXPECT_EQ(w.List()->CurrentImageId(), 1);
    EXPECT_EQ(w.SelectedIds(), QList<int>{1});

    // An id the host no longer holds is not loaded at all.
    images.loads.clear();
    w.Switcher().Select(1, 42);
    ASSERT_TRUE(ImagesWindow::SettleRetries());
    EXPECT_TRUE(images.loads.isEmpty());
    EXPECT_EQ(images.currentId, 1);
}

TEST_F(SwitchingTest, AnImageDroppedWhileLoadingGivesWayToTheOneTheListSelectsInstead)
{
    ImagesWindow& w = Start();
    images.unloadable = {3};
    images.dropsUnloadable = true;
    Select(w, 2);
    // The list moved to the image above the dropped one; that one is loaded, and the image
    // shown before is not brought back over it.
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 2; }));
    ASSERT_TRUE(ImagesWindow::SettleRetries());
    EXPECT_EQ(images.loads, (QList<int>{3, 2}));
    EXPECT_EQ(images.currentId, 2);
    EXPECT_EQ(w.List()->CurrentImageId(), 2);
    EXPECT_EQ(w.ListIds(), (QList<int>{1, 2, 4}));
    EXPECT_EQ(GetIntParameter(Current(), ParamId::FiMO), 2);
}

TEST_F(SwitchingTest, StoppedThumbnailWorkKeepsItsQueueAndGoesOnWhenResumed)
{
    ImagesWindow& w = Start();
    QList<int> made;
    w.List()->SetImageLoader(
        [&made](int id)
        {
            made << id;
            return QImage();
        });
    w.List()->SetAllSelected(true);
    w.List()->RequeueSelectedImages();
    EXPECT_TRUE(w.FilterWindow::IsProcessing());

    w.cancelAllProcessingNoWait();
    EXPECT_FALSE(w.FilterWindow::IsProcessing());
    EXPECT_TRUE(ThumbnailFactory::Instance().IsStopped());
    ASSERT_TRUE(ImagesWindow::SettleRetries());
    EXPECT_TRUE(made.isEmpty());

    w.ResumeProcessing();
    EXPECT_FALSE(ThumbnailFactory::Instance().IsStopped());
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return made.size() == 4; }));
    EXPECT_FALSE(w.FilterWindow::IsProcessing());
}

TEST_F(SwitchingTest, PreviousAndNextAreDisabledAtTheEnds)
{
    ImagesWindow& w = Start();
    struct Step
    {
        char const* slot; // the button's slot, or nullptr for a selection of `row`
        int row;
        int current;
        bool previous, next;
    };
    Step const steps[] = {
        {"MoveNext", 0, 2, true, true},  {"MoveNext", 0, 3, true, true},
        {"MoveNext", 0, 4, true, false}, {"MoveNext", 0, 4, true, false}, // clamped at the end
        {nullptr, 0, 1, false, true},    {"MovePrevious", 0, 1, false, true},
        {nullptr, 2, 3, true, true},     {"MovePrevious", 0, 2, true, true},
    };
    for (Step const& step : steps)
    {
        SCOPED_TRACE(testing::Message() << (step.slot ? step.slot : "select") << " to " << step.current);
        if (step.slot)
            w.Invoke(step.slot);
        else
            Select(w, step.row);
        ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == step.current; }));
        EXPECT_EQ(w.PreviousButton()->isEnabled(), step.previous);
        EXPECT_EQ(w.NextButton()->isEnabled(), step.next);
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
