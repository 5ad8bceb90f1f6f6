/*
 * Turns the authored tables and the parameter registry into a list of setting files and writes
 * that list below a root folder. BuildTree works in memory: it makes the presets of each group
 * first, since the complete settings copy values out of them, then lists the preset files and
 * after them the settings. WriteTree is a separate step, so an error in the tables shows up before
 * the disk is touched. Both stop at the first problem and return false with a message in the error
 * argument, and the file list may then be incomplete.
 */
#include "tools/factory-settings/FactoryTree.h"

#include "render/filter/Brushfold.h"
#include "render/parameters/ParameterIds.h"
#include "render/parameters/ParameterRegistry.h"
#include "render/parameters/ProductParameters.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "tools/factory-settings/FactoryTable.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>
#include <algorithm>

using namespace ParamId;

namespace factory
{

namespace
{

// The controls of each medium's detail-mask effect group.
QVector<int> EffectKeys(int medium)
{
    // The lists differ by medium, and PresetKeys narrows them further to what the registry saves.
    // A medium without a case gets an empty list, so its effect presets would carry texts but no
    // values.
    switch (medium)
    {
    case FiOP:
        return {BEsi, BEpr, BEbt, BEbl, BEcv, BEbs};
    case FiPA:
        return {BEsi, BEpr, BEbt, BEbl, BEcv, BEbs};
    case FiIM:
        return {BEsi, BEpr, BEcu, BEbl, BEco, BEcv, BEbs};
    case FiWA:
        return {BEsi, BEpr, BEco, BEbl, BEcv, BEbs};
    case FiPO:
        return {BEsi, BEpr, BEco, BEbt, BEbl, BEcv};
    case FiPS:
        return {BEsi, BEpr, BEcu, BEco, BEbt, BEbl, BEbs, BEsd};
    case FiCP:
        return {BEsi, BEpr, BEcu, BEco, BEbt, BEcv, BEsd};
    case FiIN:
        return {BEsi, BEco, BEpr, BEbl, BEbs, BEsd};
    case FiCO:
        return {BEsi, BEpr, BEco, BEbt, BEbs};
    case FiST:
        return {BEco, BEsi, BEps, BEbt, BEcu};
    default:
        return {};
    }
}

QVariantMap English(QString const& text)
{
    // Texts are stored as a map from language to string, here with a single language.
    QVariantMap map;
    map.insert(QStringLiteral("en-us"), text);
    return map;
}

void SetTexts(ParameterMap& map, QString const& name, QString const& category, QString const& description)
{
    SetParameter(map, SEls, English(name));
    SetParameter(map, SElc, English(category));
    SetParameter(map, SEld, English(description));
}

// Spells an id as four characters in quotes for the error messages, highest byte first: 0x41424344
// becomes 'ABCD'.
QString IdText(int id)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += QChar(static_cast<char>((id >> shift) & 0xff));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

/// The authored value typed as the registry types the id; false when the id is not registered
/// or an int lies outside its registered range.
bool TypedValue(ParameterRegistry const& registry, Value const& v, QVariant& out, QString& error)
{
    // A type of 0 means that the registry does not know the id.
    int const type = registry.GetType(v.id);
    if (type == 0)
    {
        error = QStringLiteral("%1 is not registered").arg(IdText(v.id));
        return false;
    }
    // The conversion replaces the int or string by the registered type, so that 0 for a bool id
    // becomes false. It fails when a text cannot be read as the type, for instance a colour text
    // given to an int id.
    out = v.text ? QVariant(QString::fromUtf8(v.text)) : QVariant(v.number);
    if (!out.convert(type))
    {
        error = QStringLiteral("%1 cannot hold the value given").arg(IdText(v.id));
        return false;
    }
    // Clamping serves as the range test: a value that clamping would change lies outside. With a
    // range of 0 to 100, 120 would clamp to 100 and be refused instead of being altered silently.
    if (type == QMetaType::Int && registry.ClampToRange(v.id, out.toInt()) != out.toInt())
    {
        error = QStringLiteral("%1 = %2 lies outside its range").arg(IdText(v.id)).arg(out.toInt());
        return false;
    }
    return true;
}

struct BuiltPreset
{
    QString name;
    ParameterMap values; ///< the group's keys only
};

/// A preset's values: the registered defaults of `keys`, then the authored values, each of
/// which must be one of `allowed`.
bool MakePreset(ParameterRegistry const& registry, QVector<int> const& keys, QVector<int> const& allowed,
                std::vector<Value> const& authored, bool skipForeign, ParameterMap& out, QString& error)
{
    // The two key lists differ on purpose: keys get a default, while allowed also admits keys that
    // have none, such as BEbs. Defaults go in first so that authored values replace them.
    out.clear();
    for (int id : keys)
        SetParameter(out, id, registry.GetDefault(id));
    for (Value const& v : authored)
    {
        if (!allowed.contains(v.id))
        {
            // Set for the presets shared by all effect groups, where a key missing from one medium
            // is expected. For a group's own presets it is an error.
            if (skipForeign)
                continue;
            error = QStringLiteral("%1 is no key of the group").arg(IdText(v.id));
            return false;
        }
        QVariant value;
        if (!TypedValue(registry, v, value, error))
            return false;
        SetParameter(out, v.id, value);
    }
    return true;
}

} // namespace

QString MediumWord(int medium)
{
    // The filter's own words, which name the media in the settings catalogue too.
    static Brushfold const filter;
    QString const word = filter.GetModeName(medium);
    // A mode name equal to the filter's own name counts as no medium. The empty result is what
    // BuildTree reports as an unknown medium.
    return word == filter.GetFilterName() ? QString() : word;
}

QVector<PresetGroup> PresetGroups()
{
    // The media are split between Colors and Tone, which both use CObb and COcb, so that a medium
    // belongs to only one of them.
    QVector<int> const all = ProductMediumIds();
    QVector<int> colourMedia;
    for (int medium : all)
        if (medium != FiIN && medium != FiPS)
            colourMedia.append(medium);
    QVector<PresetGroup> groups = {
        {QStringLiteral("Lighting"), PRli, {Brgh, Shrp, Drct, INcl, Clr_}, all, QStringLiteral("Default")},
        {QStringLiteral("Vignette"), PRvi, {BKva, BKvs, BKvf, BKda, BKvc}, all, QStringLiteral("None")},
        {QStringLiteral("Canvas"), PRca, {CVpa, CVcs, CVpt, CVct, CVpr}, all, QStringLiteral("Default")},
        {QStringLiteral("Colors"), PRco, {CObb, COcb, COsb, COwa}, colourMedia, QStringLiteral("Default")},
        {QStringLiteral("Tone"),
         PRto,
         {CObb, COcb, PSau, PSrc, PSgc, PSbc},
         {FiIN, FiPS},
         QStringLiteral("Default")},
        {QStringLiteral("Stylize-Pen"),
         BEpe,
         {STnl, STpw, STec, PTst, STss, STpa},
         {FiST},
         QStringLiteral("Default")},
    };
    // The effect groups all share the preset key BEse, so that key alone does not identify a
    // group; the medium must be compared too.
    for (int medium : all)
        groups.append({MediumWord(medium) + QStringLiteral("-LayerEffect"),
                       BEse,
                       EffectKeys(medium),
                       {medium},
                       QStringLiteral("Detail")});
    return groups;
}

QVector<int> PresetKeys(PresetGroup const& group, ParameterRegistry const& registry)
{
    QVector<int> keys;
    for (int id : group.keys)
    {
        // One preset file serves all media of its group, so a key that even one of them does not
        // save is left out for the whole group.
        bool const everywhere = std::all_of(group.media.begin(), group.media.end(),
                                            [&](int medium) { return registry.IsSavedForMode(id, medium); });
        if (everywhere && !keys.contains(id))
            keys.append(id);
    }
    return keys;
}

QVector<int> DefaultPresetKeys(PresetGroup const& group, ParameterRegistry const& registry)
{
    // Only the defaults lose BEbs. PresetKeys still returns it, so an authored preset may set it.
    QVector<int> keys = PresetKeys(group, registry);
    // The brush-style lists offer 0 to 3; the registered -20 is no item of any of them.
    keys.removeAll(BEbs);
    return keys;
}

// The text a complete setting stores under a group's preset key, for example "Factory: Evening
// Sun".
QString FactoryReference(QString const& presetName)
{
    return QStringLiteral("Factory: ") + presetName;
}

QStringList TreeFolders()
{
    // Lists every folder that BuildTree puts files in, with the complete settings' folder first.
    // WriteTree clears old files by this list, so a new kind of folder must be added here as well.
    QStringList folders{SettingFileXml::CurrentFilterName()};
    for (PresetGroup const& group : PresetGroups())
        folders.append(group.folder);
    return folders;
}

bool BuildTree(ParameterRegistry const& registry, QVector<TreeFile>& files, QString& error)
{
    files.clear();
    QVector<PresetGroup> const groups = PresetGroups();
    // Per group folder, its presets by name.
    QMap<QString, QMap<QString, ParameterMap>> presets;
    QSet<int> groupKeys;

    for (PresetGroup const& group : groups)
    {
        // Takes the unfiltered keys, so a setting may not write a group's key even if PresetKeys
        // drops it.
        for (int id : group.keys)
            groupKeys.insert(id);
        QVector<int> const keys = PresetKeys(group, registry);
        ParameterMap values;
        // The default preset is stored before the authored ones, which lets the duplicate check
        // below catch an authored preset that reuses its name.
        if (!MakePreset(registry, DefaultPresetKeys(group, registry), keys, {}, false, values, error))
            return false;
        presets[group.folder].insert(group.defaultName, values);
        bool const effect = group.presetKey == BEse;
        auto add = [&](QString const& name, std::vector<Value> const& authored, bool skipForeign)
        {
            if (presets[group.folder].contains(name))
            {
                error = QStringLiteral("%1 has two presets named %2").arg(group.folder, name);
                return false;
            }
            ParameterMap map;
            if (!MakePreset(registry, effect ? DefaultPresetKeys(group, registry) : keys, keys, authored,
                            skipForeign, map, error))
            {
                error = group.folder + QStringLiteral(" / ") + name + QStringLiteral(": ") + error;
                return false;
            }
            presets[group.folder].insert(name, map);
            return true;
        };
        for (AuthoredPreset const& p : AuthoredPresets())
            if (group.folder == QLatin1String(p.folder) && !add(QString::fromUtf8(p.name), p.values, false))
                return false;
        if (effect)
            for (AuthoredEffectPreset const& p : AuthoredEffectPresets())
                if (!add(QString::fromUtf8(p.name), p.values, true))
                    return false;
    }
    // The loop above starts from the groups and would pass over a preset whose folder matches none
    // of them. This check turns a misspelt folder into an error.
    for (AuthoredPreset const& p : AuthoredPresets())
    {
        if (!presets.contains(QLatin1String(p.folder)))
        {
            error = QStringLiteral("no preset group %1").arg(QLatin1String(p.folder));
            return false;
        }
    }

    // The presets' files, with the descriptions of the table.
    QMap<QString, QString> descriptions;
    // Keyed by folder and name, because a name such as "Fine Detail" occurs in many folders.
    // Default presets have no entry here and get an empty description.
    for (AuthoredPreset const& p : AuthoredPresets())
        descriptions.insert(QLatin1String(p.folder) + QLatin1Char('/') + QString::fromUtf8(p.name),
                            QString::fromUtf8(p.description));
    for (PresetGroup const& group : groups)
    {
        for (AuthoredEffectPreset const& p : AuthoredEffectPresets())
            if (group.presetKey == BEse)
                descriptions.insert(group.folder + QLatin1Char('/') + QString::fromUtf8(p.name),
                                    QString::fromUtf8(p.description));
        auto const& byName = presets[group.folder];
        // The map is sorted by name, so the files come out in the same order on each run.
        for (auto it = byName.constBegin(); it != byName.constEnd(); ++it)
        {
            TreeFile file;
            file.relativePath =
                group.folder + QLatin1Char('/') + SettingsManager::SettingFileName(QString(), it.key());
            file.filterName = group.folder;
            file.parameters = it.value();
            SetTexts(file.parameters, it.key(), QString(),
                     descriptions.value(group.folder + QLatin1Char('/') + it.key()));
            files.append(file);
        }
    }

    // The complete settings: the neutral one, then the table's.
    QString const filterName = SettingFileXml::CurrentFilterName();
    // Compares file names and not the category and name themselves, since two settings with one
    // file name would overwrite each other.
    QSet<QString> fileNames;
    auto addSetting = [&](AuthoredSetting const& s)
    {
        QString const category = QString::fromUtf8(s.category);
        QString const name = QString::fromUtf8(s.name);
        QString const where = category + QStringLiteral(" | ") + name + QStringLiteral(": ");
        if (MediumWord(s.medium).isEmpty())
        {
            error = where + QStringLiteral("unknown medium");
            return false;
        }
        QString const fileName = SettingsManager::SettingFileName(category, name);
        if (fileNames.contains(fileName))
        {
            error = where + QStringLiteral("the name is taken in its category");
            return false;
        }
        fileNames.insert(fileName);
        ParameterMap map;
        // The defaults must come first: the medium and everything after it replace entries of this
        // full set.
        SetDefaultParameters(map, registry);
        SetParameter(map, FiMO, s.medium);
        for (Value const& v : s.values)
        {
            // Group keys have to come from a named preset; a value written here could contradict
            // the preset the setting refers to. FiMO is refused because the row's medium field
            // sets it.
            if (groupKeys.contains(v.id) || v.id == FiMO)
            {
                error =
                    where + QStringLiteral("%1 belongs to a preset group; name a preset").arg(IdText(v.id));
                return false;
            }
            QVariant value;
            if (!TypedValue(registry, v, value, error))
            {
                error = where + error;
                return false;
            }
            SetParameter(map, v.id, value);
        }
        for (PresetChoice const& choice : s.presets)
        {
            QString const presetName = QString::fromUtf8(choice.name);
            // Looks for the group by key and medium together. Asking for PRco on a FiIN row finds
            // nothing, as Colors does not serve that medium.
            auto const group =
                std::find_if(groups.begin(), groups.end(),
                             [&](PresetGroup const& g)
                             { return g.presetKey == choice.presetKey && g.media.contains(s.medium); });
            if (group == groups.end() || !presets[group->folder].contains(presetName))
            {
                error =
                    where + QStringLiteral("no preset %1 for %2").arg(presetName, IdText(choice.presetKey));
                return false;
            }
            ParameterMap const& values = presets[group->folder][presetName];
            // The preset's values are copied into the setting beside the reference to it. Evening
            // Sun, for example, brings Brgh 45, Shrp 40, Drct 20 and INcl 58, and PRli then holds
            // the reference.
            for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                SetParameter(map, it.key(), it.value());
            SetParameter(map, choice.presetKey, FactoryReference(presetName));
        }
        TreeFile file;
        file.relativePath = filterName + QLatin1Char('/') + fileName;
        file.filterName = filterName;
        file.parameters = map;
        SetTexts(file.parameters, name, category, QString::fromUtf8(s.description));
        files.append(file);
        return true;
    };
    // Added before the table's rows, so it heads the settings and no row can take its category and
    // name.
    AuthoredSetting const neutral{
        FiOP, "Default", "Factory Default", "The registered defaults of every control", {}, {}};
    if (!addSetting(neutral))
        return false;
    for (AuthoredSetting const& s : AuthoredSettings())
        if (!addSetting(s))
            return false;
    return true;
}

bool WriteTree(QString const& root, QVector<TreeFile> const& files, QString& error)
{
    QDir const base(root);
    for (QString const& folder : TreeFolders())
    {
        QDir const dir(base.filePath(folder));
        if (!dir.exists())
            continue;
        // Removes earlier setting files first, so that a renamed or dropped setting does not
        // linger beside the new ones. Files with other extensions stay. The list is read in full
        // before the first removal.
        for (QString const& stale : dir.entryList({QStringLiteral("*.f1s")}, QDir::Files))
        {
            if (!QFile::remove(dir.filePath(stale)))
            {
                error = QStringLiteral("cannot remove %1").arg(dir.filePath(stale));
                return false;
            }
        }
    }
    for (TreeFile const& file : files)
    {
        QString const path = base.filePath(file.relativePath);
        // A failure here leaves the old files gone and the new ones written only up to this point;
        // running WriteTree again starts over.
        if (!SettingFileXml::WriteToFile(path, file.parameters, file.filterName))
        {
            error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    return true;
}

} // namespace factory
