// Opening, dropping and removing images in the standalone program, and the select-all-or-none
// button: the window hands paths and ids to the host and keeps the batch list in step.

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

using imagestest::ImagesWindow;

namespace
{

// Gives the tests real files in a temporary folder. The files stay empty: what is checked is which
// paths are handed to the host, not their contents.
class FilesTest : public imagestest::ImagesFixture
{
protected:
    // Creates missing parent folders too and returns the absolute path, the form in which the host
    // is expected to receive it. A failed open is reported with EXPECT because ASSERT cannot be
    // used in a function that returns a value.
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
    // Empty until files have been chosen in the open dialog.
    QString DefaultFileOpen()
    {
        return QSettings().value("FilterDialog/" + facade->GetFilterName() + "/Default File Open").toString();
    }

    QTemporaryDir folder;
};

TEST_F(FilesTest, DroppedFilesComeBeforeTheImagesDirectlyInDroppedFolders)
{
    ImagesWindow& w = MakeWindow();
    QString const loose = Touch("loose/A.JPG");
    QString const tiff = Touch("loose/b.tiff");
    Touch("loose/notes.txt");
    QString const inFolder1 = Touch("album/c.jpeg");
    QString const inFolder2 = Touch("album/D.TIF");
    Touch("album/e.png");
    Touch("album/inner/f.jpg");
    QDir().mkpath(folder.path() + "/album/g.jpg"); // a folder named like an image

    // The folder is dropped first, yet its images come last. Of everything here four paths remain:
    // A.JPG and b.tiff in their dropped order, then c.jpeg and D.TIF from the album. The text
    // file, the PNG, the image in the inner folder, the folder g.jpg and the web address are left
    // out.
    w.urlsDropped(Urls({folder.path() + "/album", loose, folder.path() + "/loose/notes.txt", tiff}) +
                  QList<QUrl>{QUrl("https://example.com/h.jpg")});
    ASSERT_EQ(images.addedFiles.size(), 1);
    QStringList const added = images.addedFiles.first();
    // Has to stop the test on failure, because the checks below step two entries into the list.
    ASSERT_EQ(added.size(), 4);
    EXPECT_EQ(added.mid(0, 2), (QStringList{loose, tiff}));
    // The folder's files in the order the file system lists them.
    EXPECT_EQ(QSet<QString>(added.begin() + 2, added.end()), (QSet<QString>{inFolder1, inFolder2}));
}

TEST_F(FilesTest, OnlyUnsupportedFilesOrAMissingFolderAddNothing)
{
    ImagesWindow& w = MakeWindow();
    QString const text = Touch("a.txt");
    QString const png = Touch("b.png");
    Touch("empty/c.gif");
    // The last path has a supported ending but no file behind it, so the name alone is not enough.
    w.urlsDropped(
        Urls({text, png, folder.path() + "/empty", folder.path() + "/gone", folder.path() + "/x.jpg"}));
    EXPECT_TRUE(images.addedFiles.isEmpty());
    // The function appends to the caller's list, so a missing folder must leave the earlier entry
    // in place.
    QStringList list{QStringLiteral("kept")};
    w.AddImagesInFolder(list, folder.path() + "/gone");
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
        // The record is shared by the three rounds; without clearing it the drops of kind 1 would
        // be counted for kinds 2 and 3.
        images.addedFiles.clear();
        ImagesWindow& w = MakeWindow();
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts out refused, so an accepted event can only come from the window's handler.
        enter.setAccepted(false);
        w.dragEnterEvent(&enter);
        EXPECT_EQ(enter.isAccepted(), kind == 1);
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        move.setAccepted(false);
        w.dragMoveEvent(&move);
        EXPECT_EQ(move.isAccepted(), kind == 1);
        // Carries plain text and no addresses. It is refused for the standalone program too,
        // although the text looks like an image name.
        QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        plain.setAccepted(false);
        w.dragEnterEvent(&plain);
        EXPECT_FALSE(plain.isAccepted());

        QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        w.dropEvent(&drop);
        // What the batch list and the preview hand on is refused alike.
        w.urlsDropped(Urls({image}));
        // Two for the standalone program: one from dropEvent and one from the direct urlsDropped
        // call.
        EXPECT_EQ(images.addedFiles.size(), kind == 1 ? 2 : 0);
    }
}

