// Moving the user folder from the preferences dialog: the questions OK asks, the copy of the
// user content with its rules for files that exist at the new place, and the folder chooser.

#include "render/application/ApplicationServices.h"
#include "render/application/PreferenceKeys.h"
#include "render/filter/GeneralFilter.h"
#include "render/product/ProductIdentity.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "ui/preferences/PreferencesDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

namespace
{

// A namespace-scope object, so its constructor sets the variable during static initialization,
// before main and any test run. The folder member is built before the constructor body, which is
// why the body can already use its path, and it lives until the program ends.
struct PrivateDataFolders
{
    PrivateDataFolders() { qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath("data"))); }
    QTemporaryDir folder;
} const privateDataFolders;

// The favourites file has its own question instead of the general one below. The text must match
// the dialog's letter for letter, because the scripted answers are looked up by it.
QString const kFavouritesQuestion =
    "The new user folder already contains a Favorites data file. Do you want to replace it?";

// Only the bare file name goes into the question, so files of the same name in different folders
// would share one scripted answer.
QString ExistsQuestion(QString const& name)
{
    return QString("A file named \"%1\" already exists. Do you want to replace it?").arg(name);
}

// Answers every box by the text of a button, keyed by the question; a question without an answer
// closes the box and fails the test.
class ScriptedPrompts : public UserFolderPrompts
{
public:
    // Returns the position of the scripted button in the list the dialog passed: with "Cancel",
    // "No Copy", "Copy" the answer "Copy" gives 2. The text is recorded before anything else, so
    // one-button notices show up in the list of questions too, and the button list describes the
    // latest box only.
    int Ask(QMessageBox::Icon, QString const& text, Buttons const& buttons) override
    {
        asked << text;
        lastButtons.clear();
        for (auto const& button : buttons)
            lastButtons << button.first;
        // A notice with one button is acknowledged.
        if (buttons.size() == 1)
            return 0;
        // A question missing from the map yields an empty string, which matches none of the button
        // texts, so the index becomes -1 and the failure below is raised.
        QString const answer = answers.value(text);
        int const index = lastButtons.indexOf(answer);
        if (index < 0)
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return index;
    }
    QString ChooseFolder(QWidget*, QString const& title, QString const& start) override
    {
        chooserTitle = title;
        chooserStart = start;
        return chosen;
    }
    bool OpenUrl(QUrl const& url) override
    {
        opened << url;
        return opens;
    }
    // Fails for the listed bare file names in whatever folder they are; other files go through the
    // real copy, so the tests check actual bytes on disk.
    bool CopyContents(QString const& source, QFile& destination) override
    {
        if (failing.contains(QFileInfo(source).fileName()))
        {
            // Half a file, then the failure: what a full disk leaves behind.
            destination.write("partial");
            return false;
        }
        return UserFolderPrompts::CopyContents(source, destination);
    }

    // Answers are not used up: a question asked twice gets the same button again unless the test
    // changes the entry in between.
    QMap<QString, QString> answers;
    QStringList asked;
    QStringList lastButtons;
    // What the folder chooser returns; left empty it stands for a chooser closed without a choice.
    QString chosen;
    QString chooserTitle;
    QString chooserStart;
    QList<QUrl> opened;
    bool opens = true;
    // File names without a path whose copy is made to break off halfway.
    QSet<QString> failing;
};

