// The batch list as a touch strip: one row of the host's images with a current item and a
// selection, clicks on release, keys, removed images, drops, the context menu, dragging with
// resistance past the ends, flings and spring-back at exact times of an injected clock, centring
// near the ends, and the resizable top edge with its remembered height.

#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/files/MultipleThumbnailsWidget.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace
{

/// A list of the given ids as the window makes it (75, one row, a child of its window), for a
/// standalone host, with no thumbnail steps and a clock the test sets.
struct Batch
{
    explicit Batch(QList<int> const& ids, int hostKind = 1)
    {
        list = new MultipleThumbnailsWidget(&window, 75, 1);
        list->SetHostKind(hostKind);
        list->SetScheduler([](int) {});
        list->SetClock([this] { return now; });
        for (int id : ids)
            list->AddImage(id, QImage(), QString("photo%1.jpg").arg(id), QString());
    }
    QList<int> Ids() const
    {
        QList<int> ids;
        for (int row = 0; row < list->count(); ++row)
            ids << list->ImageIdOfRow(row);
        return ids;
    }
    /// Shown at a size; the strip lays its items out.
    void Show(int width, int height)
    {
        window.resize(width, height + 100);
        list->setGeometry(0, 100, width, height);
        window.show();
        QCoreApplication::processEvents();
    }
    void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* viewport = list->viewport();
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, buttons, modifiers);
        QApplication::sendEvent(viewport, &event);
    }
    int Scroll() const { return list->horizontalScrollBar()->value(); }

    QWidget window;
    MultipleThumbnailsWidget* list = nullptr;
    qint64 now = 0;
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
    EXPECT_EQ(batch.list->objectName(), "MultiThumbWidget");
    EXPECT_EQ(batch.Ids(), (QList<int>{7, 3, 9}));
    EXPECT_EQ(batch.list->item(1)->toolTip(), "photo3.jpg");
    EXPECT_EQ(batch.list->RowOfImageId(9), 2);
    EXPECT_EQ(batch.list->RowOfImageId(4), -1);
    EXPECT_EQ(batch.list->ImageIdOfRow(5), 0);
    // Thumbnails are rendered at twice the item size.
    EXPECT_EQ(batch.list->ThumbnailSize(), 150);
    // The placeholder is a transparent square of the thumbnail size.
    QImage const icon = batch.list->item(0)->icon().pixmap(150, 150).toImage();
    EXPECT_EQ(icon.size(), QSize(150, 150));
    EXPECT_EQ(qAlpha(icon.pixel(75, 75)), 0);
    batch.list->AddImage(4, QImage(), "a.tif", "tip");
    EXPECT_EQ(batch.list->item(3)->toolTip(), "tip");
    // A selected item shows its picture as it is (the style sheet frames it): the style would tint
    // a missing selected pixmap.
    QImage black(40, 30, QImage::Format_RGB888);
    black.fill(Qt::black);
    batch.list->AddImage(5, black, "b.tif", QString());
    QIcon const placeholder = batch.list->item(4)->icon();
    QImage const normal = placeholder.pixmap(150, 150, QIcon::Normal).toImage();
    EXPECT_EQ(normal.pixel(75, 75), qRgb(0, 0, 0));
    EXPECT_EQ(placeholder.pixmap(150, 150, QIcon::Selected).toImage(), normal);
}

