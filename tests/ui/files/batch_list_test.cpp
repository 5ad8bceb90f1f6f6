// The batch list: one row of the host's images with a current item and a selection, stepping
// to the next and previous image, following removed images, and making thumbnails one image
// at a time from what its loader gives.

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/files/MultipleThumbnailsWidget.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace
{

/// A list of the given ids as the window makes it (75, one row), for a standalone host.
struct Batch
{
    explicit Batch(QList<int> const& ids, int hostKind = 1) : list(nullptr, 75, 1)
    {
        list.SetHostKind(hostKind);
        list.SetImageLoader(
            [this](int id)
            {
                loads << id;
                QImage picture(40, 20, QImage::Format_ARGB32);
                picture.fill(QColor(id * 10 % 256, 0, 0));
                return picture;
            });
        for (int id : ids)
            list.AddImage(id, QImage(), QString("photo%1.jpg").arg(id), QString());
    }
    QList<int> Ids() const
    {
        QList<int> ids;
        for (int row = 0; row < list.count(); ++row)
            ids << list.ImageIdOfRow(row);
        return ids;
    }
    MultipleThumbnailsWidget list;
    QList<int> loads;
};

QString Changes(QSignalSpy const& spy)
{
    QStringList parts;
    for (QList<QVariant> const& args : spy)
        parts << QString("%1>%2").arg(args.at(0).toInt()).arg(args.at(1).toInt());
    return parts.join(' ');
}

TEST(BatchList, ItemsHoldTheirIdsNamesAndAPlaceholder)
{
    Batch batch({7, 3, 9});
    EXPECT_EQ(batch.list.objectName(), "MultiThumbWidget");
    EXPECT_EQ(batch.Ids(), (QList<int>{7, 3, 9}));
    EXPECT_EQ(batch.list.item(1)->toolTip(), "photo3.jpg");
    EXPECT_EQ(batch.list.RowOfImageId(9), 2);
    EXPECT_EQ(batch.list.RowOfImageId(4), -1);
    EXPECT_EQ(batch.list.ImageIdOfRow(5), 0);
    EXPECT_EQ(batch.list.ThumbnailSize(), 75);
    // The placeholder is a transparent square of the thumbnail size.
    QImage const icon = batch.list.item(0)->icon().pixmap(75, 75).toImage();
    EXPECT_EQ(icon.size(), QSize(75, 75));
    EXPECT_EQ(qAlpha(icon.pixel(37, 37)), 0);
    batch.list.AddImage(4, QImage(), "a.tif", "tip");
    EXPECT_EQ(batch.list.item(3)->toolTip(), "tip");
}

TEST(BatchList, CurrentItemMovesAndAnnouncesItself)
{
    Batch batch({7, 3, 9});
    QSignalSpy changes(&batch.list, &MultipleThumbnailsWidget::CurrentItemChangedSignal);

    // Without a current row both steps go to the first row, announced only once there was one.
    batch.list.GotoNextImage();
    EXPECT_EQ(batch.list.currentRow(), 0);
    EXPECT_EQ(changes.count(), 0);
    batch.list.GotoNextImage();
    batch.list.GotoNextImage();
    EXPECT_EQ(batch.list.CurrentImageId(), 9);
    batch.list.GotoNextImage(); // clamped at the end: nothing
    batch.list.GotoPreviousImage();
    EXPECT_EQ(Changes(changes), "7>3 3>9 9>3");
    batch.list.GotoPreviousImage();
    batch.list.GotoPreviousImage(); // clamped at the start
    EXPECT_EQ(Changes(changes), "7>3 3>9 9>3 3>7");

    // SelectImage makes the row current and the only selected one; the same row again is
    // silent unless forced; rows outside the list do nothing.
    batch.list.SelectImage(2, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(batch.list.SelectedImageIndices(), QList<int>{9});
    batch.list.SelectImage(2, QItemSelectionModel::ClearAndSelect);
    batch.list.SelectImage(7, QItemSelectionModel::ClearAndSelect);
    batch.list.SelectImage(-1, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(Changes(changes), "7>3 3>9 9>3 3>7 7>9");
    batch.list.SelectImage(2, QItemSelectionModel::ClearAndSelect, true, false, true);
    EXPECT_EQ(Changes(changes), "7>3 3>9 9>3 3>7 7>9 9>9");
    batch.list.SelectImage(0, QItemSelectionModel::ClearAndSelect, false);
    EXPECT_EQ(batch.list.CurrentImageId(), 7);
    EXPECT_EQ(changes.count(), 6);
}

TEST(BatchList, SelectionOperations)
{
    Batch batch({1, 2, 3, 4});
    batch.list.SelectImage(1, QItemSelectionModel::ClearAndSelect);
    QSignalSpy selection(&batch.list, &QListWidget::itemSelectionChanged);
    batch.list.SetAllSelected(true);
    EXPECT_EQ(selection.count(), 1);
    QList<int> all = batch.list.SelectedImageIndices();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (QList<int>{1, 2, 3, 4}));
    batch.list.SelectOnlyCurrent();
    EXPECT_EQ(batch.list.SelectedImageIndices(), QList<int>{2});
    EXPECT_EQ(selection.count(), 3);
    batch.list.SetAllSelected(false);
    EXPECT_TRUE(batch.list.SelectedImageIndices().isEmpty());
    EXPECT_EQ(batch.list.CurrentImageId(), 2);
}

TEST(BatchList, ClicksSelectOneARangeOrToggle)
{
    Batch batch({1, 2, 3, 4, 5});
    batch.list.resize(600, 100);
    batch.list.show();
    QCoreApplication::processEvents();
    batch.list.SelectImage(1, QItemSelectionModel::ClearAndSelect);
    QSignalSpy changes(&batch.list, &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    auto click = [&](int row, Qt::KeyboardModifiers modifiers)
    {
        QRect const r = batch.list.visualItemRect(batch.list.item(row));
        QTest::mouseClick(batch.list.viewport(), Qt::LeftButton, modifiers, r.center());
    };
    auto selected = [&]
    {
        QList<int> ids = batch.list.SelectedImageIndices();
        std::sort(ids.begin(), ids.end());
        return ids;
    };

    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<int>{2, 3, 4}));
    EXPECT_EQ(batch.list.CurrentImageId(), 2);
    click(4, Qt::ControlModifier);
    EXPECT_EQ(selected(), (QList<int>{2, 3, 4, 5}));
    click(1, Qt::ControlModifier); // the current item: nothing
    EXPECT_EQ(selected(), (QList<int>{2, 3, 4, 5}));
    EXPECT_EQ(changes.count(), 0);
    click(0, Qt::NoModifier);
    EXPECT_EQ(selected(), QList<int>{1});
    EXPECT_EQ(Changes(changes), "2>1");
    click(0, Qt::NoModifier); // the only selected, current item: nothing
    EXPECT_EQ(changes.count(), 1);
}

TEST(BatchList, KeysStepOnceAndTheWheelPassesOn)
{
    Batch batch({1, 2, 3});
    batch.list.SelectImage(0, QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(&batch.list, Qt::Key_Right);
    EXPECT_EQ(batch.list.CurrentImageId(), 2);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&batch.list, &repeat);
    EXPECT_EQ(batch.list.CurrentImageId(), 2);
    QTest::keyClick(&batch.list, Qt::Key_Up);
    EXPECT_EQ(batch.list.CurrentImageId(), 1);

    controltest::RecordingPanel parent;
    auto* child = new MultipleThumbnailsWidget(&parent, 75, 1);
    child->AddImage(1, QImage(), "a", QString());
    controltest::SendWheel(child, 120);
    EXPECT_EQ(parent.wheels, 1);
}

TEST(BatchList, RemovedFilesLeaveTheNearestCurrent)
{
    Batch batch({1, 2, 3, 4, 5});
    batch.list.SelectImage(2, QItemSelectionModel::ClearAndSelect);
    QSignalSpy changes(&batch.list, &MultipleThumbnailsWidget::CurrentItemChangedSignal);

    // The current one and the one after it go: the row above the first removed becomes current.
    batch.list.filesRemoved({3, 4});
    EXPECT_EQ(batch.Ids(), (QList<int>{1, 2, 5}));
    EXPECT_EQ(batch.list.CurrentImageId(), 2);
    EXPECT_EQ(batch.list.SelectedImageIndices(), QList<int>{2});
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(1).toInt(), 2);

    // Removing the first selects the new first; ids the list lacks are ignored.
    batch.list.filesRemoved({1, 42});
    EXPECT_EQ(batch.Ids(), (QList<int>{2, 5}));
    EXPECT_EQ(batch.list.CurrentImageId(), 2);
    EXPECT_EQ(batch.list.SelectedImageIndices(), QList<int>{2});

    batch.list.filesRemoved({2, 5});
    EXPECT_EQ(batch.list.count(), 0);
    EXPECT_EQ(changes.last().at(0).toInt(), 0);
    EXPECT_EQ(changes.last().at(1).toInt(), 0);
}

