// The save dialog: what it shows from the stored choices, what it stores, the folder picker's
// answers, the outputs it finds already on disk or shared by two images and the second click it
// asks for before saving over them.

#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/files/SaveDialog.h"
#include "ui/files/SelectingFiles.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <functional>

namespace
{

/// Images by id with their source paths.
class FilesHost : public testhost::FakeHostAdapter
{
public:
    // The keys are the image ids. QMap keeps them sorted, so GetImageIDs() lists them in ascending
    // order, and an id that is not in the map gets an empty name.
    QMap<int, QString> paths;
    QString GetImageName(int id) override { return paths.value(id); }
    QList<int> GetImageIDs() override { return paths.keys(); }
};

// Gives each test its own temporary folder, holding an output folder and a home folder with a
// Desktop, and starts it with cleared preferences. The dialog reads its stored choices when it is
// constructed, so a test must prepare settings, environment and host before making one.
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
        // The desktop named in the user's folder settings is looked up below the home folder.
        configHome_ = qgetenv("XDG_CONFIG_HOME");
        // With the variable unset, the lookup falls back to .config below HOME, which is where the
        // folder settings test writes its user-dirs.dirs.
        qunsetenv("XDG_CONFIG_HOME");
        QDir().mkpath(temp_.filePath("home/Desktop"));
        // These are names only: no such files are created, so nothing counts as an existing output
        // until a test calls Touch. The three extensions let tests tell JPEG from TIFF and check
        // that the case of an extension survives.
        host_.paths = {
            {1, temp_.filePath("a.jpg")}, {2, temp_.filePath("b.tif")}, {3, temp_.filePath("c.JPEG")}};
    }
    void TearDown() override
    {
        qputenv("HOME", home_);
        // qgetenv gives an empty array for an unset variable as well as for an empty one, so both
        // are restored as unset.
        if (configHome_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome_);
        controltest::ClearPreferences();
    }

    // Creates an empty file, or empties one that exists; the folder must already be there. A
    // failed assertion ends only this helper, and the calling test goes on.
    static void Touch(QString const& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    /// Chooses the folder through the Other Folder button, the picker answering `answer`; returns
    /// the starting folder the picker was given.
    static QString Pick(SaveDialog& dialog, QString const& answer)
    {
        QString start;
        // The picker stays in the dialog after Pick returns but refers to this call's locals, so a
        // later click on the button has to go through Pick again, which installs a new one first.
        dialog.folderPicker = [&](QWidget* parent, QString const& title, QString const& from)
        {
            EXPECT_EQ(parent, &dialog);
            EXPECT_EQ(title, "Browse For Folder");
            start = from;
            return answer;
        };
        dialog.otherFolderButton->click();
        // Filled in by the picker during the click. It stays a null string if the dialog never
        // asked, so comparing it with a folder also proves that the picker ran.
        return start;
    }

    QTemporaryDir temp_;
    // Dialogs get a plain pointer to this host. They are locals of the test bodies, so they are
    // gone before the fixture is destroyed.
    FilesHost host_;
    QByteArray home_;
    QByteArray configHome_;
};