TEST(BatchList, CurrentItemMovesAndAnnouncesItself)
{
    Batch batch({7, 3, 9});
    QSignalSpy changes(batch.list, &MultipleThumbnailsWidget::CurrentItemChangedSignal);

    // Without a current row both steps go to the first row, announced only once there was one.
    batch.list->GotoNextImage();
    EXPECT_EQ(batch.list->currentRow(), 0);
    EXPECT_EQ(changes.count(), 0);
    batch.list->GotoNextImage();
    batch.list->GotoNextImage();
    EXPECT_EQ(batch.list->CurrentImageId(), 9);
    batch.list->GotoNextImage(); // clamped at the end: nothing
    batch.list->GotoPreviousImage();
    EXPECT_EQ(Changes(changes), "7>3 3>9 9>3");
    batch.list->GotoPreviousImage();
    batch.list->GotoPreviousImage(); // clamped at the start
    EXPECT_EQ(Changes(changes), "7>3 3>9 9>3 3>7");

    // SelectImage makes the row current and the only selected one; the same row again is
    // silent unless forced; rows outside the list do nothing.
    batch.list->SelectImage(2, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(batch.list->SelectedImageIndices(), QList<int>{9});
    batch.list->SelectImage(2, QItemSelectionModel::ClearAndSelect);
    batch.list->SelectImage(7, QItemSelectionModel::ClearAndSelect);
    batch.list->SelectImage(-1, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(Changes(changes), "7>3 3>9 9>3 3>7 7>9");
    batch.list->SelectImage(2, QItemSelectionModel::ClearAndSelect, true, false, true);
    EXPECT_EQ(Changes(changes), "7>3 3>9 9>3 3>7 7>9 9>9");
    batch.list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false);
    EXPECT_EQ(batch.list->CurrentImageId(), 7);
    EXPECT_EQ(changes.count(), 6);
}

TEST(BatchList, SelectionOperations)
{
    Batch batch({1, 2, 3, 4});
    batch.list->SelectImage(1, QItemSelectionModel::ClearAndSelect);
    QSignalSpy selection(batch.list, &QListWidget::itemSelectionChanged);
    batch.list->SetAllSelected(true);
    EXPECT_EQ(selection.count(), 1);
    QList<int> all = batch.list->SelectedImageIndices();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (QList<int>{1, 2, 3, 4}));
    batch.list->SelectOnlyCurrent();
    EXPECT_EQ(batch.list->SelectedImageIndices(), QList<int>{2});
    EXPECT_EQ(selection.count(), 3);
    batch.list->SetAllSelected(false);
    EXPECT_TRUE(batch.list->SelectedImageIndices().isEmpty());
    EXPECT_EQ(batch.list->CurrentImageId(), 2);
}

TEST(BatchList, ClicksSelectOneARangeOrToggle)
{
    Batch batch({1, 2, 3, 4, 5});
    batch.Show(600, 100);
    batch.list->SelectImage(1, QItemSelectionModel::ClearAndSelect);
    QSignalSpy changes(batch.list, &MultipleThumbnailsWidget::CurrentItemChangedSignal);
    auto click = [&](int row, Qt::KeyboardModifiers modifiers)
    {
        QRect const r = batch.list->visualItemRect(batch.list->item(row));
        QTest::mouseClick(batch.list->viewport(), Qt::LeftButton, modifiers, r.center());
    };
    auto selected = [&]
    {
        QList<int> ids = batch.list->SelectedImageIndices();
        std::sort(ids.begin(), ids.end());
        return ids;
    };

    click(3, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QList<int>{2, 3, 4}));
    EXPECT_EQ(batch.list->CurrentImageId(), 2);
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
    batch.list->SelectImage(0, QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(batch.list, Qt::Key_Right);
    EXPECT_EQ(batch.list->CurrentImageId(), 2);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(batch.list, &repeat);
    EXPECT_EQ(batch.list->CurrentImageId(), 2);
    QTest::keyClick(batch.list, Qt::Key_Up);
    EXPECT_EQ(batch.list->CurrentImageId(), 1);

    controltest::RecordingPanel parent;
    auto* child = new MultipleThumbnailsWidget(&parent, 75, 1);
    child->AddImage(1, QImage(), "a", QString());
    controltest::SendWheel(child, 120);
    EXPECT_EQ(parent.wheels, 1);
}

TEST(BatchList, RemovedFilesLeaveTheNearestCurrent)
{
    Batch batch({1, 2, 3, 4, 5});
    batch.list->SelectImage(2, QItemSelectionModel::ClearAndSelect);
    QSignalSpy changes(batch.list, &MultipleThumbnailsWidget::CurrentItemChangedSignal);

    // The current one and the one after it go: the row above the first removed becomes current.
    batch.list->filesRemoved({3, 4});
    EXPECT_EQ(batch.Ids(), (QList<int>{1, 2, 5}));
    EXPECT_EQ(batch.list->CurrentImageId(), 2);
    EXPECT_EQ(batch.list->SelectedImageIndices(), QList<int>{2});
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(1).toInt(), 2);

    // Removing the first selects the new first; ids the list lacks are ignored.
    batch.list->filesRemoved({1, 42});
    EXPECT_EQ(batch.Ids(), (QList<int>{2, 5}));
    EXPECT_EQ(batch.list->CurrentImageId(), 2);
    EXPECT_EQ(batch.list->SelectedImageIndices(), QList<int>{2});

    batch.list->filesRemoved({2, 5});
    EXPECT_EQ(batch.list->count(), 0);
    EXPECT_EQ(changes.last().at(0).toInt(), 0);
    EXPECT_EQ(changes.last().at(1).toInt(), 0);
}

