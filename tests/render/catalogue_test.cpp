// The settings catalogue over private factory and user trees, seen through a fake scene: keys and
// kinds, the manifest and the favourites it keeps in the user folder, the background check of
// the manifest against the folders, the moved user folder, the key lookup, and readers on other
// threads while the GUI thread changes the catalogue.

#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/TestApplication.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{

using namespace ParamId;

/// The scene as the catalogue sees it. It shows its items in descending key order, which no
/// order of the catalogue's own matches, so a manifest in this order was written from the scene.
class FakeScene : public ISettingsScene
{
public:
    // Holds what the catalogue has told the scene about one setting: the texts from AddSetting
    // and, under their tags, the values from SetSettingData.
    struct Item
    {
        QString category;
        QString name;
        QString toolTip;
        QMap<int, QVariant> data;
    };

    // Adding a key that is already there replaces the whole item with an empty data map, so tags
    // set earlier are lost and have to be sent again after the add.
    void AddSetting(QString const& key, QString const& category, QString const& name,
                    QString const& toolTip) override
    {
        items[key] = Item{category, name, toolTip, {}};
    }
    // Data for an unknown key is ignored. Without the check, operator[] would insert an empty
    // item, and the tests that count or list the items would see a setting that was never added.
    void SetSettingData(QString const& key, int tag, QVariant const& value) override
    {
        if (items.contains(key))
            items[key].data.insert(tag, value);
    }
    void RemoveSetting(QString const& key, bool) override { items.remove(key); }
    bool SelectKey(QString const& key) override { return items.contains(key); }
    void Clear() override { items.clear(); }
    // QMap hands its keys out in ascending order and prepending turns that round. As '<' sorts
    // before '>', factory keys are shown first here: ">/Paint/Twin.f1s" comes before
    // ">/City__Noir.f1s", and both come before "</Mine__Own.f1s".
    QStringList KeysInDisplayOrder() const override
    {
        QStringList keys;
        for (QString const& key : items.keys())
        {
            if (!hidden.contains(key))
                keys.prepend(key);
        }
        return keys;
    }
    void showAll() override { ++showAllCalls; }

    QMap<QString, Item> items;
    /// Keys a search or a view mode hides: not shown, so not in the display order.
    QSet<QString> hidden;
    int showAllCalls = 0;
};

