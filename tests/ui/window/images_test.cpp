// The window mirrors the host's images: the batch list fills as images arrive, every image gets
// a parameter map of its own, edits are stored for the selected images marked as unsaved, and
// each image has an entry for its reduced copy.

#include "app/application/StandaloneHostApplication.h"
#include "imaging/core/Image.h"
#include "render/parameters/ParameterIds.h"
#include "tests/ui/window/images_support.h"
#include "ui/settings/ThumbnailFactory.h"
#include "ui/window/ImageSwitcher.h"
#include "ui/window/PaneAutoHide.h"

#include <QSignalSpy>

using imagestest::ImagesWindow;

namespace
{

class HostImagesTest : public imagestest::ImagesFixture
{
protected:
    /// The batch list's thumbnail job was running: the switch happens at a retry.
    void WaitForCurrent(int id)
    {
        ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == id; })) << id;
    }
};

TEST_F(HostImagesTest, TheFirstImagesAreAllSelectedAndTheFirstBecomesCurrent)
{
    HostImages({10, 11, 12});
    ImagesWindow& w = MakeWindow();
    w.Images().UpdateFromHost();
    WaitForCurrent(10);

    EXPECT_EQ(w.ListIds(), (QList<int>{10, 11, 12}));
    EXPECT_EQ(w.SelectedIds(), (QList<int>{10, 11, 12}));
    EXPECT_EQ(w.List()->currentRow(), 0);
    EXPECT_EQ(images.loads, QList<int>{10});
    EXPECT_EQ(images.currentId, 10);
    EXPECT_EQ(w.Switcher().VisitedImageIds(), QList<int>{10});
    // Until its thumbnail is made an item shows a black square of the thumbnail size.
    int const side = w.List()->ThumbnailSize();
    QImage const icon = w.List()->item(2)->icon().pixmap(side, side).toImage();
    ASSERT_EQ(icon.size(), QSize(side, side));
    for (QPoint const p : {QPoint(0, 0), QPoint(side / 2, side / 2), QPoint(side - 1, side - 1)})
        EXPECT_EQ(icon.pixel(p), qRgba(0, 0, 0, 255)) << p.x();
    // The file name without its folder is the item's tool tip.
    EXPECT_EQ(w.List()->item(1)->toolTip(), QStringLiteral("image11.jpg"));
    // The first row has no previous image.
    EXPECT_FALSE(w.PreviousButton()->isEnabled());
    EXPECT_TRUE(w.NextButton()->isEnabled());

    // Images the host announces later are added once (the initial list is not added again).
    images.Announce({13});
    EXPECT_EQ(w.ListIds(), (QList<int>{10, 11, 12, 13}));
}

TEST_F(HostImagesTest, ThePaneShowsSeveralImagesOutsideTheRenderServerAndThumbnailsRefreshWithoutASwitch)
{
    struct Case
    {
        int kind;
        int count;
        bool pane;
        bool refreshed; // no switch to an added image refreshes the thumbnails
    };
    for (Case const& c : {Case{1, 0, false, true}, Case{1, 1, false, false}, Case{1, 2, true, false},
                          Case{2, 2, true, false}, Case{3, 1, false, true}, Case{3, 2, false, true}})
    {
        SCOPED_TRACE(testing::Message() << "host kind " << c.kind << ", " << c.count << " images");
        images.Reset(c.kind);
        for (int id = 0; id < c.count; ++id)
            images.AddImage(id);
        images.currentId = -1;
        imagestest::HostImagesPart part(images);
        part.images->UpdateFromHost();
        QStringList expected;
        if (c.count > 0)
            expected << QStringLiteral("added -1 0");
        expected << QStringLiteral("pane %1").arg(c.pane) << QStringLiteral("ok");
        if (c.refreshed)
            expected << QStringLiteral("thumbnails");
        EXPECT_EQ(part.window->calls, expected);
        EXPECT_EQ(part.ListIds().size(), c.count);
    }
}

