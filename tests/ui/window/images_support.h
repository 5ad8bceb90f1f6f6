#pragma once

// What the tests of the window's host images, image switching and file commands share: a host
// that loads, adds and removes images as the standalone adapter does (and records it), the host
// images over a real batch list without a window, and a window with a real batch list whose busy
// state the test decides.

#include "imaging/core/JzImageBuffer.h"
#include "tests/ui/window/flow_support.h"
#include "ui/files/MultipleThumbnailsWidget.h"
#include "ui/window/HostImages.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstring>
#include <functional>

namespace imagestest
{

/// A host whose images load unless listed in `unloadable`; it records every load, added file
/// list and removal, and announces additions and removals as the standalone adapter does.
class ImagesHost : public flowtest::FlowHost
{
public:
    QSet<int> unloadable;
    /// Every id SelectImage was asked for, in order.
    QList<int> loads;
    QList<QStringList> addedFiles;
    QList<QList<int>> removals;

    /// Drops an image that does not load and announces it, as the standalone adapter does.
    bool dropsUnloadable = false;

    bool SelectImage(int id, bool prepare) override
    {
        loads << id;
        EXPECT_TRUE(prepare);
        if (dropsUnloadable && ids.contains(id) && unloadable.contains(id))
            RemoveImages({id});
        if (!ids.contains(id) || unloadable.contains(id))
            return false;
        currentId = id;
        return true;
    }
    /// The size of every image's full pixels; empty: LoadImage answers no pixels, and the batch
    /// list makes no thumbnails.
    QSize pixelSize;
    /// Every id LoadImage was asked for, in order.
    QList<int> pixelLoads;

    std::shared_ptr<JzImageBuffer> LoadImage(int id, PixelOrganization& layout) override
    {
        pixelLoads << id;
        if (pixelSize.isEmpty() || !ids.contains(id) || unloadable.contains(id))
            return nullptr;
        auto buffer =
            std::make_shared<JzImageBuffer>(IntRect(0, 0, pixelSize.width(), pixelSize.height()), 1, 3);
        std::memset(buffer->data, 128, static_cast<size_t>(buffer->rowBytes) * buffer->Height());
        layout = PixelOrganization(ColorSpace::RGB, 3, false);
        return buffer;
    }
    void AddFiles(QStringList const& paths) override { addedFiles << paths; }
    void RemoveImages(QList<int> const& list) override
    {
        removals << list;
        QList<int> known;
        for (int id : list)
            if (ids.removeAll(id) > 0)
                known << id;
        if (known.contains(currentId))
            currentId = -1;
        if (!known.isEmpty())
            emit FilesRemoved(known);
    }
    /// Adds images that are announced, as files added later are.
    void Announce(QList<int> const& newIds, ParameterMap const& map = {})
    {
        for (int id : newIds)
        {
            ids << id;
            names[id] = QStringLiteral("/photos/image%1.jpg").arg(id);
            parameters[id] = map;
        }
        emit FilesAdded(newIds);
    }
};

/// A window without its interface but with a real batch list wired as the builder wires it,
/// next and previous buttons, and OK and cancel buttons. While `busy` is set (or its countdown
/// runs) it reports background work.
class ImagesWindow : public flowtest::FlowWindow
{
public:
    explicit ImagesWindow(bool withBatchList = true)
    {
        Finishing().SetButtons(new QPushButton(QStringLiteral("OK"), this),
                               new QPushButton(QStringLiteral("Cancel"), this));
        if (!withBatchList)
            return;
        CreateBatchList();
        Images().AttachButtons(new QToolButton(this), new QToolButton(this), nullptr, nullptr);
    }

    bool busy = false;
    /// Reports busy for this many more questions.
    int busyAnswers = 0;
    int processingQuestions = 0;
    bool IsProcessing() override
    {
        ++processingQuestions;
        if (busyAnswers > 0)
        {
            --busyAnswers;
            return true;
        }
        return busy || FilterWindow::IsProcessing();
    }

    /// Runs the event loop until the condition holds (at most ten seconds).
    static bool SpinUntil(std::function<bool()> const& condition)
    {
        return QTest::qWaitFor(condition, 10000);
    }

    /// Runs the event loop until every short timer started before the call has fired (the window's
    /// 1 ms image-switch retries): timers fire in the order of their deadlines, so once a marker
    /// started now fires, no earlier retry is left, however slowly the loop was served.
    static bool SettleRetries()
    {
        bool fired = false;
        QObject marker; // takes the marker's timer with it should the wait give up
        QTimer::singleShot(5, &marker, [&fired] { fired = true; });
        return QTest::qWaitFor([&fired] { return fired; }, 10000);
    }