// A file that is missing and a file that is empty both give an empty array, so a test that cares
// about the difference asks QFileInfo::exists as well.
QByteArray ReadBytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the missing folders, then replaces the file. The bytes are flushed when the QFile goes
// out of scope, so a catalogue made after this call reads the complete file. A failed assertion
// leaves only this helper; the calling test is marked as failed but runs on.
void WriteBytes(QString const& path, QByteArray const& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

/// A setting file with one language and, unless `mode` is 0, a medium.
void WriteSetting(QString const& path, QString const& category, QString const& name, int mode = FiOP,
                  QString const& description = QString())
{
    // Name, category and description go into the attributes as they are, without escaping. A
    // caller that wants a quote or a line break has to pass the entity itself, such as "&quot;" or
    // "&#10;".
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<setting set=\"Brushfold 4\" filter=\"Brushfold\" jzxml_version=\"1\">\n"
                      "    <languages>\n"
                      "        <lang locale=\"en_us\" name=\"" +
                      name.toUtf8() + "\" category=\"" + category.toUtf8() + "\" desc=\"" +
                      description.toUtf8() +
                      "\"/>\n"
                      "    </languages>\n"
                      "    <parameters>\n";
    // With mode 0 the parameter is left out altogether instead of being written as zero, so such a
    // file tests what the catalogue reports when the medium is absent.
    if (mode != 0)
        text += "        <param keyid=\"1181306191\">" + QByteArray::number(mode) + "</param>\n";
    text += "    </parameters>\n</setting>\n";
    WriteBytes(path, text);
}

/// Runs the event loop until the condition holds; false after the limit.
bool WaitFor(std::function<bool()> const& condition, int seconds = 30)
{
    // The condition is tested before the limit, so one that already holds succeeds without any
    // event being processed. Work queued for this thread gets its turn only inside the loop, which
    // is why a test cannot simply sleep until the catalogue is done.
    QDeadlineTimer const limit(seconds * 1000);
    while (!condition())
    {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::yieldCurrentThread();
    }
    return true;
}

// Gives each test its own temporary tree with three factory settings and an empty user folder, so
// an untouched catalogue has exactly three keys. Two of the files lie in "Paint" although their
// categories are "Portraits" and "Mine", which keeps folder and category apart in the
// expectations.
class Catalogue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testapp::EnsureApplication();
        // The setting files carry an "en_us" text and the expected manifest has the root element
        // "en-us", so the default locale is pinned here instead of being taken from the machine
        // that runs the tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(temp_.isValid());
        factory_ = temp_.filePath("factory/Brushfold");
        user_ = temp_.filePath("user/Brushfold");
        QDir().mkpath(factory_);
        QDir().mkpath(user_);
        WriteSetting(factory_ + "/City__Noir.f1s", "City", "Noir", FiIN, "Dark ink");
        WriteSetting(factory_ + "/Paint/Portrait.f1s", "Portraits", "Portrait", FiOP);
        WriteSetting(factory_ + "/Paint/Twin.f1s", "Mine", "Twin", FiOP);
    }

    void TearDown() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    std::unique_ptr<SettingsManager> Make()
    {
        // The factory path is captured by value, but the user path through a pointer to the
        // fixture's member. A test can therefore assign user_ later and the same manager gets the
        // new folder the next time it asks. The manager must not outlive the fixture.
        QString const factory = factory_;
        QString const* user = &user_;
        return std::make_unique<SettingsManager>([factory] { return factory; }, [user] { return *user; });
    }

    /// A catalogue that has written its manifest (and whose check, if any, has finished).
    void WriteManifest()
    {
        auto manager = Make();
        // When a manifest is already present, the check could still be judging it, so the scene is
        // attached, and the manifest written, only after the check has ended.
        ASSERT_TRUE(WaitFor([&] { return !manager->CheckRunning(); }));
        FakeScene scene;
        manager->SetScene(&scene);
        ASSERT_TRUE(QFileInfo::exists(user_ + "/manifest.xml"));
        // The scene is declared after the manager and is destroyed before it, so it is detached
        // first.
        manager->SetScene(nullptr);
    }

    QString Manifest() const { return user_ + "/manifest.xml"; }
    QString Favourites() const { return user_ + "/Fav.dat"; }

    QTemporaryDir temp_;
    QString factory_;
    QString user_;
};

