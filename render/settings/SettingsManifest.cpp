// The catalogue's own files in the user folder, "manifest.xml" and "Fav.dat", and the check of
// the manifest against the folders on its own thread.

#include "render/application/ApplicationServices.h"
#include "render/settings/SettingPaths.h"
#include "render/settings/SettingsManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <mutex>
#include <shared_mutex>

namespace
{

QString const kYes = QStringLiteral("YES");
QString const kNo = QStringLiteral("NO");

QString YesNo(bool value)
{
    return value ? kYes : kNo;
}

// The manifest may lie in a shared folder and its paths name files that are loaded, deleted and
// exported: only a setting file below its own root is taken.
bool IsSafeManifestPath(QString const& relPath, QString const& root)
{
    if (root.isEmpty() || !relPath.startsWith(QLatin1Char('/')) ||
        !relPath.endsWith(QStringLiteral(".f1s"), Qt::CaseInsensitive) || relPath.contains(QLatin1Char('\\')))
        return false;
    if (relPath.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return false;
    return IsPathInsideFolder(root + relPath, root);
}

} // namespace

void VerifyManifestThread::run()
{
    manager_->SanitizeManifest();
}

QString SettingsManager::ManifestPath() const
{
    QString const folder = UserFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/manifest.xml");
}

QString SettingsManager::FavoritesPath() const
{
    QString const folder = UserFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Fav.dat");
}

bool SettingsManager::ReadManifest()
{
    EmptyCatalogue();
    QString const path = ManifestPath();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    reader.readNext();
    if (reader.tokenType() != QXmlStreamReader::StartElement)
        reader.readNext();
    // An empty file gives an empty catalogue; the check then finds the factory files missing.
    if (reader.tokenType() != QXmlStreamReader::StartElement)
        return true;
    if (reader.name() != GetLocaleName())
        return false;
    QString const factoryRoot = FactoryFolder();
    QString const userRoot = UserFolder();
    while (!reader.atEnd())
    {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("s"))
            continue;
        QXmlStreamAttributes const attributes = reader.attributes();
        QString const category = attributes.value(QLatin1String("cat")).toString();
        QString const name = attributes.value(QLatin1String("set")).toString();
        QString const relPath = attributes.value(QLatin1String("path")).toString();
        bool const user = attributes.value(QLatin1String("user")) == kYes;
        bool const recent = attributes.value(QLatin1String("recent")) == kYes;
        if (category.isEmpty() || name.isEmpty() || relPath.isEmpty() ||
            !IsSafeManifestPath(relPath, user || recent ? userRoot : factoryRoot))
            return false;
        AddEntry(category, name, relPath, attributes.value(QLatin1String("tooltip")).toString(), user, recent,
                 attributes.value(QLatin1String("filterMode")).toInt());
    }
    // A document that ends early keeps what was read.
    return true;
}

void SettingsManager::DumpSettingsInfo()
{
    if (manifestStale_)
        return;
    if (!scene_)
    {
        manifestWritePending_ = true;
        return;
    }
    manifestWritePending_ = false;
    QString const path = ManifestPath();
    if (path.isEmpty())
        return;
    // Written beside the old file and put in its place only when complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(GetLocaleName());
    // The scene lists what it shows; settings a search or a view mode hides just now still belong
    // in the manifest (else the next start would take them for gone and scan again), after the
    // shown ones in key order.
    QStringList keys = scene_->KeysInDisplayOrder();
    QSet<QString> const listed(keys.begin(), keys.end());
    for (QString const& key : Keys())
    {
        if (!listed.contains(key))
            keys << key;
    }
    for (QString const& key : keys)
    {
        std::shared_ptr<SettingEntry const> const entry = Entry(key);
        if (!entry)
            continue;
        writer.writeEmptyElement(QStringLiteral("s"));
        writer.writeAttribute(QStringLiteral("cat"), entry->category);
        writer.writeAttribute(QStringLiteral("set"), entry->name);
        writer.writeAttribute(QStringLiteral("tooltip"), entry->description);
        writer.writeAttribute(QStringLiteral("user"), YesNo(entry->user));
        writer.writeAttribute(QStringLiteral("recent"), YesNo(entry->recent));
        writer.writeAttribute(QStringLiteral("filterMode"), QString::number(entry->filterMode));
        writer.writeAttribute(QStringLiteral("path"), entry->relPath);
    }
    writer.writeEndDocument();
    if (writer.hasError() || !file.commit())
        return;
    WriteFavorites();
}