// Each test gets a fresh temporary folder with an old and a new root. The fixture shares ownership
// of the prompts with the dialog class, so a test can script answers before OK and read the
// recorded questions afterwards.
class UserFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitProductResources();
        // Preferences are cleared before the user folder is set below; the other way round, the
        // starting folder would be lost again.
        controltest::ClearPreferences();
        prompts = std::make_shared<ScriptedPrompts>();
        PreferencesDialog::SetPrompts(prompts);
        oldRoot = folder.filePath("old");
        // Only the path is formed here. The new root is not created, so a test can check whether
        // the dialog made it, or put a file or a link in its place.
        newRoot = folder.filePath("new");
        QDir().mkpath(oldRoot);
        PreferencesDialog::SetUserFolder(oldRoot);
        oldProduct = oldRoot + "/" + GeneralFilter::ProductSubfolder();
        newProduct = newRoot + "/" + GeneralFilter::ProductSubfolder();
    }
    void TearDown() override
    {
        // The prompts are set through a static call and would otherwise outlast the fixture and
        // reach the next test.
        PreferencesDialog::SetPrompts(nullptr);
        controltest::ClearPreferences();
    }

    static void Write(QString const& path, QByteArray const& bytes)
    {
        // Opening a file for writing does not create missing folders, so they are made first. An
        // existing file is truncated.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed assertion leaves this helper only; the calling test is marked as failed but
        // carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray Read(QString const& path)
    {
        QFile file(path);
        // The marker keeps a file that is absent or cannot be opened apart from an empty one, so a
        // comparison with expected content fails visibly.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Hidden files below a folder: temporary copies that were left behind.
    static QStringList HiddenFiles(QString const& root)
    {
        // The Hidden flag adds hidden files to the ordinary ones and does not select them alone,
        // hence the check for a leading dot below.
        QStringList found;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (QFileInfo(it.next()).fileName().startsWith('.'))
                found << it.filePath();
        return found;
    }
    // OK on a dialog whose field points at the new root; answers the first question.
    void OkWithNewFolder(PreferencesDialog& dialog, QString const& answer, QString const& target = QString())
    {
        // The answer must be in place before OnOk, which asks its question before it returns. An
        // empty target means the new root.
        prompts->answers[kChanged] = answer;
        dialog.userFolderField->setText(target.isEmpty() ? newRoot : target);
        dialog.OnOk();
    }

    QString const kChanged = "User folder location changed. Copy contents to new location?";
    QTemporaryDir folder;
    std::shared_ptr<ScriptedPrompts> prompts;
    QString oldRoot, newRoot, oldProduct, newProduct;
};

TEST_F(UserFolder, OkAsksOnlyForAnotherFolderAndCancelKeepsTheDialogOpen)
{
    {
        PreferencesDialog dialog;
        QSignalSpy moved(&dialog, &PreferencesDialog::UserFolderPathChanged);
        // The field still holds the stored folder, so OK accepts without asking and without a
        // signal.
        dialog.OnOk();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(prompts->asked.isEmpty());
        EXPECT_EQ(moved.count(), 0);
    }

    PreferencesDialog dialog;
    QSignalSpy moved(&dialog, &PreferencesDialog::UserFolderPathChanged);
    // Only the letter case differs: another folder on a case-sensitive disk.
    QString const otherCase = folder.filePath("OLD");
    // The folder with the other letter case is never created; the differing text alone must be
    // enough to raise the question.
    OkWithNewFolder(dialog, "Cancel", otherCase);
    EXPECT_EQ(prompts->asked, QStringList{kChanged});
    EXPECT_EQ(prompts->lastButtons, (QStringList{"Cancel", "No Copy", "Copy"}));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.userFolderField->text(), otherCase);
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), oldRoot);
    EXPECT_EQ(moved.count(), 0);

    // Asked again; "No Copy" stores and signals, and neither copies nor creates anything.
    OkWithNewFolder(dialog, "No Copy");
    // The list of questions keeps growing within a test, so the cancelled attempt counts as the
    // first of the two.
    EXPECT_EQ(prompts->asked.size(), 2);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), newRoot);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(newRoot));
}

