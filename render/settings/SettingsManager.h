#pragma once

#include "imaging/core/PoolHandOver.h"
#include "render/parameters/ParameterMap.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <shared_mutex>

/// One setting of the catalogue, in the current language.
struct SettingEntry
{
    /// The file's path below its root folder, beginning with "/".
    QString relPath;
    QString description;
    bool favourite = false;
    /// A user setting that is not a recent one.
    bool user = false;
    /// The medium ('FiMO').
    int filterMode = 0;
    /// Lies in a "Recently Used" folder.
    bool recent = false;
    QString category;
    QString name;
};

/// What the catalogue asks of the browser's scene. The catalogue holds no widgets; the settings
/// browser implements this and attaches itself with SettingsManager::SetScene.
class ISettingsScene
{
public:
    /// The tags of SetSettingData beside the parameter ids 'SEus' and 'FiMO'.
    static constexpr int kFavouriteTag = FourCharId("favs");
    static constexpr int kRecentTag = FourCharId("recs");
    /// The item's own key.
    static constexpr int kSettingIdTag = FourCharId("seID");

    virtual ~ISettingsScene() = default;
    /// Adds (or replaces) the item of a key.
    virtual void AddSetting(QString const& key, QString const& category, QString const& name,
                            QString const& toolTip) = 0;
    virtual void SetSettingData(QString const& key, int tag, QVariant const& value) = 0;
    /// Takes the key's item out; with selectOther the neighbour becomes the selection.
    virtual void RemoveSetting(QString const& key, bool selectOther) = 0;
    /// Selects the key's item (the others lose the selection); false when there is none.
    virtual bool SelectKey(QString const& key) = 0;
    /// Drops every item.
    virtual void Clear() = 0;
    /// The keys of the shown items in the order the browser shows them.
    virtual QStringList KeysInDisplayOrder() const = 0;
    /// Shows every item, whatever the view mode.
    virtual void showAll() = 0;
    // A scene without view modes, selection or pictures (a listing, a benchmark) ignores these.
    /// Shows only the user's own settings.
    virtual void showUser() {}
    /// The selected item's key; empty when nothing is selected.
    virtual QString SelectedKey() const { return QString(); }
    /// Asks for a new picture of the key's item: its setting changed on disk.
    virtual void RefreshThumbnail(QString const& key) { (void)key; }
};

/// What the setting operations need of the user and of the interface around them: the properties
/// dialog, yes-or-no questions, messages, the folder chooser and the usage counts. The settings
/// browser installs dialogs and message boxes (SettingsManager::SetDialogs); tests answer with
/// scripted replies. Texts arrive translated and complete.
class ISettingsDialogs
{
public:
    enum class MessageKind
    {
        Critical,
        Warning,
        Information,
    };

    virtual ~ISettingsDialogs() = default;
    /// The setting properties dialog with these proposals, the existing user categories and,
    /// when the dialog has the box, auto-rotate checked with checkAutoRotate, else from 'SSa8'
    /// of the map; a non-empty title replaces the dialog's own. False when cancelled, and then
    /// nothing is changed; on acceptance the texts as entered and 'SSa8' in the map.
    virtual bool EditProperties(QString& name, QString& category, QString& description,
                                QStringList const& categories, ParameterMap& map, bool checkAutoRotate,
                                QString const& title) = 0;
    /// A question with Yes and No, Yes the default; true for Yes.
    virtual bool Ask(QString const& text) = 0;
    virtual void Show(MessageKind kind, QString const& text) = 0;
    /// A folder chosen by the user, starting at `start`; empty when cancelled.
    virtual QString ChooseFolder(QString const& start) = 0;
    /// One more use of an operation the user started ("Setting Deleted", "Setting Saved", ...).
    virtual void CountUsage(QString const& event) = 0;
};

/// The file operations of the setting operations, replaceable so that tests can make them fail.
struct SettingFileOperations
{
    /// Removes a file; false when it is still there.
    std::function<bool(QString const& path)> remove;
    /// Writes a setting file (SettingFileXml::WriteToFile).
    std::function<bool(QString const& path, ParameterMap const& map, QString const& filterName)> write;
    /// Puts a copy of `from` at `to`, replacing what is there only once the copy is complete.
    std::function<bool(QString const& from, QString const& to)> copy;

    /// The real ones.
    static SettingFileOperations Disk();
};

class SettingsManager;

/// Compares the catalogue read from the manifest with the folders after start-up.
class VerifyManifestThread : public QThread
{
    Q_OBJECT

public:
    VerifyManifestThread(SettingsManager* manager, QObject* parent) : QThread(parent), manager_(manager) {}