TEST(BatchList, ARightClickSelectsItsItemBeforeTheRemoveMenuOfTheStandaloneProgram)
{
    struct Case
    {
        char const* name;
        int hostKind;
        int row; // -1: empty space
        bool choose;
        QStringList menu;
        int removes;
        int current;
    } const cases[] = {
        {"an unselected item", 1, 3, true, {"Remove Image(s)"}, 1, 4},
        {"the menu dismissed", 1, 3, false, {"Remove Image(s)"}, 0, 4},
        {"a selected item keeps the selection", 1, 1, true, {"Remove Image(s)"}, 1, 1},
        {"empty space", 1, -1, true, {}, 0, 1},
        {"an external editor", 2, 3, true, {}, 0, 1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Batch batch({1, 2, 3, 4}, c.hostKind);
        batch.Show(600, 100);
        batch.list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, false, true);
        batch.list->item(1)->setSelected(true);
        QStringList menu;
        batch.list->SetMenuRunner(
            [&](QMenu& shown, QPoint const&)
            {
                for (QAction* action : shown.actions())
                    menu << action->text();
                return c.choose ? shown.actions().value(0) : nullptr;
            });
        QSignalSpy removes(batch.list, &MultipleThumbnailsWidget::removeSelected);
        QPoint const pos =
            c.row < 0 ? QPoint(590, 50) : batch.list->visualItemRect(batch.list->item(c.row)).center();
        // The right button's press and release select nothing by themselves.
        batch.Mouse(QEvent::MouseButtonPress, pos, Qt::RightButton, Qt::RightButton);
        batch.Mouse(QEvent::MouseButtonRelease, pos, Qt::RightButton, Qt::NoButton);
        EXPECT_EQ(batch.list->CurrentImageId(), 1);
        QContextMenuEvent request(QContextMenuEvent::Mouse, pos, batch.list->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(batch.list->viewport(), &request);
        EXPECT_EQ(menu, c.menu);
        EXPECT_EQ(removes.count(), c.removes);
        EXPECT_EQ(batch.list->CurrentImageId(), c.current);
        if (c.current == 4)
            EXPECT_EQ(batch.list->SelectedImageIndices(), QList<int>{4});
        else
            EXPECT_EQ(batch.list->SelectedImageIndices().size(), 2);
    }
}

TEST(BatchList, DragsResistPastTheEndsFlingAndSpringBack)
{
    struct Case
    {
        char const* name;
        int startScroll;
        QList<QPair<int, int>> moves; // pointer x, milliseconds after the press at x 500
        int release;                  // milliseconds after the press
        int scrollAtRelease;
        int end, duration;
        QEasingCurve::Type easing;
    } const cases[] = {
        // v = -100 / 30 px/ms from the first sample: 417 further.
        {"a quick drag flings on",
         100,
         {{480, 10}, {440, 20}, {400, 30}},
         35,
         200,
         617,
         500,
         QEasingCurve::OutCubic},
        {"a release 101 ms after the last move stays",
         100,
         {{480, 10}, {440, 20}, {400, 30}},
         131,
         200,
         200,
         500,
         QEasingCurve::OutCubic},
        // 60 pixels past the start show as 20; the strip springs back in 250 ms and overshoots.
        {"a slow drag past the start springs back",
         0,
         {{530, 10}, {560, 300}},
         301,
         -20,
         0,
         250,
         QEasingCurve::OutBack},
        // Moving back left at -0.5 px/ms over the last 60 ms carries the target 62 inside.
        {"a fling back inside stops softly",
         0,
         {{620, 10}, {590, 70}},
         75,
         -30,
         32,
         250,
         QEasingCurve::OutCubic},
        {"a fling past the end stops at it",
         1160,
         {{480, 10}, {440, 20}, {400, 30}},
         35,
         1260,
         1360,
         500,
         QEasingCurve::OutBack},
        {"beyond the end at a third",
         1360,
         {{470, 10}, {440, 500}},
         601,
         1380,
         1360,
         250,
         QEasingCurve::OutBack},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        QList<int> ids;
        for (int id = 1; id <= 20; ++id)
            ids << id;
        Batch batch(ids);
        batch.Show(600, 100); // items of 98: bounds 0 .. 20 x 98 - 600
        ASSERT_EQ(batch.list->LowerBound(), 0);
        ASSERT_EQ(batch.list->UpperBound(), 1360);
        batch.list->horizontalScrollBar()->setValue(c.startScroll);
        batch.list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, false);
        batch.list->horizontalScrollBar()->setValue(c.startScroll);
        QSignalSpy changes(batch.list, &MultipleThumbnailsWidget::CurrentItemChangedSignal);

        batch.now = 1000;
        batch.Mouse(QEvent::MouseButtonPress, {500, 50}, Qt::LeftButton, Qt::LeftButton);
        for (auto const& move : c.moves)
        {
            batch.now = 1000 + move.second;
            batch.Mouse(QEvent::MouseMove, {move.first, 50}, Qt::NoButton, Qt::LeftButton);
        }
        EXPECT_EQ(batch.Scroll(), c.scrollAtRelease);
        batch.now = 1000 + c.release;
        batch.Mouse(QEvent::MouseButtonRelease, {c.moves.last().first, 50}, Qt::LeftButton, Qt::NoButton);
        QPropertyAnimation const& animation = batch.list->ScrollAnimation();
        EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
        EXPECT_EQ(animation.startValue().toInt(), c.scrollAtRelease);
        EXPECT_EQ(animation.endValue().toInt(), c.end);
        EXPECT_EQ(animation.duration(), c.duration);
        EXPECT_EQ(animation.easingCurve().type(), c.easing);
        // A drag is no click.
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(batch.list->CurrentImageId(), 1);
    }
}

