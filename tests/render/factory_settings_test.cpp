// The factory settings tree as the build writes it into its data folder: the generator writes
// the same bytes on every run, every file reads with its filter name and holds values in range, the complete
// settings load by name and hold every id their medium saves, the registered default presets hold exactly the
// registered defaults (so nothing shows "Custom" on a fresh start), and a setting that names a group preset
// holds that preset's values.

#include "render/filter/Brushfold.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tests/support/FakeHostAdapter.h"
#include "tests/support/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace ParamId;

namespace
{

// Turns an id back into readable text for failure messages. An id packs four characters into one
// int with the first in the highest byte: 0x41424344 gives 0x41, 0x42, 0x43, 0x44 at shifts 24,
// 16, 8 and 0, so "ABCD".
QString IdText(int id)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(static_cast<char>((id >> shift) & 0xff));
    return text;
}

QString Describe(QString const& file, int id)
{
    return file + QStringLiteral(" '") + IdText(id) + QStringLiteral("'");
}

/// A preset group as the parameter panel builds it: its folder, its preset key, the ids of its
/// controls, the media that show it and the preset that the key's registered default names.
struct Group
{
    // Also the filter name that the files in this folder must carry.
    QString folder;
    int presetKey;
    // The ids a preset may hold, not the ones it must hold: a file can leave out some of them.
    std::vector<int> keys;
    std::vector<int> media;
    // Without the "Factory: " prefix of references and without the ".f1s" of the file name.
    QString defaultName;
};

// Builds the table that the tree checks walk: six fixed groups and one layer-effect group for each
// of the ten media. The table is built anew on each call.
std::vector<Group> Groups()
{
    std::vector<int> all;
    std::vector<int> colour;
    for (int medium : ProductMediumIds())
    {
        all.push_back(medium);
        // Ink and pencil sketch get "Tone" in place of "Colors". Both groups hold CObb and COcb,
        // so a medium in both would have two presets claiming the same value.
        if (medium != FiIN && medium != FiPS)
            colour.push_back(medium);
    }
    std::vector<Group> groups = {
        {"Lighting", PRli, {Brgh, Shrp, Drct, INcl, Clr_}, all, "Default"},
        {"Vignette", PRvi, {BKva, BKvs, BKvf, BKda, BKvc}, all, "None"},
        {"Canvas", PRca, {CVpa, CVcs, CVpt, CVct, CVpr}, all, "Default"},
        {"Colors", PRco, {CObb, COcb, COsb, COwa}, colour, "Default"},
        {"Tone", PRto, {CObb, COcb, PSau, PSrc, PSgc, PSbc}, {FiIN, FiPS}, "Default"},
        {"Stylize-Pen", BEpe, {STnl, STpw, STec, PTst, STss, STpa}, {FiST}, "Default"},
    };
    struct Effect
    {
        int medium;
        char const* word;
        std::vector<int> keys;
    };
    // The controls differ by medium, so each one has its own row, although all rows end up under
    // the same preset key.
    std::vector<Effect> const effects = {
        {FiCO, "Comics", {BEsi, BEpr, BEco, BEbt, BEbs}},
        {FiCP, "ColorPencil", {BEsi, BEpr, BEcu, BEco, BEbt, BEcv, BEsd}},
        {FiIM, "Impasto", {BEsi, BEpr, BEcu, BEbl, BEco, BEcv, BEbs}},
        {FiIN, "Ink", {BEsi, BEco, BEpr, BEbl, BEbs, BEsd}},
        {FiOP, "Paint", {BEsi, BEpr, BEbt, BEbl, BEcv, BEbs}},
        {FiPA, "Pastel", {BEsi, BEpr, BEbt, BEbl, BEcv, BEbs}},
        {FiPO, "Pointillism", {BEsi, BEpr, BEco, BEbt, BEbl, BEcv}},
        {FiPS, "PencilSketch", {BEsi, BEpr, BEcu, BEco, BEbt, BEbl, BEbs, BEsd}},
        {FiST, "Stylize", {BEco, BEsi, BEps, BEbt, BEcu}},
        {FiWA, "Watercolor", {BEsi, BEpr, BEco, BEbl, BEcv, BEbs}},
    };
    // FiCO becomes the folder "Comics-LayerEffect". Since all ten groups share BEse, its single
    // registered default has to fit each of them, which is why every folder needs a preset named
    // "Detail".
    for (Effect const& e : effects)
        groups.push_back({QString::fromLatin1(e.word) + "-LayerEffect", BEse, e.keys, {e.medium}, "Detail"});
    return groups;
}