    /// Marked on the thread once its finished signal has been posted to the catalogue, joined by
    /// the catalogue after wait(): the notices and what Qt allocated for them belong to the GUI
    /// thread from there on, which the thread sanitizer cannot see through QThread's own lock.
    PoolHandOver ended;

protected:
    void run() override;

private:
    SettingsManager* manager_;
};

/// The settings catalogue: every factory setting below the program data folder, the user's own
/// settings and the recently used ones below the user folder, each known by a key. Its naming
/// rules are pure functions of their arguments; the catalogue itself reads the folders that the
/// filter facade reports (or that the constructor was given).
///
/// GUI thread, except FilePathForKey, Entry and Keys, which thumbnail renderers may call from
/// pool threads.
class SettingsManager : public QObject
{
    Q_OBJECT

public:
    /// A folder of the catalogue, asked each time it is needed (the user folder can move).
    using FolderProvider = std::function<QString()>;
    /// The moment a recent setting is saved.
    using Clock = std::function<QDateTime()>;

    /// The process-wide catalogue over the facade's folders, made (and scanned) on first use.
    static SettingsManager& Instance();

    /// A catalogue over the given folders (each the folder that holds the filter's settings:
    /// root + "/Brushfold"), scanned at once.
    SettingsManager(FolderProvider factoryFolder, FolderProvider userFolder, QObject* parent = nullptr);
    ~SettingsManager() override;

    // ---- naming (pure) ----

    /// Replaces what is unsafe in a file name, in this order: backslash, ":", "<", ">", "/",
    /// "|", double quote, "*", "?" and apostrophe by "-1-" to "-10-", then every two blanks by
    /// "_". Irreversible: names are never derived back from file names.
    static QString EscapeFileName(QString const& text);
    /// "<category>__<name>.f1s" (without "<category>__" for an empty category), the name trimmed
    /// and the whole escaped. Escaping leaves no separator, so the result is always one plain
    /// file name inside its folder.
    static QString SettingFileName(QString const& category, QString const& name);
    /// The folder of a new setting file, ending with "/": root/filter/ for a medium folder that
    /// is empty or equals the filter name, root/filter/medium/ otherwise, and
    /// root/filter/Recently Used/ for the recent history whatever the medium.
    static QString SettingFolderPath(QString const& root, QString const& filterName,
                                     QString const& mediumFolder, bool recent);
    /// SettingFolderPath followed directly by SettingFileName.
    static QString SettingFilePath(QString const& category, QString const& name, QString const& root,
                                   QString const& filterName, QString const& mediumFolder, bool recent);

    /// The folder of the recent history, never translated.
    static QString RecentFolderName() { return QStringLiteral("Recently Used"); }

    /// "<" + relPath for a user or recent setting, ">" + relPath for a factory one.
    static QString MakeKey(QString const& relPath, bool user, bool recent);

    // ---- the catalogue ----

    /// The facade's settings root + "/" + filter name; empty without a facade or root.
    static QString FacadeFactoryFolder();
    static QString FacadeUserFolder();

    QString FactoryFolder() const;
    QString UserFolder() const;

    /// UserFolder() + "/manifest.xml", the cached catalogue; empty without a user folder.
    QString ManifestPath() const;
    /// UserFolder() + "/Fav.dat", the favourite keys; empty without a user folder.
    QString FavoritesPath() const;

    /// Empties the catalogue (and the scene) and fills it from the manifest, or, when there is
    /// no usable one, from both folders. With a manifest on disk afterwards, the background
    /// check compares it with the folders; then the favourites are read.
    void Init();
    /// Fills the catalogue from "manifest.xml"; false when the folders must be scanned instead
    /// (no file, another language, an entry without category, name or a safe path).
    bool ReadManifest();
    /// Marks the favourites that "Fav.dat" lists; the file is rewritten when it holds a line
    /// that is no catalogued key.
    void ReadFavorites();
    /// Replaces "Fav.dat" with the favourite keys in ascending order.
    void WriteFavorites();
    /// Marks or unmarks a key's favourite (and its item) without writing anything.
    void SetFavourite(QString const& key, bool favourite);