// Covers each outcome in one copy: the manifest is replaced without a question, a.f1s is asked
// about and replaced, b.f1s follows from that "Replace All", the favourites are asked about
// separately and skipped, and new.f1s has no counterpart and is simply copied.
TEST_F(UserFolder, CopyFollowsTheRulesForExistingFiles)
{
    // The manifest comes first, before any "Replace All"; the sub-folder's files come after its
    // folder's own, so "Replace All" on a.f1s covers b.f1s but not the favourites.
    Write(oldProduct + "/manifest.xml", "old manifest");
    Write(oldProduct + "/Cat/a.f1s", "old a");
    Write(oldProduct + "/Cat/Sub/b.f1s", "old b");
    Write(oldProduct + "/Cat/Sub/Fav.dat", "old favourites");
    Write(oldProduct + "/Cat/Sub/new.f1s", "old new");
    // Folders named "reports" are left out at the top and further down, while "Reports" in the
    // next lines is copied: the name is compared with its letter case.
    Write(oldProduct + "/reports/r1", "report");
    Write(oldProduct + "/Cat/reports/r2", "report");
    Write(oldProduct + "/Reports/kept.txt", "kept");
    Write(newProduct + "/manifest.xml", "new manifest");
    Write(newProduct + "/Cat/a.f1s", "new a");
    Write(newProduct + "/Cat/Sub/b.f1s", "new b");
    Write(newProduct + "/Cat/Sub/Fav.dat", "new favourites");

    PreferencesDialog dialog;
    QSignalSpy moved(&dialog, &PreferencesDialog::UserFolderPathChanged);
    prompts->answers[ExistsQuestion("a.f1s")] = "Replace All";
    prompts->answers[kFavouritesQuestion] = "Skip";
    OkWithNewFolder(dialog, "Copy");

    // The exact list also proves what was not asked: nothing about the manifest, b.f1s or new.f1s.
    EXPECT_EQ(prompts->asked, (QStringList{kChanged, ExistsQuestion("a.f1s"), kFavouritesQuestion}));
    EXPECT_EQ(prompts->lastButtons, (QStringList{"Stop", "Skip", "Replace", "Replace All"}));
    EXPECT_EQ(Read(newProduct + "/manifest.xml"), "old manifest");
    EXPECT_EQ(Read(newProduct + "/Cat/a.f1s"), "old a");
    EXPECT_EQ(Read(newProduct + "/Cat/Sub/b.f1s"), "old b");
    EXPECT_EQ(Read(newProduct + "/Cat/Sub/Fav.dat"), "new favourites");
    EXPECT_EQ(Read(newProduct + "/Cat/Sub/new.f1s"), "old new");
    EXPECT_EQ(Read(newProduct + "/Reports/kept.txt"), "kept");
    EXPECT_FALSE(QFileInfo::exists(newProduct + "/reports"));
    EXPECT_FALSE(QFileInfo::exists(newProduct + "/Cat/reports"));
    EXPECT_TRUE(HiddenFiles(newRoot).isEmpty());
    // The old content stays as it was.
    EXPECT_EQ(Read(oldProduct + "/Cat/a.f1s"), "old a");
    EXPECT_EQ(Read(oldProduct + "/reports/r1"), "report");
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), newRoot);
    EXPECT_EQ(moved.count(), 1);
}

// The order of the copy decides the result: a.f1s lies in the product folder itself and is copied
// first, b.f1s in Cat meets an existing file and is answered with "Stop", and c.f1s one level
// deeper is never reached.
TEST_F(UserFolder, StopKeepsTheCopiesMadeAndStillMoves)
{
    Write(oldProduct + "/a.f1s", "old a");
    Write(oldProduct + "/Cat/b.f1s", "old b");
    Write(oldProduct + "/Cat/Deeper/c.f1s", "old c");
    Write(newProduct + "/Cat/b.f1s", "new b");

    PreferencesDialog dialog;
    QSignalSpy moved(&dialog, &PreferencesDialog::UserFolderPathChanged);
    prompts->answers[ExistsQuestion("b.f1s")] = "Stop";
    OkWithNewFolder(dialog, "Copy");

    EXPECT_EQ(Read(newProduct + "/a.f1s"), "old a");
    EXPECT_EQ(Read(newProduct + "/Cat/b.f1s"), "new b");
    EXPECT_FALSE(QFileInfo::exists(newProduct + "/Cat/Deeper/c.f1s"));
    // Stopping ends the copy, not the move: the new folder is stored and signalled although it
    // holds only part of the content.
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), newRoot);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(UserFolder, AFailedCopyKeepsTheFileThereAndIsListedOnceAtTheEnd)
{
    Write(oldProduct + "/a.f1s", "old a");
    Write(oldProduct + "/b.f1s", "old b");
    Write(oldProduct + "/c.f1s", "old c");
    Write(newProduct + "/a.f1s", "new a");
    Write(newProduct + "/c.f1s", "new c");
    // One failing file exists at the new place and the other does not, so both the preserved old
    // copy and the absence of a half-written new one are checked.
    prompts->failing = {"a.f1s", "b.f1s"};

    PreferencesDialog dialog;
    QSignalSpy moved(&dialog, &PreferencesDialog::UserFolderPathChanged);
    prompts->answers[ExistsQuestion("a.f1s")] = "Replace All";
    // Scripted as well, so the test does not depend on whether the "Replace All" given for a.f1s,
    // whose copy fails, still covers c.f1s.
    prompts->answers[ExistsQuestion("c.f1s")] = "Replace All";
    OkWithNewFolder(dialog, "Copy");

    // The failing copy has already written "partial" by then. The untouched content shows that
    // those bytes never went into the final file, and the check for hidden files below shows that
    // no temporary copy remains.
    EXPECT_EQ(Read(newProduct + "/a.f1s"), "new a");
    EXPECT_FALSE(QFileInfo::exists(newProduct + "/b.f1s"));
    EXPECT_EQ(Read(newProduct + "/c.f1s"), "old c");
    EXPECT_TRUE(HiddenFiles(newRoot).isEmpty());
    QStringList failures = prompts->asked.filter("could not be copied");
    ASSERT_EQ(failures.size(), 1);
    // The notice comes after the whole run, so a failure does not keep the later c.f1s from being
    // copied.
    EXPECT_EQ(prompts->asked.last(), failures[0]);
    EXPECT_TRUE(failures[0].contains(QDir::toNativeSeparators(oldProduct + "/a.f1s")));
    EXPECT_TRUE(failures[0].contains(QDir::toNativeSeparators(oldProduct + "/b.f1s")));
    EXPECT_FALSE(failures[0].contains("c.f1s"));
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), newRoot);
    EXPECT_EQ(moved.count(), 1);
}