TEST_F(HostImagesTest, ImagesAddedSoonAfterASwitchKeepTheCurrentImageAndTheSelection)
{
    HostImages({10, 11});
    ImagesWindow& w = MakeWindow();
    w.services->now = 50000;
    w.Images().UpdateFromHost();
    WaitForCurrent(10);
    w.List()->item(1)->setSelected(false);

    struct Step
    {
        qint64 after; // ms since the last switch to added images
        int added;
        bool switches;
    };
    // Exactly 3000 ms still counts as soon; the switch restarts the clock.
    for (Step const& step :
         {Step{1000, 12, false}, Step{3000, 13, false}, Step{3001, 14, true}, Step{2999, 15, false}})
    {
        SCOPED_TRACE(step.added);
        qint64 const switchedAt = w.services->now;
        w.services->now = switchedAt + step.after;
        QList<int> const selectedBefore = w.SelectedIds();
        int const currentBefore = images.currentId;
        images.Announce({step.added});
        if (step.switches)
        {
            WaitForCurrent(step.added);
            EXPECT_EQ(w.List()->CurrentImageId(), step.added);
            EXPECT_EQ(w.SelectedIds(), QList<int>{step.added});
        }
        else
        {
            EXPECT_EQ(images.currentId, currentBefore);
            EXPECT_EQ(w.List()->CurrentImageId(), currentBefore);
            EXPECT_EQ(w.SelectedIds(), selectedBefore);
            w.services->now = switchedAt; // the clock restarts only at a switch
        }
    }
    EXPECT_EQ(images.loads, (QList<int>{10, 14}));
}

TEST_F(HostImagesTest, AnImageWithoutParametersGetsTheCurrentOnesAndStoredOnesAreKept)
{
    SetParameter(Current(), ParamId::FiMO, 4);
    ParameterMap own;
    SetParameter(own, ParamId::FiMO, 7);
    images.AddImage(1, QStringLiteral("own.jpg"), own);
    images.AddImage(2, QStringLiteral("plain.jpg"));
    images.currentId = -1;
    ParameterMap const before = Current();
    ImagesWindow& w = MakeWindow();
    w.Images().UpdateFromHost();
    WaitForCurrent(1);

    EXPECT_EQ(GetIntParameter(images.parameters.value(1), ParamId::FiMO), 7);
    EXPECT_EQ(images.parameters.value(2), before);
    // Image 1 became current: its own parameters are the window's now.
    EXPECT_EQ(GetIntParameter(Current(), ParamId::FiMO), 7);
    EXPECT_EQ(GetIntParameter(images.parameters.value(2), ParamId::FiMO), 4);
}

TEST_F(HostImagesTest, AnImageAddedAfterASaveCountsAsUnsavedAndClosingAsks)
{
    // The current parameters carry the saved mark of the image written last.
    SetParameter(Current(), ParamId::FUsC, false);
    HostImages({10});
    ImagesWindow& w = MakeWindow();
    w.Images().UpdateFromHost();
    WaitForCurrent(10);
    ASSERT_FALSE(AnyImageHasUnsavedChanges(facade.get()));

    images.Announce({11});
    ASSERT_TRUE(images.parameters.contains(11));
    EXPECT_TRUE(GetBoolParameter(images.parameters.value(11), ParamId::FUsC));
    EXPECT_TRUE(AnyImageHasUnsavedChanges(facade.get()));

    // The title bar's close button asks; the answer left open keeps the window.
    w.show();
    EXPECT_FALSE(w.close());
    // A close that meets the thumbnail job running is retried once the job has stopped.
    EXPECT_TRUE(ImagesWindow::SpinUntil([&] { return w.services->dialogRuns > 0; }));
    EXPECT_EQ(w.services->dialogRuns, 1);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(HostImagesTest, SaveAndTheBatchButtonsFollowTheImagesThatFailedToLoad)
{
    HostImages({10, 11});
    images.unloadable = {11};
    images.dropsUnloadable = true;
    ImagesWindow& w = MakeWindow();
    w.Images().UpdateFromHost();
    WaitForCurrent(10);
    ASSERT_TRUE(w.NextButton()->isEnabled());
    ASSERT_TRUE(w.Finishing().OkButton()->isEnabled());

    // The next image cannot be read: the host drops it and one image is left.
    w.Invoke("MoveNext");
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return w.ListIds() == QList<int>{10}; }));
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.loads.size() >= 2; }));
    EXPECT_FALSE(w.NextButton()->isEnabled());
    EXPECT_FALSE(w.PreviousButton()->isEnabled());
    EXPECT_TRUE(w.Finishing().OkButton()->isEnabled());

    // The last one goes too: nothing is left to save.
    images.RemoveImages({10});
    EXPECT_TRUE(w.ListIds().isEmpty());
    EXPECT_FALSE(w.Finishing().OkButton()->isEnabled());
    EXPECT_FALSE(w.NextButton()->isEnabled());
    EXPECT_FALSE(w.PreviousButton()->isEnabled());
}