// A key is one character for the tree, '>' for factory and '<' for user, followed by the path from
// that tree's root. The table shows that a recent setting has the '<' of the user tree but is not
// flagged as a user setting.
TEST_F(Catalogue, KeysAndKindsFollowTheFoldersTheFilesLieIn)
{
    WriteSetting(user_ + "/Mine__Own.f1s", "Mine", "Own", 0);
    WriteSetting(user_ + "/Recently Used/2026_01_01_00_00_00.f1s", "Recently Used", "r1");
    WriteSetting(user_ + "/Paint/Recently Used/2026_01_01_00_00_01.f1s", "Recently Used", "r2");
    WriteSetting(user_ + "/Recently Used/Deeper/d.f1s", "Mine", "Deeper");
    WriteSetting(user_ + "/recently used/lower.f1s", "Mine", "Lower");
    auto manager = Make();

    struct Case
    {
        char const* key;
        bool user;
        bool recent;
        int mode;
    };
    Case const cases[] = {
        {">/City__Noir.f1s", false, false, FiIN},
        {">/Paint/Portrait.f1s", false, false, FiOP},
        {"</Mine__Own.f1s", true, false, 0},
        {"</Recently Used/2026_01_01_00_00_00.f1s", false, true, FiOP},
        {"</Paint/Recently Used/2026_01_01_00_00_01.f1s", false, true, FiOP},
        // Only a folder whose own name is "Recently Used", in that case, holds recent settings.
        {"</Recently Used/Deeper/d.f1s", true, false, FiOP},
        {"</recently used/lower.f1s", true, false, FiOP},
    };
    for (Case const& c : cases)
    {
        std::shared_ptr<SettingEntry const> const entry = manager->Entry(c.key);
        // The assertion stops the test before a null entry is dereferenced in the lines below.
        ASSERT_TRUE(entry) << c.key;
        EXPECT_EQ(entry->user, c.user) << c.key;
        EXPECT_EQ(entry->recent, c.recent) << c.key;
        EXPECT_EQ(entry->filterMode, c.mode) << c.key;
    }
    // Three factory files and five user files make eight keys. The table has seven rows; the one
    // without a row is ">/Paint/Twin.f1s".
    EXPECT_EQ(manager->Keys().size(), int(std::size(cases)) + 1);
    EXPECT_EQ(manager->RecentCategoryName(), "Recently Used");
}

TEST_F(Catalogue, TheManifestIsWrittenOnceTheSceneArrivesInItsDisplayOrder)
{
    // The entities are decoded on reading and have to be written again as entities. A bare line
    // break inside an attribute would come back from an XML reader as a space, so the manifest
    // must keep it as "&#10;".
    WriteSetting(user_ + "/Mine__Own.f1s", "Mine", "Own &amp; &quot;quoted&quot;", FiWA,
                 "Line one&#10;Line two");
    WriteSetting(user_ + "/Recently Used/2026_01_01_00_00_00.f1s", "Recently Used", "r1", 0);
    auto manager = Make();
    // First start: both trees scanned, nothing written, nothing to check.
    EXPECT_EQ(manager->Keys().size(), 5);
    EXPECT_FALSE(manager->CheckRunning());
    EXPECT_FALSE(QFileInfo::exists(Manifest()));
    // Even an explicit request writes nothing while no scene is attached, since the display order
    // comes from the scene.
    manager->DumpSettingsInfo();
    EXPECT_FALSE(QFileInfo::exists(Manifest()));

    FakeScene scene;
    manager->SetScene(&scene);
    EXPECT_EQ(scene.items.size(), 5);
    EXPECT_EQ(scene.showAllCalls, 1);
    EXPECT_EQ(scene.items.value("</Mine__Own.f1s").data.value(ISettingsScene::kSettingIdTag),
              QVariant("</Mine__Own.f1s"));
    // The entries follow the fake scene's descending keys. The path has no '<' or '>', so the
    // flags must tell the tree: "r1" has user="NO" but recent="YES" and still belongs to the user
    // folder. The same goes for the key that the next start rebuilds from this line.
    QByteArray const expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<en-us>\n"
        "    <s cat=\"Mine\" set=\"Twin\" tooltip=\"\" user=\"NO\" recent=\"NO\" filterMode=\"" +
        QByteArray::number(FiOP) +
        "\" path=\"/Paint/Twin.f1s\"/>\n"
        "    <s cat=\"Portraits\" set=\"Portrait\" tooltip=\"\" user=\"NO\" recent=\"NO\" filterMode=\"" +
        QByteArray::number(FiOP) +
        "\" path=\"/Paint/Portrait.f1s\"/>\n"
        "    <s cat=\"City\" set=\"Noir\" tooltip=\"Dark ink\" user=\"NO\" recent=\"NO\" filterMode=\"" +
        QByteArray::number(FiIN) +
        "\" path=\"/City__Noir.f1s\"/>\n"
        "    <s cat=\"Recently Used\" set=\"r1\" tooltip=\"\" user=\"NO\" recent=\"YES\" filterMode=\"0\" "
        "path=\"/Recently Used/2026_01_01_00_00_00.f1s\"/>\n"
        "    <s cat=\"Mine\" set=\"Own &amp; &quot;quoted&quot;\" tooltip=\"Line one&#10;Line two\" "
        "user=\"YES\" "
        "recent=\"NO\" filterMode=\"" +
        QByteArray::number(FiWA) +
        "\" path=\"/Mine__Own.f1s\"/>\n"
        "</en-us>\n";
    EXPECT_EQ(ReadBytes(Manifest()).toStdString(), expected.toStdString());

    // The next start reads the manifest alone: a setting file changed behind its back is not read.
    WriteSetting(factory_ + "/City__Noir.f1s", "City", "Renamed", FiIN);
    auto next = Make();
    // The keys come back in the order of the manifest, which is the scene's order, and not sorted
    // by key.
    EXPECT_EQ(next->Keys(), scene.KeysInDisplayOrder());
    EXPECT_EQ(next->CategoryAndName(">/City__Noir.f1s"), qMakePair(QString("City"), QString("Noir")));
    // The check runs to its end and leaves the manifest valid: the set of files is the same, and a
    // changed name inside one of them does not count as a difference.
    EXPECT_TRUE(WaitFor([&] { return !next->CheckRunning(); }));
    EXPECT_FALSE(next->ManifestStale());
    EXPECT_TRUE(QFileInfo::exists(Manifest()));
}