// The first dialog lives in an inner block and is destroyed before the second is made, so the
// second can know the choices only from the preferences.
TEST_F(SaveDialogTest, StartsFromTheDefaultsAndStoresEveryChoice)
{
    {
        SaveDialog dialog(nullptr, {2}, &host_);
        EXPECT_EQ(dialog.windowTitle(), "Brushfold: Save To Folder");
        bool headed = false;
        // The heading has no member of its own in the dialog, so it is looked for among all child
        // labels by its text.
        for (QLabel* label : dialog.findChildren<QLabel*>())
            headed = headed || label->text() == "Save to Folder";
        EXPECT_TRUE(headed);
        EXPECT_EQ(dialog.saveButton->objectName(), "mainOKButton");
        EXPECT_TRUE(dialog.saveButton->isDefault());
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
        // The dialog is never shown here, so isVisible() would be false for every child.
        // isHidden() tells whether the row itself was hidden.
        EXPECT_TRUE(dialog.jpegRow->isHidden());

        dialog.sameFolderRadio->setChecked(true);
        EXPECT_FALSE(dialog.folderField->isEnabled());
        dialog.suffixField->setText("_p");
        // The slider's row is hidden at this point, since only the TIFF is chosen, yet its value
        // is expected to be stored like the other choices.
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
    // Reading the key directly pins its name: if it were renamed, the two dialogs would still
    // agree with each other and only this line would fail.
    EXPECT_EQ(QSettings().value("JPEG Compression Level").toInt(), 55);
}

TEST_F(SaveDialogTest, TheSwitchShowsOnlyForAPartialSelectionAndSignalsEachButton)
{
    struct Case
    {
        QList<int> selected;
        bool shown;
    };
    for (Case const& c : {Case{{2}, true}, Case{{1, 2, 3}, false}})
    {
        SCOPED_TRACE(c.selected.size());
        // No case clicks Save, so nothing is stored and each dialog starts with all images chosen,
        // which the signal counts below rely on.
        SaveDialog dialog(nullptr, c.selected, &host_);
        EXPECT_EQ(!dialog.selectingFiles->isHidden(), c.shown);
        bool labelled = false;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            labelled = labelled || label->text() == "Processing:";
        EXPECT_EQ(labelled, c.shown);

        // One change of choice: the button going off and the one coming on both signal.
        QSignalSpy toggled(dialog.selectingFiles, &SelectingFiles::SelectionToggled);
        // In the second case the switch is hidden, but click() still works on a hidden button as
        // long as it is enabled, so both cases expect the same counts.
        dialog.selectedImagesRadio->click();
        EXPECT_EQ(toggled.count(), 2);
        EXPECT_FALSE(dialog.allImagesRadio->isChecked());
        dialog.selectedImagesRadio->click();
        EXPECT_EQ(toggled.count(), 2) << "no change, no signal";
        dialog.allImagesRadio->click();
        EXPECT_EQ(toggled.count(), 4);
    }
}

TEST_F(SaveDialogTest, ThePickersAnswerBecomesTheFolderAndACancelKeepsIt)
{
    QString const out = temp_.filePath("out");
    // This is the output of image 1 under the default suffix. It plays no part until the last
    // step, which saves into this folder with that suffix.
    Touch(out + "/a-Brushfold.jpg");
    SaveDialog dialog(nullptr, {1}, &host_);
    QString const desktop = QDir::homePath() + "/Desktop/";

    // A cancel from the same-folder choice: the other folder is chosen, the folder unchanged.
    dialog.sameFolderRadio->setChecked(true);
    // An empty answer stands for a cancelled picker.
    EXPECT_EQ(Pick(dialog, QString()), desktop);
    EXPECT_TRUE(dialog.otherFolderRadio->isChecked());
    EXPECT_TRUE(dialog.folderField->isEnabled());
    EXPECT_EQ(dialog.SaveFolder(), desktop);
    EXPECT_EQ(dialog.folderField->text(), QDir::toNativeSeparators("Desktop"));

    // An answer, even while the warning shows, is the new folder and takes the warning back.
    dialog.sameFolderRadio->setChecked(true);
    // With no suffix and the same folder, the output of a.jpg is a.jpg itself, so creating that
    // file is enough to bring up the warning.
    dialog.suffixField->setText("");
    Touch(temp_.filePath("a.jpg"));
    dialog.saveButton->click();
    ASSERT_EQ(dialog.saveButton->text(), "Continue");
    EXPECT_EQ(Pick(dialog, QDir::toNativeSeparators(out)), desktop);
    EXPECT_EQ(dialog.SaveFolder(), out + "/");
    EXPECT_EQ(dialog.folderField->text(), QDir::toNativeSeparators(out));
    EXPECT_EQ(dialog.saveButton->text(), "Save");
    EXPECT_TRUE(dialog.overwritePanel->isHidden());
    dialog.suffixField->setText("-Brushfold");
    EXPECT_EQ(Pick(dialog, QString()), out + "/") << "the picker starts at the chosen folder";
    // One click is enough here: the list of files to be replaced is filled by the click that
    // raises the warning.
    dialog.saveButton->click();
    EXPECT_EQ(dialog.OverwrittenFiles(), QStringList{out + "/a-Brushfold.jpg"});
}

TEST_F(SaveDialogTest, AFolderThatIsNotThereIsKeptForTheSaveToReport)
{
    // The dialog does not look at the folder: the save tells what is wrong with it.
    QString const gone = temp_.filePath("gone");
    // Without the Desktop the default folder does not exist either, yet the dialog must still open
    // with the other folder chosen.
    QDir(temp_.filePath("home/Desktop")).removeRecursively();
    {
        SaveDialog dialog(nullptr, {1}, &host_);
        EXPECT_TRUE(dialog.otherFolderRadio->isChecked()) << "no Desktop";
        // The folder exists only while the first dialog stores it. It is removed before the second
        // dialog reads it back.
        QDir().mkpath(gone);
        Pick(dialog, gone);
        dialog.saveButton->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    QDir(gone).removeRecursively();
    SaveDialog dialog(nullptr, {1}, &host_);
    EXPECT_TRUE(dialog.otherFolderRadio->isChecked()) << "a remembered folder removed since";
    EXPECT_TRUE(dialog.folderField->isEnabled());
    // No output can be found in a missing folder, so there is nothing to warn about and the first
    // click accepts.
    dialog.saveButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.SaveToOriginalFolder());
    EXPECT_EQ(dialog.SaveFolder(), gone + "/");
}

TEST_F(SaveDialogTest, TheDefaultFolderIsTheDesktopTheUsersFolderSettingsName)
{
    struct Case
    {
        char const* name;
        QByteArray userDirs; // empty: no settings file
        QString folder;      // below the home folder unless absolute
    };
    // The test creates neither Schreibtisch nor /srv/desk: the folder is taken from the settings
    // by name. A desktop equal to the home folder counts as not set and gives Desktop, the same as
    // having no settings file.
    Case const cases[] = {
        {"no settings", "", "Desktop/"},
        {"another desktop", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch/"},
        {"the usual one", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "Desktop/"},
        {"the home folder, meaning none", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "Desktop/"},
        {"outside the home", "XDG_DESKTOP_DIR=\"/srv/desk\"\n", "/srv/desk/"},
    };
    QString const config = temp_.filePath("home/.config");
    QDir().mkpath(config);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removing the previous case's file keeps the cases independent of their order, since a
        // case with empty settings writes none.
        QFile::remove(config + "/user-dirs.dirs");
        if (!c.userDirs.isEmpty())
        {
            // The file is closed at the end of this block, so its content is on disk before the
            // default folder is looked up.
            QFile file(config + "/user-dirs.dirs");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.userDirs);
        }
        QString const expected = c.folder.startsWith('/') ? c.folder : QDir::homePath() + "/" + c.folder;
        EXPECT_EQ(SaveDialog::DefaultSaveFolder(), expected);
        // A stored folder would take the place of the default, so the preferences must be empty
        // for the dialog to show it.
        controltest::ClearPreferences();
        SaveDialog dialog(nullptr, {1}, &host_);
        EXPECT_EQ(dialog.SaveFolder(), expected);
    }
}