// The name, category and description of a setting, each as plain text and as a map by language. A
// map read from a file can hold them beside the controls, so checks on controls skip them.
bool IsTextId(int id)
{
    return id == SEls || id == SElc || id == SEld || id == SEna || id == SEca || id == SEde;
}

bool Contains(std::vector<int> const& ids, int id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

/// Every ".f1s" file of the tree's folders below the root, by path relative to it, with its bytes.
std::map<QString, QByteArray> TreeBytes(QString const& root)
{
    std::map<QString, QByteArray> files;
    // The complete settings are in no group, so their folder is added by hand. Files in folders
    // outside this list are not compared.
    QStringList folders{"Brushfold"};
    for (Group const& g : Groups())
        folders << g.folder;
    for (QString const& folder : folders)
    {
        QDir const dir(QDir(root).filePath(folder));
        for (QString const& name : dir.entryList({"*.f1s"}, QDir::Files))
        {
            // The key is the path relative to the root, so trees in two different places can be
            // compared directly. A file that cannot be opened gets no entry and shows up as a
            // difference if the other tree has it.
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                files[folder + "/" + name] = file.readAll();
        }
    }
    return files;
}

// The tests share the process-wide parameter registry, which is filled once for the suite, and the
// tree on disk, which they only read.
class FactorySettingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testapp::EnsureApplication();
        // Shown names follow the current language, so a fixed locale keeps the results the same on
        // every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Called for its effect on the registry; the returned filter is dropped at once and the
        // registered parameters stay.
        CreateBrushfoldFilter(0); // the product's parameters
    }

    static ParameterRegistry const& Registry() { return ParameterRegistry::Instance(); }
    /// The tree that the build wrote.
    static QString Root() { return QStringLiteral(BRUSHFOLD_FACTORY_SETTINGS_DIR); }

    /// The parameters of a file of the tree as a reader gets them.
    static ParameterMap Read(QString const& path)
    {
        ParameterMap map;
        // An ASSERT cannot be used in a function that returns a value, so after a failed read the
        // test goes on with whatever the map holds.
        EXPECT_TRUE(SettingFileXml::ReadParametersFromFile(path, map)) << path.toStdString();
        return map;
    }

    /// The complete settings, by path.
    static QStringList CompleteSettings()
    {
        // Sorted by name, so failures come in the same order on each run. A missing folder gives
        // an empty list, and loops over it would then check nothing; the count per medium in the
        // folder test catches that.
        QStringList paths;
        QDir const dir(QDir(Root()).filePath("Brushfold"));
        for (QString const& name : dir.entryList({"*.f1s"}, QDir::Files, QDir::Name))
            paths << dir.filePath(name);
        return paths;
    }

    /// Runs the generator into the folder; its exit code.
    static int Generate(QString const& folder)
    {
        QProcess generator;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces any inherited value, in the child's environment only. In a build with the
        // address sanitizer, a leak report at exit would otherwise turn a good run into a failing
        // exit code.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        generator.setProcessEnvironment(environment);
        generator.start(QStringLiteral(BRUSHFOLD_FACTORY_SETTINGS_GENERATOR), {"--output", folder});
        // Waits up to five minutes. The call also returns false when the program could not be
        // started, so both cases end as -1.
        if (!generator.waitForFinished(300000))
            return -1;
        // After a crash the exit code means nothing, so a crash counts as -1 as well. Callers need
        // only compare with 0.
        return generator.exitStatus() == QProcess::NormalExit ? generator.exitCode() : -1;
    }
};