    /// A private slot of the window, as its button or shortcut calls it.
    void Invoke(char const* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(this, slot)); }

    MultipleThumbnailsWidget* List() const { return Images().List(); }
    QList<int> ListIds() const { return IdsOf(List(), false); }
    QList<int> SelectedIds() const { return IdsOf(List(), true); }
    QToolButton* NextButton() const { return Images().NextButton(); }
    QToolButton* PreviousButton() const { return Images().PreviousButton(); }

    /// The ids of the list's rows (only the selected ones), in row order.
    static QList<int> IdsOf(MultipleThumbnailsWidget const* list, bool selectedOnly)
    {
        QList<int> ids;
        for (int row = 0; row < list->count(); ++row)
            if (!selectedOnly || list->item(row)->isSelected())
                ids << list->ImageIdOfRow(row);
        return ids;
    }
};

/// What the host images asked of the window, in order, over the fixture's host: a selected image
/// is loaded at once (the switcher's waiting is tested apart), the clock is the test's, and the
/// open dialog answers `chosenFiles`.
class FakeImagesWindow : public HostImages::Window
{
public:
    explicit FakeImagesWindow(ImagesHost& host) : host(host) {}

    ImagesHost& host;
    qint64 now = 0;
    ParameterMap current;
    QStringList calls;
    QStringList chosenFiles;
    QStringList dialogFolders;

    IHostAdapter* Host() override { return &host; }
    qint64 NowMs() override { return now; }
    ParameterMap CurrentParameters() override { return current; }
    void ImageSelected(int oldId, int newId) override
    {
        calls << QStringLiteral("selected %1 %2").arg(oldId).arg(newId);
        host.SelectImage(newId, true);
    }
    void AddedImageSelected(int oldId, int newId) override
    {
        calls << QStringLiteral("added %1 %2").arg(oldId).arg(newId);
        host.SelectImage(newId, true);
    }
    void RefreshThumbnails() override { calls << QStringLiteral("thumbnails"); }
    void ShowBatchPane(bool shown) override { calls << QStringLiteral("pane %1").arg(shown); }
    void UpdateOkButton() override { calls << QStringLiteral("ok"); }
    QStringList RunOpenDialog(QString const& folder) override
    {
        dialogFolders << folder;
        return chosenFiles;
    }
};

/// The host images over a real batch list with next and previous buttons, and no window.
class HostImagesPart
{
public:
    explicit HostImagesPart(ImagesHost& host)
    {
        auto fake = std::make_unique<FakeImagesWindow>(host);
        window = fake.get();
        images = std::make_unique<HostImages>(std::move(fake), nullptr);
        list = std::make_unique<MultipleThumbnailsWidget>(nullptr, 75, 1, 0, 0, 0.0f, 0.0f);
        images->AttachList(list.get());
        images->AttachButtons(&next, &previous, &selectAllNone, &add);
    }

    QList<int> ListIds() const { return ImagesWindow::IdsOf(list.get(), false); }
    QList<int> SelectedIds() const { return ImagesWindow::IdsOf(list.get(), true); }

    FakeImagesWindow* window = nullptr;
    QToolButton next;
    QToolButton previous;
    QToolButton selectAllNone;
    QToolButton add;
    std::unique_ptr<MultipleThumbnailsWidget> list;
    std::unique_ptr<HostImages> images;
};

/// A standalone host with the facade over it and no image current yet, as at the program's
/// start.
class ImagesFixture : public flowtest::FacadeFixture
{
protected:
    void SetUp() override
    {
        FacadeFixture::SetUp();
        // The facade serves this host instead of the plain one.
        facade.reset();
        facade = std::make_unique<GeneralFilter>(&images, 0);
    }
    void TearDown() override
    {
        window.reset();
        FacadeFixture::TearDown();
    }

    /// Images with these ids and names "/photos/image<id>.jpg", none of them current.
    void HostImages(QList<int> const& ids, ParameterMap const& map = {})
    {
        for (int id : ids)
            images.AddImage(id, QStringLiteral("/photos/image%1.jpg").arg(id), map);
        images.currentId = -1;
    }
    ImagesWindow& MakeWindow(bool withBatchList = true)
    {
        window = std::make_unique<ImagesWindow>(withBatchList);
        return *window;
    }

    ImagesHost images;
    std::unique_ptr<ImagesWindow> window;
};

} // namespace imagestest
