// The operations on one setting and the saving of the current one, over private factory and
// user folders and the real filter, seen through a recording scene, scripted dialogs, a clock
// the test sets and file operations that fail on request: files, catalogue, manifest,
// favourites and scene must stay in step, and no failure may cost a setting.

#include "render/application/ApplicationServices.h"
#include "render/application/PreferenceKeys.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace
{

using namespace ParamId;
using Kind = ISettingsDialogs::MessageKind;

/// The scene as the catalogue sees it, recording what it was asked.
class RecordingScene : public ISettingsScene
{
public:
    // Keeps the category and name as one string, such as "City|Noir". Adding a key again also
    // drops its recorded tag data, so an assertion on that data sees what was set since the latest
    // add.
    void AddSetting(QString const& key, QString const& category, QString const& name, QString const&) override
    {
        items[key] = category + "|" + name;
        data.remove(key);
    }
    // Data for a key that isn't in the scene is dropped silently. A catalogue that sets a tag
    // before it adds the setting therefore leaves nothing here for a test to find.
    void SetSettingData(QString const& key, int tag, QVariant const& value) override
    {
        if (items.contains(key))
            data[key].insert(tag, value);
    }
    // Logs the request even for a key the scene doesn't hold, with " next" appended when the
    // caller wants a neighbour selected afterwards. Tests compare these strings exactly, so they
    // check both the key and the flag.
    void RemoveSetting(QString const& key, bool selectOther) override
    {
        removed << key + (selectOther ? " next" : "");
        items.remove(key);
        // The selection is cleared but no neighbour is picked, even with selectOther set. Tests
        // read the wish from the log, not from the selection.
        if (selected == key)
            selected.clear();
    }
    // An unknown key is refused and the earlier selection stays, so selecting succeeds only after
    // the setting has been added.
    bool SelectKey(QString const& key) override
    {
        if (!items.contains(key))
            return false;
        selected = key;
        return true;
    }
    void Clear() override { items.clear(); }
    // QMap sorts its keys, so the display order here is the key order and does not depend on the
    // order of adding.
    QStringList KeysInDisplayOrder() const override { return items.keys(); }
    void showAll() override {}
    void showUser() override { ++userViews; }
    QString SelectedKey() const override { return selected; }
    void RefreshThumbnail(QString const& key) override { refreshed << key; }

    QMap<QString, QString> items;
    QMap<QString, QMap<int, QVariant>> data;
    QString selected;
    QStringList removed;
    QStringList refreshed;
    int userViews = 0;
};

/// Scripted answers, and a record of every question, message and count.
class ScriptedDialogs : public ISettingsDialogs
{
public:
    // What the properties dialog was offered, copied before the scripted answers overwrite the
    // caller's strings. Tests use it to check the suggested name, category and title.
    struct Proposal
    {
        QString name;
        QString category;
        QString description;
        QStringList categories;
        bool checkAutoRotate = false;
        QString title;
    };

    // Records the proposal first, so a cancelled dialog is counted among the proposals too. On
    // cancel the reference arguments stay untouched; on accept the three texts are replaced by the
    // scripted ones.
    bool EditProperties(QString& name, QString& category, QString& description, QStringList const& categories,
                        ParameterMap& map, bool checkAutoRotate, QString const& title) override
    {
        proposals.push_back({name, category, description, categories, checkAutoRotate, title});
        if (!accept)
            return false;
        name = newName;
        category = newCategory;
        description = newDescription;
        // Writes the flag back into the map, which makes the caller's map differ from the one it
        // passed in, as a real choice in the dialog would.
        map.insert(SSa8, checkAutoRotate);
        return true;
    }
    bool Ask(QString const& text) override
    {
        questions << text;
        return answer;
    }
    void Show(Kind kind, QString const& text) override { messages.push_back({kind, text}); }
    QString ChooseFolder(QString const& start) override
    {
        starts << start;
        return folder;
    }
    // QMap creates a missing counter as 0, so the first event of a name gives 1. A key appears
    // only for events that were counted, which lets tests use isEmpty() to prove that nothing was.
    void CountUsage(QString const& event) override { ++counts[event]; }

    // The defaults accept the properties dialog and answer Yes, while an empty folder stands for a
    // cancelled choice. Tests assign a fresh ScriptedDialogs to reset script and records together;
    // the object keeps its address, so the pointer given to the manager stays valid.
    bool accept = true;
    QString newName;
    QString newCategory;
    QString newDescription;
    bool answer = true;
    QString folder;

    std::vector<Proposal> proposals;
    QStringList questions;
    std::vector<std::pair<Kind, QString>> messages;
    QStringList starts;
    QMap<QString, int> counts;
};

/// A host whose current image has a name.
class NamedHost : public testhost::FakeHostAdapter
{
public:
    int GetCurrentImageID() override { return 7; }
    // Answers for the one id that GetCurrentImageID returns. The name ends up in the "Used on
    // file" line of a recent save's description.
    QString GetImageName(int id) override
    {
        return id == 7 ? QStringLiteral("/photos/coffee.jpg") : QString();
    }
};

/// The saves a catalogue reports while it lives.
class SaveRecorder
{
public:
    explicit SaveRecorder(SettingsManager* manager)
    {
        QObject::connect(manager, &SettingsManager::currentSettingSaved, &context_,
                         [this](QString const& key, bool) { keys << key; });
    }
    QStringList keys;

private:
    // Context object of the connection, whose lambda captures this. Declared after keys, it is
    // destroyed first and so disconnects the lambda before the list it writes to is gone. That
    // allows a recorder to live for a single loop pass while the manager lives on.
    QObject context_;
};

// Gives an empty array both for an empty file and for one that can't be opened. A comparison with
// QByteArray() therefore doesn't tell a missing file from an empty one; tests that care check
// QFileInfo::exists as well.
QByteArray ReadBytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test its own temporary factory and user folders, a real filter and a manager wired to
// the doubles. The three settings on disk use the seeds 1, 2 and 3, so a test can tell from RndS
// whose contents it is looking at, whatever name they carry.
class SettingOperations : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testapp::EnsureApplication(); }

    void SetUp() override
    {
        // The texts of the setting files are stored under "en-us", and the expected messages are
        // English, so the result must not depend on the machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(root_.isValid());
        // Kept to be put back in TearDown. A null array means the variable was not set at all,
        // which differs from set but empty.
        previousAppData_ = qgetenv("BRUSHFOLD_APP_DATA");
        // The environment variable and the "User Folder" setting have to be in place before the
        // filter is created and the two folders are asked for below; otherwise the test could work
        // on the real folders of whoever runs it.
        qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(root_.filePath("factory")));
        QDir().mkpath(root_.filePath("factory"));
        testapp::ClearSettings();
        QSettings().setValue("User Folder", root_.filePath("user"));
        interface_ = CreateGeneralFilter(&host_, 0);
        ASSERT_NE(interface_, nullptr);
        facade_ = GeneralFilterInstance;
        factory_ = SettingsManager::FacadeFactoryFolder();
        user_ = SettingsManager::FacadeUserFolder();
        ASSERT_FALSE(factory_.isEmpty());
        ASSERT_FALSE(user_.isEmpty());

        // Written before the manager is constructed, because the tests look up these keys without
        // requesting a scan first.
        WriteSetting(factory_ + "/Basics__Factory Default.f1s", "Basics", "Factory Default", FiOP, 1);
        WriteSetting(factory_ + "/City__Noir.f1s", "City", "Noir", FiIN, 2, "Dark ink");
        WriteSetting(user_ + "/Paint/Mine__Night.f1s", "Mine", "Night", FiOP, 3, "by night");

        // The real disk operations are kept aside, and the injected ones forward to them. Without
        // a requested failure the tests thus work on real files.
        files_ = SettingFileOperations::Disk();
        SettingFileOperations injected;
        // The path is noted before the failure check, so removals lists attempts, including
        // refused ones. A refused removal returns false without touching the file.
        injected.remove = [this](QString const& path)
        {
            removals << path;
            return !failRemove.contains(path) && files_.remove(path);
        };
        // A path in failWrite reports failure before anything reaches the disk, so an existing
        // file at that path keeps its bytes.
        injected.write = [this](QString const& path, ParameterMap const& map, QString const& filter)
        { return !failWrite.contains(path) && files_.write(path, map, filter); };
        injected.copy = [this](QString const& from, QString const& to) { return files_.copy(from, to); };

        manager_ = std::make_unique<SettingsManager>(&SettingsManager::FacadeFactoryFolder,
                                                     &SettingsManager::FacadeUserFolder);
        manager_->SetScene(&scene_);
        manager_->SetDialogs(&dialogs_);
        manager_->SetFileOperations(injected);
        // The lambda reads the member at each call, so a test moves the clock simply by assigning
        // to now.
        manager_->SetClock([this] { return now; });
    }

    void TearDown() override
    {
        // The manager goes first, while the filter, the scene and the dialogs it was wired to
        // still exist.
        manager_.reset();
        DestroyGeneralFilter(interface_);
        testapp::ClearSettings();
        // Restores the three possible states: unset, empty or a value. Setting an empty value
        // where there was none would leave a changed environment for later tests in the same
        // process.
        if (previousAppData_.isNull())
            qunsetenv("BRUSHFOLD_APP_DATA");
        else
            qputenv("BRUSHFOLD_APP_DATA", previousAppData_);
    }

    /// A setting file of the medium and seed, named in English.
    static void WriteSetting(QString const& path, QString const& category, QString const& name, int mode,
                             int seed, QString const& description = QString())
    {
        ParameterMap map;
        map.insert(FiMO, mode);
        map.insert(RndS, seed);
        // Name, category and description are each stored as a map from locale to text, and the
        // flat SEna, SEca and SEde are left out. Readers must therefore pick the text for the
        // current locale.
        map.insert(SEls, QVariantMap{{"en-us", name}});
        map.insert(SElc, QVariantMap{{"en-us", category}});
        map.insert(SEld, QVariantMap{{"en-us", description}});
        ASSERT_TRUE(SettingFileXml::WriteToFile(path, map, "Brushfold")) << path.toStdString();
    }

    QString Key(QString const& category, QString const& name, bool user) const
    {
        return manager_->FindSettingKey(category, name, user);
    }
    QString Manifest() const { return QString::fromUtf8(ReadBytes(user_ + "/manifest.xml")); }
    // Texts of one kind, in the order they were shown. Comparing the whole list, as many tests do,
    // also proves that no second message of that kind appeared.
    QStringList Messages(Kind kind) const
    {
        QStringList texts;
        for (auto const& [k, text] : dialogs_.messages)
        {
            if (k == kind)
                texts << text;
        }
        return texts;
    }
    // Uses EXPECT because ASSERT returns without a value and so can't be used in a function that
    // returns a map. After a failed read the caller goes on with whatever the map holds.
    ParameterMap Read(QString const& path) const
    {
        ParameterMap map;
        EXPECT_TRUE(SettingFileXml::ReadParametersFromFile(path, map)) << path.toStdString();
        return map;
    }
    // Scripts the texts for the next properties dialog. Leaving out the description resets it to
    // empty, so a text from an earlier step doesn't leak in. Neither accept nor answer is changed.
    void Answer(QString const& category, QString const& name, QString const& description = QString())
    {
        dialogs_.newCategory = category;
        dialogs_.newName = name;
        dialogs_.newDescription = description;
    }

    // Declared first and so destroyed last: the temporary folder outlives the members that work
    // inside it.
    QTemporaryDir root_;
    QByteArray previousAppData_;
    NamedHost host_;
    IGeneralFilter* interface_ = nullptr;
    GeneralFilter* facade_ = nullptr;
    QString factory_;
    QString user_;
    RecordingScene scene_;
    ScriptedDialogs dialogs_;
    SettingFileOperations files_;
    QSet<QString> failRemove;
    QSet<QString> failWrite;
    QStringList removals;
    // Recent saves take their file name from this moment: 5:06:07 on 4 March 2025 becomes
    // 2025_03_04_05_06_07.f1s.
    QDateTime now{QDate(2025, 3, 4), QTime(5, 6, 7)};
    std::unique_ptr<SettingsManager> manager_;
};

