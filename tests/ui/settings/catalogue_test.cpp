// The settings catalogue over the factory tree the build writes and a private user folder: it
// finds settings by kind, category and name, loads them through the facade, follows the user
// folder, saves the current parameters as user and recent settings, and fills the settings
// browser, which selects, clears and loads what the user picks.

#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/ui/controls/ControlTestSupport.h"
#include "tests/ui/settings/GroupTestSupport.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/settings/SettingThumbnail.h"
#include "ui/settings/SettingsScene.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/settings/ThumbnailFactory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGraphicsView>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ParamId;

namespace
{

// The root of the factory tree, fixed when the tests are built. The setting files lie in its
// Brushfold folder, which callers append.
QString FactoryData()
{
    return QStringLiteral(BRUSHFOLD_FACTORY_SETTINGS_DIR);
}

// Counts on the disk, without the catalogue's help, so that the catalogue's own number can be
// checked against it.
int CountSettingFiles(QString const& folder)
{
    int count = 0;
    QDirIterator it(folder, QStringList{"*.f1s"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        ++count;
    }
    return count;
}

/// The properties dialog and the questions answered by the test's functions.
class AnsweringDialogs : public ISettingsDialogs
{
public:
    // Left unset, either function counts as a refusal: an empty std::function is false, so
    // EditProperties and Ask return false without calling it.
    std::function<bool(QString&, QString&, QString&)> properties;
    std::function<bool(QString const&)> ask;

    // The test's function may change the three texts in place, as a user typing into the dialog
    // would; its result stands for OK or Cancel.
    bool EditProperties(QString& name, QString& category, QString& description, QStringList const&,
                        ParameterMap&, bool, QString const&) override
    {
        return properties && properties(name, category, description);
    }
    bool Ask(QString const& text) override { return ask && ask(text); }
    void Show(MessageKind, QString const&) override {}
    QString ChooseFolder(QString const&) override { return QString(); }
    void CountUsage(QString const&) override {}
};

// Every test gets its own filter, scene and manager over the shared factory tree. Setting files
// are written below temp_, so one test's user settings are not seen by the next.
class Catalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Checked first, since without the tree the tests would fail later on missing settings,
        // far from the cause.
        ASSERT_TRUE(QFileInfo(FactoryData() + "/Brushfold").isDir())
            << "the build writes the factory tree first";
        ASSERT_TRUE(temp_.isValid());
        previousAppData_ = qgetenv("BRUSHFOLD_APP_DATA");
        // Set, like the user folder preference below, before the filter and the manager are
        // created, so that both start out with the folders of this test.
        qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(FactoryData()));
        controltest::ClearPreferences();
        QSettings().setValue("User Folder", temp_.filePath("user"));
        QDir().mkpath(temp_.filePath("user"));
        interface_ = CreateGeneralFilter(&host_, 0);
        ASSERT_NE(interface_, nullptr);
        facade_ = GeneralFilterInstance;
        // The tests write to the folder the facade names and not to the path put into the
        // preferences, since the two need not be the same.
        userFolder_ = SettingsManager::FacadeUserFolder();
        manager_ = std::make_unique<SettingsManager>(&SettingsManager::FacadeFactoryFolder,
                                                     &SettingsManager::FacadeUserFolder);
        // User settings enter the catalogue once the browser shows it.
        manager_->SetScene(&scene_);
    }

    void TearDown() override
    {
        // The reverse of SetUp: the manager goes while the filter still exists, and the
        // preferences and the environment are put back last.
        manager_.reset();
        DestroyGeneralFilter(interface_);
        controltest::ClearPreferences();
        if (previousAppData_.isNull())
            qunsetenv("BRUSHFOLD_APP_DATA");
        else
            qputenv("BRUSHFOLD_APP_DATA", previousAppData_);
    }

    /// A factory setting rewritten under another category and name at a path below a folder.
    static void WriteCopy(QString const& path, QString const& category, QString const& name, int seed)
    {
        ParameterMap map;
        // A failed ASSERT leaves only this function. The test that called it goes on without the
        // file and fails again where it looks for the setting.
        ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(FactoryData() + "/Brushfold/City__Noir.f1s", map));
        // Name and category are stored as maps from language to text. The one entry, "en-us", fits
        // the locale that SetUp makes the default.
        map.insert(SEls, QVariantMap{{"en-us", name}});
        map.insert(SElc, QVariantMap{{"en-us", category}});
        // The seed marks the copy: a test that reads it back can tell which of several otherwise
        // equal files was loaded.
        map.insert(RndS, seed);
        ASSERT_TRUE(SettingFileXml::WriteToFile(path, map, "Brushfold")) << path.toStdString();
    }

    QTemporaryDir temp_;
    QByteArray previousAppData_;
    testhost::FakeHostAdapter host_;
    IGeneralFilter* interface_ = nullptr;
    GeneralFilter* facade_ = nullptr;
    QString userFolder_;
    SettingsScene scene_;
    std::unique_ptr<SettingsManager> manager_;
};

