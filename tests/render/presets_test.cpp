/*
 * Checks how a preset entry turns into text and back, how it finds and reads its setting file, and
 * what it remembers when it becomes custom. The tests run on two settings roots in a fresh
 * temporary folder, which the entries reach through two registered functions that return
 * file-level strings. SetUp has to fill those strings and register the functions before a test
 * builds an entry, and TearDown unregisters them. Tests that need a preset write the file first
 * and then let FromDisplayText load it, so path building, file reading and the choice of language
 * are exercised together.
 */
#include "render/parameters/ParameterIds.h"
#include "render/presets/PresetEntry.h"
#include "render/settings/SettingFileXml.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

using namespace ParamId;

// The roots live outside the fixture because they are handed over as the addresses of free
// functions, which cannot reach a fixture's members.
QString g_factoryRoot;
QString g_userRoot;
// Reads the string anew at each call, so a test can change a root without registering the
// functions again.
QString FactoryRoot()
{
    return g_factoryRoot;
}
QString UserRoot()
{
    return g_userRoot;
}

// Two settings roots in a temporary folder, each with the group folder "Colors".
class Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works below an
        // invalid folder.
        ASSERT_TRUE(dir_.isValid());
        g_factoryRoot = dir_.filePath(QStringLiteral("factory"));
        g_userRoot = dir_.filePath(QStringLiteral("user"));
        PresetEntry::SetSettingsRoots(&FactoryRoot, &UserRoot);
        // A default-built QLocale is a copy of the current default, so it must be taken before the
        // next line replaces that default. The fixed locale makes the "en-us" texts the expected
        // ones on any machine.
        previousLocale_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        // Roots and default locale are set through static calls and outlive the fixture, so both
        // are put back before the temporary folder goes.
        PresetEntry::SetSettingsRoots(nullptr, nullptr);
        QLocale::setDefault(previousLocale_);
    }

    // A group preset file named and categorised in English and German.
    static void WritePreset(QString const& path, QString const& name,
                            QString const& filter = QStringLiteral("Colors"))
    {
        ParameterMap map;
        // The German text differs only by its ending, so a test can tell which language was read:
        // "Golden Sunset" becomes "Golden Sunset (de)".
        map.insert(SEls, QVariantMap{{QStringLiteral("en-us"), name},
                                     {QStringLiteral("de-de"), name + QStringLiteral(" (de)")}});
        map.insert(SElc, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Warm")}});
        // A failed ASSERT leaves only this helper; the calling test goes on and fails later for
        // want of the file. The fixture creates no group folder, so the write also needs
        // WriteToFile to make missing parents.
        ASSERT_TRUE(SettingFileXml::WriteToFile(path, map, filter));
    }

    QString FactoryFile(QString const& base) const
    {
        // Spelled out by hand so that it checks PresetEntry's own path building independently:
        // "Sunset" gives "Colors/Sunset.f1s" below the root. The base name must be passed in its
        // escaped form.
        return g_factoryRoot + QStringLiteral("/Colors/") + base + QStringLiteral(".f1s");
    }
    QString UserFile(QString const& base) const
    {
        return g_userRoot + QStringLiteral("/Colors/") + base + QStringLiteral(".f1s");
    }

    QTemporaryDir dir_;
    QLocale previousLocale_;
};

TEST_F(Presets, TextForms)
{
    EXPECT_EQ(PresetEntry().DisplayText(), QStringLiteral("Custom: Custom"));
    struct Case
    {
        int32_t kind;
        char const* text;
    };
    // The text is the kind's prefix, a colon, a blank and the base name. The kind is a plain
    // integer, so the last row can pass 7, which has no prefix and leaves the bare name.
    Case const cases[] = {
        {PresetEntry::Factory, "Factory: Sun"},
        {PresetEntry::User, "User: Sun"},
        {PresetEntry::Custom_Factory, "Custom_Factory: Sun"},
        {PresetEntry::Custom, "Custom: Sun"},
        {7, "Sun"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PresetEntry(c.kind, QStringLiteral("Colors"), QStringLiteral("Sun")).DisplayText(),
                  QString::fromLatin1(c.text));
    }
    // Built from a name, the file base name is escaped.
    EXPECT_EQ(
        PresetEntry(PresetEntry::User, QStringLiteral("Colors"), QStringLiteral("a/b:c  d")).fileBaseName,
        QStringLiteral("a-5-b-2-c_d"));
}