TEST_F(SaveDialogTest, ExistingOutputsNeedASecondClick)
{
    QString const out = temp_.filePath("out");
    Touch(out + "/a-x.jpg");
    Touch(out + "/c-x.JPEG");
    // Images 1 and 2 are selected out of three. With the suffix -x their outputs are a-x.jpg,
    // which exists, and b-x.tif, which does not, so the first click lists one file.
    SaveDialog dialog(nullptr, {1, 2}, &host_);
    Pick(dialog, out);
    dialog.suffixField->setText("-x");
    dialog.selectedImagesRadio->setChecked(true);

    // Only the chosen images count: c is not among the selected ones.
    dialog.saveButton->click();
    // A dialog's result is 0 before it is closed, and QDialog::Rejected is 0 too. The button text
    // and the panel are what show that it is waiting for the second click.
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.saveButton->text(), "Continue");
    EXPECT_FALSE(dialog.overwritePanel->isHidden());
    ASSERT_EQ(dialog.OverwrittenFiles().size(), 1);
    EXPECT_TRUE(dialog.OverwrittenFiles().first().endsWith("a-x.jpg"));

    // A change of choice takes the warning back; all images now find both files.
    dialog.allImagesRadio->setChecked(true);
    EXPECT_EQ(dialog.saveButton->text(), "Save");
    EXPECT_TRUE(dialog.overwritePanel->isHidden());
    // After the change this counts as a first click again: it lists a-x.jpg and c-x.JPEG and does
    // not save. Only the next click, with nothing changed in between, accepts.
    dialog.saveButton->click();
    EXPECT_EQ(dialog.OverwrittenFiles().size(), 2);
    dialog.saveButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.ProcessAllImages());
    EXPECT_FALSE(dialog.SaveToOriginalFolder());
}