TEST_F(Catalogue, HoldsEveryFactorySettingAndFindsThemByKindCategoryAndName)
{
    int const files = CountSettingFiles(FactoryData() + "/Brushfold");
    // Guards the next check, which an empty tree would pass with 0 equal to 0.
    ASSERT_GT(files, 10);
    EXPECT_EQ(manager_->Keys().size(), files);

    QString const key = manager_->FindSettingKey("City", "Cross Hatch", false);
    // A key is a mark for the tree, ">" for factory and "<" for the user folder, followed by the
    // file's path below that folder.
    EXPECT_EQ(key, ">/City__Cross Hatch.f1s");
    // Canonical paths, so that two spellings of the same file compare equal.
    EXPECT_EQ(QFileInfo(manager_->FilePathForKey(key)).canonicalFilePath(),
              QFileInfo(FactoryData() + "/Brushfold/City__Cross Hatch.f1s").canonicalFilePath());
    std::shared_ptr<SettingEntry const> const entry = manager_->Entry(key);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->user);
    EXPECT_FALSE(entry->recent);
    EXPECT_NE(entry->filterMode, 0);
    EXPECT_EQ(entry->description, "Dense hatching for architecture");

    // Another kind, a near name and an unknown key find nothing.
    EXPECT_EQ(manager_->FindSettingKey("City", "Cross Hatch", true), QString());
    // Differs from the real name in one letter's case, so the search has to be exact.
    EXPECT_EQ(manager_->FindSettingKey("City", "Cross hatch", false), QString());
    EXPECT_EQ(manager_->FindSettingKey("Portraits", "Cross Hatch", false), QString());
    EXPECT_EQ(manager_->FilePathForKey(">/nothing.f1s"), QString());
    // The same path under the user folder's mark: the mark is part of the key, and no such user
    // file exists.
    EXPECT_EQ(manager_->Entry("<" + key.mid(1)), nullptr);
}

TEST_F(Catalogue, LoadingByKeyAppliesTheFileThroughTheFacade)
{
    QString const key = manager_->FindSettingKey("Portraits", "Soft Pencil", false);
    ASSERT_FALSE(key.isEmpty());
    // Read apart from the catalogue, as the source of the filter mode expected after loading.
    ParameterMap file;
    ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(manager_->FilePathForKey(key), file));
    // Starts out true, so that the false checked below must come from loading a factory setting.
    facade_->currentParameters.insert(SEus, true);
    QSignalSpy loaded(facade_, &GeneralFilter::newSettingLoaded);

    EXPECT_EQ(manager_->LoadSettingByKey(key, false), 0);
    EXPECT_EQ(loaded.count(), 1);
    // A reference, which shows every later change of the facade's parameters; the map taken
    // further down is a copy and keeps the state to compare with.
    ParameterMap const& current = facade_->currentParameters;
    EXPECT_EQ(GetStringParameter(current, SEna), "Soft Pencil");
    EXPECT_EQ(GetStringParameter(current, SEca), "Portraits");
    EXPECT_FALSE(GetBoolParameter(current, SEus));
    EXPECT_EQ(GetIntParameter(current, FiMO), GetIntParameter(file, FiMO));

    // An unknown key and a file gone from the disk change nothing.
    ParameterMap const before = facade_->currentParameters;
    EXPECT_EQ(manager_->LoadSettingByKey(">/Missing.f1s", false), -1);
    QString const copy = userFolder_ + "/Mine__Gone.f1s";
    WriteCopy(copy, "Mine", "Gone", 5);
    manager_->scanForImportedSettings();
    QString const gone = manager_->FindSettingKey("Mine", "Gone", true);
    ASSERT_FALSE(gone.isEmpty());
    // The entry stays in the catalogue while its file is gone, so the key is found and the failure
    // comes from reading.
    ASSERT_TRUE(QFile::remove(copy));
    EXPECT_EQ(manager_->LoadSettingByKey(gone, false), -1);
    // Still the one signal of the first load: neither failure announced a new setting.
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(facade_->currentParameters, before);
}