TEST(BatchList, ADragOfTenPixelsIsAClick)
{
    for (int distance : {10, -10, 11})
    {
        SCOPED_TRACE(distance);
        Batch batch({1, 2, 3, 4});
        batch.Show(600, 100);
        batch.list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, false);
        QPoint const press = batch.list->visualItemRect(batch.list->item(2)).center();
        batch.Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        batch.Mouse(QEvent::MouseMove, press + QPoint(distance, 0), Qt::NoButton, Qt::LeftButton);
        batch.Mouse(QEvent::MouseButtonRelease, press + QPoint(distance, 0), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(batch.list->CurrentImageId(), std::abs(distance) <= 10 ? 3 : 1);
    }
}

TEST(BatchList, AnItemSelectedNearAnEndIsCentred)
{
    QList<int> ids;
    for (int id = 1; id <= 20; ++id)
        ids << id;
    Batch batch(ids);
    batch.Show(600, 100);
    batch.list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, false);
    auto centreOf = [&](int row) { return batch.list->visualItemRect(batch.list->item(row)).center().x(); };

    // Row 5 ends 12 pixels from the right end: centred.
    batch.list->SelectImage(5, QItemSelectionModel::ClearAndSelect, false, false);
    EXPECT_NEAR(centreOf(5), 300, 1);
    int const centred = batch.Scroll();
    // Row 4 is well inside now: it only has to be visible, the strip stays.
    batch.list->SelectImage(4, QItemSelectionModel::ClearAndSelect, false, false);
    EXPECT_EQ(batch.Scroll(), centred);
    // The last row is centred as far as the end allows.
    batch.list->SelectImage(19, QItemSelectionModel::ClearAndSelect, false, false);
    EXPECT_EQ(batch.Scroll(), 1360);

    // Animated: from where the strip was to the target in 500 ms.
    batch.list->SelectImage(0, QItemSelectionModel::ClearAndSelect, false, true);
    QPropertyAnimation const& animation = batch.list->ScrollAnimation();
    EXPECT_EQ(animation.startValue().toInt(), 1360);
    EXPECT_EQ(animation.endValue().toInt(), 0);
    EXPECT_EQ(animation.duration(), 500);
    EXPECT_EQ(animation.easingCurve().type(), QEasingCurve::OutCubic);
}