// Loads a user setting and then a factory one, so the second load has to clear the user mark left
// by the first. A return value of 0 means success.
TEST_F(SettingOperations, LoadingMarksOnlyUserSettingsAsTheUsersAndSelectsOnlyWhenAsked)
{
    QString const night = Key("Mine", "Night", true);
    QString const noir = Key("City", "Noir", false);
    ASSERT_FALSE(night.isEmpty());
    ASSERT_EQ(manager_->LoadSettingByKey(night, false), 0);
    EXPECT_TRUE(GetBoolParameter(facade_->currentParameters, SEus));
    // Seed 3 belongs to Night, which shows that the file's parameters arrived and not just its
    // mark.
    EXPECT_EQ(GetIntParameter(facade_->currentParameters, RndS), 3);
    EXPECT_TRUE(scene_.selected.isEmpty());

    ASSERT_EQ(manager_->LoadSettingByKey(noir, true), 0);
    EXPECT_FALSE(GetBoolParameter(facade_->currentParameters, SEus));
    EXPECT_EQ(scene_.selected, noir);
}

// Toggles twice so that both directions are checked in three places: the catalogue entry, the
// scene's tag and the file, which holds one key per line.
TEST_F(SettingOperations, AFavouriteFlipsItsEntryItsStarAndFavDat)
{
    QString const noir = Key("City", "Noir", false);
    manager_->ToggleFavorite(noir);
    EXPECT_TRUE(manager_->Entry(noir)->favourite);
    EXPECT_EQ(scene_.data[noir].value(ISettingsScene::kFavouriteTag), QVariant(true));
    // The file sits in the user folder even though Noir is a factory setting; the key's prefix
    // tells the two kinds apart.
    EXPECT_EQ(ReadBytes(user_ + "/Fav.dat"), (noir + "\n").toUtf8());

    manager_->ToggleFavorite(noir);
    EXPECT_FALSE(manager_->Entry(noir)->favourite);
    EXPECT_EQ(scene_.data[noir].value(ISettingsScene::kFavouriteTag), QVariant(false));
    EXPECT_EQ(ReadBytes(user_ + "/Fav.dat"), QByteArray());
}