    /// The background check's work, on its thread: an uncatalogued user file asks for an import
    /// scan; an uncatalogued factory file or a catalogued file that is gone deletes the manifest.
    void SanitizeManifest();
    /// True while the background check runs or its findings wait for the GUI thread.
    bool CheckRunning() const { return !check_.isNull(); }
    /// Stops the background check and waits for its thread. Needed before the application
    /// object goes; the process-wide catalogue does it from the application's post routine.
    void StopCheck();
    /// The delay of the import scan that the scene's arrival starts.
    void SetImportScanDelay(int milliseconds) { importScanDelayMs_ = milliseconds; }
    bool ImportScanPending() const { return importScanPending_.load(); }
    bool ManifestStale() const { return manifestStale_.load(); }
    /// Adds the settings of a folder tree: its files by name, then its sub-folders by name.
    /// Files whose header cannot be read are left out.
    void ScanFolder(QString const& folder, bool user);
    /// Stores a new entry under its key (replacing any), not a favourite; returns the key.
    QString AddEntry(QString const& category, QString const& name, QString const& relPath,
                     QString const& description, bool user, bool recent, int filterMode);
    /// Gives the scene the item of a catalogued key; nothing without a scene or entry.
    void AddEntryToScene(QString const& key);
    /// Takes a key out of the catalogue and the scene (the file stays).
    void RemoveEntry(QString const& key, bool selectOther);

    /// The absolute path of the key's file; empty for a key that is not catalogued. Any thread.
    QString FilePathForKey(QString const& key) const;
    /// A copy of the key's entry; null for a key that is not catalogued. Any thread.
    std::shared_ptr<SettingEntry const> Entry(QString const& key) const;
    /// The catalogued keys in the order they were read from the manifest or found. Any thread.
    QStringList Keys() const;
    /// The key's category and name; two empty texts for a key that is not catalogued.
    QPair<QString, QString> CategoryAndName(QString const& key) const;

    /// Attaches the browser's scene (not owned; null detaches) and gives it every entry.
    void SetScene(ISettingsScene* scene);
    ISettingsScene* Scene() const { return scene_; }

    /// The first key, in ascending order, of an entry with that category and name (exact texts)
    /// whose user mark equals `user`: with false, recent settings ("<") come before factory
    /// ones; empty when there is none.
    QString FindSettingKey(QString const& category, QString const& name, bool user) const;
    /// Reads the key's file, sets 'SEus' from the entry and applies it through the facade
    /// (newSettingLoaded is emitted); with select the browser selects it. 0, or -1 when the key
    /// is unknown, the file cannot be read or there is no facade (nothing changes then).
    int LoadSettingByKey(QString const& key, bool select);
    /// Drops every user and recent entry and scans the (possibly moved) user folder again
    /// (at once with a scene, else when the scene arrives).
    void ReloadUserSettings();

    // ---- operations on one setting (GUI thread) ----

    /// The dialogs of the operations (not owned; null removes them). Without them an operation
    /// that would ask stops before it changes anything, and nothing is counted or shown.
    void SetDialogs(ISettingsDialogs* dialogs) { dialogs_ = dialogs; }
    ISettingsDialogs* Dialogs() const { return dialogs_; }
    void SetFileOperations(SettingFileOperations operations) { files_ = std::move(operations); }
    /// The clock of the recent history (the local time by default).
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    /// Reads the key's file into the map (as the reader leaves it on failure); false when it
    /// cannot be read or the key is unknown.
    bool ReadSettingParameters(QString const& key, ParameterMap& map) const;
    /// Flips the key's favourite mark, shows it on its item and rewrites "Fav.dat".
    void ToggleFavorite(QString const& key);
    /// Removes the key's file, entry and item, and rewrites the manifest; unless silent, asks
    /// first (and counts the attempt). A file that cannot be removed is reported and changes
    /// nothing. True when the setting is gone.
    bool DeleteSetting(QString const& key, bool silent, bool selectNext);
    /// The categories of the user's own settings, in key order, each once.
    QStringList UserCategories() const;
    /// Runs the properties dialog (see ISettingsDialogs::EditProperties); on acceptance the
    /// description comes back trimmed. False when cancelled or there are no dialogs.
    bool EditSettingProperties(QString& name, QString& category, QString& description, ParameterMap& map,
                               bool checkAutoRotate, QString const& title);
    /// Writes name, category and description into the map: 'SEna', 'SEca', 'SEde' and the
    /// current locale's entries of 'SEls', 'SElc' and 'SEld' (the other locales stay). A
    /// description of exactly "emptydesc" leaves 'SEld' as it is.
    static void SetSettingTexts(ParameterMap& map, QString const& name, QString const& category,
                                QString const& description);
    /// Copies a (factory) setting into a new user setting named through the properties dialog,
    /// which becomes the loaded and selected setting in the user view.
    void SaveAsUserSetting(QString const& key);
    /// Changes a user setting's name, category or description: the new file is written before
    /// the old one goes, so a failure leaves the setting as it was.
    void EditUserSetting(QString const& key);
    /// Writes a copy of a setting into a folder the user chooses; a recent setting is given a
    /// name first. Changes nothing in the catalogue.
    void ExportSetting(QString const& key);

