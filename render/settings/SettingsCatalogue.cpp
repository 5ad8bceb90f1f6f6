// The settings catalogue: the folders it scans, the entries it keeps and loading a setting by key.

#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <mutex>
#include <shared_mutex>

using namespace ParamId;

namespace
{

QString FolderOfFacade(bool user)
{
    if (!GeneralFilterInstance)
        return QString();
    QString const root = user ? GeneralFilterInstance->GetUserSettingsFolder()
                              : GeneralFilterInstance->GetFactorySettingsFolder();
    // An empty root must stay empty: joined with the filter name it would become a folder at the
    // top of the file system.
    if (root.isEmpty())
        return QString();
    return root + QLatin1Char('/') + GeneralFilterInstance->GetFilterName();
}

bool IsRecentFolder(QString const& folder)
{
    return folder.endsWith(SettingsManager::RecentFolderName(), Qt::CaseSensitive);
}

// The setting files of one folder and its sub-folders, files before sub-folders, each by name.
QStringList SettingFilesBelow(QString const& folder)
{
    // Lists this one folder; ScanFolder itself goes down into the sub-folders.
    QStringList paths;
    QDir const dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return paths;
    for (QString const& name :
         dir.entryList(QStringList{QStringLiteral("*.f1s")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        paths << folder + QLatin1Char('/') + name;
    return paths;
}

} // namespace

SettingsManager& SettingsManager::Instance()
{
    static SettingsManager instance(&FacadeFactoryFolder, &FacadeUserFolder);
    // The instance outlives the application object, whose end a running check thread would not
    // survive: a quick quit or a run without windows ends while the check still walks the folders.
    static bool const stopsWithApplication = []
    {
        qAddPostRoutine([] { Instance().StopCheck(); });
        return true;
    }();
    (void)stopsWithApplication;
    return instance;
}

SettingsManager::SettingsManager(FolderProvider factoryFolder, FolderProvider userFolder, QObject* parent)
    : QObject(parent), recentCategoryName_(tr("Recently Used")), factoryFolder_(std::move(factoryFolder)),
      userFolder_(std::move(userFolder))
{
    Init();
}

SettingsManager::~SettingsManager()
{
    // The check's thread works through a plain pointer to this object, so it has to end before the
    // members go.
    StopCheck();
}

QString SettingsManager::MakeKey(QString const& relPath, bool user, bool recent)
{
    // Recent settings share "<" with the user's own because both lie below the user root; the path
    // tells them apart, as in "</Oil/a.f1s" and "</Recently Used/b.f1s".
    return (user || recent ? QStringLiteral("<") : QStringLiteral(">")) + relPath;
}

QString SettingsManager::FacadeFactoryFolder()
{
    return FolderOfFacade(false);
}

QString SettingsManager::FacadeUserFolder()
{
    return FolderOfFacade(true);
}

QString SettingsManager::FactoryFolder() const
{
    std::shared_lock<std::shared_mutex> locker(lock_);
    return factoryRoot_;
}

QString SettingsManager::UserFolder() const
{
    std::shared_lock<std::shared_mutex> locker(lock_);
    return userRoot_;
}

QString SettingsManager::RecentCategoryName() const
{
    return recentCategoryName_;
}

void SettingsManager::EmptyCatalogue()
{
    {
        // The lock ends before the scene is called: std::shared_mutex is not recursive, so a scene
        // that asked the catalogue for an entry meanwhile could deadlock.
        std::unique_lock<std::shared_mutex> locker(lock_);
        entries_.clear();
        keyOrder_.clear();
        keyOrderSet_.clear();
    }
    if (scene_)
        scene_->Clear();
}

// Takes the lock itself, so callers must not hold it. A key already in the order keeps its first
// place, which lets ScanFolder and AddEntry both append the same key.
void SettingsManager::AppendToKeyOrder(QString const& key)
{
    std::unique_lock<std::shared_mutex> locker(lock_);
    if (!keyOrderSet_.contains(key))
    {
        keyOrderSet_.insert(key);
        keyOrder_ << key;
    }
}

void SettingsManager::Init()
{
    {
        std::unique_lock<std::shared_mutex> locker(lock_);
        // The folders are asked here, on the GUI thread, and kept for the pool threads.
        factoryRoot_ = factoryFolder_ ? factoryFolder_() : QString();
        userRoot_ = userFolder_ ? userFolder_() : QString();
    }
    EmptyCatalogue();
    if (!ReadManifest())
    {
        EmptyCatalogue();
        ScanFolder(FactoryFolder(), false);
        ScanFolder(UserFolder(), true);
        // Still stale during the scan made on the check's behalf, so that scan writes nothing.
        DumpSettingsInfo();
        manifestStale_ = false;
    }
    QString const manifest = ManifestPath();
    if (!manifest.isEmpty() && QFileInfo::exists(manifest))
        StartCheck();
    // Comes after the entries are in, since a favourite is a mark on a catalogued entry and
    // AddEntry creates entries unmarked.
    ReadFavorites();
}

void SettingsManager::ScanFolder(QString const& folder, bool user)
{
    QString const root = user ? UserFolder() : FactoryFolder();
    // Relative paths below are cut off by the root's length, so the folder has to be the root or
    // lie under it. The added slash refuses "/u/Brushfold2" for the root "/u/Brushfold".
    if (folder.isEmpty() || root.isEmpty() || !(folder == root || folder.startsWith(root + QLatin1Char('/'))))
        return;
    bool const recent = IsRecentFolder(folder);
    // Once the scene shows the catalogue, only files it lacks are read.
    QStringList toRead;
    for (QString const& path : SettingFilesBelow(folder))
    {
        // With the root "/u/Brushfold", the user file "/u/Brushfold/Oil/a.f1s" gets the key
        // "</Oil/a.f1s".
        QString const key = MakeKey(path.mid(root.size()), user, recent);
        if (sceneAttached_ && IsCatalogued(key))
            continue;
        // The place in the order is fixed before the file is read. A file that then fails keeps
        // its place but gets no entry, and Keys leaves it out.
        AppendToKeyOrder(key);
        toRead << path;
    }
    for (QString const& path : toRead)
    {
        QString const relPath = path.mid(root.size());
        QString name, category, description;
        int mode = 0;
        // The empty filter name accepts settings of any filter; asking for the mode also makes a
        // malformed medium or parameter id fail the read, which skips the file.
        if (!SettingFileXml::ReadInfoFromFile(path, QString(), name, category, description, &mode))
            continue;
        QString const key = AddEntry(category, name, relPath, description, user, recent, mode);
        if (sceneAttached_)
            AddEntryToScene(key);
    }
    QDir const dir(folder);
    for (QString const& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        ScanFolder(folder + QLatin1Char('/') + sub, user);
}

QString SettingsManager::AddEntry(QString const& category, QString const& name, QString const& relPath,
                                  QString const& description, bool user, bool recent, int filterMode)
{
    auto entry = std::make_shared<SettingEntry>();
    entry->relPath = relPath;
    entry->description = description;
    // A recent setting does not count as the user's own, even though its key starts with "<" and
    // its path is resolved below the user folder.
    entry->user = user && !recent;
    entry->filterMode = filterMode;
    entry->recent = recent;
    entry->category = category;
    entry->name = name;
    QString const key = MakeKey(relPath, user, recent);
    {
        // The entry goes in only once it is filled, so readers on pool threads do not meet a
        // half-made one. The lock ends with this block because AppendToKeyOrder takes it again.
        std::unique_lock<std::shared_mutex> locker(lock_);
        entries_.insert(key, entry);
    }
    AppendToKeyOrder(key);
    return key;
}

void SettingsManager::AddEntryToScene(QString const& key)
{
    // Works on a copy, so no lock is held during the scene calls. The item is added first because
    // the tags are set on it by key.
    std::shared_ptr<SettingEntry const> const entry = Entry(key);
    if (!scene_ || !entry)
        return;
    scene_->AddSetting(key, entry->category, entry->name, WrapToolTip(entry->description));
    scene_->SetSettingData(key, ISettingsScene::kFavouriteTag, entry->favourite);
    scene_->SetSettingData(key, SEus, entry->user);
    scene_->SetSettingData(key, FiMO, entry->filterMode);
    scene_->SetSettingData(key, ISettingsScene::kRecentTag, entry->recent);
    scene_->SetSettingData(key, ISettingsScene::kSettingIdTag, key);
}

void SettingsManager::RemoveEntry(QString const& key, bool selectOther)
{
    {
        std::unique_lock<std::shared_mutex> locker(lock_);
        entries_.remove(key);
        keyOrder_.removeAll(key);
        // Keeping the set in step with the list lets the key be appended again later, then at the
        // end.
        keyOrderSet_.remove(key);
    }
    if (scene_)
        scene_->RemoveSetting(key, selectOther);
}

QString SettingsManager::FilePathForKey(QString const& key) const
{
    // One lock covers both the entry and its root. ReloadUserSettings drops the user entries and
    // changes the root under one lock too, so an old entry is not joined with a new root.
    std::shared_lock<std::shared_mutex> locker(lock_);
    auto const it = entries_.constFind(key);
    if (it == entries_.constEnd())
        return QString();
    SettingEntry const& entry = **it;
    return (entry.user || entry.recent ? userRoot_ : factoryRoot_) + entry.relPath;
}

std::shared_ptr<SettingEntry const> SettingsManager::Entry(QString const& key) const
{
    std::shared_lock<std::shared_mutex> locker(lock_);
    auto const it = entries_.constFind(key);
    if (it == entries_.constEnd())
        return nullptr;
    return std::make_shared<SettingEntry const>(**it);
}

QStringList SettingsManager::Keys() const
{
    std::shared_lock<std::shared_mutex> locker(lock_);
    // The order keeps keys whose files failed to read or that left with a user folder.
    QStringList keys;
    keys.reserve(entries_.size());
    for (QString const& key : keyOrder_)
    {
        if (entries_.contains(key))
            keys << key;
    }
    return keys;
}

bool SettingsManager::IsCatalogued(QString const& key) const
{
    std::shared_lock<std::shared_mutex> locker(lock_);
    // Asks the entries, not the order: a file that failed to read is not catalogued, so a later
    // scan tries it again.
    return entries_.contains(key);
}

QPair<QString, QString> SettingsManager::CategoryAndName(QString const& key) const
{
    std::shared_lock<std::shared_mutex> locker(lock_);
    auto const it = entries_.constFind(key);
    if (it == entries_.constEnd())
        return {};
    return {(*it)->category, (*it)->name};
}

void SettingsManager::SetScene(ISettingsScene* scene)
{
    scene_ = scene;
    if (!scene_)
        return;
    scene_->Clear();
    for (QString const& key : Keys())
        AddEntryToScene(key);
    // Set only after the fill: from here on ScanFolder skips catalogued files and sends each new
    // entry to the scene itself.
    sceneAttached_ = true;
    scene_->showAll();
    if (manifestWritePending_)
        DumpSettingsInfo();
    // Reading and clearing the flag in one step starts a single scan however many requests came
    // before the scene. The timer lets this call return first.
    if (importScanPending_.exchange(false))
        QTimer::singleShot(importScanDelayMs_, this, &SettingsManager::scanForImportedSettings);
}

QString SettingsManager::FindSettingKey(QString const& category, QString const& name, bool user) const
{
    std::shared_lock<std::shared_mutex> locker(lock_);
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it)
    {
        SettingEntry const& entry = **it;
        if (entry.user == user && entry.category == category && entry.name == name)
            return it.key();
    }
    return QString();
}

int SettingsManager::LoadSettingByKey(QString const& key, bool select)
{
    std::shared_ptr<SettingEntry const> const entry = Entry(key);
    if (!entry || !GeneralFilterInstance)
        return -1;
    ParameterMap setting;
    if (!SettingFileXml::ReadParametersFromFile(FilePathForKey(key), setting))
        return -1;
    // Factory and recent settings load as not being the user's own.
    SetParameter(setting, SEus, entry->user);
    int const result = GeneralFilterInstance->LoadSetting(setting);
    if (result == 0 && select && scene_)
        scene_->SelectKey(key);
    return result;
}

// Dropped keys stay in keyOrder_, so a setting that is found again takes its old place.
void SettingsManager::ReloadUserSettings()
{
    QStringList dropped;
    {
        std::unique_lock<std::shared_mutex> locker(lock_);
        for (auto it = entries_.begin(); it != entries_.end();)
        {
            if ((*it)->user || (*it)->recent)
            {
                dropped << it.key();
                it = entries_.erase(it);
            }
            else
            {
                ++it;
            }
        }
        userRoot_ = userFolder_ ? userFolder_() : QString();
    }
    if (scene_)
    {
        // Runs after the lock is released. No neighbour is selected, since it may be the next one
        // dropped.
        for (QString const& key : dropped)
            scene_->RemoveSetting(key, false);
    }
    scanForImportedSettings();
}

void SettingsManager::scanForImportedSettings()
{
    if (!scene_)
    {
        importScanPending_ = true;
        return;
    }
    ScanFolder(UserFolder(), true);
    // Favourites are read before DumpSettingsInfo writes them: the new entries start unmarked, and
    // writing first would drop their marks from "Fav.dat".
    ReadFavorites();
    DumpSettingsInfo();
}
