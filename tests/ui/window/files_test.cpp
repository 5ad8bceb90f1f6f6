// Opening, dropping and removing images in the standalone program, and the select-all-or-none
// button: the host images hand paths and ids to the host and keep the batch list in step. The
// host images alone, without a window, but for the window's drag and drop handlers.

#include "app/application/StandaloneHostApplication.h"
#include "tests/ui/window/images_support.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QSet>

using imagestest::HostImagesPart;
using imagestest::ImagesWindow;

namespace
{

class FilesTest : public imagestest::ImagesFixture
{
protected:
    QString Touch(QString const& relative)
    {
        QString const path = folder.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return QFileInfo(path).absoluteFilePath();
    }
    static QList<QUrl> Urls(QStringList const& paths)
    {
        QList<QUrl> urls;
        for (QString const& path : paths)
            urls << QUrl::fromLocalFile(path);
        return urls;
    }
    QString DefaultFileOpen()
    {
        return QSettings().value("FilterDialog/" + facade->GetFilterName() + "/Default File Open").toString();
    }

    QTemporaryDir folder;
};

TEST_F(FilesTest, DroppedFilesComeBeforeTheImagesDirectlyInDroppedFolders)
{
    HostImagesPart part(images);
    QString const loose = Touch("loose/A.JPG");
    QString const tiff = Touch("loose/b.tiff");
    Touch("loose/notes.txt");
    QString const inFolder1 = Touch("album/c.jpeg");
    QString const inFolder2 = Touch("album/D.TIF");
    Touch("album/e.png");
    Touch("album/inner/f.jpg");
    QDir().mkpath(folder.path() + "/album/g.jpg"); // a folder named like an image

    part.images->Drop(Urls({folder.path() + "/album", loose, folder.path() + "/loose/notes.txt", tiff}) +
                      QList<QUrl>{QUrl("https://example.com/h.jpg")});
    ASSERT_EQ(images.addedFiles.size(), 1);
    QStringList const added = images.addedFiles.first();
    ASSERT_EQ(added.size(), 4);
    EXPECT_EQ(added.mid(0, 2), (QStringList{loose, tiff}));
    // The folder's files in the order the file system lists them.
    EXPECT_EQ(QSet<QString>(added.begin() + 2, added.end()), (QSet<QString>{inFolder1, inFolder2}));
}

TEST_F(FilesTest, OnlyUnsupportedFilesOrAMissingFolderAddNothing)
{
    HostImagesPart part(images);
    QString const text = Touch("a.txt");
    QString const png = Touch("b.png");
    Touch("empty/c.gif");
    part.images->Drop(
        Urls({text, png, folder.path() + "/empty", folder.path() + "/gone", folder.path() + "/x.jpg"}));
    EXPECT_TRUE(images.addedFiles.isEmpty());
    QStringList list{QStringLiteral("kept")};
    HostImages::AddImagesInFolder(list, folder.path() + "/gone");
    EXPECT_EQ(list, QStringList{"kept"});
}

TEST_F(FilesTest, OnlyTheStandaloneProgramTakesDrops)
{
    QString const image = Touch("a.jpg");
    QMimeData data;
    data.setUrls(Urls({image}));
    QMimeData text;
    text.setText(QStringLiteral("a.jpg"));
    for (int kind : {1, 2, 3})
    {
        SCOPED_TRACE(kind);
        images.kind = kind;
        images.addedFiles.clear();
        ImagesWindow& w = MakeWindow();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(&w, &enter);
        EXPECT_EQ(enter.isAccepted(), kind == 1);
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(false);
        QCoreApplication::sendEvent(&w, &move);
        EXPECT_EQ(move.isAccepted(), kind == 1);
        QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        plain.setAccepted(false);
        QCoreApplication::sendEvent(&w, &plain);
        EXPECT_FALSE(plain.isAccepted());

        QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w, &drop);
        // What the batch list and the preview hand on is refused alike.
        w.urlsDropped(Urls({image}));
        EXPECT_EQ(images.addedFiles.size(), kind == 1 ? 2 : 0);
    }
}