TEST_F(Presets, FromDisplayTextReadsKindAndFileBaseName)
{
    struct Case
    {
        char const* name;
        char const* text;
        int32_t kind;
        char const* fileBaseName;
    };
    // Each run of white space shrinks to one blank, also at the end, while leading white space is
    // dropped: "User: Warm Glow \t " gives "Warm Glow " with one blank left. Text without a known
    // prefix is not taken as a file name at all; the base name becomes "Custom".
    Case const cases[] = {
        {"empty text is a factory entry without file", "", PresetEntry::Factory, ""},
        {"factory preset", "Factory: Sunset", PresetEntry::Factory, "Sunset"},
        {"double blank between words becomes one", "User: Warm  Glow", PresetEntry::User, "Warm Glow"},
        {"trailing white space leaves one blank", "User: Warm Glow \t ", PresetEntry::User, "Warm Glow "},
        {"leading white space is skipped", "  Custom_Factory: Sunset", PresetEntry::Custom_Factory, "Sunset"},
        {"prefix alone", "Custom:", PresetEntry::Custom, ""},
        {"unknown first word gives the custom entry", "Sunset", PresetEntry::Custom, "Custom"},
        {"prefixes are case-sensitive", "factory: Sunset", PresetEntry::Custom, "Custom"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        PresetEntry entry;
        entry.FromDisplayText(QStringLiteral("Colors"), QString::fromUtf8(c.text));
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.fileBaseName, QString::fromUtf8(c.fileBaseName));
        EXPECT_EQ(entry.folder, QStringLiteral("Colors"));
        // No file exists, so every entry reads as custom (an empty text loads its name lazily).
        EXPECT_TRUE(entry.IsCustom());
        EXPECT_EQ(entry.name, PresetEntry::CustomText());
    }

    // Text without a prefix must also wipe the record of an earlier preset, or the old saved name
    // would stay attached to an unrelated entry.
    PresetEntry unknown;
    unknown.Assign(PresetEntry::User, QStringLiteral("Old"), QString(), QStringLiteral("Old"));
    unknown.savedName = QStringLiteral("remembered");
    unknown.FromDisplayText(QStringLiteral("Colors"), QStringLiteral("bare name"));
    EXPECT_EQ(unknown.previousKind, PresetEntry::Factory);
    EXPECT_TRUE(unknown.savedName.isEmpty());
}

TEST_F(Presets, DisplayTextRoundTrips)
{
    char const* const bases[] = {"Sunset", "Warm Glow", "Mixed: chars?", "trailing ", "Porträt"};
    // Steps through the integer values, so it relies on Factory being the lowest kind and Custom
    // the highest. A kind added after Custom would not be covered.
    for (int32_t kind = PresetEntry::Factory; kind <= PresetEntry::Custom; ++kind)
    {
        for (char const* base : bases)
        {
            SCOPED_TRACE(base);
            // The constructor escapes the base name, so the results are compared with the original
            // entry and not with the raw text in the list.
            PresetEntry const original(kind, QStringLiteral("Colors"), QString::fromUtf8(base));
            PresetEntry read;
            read.FromDisplayText(QStringLiteral("Colors"), original.DisplayText());
            EXPECT_EQ(read.kind, original.kind);
            EXPECT_EQ(read.fileBaseName, original.fileBaseName);
            EXPECT_EQ(read.DisplayText(), original.DisplayText());
        }
    }
}

