/*
 * Turns a preset reference into its text form and back, finds its setting file below one of two
 * settings roots, and reads the display name from it. The roots come from provider functions that
 * must be installed before any file can be found. The name is loaded on demand, so the query
 * methods may read a file and change the entry. Assign and MakeCustom remember what the entry was
 * before it became Custom.
 */
#include "render/presets/PresetEntry.h"

#include "render/parameters/ParameterMap.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingPaths.h"
#include "render/settings/SettingsManager.h"

#include <QCoreApplication>
#include <QTextStream>
#include <atomic>

namespace
{

// Written once at start-up by the filter facade; read wherever an entry looks for its file.
std::atomic<PresetEntry::RootProvider> g_factoryRoot{nullptr};
std::atomic<PresetEntry::RootProvider> g_userRoot{nullptr};

// Both tables are indexed by Kind and must keep the enum's order. The words lack the trailing
// blank because stream extraction stops at white space.
char const* const kPrefixes[] = {"Factory: ", "User: ", "Custom_Factory: ", "Custom: "};
char const* const kKindWords[] = {"Factory:", "User:", "Custom_Factory:", "Custom:"};

// Guards the table lookup: kind is a plain integer and can hold values outside the enum.
bool IsKnownKind(int32_t kind)
{
    return kind >= PresetEntry::Factory && kind <= PresetEntry::Custom;
}

} // namespace

void PresetEntry::SetSettingsRoots(RootProvider factoryRoot, RootProvider userRoot)
{
    g_factoryRoot.store(factoryRoot);
    g_userRoot.store(userRoot);
}

QString PresetEntry::CustomText()
{
    return QCoreApplication::translate("PresetEntry", "Custom");
}

PresetEntry::PresetEntry(int32_t kind_, QString const& folder_, QString const& fileBaseName_)
    : kind(kind_), previousKind(kind_), fileBaseName(SettingsManager::EscapeFileName(fileBaseName_)),
      folder(folder_)
{
}

QString PresetEntry::DisplayText() const
{
    if (!IsKnownKind(kind))
        return fileBaseName;
    return QLatin1String(kPrefixes[kind]) + fileBaseName;
}

// For example, "User: Oil  Soft" gives kind User and file base name "Oil Soft", the double blank
// being reduced to one. With a known first word, previousKind and savedName keep their old values.
void PresetEntry::FromDisplayText(QString const& folder_, QString const& text)
{
    kind = Factory;
    name.clear();
    fileBaseName.clear();
    category.clear();
    folder = folder_;
    if (text.isEmpty())
        return;

    QString source = text;
    QTextStream stream(&source, QIODevice::ReadOnly);
    QString first;
    stream >> first;
    int matched = -1;
    for (int k = 0; k < 4; ++k)
    {
        if (first == QLatin1String(kKindWords[k]))
        {
            matched = k;
            break;
        }
    }
    if (matched < 0)
    {
        previousKind = Factory;
        savedName.clear();
        kind = Custom;
        name = CustomText();
        category.clear();
        fileBaseName = QStringLiteral("Custom");
        return;
    }
    kind = matched;
    // Words come one at a time with their white space skipped; white space after the last word
    // yields one more, empty, word and so a single trailing blank.
    QString base;
    stream >> base;
    while (!stream.atEnd())
    {
        QString word;
        stream >> word;
        base += QLatin1Char(' ') + word;
    }
    fileBaseName = base;
    LoadFromFile();
}

// The fallback name is set first, so each early return leaves a usable entry. It also stops
// EnsureNameLoaded from trying the file again after a failed load.
void PresetEntry::LoadFromFile()
{
    name = CustomText();
    category.clear();
    QString const path = FilePath();
    if (path.isEmpty())
        return;
    // The parameters are dropped; reading them only tests that the file is a readable setting
    // before its name is used.
    ParameterMap parameters;
    if (!SettingFileXml::ReadParametersFromFile(path, parameters))
        return;
    QString fileName, fileCategory, description;
    if (!SettingFileXml::ReadInfoFromFile(path, folder, fileName, fileCategory, description))
        return;
    name = fileName;
    category = fileCategory;
}

QString PresetEntry::FilePath() const
{
    RootProvider provider = nullptr;
    if (kind == Factory || kind == Custom_Factory)
        provider = g_factoryRoot.load();
    else if (kind == User || kind == Custom)
        provider = g_userRoot.load();
    if (!provider)
        return QString();
    QString const root = provider();
    // Without a root the path would start at the file system's root.
    if (root.isEmpty())
        return QString();
    // Folder and file base name are checked one at a time as they are joined, and the finished
    // path is checked once more against the root.
    QString const groupFolder = ChildPath(root, folder);
    if (groupFolder.isEmpty())
        return QString();
    QString const path = ChildPath(groupFolder, fileBaseName + QStringLiteral(".f1s"));
    if (path.isEmpty() || !IsPathInsideFolder(path, root))
        return QString();
    return path;
}

void PresetEntry::EnsureNameLoaded()
{
    if (name.isEmpty())
        LoadFromFile();
}

// A Factory or User entry whose file could not be read also counts as custom, because LoadFromFile
// leaves the fallback name.
bool PresetEntry::IsCustom()
{
    if (kind == Custom_Factory || kind == Custom)
        return true;
    EnsureNameLoaded();
    return name == CustomText();
}

// A Custom_Factory entry named "Soft" shows as "Soft*", while the bare "Custom" gets no asterisk.
QString PresetEntry::ComboText()
{
    EnsureNameLoaded();
    if (IsCustom() && name != CustomText())
        return name + QLatin1Char('*');
    return name;
}

QString PresetEntry::MenuText()
{
    EnsureNameLoaded();
    if (IsCustom())
        return QCoreApplication::translate("PresetEntry", "%1 (*modified)").arg(name);
    return name;
}

void PresetEntry::Assign(int32_t kind_, QString const& name_, QString const& category_,
                         QString const& fileBaseName_)
{
    // Must run before the fields are overwritten. Going from Custom to Custom keeps the earlier
    // record.
    if (kind_ == Custom && kind != Custom)
    {
        previousKind = kind;
        savedName = name;
    }
    kind = kind_;
    name = name_;
    category = category_;
    fileBaseName = SettingsManager::EscapeFileName(fileBaseName_);
}

void PresetEntry::MakeCustom(QString const& name_)
{
    // Repeated changes keep the first record: Factory "Soft" made custom as "A" and then as "B"
    // still has savedName "Soft". The name is taken as it stands, so it is empty if it was never
    // loaded.
    if (kind != Custom)
    {
        previousKind = kind;
        savedName = name;
    }
    kind = Custom;
    name = name_;
}
