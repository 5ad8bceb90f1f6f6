// The save dialog: what it shows from the stored choices, what it stores, the outputs it finds
// already on disk and the second click it asks for before saving over them.

#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/files/SaveDialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <functional>

namespace
{

/// Images by id with their source paths.
class FilesHost : public testhost::FakeHostAdapter
{
public:
    QMap<int, QString> paths;
    QString GetImageName(int id) override { return paths.value(id); }
    QList<int> GetImageIDs() override { return paths.keys(); }
};

class SaveDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        controltest::ClearPreferences();
        ASSERT_TRUE(temp_.isValid());
        QDir().mkpath(temp_.filePath("out"));
        // The default folder lies in the home folder: the test's own, with a Desktop.
        home_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(temp_.filePath("home")));
        QDir().mkpath(temp_.filePath("home/Desktop"));
        host_.paths = {
            {1, temp_.filePath("a.jpg")}, {2, temp_.filePath("b.tif")}, {3, temp_.filePath("c.JPEG")}};
    }
    void TearDown() override
    {
        qputenv("HOME", home_);
        controltest::ClearPreferences();
    }

    static void Touch(QString const& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir temp_;
    FilesHost host_;
    QByteArray home_;
};

TEST_F(SaveDialogTest, StartsFromTheDefaultsAndStoresEveryChoice)
{
    {
        SaveDialog dialog(nullptr, {2}, &host_);
        EXPECT_EQ(dialog.jpegSlider->value(), 80);
        EXPECT_TRUE(dialog.allImagesRadio->isChecked());
        EXPECT_TRUE(dialog.otherFolderRadio->isChecked());
        EXPECT_EQ(dialog.folderField->text(), QDir::toNativeSeparators("Desktop"));
        EXPECT_EQ(dialog.suffixField->text(), "-Brushfold");
        EXPECT_EQ(dialog.exampleLabel->text(), "Example: Photo-Brushfold.jpg");
        EXPECT_EQ(dialog.selectedImagesRadio->text(), "1 selected out of 3 pictures");
        EXPECT_EQ(dialog.allImagesRadio->text(), "All 3 pictures");
        // All images hold a JPEG; the selected TIFF alone does not.
        EXPECT_FALSE(dialog.jpegRow->isHidden());
        dialog.selectedImagesRadio->setChecked(true);
        EXPECT_TRUE(dialog.jpegRow->isHidden());

        dialog.sameFolderRadio->setChecked(true);
        EXPECT_FALSE(dialog.folderField->isEnabled());
        dialog.suffixField->setText("_p");
        dialog.jpegSlider->setValue(55);
        dialog.saveButton->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.ProcessAllImages());
        EXPECT_TRUE(dialog.SaveToOriginalFolder());
        EXPECT_EQ(dialog.FileSuffix(), "_p");
    }
    SaveDialog again(nullptr, {2}, &host_);
    EXPECT_EQ(again.jpegSlider->value(), 55);
    EXPECT_TRUE(again.selectedImagesRadio->isChecked());
    EXPECT_TRUE(again.sameFolderRadio->isChecked());
    EXPECT_EQ(again.suffixField->text(), "_p");
    EXPECT_EQ(QSettings().value("JPEG Compression Level").toInt(), 55);
}

TEST_F(SaveDialogTest, AFolderThatIsNotThereGivesWayToThePhotosOwn)
{
    // A fresh account without a Desktop, and a remembered folder removed since: the dialog offers
    // the photo's own folder rather than a save that fails after the render.
    struct Case
    {
        char const* name;
        std::function<void()> arrange;
        bool besideSources;
    };
    QString const gone = temp_.filePath("gone");
    Case const cases[] = {
        {"the default Desktop exists", [] {}, false},
        {"no Desktop", [this] { QDir(temp_.filePath("home/Desktop")).removeRecursively(); }, true},
        {"the remembered folder was removed",
         [&]
         {
             QDir().mkpath(gone);
             SaveDialog first(nullptr, {1}, &host_);
             first.SetOtherFolder(gone);
             first.StoreSettings();
             QDir(gone).removeRecursively();
         },
         true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        controltest::ClearPreferences();
        QDir().mkpath(temp_.filePath("home/Desktop"));
        c.arrange();
        SaveDialog dialog(nullptr, {1}, &host_);
        EXPECT_EQ(dialog.sameFolderRadio->isChecked(), c.besideSources);
        EXPECT_EQ(dialog.otherFolderRadio->isChecked(), !c.besideSources);
        EXPECT_EQ(dialog.folderField->isEnabled(), !c.besideSources);
        dialog.saveButton->click();
        EXPECT_EQ(dialog.SaveToOriginalFolder(), c.besideSources);
    }
}

TEST_F(SaveDialogTest, ExistingOutputsNeedASecondClick)
{
    QString const out = temp_.filePath("out");
    Touch(out + "/a-x.jpg");
    Touch(out + "/c-x.JPEG");
    SaveDialog dialog(nullptr, {1, 2}, &host_);
    dialog.SetOtherFolder(out);
    EXPECT_EQ(dialog.SaveFolder(), out + "/");
    dialog.suffixField->setText("-x");
    dialog.selectedImagesRadio->setChecked(true);

    // Only the chosen images count: c is not among the selected ones.
    dialog.saveButton->click();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.saveButton->text(), "Continue");
    EXPECT_FALSE(dialog.overwritePanel->isHidden());
    ASSERT_EQ(dialog.OverwrittenFiles().size(), 1);
    EXPECT_TRUE(dialog.OverwrittenFiles().first().endsWith("a-x.jpg"));

    // A change of choice takes the warning back; all images now find both files.
    dialog.allImagesRadio->setChecked(true);
    EXPECT_EQ(dialog.saveButton->text(), "Save");
    EXPECT_TRUE(dialog.overwritePanel->isHidden());
    dialog.saveButton->click();
    EXPECT_EQ(dialog.OverwrittenFiles().size(), 2);
    dialog.saveButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.ProcessAllImages());
    EXPECT_FALSE(dialog.SaveToOriginalFolder());
}

TEST_F(SaveDialogTest, NothingToReplaceAcceptsAtOnceAndCancelRejects)
{
    SaveDialog dialog(nullptr, {1}, &host_);
    dialog.sameFolderRadio->setChecked(true);
    dialog.saveButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.OverwrittenFiles().isEmpty());
    SaveDialog other(nullptr, {1}, &host_);
    other.cancelButton->click();
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

TEST(SaveDialogText, FolderDisplayDropsTheHomeFolder)
{
    QString const home = QDir::homePath();
    EXPECT_EQ(SaveDialog::FolderDisplayText(home + "/Desktop/"), "Desktop");
    EXPECT_EQ(SaveDialog::FolderDisplayText("/srv/photos/"), "/srv/photos");
    EXPECT_EQ(SaveDialog::FolderDisplayText(home), home);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