TEST_F(SaveDialogTest, AnOutputTwoImagesShareNeedsASecondClick)
{
    // Two photos named alike in different folders, saved into one folder, would write one file.
    QString const out = temp_.filePath("out");
    host_.paths = {{1, temp_.filePath("x/a.jpg")},
                   {2, temp_.filePath("y/a.jpg")},
                   {3, temp_.filePath("z/b.jpg")},
                   {4, temp_.filePath("w/a.jpg")},
                   {5, temp_.filePath("w/b.jpg")},
                   {6, QString()},
                   {7, QString()}};
    struct Case
    {
        char const* name;
        QList<int> ids;
        bool besideSources;
        bool bExists;
        QStringList listed; // below the output folder
    };
    // Images 1, 2 and 4 are all named a.jpg, so in one folder they would all write a-x.jpg, which
    // is listed once although three images share it. Images 6 and 7 have no name and must not be
    // taken for two that share one. Beside their sources, the same three names give three
    // different files.
    Case const cases[] = {
        {"three share one name", {1, 2, 3, 4}, false, false, {"a-x.jpg"}},
        {"shared and existing, listed once", {3, 5}, false, true, {"b-x.jpg"}},
        {"all names differ", {1, 3}, false, false, {}},
        {"images without a name are left out", {1, 6, 7}, false, false, {}},
        {"each beside its own source", {1, 2, 4}, true, false, {}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        if (c.bExists)
            Touch(out + "/b-x.jpg");
        // The click in the previous case stored its choices, and they would otherwise carry over
        // into this dialog.
        controltest::ClearPreferences();
        SaveDialog dialog(nullptr, c.ids, &host_);
        Pick(dialog, out);
        dialog.selectedImagesRadio->setChecked(true);
        // This has to follow Pick, which switches to the other folder. For false the button is
        // already off and nothing changes.
        dialog.sameFolderRadio->setChecked(c.besideSources);
        dialog.suffixField->setText("-x");
        dialog.saveButton->click();
        QStringList expected;
        for (QString const& name : c.listed)
            expected << out + "/" + name;
        EXPECT_EQ(dialog.OverwrittenFiles(), expected);
        // After the single click the dialog is either accepted, with nothing listed, or still open
        // with result 0 and the warning showing.
        EXPECT_EQ(dialog.result(), expected.isEmpty() ? QDialog::Accepted : 0);
        EXPECT_EQ(dialog.saveButton->text(), expected.isEmpty() ? "Save" : "Continue");
    }
}

TEST_F(SaveDialogTest, ChoicesAreStoredAlsoWhenTheWarningIsCancelled)
{
    Touch(temp_.filePath("a.jpg"));
    {
        SaveDialog dialog(nullptr, {1}, &host_);
        dialog.sameFolderRadio->setChecked(true);
        dialog.suffixField->setText("");
        // This click only raises the warning, as a.jpg would replace itself, but it already stores
        // the choices. The cancel below does not take them back.
        dialog.saveButton->click();
        ASSERT_EQ(dialog.OverwrittenFiles(), QStringList{temp_.filePath("a.jpg")});
        dialog.cancelButton->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    SaveDialog again(nullptr, {1}, &host_);
    EXPECT_TRUE(again.sameFolderRadio->isChecked());
    EXPECT_EQ(again.suffixField->text(), "");
    EXPECT_EQ(again.exampleLabel->text(), "Example: Photo.jpg");
}

TEST_F(SaveDialogTest, NothingToReplaceAcceptsAtOnceAndCancelRejects)
{
    SaveDialog dialog(nullptr, {1}, &host_);
    // The output would be a-Brushfold.jpg beside the source. No such file was created, so one
    // click accepts.
    dialog.sameFolderRadio->setChecked(true);
    dialog.saveButton->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.OverwrittenFiles().isEmpty());
    SaveDialog other(nullptr, {1}, &host_);
    other.cancelButton->click();
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

// Needs no fixture: the function is given only text, and the home folder is whatever the process
// runs with.
TEST(SaveDialogText, FolderDisplayDropsTheHomeFolder)
{
    QString const home = QDir::homePath();
    EXPECT_EQ(SaveDialog::FolderDisplayText(home + "/Desktop/"), "Desktop");
    EXPECT_EQ(SaveDialog::FolderDisplayText("/srv/photos/"), "/srv/photos");
    // The home folder itself is shown in full, since dropping it would leave nothing to display.
    EXPECT_EQ(SaveDialog::FolderDisplayText(home), home);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