TEST_F(Catalogue, UserAndRecentSettingsComeFromTheUserFolder)
{
    // One file directly in the user folder, one in a subfolder, which becomes part of its key, and
    // one in "Recently Used", which makes it a recent setting.
    WriteCopy(userFolder_ + "/Mine__Night.f1s", "Mine", "Night", 11);
    WriteCopy(userFolder_ + "/Paint/Mine__Deep.f1s", "Mine", "Deep", 12);
    WriteCopy(userFolder_ + "/Recently Used/2026_01_02_03_04_05.f1s", "Recently Used", "2026.01.02 03:04:05",
              13);
    // Not a setting at all: left out.
    QFile junk(userFolder_ + "/Broken.f1s");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("<not a setting");
    junk.close();
    // Taken after the files are written but before the scan, so it is the number of factory
    // settings alone.
    int const factory = manager_->Keys().size();

    manager_->scanForImportedSettings();
    EXPECT_EQ(manager_->Keys().size(), factory + 3);
    QString const night = manager_->FindSettingKey("Mine", "Night", true);
    EXPECT_EQ(night, "</Mine__Night.f1s");
    EXPECT_EQ(manager_->FindSettingKey("Mine", "Deep", true), "</Paint/Mine__Deep.f1s");
    EXPECT_EQ(manager_->FindSettingKey("Mine", "Night", false), QString());
    std::shared_ptr<SettingEntry const> const recent =
        manager_->Entry("</Recently Used/2026_01_02_03_04_05.f1s");
    ASSERT_TRUE(recent);
    EXPECT_TRUE(recent->recent);
    EXPECT_FALSE(recent->user);
    // A recent setting is not a user setting: the search without the user mark finds it.
    EXPECT_EQ(manager_->FindSettingKey("Recently Used", "2026.01.02 03:04:05", true), QString());
    EXPECT_EQ(manager_->FindSettingKey("Recently Used", "2026.01.02 03:04:05", false),
              "</Recently Used/2026_01_02_03_04_05.f1s");

    ASSERT_EQ(manager_->LoadSettingByKey(night, false), 0);
    EXPECT_TRUE(GetBoolParameter(facade_->currentParameters, SEus));
    // The seed 11 shows that Night was loaded; Deep was written with 12.
    EXPECT_EQ(GetIntParameter(facade_->currentParameters, RndS), 11);

    // A second scan adds nothing twice.
    manager_->scanForImportedSettings();
    EXPECT_EQ(manager_->Keys().size(), factory + 3);
}