TEST_F(HostImagesTest, EntriesAreEmptyUntilSetAndAnImageAddedAgainStartsOver)
{
    HostImages({5});
    ImagesWindow& w = MakeWindow();
    w.Images().UpdateFromHost();

    // An id without an entry reads as empty and cannot be given one.
    HostImageEntry const unknown = w.GetImageEntry(99);
    EXPECT_EQ(unknown.organization.space, ColorSpace::None);
    EXPECT_EQ(unknown.organization.colorChannels, 0);
    EXPECT_EQ(unknown.organization.totalChannels, 0);
    EXPECT_TRUE(unknown.layerRect.IsEmpty());
    EXPECT_TRUE(unknown.selectionRect.IsEmpty());
    EXPECT_TRUE(unknown.imageRect.IsEmpty());
    EXPECT_EQ(unknown.scale, 0.0);
    EXPECT_EQ(unknown.reducedImage, nullptr);
    HostImageEntry filled;
    filled.scale = 0.25;
    filled.reducedImage = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::RGB, 3, true),
                                                                 IntRect(0, 0, 4, 3));
    filled.organization = PixelOrganization(ColorSpace::RGB, 3, true);
    filled.organization.totalChannels = 9; // a count that disagrees with the layout
    filled.layerRect = IntRect(0, 0, 40, 30);
    w.SetImageEntry(99, filled);
    EXPECT_EQ(w.GetImageEntry(99).scale, 0.0);

    // A known id keeps what it is given; copies share the reduced copy and derive the count.
    w.SetImageEntry(5, filled);
    HostImageEntry const read = w.GetImageEntry(5);
    EXPECT_EQ(read.scale, 0.25);
    EXPECT_EQ(read.reducedImage, filled.reducedImage);
    EXPECT_EQ(read.organization.totalChannels, 4);
    EXPECT_EQ(read.layerRect, IntRect(0, 0, 40, 30));
    long const shared = filled.reducedImage.use_count();

    // Adding the id again drops its reduced copy.
    images.Announce({5});
    EXPECT_EQ(w.GetImageEntry(5).reducedImage, nullptr);
    EXPECT_EQ(filled.reducedImage.use_count(), shared - 1);
}

TEST_F(HostImagesTest, TheBatchListKeepsItsReducedCopiesInTheWindowsEntriesAndReusesThemAtTheSameSize)
{
    HostImages({1, 2});
    images.pixelSize = QSize(400, 300);
    ImagesWindow& w = MakeWindow();
    MultipleThumbnailsWidget* list = w.List();
    // Icons of 125 pixels: thumbnails of 150. The window holds the strip below two thirds of its
    // height.
    w.resize(1000, 800);
    list->setGeometry(0, 0, 600, 127);
    w.show();
    ThumbnailFactory::Instance().SetPreviewFinished(true);
    w.Invoke("updateImagesFromHost");
    auto const reduced = [&w](int id) { return w.GetImageEntry(id).reducedImage; };
    auto const idle = [&] { return reduced(1) && reduced(2) && !list->IsProcessing(); };
    ASSERT_TRUE(ImagesWindow::SpinUntil(idle));

    // A 400 x 300 image in the 150-pixel square: a copy fitted to 135 pixels, a third of the size.
    ASSERT_EQ(list->ThumbnailSize(), 150);
    for (int id : {1, 2})
    {
        SCOPED_TRACE(id);
        HostImageEntry const entry = w.GetImageEntry(id);
        EXPECT_EQ(entry.reducedImage->bounds(), IntRect(0, 0, 135, 101));
        EXPECT_EQ(entry.layerRect, IntRect(0, 0, 400, 300));
        EXPECT_EQ(entry.imageRect, IntRect(0, 0, 400, 300));
        EXPECT_DOUBLE_EQ(entry.scale, 135.0 / 400.0);
    }
    EXPECT_EQ(images.pixelLoads.count(1), 1);
    EXPECT_EQ(images.pixelLoads.count(2), 1);

    // New thumbnails at the same size come from the copies the window holds.
    std::shared_ptr<Image<unsigned char>> const first = reduced(1);
    list->RequeueAllThumbnails();
    ASSERT_TRUE(ImagesWindow::SpinUntil(idle));
    EXPECT_EQ(images.pixelLoads.size(), 2);
    EXPECT_EQ(reduced(1).get(), first.get());

    // A taller strip asks for larger thumbnails: the window has them all made again, each from a
    // new, larger copy.
    list->resize(600, 252);
    ASSERT_EQ(list->ThumbnailSize(), 300);
    ASSERT_TRUE(ImagesWindow::SpinUntil(
        [&] { return idle() && reduced(1)->bounds() != first->bounds() && reduced(2)->width() == 270; }));
    EXPECT_EQ(reduced(1)->bounds(), IntRect(0, 0, 270, 203));
    EXPECT_EQ(images.pixelLoads.count(1), 2);
    EXPECT_EQ(images.pixelLoads.count(2), 2);
}