TEST_F(Presets, NameAndCategoryComeFromTheFile)
{
    WritePreset(FactoryFile(QStringLiteral("Sunset")), QStringLiteral("Golden Sunset"));
    PresetEntry entry;
    // A text with a prefix loads the file at once, so the preset has to be on disk before this
    // call.
    entry.FromDisplayText(QStringLiteral("Colors"), QStringLiteral("Factory: Sunset"));
    EXPECT_EQ(entry.FilePath(), FactoryFile(QStringLiteral("Sunset")));
    EXPECT_EQ(entry.name, QStringLiteral("Golden Sunset"));
    EXPECT_EQ(entry.category, QStringLiteral("Warm"));
    EXPECT_FALSE(entry.IsCustom());
    EXPECT_EQ(entry.ComboText(), QStringLiteral("Golden Sunset"));
    EXPECT_EQ(entry.MenuText(), QStringLiteral("Golden Sunset"));

    // The name is a field filled on loading; changing the locale alone leaves it as it was until
    // LoadFromFile picks the text again.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    entry.LoadFromFile();
    EXPECT_EQ(entry.name, QStringLiteral("Golden Sunset (de)"));

    // Made custom, it keeps its file base name and so now points into the user folder.
    entry.MakeCustom(QStringLiteral("My Sunset"));
    EXPECT_EQ(entry.kind, PresetEntry::Custom);
    EXPECT_EQ(entry.previousKind, PresetEntry::Factory);
    EXPECT_EQ(entry.savedName, QStringLiteral("Golden Sunset (de)"));
    EXPECT_EQ(entry.fileBaseName, QStringLiteral("Sunset"));
    EXPECT_EQ(entry.FilePath(), UserFile(QStringLiteral("Sunset")));
    EXPECT_EQ(entry.ComboText(), QStringLiteral("My Sunset*"));
    EXPECT_EQ(entry.MenuText(), QStringLiteral("My Sunset (*modified)"));
}

TEST_F(Presets, UnreadableFilesLeaveTheEntryCustom)
{
    struct Case
    {
        char const* name;
        QString filter;
        QByteArray bytes; // written instead when not empty
    };
    // The first row is a well-formed file whose filter does not match the group "Colors"; the
    // second leaves the filter unused because its bytes are written directly.
    Case const cases[] = {
        {"another group's preset", QStringLiteral("Tone"), QByteArray()},
        {"not a setting at all", QString(), QByteArray("not xml")},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        QString const path = UserFile(QStringLiteral("Odd"));
        // Both rows share one path, so the file of the row before must not be left to be read by
        // mistake.
        QFile::remove(path);
        if (c.bytes.isEmpty())
        {
            WritePreset(path, QStringLiteral("Odd One"), c.filter);
        }
        else
        {
            // QFile creates no folders, so the group folder has to be made first.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The bytes may still be buffered here; the file object closes at the end of this
            // block and so flushes them before the entry reads the file.
            file.write(c.bytes);
        }
        PresetEntry entry;
        entry.FromDisplayText(QStringLiteral("Colors"), QStringLiteral("User: Odd"));
        EXPECT_EQ(entry.name, PresetEntry::CustomText());
        EXPECT_TRUE(entry.IsCustom());
        EXPECT_EQ(entry.ComboText(), PresetEntry::CustomText());
    }
}