TEST_F(Catalogue, ReloadingFollowsAMovedUserFolder)
{
    WriteCopy(userFolder_ + "/Mine__Old.f1s", "Mine", "Old", 1);
    manager_->scanForImportedSettings();
    ASSERT_FALSE(manager_->FindSettingKey("Mine", "Old", true).isEmpty());
    // One less for the user setting "Old", which leaves the factory settings.
    int const factory = manager_->Keys().size() - 1;

    QString const moved = temp_.filePath("elsewhere");
    QDir().mkpath(moved);
    QSettings().setValue("User Folder", moved);
    // Asked for again after the preference has changed. Were it still the old folder, the checks
    // below would prove nothing, hence the ASSERT.
    QString const newFolder = SettingsManager::FacadeUserFolder();
    ASSERT_NE(newFolder, userFolder_);
    WriteCopy(newFolder + "/Mine__New.f1s", "Mine", "New", 2);

    // "Old" still lies on the disk in the former folder, so it has to go because the folder
    // changed and not because its file vanished. One call drops it and takes "New" in: factory +
    // 1, not + 2.
    manager_->ReloadUserSettings();
    EXPECT_EQ(manager_->UserFolder(), newFolder);
    EXPECT_EQ(manager_->FindSettingKey("Mine", "Old", true), QString());
    QString const key = manager_->FindSettingKey("Mine", "New", true);
    ASSERT_FALSE(key.isEmpty());
    EXPECT_TRUE(manager_->FilePathForKey(key).startsWith(newFolder));
    EXPECT_EQ(manager_->Keys().size(), factory + 1);
    EXPECT_FALSE(manager_->FindSettingKey("City", "Noir", false).isEmpty());
}

TEST_F(Catalogue, SavingAsAUserSettingAsksForNamesWritesLoadsAndReplaces)
{
    // Gives the dialog something to propose: the names of the loaded setting.
    ASSERT_EQ(manager_->LoadSettingByKey(manager_->FindSettingKey("City", "Noir", false), false), 0);
    QSignalSpy saved(manager_.get(), &SettingsManager::currentSettingSaved);
    QStringList proposals;
    // The functions below capture this and the later replace by reference, so changing the
    // variable changes the answer of the next save.
    bool answer = false;
    AnsweringDialogs dialogs;
    manager_->SetDialogs(&dialogs);
    dialogs.properties = [&](QString& name, QString& category, QString& description)
    {
        // Noted before the texts are overwritten, so the list holds what the manager proposed.
        proposals << category + "|" + name;
        name = "Evening";
        category = "Mine";
        description = "my own";
        return answer;
    };

    // Cancelled: nothing is written or catalogued.
    int const count = manager_->Keys().size();
    manager_->SaveCurrent();
    // One entry: the dialog was opened once, with the loaded setting's names. It changed the texts
    // before it refused, and even so nothing may be saved under them.
    EXPECT_EQ(proposals, QStringList{"City|Noir"});
    EXPECT_EQ(manager_->Keys().size(), count);
    EXPECT_EQ(saved.count(), 0);

    answer = true;
    facade_->currentParameters.insert(RndS, 4321);
    manager_->SaveCurrent(false);
    ASSERT_EQ(saved.count(), 1);
    // The signal carries the key first and then whether the setting was saved as a recent one.
    QString const key = saved.at(0).at(0).toString();
    EXPECT_FALSE(saved.at(0).at(1).toBool());
    EXPECT_EQ(manager_->FindSettingKey("Mine", "Evening", true), key);
    QString const path = manager_->FilePathForKey(key);
    EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    QString name, category, description;
    // Reads the names from the file itself, since the catalogue's entry would not show whether
    // they were written.
    ASSERT_TRUE(SettingFileXml::ReadInfoFromFile(path, "Brushfold", name, category, description));
    EXPECT_EQ(name, "Evening");
    EXPECT_EQ(category, "Mine");
    EXPECT_EQ(description, "my own");
    // It is now the loaded setting, as the user's own.
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), "Evening");
    EXPECT_TRUE(GetBoolParameter(facade_->currentParameters, SEus));

    // The same names again: asked whether to replace; No keeps everything, Yes replaces.
    bool replace = false;
    int asked = 0;
    dialogs.ask = [&](QString const& question)
    {
        ++asked;
        // Compared as a whole, including the blank the question begins with.
        EXPECT_EQ(question,
                  " 'Evening' already exists. Would you like to replace it? This operation cannot be undone");
        return replace;
    };
    // Tells the replacement from the first save, which was made with 4321. The value has to reach
    // the file once the answer is Yes.
    facade_->currentParameters.insert(RndS, 99);
    manager_->SaveCurrent();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(saved.count(), 1);
    replace = true;
    manager_->SaveCurrent();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(saved.count(), 2);
    ParameterMap written;
    ASSERT_TRUE(SettingFileXml::ReadParametersFromFile(path, written));
    EXPECT_EQ(GetIntParameter(written, RndS), 99);
    // Replacing keeps the key and adds no second entry.
    EXPECT_EQ(manager_->Keys().count(key), 1);
    // The browser ends in its user view with one thumbnail for it, selected.
    EXPECT_EQ(scene_.viewMode, SettingsScene::ShowUserSettings);
    EXPECT_EQ(scene_.KeysInDisplayOrder().count(key), 1);
    EXPECT_EQ(scene_.SelectedKey(), key);
    // Count() covers the thumbnails hidden by the user view as well, so it still equals the whole
    // catalogue.
    EXPECT_EQ(scene_.Count(), manager_->Keys().size());
}