void SettingsManager::ReadFavorites()
{
    QString const path = FavoritesPath();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
    bool unknown = false;
    while (!stream.atEnd())
    {
        QString const line = stream.readLine();
        if (IsCatalogued(line))
            SetFavourite(line, true);
        else
            unknown = true;
    }
    file.close();
    // Drops the marks of settings that no longer exist.
    if (unknown)
        WriteFavorites();
}

void SettingsManager::WriteFavorites()
{
    QString const path = FavoritesPath();
    if (path.isEmpty())
        return;
    QStringList keys;
    {
        std::shared_lock<std::shared_mutex> locker(lock_);
        for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it)
        {
            if ((*it)->favourite)
                keys << it.key();
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
    for (QString const& key : keys)
        stream << key << '\n';
    stream.flush();
    if (stream.status() == QTextStream::Ok)
        file.commit();
}

void SettingsManager::SetFavourite(QString const& key, bool favourite)
{
    {
        std::unique_lock<std::shared_mutex> locker(lock_);
        auto const it = entries_.find(key);
        if (it == entries_.end())
            return;
        (*it)->favourite = favourite;
    }
    if (scene_)
        scene_->SetSettingData(key, ISettingsScene::kFavouriteTag, favourite);
}

void SettingsManager::StartCheck()
{
    if (check_)
        return;
    auto* const thread = new VerifyManifestThread(this, this);
    connect(thread, &QThread::finished, this, &SettingsManager::SanitizeManifestDone);
    // Connected last, so it runs on the check's thread after the notice above has been posted.
    connect(
        thread, &QThread::finished, thread, [thread] { thread->ended.Left(); }, Qt::DirectConnection);
    check_ = thread;
    thread->start(QThread::InheritPriority);
}

void SettingsManager::StopCheck()
{
    if (!check_)
        return;
    check_->requestInterruption();
    check_->wait();
    check_->ended.Joined();
    // Its findings would act on a catalogue that is going away.
    delete check_.data();
}

void SettingsManager::DropManifest()
{
    QString const path = ManifestPath();
    if (!path.isEmpty())
        QFile::remove(path);
    manifestStale_ = true;
}

void SettingsManager::SanitizeManifest()
{
    SanitizeFolder(FactoryFolder(), false);
    SanitizeFolder(UserFolder(), true);
    SanitizeEntries();
}

void SettingsManager::SanitizeFolder(QString const& folder, bool user)
{
    QString const root = user ? UserFolder() : FactoryFolder();
    if (folder.isEmpty() || root.isEmpty() || QThread::currentThread()->isInterruptionRequested())
        return;
    QDir const dir(folder);
    bool const recent = folder.endsWith(RecentFolderName(), Qt::CaseSensitive);
    for (QString const& name :
         dir.entryList(QStringList{QStringLiteral("*.f1s")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
    {
        QString const key = MakeKey((folder + QLatin1Char('/') + name).mid(root.size()), user, recent);
        if (IsCatalogued(key))
            continue;
        if (user)
            importScanPending_ = true;
        else if (!manifestStale_)
            DropManifest();
    }
    for (QString const& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        SanitizeFolder(folder + QLatin1Char('/') + sub, user);
}

void SettingsManager::SanitizeEntries()
{
    QStringList keys;
    {
        std::shared_lock<std::shared_mutex> locker(lock_);
        keys = entries_.keys();
    }
    for (QString const& key : keys)
    {
        if (QThread::currentThread()->isInterruptionRequested())
            return;
        if (!QFileInfo::exists(FilePathForKey(key)))
        {
            DropManifest();
            return;
        }
    }
}

void SettingsManager::SanitizeManifestDone()
{
    // The thread is still leaving when its finished signal arrives: it is deleted once it has.
    VerifyManifestThread* const check = check_.data();
    if (check)
    {
        check->wait();
        check->ended.Joined();
    }
    if (manifestStale_)
        Init();
    if (importScanPending_ && !manifestStale_ && scene_)
    {
        importScanPending_ = false;
        scanForImportedSettings();
    }
    if (check)
        check->deleteLater();
}