TEST(BatchList, TheTopEdgeResizesTheStripWhoseHeightIsKept)
{
    controltest::ClearPreferences();
    {
        Batch batch({1, 2});
        // Nothing stored: a tenth of the first screen's height, at least 50.
        int const tenth = static_cast<int>(QGuiApplication::screens().first()->geometry().height() * 0.1);
        EXPECT_EQ(batch.list->sizeHint(), QSize(200, std::max(50, tenth)));
        EXPECT_EQ(batch.list->heightForWidth(300), -1);

        batch.list->setMinimumHeight(60);
        batch.list->setMaximumHeight(300);
        batch.Show(600, 100);
        ASSERT_EQ(batch.list->ThumbnailSize(), 118); // icons of 98 x 1.2
        QImage red(100, 50, QImage::Format_RGB888);
        red.fill(Qt::red);
        batch.list->AddImage(3, red, "red.jpg", QString());
        QSignalSpy sizes(batch.list, &MultipleThumbnailsWidget::MaximumItemSizeChanged);
        QWidget* viewport = batch.list->viewport();
        batch.Mouse(QEvent::MouseMove, {200, 4}, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(viewport->cursor().shape(), Qt::SizeVerCursor);
        batch.Mouse(QEvent::MouseMove, {200, 5}, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);
        batch.Mouse(QEvent::MouseMove, {200, 0}, Qt::NoButton, Qt::NoButton);
        ASSERT_EQ(viewport->cursor().shape(), Qt::SizeVerCursor);

        // Dragged 50 pixels up: 50 higher, the top 50 higher; the sizes follow at the release.
        QPoint const press(200, 2);
        QPoint const global = viewport->mapToGlobal(press);
        batch.Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        QMouseEvent up(QEvent::MouseMove, press, global - QPoint(0, 50), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
        QApplication::sendEvent(viewport, &up);
        EXPECT_EQ(batch.list->geometry(), QRect(0, 50, 600, 150));
        EXPECT_EQ(batch.list->sizeHint(), QSize(200, 150));
        EXPECT_EQ(sizes.count(), 0);
        // Icons now larger than the thumbnails show their pictures enlarged until new ones come.
        EXPECT_EQ(batch.list->ThumbnailSize(), 178);
        QIcon const enlarged = batch.list->item(2)->icon();
        EXPECT_EQ(enlarged.actualSize(QSize(1000, 1000)), QSize(178, 178));
        EXPECT_EQ(enlarged.pixmap(178, 178).toImage().pixel(89, 89), qRgb(255, 0, 0));
        // Far up: held at the maximum.
        QMouseEvent far(QEvent::MouseMove, press, global - QPoint(0, 400), Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(viewport, &far);
        EXPECT_EQ(batch.list->height(), 300);
        QMouseEvent back(QEvent::MouseMove, press, global - QPoint(0, 150), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &back);
        EXPECT_EQ(batch.list->height(), 250);
        batch.Mouse(QEvent::MouseButtonRelease, press, Qt::LeftButton, Qt::NoButton);
        ASSERT_EQ(sizes.count(), 1);
        EXPECT_EQ(sizes.at(0).at(0).toInt(), 298); // icons of 248 x 1.2
        EXPECT_EQ(batch.list->ThumbnailSize(), 298);
        EXPECT_EQ(batch.list->RememberedHeight(), 250);
    }
    // The next run starts at that height.
    EXPECT_EQ(Batch({1}).list->sizeHint(), QSize(200, 250));
    // A stored height under 50 reads 50.
    QSettings().setValue("FilterDialog/BatchWidgetHeight", 20);
    EXPECT_EQ(Batch({1}).list->RememberedHeight(), 50);
    controltest::ClearPreferences();
}

TEST(BatchList, DroppedUrlsAreHandedOn)
{
    Batch batch({1});
    QSignalSpy dropped(batch.list, &MultipleThumbnailsWidget::droppedData);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a.jpg"), QUrl::fromLocalFile("/tmp/b.tif")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(batch.list->viewport(), &enter);
    QApplication::sendEvent(batch.list->viewport(), &drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).value<QList<QUrl>>().size(), 2);
    QMimeData text;
    text.setText("no urls");
    QDropEvent other(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(batch.list->viewport(), &other);
    EXPECT_EQ(dropped.count(), 1);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