    /// Deletes from a recent folder every setting file whose name is no time stamp and all but
    /// the 11 newest time-stamped ones, with their entries.
    void PruneRecentSettings(QString const& folder);

    /// The translated category of recent settings.
    QString RecentCategoryName() const;

public slots:
    /// Saves the facade's current parameters: with recent among the recently used settings
    /// (a time-stamped file, the history pruned to 12; nothing is asked or shown), else as a new
    /// user setting named through the properties dialog, which then becomes the loaded and
    /// selected setting in the user view (a failed write is shown). Only the setting at the new
    /// file's own path is replaced. currentSettingSaved follows a written file.
    void SaveCurrent(bool recent = false);
    /// Looks for user settings that the catalogue lacks and adds them; without a scene, when
    /// the scene arrives.
    void scanForImportedSettings();
    /// Writes the manifest in the scene's display order and the favourites; deferred until a
    /// scene is attached, and never while the background check has found the manifest stale.
    void DumpSettingsInfo();
    /// Applies the background check's findings on the GUI thread.
    void SanitizeManifestDone();
    /// Deletes the scene's selected setting after asking; nothing without a selection.
    void deleteSelectedSetting();

signals:
    /// SaveCurrent wrote its file (emitted then only); the key is empty when the file lies
    /// outside the catalogue's user folder.
    void currentSettingSaved(QString key, bool recent);

private:
    friend class VerifyManifestThread;

    void EmptyCatalogue();
    void AppendToKeyOrder(QString const& key);
    void SanitizeFolder(QString const& folder, bool user);
    void SanitizeEntries();
    void StartCheck();
    /// Deletes the manifest and marks it stale (the check's thread).
    void DropManifest();
    bool IsCatalogued(QString const& key) const;

    /// The folder of a new user (or recent) setting of a medium, ending with "/"; empty without
    /// a facade or a user folder.
    static QString NewSettingFolder(int mode, bool recent);
    /// Catalogues a file just written below the user folder and gives the scene its item; the
    /// key, or empty for a file outside the user folder (which stays uncatalogued).
    QString CatalogueWrittenFile(QString const& path, QString const& category, QString const& name,
                                 QString const& description, bool recent, int mode);
    /// Removes a setting's file (one already gone counts as removed) and then its entry and
    /// item; with report, a file that stays is shown to the user. False when the file stays.
    bool RemoveSettingAndFile(QString const& key, QString const& path, bool selectNext, bool report);
    /// True when nothing is at the path or the user agrees to replace it.
    bool ConfirmReplace(QString const& path, QString const& name);
    void CountUsage(char const* event);
    void ShowMessage(ISettingsDialogs::MessageKind kind, QString const& text);
    /// After a user setting was written: loaded, selected, pictured anew and shown in the user
    /// view, and the filter told its category and name.
    void PresentNewUserSetting(QString const& key, QString const& category, QString const& name, int mode);

    QString recentCategoryName_;
    bool sceneAttached_ = false;
    FolderProvider factoryFolder_;
    FolderProvider userFolder_;
    // A standard lock, which the thread sanitizer sees (it does not see inside Qt's).
    mutable std::shared_mutex lock_;
    // The folders as last asked, for readers on pool threads.
    QString factoryRoot_;
    QString userRoot_;
    QMap<QString, std::shared_ptr<SettingEntry>> entries_;
    QStringList keyOrder_;
    // keyOrder_ as a set, so that long scans append in constant time.
    QSet<QString> keyOrderSet_;
    ISettingsScene* scene_ = nullptr;
    bool manifestWritePending_ = false;
    std::atomic<bool> importScanPending_{false};
    std::atomic<bool> manifestStale_{false};
    QPointer<VerifyManifestThread> check_;
    int importScanDelayMs_ = 10;
    ISettingsDialogs* dialogs_ = nullptr;
    SettingFileOperations files_ = SettingFileOperations::Disk();
    Clock clock_;
};

/// Prepares a long text for a tool tip: every paragraph break ("\n\n") gets a blank after it,
/// and a text of more than 39 characters is broken after the word that carries a line past 40
/// characters (that word's trailing blank included).
QString WrapToolTip(QString const& text);