TEST_F(FilesTest, TheOpenDialogStartsWhereTheLastChosenFileWas)
{
    HostImagesPart part(images);
    QString const first = Touch("trip/day1/a.jpg");
    QString const second = Touch("trip/b.tif");

    // First use: the home folder. A cancelled dialog changes nothing.
    part.add.click();
    EXPECT_EQ(part.window->dialogFolders, QStringList{QDir::homePath()});
    EXPECT_TRUE(images.addedFiles.isEmpty());
    EXPECT_TRUE(DefaultFileOpen().isEmpty());

    part.window->chosenFiles = QStringList{first, second};
    part.add.click();
    ASSERT_EQ(images.addedFiles.size(), 1);
    EXPECT_EQ(images.addedFiles.first(), (QStringList{first, second}));
    EXPECT_EQ(DefaultFileOpen(), folder.path() + "/trip/day1");

    part.window->chosenFiles.clear();
    part.images->OpenFiles();
    EXPECT_EQ(part.window->dialogFolders.last(), folder.path() + "/trip/day1");
}

TEST_F(FilesTest, SelectAllOrNoneSelectsAllFromOneAndOtherwiseOnlyTheCurrent)
{
    HostImages({1, 2, 3});
    HostImagesPart part(images);
    part.images->UpdateFromHost();
    ASSERT_EQ(images.currentId, 1);
    part.list->SelectImage(1, QItemSelectionModel::ClearAndSelect, false);

    struct Case
    {
        QList<int> selected;
        QList<int> after;
    };
    for (Case const& c :
         {Case{{2}, {1, 2, 3}}, Case{{1, 3}, {2}}, Case{{1, 2, 3}, {2}}, Case{{}, {2}}, Case{{3}, {1, 2, 3}}})
    {
        for (int row = 0; row < 3; ++row)
            part.list->item(row)->setSelected(c.selected.contains(part.list->ImageIdOfRow(row)));
        part.selectAllNone.click();
        EXPECT_EQ(part.SelectedIds(), c.after) << c.selected.size() << " selected";
    }
}

TEST_F(FilesTest, RemovingTakesTheSelectedImagesFromHostAndListAndRefreshesTheButtons)
{
    HostImages({1, 2, 3, 4});
    HostImagesPart part(images);
    part.images->UpdateFromHost();
    ASSERT_EQ(images.currentId, 1);
    part.list->SelectImage(2, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(images.currentId, 3);

    // Nothing selected: nothing goes, but OK and cancel are brought up to date.
    part.list->SetAllSelected(false);
    part.window->calls.clear();
    part.images->RemoveSelected();
    EXPECT_TRUE(images.removals.isEmpty());
    EXPECT_EQ(part.window->calls, QStringList{"ok"});

    // The current image goes (as the list's own remove key asks): the one above it becomes
    // current, not the first, and the pane, OK and the buttons follow the count.
    part.list->item(2)->setSelected(true);
    part.window->calls.clear();
    emit part.list->removeSelected();
    EXPECT_EQ(images.removals, QList<QList<int>>{{3}});
    EXPECT_EQ(part.ListIds(), (QList<int>{1, 2, 4}));
    EXPECT_EQ(images.currentId, 2);
    EXPECT_EQ(part.list->CurrentImageId(), 2);
    EXPECT_EQ(images.loads.count(1), 1) << "the first image was not loaded again";
    ASSERT_FALSE(part.window->calls.isEmpty());
    EXPECT_TRUE(part.window->calls.first().startsWith("selected "))
        << part.window->calls.first().toStdString();
    EXPECT_EQ(part.window->calls.mid(1), (QStringList{"pane 1", "ok", "ok"}));
    EXPECT_TRUE(part.previous.isEnabled());
    EXPECT_TRUE(part.next.isEnabled());
}

TEST(LoadErrorBoxTest, TheBoxComesInFrontOfTheWindowOrTheDialogTheUserSees)
{
    QMainWindow main;
    main.show();
    QDialog open(&main);
    open.setModal(true);
    for (bool const withDialog : {false, true})
    {
        SCOPED_TRACE(withDialog ? "over the open dialog" : "over the main window");
        QWidget* expected = &main;
        if (withDialog)
        {
            open.show();
            expected = &open;
        }
        QApplication::setActiveWindow(expected);
        QWidget* parent = nullptr;
        bool shown = false;
        // The box runs its own event loop: it is looked at and answered from there.
        QTimer::singleShot(0,
                           [&]
                           {
                               QMessageBox* box = nullptr;
                               ImagesWindow::SpinUntil(
                                   [&]
                                   {
                                       box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                                       return box != nullptr;
                                   });
                               if (!box)
                                   return;
                               shown = box->isVisible();
                               parent = box->parentWidget();
                               box->button(QMessageBox::Ok)->click();
                           });
        StandaloneHostApplication::DefaultServices().criticalBox(QStringLiteral("Unable to load 'bad.jpg'"));
        EXPECT_TRUE(shown);
        EXPECT_EQ(parent, expected);
        open.hide();
    }
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN

#include "moc_flow_support.cpp"
