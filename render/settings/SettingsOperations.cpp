// The operations on one setting of the catalogue (favourite, delete, save as the user's own,
// edit, export) and saving the current parameters as a user or recent setting. Each keeps the
// files, the catalogue with its manifest and the browser's scene in step, and none of them lets
// a failure cost the user a setting: a file is replaced or removed only after its successor is
// safely written.

#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <mutex>
#include <shared_mutex>

using namespace ParamId;

namespace
{

// The newest time-stamped recent settings a folder keeps before a new one is written.
constexpr int kRecentKept = 11;

// SaveCurrent names recent files with this pattern and PruneRecentSettings parses the names back
// with it. A file whose name no longer parses is deleted there, so a change of pattern would cost
// the existing history.
QString const kTimeStampFormat = QStringLiteral("yyyy_MM_dd_hh_mm_ss");
QString const kSettingSuffix = QStringLiteral(".f1s");
// The description that leaves the locale's description entry alone.
QString const kKeepDescription = QStringLiteral("emptydesc");
// Below "FilterDialog"/<filter name>.
QString const kExportFolder = QStringLiteral("Export Folder");

// Goes through memory rather than QFile::copy, which refuses a target that already exists. False
// means the target is as it was before the call.
bool CopyFile(QString const& from, QString const& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // readAll() has no failure result of its own: after a read error it returns what it got so
    // far. Without the check of error() below, a truncated copy would pass as complete.
    QByteArray const bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return false;
    // Whatever is at the target stays until the copy is complete.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    // A short write, or -1 on error, fails the comparison, so commit() is not reached and
    // QSaveFile discards its temporary file when it goes out of scope.
    return target.write(bytes) == bytes.size() && target.commit();
}

QString FilterName()
{
    return GeneralFilterInstance ? GeneralFilterInstance->GetFilterName() : QString();
}

// Canonical paths resolve links and "..", so two spellings of one file compare equal. They are
// empty for a file that does not exist, hence the test: two missing files must not count as the
// same one.
bool SameFile(QString const& a, QString const& b)
{
    QString const canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

// Fills the three slots with versions that work on the real disk. The operations below change
// setting files through the same three calls on files_, not through QFile directly.
SettingFileOperations SettingFileOperations::Disk()
{
    SettingFileOperations operations;
    // QFile::remove is overloaded (a static and a member version), so the lambda picks the one
    // that takes a path.
    operations.remove = [](QString const& path) { return QFile::remove(path); };
    operations.write = &SettingFileXml::WriteToFile;
    operations.copy = &CopyFile;
    return operations;
}

// ---- helpers ----

void SettingsManager::CountUsage(char const* event)
{
    if (dialogs_)
        dialogs_->CountUsage(QString::fromLatin1(event));
}

void SettingsManager::ShowMessage(ISettingsDialogs::MessageKind kind, QString const& text)
{
    if (dialogs_)
        dialogs_->Show(kind, text);
}

// True means the write may go ahead: either nothing exists at the path or the user agreed to lose
// what is there.
bool SettingsManager::ConfirmReplace(QString const& path, QString const& name)
{
    if (!QFileInfo::exists(path))
        return true;
    // Without dialogs nobody can agree, so an existing file is left alone and the save is refused.
    return dialogs_ &&
           dialogs_->Ask(
               tr(" '%1' already exists. Would you like to replace it? This operation cannot be undone")
                   .arg(name));
}

// Gives an empty string when there is no facade, filter or user root, and callers must stop on
// that. They append the file name with no separator between, so they rely on the folder ending in
// one.
QString SettingsManager::NewSettingFolder(int mode, bool recent)
{
    GeneralFilter* const facade = GeneralFilterInstance;
    QString const root = facade && facade->filter ? facade->GetUserSettingsFolder() : QString();
    // Without a user folder the path would start at the file system's root.
    if (root.isEmpty())
        return QString();
    return SettingFolderPath(root, facade->filter->GetFilterName(), facade->filter->GetModeName(mode),
                             recent);
}

// Returns the key of the new entry, or an empty string when the file lies outside the catalogue's
// user folder. Callers treat the empty key as "saved, but nothing to select or star".
QString SettingsManager::CatalogueWrittenFile(QString const& path, QString const& category,
                                              QString const& name, QString const& description, bool recent,
                                              int mode)
{
    // The catalogue's user folder is the facade's user root followed by the filter name; a file
    // written elsewhere (a catalogue over other folders) is saved but not catalogued.
    QString const root = QDir::cleanPath(UserFolder());
    QString const cleanPath = QDir::cleanPath(path);
    // The slash added to the root keeps a sibling folder out: with root "/u/Blur", the path
    // "/u/Blur2/a.f1s" must not match. Both sides are cleaned first, so doubled slashes do not
    // spoil the comparison.
    if (root.isEmpty() || !cleanPath.startsWith(root + QLatin1Char('/')))
        return QString();
    // Cutting off the root keeps the leading slash: "/u/Blur/M/a.f1s" becomes "/M/a.f1s".
    // ReadManifest rejects a relative path without that slash, and with it the rest of the
    // manifest.
    QString const key = AddEntry(category, name, cleanPath.mid(root.size()), description, true, recent, mode);
    AddEntryToScene(key);
    return key;
}

// Deletes the file first and the entry second. A file that is already missing is no failure: its
// entry is still dropped and the result is true. The report flag governs the message alone, not
// the result.
bool SettingsManager::RemoveSettingAndFile(QString const& key, QString const& path, bool selectNext,
                                           bool report)
{
    // A dangling link is a file too: exists() follows links, so ask the link itself as well.
    QFileInfo const info(path);
    if (!path.isEmpty() && (info.exists() || info.isSymLink()) && !files_.remove(path))
    {
        if (report)
            ShowMessage(
                ISettingsDialogs::MessageKind::Critical,
                tr("The file '%1' could not be deleted.\n Please make sure it is writable and that is "
                   "not opened by another process.")
                    .arg(path));
        // Leaving before RemoveEntry keeps the entry of a file that is still on disk. Otherwise
        // the folder check would come across a setting file that the catalogue does not know.
        return false;
    }
    // The key may be empty or unknown, as when PruneRecentSettings works in a folder outside the
    // catalogue; then the file alone is removed.
    if (IsCatalogued(key))
        RemoveEntry(key, selectNext);
    return true;
}

void SettingsManager::PresentNewUserSetting(QString const& key, QString const& category, QString const& name,
                                            int mode)
{
    // An empty key means the file was written but not catalogued. There is nothing to load or show
    // then, yet the filter is still told the new category and name below.
    if (!key.isEmpty())
    {
        LoadSettingByKey(key, true);
        if (scene_)
        {
            scene_->RefreshThumbnail(key);
            scene_->showUser();
        }
    }
    if (GeneralFilterInstance && GeneralFilterInstance->filter)
    {
        GeneralFilterInstance->filter->OnSettingCategoryChanged(category, mode);
        GeneralFilterInstance->filter->OnSettingNameChanged(name, mode);
    }
}

// ---- operations ----

bool SettingsManager::ReadSettingParameters(QString const& key, ParameterMap& map) const
{
    QString const path = FilePathForKey(key);
    return !path.isEmpty() && SettingFileXml::ReadParametersFromFile(path, map);
}

void SettingsManager::ToggleFavorite(QString const& key)
{
    std::shared_ptr<SettingEntry const> const entry = Entry(key);
    if (!entry)
        return;
    // The mark must change before WriteFavorites runs, because that collects the starred keys from
    // the entries and rewrites the whole favourites file.
    SetFavourite(key, !entry->favourite);
    WriteFavorites();
}

// Returns true once both file and entry are gone. With silent set, neither the question nor the
// usage count happens, but a file that cannot be deleted is still reported.
bool SettingsManager::DeleteSetting(QString const& key, bool silent, bool selectNext)
{
    std::shared_ptr<SettingEntry const> const entry = Entry(key);
    if (!entry)
        return false;
    if (!silent)
    {
        CountUsage("Setting Deleted");
        // Deleting needs a yes, so without dialogs a call that is not silent changes nothing.
        if (!dialogs_ ||
            !dialogs_->Ask(tr("Are you sure you want to delete '%1'? This operation cannot be undone.")
                               .arg(entry->name)))
            return false;
    }
    if (!RemoveSettingAndFile(key, FilePathForKey(key), selectNext, true))
        return false;
    DumpSettingsInfo();
    return true;
}

void SettingsManager::deleteSelectedSetting()
{
    QString const key = scene_ ? scene_->SelectedKey() : QString();
    if (!key.isEmpty())
        DeleteSetting(key, false, true);
}

QStringList SettingsManager::UserCategories() const
{
    QStringList categories;
    // The shared lock admits other readers, such as the check's thread collecting keys in
    // SanitizeEntries, and holds off SetFavourite while the entries are walked.
    std::shared_lock<std::shared_mutex> locker(lock_);
    for (std::shared_ptr<SettingEntry> const& entry : entries_)
    {
        // Each category is listed once, in the order in which the walk first meets it.
        if (entry->user && !categories.contains(entry->category))
            categories << entry->category;
    }
    return categories;
}

bool SettingsManager::EditSettingProperties(QString& name, QString& category, QString& description,
                                            ParameterMap& map, bool checkAutoRotate, QString const& title)
{
    if (!dialogs_)
        return false;
    // The dialog edits copies of the three texts, so a cancelled dialog leaves the caller's
    // strings untouched. They are taken over together after it is accepted.
    QString newName = name;
    QString newCategory = category;
    QString newDescription = description;
    if (!dialogs_->EditProperties(newName, newCategory, newDescription, UserCategories(), map,
                                  checkAutoRotate, title))
        return false;
    name = newName;
    category = newCategory;
    description = newDescription.trimmed();
    return true;
}

// Stores every text twice: as the plain value and under the current locale in a map of
// translations. The description's locale entry is the exception when the keep marker is passed.
void SettingsManager::SetSettingTexts(ParameterMap& map, QString const& name, QString const& category,
                                      QString const& description)
{
    SetParameter(map, SEna, name);
    SetParameter(map, SEca, category);
    SetParameter(map, SEde, description);
    QString const locale = GetLocaleName();
    auto setLocaleText = [&](int id, QString const& text)
    {
        // Read, changed and written back as a whole, so the other languages survive: with "en" and
        // "de" stored and "de" current, only the "de" text is replaced.
        QVariantMap texts = GetMapParameter(map, id);
        texts.insert(locale, text);
        SetParameter(map, id, texts);
    };
    setLocaleText(SEls, name);
    setLocaleText(SElc, category);
    if (description != kKeepDescription)
        setLocaleText(SEld, description);
}

void SettingsManager::SaveAsUserSetting(QString const& key)
{
    CountUsage("Setting Saved");
    GeneralFilter* const facade = GeneralFilterInstance;
    ParameterMap map;
    if (!facade || !facade->filter || !ReadSettingParameters(key, map))
        return;
    QString name = GetStringParameter(map, SEna);
    if (name == tr("Factory Default"))
        name = tr("New Preset");
    QString category = GetStringParameter(map, SEca);
    QString description = GetStringParameter(map, SEde);
    int const mode = GetIntParameter(map, FiMO);
    // Worked out before the dialog opens, and tested first in the condition below, so nobody fills
    // in details for a setting that has no folder to go to.
    QString const folder = NewSettingFolder(mode, false);
    if (folder.isEmpty() || !EditSettingProperties(name, category, description, map, false, QString()))
        return;
    QString const path = folder + SettingFileName(category, name);
    if (!ConfirmReplace(path, name))
        return;
    SetSettingTexts(map, name, category, description);
    if (!files_.write(path, map, FilterName()))
    {
        ShowMessage(ISettingsDialogs::MessageKind::Critical, tr("The file could not be written."));
        return;
    }
    {
        // The setting is loaded (and the controls told) once it is the catalogue's.
        QSignalBlocker const quiet(facade);
        // Set after the file has been written, so the mark goes into the parameters loaded here
        // and not into that file.
        SetParameter(map, SEus, true);
        facade->LoadSetting(map);
    }
    QString const newKey = CatalogueWrittenFile(path, category, name, description, false, mode);
    DumpSettingsInfo();
    PresentNewUserSetting(newKey, category, name, mode);
}

void SettingsManager::EditUserSetting(QString const& key)
{
    CountUsage("Setting Edited");
    // This pointer keeps the old entry alive after RemoveSettingAndFile has taken it out of the
    // catalogue; its favourite mark is still read after that.
    std::shared_ptr<SettingEntry const> const entry = Entry(key);
    if (!entry || !GeneralFilterInstance || !GeneralFilterInstance->filter)
        return;
    QString name = entry->name;
    QString category = entry->category;
    QString const oldPath = FilePathForKey(key);
    ParameterMap map;
    // Written back without its parameters, the setting would be lost.
    if (!ReadSettingParameters(key, map))
    {
        ShowMessage(ISettingsDialogs::MessageKind::Critical,
                    tr("The file '%1' could not be read.").arg(oldPath));
        return;
    }
    QString description = GetStringParameter(map, SEde);
    int const mode = GetIntParameter(map, FiMO);
    QString const folder = NewSettingFolder(mode, false);
    if (folder.isEmpty() || !EditSettingProperties(name, category, description, map, false, QString()))
        return;
    QString const newPath = folder + SettingFileName(category, name);
    // A changed name or category usually gives another path, while a new description alone
    // rewrites the file in place, without a question. The paths are cleaned because a mere
    // difference in spelling would count as a move, and the removal below would then delete the
    // file just written.
    bool const moves = QDir::cleanPath(newPath) != QDir::cleanPath(oldPath);
    if (moves && !ConfirmReplace(newPath, name))
        return;
    SetSettingTexts(map, name, category, description);
    if (!files_.write(newPath, map, FilterName()))
    {
        ShowMessage(ISettingsDialogs::MessageKind::Critical, tr("The file could not be written."));
        return;
    }
    // An old file that stays (reported) keeps its entry: both files are settings on disk.
    if (moves)
        RemoveSettingAndFile(key, oldPath, false, true);
    QString const newKey = CatalogueWrittenFile(newPath, category, name, description, false, mode);
    // The star stays with the setting.
    if (!newKey.isEmpty() && entry->favourite)
        SetFavourite(newKey, true);
    // Comes after the star is set, because a successful dump also rewrites the favourites file
    // from the entries.
    DumpSettingsInfo();
    PresentNewUserSetting(newKey, category, name, mode);
}

// Works in two ways: an ordinary setting is copied byte for byte under its own file name, while a
// recent one is written anew from its parameters with the texts the user enters.
void SettingsManager::ExportSetting(QString const& key)
{
    CountUsage("Setting Exported");
    std::shared_ptr<SettingEntry const> const entry = Entry(key);
    if (!entry || !dialogs_)
        return;
    Preferences preferences(FilterName());
    QString start = preferences.Value(preferences::Group::Filter, kExportFolder).toString();
    if (start.isEmpty())
    {
        // The list of standard locations can be empty; the chooser is then given an empty start
        // folder.
        QStringList const documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
        if (!documents.isEmpty())
            start = documents.first();
    }

    // A recent setting is named after a moment; it leaves under a name the user gives it.
    ParameterMap map;
    // Decides three things further down: how the target is named, whether it can be the source
    // itself, and whether the file is written from the map or copied.
    bool renamed = false;
    QString name;
    QString category;
    // A setting whose parameters cannot be read is not stopped here: it takes the plain copy route
    // under its own name.
    if (ReadSettingParameters(key, map) && GetStringParameter(map, SEca) == RecentCategoryName())
    {
        name = tr("Exported Preset Name");
        category = GetStringParameter(map, SEca);
        QString description = GetStringParameter(map, SEde);
        if (!EditSettingProperties(name, category, description, map, false, tr("Enter Preset Details")))
            return;
        SetSettingTexts(map, name, category, description);
        renamed = true;
    }

    QString const folder = dialogs_->ChooseFolder(start);
    if (folder.isEmpty())
        return;
    // Stored as soon as a folder is chosen, so the next export starts there even if this one is
    // refused or fails.
    preferences.SetValue(preferences::Group::Filter, kExportFolder, folder);
    QString const source = FilePathForKey(key);
    QString const target = folder + QLatin1Char('/') +
                           (renamed ? SettingFileName(category, name) : QFileInfo(source).fileName());
    // A setting exported onto its own file is there already: nothing to ask or copy.
    bool const ownFile = !renamed && SameFile(source, target);
    if (!ownFile && !ConfirmReplace(target, entry->name))
        return;
    // The setting's own file counts as exported without being touched, so the user still gets the
    // success message.
    bool const exported =
        ownFile || (renamed ? files_.write(target, map, FilterName()) : files_.copy(source, target));
    if (exported)
        ShowMessage(ISettingsDialogs::MessageKind::Information,
                    tr("The preset file was exported successfully."));
    else
        ShowMessage(ISettingsDialogs::MessageKind::Warning, tr("The preset file could not be exported."));
}

// ---- the current setting and the recent history ----

void SettingsManager::PruneRecentSettings(QString const& folder)
{
    QDir const dir(folder);
    // The test for an empty name matters: a QDir made from an empty string stands for the
    // program's current folder, whose setting files would otherwise be deleted below.
    if (folder.isEmpty() || !dir.exists())
        return;
    QString const userRoot = UserFolder();
    bool removed = false;
    // Failures are not the user's concern here: a file that stays keeps its entry.
    auto removeSetting = [&](QString const& path)
    {
        if (!QFileInfo::exists(path))
            return;
        QString const key = !userRoot.isEmpty() && path.startsWith(userRoot + QLatin1Char('/'))
                                ? MakeKey(path.mid(userRoot.size()), false, true)
                                : QString();
        // The removal stands to the left of "||" on purpose. The other way round, the first
        // success would short-circuit the rest and the later files would stay.
        removed = RemoveSettingAndFile(key, path, false, false) || removed;
    };
    // The map sorts by moment, so first() is the oldest setting, whatever order the folder lists
    // its files in.
    QMap<QDateTime, QString> stamped;
    QStringList const names = dir.entryList(QStringList{QLatin1Char('*') + kSettingSuffix}, QDir::Files,
                                            QDir::Name | QDir::Reversed | QDir::IgnoreCase);
    for (QString const& name : names)
    {
        QString const path = dir.absoluteFilePath(name);
        // The suffix is cut off by its length and the rest must match the stamp pattern. A name
        // that does not parse gives an invalid moment, and that file is removed whatever its age.
        QDateTime const moment =
            QDateTime::fromString(name.left(name.size() - kSettingSuffix.size()), kTimeStampFormat);
        if (moment.isValid())
        {
            if (!stamped.contains(moment))
                stamped.insert(moment, path);
        }
        else
        {
            removeSetting(path);
        }
    }
    // With 13 stamped files, the two oldest go and 11 stay. Each is struck from the map even if
    // its file could not be deleted, so the loop ends in any case.
    while (stamped.size() > kRecentKept)
    {
        removeSetting(stamped.first());
        stamped.erase(stamped.begin());
    }
    // One dump covers the whole round, and none is made when nothing was removed.
    if (removed)
        DumpSettingsInfo();
}

void SettingsManager::SaveCurrent(bool recent)
{
    if (!recent)
        CountUsage("Setting Saved");
    GeneralFilter* const facade = GeneralFilterInstance;
    if (!facade || !facade->filter)
        return;
    // An own share in the filter keeps it valid to the end of the save, even if the facade gets
    // another one while a dialog is open.
    std::shared_ptr<Filter> const filter = facade->filter;
    ParameterMap const current = facade->currentParameters;
    int const mode = GetIntParameter(current, FiMO);
    ParameterMap map;
    facade->GetParametersToSave(map);
    QString const folder = NewSettingFolder(mode, recent);
    if (folder.isEmpty())
        return;
    // Read once, so the setting's name, its description and its file name all carry the same
    // moment.
    QDateTime const now = clock_ ? clock_() : QDateTime::currentDateTime();

    QString name;
    QString category;
    QString description;
    if (recent)
    {
        // This form is for display. The file name uses underscores instead, since a colon is not
        // allowed in Windows file names.
        name = now.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"));
        category = RecentCategoryName();
        QString const settingName = filter->GetLocalizedSettingName(current, mode);
        QString basedOn = tr("Based on ");
        // A modified setting gives "Based on Category | Name (modified)". For the factory default
        // the category is left out.
        if (settingName != tr("Factory Default"))
            basedOn += filter->GetLocalizedCategory(current, mode) + QStringLiteral(" | ");
        basedOn += settingName;
        if (filter->IsSettingModified(current, mode))
            basedOn += QLatin1Char(' ') + tr("(modified)");
        IHostAdapter* const host = facade->hostAdapter;
        QString const image = host ? host->GetImageName(host->GetCurrentImageID()) : QString();
        description = basedOn + QStringLiteral("\n\n") + tr("Used on file: ") + image +
                      QStringLiteral("\n\n") + tr("Applied on: ") +
                      QLocale::system().toString(now, QLocale::LongFormat);
    }
    else
    {
        name = filter->GetLocalizedSettingName(current, mode);
        if (name == tr("Factory Default"))
            name = tr("New Preset");
        category = filter->GetLocalizedCategory(current, mode);
        description = GetStringParameter(current, SEde);
        if (!EditSettingProperties(name, category, description, map, true, QString()))
            return;
    }

    QString fileName;
    if (recent)
    {
        // Runs before the new file exists, so that file is not counted: 11 kept plus the new one
        // make up to 12 in the folder.
        PruneRecentSettings(folder);
        fileName = now.toString(kTimeStampFormat) + kSettingSuffix;
    }
    else
    {
        fileName = SettingFileName(category, name);
    }
    QString const path = folder + fileName;
    // Creates missing parent folders too and succeeds if the folder is already there. On the first
    // save into a folder the pruning above has found nothing and returned.
    QDir().mkpath(folder);
    if (recent)
    {
        // A save within the same second replaces the one before.
        if (QFileInfo::exists(path) && !files_.remove(path))
            return;
    }
    else if (!ConfirmReplace(path, name))
    {
        return;
    }

    // Only the setting at this very path is replaced (its entry, under the same key, by the one
    // added below); a same-named setting of another medium lies elsewhere and stays.
    SetSettingTexts(map, name, category, description);
    if (!files_.write(path, map, filter->GetFilterName()))
    {
        // The recent history is kept unasked; only a save the user asked for reports.
        if (!recent)
            ShowMessage(ISettingsDialogs::MessageKind::Critical, tr("The file could not be written."));
        return;
    }
    QString const key = CatalogueWrittenFile(path, category, name, description, recent, mode);
    DumpSettingsInfo();
    // A recent save stays in the background: it neither loads the setting nor switches the browser
    // to the user's settings.
    if (!recent)
        PresentNewUserSetting(key, category, name, mode);
    // Reached once the file is written; a cancelled or failed save returns earlier without the
    // signal. Receivers must expect an empty key, for a file saved outside the catalogue's folder.
    emit currentSettingSaved(key, recent);
}