TEST_F(HostImagesTest, EditsAreStoredForTheSelectedImagesMarkedAsUnsaved)
{
    HostImages({1, 2, 3});
    ImagesWindow& w = MakeWindow();
    w.Images().UpdateFromHost();
    WaitForCurrent(1);

    // Nothing selected: only the current image gets the current map, unmarked.
    w.List()->SetAllSelected(false);
    SetParameter(Current(), ParamId::FiMO, 5);
    images.stored.clear();
    w.StoreParametersForSelectedImages(Current());
    ASSERT_EQ(images.stored.size(), 1);
    EXPECT_EQ(images.stored.at(0).first, 1);
    EXPECT_EQ(images.stored.at(0).second, Current());
    EXPECT_FALSE(GetBoolParameter(images.stored.at(0).second, ParamId::FUsC));

    // The current image and image 3 selected: the current one first, then each selected one
    // with the map and the mark, so the selected current image ends marked too.
    w.List()->item(0)->setSelected(true);
    w.List()->item(2)->setSelected(true);
    ParameterMap edited = Current();
    SetParameter(edited, ParamId::FiMO, 6);
    images.stored.clear();
    w.StoreParametersForSelectedImages(edited);
    QList<int> order;
    for (auto const& entry : images.stored)
        order << entry.first;
    EXPECT_EQ(order, (QList<int>{1, 1, 3}));
    for (int id : {1, 3})
    {
        EXPECT_TRUE(GetBoolParameter(images.parameters.value(id), ParamId::FUsC)) << id;
        EXPECT_EQ(GetIntParameter(images.parameters.value(id), ParamId::FiMO), 6) << id;
    }
    EXPECT_FALSE(GetBoolParameter(images.parameters.value(2), ParamId::FUsC));
    // Their thumbnails are made again.
    EXPECT_TRUE(w.List()->IsProcessing());

    // Applying to the selection shows the current image's stored map in the controls.
    flowtest::FakeControl control({ParamId::FiMO});
    w.ConnectParameterControl(&control, false);
    SetParameter(edited, ParamId::FiMO, 8);
    w.ApplyToSelectionAndReload(edited);
    EXPECT_EQ(GetIntParameter(Current(), ParamId::FiMO), 8);
    EXPECT_EQ(GetIntParameter(images.parameters.value(3), ParamId::FiMO), 8);
    ASSERT_FALSE(control.shown.isEmpty());
    EXPECT_EQ(control.shown.last().second.toInt(), 8);
}

TEST_F(HostImagesTest, TheBottomPaneAppearsWithTheSecondImage)
{
    images.AddImage(10, QStringLiteral("/photos/a.jpg"));
    images.currentId = -1;
    window = std::make_unique<ImagesWindow>(false);
    window->InitializeUI();
    QCoreApplication::processEvents(); // the images arrive 0 ms after the interface is built
    auto* pane = window->findChild<PaneAutoHide*>(QStringLiteral("bottomPane"));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isHidden());
    EXPECT_EQ(window->BatchList()->count(), 1);
    images.Announce({11});
    EXPECT_FALSE(pane->isHidden());
    EXPECT_EQ(window->BatchList()->count(), 2);
}

TEST_F(HostImagesTest, AFinishedPyramidRestartsTheRedrawClock)
{
    HostImages({1});
    ImagesWindow& w = MakeWindow();
    QSignalSpy rerun(&w, &FilterWindow::rerunFilterComingSoon);
    QSignalSpy step1(&w, &FilterWindow::FilterStep1);
    w.services->now = 100;
    emit images.ImagePyramidDone();
    EXPECT_EQ(rerun.count(), 0); // the clock had not run
    // Both filter steps run again from the new start of the clock.
    w.services->now = 111;
    w.Tick();
    EXPECT_EQ(step1.count(), 1);
    emit images.ImagePyramidDone();
    EXPECT_EQ(rerun.count(), 1); // 11 ms since the restart abandons the running render
    w.services->now = 115;
    emit images.ImagePyramidDone();
    EXPECT_EQ(rerun.count(), 1);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