TEST(BatchList, ThumbnailsAreMadeOneImageAtATime)
{
    Batch batch({4, 5, 6});
    EXPECT_TRUE(batch.list.IsProcessing());
    // The stop flag holds the job.
    batch.list.SetStopFlag(true);
    batch.list.processOneItem();
    EXPECT_TRUE(batch.loads.isEmpty());
    batch.list.SetStopFlag(false);

    batch.list.processOneItem();
    EXPECT_EQ(batch.loads, QList<int>{4});
    QImage const made = batch.list.item(0)->icon().pixmap(75, 75).toImage();
    EXPECT_EQ(qRed(made.pixel(37, 37)), 40);
    EXPECT_EQ(qAlpha(made.pixel(37, 5)), 0); // a wide picture is centred in the square

    // The rest follow from the event loop.
    QTRY_COMPARE(batch.loads, (QList<int>{4, 5, 6}));
    EXPECT_FALSE(batch.list.IsProcessing());

    batch.list.item(0)->setSelected(false);
    batch.list.item(1)->setSelected(true);
    batch.list.item(2)->setSelected(true);
    EXPECT_EQ(batch.list.RequeueSelectedImages(), (QList<int>{5, 6}));
    batch.list.AbortThumbnailJob();
    batch.list.processOneItem();
    EXPECT_FALSE(batch.list.IsProcessing());
    EXPECT_EQ(batch.loads.size(), 3);

    batch.list.RequeueAllThumbnails();
    QTRY_COMPARE(batch.loads.size(), 6);
    EXPECT_EQ(batch.loads.mid(3), (QList<int>{4, 5, 6}));
}

TEST(BatchList, ASingleImageOrAPluginHostQueuesWithoutStarting)
{
    Batch single({1});
    Batch plugin({1, 2}, 3);
    Batch two({1, 2});
    // The lists were filled together: once the one that starts has loaded, the others would have too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return two.loads.size() == 2; }, 10000));
    EXPECT_TRUE(single.loads.isEmpty());
    EXPECT_TRUE(plugin.loads.isEmpty());
}

TEST(BatchList, DroppedUrlsAreHandedOn)
{
    Batch batch({1});
    QSignalSpy dropped(&batch.list, &MultipleThumbnailsWidget::droppedData);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.jpg"), QUrl::fromLocalFile("/tmp/b.tif")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(batch.list.viewport(), &enter);
    QApplication::sendEvent(batch.list.viewport(), &drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).value<QList<QUrl>>().size(), 2);
    QMimeData text;
    text.setText("no urls");
    QDropEvent other(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(batch.list.viewport(), &other);
    EXPECT_EQ(dropped.count(), 1);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