// Runs one setting through every outcome. The main rule is that file, entry, scene item, manifest
// line and favourite go together or stay together; a file that is already missing counts as
// deleted, one that can't be removed keeps all the rest.
TEST_F(SettingOperations, DeletionAsksCountsAndRemovesFileEntryItemAndManifestLineTogether)
{
    struct Case
    {
        char const* what;
        bool silent;
        bool answer;
        bool fileGone;
        bool removeFails;
        bool gone;
        int questions;
        int critical;
    };
    // Columns after the name: silent, answer, file already gone, removal fails, then the expected
    // result, number of questions and number of critical messages. In the third row the answer is
    // No, yet the setting goes, because a silent deletion doesn't ask.
    Case const cases[] = {
        {"Yes", false, true, false, false, true, 1, 0},
        {"No", false, false, false, false, false, 1, 0},
        {"silent", true, false, false, false, true, 0, 0},
        {"file already gone", false, true, true, false, true, 1, 0},
        {"file cannot be removed", false, true, false, true, false, 1, 1},
        {"file cannot be removed, silent", true, true, false, true, false, 0, 1},
    };
    QString const path = user_ + "/Paint/Mine__Night.f1s";
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Earlier rows may have removed the file, so each pass writes it anew and rescans to get
        // the entry back.
        WriteSetting(path, "Mine", "Night", FiOP, 3);
        manager_->scanForImportedSettings();
        QString const key = Key("Mine", "Night", true);
        ASSERT_FALSE(key.isEmpty());
        // Made a favourite so that the deletion also has a line in Fav.dat to clear.
        manager_->ToggleFavorite(key);
        ASSERT_TRUE(Manifest().contains("Mine__Night.f1s"));
        dialogs_ = ScriptedDialogs();
        dialogs_.answer = c.answer;
        scene_.removed.clear();
        failRemove.clear();
        if (c.fileGone)
        {
            // Removed directly, not through the injected operations, so the catalogue still lists
            // a setting whose file has vanished.
            ASSERT_TRUE(QFile::remove(path));
        }
        if (c.removeFails)
            failRemove << path;

        EXPECT_EQ(manager_->DeleteSetting(key, c.silent, true), c.gone);

        EXPECT_EQ(dialogs_.questions.size(), c.questions);
        if (c.questions)
        {
            EXPECT_EQ(dialogs_.questions.first(),
                      "Are you sure you want to delete 'Night'? This operation cannot be undone.");
        }
        // Counted whenever it asked, whatever the answer; a silent deletion counts nothing.
        EXPECT_EQ(dialogs_.counts.value("Setting Deleted"), c.silent ? 0 : 1);
        QStringList const critical = Messages(Kind::Critical);
        ASSERT_EQ(critical.size(), c.critical);
        if (c.critical)
        {
            EXPECT_EQ(critical.first(),
                      "The file '" + path +
                          "' could not be deleted.\n Please make sure it is writable and that "
                          "is not opened by another process.");
        }
        EXPECT_EQ(manager_->Entry(key) == nullptr, c.gone);
        EXPECT_EQ(scene_.items.contains(key), !c.gone);
        // The suffix comes from the third argument of DeleteSetting, which asks for a neighbour to
        // be selected. A kept setting must not have triggered any removal in the scene.
        EXPECT_EQ(scene_.removed, c.gone ? QStringList{key + " next"} : QStringList());
        EXPECT_EQ(Manifest().contains("Mine__Night.f1s"), !c.gone);
        EXPECT_EQ(ReadBytes(user_ + "/Fav.dat").contains("Mine__Night"), !c.gone);
        EXPECT_EQ(QFileInfo::exists(path), !c.gone && !c.fileGone);
        // Toggling flips the state, so a setting that was kept has to lose its star here.
        // Otherwise the toggle at the top of the next pass would switch it off, and the check of
        // Fav.dat would fail.
        if (!c.gone)
            manager_->ToggleFavorite(key);
    }
}