TEST_F(FactorySettingsTest, TheGeneratorWritesTheSameBytesOnEveryRunAndDropsStalePresets)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // Left over from an earlier table: a preset that is gone, beside a file of another kind.
    QDir(other.path()).mkpath("Lighting");
    // Empty files are enough, because the generator is expected to tell them apart by name: the
    // ".f1s" file must go and the text file must stay.
    for (char const* name : {"Lighting/Retired.f1s", "Lighting/notes.txt"})
    {
        QFile file(other.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Without a finished second tree the comparisons below would say nothing, so the test stops
    // here.
    ASSERT_EQ(Generate(other.path()), 0);

    EXPECT_FALSE(QFile::exists(other.filePath("Lighting/Retired.f1s")));
    EXPECT_TRUE(QFile::exists(other.filePath("Lighting/notes.txt")));
    auto const built = TreeBytes(Root());
    // Guards the comparison below: two empty maps would be equal too.
    EXPECT_GT(built.size(), 100u);
    // Compares inside EXPECT_TRUE, because EXPECT_EQ would print the bytes of both trees on a
    // failure.
    EXPECT_TRUE(built == TreeBytes(other.path())) << "a second run writes other bytes";
}

TEST_F(FactorySettingsTest, TheTreeHoldsTheFoldersAndNamesThatReadersLookFor)
{
    std::map<int, int> perMedium;
    for (QString const& path : CompleteSettings())
        ++perMedium[GetIntParameter(Read(path), FiMO)];
    // Each medium needs three settings and FiOP one more: four files give 4 - 1 = 3 and pass,
    // three give 2 and fail. A medium without files reads as 0 through operator[] and fails too,
    // rather than being passed over.
    for (int medium : ProductMediumIds())
        EXPECT_GE(perMedium[medium] - (medium == FiOP ? 1 : 0), 3) << IdText(medium).toStdString();

    // The file name comes from the settings manager's own function, so this checks the tree
    // against the names the program would look for.
    for (auto const& [category, name] :
         {std::pair<char const*, char const*>{"Default", "Factory Default"}, {"Portraits", "Soft"}})
        EXPECT_TRUE(QFile::exists(QDir(Root()).filePath(QStringLiteral("Brushfold/") +
                                                        SettingsManager::SettingFileName(category, name))))
            << category << " | " << name;
    // CompleteSettings lists files of this one folder only, so a setting in a subfolder would
    // escape the other tests.
    EXPECT_TRUE(
        QDir(QDir(Root()).filePath("Brushfold")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        << "the complete settings lie flat in the filter's folder";

    for (Group const& group : Groups())
    {
        QDir const folder(QDir(Root()).filePath(group.folder));
        EXPECT_GE(folder.entryList({"*.f1s"}, QDir::Files).size(), 3) << group.folder.toStdString();
        EXPECT_TRUE(folder.exists(group.defaultName + ".f1s")) << group.folder.toStdString();
    }
    // No preset group reads the background folders or "Paint".
    for (char const* name : {"Paint", "Paint-Background", "Comics-Background"})
        EXPECT_FALSE(QDir(QDir(Root()).filePath(name)).exists()) << name;
}

TEST_F(FactorySettingsTest, EveryFileReadsWithItsFilterAndHoldsValuesInRange)
{
    ParameterRegistry const& registry = Registry();
    // Complete settings are paired with the product's filter name and presets with their folder's
    // name, since a file is read against the filter it belongs to.
    std::vector<std::pair<QString, QString>> files; // path, filter name
    for (QString const& path : CompleteSettings())
        files.emplace_back(path, "Brushfold");
    for (Group const& group : Groups())
    {
        QDir const dir(QDir(Root()).filePath(group.folder));
        for (QString const& name : dir.entryList({"*.f1s"}, QDir::Files))
            files.emplace_back(dir.filePath(name), group.folder);
    }
    for (auto const& [path, filterName] : files)
    {
        QString name, category, description;
        EXPECT_TRUE(SettingFileXml::ReadInfoFromFile(path, filterName, name, category, description))
            << path.toStdString();
        EXPECT_FALSE(name.isEmpty()) << path.toStdString();
        ParameterMap const map = Read(path);
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        {
            // Only whole numbers are checked for range. Texts, flags and ids the registry does not
            // know have another type and are skipped.
            if (registry.GetType(it.key()) != QMetaType::Int)
                continue;
            int const v = it.value().toInt();
            // Clamping leaves a value within its range unchanged, so any difference means the file
            // holds a value outside it.
            EXPECT_EQ(registry.ClampToRange(it.key(), v), v) << Describe(path, it.key()).toStdString();
        }
    }
}

TEST_F(FactorySettingsTest, EveryCompleteSettingLoadsByNameAndHoldsWhatItsMediumSaves)
{
    // Kept for the end of the test. A null array means the variable was not set, which is
    // different from set but empty.
    QByteArray const previous = qgetenv("BRUSHFOLD_APP_DATA");
    // Makes the built tree the program's data folder, so loading by name has to find the files
    // there.
    qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(Root()));
    QTemporaryDir user;
    testapp::ClearSettings();
    // Written after the clearing, which would otherwise remove it. The temporary folder keeps
    // settings of the person running the test out of the lookup.
    QSettings().setValue("User Folder", user.path());
    testhost::FakeHostAdapter host;
    IGeneralFilter* facade = CreateGeneralFilter(&host, 0);
    ASSERT_NE(facade, nullptr);

    ParameterRegistry const& registry = Registry();
    for (QString const& path : CompleteSettings())
    {
        ParameterMap const map = Read(path);
        int const medium = GetIntParameter(map, FiMO);
        // Goes from the registry to the file, so it finds ids that are missing from a file but
        // does not report extra ones.
        for (auto it = registry.Entries().constBegin(); it != registry.Entries().constEnd(); ++it)
        {
            int const id = it.key();
            // The texts travel in the languages block; the two flags are never written to files.
            bool const written = !IsTextId(id) && id != SEmo && id != SEus;
            if (written && registry.IsSavedForMode(id, medium))
            {
                EXPECT_TRUE(map.contains(id)) << Describe(path, id).toStdString();
            }
        }

        QString const category = GetStringParameter(map, SEca);
        QString const name = GetStringParameter(map, SEna);
        // The previous file may have had the same medium. With 0 in place, the medium check after
        // the load can pass only if the load really wrote it.
        SetParameter(GeneralFilterInstance->currentParameters, FiMO, 0);
        ASSERT_EQ(GeneralFilterInstance->LoadNamedSetting(true, category, name), 0)
            << (category + " | " + name).toStdString();
        EXPECT_EQ(GetIntParameter(GeneralFilterInstance->currentParameters, FiMO), medium);
        EXPECT_EQ(GetIntParameter(GeneralFilterInstance->currentParameters, PTbs),
                  GetIntParameter(map, PTbs));
    }

    // The facade goes first, while the preferences and the data folder it worked with are still in
    // place.
    DestroyGeneralFilter(facade);
    testapp::ClearSettings();
    if (previous.isNull())
        qunsetenv("BRUSHFOLD_APP_DATA");
    else
        qputenv("BRUSHFOLD_APP_DATA", previous);
}

TEST_F(FactorySettingsTest, DefaultPresetsHoldTheRegisteredDefaultsOfKeysEveryMediumSaves)
{
    ParameterRegistry const& registry = Registry();
    for (Group const& group : Groups())
    {
        QString const file = group.folder + "/" + group.defaultName + ".f1s";
        // The preset key's registered default names this preset.
        EXPECT_EQ(registry.GetDefault(group.presetKey).toString(), "Factory: " + group.defaultName)
            << file.toStdString();
        ParameterMap const map = Read(QDir(Root()).filePath(file));
        int keys = 0;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        {
            int const id = it.key();
            if (IsTextId(id))
                continue;
            ++keys;
            // A preset may change only its own group's controls; any other id would alter a part
            // of the setting that the group does not show.
            EXPECT_TRUE(Contains(group.keys, id)) << Describe(file, id).toStdString();
            // Compared as text, so the same value counts as equal even if file and registry hold
            // it in different types: an int 5 matches the text "5".
            EXPECT_EQ(it.value().toString(), registry.GetDefault(id).toString())
                << Describe(file, id).toStdString();
            // Every medium that shows the group must save the id, or a setting of that medium
            // would lose a value the preset had set.
            for (int medium : group.media)
                EXPECT_TRUE(registry.IsSavedForMode(id, medium)) << Describe(file, id).toStdString();
        }
        EXPECT_GT(keys, 0) << file.toStdString();
        // Needs a check of its own, because BEbs is among the keys of several layer-effect groups
        // and the check against the group's keys would let it through.
        EXPECT_FALSE(map.contains(BEbs)) << file.toStdString() << ": -20 is no item of the brush style list";
    }
    // BEpr is in the key list of the comics group, yet the file must leave it out: the list is an
    // upper limit, and what the medium saves decides.
    ParameterMap const comics = Read(QDir(Root()).filePath("Comics-LayerEffect/Detail.f1s"));
    EXPECT_FALSE(comics.contains(BEpr)) << "Comics saves no photorealism";
    EXPECT_TRUE(comics.contains(BEsi));
}

TEST_F(FactorySettingsTest, ASettingThatNamesAGroupPresetHoldsThatPresetsValues)
{
    // Both counters guard against a pass without content: one counts the compared values, the
    // other the references to a preset that is not the group's default.
    int checked = 0;
    int nonDefault = 0;
    for (QString const& path : CompleteSettings())
    {
        ParameterMap const setting = Read(path);
        int const medium = GetIntParameter(setting, FiMO);
        for (Group const& group : Groups())
        {
            if (!Contains(group.media, medium))
                continue;
            ASSERT_TRUE(setting.contains(group.presetKey)) << Describe(path, group.presetKey).toStdString();
            QString const reference = GetStringParameter(setting, group.presetKey);
            ASSERT_TRUE(reference.startsWith("Factory: ")) << reference.toStdString();
            nonDefault += reference != "Factory: " + group.defaultName ? 1 : 0;
            // The prefix "Factory: " is nine characters long, so "Factory: Detail" gives "Detail"
            // and, for comics, the file "Comics-LayerEffect/Detail.f1s".
            QString const presetFile = QDir(Root()).filePath(group.folder + "/" + reference.mid(9) + ".f1s");
            ASSERT_TRUE(QFile::exists(presetFile))
                << path.toStdString() << " names " << reference.toStdString();
            ParameterMap const preset = Read(presetFile);
            for (int id : group.keys)
            {
                // An id that the preset leaves out says nothing about the setting, so the setting
                // may hold any value for it.
                if (!preset.contains(id))
                    continue;
                EXPECT_EQ(GetStringParameter(setting, id), GetStringParameter(preset, id))
                    << Describe(path, id).toStdString() << " against " << group.folder.toStdString() << "/"
                    << reference.toStdString();
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0);
    // If nearly all settings named default presets, the comparison would hardly go beyond the
    // registered defaults.
    EXPECT_GT(nonDefault, 10) << "the settings make use of the groups' presets";
}

} // namespace