TEST_F(Catalogue, RecentSavesAreTimeStampedAndPrunedToTheNewestEleven)
{
    QString const recentFolder = userFolder_ + "/Recently Used/";
    QDir().mkpath(recentFolder);
    // The stamps differ in their seconds, 00 to 13. Padded to two digits, their order by name is
    // their order in time.
    for (int i = 0; i < 14; ++i)
        WriteCopy(recentFolder + QString("2020_01_01_00_00_%1.f1s").arg(i, 2, 10, QChar('0')),
                  "Recently Used", QString("old %1").arg(i), i);
    // Sorts after all the stamps by name, so pruning by name order alone would keep it as the
    // newest.
    WriteCopy(recentFolder + "not a stamp.f1s", "Recently Used", "foreign", 0);
    manager_->scanForImportedSettings();
    // The file is in the catalogue before the save, so its absence afterwards is a removal.
    ASSERT_FALSE(manager_->Entry("</Recently Used/not a stamp.f1s") == nullptr);

    QSignalSpy saved(manager_.get(), &SettingsManager::currentSettingSaved);
    // This test gives the manager no dialogs: a recent save has to go through without asking for
    // names.
    manager_->SaveCurrent(true);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_TRUE(saved.at(0).at(1).toBool());
    QStringList const left = QDir(recentFolder).entryList({"*.f1s"}, QDir::Files, QDir::Name);
    // Of the 14 old stamps the newest eleven stay, 03 to 13, and the new save makes twelve; 00, 01
    // and 02 go.
    ASSERT_EQ(left.size(), 12) << left.join(", ").toStdString();
    // The three oldest and the foreign file went, with their entries.
    EXPECT_EQ(left.first(), "2020_01_01_00_00_03.f1s");
    EXPECT_FALSE(left.contains("not a stamp.f1s"));
    EXPECT_EQ(manager_->Entry("</Recently Used/2020_01_01_00_00_00.f1s"), nullptr);
    EXPECT_EQ(manager_->Entry("</Recently Used/not a stamp.f1s"), nullptr);

    std::shared_ptr<SettingEntry const> const entry = manager_->Entry(saved.at(0).at(0).toString());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->recent);
    EXPECT_FALSE(entry->user);
    EXPECT_EQ(entry->category, "Recently Used");
    EXPECT_TRUE(entry->description.startsWith("Based on ")) << entry->description.toStdString();
    EXPECT_TRUE(entry->description.contains("\n\nUsed on file: "));
}