// With nothing selected the call must end before the question and the usage count. With a
// selection it behaves like a deletion that asks and then selects a neighbour.
TEST_F(SettingOperations, DeletingTheSelectionAsksForTheSelectedKeyOnly)
{
    manager_->deleteSelectedSetting();
    EXPECT_TRUE(dialogs_.questions.isEmpty());
    EXPECT_TRUE(dialogs_.counts.isEmpty());

    QString const night = Key("Mine", "Night", true);
    ASSERT_TRUE(scene_.SelectKey(night));
    manager_->deleteSelectedSetting();
    EXPECT_EQ(dialogs_.questions.size(), 1);
    EXPECT_EQ(manager_->Entry(night), nullptr);
    EXPECT_EQ(scene_.removed, QStringList{night + " next"});
}

// Walks one factory setting through cancel, first save, refused and accepted replacement, and a
// failed write. Later steps rely on the file and selection left by the earlier ones, so their
// order matters.
TEST_F(SettingOperations, SavingAFactorySettingAsTheUsersWritesSelectsAndShowsIt)
{
    QString const factoryDefault = Key("Basics", "Factory Default", false);
    ASSERT_FALSE(factoryDefault.isEmpty());
    int loaded = 0;
    QObject context;
    // The context object ends the connection when the test returns, before the counter captured by
    // reference goes out of scope.
    QObject::connect(facade_, &GeneralFilter::newSettingLoaded, &context, [&loaded] { ++loaded; });
    dialogs_.accept = false;
    manager_->SaveAsUserSetting(factoryDefault);
    ASSERT_EQ(dialogs_.proposals.size(), 1u);
    EXPECT_EQ(dialogs_.proposals[0].name, "New Preset");
    EXPECT_EQ(dialogs_.proposals[0].category, "Basics");
    EXPECT_FALSE(dialogs_.proposals[0].checkAutoRotate) << "auto-rotate comes from the setting";
    // The factory categories Basics and City are not offered; Mine is the one category that has a
    // user setting.
    EXPECT_EQ(dialogs_.proposals[0].categories, QStringList{"Mine"});
    // The save is counted although the dialog was cancelled, so the count belongs to the request
    // and not to its success.
    EXPECT_EQ(dialogs_.counts.value("Setting Saved"), 1);
    EXPECT_EQ(loaded, 0);

    dialogs_.accept = true;
    Answer("Mine", "Day", "by day");
    manager_->SaveAsUserSetting(factoryDefault);
    // The medium's folder of the setting's 'FiMO'.
    QString const path = user_ + "/Paint/Mine__Day.f1s";
    // A key is a prefix followed by the path below its root folder: "<" for the user folder, ">"
    // for the factory one.
    QString const key = "</Paint/Mine__Day.f1s";
    ASSERT_TRUE(QFileInfo::exists(path));
    ParameterMap const written = Read(path);
    EXPECT_EQ(GetStringParameter(written, SEna), "Day");
    EXPECT_EQ(GetStringParameter(written, SEde), "by day");
    // Seed 1 is that of the factory default, so the new file has its parameters under the new
    // name.
    EXPECT_EQ(GetIntParameter(written, RndS), 1);
    std::shared_ptr<SettingEntry const> const entry = manager_->Entry(key);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->user);
    EXPECT_EQ(entry->filterMode, FiOP);
    EXPECT_TRUE(Manifest().contains("Mine__Day.f1s"));
    // Applied quietly, then loaded once as the catalogue's: the controls hear of it once.
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), "Day");
    EXPECT_TRUE(GetBoolParameter(facade_->currentParameters, SEus));
    EXPECT_EQ(scene_.selected, key);
    EXPECT_EQ(scene_.refreshed, QStringList{key});
    EXPECT_EQ(scene_.userViews, 1);
    EXPECT_TRUE(dialogs_.questions.isEmpty()) << "nothing was at the path";

    // The same names again: No keeps the file, Yes replaces it under the same key.
    QByteArray const before = ReadBytes(path);
    Answer("Mine", "Day", "second");
    dialogs_.answer = false;
    manager_->SaveAsUserSetting(factoryDefault);
    ASSERT_EQ(dialogs_.questions.size(), 1);
    EXPECT_EQ(dialogs_.questions[0],
              " 'Day' already exists. Would you like to replace it? This operation cannot be undone");
    EXPECT_EQ(ReadBytes(path), before);
    dialogs_.answer = true;
    manager_->SaveAsUserSetting(factoryDefault);
    EXPECT_EQ(dialogs_.questions.size(), 2);
    EXPECT_EQ(GetStringParameter(Read(path), SEde), "second");
    // Replacing must update the existing entry. A second one under the same key would make this
    // count 2.
    EXPECT_EQ(manager_->Keys().count(key), 1);
    EXPECT_EQ(manager_->Entry(key)->description, "second");

    // A write that fails is reported and catalogues nothing.
    Answer("Mine", "Broken");
    failWrite << user_ + "/Paint/Mine__Broken.f1s";
    int const count = manager_->Keys().size();
    manager_->SaveAsUserSetting(factoryDefault);
    EXPECT_EQ(Messages(Kind::Critical), QStringList{"The file could not be written."});
    // The failed save leaves the number of keys unchanged, and the check below expects Day, the
    // last setting that was saved, to stay selected.
    EXPECT_EQ(manager_->Keys().size(), count);
    EXPECT_EQ(scene_.selected, key);
}