TEST_F(UserFolder, TheSameFolderThroughALinkIsLeftIntact)
{
    Write(oldProduct + "/a.f1s", "old a");
    Write(oldProduct + "/manifest.xml", "old manifest");
    Write(oldProduct + "/Cat/Fav.dat", "old favourites");
    // The new root becomes a link to the old one, so source and destination are the same files
    // under two paths. Opening such a destination for writing would empty the source before it was
    // read.
    ASSERT_TRUE(QFile::link(oldRoot, newRoot));

    PreferencesDialog dialog;
    // These answers are there in case the dialog asks; the test demands only that the content
    // survives and that no failure is reported.
    prompts->answers[ExistsQuestion("a.f1s")] = "Replace All";
    prompts->answers[kFavouritesQuestion] = "Replace";
    OkWithNewFolder(dialog, "Copy");

    EXPECT_EQ(Read(oldProduct + "/a.f1s"), "old a");
    EXPECT_EQ(Read(oldProduct + "/manifest.xml"), "old manifest");
    EXPECT_EQ(Read(oldProduct + "/Cat/Fav.dat"), "old favourites");
    EXPECT_TRUE(prompts->asked.filter("could not be copied").isEmpty());
    EXPECT_TRUE(HiddenFiles(oldRoot).isEmpty());
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), newRoot);
}

TEST_F(UserFolder, AFolderThatCannotBeMadeCopiesNothingAndKeepsTheOldFolder)
{
    // A file where the new folder should be: no folder can be made below it, not even by root.
    Write(oldProduct + "/Cat/a.f1s", "old a");
    Write(newRoot, "a file");

    PreferencesDialog dialog;
    QSignalSpy moved(&dialog, &PreferencesDialog::UserFolderPathChanged);
    // Changes an unrelated preference, so that the end of the test can look for it in the settings
    // after the move was given up.
    dialog.tooltipsBox->setChecked(false);
    OkWithNewFolder(dialog, "Copy");

    ASSERT_EQ(prompts->asked.size(), 2);
    EXPECT_EQ(prompts->asked[1],
              QString("Unable to create subfolders. No files copied. Reverting to original user "
                      "folder location. Make sure you have permission to write to '%1'.")
                  .arg(newRoot));
    // The notice has a single button, which the scripted prompts acknowledge without an answer in
    // the map.
    EXPECT_EQ(prompts->lastButtons, QStringList{"Close"});
    EXPECT_EQ(Read(newRoot), "a file");
    EXPECT_EQ(dialog.userFolderField->text(), oldRoot);
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), oldRoot);
    EXPECT_EQ(moved.count(), 0);
    // The dialog still closes with the other preferences stored.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(QSettings()
                     .value(QString(preferences::kFilterDialog) + "/" + preferences::kTooltipsEnabled)
                     .toBool());
}