TEST_F(Catalogue, SettingsHiddenByASearchStayInTheManifestAfterTheShownOnes)
{
    auto manager = Make();
    FakeScene scene;
    manager->SetScene(&scene);
    ASSERT_EQ(scene.items.size(), 3);
    // KeysInDisplayOrder now leaves this key out, so a manifest made from that list alone would
    // lose the setting. The catalogue has to add the settings that are not shown behind the shown
    // ones.
    scene.hidden = {">/Paint/Twin.f1s"}; // first in the display order when shown
    manager->DumpSettingsInfo();
    QByteArray const bytes = ReadBytes(Manifest());
    // The space in the pattern limits the count to setting elements; the root tag does not match
    // it.
    EXPECT_EQ(bytes.count("<s "), 3);
    // With nothing hidden, Twin would come before Noir in descending key order. If Twin were
    // missing, indexOf would give -1 and the comparison would fail as well.
    EXPECT_GT(bytes.indexOf("path=\"/Paint/Twin.f1s\""), bytes.indexOf("path=\"/City__Noir.f1s\""));

    // The next start finds every setting in the manifest and has no reason to scan.
    auto next = Make();
    EXPECT_EQ(next->Keys().size(), 3);
    EXPECT_TRUE(WaitFor([&] { return !next->CheckRunning(); }));
    EXPECT_FALSE(next->ManifestStale());
}