// The steps build on each other: the bytes compared in the refused and failed renames are those
// left by the first edit, and the final rename starts from the same key. The setting is a
// favourite from the start, so that each step can show the star is kept.
TEST_F(SettingOperations, EditingRewritesInPlaceOrMovesAndNeverLosesTheSetting)
{
    QString const key = Key("Mine", "Night", true);
    QString const path = user_ + "/Paint/Mine__Night.f1s";
    manager_->ToggleFavorite(key);

    // The description alone: the file is rewritten in place, nothing asked or removed.
    Answer("Mine", "Night", "  darker  ");
    // The scripted description has spaces at both ends, and the file and the entry are both
    // expected to hold "darker" without them.
    manager_->EditUserSetting(key);
    ASSERT_EQ(dialogs_.proposals.size(), 1u);
    EXPECT_EQ(dialogs_.proposals[0].description, "by night");
    EXPECT_TRUE(dialogs_.questions.isEmpty());
    // The injected remove logs every attempt, so an empty list proves that the file was not
    // deleted and written again.
    EXPECT_TRUE(removals.isEmpty());
    EXPECT_EQ(GetStringParameter(Read(path), SEde), "darker");
    EXPECT_EQ(manager_->Entry(key)->description, "darker");
    EXPECT_TRUE(manager_->Entry(key)->favourite) << "the star stays";
    EXPECT_EQ(dialogs_.counts.value("Setting Edited"), 1);
    EXPECT_EQ(scene_.selected, key);
    EXPECT_EQ(scene_.refreshed, QStringList{key});

    // Renamed onto an existing file: asked; No leaves both files and the entry.
    QString const other = user_ + "/Paint/Mine__Dusk.f1s";
    // Placed on disk without a rescan, so the question has to come from looking at the target path
    // and not from the catalogue.
    WriteSetting(other, "Mine", "Dusk", FiOP, 9);
    QByteArray const nightBytes = ReadBytes(path);
    QByteArray const duskBytes = ReadBytes(other);
    Answer("Mine", "Dusk", "darker");
    dialogs_.answer = false;
    manager_->EditUserSetting(key);
    EXPECT_EQ(dialogs_.questions.size(), 1);
    EXPECT_EQ(ReadBytes(path), nightBytes);
    EXPECT_EQ(ReadBytes(other), duskBytes);
    EXPECT_TRUE(manager_->Entry(key));

    // A new file that cannot be written: reported, the old file, entry and item stay.
    Answer("Mine", "Late", "darker");
    failWrite << user_ + "/Paint/Mine__Late.f1s";
    manager_->EditUserSetting(key);
    EXPECT_EQ(Messages(Kind::Critical), QStringList{"The file could not be written."});
    EXPECT_EQ(ReadBytes(path), nightBytes);
    EXPECT_TRUE(manager_->Entry(key));
    EXPECT_TRUE(scene_.items.contains(key));
    // No removal may have been requested up to here. Taking the old item away before the new file
    // is written would show up in this list.
    EXPECT_TRUE(scene_.removed.isEmpty());

    // Renamed for real: the new file first, then the old one goes; the star moves along.
    failWrite.clear();
    Answer("Evening", "Late", "darker");
    manager_->EditUserSetting(key);
    QString const moved = "</Paint/Evening__Late.f1s";
    EXPECT_FALSE(QFileInfo::exists(path));
    // Seed 3 shows that the moved file still has Night's parameters, although both category and
    // name changed and with them the file name.
    EXPECT_EQ(GetIntParameter(Read(user_ + "/Paint/Evening__Late.f1s"), RndS), 3);
    EXPECT_EQ(manager_->Entry(key), nullptr);
    ASSERT_TRUE(manager_->Entry(moved));
    EXPECT_TRUE(manager_->Entry(moved)->favourite);
    // The file holds exactly one line, so the old key was replaced and not just joined by the new
    // one.
    EXPECT_EQ(ReadBytes(user_ + "/Fav.dat"), (moved + "\n").toUtf8());
    EXPECT_FALSE(Manifest().contains("Mine__Night.f1s"));
    EXPECT_EQ(scene_.selected, moved);
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEna), "Late");
}

// Covers the two failures around the old file. If it can't be removed after the new one is
// written, the user ends up with two settings and not with none; if it can't be read, the edit
// stops before the dialog.
TEST_F(SettingOperations, EditingAnUnreadableOrUnremovableFileKeepsWhatIsOnDisk)
{
    QString const key = Key("Mine", "Night", true);
    QString const path = user_ + "/Paint/Mine__Night.f1s";

    // The old file cannot be removed: reported; both files are settings on disk and listed.
    Answer("Mine", "Renamed", "x");
    failRemove << path;
    manager_->EditUserSetting(key);
    QStringList const critical = Messages(Kind::Critical);
    ASSERT_EQ(critical.size(), 1);
    EXPECT_TRUE(critical[0].startsWith("The file '" + path + "' could not be deleted."));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(manager_->Entry(key));
    EXPECT_TRUE(manager_->Entry("</Paint/Mine__Renamed.f1s"));

    // The old file cannot be read: said so, nothing asked or written.
    dialogs_ = ScriptedDialogs();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Unfinished markup that can't be parsed as a setting file. The bytes are compared below to
    // show that the edit didn't overwrite what it couldn't read.
    file.write("<not a setting");
    file.close();
    Answer("Mine", "Night", "x");
    manager_->EditUserSetting(key);
    EXPECT_EQ(Messages(Kind::Critical), QStringList{"The file '" + path + "' could not be read."});
    EXPECT_TRUE(dialogs_.proposals.empty());
    EXPECT_EQ(ReadBytes(path), QByteArray("<not a setting"));
    EXPECT_TRUE(manager_->Entry(key));
}