TEST_F(Catalogue, TheBrowserShowsTheCatalogueAndLoadsWhatIsPicked)
{
    // Puts its own scene in place of the fixture's scene_, which the test therefore does not look
    // at.
    SettingsWidget browser(nullptr, manager_.get());
    SettingsScene* scene = browser.Scene();
    EXPECT_EQ(manager_->Scene(), scene);
    EXPECT_EQ(scene->Count(), manager_->Keys().size());
    // Grouped by category, in the catalogue's order within each group.
    QStringList const shown = scene->KeysInDisplayOrder();
    ASSERT_EQ(shown.size(), manager_->Keys().size());
    // Both are in the category City, so their order is that within one group.
    EXPECT_LT(shown.indexOf(">/City__Cross Hatch.f1s"), shown.indexOf(">/City__Noir.f1s"));

    browser.SelectSetting("City", "Noir", false);
    EXPECT_EQ(scene->SelectedKey(), ">/City__Noir.f1s");
    browser.SelectSetting("City", "Noir", true); // no such user setting
    // A search that finds nothing clears the former selection and does not leave City/Noir marked.
    EXPECT_EQ(scene->SelectedKey(), QString());
    browser.SelectSetting("City", "Noir", false);
    browser.ClearSelection();
    EXPECT_EQ(scene->SelectedKey(), QString());

    // Next and previous select the neighbour at once and load it on the next turn of the event
    // loop, with an undo step each; a burst of them loads once, where it ends.
    QSignalSpy undo(&browser, &SettingsWidget::AddUndoStep);
    browser.SelectSetting("City", "Cross Hatch", false);
    browser.SelectNextSetting();
    // Taken from the displayed order and not written out, so that adding a factory setting does
    // not break the test.
    QString const next = shown.at(shown.indexOf(">/City__Cross Hatch.f1s") + 1);
    EXPECT_EQ(scene->SelectedKey(), next);
    // Runs the event loop until the delayed load has come, for at most ten seconds. The undo step
    // is the sign of it, and the parameters are checked after that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return undo.count() == 1; }, 10000));
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), manager_->Entry(next)->name);
    browser.SelectPreviousSetting();
    EXPECT_EQ(scene->SelectedKey(), ">/City__Cross Hatch.f1s");
    EXPECT_TRUE(QTest::qWaitFor([&] { return undo.count() == 2; }, 10000));
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), "Cross Hatch");
    browser.SelectNextSetting();
    browser.SelectNextSetting();
    // From Cross Hatch two steps forward and one back, which ends on its neighbour, next.
    browser.SelectPreviousSetting();
    EXPECT_TRUE(QTest::qWaitFor([&] { return undo.count() == 3; }, 10000));
    // Gives a surplus load still waiting in the event loop the chance to arrive, so that a count
    // of 3 means there was none.
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.count(), 3) << "one load for the burst";
    EXPECT_EQ(scene->SelectedKey(), next);
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), manager_->Entry(next)->name);

    // A click on a thumbnail loads it. The thumbnails wrap to the width: nothing scrolls sideways.
    browser.resize(300, 600);
    browser.show();
    // Lets the shown window be laid out, since the number of columns follows from the view's
    // width.
    QCoreApplication::processEvents();
    scene->RefreshThumbnails();
    EXPECT_EQ(scene->ColumnCount(), 2);
    EXPECT_LE(scene->sceneRect().width(), browser.View()->viewport()->width());
    QString const target = ">/City__Noir.f1s";
    // Where its thumbnail lies: select it once (which also opens its group and scrolls it into
    // view once the group is open).
    QGraphicsView* view = browser.View();
    ASSERT_TRUE(scene->SelectKey(target));
    // The groups open in an animation. It has to be over before the centre is read, or the click
    // would aim at a place the thumbnail has since left.
    settingstest::ExpandAll(*scene);
    QPointF const centre = scene->ThumbnailItem(target)->sceneBoundingRect().center();
    // Without this the selection checked after the click could be the one made above.
    scene->ClearSelection();
    QCoreApplication::processEvents();
    // The point is converted only now, after pending events have been handled, so it fits the
    // view's present scroll position. The click goes to the viewport, whose coordinates
    // mapFromScene returns.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(centre));
    EXPECT_EQ(scene->SelectedKey(), target);
    // Three steps from before and one for the click: selecting and clearing through the scene
    // added none.
    EXPECT_TRUE(QTest::qWaitFor([&] { return undo.count() == 4; }, 10000));
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), "Noir");

    // The search hides what does not match; ResetFilters brings everything back.
    browser.SearchField()->setText("hatch");
    EXPECT_TRUE(scene->IsShown(">/City__Cross Hatch.f1s"));
    EXPECT_FALSE(scene->IsShown(target));
    browser.ResetFilters();
    EXPECT_TRUE(scene->IsShown(target));
    EXPECT_EQ(scene->KeysInDisplayOrder().size(), manager_->Keys().size());

    // A loaded setting with select marks it in the browser.
    ASSERT_EQ(manager_->LoadSettingByKey(">/City__Cross Hatch.f1s", true), 0);
    EXPECT_EQ(scene->SelectedKey(), ">/City__Cross Hatch.f1s");
}