TEST_F(UserFolder, AnUnmountedVolumeGetsNoFoldersAndKeepsTheOldFolder)
{
    // A disk that is not mounted leaves no folder (or an empty one) under /Volumes: the copy must
    // not create the path there, onto the start-up disk.
    QString const unmounted =
        "/Volumes/Brushfold-unmounted-" + QString::number(QCoreApplication::applicationPid()) + "/Users";
    // The parent is checked, not the full path: for process 4711 it is
    // "/Volumes/Brushfold-unmounted-4711". The process number keeps the name unlikely to exist,
    // and the same check after OK shows that not even this level was created.
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(unmounted).path()));
    Write(oldProduct + "/Cat/a.f1s", "old a");

    PreferencesDialog dialog;
    QSignalSpy moved(&dialog, &PreferencesDialog::UserFolderPathChanged);
    OkWithNewFolder(dialog, "Copy", unmounted);

    ASSERT_EQ(prompts->asked.size(), 2);
    EXPECT_EQ(prompts->asked[1],
              QString("Unable to create subfolders. No files copied. Reverting to original user "
                      "folder location. Make sure you have permission to write to '%1'.")
                  .arg(unmounted));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(unmounted).path()));
    EXPECT_EQ(dialog.userFolderField->text(), oldRoot);
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), oldRoot);
    EXPECT_EQ(moved.count(), 0);
}

// The chosen path is cut before the last component that equals the company folder's name, whatever
// its letter case, and keeps the trailing slash. With two such components only the second is cut
// off; a name that merely begins or ends with it leaves the path whole.
TEST_F(UserFolder, ChangeCutsAtTheCompanyFolderOnly)
{
    QString const base = folder.path();
    struct Case
    {
        QString chosen;
        QString field;
    } const cases[] = {
        {base + "/Shared/Quillmoor/Brushfold 4", base + "/Shared/"},
        {base + "/Shared/quillmoor", base + "/Shared/"},
        {base + "/Quillmoor/x/Quillmoor/y", base + "/Quillmoor/x/"},
        {base + "/QuillmoorBackups/sync", base + "/QuillmoorBackups/sync"},
        {base + "/Backups/MyQuillmoor", base + "/Backups/MyQuillmoor"},
    };
    for (Case const& c : cases)
    {
        // A new dialog for each case starts again from the stored folder, since the previous
        // choice was only put into the field.
        PreferencesDialog dialog;
        prompts->chosen = c.chosen;
        dialog.OnChangeUserFolder();
        EXPECT_EQ(dialog.userFolderField->text(), QDir::toNativeSeparators(c.field))
            << c.chosen.toStdString();
    }

    PreferencesDialog dialog;
    // An empty result from the chooser must leave the field as it was.
    prompts->chosen.clear();
    dialog.OnChangeUserFolder();
    EXPECT_EQ(prompts->chooserTitle, "Browse For User Folder");
    EXPECT_EQ(prompts->chooserStart, oldRoot);
    EXPECT_EQ(dialog.userFolderField->text(), oldRoot);
    dialog.OnResetUserFolder();
    EXPECT_EQ(dialog.userFolderField->text(), GetUserApplicationSupportFolder());
    // Neither changing nor resetting stores anything by itself; without OK the old folder stays in
    // force.
    EXPECT_EQ(PreferencesDialog::GetUserFolder(), oldRoot);
}

TEST_F(UserFolder, LearnMoreOpensAnHttpsPageOrWarns)
{
    PreferencesDialog dialog;
    dialog.OnLearnMore();
    ASSERT_EQ(prompts->opened.size(), 1);
    // Only the scheme is fixed here, so the page itself may change without breaking the test.
    EXPECT_EQ(prompts->opened[0].scheme(), "https");
    EXPECT_TRUE(prompts->asked.isEmpty());

    prompts->opens = false;
    dialog.OnLearnMore();
    // The second click is recorded too, but the notice is compared with the first address, so both
    // clicks have to ask for the same page.
    EXPECT_EQ(prompts->asked,
              QStringList{QString("Unable to open '%1'.").arg(prompts->opened[0].toString())});
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