// Follows the start folder over several exports. Each export stores the chosen folder whether or
// not the copy succeeds; a cancelled choice leaves the stored one alone.
TEST_F(SettingOperations, ExportStartsInTheDocumentsThenWhereTheUserLastChose)
{
    QString const night = Key("Mine", "Night", true);
    QString const source = user_ + "/Paint/Mine__Night.f1s";
    QTemporaryDir first;
    QTemporaryDir second;
    QStringList const documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);

    dialogs_.folder = first.path();
    manager_->ExportSetting(night);
    ASSERT_EQ(dialogs_.starts.size(), 1);
    // value(0) gives an empty string when the platform reports no documents folder, so the
    // comparison works there too.
    EXPECT_EQ(dialogs_.starts[0], documents.value(0));
    EXPECT_EQ(ReadBytes(first.filePath("Mine__Night.f1s")), ReadBytes(source));
    EXPECT_EQ(Messages(Kind::Information), QStringList{"The preset file was exported successfully."});
    EXPECT_EQ(dialogs_.counts.value("Setting Exported"), 1);
    EXPECT_EQ(Preferences("Brushfold").Value(preferences::Group::Filter, "Export Folder").toString(),
              first.path());

    // Into the same folder again: asked with the setting's name; No leaves the file, Yes replaces it.
    dialogs_.folder = second.path();
    // A file with other contents under the same name, which makes it visible whether the export
    // replaced it.
    QFile stale(second.filePath("Mine__Night.f1s"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    dialogs_.answer = false;
    manager_->ExportSetting(night);
    EXPECT_EQ(dialogs_.starts.value(1), first.path());
    EXPECT_EQ(dialogs_.questions,
              QStringList{
                  " 'Night' already exists. Would you like to replace it? This operation cannot be undone"});
    EXPECT_EQ(ReadBytes(second.filePath("Mine__Night.f1s")), QByteArray("stale"));
    dialogs_.answer = true;
    manager_->ExportSetting(night);
    // The previous export was refused at the replace question, yet this one starts in the second
    // folder: the choice is remembered before the outcome is known.
    EXPECT_EQ(dialogs_.starts.value(2), second.path());
    EXPECT_EQ(ReadBytes(second.filePath("Mine__Night.f1s")), ReadBytes(source));

    // Into its own folder: nothing to ask or copy, and it is there.
    dialogs_ = ScriptedDialogs();
    // Source and target are the same file here. Removing the target before copying would destroy
    // the setting, hence the check of its bytes.
    dialogs_.folder = user_ + "/Paint";
    QByteArray const own = ReadBytes(source);
    manager_->ExportSetting(night);
    EXPECT_TRUE(dialogs_.questions.isEmpty());
    EXPECT_EQ(ReadBytes(source), own);
    EXPECT_EQ(Messages(Kind::Information), QStringList{"The preset file was exported successfully."});

    // A folder that cannot take it: warned, and still remembered.
    dialogs_ = ScriptedDialogs();
    // This folder was not created, so the real copy fails without any scripted failure.
    dialogs_.folder = first.filePath("missing");
    manager_->ExportSetting(night);
    EXPECT_EQ(Messages(Kind::Warning), QStringList{"The preset file could not be exported."});
    EXPECT_EQ(Preferences("Brushfold").Value(preferences::Group::Filter, "Export Folder").toString(),
              first.filePath("missing"));

    // Cancelled: nothing more is written or stored.
    dialogs_ = ScriptedDialogs();
    dialogs_.folder.clear();
    manager_->ExportSetting(night);
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_EQ(Preferences("Brushfold").Value(preferences::Group::Filter, "Export Folder").toString(),
              first.filePath("missing"));
}

// A recent setting has a time stamp for a name, so the export asks for proper details first and
// derives the file name from them: category Kept and name Morning give Kept__Morning.f1s.
TEST_F(SettingOperations, AnExportedRecentSettingIsNamedFirst)
{
    manager_->SaveCurrent(true);
    QString const recent = "</Recently Used/2025_03_04_05_06_07.f1s";
    ASSERT_TRUE(manager_->Entry(recent));
    QTemporaryDir target;
    dialogs_.folder = target.path();
    Answer("Kept", "Morning", "the best one");
    manager_->ExportSetting(recent);

    ASSERT_EQ(dialogs_.proposals.size(), 1u);
    EXPECT_EQ(dialogs_.proposals[0].title, "Enter Preset Details");
    EXPECT_EQ(dialogs_.proposals[0].name, "Exported Preset Name");
    EXPECT_EQ(dialogs_.proposals[0].category, "Recently Used");
    QString name, category, description;
    ASSERT_TRUE(SettingFileXml::ReadInfoFromFile(target.filePath("Kept__Morning.f1s"), "Brushfold", name,
                                                 category, description));
    EXPECT_EQ(name, "Morning");
    EXPECT_EQ(category, "Kept");
    EXPECT_EQ(description, "the best one");
    // The folder holds the renamed file alone, so no copy under the time stamp was left beside it.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList{"Kept__Morning.f1s"});
    // The recent setting itself is as it was.
    EXPECT_EQ(manager_->Entry(recent)->name, "2025.03.04 05:06:07");
}

TEST_F(SettingOperations, SettingTextsReplaceOnlyTheCurrentLocalesEntries)
{
    // The cases below expect the "en-us" entries to change; under another locale they would fail
    // for the wrong reason.
    ASSERT_EQ(GetLocaleName(), "en-us");
    struct Case
    {
        char const* description;
        char const* expectedEnglishDescription;
    };
    // The text "emptydesc" is special: it goes into the flat description as it is, but the
    // localised entry keeps "old words". A truly empty text does replace the localised entry.
    Case const cases[] = {{"new words", "new words"}, {"emptydesc", "old words"}, {"", ""}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.description);
        ParameterMap map;
        map.insert(SEls, QVariantMap{{"en-us", "Old"}, {"de-de", "Alt"}});
        map.insert(SElc, QVariantMap{{"en-us", "Old Category"}, {"de-de", "Alte Kategorie"}});
        map.insert(SEld, QVariantMap{{"en-us", "old words"}, {"de-de", "alte Worte"}});
        SettingsManager::SetSettingTexts(map, "New", "Category", c.description);
        EXPECT_EQ(GetStringParameter(map, SEna), "New");
        EXPECT_EQ(GetStringParameter(map, SEca), "Category");
        EXPECT_EQ(GetStringParameter(map, SEde), c.description);
        // The German entry has to survive, or editing a setting in one language would wipe its
        // texts in the others.
        EXPECT_EQ(GetMapParameter(map, SEls), (QVariantMap{{"en-us", "New"}, {"de-de", "Alt"}}));
        EXPECT_EQ(GetMapParameter(map, SElc),
                  (QVariantMap{{"en-us", "Category"}, {"de-de", "Alte Kategorie"}}));
        EXPECT_EQ(GetMapParameter(map, SEld),
                  (QVariantMap{{"en-us", c.expectedEnglishDescription}, {"de-de", "alte Worte"}}));
    }
}

