#pragma once

// What the tests of the window's host images, image switching and file commands share: a host
// that loads, adds and removes images as the standalone adapter does (and records it), and a
// window with a real batch list whose busy state and open dialog the test decides.

#include "tests/ui/window/flow_support.h"
#include "ui/files/MultipleThumbnailsWidget.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>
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
/// runs) it reports background work; the open dialog answers `chosenFiles`.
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
        nextButton = new QToolButton(this);
        previousButton = new QToolButton(this);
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

    QStringList chosenFiles;
    QStringList dialogFolders;
    QStringList RunOpenDialog(QString const& folder) override
    {
        dialogFolders << folder;
        return chosenFiles;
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

    MultipleThumbnailsWidget* List() const { return batchList; }
    QList<int> ListIds() const
    {
        QList<int> ids;
        for (int row = 0; row < batchList->count(); ++row)
            ids << batchList->ImageIdOfRow(row);
        return ids;
    }
    QList<int> SelectedIds() const
    {
        QList<int> ids;
        for (int row = 0; row < batchList->count(); ++row)
            if (batchList->item(row)->isSelected())
                ids << batchList->ImageIdOfRow(row);
        return ids;
    }

    using FilterWindow::AddImagesInFolder;
    using FilterWindow::dragEnterEvent;
    using FilterWindow::dragMoveEvent;
    using FilterWindow::dropEvent;
    using FilterWindow::nextButton;
    using FilterWindow::previousButton;
    using FilterWindow::updateImagesFromHost;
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