TEST_F(Presets, ReferencesFromFilesNeverLeaveTheirSettingsFolder)
{
    // A valid preset of the same group lies just outside the factory root.
    WritePreset(dir_.filePath(QStringLiteral("secret.f1s")), QStringLiteral("Outside"));
    WritePreset(dir_.filePath(QStringLiteral("factory/secret.f1s")), QStringLiteral("Outside"));
    struct Case
    {
        char const* name;
        QString folder;
        QString text;
    };
    // The climbing rows point at files that really exist: from "Colors", "../../secret" reaches
    // the copy beside the factory root and "../secret" the copy inside it. If such a path were
    // accepted, the name would read "Outside" instead of the custom text.
    Case const cases[] = {
        {"climbing out of the group and the root", QStringLiteral("Colors"),
         QStringLiteral("Factory: ../../secret")},
        {"climbing out of the group", QStringLiteral("Colors"), QStringLiteral("Factory: ../secret")},
        {"absolute file base name", QStringLiteral("Colors"),
         QStringLiteral("Factory: ") + dir_.filePath(QStringLiteral("secret"))},
        {"group folder that climbs", QStringLiteral(".."), QStringLiteral("Factory: secret")},
        {"group folder with a separator", QStringLiteral("x/../.."), QStringLiteral("Factory: secret")},
        {"file base name with a NUL", QStringLiteral("Colors"), QStringLiteral("Factory: a") + QChar(0)},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        PresetEntry entry;
        entry.FromDisplayText(c.folder, c.text);
        EXPECT_TRUE(entry.FilePath().isEmpty());
        EXPECT_EQ(entry.name, PresetEntry::CustomText());
    }

    // Without a settings root there is no file either, rather than a path at the file system's root.
    g_userRoot.clear();
    PresetEntry entry(PresetEntry::User, QStringLiteral("Colors"), QStringLiteral("Sun"));
    EXPECT_TRUE(entry.FilePath().isEmpty());
    PresetEntry::SetSettingsRoots(nullptr, nullptr);
    EXPECT_TRUE(PresetEntry(PresetEntry::Factory, QStringLiteral("Colors"), QStringLiteral("Sun"))
                    .FilePath()
                    .isEmpty());
    EXPECT_TRUE(PresetEntry(9, QStringLiteral("Colors"), QStringLiteral("Sun")).FilePath().isEmpty());
}

TEST_F(Presets, AssignAndMakeCustomRecordWhereTheEntryCameFrom)
{
    PresetEntry entry(PresetEntry::Factory, QStringLiteral("Colors"), QStringLiteral("Sunset"));
    // Set by hand so that the saved name checked later can be told apart from the base name
    // "Sunset".
    entry.name = QStringLiteral("Golden Sunset");

    // Factory to Custom_Factory records nothing.
    entry.Assign(PresetEntry::Custom_Factory, QStringLiteral("Golden Sunset"), QStringLiteral("Warm"),
                 QStringLiteral("Sunset"));
    EXPECT_EQ(entry.previousKind, PresetEntry::Factory);
    EXPECT_TRUE(entry.savedName.isEmpty());

    // Leaving Custom_Factory for Custom is the step that records: the old kind and the old name
    // are kept, and the new base name is escaped, "New/Name" to "New-5-Name".
    entry.Assign(PresetEntry::Custom, QStringLiteral("Changed"), QString(), QStringLiteral("New/Name"));
    EXPECT_EQ(entry.kind, PresetEntry::Custom);
    EXPECT_EQ(entry.previousKind, PresetEntry::Custom_Factory);
    EXPECT_EQ(entry.savedName, QStringLiteral("Golden Sunset"));
    EXPECT_EQ(entry.fileBaseName, QStringLiteral("New-5-Name"));

    // Already custom: nothing more is recorded.
    entry.Assign(PresetEntry::Custom, QStringLiteral("Again"), QString(), QStringLiteral("x"));
    // Repeated edits must not overwrite the record, or it would hold "Changed" instead of the
    // preset the user started from. MakeCustom replaces the name but leaves the base name "x"
    // alone.
    entry.MakeCustom(QStringLiteral("Once more"));
    EXPECT_EQ(entry.previousKind, PresetEntry::Custom_Factory);
    EXPECT_EQ(entry.savedName, QStringLiteral("Golden Sunset"));
    EXPECT_EQ(entry.name, QStringLiteral("Once more"));
    EXPECT_EQ(entry.fileBaseName, QStringLiteral("x"));
}

} // namespace