// Both cases save at the same moment, so the second writes over the file of the first, and the
// checks show that the entry follows it.
TEST_F(SettingOperations, ARecentSaveIsNamedAfterItsMomentAndSaysWhatItWasBasedOn)
{
    struct Case
    {
        char const* what;
        QString setting;
        bool modified;
        QString basedOn;
    };
    // An unmodified factory default is named without its category, while the other setting is
    // given as category and name with "(modified)" added.
    Case const cases[] = {
        {"a factory default", ">/Basics__Factory Default.f1s", false, "Based on Factory Default"},
        {"a modified setting", ">/City__Noir.f1s", true, "Based on City | Noir (modified)"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(manager_->LoadSettingByKey(c.setting, false), 0);
        // Set after loading, since the text "(modified)" depends on the state of the current
        // parameters at the time of the save.
        SetParameter(facade_->currentParameters, SEmo, c.modified);
        int const mode = GetIntParameter(facade_->currentParameters, FiMO);
        // Created anew in each pass, so the list holds the saves of this case alone and its size
        // must be 1.
        SaveRecorder saved(manager_.get());
        manager_->SaveCurrent(true);

        QString const path = user_ + "/Recently Used/2025_03_04_05_06_07.f1s";
        ASSERT_TRUE(QFileInfo::exists(path));
        QString const key = "</Recently Used/2025_03_04_05_06_07.f1s";
        ASSERT_EQ(saved.keys.size(), 1);
        EXPECT_EQ(saved.keys.value(0), key);
        std::shared_ptr<SettingEntry const> const entry = manager_->Entry(key);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->recent);
        EXPECT_FALSE(entry->user);
        EXPECT_EQ(entry->name, "2025.03.04 05:06:07");
        EXPECT_EQ(entry->category, manager_->RecentCategoryName());
        EXPECT_EQ(entry->filterMode, mode);
        QString const description = c.basedOn + "\n\nUsed on file: /photos/coffee.jpg\n\nApplied on: " +
                                    QLocale::system().toString(now, QLocale::LongFormat);
        EXPECT_EQ(entry->description, description);
        QString name, category, fileDescription;
        ASSERT_TRUE(SettingFileXml::ReadInfoFromFile(path, "Brushfold", name, category, fileDescription));
        EXPECT_EQ(fileDescription, description);
        EXPECT_TRUE(dialogs_.proposals.empty()) << "the history asks nothing";
        EXPECT_TRUE(dialogs_.counts.isEmpty());

        // Only what a setting file of that medium keeps.
        ParameterRegistry const& registry = ParameterRegistry::Instance();
        ParameterMap const written = Read(path);
        for (int id : written.keys())
        {
            // These six ids hold the name, category and description, flat and by locale. They are
            // exempt from the check; each other id in the file must be one that the registry saves
            // for this medium.
            if (id != SEna && id != SEca && id != SEde && id != SEls && id != SElc && id != SEld)
            {
                EXPECT_TRUE(registry.IsSavedForMode(id, mode)) << ParameterIdToText(id).toStdString();
            }
        }
    }
}