TEST_F(Catalogue, TheBrowserFollowsEntriesAddedAndRemoved)
{
    SettingsWidget browser(nullptr, manager_.get());
    SettingsScene* scene = browser.Scene();
    // Written after the browser was built, so the thumbnail can appear only by way of the
    // manager's scan.
    WriteCopy(userFolder_ + "/Mine__Night.f1s", "Mine", "Night", 11);
    manager_->scanForImportedSettings();
    QString const key = manager_->FindSettingKey("Mine", "Night", true);
    ASSERT_TRUE(scene->IsShown(key));
    EXPECT_TRUE(scene->SettingData(key, SEus).toBool());

    scene->showUser();
    EXPECT_TRUE(scene->IsShown(key));
    EXPECT_FALSE(scene->IsShown(">/City__Noir.f1s"));
    // The user setting is no recent one, so this view has to hide it as well.
    scene->showRecent();
    EXPECT_FALSE(scene->IsShown(key));
    // Back to the full view, so that the checks below depend on the entry being there and not on
    // the view mode.
    browser.ShowAll();

    // The reloads below run while this thumbnail is the selected one.
    ASSERT_TRUE(scene->SelectKey(key));
    manager_->ReloadUserSettings(); // the file is still there: it comes back
    EXPECT_TRUE(scene->IsShown(key));
    QFile::remove(userFolder_ + "/Mine__Night.f1s");
    manager_->ReloadUserSettings();
    EXPECT_FALSE(scene->IsShown(key));
    // No thumbnail is left behind for an entry that is gone.
    EXPECT_EQ(scene->Count(), manager_->Keys().size());
}

TEST_F(Catalogue, TheBrowserAnswersTheOperationsAndRequestsAChangedSettingsPicture)
{
    // One factory serves the whole process, so what this test changes in it is put back at the
    // end.
    ThumbnailFactory& factory = ThumbnailFactory::Instance();
    // A host with an image: without one nothing is ever queued.
    settingstest::RampHost host;
    factory.SetHost(&host);
    {
        // Lives in an inner block, so that the effects of its destruction can be checked while the
        // manager and the factory go on.
        SettingsWidget browser(nullptr, manager_.get());
        // The browser brings the dialogs along; the test has set none.
        EXPECT_NE(manager_->Dialogs(), nullptr);
        // Held back while the preview works, so the request stays visible in the queue.
        factory.SetPreviewFinished(false);
        browser.Scene()->RefreshThumbnails(); // the thumbnails' size for the host's image
        // Follows the refresh, so that the single request below has to bring the queue to exactly
        // 1.
        factory.ResetForNewImage();
        QString const key = ">/City__Noir.f1s";
        browser.Scene()->RefreshThumbnail(key);
        EXPECT_EQ(factory.QueuedCount(), 1);
        // A key without a thumbnail queues nothing and is passed over.
        browser.Scene()->RefreshThumbnail(">/No such setting.f1s");
        EXPECT_EQ(factory.QueuedCount(), 1);
    }
    EXPECT_EQ(factory.QueuedCount(), 0) << "a browser that goes takes its requests along";
    // The browser also withdraws its dialogs, or the manager would be left pointing to an object
    // that no longer exists.
    EXPECT_EQ(manager_->Dialogs(), nullptr);
    // Released with the queue empty, so no request is waiting to start now.
    factory.SetPreviewFinished(true);
    // The host is a local object, and the factory outlives it.
    factory.SetHost(nullptr);
}

} // namespace

BRUSHFOLD_CONTROL_TEST_MAIN