// Each row makes one change to a good manifest and then asks for the name of City__Noir. The file
// on disk now says "Renamed" while the manifest still says "Noir", so the answer tells which of
// the two was read.
TEST_F(Catalogue, AManifestThatCannotBeTrustedMakesARescan)
{
    WriteManifest();
    QByteArray const good = ReadBytes(Manifest());
    // Changed behind the manifest's back: only a scan sees the new name.
    WriteSetting(factory_ + "/City__Noir.f1s", "City", "Renamed", FiIN);
    QPair<QString, QString> const cached{"City", "Noir"};
    QPair<QString, QString> const scanned{"City", "Renamed"};

    struct Case
    {
        char const* what;
        char const* from;
        char const* to;
        bool rescan;
    };
    // An empty "from" leaves the manifest as written. The two rows with ".." still lead to the
    // existing City__Noir file, as the factory folder itself is called Brushfold, so testing
    // whether the file exists would not be enough to turn them down; the form of the path has to
    // be judged.
    Case const cases[] = {
        {"as written", "", "", false},
        {"another language", "en-us>", "de-de>", true},
        {"no category", " cat=\"City\"", "", true},
        {"no name", " set=\"Noir\"", "", true},
        {"empty path", "path=\"/City__Noir.f1s\"", "path=\"\"", true},
        {"path without its root's slash", "path=\"/City__Noir.f1s\"", "path=\"City__Noir.f1s\"", true},
        {"path out of its root", "path=\"/City__Noir.f1s\"", "path=\"/../Brushfold/City__Noir.f1s\"", true},
        {"path with a detour", "path=\"/City__Noir.f1s\"", "path=\"/Paint/../City__Noir.f1s\"", true},
        {"no setting file", "path=\"/City__Noir.f1s\"", "path=\"/City__Noir.txt\"", true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        QByteArray changed = good;
        if (*c.from)
        {
            // Should the manifest's format change, a pattern that no longer occurs fails here
            // instead of quietly testing an unchanged manifest. The replacement covers each
            // occurrence, so the language row alters the opening and closing tag together and the
            // XML stays well formed.
            ASSERT_TRUE(changed.contains(c.from));
            changed.replace(c.from, c.to);
        }
        WriteBytes(Manifest(), changed);
        auto manager = Make();
        EXPECT_EQ(manager->CategoryAndName(">/City__Noir.f1s"), c.rescan ? scanned : cached);
        EXPECT_EQ(manager->Keys().size(), 3);
        // The check has to end before the next row overwrites the manifest it may be reading.
        EXPECT_TRUE(WaitFor([&] { return !manager->CheckRunning(); }));
    }
}

TEST_F(Catalogue, FavouritesAreKeptInAscendingKeyOrderAndUnknownLinesDropped)
{
    WriteSetting(user_ + "/Mine__Own.f1s", "Mine", "Own");
    {
        auto manager = Make();
        FakeScene scene;
        manager->SetScene(&scene);
        // Twin is marked before Own, yet the file must list Own first, because '<' sorts before
        // '>'. Noir is marked and unmarked again and must leave no line behind.
        manager->SetFavourite(">/Paint/Twin.f1s", true);
        manager->SetFavourite("</Mine__Own.f1s", true);
        manager->SetFavourite(">/City__Noir.f1s", true);
        manager->SetFavourite(">/City__Noir.f1s", false);
        EXPECT_EQ(scene.items.value("</Mine__Own.f1s").data.value(ISettingsScene::kFavouriteTag),
                  QVariant(true));
        manager->WriteFavorites();
        EXPECT_EQ(ReadBytes(Favourites()), "</Mine__Own.f1s\n>/Paint/Twin.f1s\n");
        manager->SetScene(nullptr);
    }

    // A file of known keys only is read and left as it is.
    QDateTime const old = QDateTime::currentDateTimeUtc().addDays(-3);
    // Sets the file's time back by three days without touching its contents, as ReadWrite does not
    // truncate. A rewrite with the very same bytes would go unnoticed in a comparison of contents,
    // but it would bring the time back to the present.
    auto age = [&]
    {
        QFile file(Favourites());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    };
    age();
    {
        auto manager = Make();
        ASSERT_TRUE(WaitFor([&] { return !manager->CheckRunning(); }));
        EXPECT_TRUE(manager->Entry(">/Paint/Twin.f1s")->favourite);
        EXPECT_TRUE(manager->Entry("</Mine__Own.f1s")->favourite);
        EXPECT_FALSE(manager->Entry(">/City__Noir.f1s")->favourite);
        FakeScene scene;
        manager->SetScene(&scene);
        // The flag was read from the file before there was a scene, so attaching the scene has to
        // pass it on along with the item.
        EXPECT_EQ(scene.items.value(">/Paint/Twin.f1s").data.value(ISettingsScene::kFavouriteTag),
                  QVariant(true));
        manager->SetScene(nullptr);
    }
    // Set back once more after the block above attached a scene, so the time read next depends
    // only on what constructing a catalogue does.
    age();
    {
        auto manager = Make();
        // Compared in whole seconds, since a file system may store times more coarsely than
        // QDateTime holds them.
        EXPECT_EQ(QFileInfo(Favourites()).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    }

    // A line that names no catalogued setting (an empty one too) is dropped by a rewrite.
    WriteBytes(Favourites(), ">/Gone.f1s\n>/Paint/Twin.f1s\n\n");
    auto manager = Make();
    // The rewrite has happened by the time the constructor returns; neither a scene nor the event
    // loop is needed for it.
    EXPECT_EQ(ReadBytes(Favourites()), ">/Paint/Twin.f1s\n");
    EXPECT_TRUE(manager->Entry(">/Paint/Twin.f1s")->favourite);
}

TEST_F(Catalogue, AUserFileAddedWhileClosedArrivesThroughTheImportScanOnceTheSceneIsThere)
{
    WriteManifest();
    WriteSetting(user_ + "/Paint/Mine__New.f1s", "Mine", "New");
    auto manager = Make();
    ASSERT_TRUE(WaitFor([&] { return !manager->CheckRunning(); }));
    EXPECT_TRUE(manager->ImportScanPending());
    // A new user file leaves the manifest valid and only asks for an import scan. A new factory
    // file is treated differently: it makes the check drop the manifest, as the next test shows.
    EXPECT_FALSE(manager->ManifestStale());
    EXPECT_EQ(manager->Entry("</Paint/Mine__New.f1s"), nullptr) << "no scan without a scene";
    EXPECT_TRUE(QFileInfo::exists(Manifest()));

    FakeScene scene;
    manager->SetScene(&scene);
    EXPECT_FALSE(scene.items.contains("</Paint/Mine__New.f1s")) << "deferred out of the attaching call";
    // The scan runs from the event loop after SetScene has returned, so the item can appear only
    // while WaitFor processes events.
    EXPECT_TRUE(WaitFor([&] { return scene.items.contains("</Paint/Mine__New.f1s"); }));
    EXPECT_FALSE(manager->ImportScanPending());
    // The import also writes the manifest again, so the next start finds the new file there.
    EXPECT_TRUE(ReadBytes(Manifest()).contains("path=\"/Paint/Mine__New.f1s\""));
    manager->SetScene(nullptr);
}

// Each row spoils a good manifest or the files it describes before a catalogue starts on it. After
// the check the catalogue must match the folders, although no scene is ever attached to it.
TEST_F(Catalogue, TheCheckDropsAManifestThatNoLongerMatchesAndTheCatalogueIsRebuilt)
{
    struct Case
    {
        char const* what;
        std::function<void(QString const& factory, QString const& manifest)> change;
        char const* present;
        char const* absent;
    };
    Case const cases[] = {
        {"a new factory file",
         [](QString const& factory, QString const&)
         { WriteSetting(factory + "/Paint/Added.f1s", "Portraits", "Added"); },
         ">/Paint/Added.f1s", ""},
        {"a catalogued file gone",
         [](QString const& factory, QString const&) { QFile::remove(factory + "/Paint/Twin.f1s"); },
         ">/City__Noir.f1s", ">/Paint/Twin.f1s"},
        {"an empty manifest", [](QString const&, QString const& manifest) { WriteBytes(manifest, ""); },
         ">/Paint/Twin.f1s", ""},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Needed in each round, because the round before ended with the manifest gone. With no
        // manifest present this call scans the folders, which the end of the loop has put back to
        // the original files.
        WriteManifest();
        c.change(factory_, Manifest());
        auto manager = Make();
        // In the row with the removed file, City__Noir is known from the old manifest already, so
        // the wait ends as soon as the check is over. The rebuild must therefore be complete by
        // the time CheckRunning turns false, or the absent key below would still be found.
        EXPECT_TRUE(WaitFor([&] { return !manager->CheckRunning() && manager->Entry(c.present); }));
        if (*c.absent)
        {
            EXPECT_EQ(manager->Entry(c.absent), nullptr);
        }
        EXPECT_FALSE(manager->ManifestStale());
        EXPECT_FALSE(QFileInfo::exists(Manifest())) << "nothing is written before the scene is attached";
        EXPECT_FALSE(manager->CheckRunning()) << "a rebuild starts no further check";
        // Undoes the changes of the rows whichever one ran. Rewriting Twin where it still exists
        // gives the same file, and removing Added where it does not exist does nothing.
        WriteSetting(factory_ + "/Paint/Twin.f1s", "Mine", "Twin", FiOP);
        QFile::remove(factory_ + "/Paint/Added.f1s");
    }
}

TEST_F(Catalogue, ACatalogueGoingAwayStopsItsCheck)
{
    // Thirty more files give the check more to walk through, so it is likelier to be still at work
    // when its catalogue is destroyed.
    for (int i = 0; i < 30; ++i)
        WriteSetting(factory_ + QString("/Many/%1.f1s").arg(i), "Many", QString::number(i));
    WriteManifest();
    for (int i = 0; i < 5; ++i)
    {
        // The manager goes out of scope at the end of the pass, right after its check was seen
        // running. There is nothing to compare afterwards: the test passes if the destructor
        // neither hangs nor crashes.
        auto manager = Make();
        EXPECT_TRUE(manager->CheckRunning());
    }
}

TEST_F(Catalogue, AMovedUserFolderReplacesUserAndRecentItemsOnly)
{
    WriteSetting(user_ + "/Mine__Old.f1s", "Mine", "Old");
    WriteSetting(user_ + "/Recently Used/2026_01_01_00_00_00.f1s", "Recently Used", "r1");
    auto manager = Make();
    FakeScene scene;
    manager->SetScene(&scene);
    manager->SetFavourite(">/City__Noir.f1s", true);
    ASSERT_TRUE(scene.items.contains("</Mine__Old.f1s"));

    // Changing the member alone has no effect on the catalogue; it takes up the new folder in
    // ReloadUserSettings. The old files stay on disk, so their keys must go because the folder is
    // no longer used, not because the files are missing.
    user_ = temp_.filePath("moved/Brushfold");
    WriteSetting(user_ + "/Mine__New.f1s", "Mine", "New");
    manager->ReloadUserSettings();
    EXPECT_EQ(manager->UserFolder(), user_);
    QStringList const shown = scene.items.keys();
    // items.keys() is ascending, so the one user key stands before the three factory keys. The old
    // user setting and the recent one are both gone.
    EXPECT_EQ(shown, (QStringList{"</Mine__New.f1s", ">/City__Noir.f1s", ">/Paint/Portrait.f1s",
                                  ">/Paint/Twin.f1s"}));
    EXPECT_EQ(manager->Keys().size(), 4);
    EXPECT_TRUE(manager->Entry(">/City__Noir.f1s")->favourite);
    EXPECT_EQ(scene.items.value(">/City__Noir.f1s").data.value(ISettingsScene::kFavouriteTag),
              QVariant(true));
    // The catalogue's files now live in the new folder.
    EXPECT_TRUE(ReadBytes(user_ + "/manifest.xml").contains("/Mine__New.f1s"));
    manager->SetScene(nullptr);
}

TEST_F(Catalogue, FindSettingKeyWalksTheKeysInAscendingOrderByKind)
{
    {
        // With two empty folder names the catalogue has no entries, and both lookups answer with
        // empty strings. A null QString equals an empty one, so these comparisons do not tell the
        // two apart.
        SettingsManager empty([] { return QString(); }, [] { return QString(); });
        EXPECT_EQ(empty.FindSettingKey("City", "Noir", false), QString());
        EXPECT_EQ(empty.CategoryAndName(">/City__Noir.f1s"), qMakePair(QString(), QString()));
    }
    WriteSetting(user_ + "/Mine__Twin.f1s", "Mine", "Twin");
    auto manager = Make();
    // The last argument asks for a user setting or for one that is not. The same category and name
    // exist in both trees, so only the kind decides between them.
    EXPECT_EQ(manager->FindSettingKey("Mine", "Twin", true), "</Mine__Twin.f1s");
    EXPECT_EQ(manager->FindSettingKey("Mine", "Twin", false), ">/Paint/Twin.f1s");
    // Although it is added with both flags set, the entry counts as recent and not as a user
    // setting, so it is found with false. Its '<' key sorts before ">/Paint/Twin.f1s", and the
    // first match in ascending order wins.
    manager->AddEntry("Mine", "Twin", "/Recently Used/x.f1s", QString(), true, true, 0);
    EXPECT_EQ(manager->FindSettingKey("Mine", "Twin", false), "</Recently Used/x.f1s");
    EXPECT_EQ(manager->FindSettingKey("Mine", "twin", false), QString());
    // Noir exists only as a factory setting, so asking for a user setting finds nothing instead of
    // falling back to the other kind.
    EXPECT_EQ(manager->FindSettingKey("City", "Noir", true), QString());
    EXPECT_EQ(manager->CategoryAndName("</Mine__Twin.f1s"), qMakePair(QString("Mine"), QString("Twin")));
    EXPECT_EQ(manager->CategoryAndName("<nothing"), qMakePair(QString(), QString()));
}

TEST_F(Catalogue, FilePathForKeyServesOtherThreadsWhileTheCatalogueChanges)
{
    auto manager = Make();
    // This entry is left alone while others come and go, so each lookup of it must give the full
    // path, whatever the GUI thread is doing at that moment.
    QString const steady = ">/City__Noir.f1s";
    QString const steadyPath = factory_ + "/City__Noir.f1s";
    std::atomic<bool> stop{false};
    std::atomic<int> faults{0};
    std::atomic<long> lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
    {
        readers.emplace_back(
            [&, t]
            {
                while (!stop)
                {
                    if (manager->FilePathForKey(steady) != steadyPath)
                        ++faults;
                    // The shared counter walks the readers through the same fifty keys that the
                    // loop below adds and removes.
                    QString const key = QString("</Churn/%1.f1s").arg(lookups % 50);
                    QString const path = manager->FilePathForKey(key);
                    // Such a key may be present or not at the time of the call, so an empty path
                    // is a valid answer. Any other answer must be the whole path: the user folder
                    // followed by the key without its '<'. The test does not change user_ while
                    // the readers use it.
                    if (!path.isEmpty() && path != user_ + key.mid(1))
                        ++faults;
                    ++lookups;
                    (void)t;
                }
            });
    }
    for (int round = 0; round < 4000; ++round)
    {
        QString const relPath = QString("/Churn/%1.f1s").arg(round % 50);
        // Each hundred rounds add fifty entries and then remove the same fifty: round 107 adds
        // "/Churn/7.f1s" and round 157 removes it. The last round, 3999, removes number 49, so no
        // churn entry is left at the end.
        if (round % 100 < 50)
            manager->AddEntry("Churn", QString::number(round), relPath, QString(), true, false, 0);
        else
            manager->RemoveEntry(SettingsManager::MakeKey(relPath, true, false), false);
    }
    // The loop may finish before the readers have done much, so the test waits for a fair number
    // of lookups. This has to be an EXPECT: an ASSERT would return here and destroy joinable
    // threads, which ends the program.
    EXPECT_TRUE(WaitFor([&] { return lookups > 1000; }));
    stop = true;
    // The readers use the manager and the counters by reference, so they must be joined before the
    // test returns.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(manager->FilePathForKey("</Churn/nothing.f1s"), QString());
    EXPECT_EQ(manager->Entry("</Churn/nothing.f1s"), nullptr) << "a lookup never inserts";
}

} // namespace