// Thirteen saves one second apart run from 05:06:07 to 05:06:19. With twelve kept, the save of
// second 07 goes and 08 becomes the oldest.
TEST_F(SettingOperations, TheRecentHistoryKeepsTheTwelveNewestAndNothingForeign)
{
    QString const folder = user_ + "/Recently Used";
    // A file whose name is not a time stamp. It is catalogued by the scan, but the first saves
    // into the history must clear it from the disk, the catalogue and the manifest, so it doesn't
    // take one of the twelve places.
    WriteSetting(folder + "/not a stamp.f1s", "Recently Used", "foreign", FiOP, 1);
    manager_->scanForImportedSettings();
    ASSERT_TRUE(manager_->Entry("</Recently Used/not a stamp.f1s"));

    // The start is copied because the loop assigns to now; adding to now itself would make the
    // steps grow.
    QDateTime const start = now;
    for (int i = 0; i < 13; ++i)
    {
        now = start.addSecs(i);
        manager_->SaveCurrent(true);
    }
    QStringList const left = QDir(folder).entryList({"*.f1s"}, QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), 12) << left.join(", ").toStdString();
    EXPECT_EQ(left.first(), "2025_03_04_05_06_08.f1s") << "the oldest went";
    EXPECT_EQ(left.last(), "2025_03_04_05_06_19.f1s");
    EXPECT_EQ(manager_->Entry("</Recently Used/2025_03_04_05_06_07.f1s"), nullptr);
    EXPECT_EQ(manager_->Entry("</Recently Used/not a stamp.f1s"), nullptr);
    EXPECT_FALSE(Manifest().contains("not a stamp"));
    int recentEntries = 0;
    for (QString const& key : manager_->Keys())
        recentEntries += manager_->Entry(key)->recent ? 1 : 0;
    EXPECT_EQ(recentEntries, 12);

    // Twice within one second: the second replaces the first.
    QByteArray const first = ReadBytes(folder + "/2025_03_04_05_06_19.f1s");
    // The clock still stands at second 19, so the next save gets the same file name. The new seed
    // makes its contents differ from the first.
    SetParameter(facade_->currentParameters, RndS, 4444);
    manager_->SaveCurrent(true);
    EXPECT_NE(ReadBytes(folder + "/2025_03_04_05_06_19.f1s"), first);
    EXPECT_EQ(GetIntParameter(Read(folder + "/2025_03_04_05_06_19.f1s"), RndS), 4444);
    EXPECT_EQ(manager_->Keys().count("</Recently Used/2025_03_04_05_06_19.f1s"), 1);
}

// Two settings with the same category and name live in different medium folders, so matching by
// name alone would hit the wrong one. The test saves over the paint setting three times, with a
// failed write, with success and with a refusal, and checks that the ink one stays.
TEST_F(SettingOperations, SavingTheCurrentSettingAsTheUsersAsksReplacesOnlyItsOwnPathAndKeepsOnFailure)
{
    // The current setting is Night of the paint medium; an ink setting of the same names lives
    // in another folder.
    WriteSetting(user_ + "/Ink/Mine__Night.f1s", "Mine", "Night", FiIN, 5);
    manager_->scanForImportedSettings();
    QString const paint = "</Paint/Mine__Night.f1s";
    QString const ink = "</Ink/Mine__Night.f1s";
    ASSERT_TRUE(manager_->Entry(ink));
    ASSERT_EQ(manager_->LoadSettingByKey(paint, false), 0);
    // An unsaved change to the current parameters. Finding 77 in the file later proves that the
    // current state was saved and not the file that was loaded.
    SetParameter(facade_->currentParameters, RndS, 77);

    // A failed write: reported, and neither Night loses its entry.
    Answer("Mine", "Night", "again");
    failWrite << user_ + "/Paint/Mine__Night.f1s";
    // Lives to the end of the test, so its count adds up over all three saves: 0 after the
    // failure, 1 after the success and still 1 after the refusal.
    SaveRecorder saved(manager_.get());
    manager_->SaveCurrent();
    EXPECT_EQ(Messages(Kind::Critical), QStringList{"The file could not be written."});
    EXPECT_EQ(dialogs_.counts.value("Setting Saved"), 1);
    ASSERT_EQ(dialogs_.proposals.size(), 1u);
    // Saving the current setting passes true here, while saving a catalogued one, as tested
    // further up, passes false.
    EXPECT_TRUE(dialogs_.proposals[0].checkAutoRotate);
    EXPECT_EQ(dialogs_.proposals[0].name, "Night");
    EXPECT_TRUE(manager_->Entry(paint));
    EXPECT_TRUE(manager_->Entry(ink));
    EXPECT_TRUE(scene_.removed.isEmpty());
    EXPECT_EQ(saved.keys.size(), 0);

    // Written: asked first; only the paint file is replaced, under its own key.
    failWrite.clear();
    dialogs_ = ScriptedDialogs();
    Answer("Mine", "Night", "again");
    manager_->SaveCurrent();
    EXPECT_EQ(dialogs_.questions.size(), 1);
    ASSERT_EQ(saved.keys.size(), 1);
    EXPECT_EQ(saved.keys.value(0), paint);
    EXPECT_EQ(GetIntParameter(Read(user_ + "/Paint/Mine__Night.f1s"), RndS), 77);
    // Seed 5 is the one the ink file was written with, so the save left that file alone.
    EXPECT_EQ(GetIntParameter(Read(user_ + "/Ink/Mine__Night.f1s"), RndS), 5);
    EXPECT_EQ(manager_->Keys().count(paint), 1);
    EXPECT_TRUE(manager_->Entry(ink));
    EXPECT_TRUE(scene_.items.contains(ink));
    EXPECT_EQ(scene_.selected, paint);
    EXPECT_EQ(scene_.refreshed, QStringList{paint});
    EXPECT_EQ(scene_.userViews, 1);
    EXPECT_EQ(GetStringParameter(facade_->currentParameters, SEde), "again");
    EXPECT_EQ(manager_->Entry(paint)->description, "again");

    // The factory default proposes "New Preset"; No to the question writes nothing.
    ASSERT_EQ(manager_->LoadSettingByKey(">/Basics__Factory Default.f1s", false), 0);
    dialogs_ = ScriptedDialogs();
    dialogs_.answer = false;
    Answer("Mine", "Night");
    QByteArray const before = ReadBytes(user_ + "/Paint/Mine__Night.f1s");
    manager_->SaveCurrent();
    EXPECT_EQ(dialogs_.proposals.at(0).name, "New Preset");
    EXPECT_EQ(dialogs_.questions.size(), 1);
    EXPECT_EQ(ReadBytes(user_ + "/Paint/Mine__Night.f1s"), before);
    EXPECT_EQ(saved.keys.size(), 1);
}

} // namespace