TEST_F(FilesTest, TheOpenDialogStartsWhereTheLastChosenFileWas)
{
    ImagesWindow& w = MakeWindow();
    QString const first = Touch("trip/day1/a.jpg");
    QString const second = Touch("trip/b.tif");

    // First use: the home folder. A cancelled dialog changes nothing.
    w.Invoke("showFileOpen");
    EXPECT_EQ(w.dialogFolders, QStringList{QDir::homePath()});
    EXPECT_TRUE(images.addedFiles.isEmpty());
    EXPECT_TRUE(DefaultFileOpen().isEmpty());

    // The two files lie in different folders, and the first one decides: trip/day1 is remembered,
    // not trip.
    w.chosenFiles = QStringList{first, second};
    w.Invoke("showFileOpen");
    ASSERT_EQ(images.addedFiles.size(), 1);
    EXPECT_EQ(images.addedFiles.first(), (QStringList{first, second}));
    EXPECT_EQ(DefaultFileOpen(), folder.path() + "/trip/day1");

    // An empty choice stands for a cancelled dialog, which still shows the folder it was opened
    // with.
    w.chosenFiles.clear();
    w.Invoke("showFileOpen");
    EXPECT_EQ(w.dialogFolders.last(), folder.path() + "/trip/day1");
}

TEST_F(FilesTest, SelectAllOrNoneSelectsAllFromOneAndOtherwiseOnlyTheCurrent)
{
    HostImages({1, 2, 3});
    ImagesWindow& w = MakeWindow();
    w.updateImagesFromHost();
    // Waits until the first image is current, so that its late arrival cannot undo the selection
    // made next.
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 1; }));
    // Row 1 is image 2, which stays current through the cases below. That is why 2 is what remains
    // wherever the selection shrinks.
    w.List()->SelectImage(1, QItemSelectionModel::ClearAndSelect, false);

    struct Case
    {
        QList<int> selected;
        QList<int> after;
    };
    // Exactly one selected image grows to all three, whether it is the current one ({2}) or not
    // ({3}). Two, three or none end with the current image alone.
    for (Case const& c :
         {Case{{2}, {1, 2, 3}}, Case{{1, 3}, {2}}, Case{{1, 2, 3}, {2}}, Case{{}, {2}}, Case{{3}, {1, 2, 3}}})
    {
        for (int row = 0; row < 3; ++row)
            w.List()->item(row)->setSelected(c.selected.contains(w.List()->ImageIdOfRow(row)));
        w.Invoke("SelectAllNone");
        EXPECT_EQ(w.SelectedIds(), c.after) << c.selected.size() << " selected";
    }
}

TEST_F(FilesTest, RemovingTakesTheSelectedImagesFromHostAndListAndRefreshesTheButtons)
{
    HostImages({1, 2, 3, 4});
    ImagesWindow& w = MakeWindow();
    w.updateImagesFromHost();
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 1; }));
    // Takes a row, not an id: row 2 holds image 3.
    w.List()->SelectImage(2, QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 3; }));

    // Nothing selected: nothing goes, but OK and cancel are brought up to date.
    w.List()->SetAllSelected(false);
    // Blanked so that reading "Save" afterwards proves the button was refreshed, even though
    // nothing was removed.
    w.Finishing().OkButton()->setText(QString());
    w.Invoke("removeSelected");
    EXPECT_TRUE(images.removals.isEmpty());
    EXPECT_EQ(w.Finishing().OkButton()->text(), QStringLiteral("Save"));

    // The current image goes: the one above it becomes current, not the first.
    w.List()->item(2)->setSelected(true);
    w.Invoke("removeSelected");
    EXPECT_EQ(images.removals, QList<QList<int>>{{3}});
    EXPECT_EQ(w.ListIds(), (QList<int>{1, 2, 4}));
    ASSERT_TRUE(ImagesWindow::SpinUntil([&] { return images.currentId == 2; }));
    // Checked once more after the retries have settled, so that a late switch to another image
    // would be noticed.
    ASSERT_TRUE(ImagesWindow::SettleRetries());
    EXPECT_EQ(images.currentId, 2);
    EXPECT_EQ(w.List()->CurrentImageId(), 2);
    // The single load dates from the start of the test; choosing the first image as a stopgap
    // after the removal would have made it two.
    EXPECT_EQ(images.loads.count(1), 1) << "the first image was not loaded again";
}

// Shows the error box twice, first over the main window and then over a modal dialog, and compares
// the box's parent with the window in front.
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
                                       // In the second round the open dialog may be the active
                                       // modal widget at first. It is not a QMessageBox, so the
                                       // cast gives null and the wait goes on.
                                       box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                                       return box != nullptr;
                                   });
                               // Leaves shown at false, so the check after the call fails instead
                               // of a null box being used.
                               if (!box)
                                   return;
                               // State and parent are read before the click, since the box may be
                               // gone once it is answered.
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
