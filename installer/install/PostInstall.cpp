// The run's configuration of the machine for the installed program: the usage reports' client id,
// the maker's photo editor's list of external editors, and the user's stale catalogue manifests.
#include "installer/install/InstallFilesController.h"
#include "installer/locations/InstallerTexts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace installer
{

namespace
{

// The fixed fields 3 to 8 of an external-editor line, as the photo editor reads them.
constexpr char kPhotoshopFields[] = "9,2,1003,100,ORIGINAL, ";
constexpr char kApplicationFields[] = "4,2,1003,100,ORIGINAL, ";

constexpr char kPhotoEditorFolder[] = "Glowmark X";
constexpr char kEnlargementFolder[] = "Enlargo 3";
constexpr char kEnlargementProgram[] = "bin/enlargo3";
constexpr char kEnlargementName[] = "Enlargo 3";

// The product folders whose catalogues are rebuilt, ";" between them.
constexpr char kManifestProducts[] = "Brushfold 4";

} // namespace

void InstallFilesController::installAnalytics()
{
    QByteArray const contents = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8() + '\n';
    QString const path = JoinPath(files_.companyAppSupportPath(), QStringLiteral("EntityResolver.guid"));
    // Written once per machine: the id outlives reinstallation.
    if (QFileInfo::exists(path))
        return;
    PrivilegedRequest write;
    write.operation = PrivilegedOperation::WriteFile;
    write.destination = path;
    write.contents = contents;
    // The program only reads it; no user may change the machine's id.
    write.mode = InstalledOwnership().dataMode;
    if (!Privileged(write))
        Log(QStringLiteral("can't write to guid file: %1").arg(path));
}

void InstallFilesController::configureGlowmarkExternalEditors()
{
    QString const folder = files_.appSupportPathForProduct(QString::fromLatin1(kPhotoEditorFolder));
    QString const file = JoinPath(folder, QStringLiteral("ExternalEditors.csv"));
    if (QFileInfo::exists(file))
    {
        PrivilegedRequest remove;
        remove.operation = PrivilegedOperation::Remove;
        remove.destination = file;
        Privileged(remove);
    }
    ensureDirExists(folder);
    if (authDenied_)
        return;

    QString text;
    // The newest Photoshop among every host found, ticked or not; on equal versions the first.
    PhotoshopHostModel const* newest = nullptr;
    if (mainController_)
    {
        for (std::shared_ptr<HostModel> const& host : mainController_->foundHosts())
        {
            auto const* photoshop = dynamic_cast<PhotoshopHostModel const*>(host.get());
            if (photoshop && photoshop->photoshopVersionFromDisplayName() > 0 &&
                (!newest ||
                 photoshop->photoshopVersionFromDisplayName() > newest->photoshopVersionFromDisplayName()))
                newest = photoshop;
        }
    }
    if (newest)
    {
        QString const application = QFileInfo(QDir::cleanPath(newest->appPath())).fileName() + ".app";
        text += JoinPath(newest->appPath(), application) + ',' + newest->hostName() + ',' +
                QLatin1String(kPhotoshopFields) + '\n';
    }
    QString const program = files_.programPath();
    if (QFileInfo::exists(program))
        text +=
            program + ',' + PlugInFilesModel::ProductName() + ',' + QLatin1String(kApplicationFields) + '\n';
    QString const enlargement =
        JoinPath(files_.appSupportPathForProduct(QString::fromLatin1(kEnlargementFolder)),
                 QString::fromLatin1(kEnlargementProgram));
    if (QFileInfo::exists(enlargement))
        text += enlargement + ',' + QLatin1String(kEnlargementName) + ',' +
                QLatin1String(kApplicationFields) + '\n';
    if (text.isEmpty())
        return;

    PrivilegedRequest write;
    write.operation = PrivilegedOperation::WriteFile;
    write.destination = file;
    write.contents = text.toUtf8();
    write.mode = InstalledOwnership().dataMode;
    if (Privileged(write))
        installedPaths_ << file;
}

void InstallFilesController::cleanManifests()
{
    // Only the installing user's catalogue, written as that user; a relocated user folder keeps
    // its manifests.
    for (QString const& product : QString::fromLatin1(kManifestProducts).split(QLatin1Char(';')))
    {
        QDirIterator walk(files_.userAppSupportPathForProduct(product), QDir::Files | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext())
        {
            QString const path = walk.next();
            QFileInfo const info = walk.fileInfo();
            if (info.fileName() == QLatin1String("manifest.xml") && info.isFile() && !info.isSymLink())
                QFile::remove(path);
        }
    }
}

} // namespace installer
