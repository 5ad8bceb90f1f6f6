/*
 * Carries out the copy step of the installation. install() clears the failure state, places the
 * bundle's machine-wide items, runs the configuration steps, then serves the chosen hosts and
 * writes the log of installed paths; finishRun() has to follow to end the run.
 * IsMachineDestination() decides for a destination whether it is written through the privileged
 * runner or as the user, and in the second case userWriteRoot_ bounds what may be touched.
 * Failures travel between the steps in two flags: authDenied_ for refused rights and
 * fileOpErrorOccurred_ for other problems, with the first reason kept for display.
 */
#include "installer/install/InstallFilesController.h"

#include "installer/locations/InstallerTexts.h"
#include "installer/runner/FileOperations.h"
#include "platform/alert/NativeAlert.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <thread>

namespace installer
{

namespace fs = std::filesystem;

namespace
{

// A copy that the privileged side reported done may show up a moment later (a network file
// system); it is looked for this often, this far apart, before it counts as missing.
constexpr int kVerifyTries = 32;
// With 32 tries the waiting adds up to at least 32 x 125 = 4000 microseconds, so a file that is
// really missing costs about 4 ms or a little more.
constexpr std::chrono::microseconds kVerifyPause(125);

// Looks at the entry itself and not at what a link points to, so a dangling link counts as present
// and is removed before a copy. The error code overload keeps a failed lookup from throwing.
bool Exists(QString const& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path.toStdString(), ec));
}

// The path is cleaned first because a trailing slash would shift the result: "/a/b/" gives "/a"
// here, while QFileInfo alone would answer "/a/b".
QString ParentOf(QString const& path)
{
    return QFileInfo(QDir::cleanPath(path)).path();
}

// Cleaned for the same reason as in ParentOf: without it "/a/b/" would have an empty file name.
QString LastComponent(QString const& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// The file beside the filter plug-in that names the program it starts (the plug-in reads it by the
// same name).
constexpr char kPlugInProgramFile[] = "brushfold4.photoshop.program";
// The photo-library host's preset, in its preset folder.
constexpr char kLightRoomPresetFile[] = "Brushfold 4.lrtemplate";

// Each entry of `folder`, hidden ones skipped, in name order so that runs and logs repeat.
QFileInfoList VisibleEntries(QString const& folder)
{
    // QDir::System is needed for links whose target is missing, which Qt otherwise leaves out of a
    // listing.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

InstallFilesModel::InstallFilesModel()
    : mainLabelText_(
          FillFormat(InstallerText(QStringLiteral("copy_files_title")), {PlugInFilesModel::CompanyName()})),
      stepIndicatorLabelText_(InstallerText(QStringLiteral("copy_files_blue_dot"))),
      informativeText_(InstallerText(QStringLiteral("copy_files_text")))
{
}

// files_ is built from the member roots_, since the parameter has been moved from by then. This
// relies on roots_ being declared before files_ in the class. The runner is held by reference and
// must outlive the controller.
InstallFilesController::InstallFilesController(InstallRoots roots, QString hostRoot, PrivilegedRunner& runner)
    : roots_(std::move(roots)), hostRoot_(std::move(hostRoot)), runner_(runner), files_(roots_)
{
}

QStringList InstallFilesController::PrivilegedRoots(InstallRoots const& roots, QString const& hostRoot)
{
    HostEnvironment environment;
    environment.hostRoot = hostRoot;
    // Both roots are cleaned so that IsMachineDestination can compare them as plain text with a
    // cleaned path.
    return {QDir::cleanPath(roots.installRoot),
            QDir::cleanPath(environment.OnHost(QString::fromLatin1(PhotoshopHostModel::kFixedPlugInFolder)))};
}

// Cleaning resolves ".." before the comparison, and the added slash keeps sibling names apart:
// with the root "/opt/x", "/opt/x/bin" matches but "/opt/xy" does not. The test works on text
// alone and does not follow links.
bool InstallFilesController::IsMachineDestination(QString const& path) const
{
    QString const clean = QDir::cleanPath(path);
    for (QString const& root : PrivilegedRoots(roots_, hostRoot_))
        if (clean == root || clean.startsWith(root + QLatin1Char('/')))
            return true;
    return false;
}

void InstallFilesController::Log(QString const& line) const
{
    if (log_)
        log_(line);
}

// Marks the run as failed but does not stop it; callers decide whether to go on. The first reason
// is kept because later problems are often consequences of it, while each reason still reaches the
// log.
void InstallFilesController::FileError(QString const& reason)
{
    fileOpErrorOccurred_ = true;
    if (failureReason_.isEmpty())
        failureReason_ = reason;
    Log(reason);
}

// A false result has two meanings that callers tell apart through authDenied_: after a refusal the
// rest of the work is pointless, after any other failure the next item may still succeed.
bool InstallFilesController::Privileged(PrivilegedRequest const& request)
{
    // Refused once, the question is not asked again in the same run.
    if (authDenied_)
        return false;
    std::optional<TaskError> error;
    if (AuthorizedPerform(runner_, request, &error))
        return true;
    QString const reason = error->description.isEmpty()
                               ? QStringLiteral("Privileged operation on %1 failed with status %2")
                                     .arg(request.destination)
                                     .arg(error->code)
                               : error->description;
    // The status is reduced before the range test. A refusal is kept out of the file-error state,
    // so code that asks about the outcome has to look at authDenied_ as well.
    if (isFatalAuthCode(static_cast<std::uint32_t>(ReduceAuthorizationStatus(error->code))))
    {
        authDenied_ = true;
        if (failureReason_.isEmpty())
            failureReason_ = QStringLiteral("Administrator rights were refused (status %1)").arg(error->code);
        Log(reason);
        return false;
    }
    FileError(reason);
    return false;
}

// Calls with before true and before false must come in pairs around a change, with the same keys.
// In the silent install there is no frame and nothing happens.
void InstallFilesController::Announce(QStringList const& keys, bool before)
{
    if (!mainController_)
        return;
    for (QString const& key : keys)
    {
        if (before)
            mainController_->willChangeValueForKey(key);
        else
            mainController_->didChangeValueForKey(key);
    }
}

void InstallFilesController::setInProgress(bool inProgress)
{
    // enableForward and enableBackward are computed from copyInProgress_, so their keys are
    // announced along with it although no field of their own changes.
    QStringList const keys{QStringLiteral("enableForward"), QStringLiteral("enableBackward"),
                           QStringLiteral("canProceed"), QStringLiteral("copyInProgress")};
    Announce(keys, true);
    copyInProgress_ = inProgress;
    Announce(keys, false);
    // The window repaints only here while the run holds the main thread.
    QCoreApplication::processEvents();
}

void InstallFilesController::setInstallComplete(bool complete)
{
    installComplete_ = complete;
}

// Replaces the model's informative text, so the step's original text is gone after the first
// progress line. Without a model the keys are still announced and pending events still handled.
void InstallFilesController::setUIText(QString const& text)
{
    QStringList const keys{QStringLiteral("informativeText"), QStringLiteral("mainLabelText")};
    Announce(keys, true);
    if (model_)
        model_->setInformativeText(text);
    Announce(keys, false);
    QCoreApplication::processEvents();
}

// Returns with copyInProgress_ still set and installComplete_ still false; finishRun() settles
// both. Problems are not returned but left in the flags, which are cleared here so that an earlier
// run's refusal does not block this one.
void InstallFilesController::install(HostList const& hosts, bool shouldConfigureGlowmarkExternalEditors)
{
    setInstallComplete(false);
    setInProgress(true);
    authDenied_ = false;
    fileOpErrorOccurred_ = false;
    installComplete_ = false;
    failureReason_.clear();
    // The question for administrator rights comes with the first privileged operation: there is
    // no handle to obtain beforehand that could fail here.

    // Each of these runs whatever an earlier one met; each stops by itself where it must.
    installFiles();
    // These steps come after the machine-wide files on purpose: the external-editor list names the
    // program only if its file already exists.
    installAnalytics();
    if (shouldConfigureGlowmarkExternalEditors)
        configureGlowmarkExternalEditors();
    cleanManifests();
    runLsregister();

    for (std::shared_ptr<HostModel> const& host : hosts)
    {
        // The flags also hold what the steps above met, so a failure there means that no host is
        // served. The log below is still attempted, to record what was installed before the stop.
        if (fileOpErrorOccurred_ || authDenied_)
            break;
        installFiles(*host);
    }
    logInstalledPaths();
}

// The success key is announced around the whole sequence, so the frame is told of the change only
// once the flag, the text and the progress state are final and the rights are released.
void InstallFilesController::finishRun()
{
    Announce({QStringLiteral("successfulInstall")}, true);
    // A refusal of rights leaves this flag true when no file error occurred; successfulInstall()
    // therefore tests authDenied_ too.
    setInstallComplete(!fileOpErrorOccurred_);
    setUIText(InstallerText(QStringLiteral("done")));
    setInProgress(false);
    runner_.Release();
    Announce({QStringLiteral("successfulInstall")}, false);
}

void InstallFilesController::installFiles()
{
    // The bundle's machine-wide tree mirrors the install root. Its first level holds the root's
    // folders (bin, share, ...): what lies in them is installed, each file or folder as one item;
    // files lying directly in the tree are not. There are no application bundles here, so the
    // walk for bundles to copy, register and clear of quarantine has nothing to do.
    QString const root =
        JoinPath(JoinPath(roots_.bundleResources, QStringLiteral("files")), QStringLiteral("HD"));
    for (QFileInfo const& entry : VisibleEntries(root))
    {
        // isDir() follows links, so a link to a folder needs its own test to be skipped here.
        if (!entry.isDir() || entry.isSymLink())
            continue;
        QStringList sources;
        for (QFileInfo const& item : VisibleEntries(entry.filePath()))
            sources << item.filePath();
        // For example, files/HD/bin/tool goes to bin/tool below the install root. Existing items
        // are replaced without comparing dates or versions, and a folder at this level is replaced
        // as a whole, losing whatever was added to it.
        if (!sources.isEmpty())
            installSourceFiles(sources, JoinPath(roots_.installRoot, entry.fileName()), false, true);
    }
}

// The host's concrete type decides what it receives; a type not named here gets nothing and causes
// no error.
void InstallFilesController::installFiles(HostModel const& host)
{
    QString const files = JoinPath(roots_.bundleResources, QStringLiteral("files"));
    if (auto const* photoshop = dynamic_cast<PhotoshopHostModel const*>(&host))
    {
        copyHostFilesFrom(JoinPath(files, QStringLiteral("PHOTOSHOP")), photoshop->appPath());
        InstallPlugIns(photoshop->plugInPath());
    }
    else if (auto const* lightRoom = dynamic_cast<LightRoomHostModel const*>(&host))
    {
        // Written here rather than carried: the preset names the program under this run's root.
        InstallWrittenFile(
            files_.lightRoomPresetDir(), QString::fromLatin1(kLightRoomPresetFile),
            lightRoom->templateFileTextWithAppName(QFileInfo(files_.programPath()).fileName()).toUtf8());
    }
    else if (auto const* custom = dynamic_cast<UnknownHostModel const*>(&host))
    {
        // A custom host takes plug-ins only when it has a path and also asks for them.
        if (!custom->plugInPath().isEmpty() && custom->shouldInstallPlugIns())
            InstallPlugIns(custom->plugInPath());
    }
}

void InstallFilesController::InstallPlugIns(QString const& folder)
{
    // An empty folder means that this host has no place for plug-ins, which is not an error.
    if (folder.isEmpty())
        return;
    copyHostFilesFrom(JoinPath(JoinPath(roots_.bundleResources, QStringLiteral("files")),
                               QStringLiteral("PHOTOSHOP_PLUGINS")),
                      folder);
    InstallWrittenFile(folder, QString::fromLatin1(kPlugInProgramFile), files_.programPath().toUtf8() + '\n');
}

void InstallFilesController::InstallWrittenFile(QString const& folder, QString const& name,
                                                QByteArray const& contents)
{
    if (authDenied_)
        return;
    QString const progress = InstallerText(QStringLiteral("installing_file")) + name;
    Log(progress);
    setUIText(progress);
    // Must be set before ensureDirExists, which uses it as the limit for folders made as the user.
    // It is cleared again below so that it does not carry over to the next destination.
    userWriteRoot_ = QDir::cleanPath(folder);
    ensureDirExists(folder);
    PrivilegedRequest write;
    write.operation = PrivilegedOperation::WriteFile;
    write.destination = JoinPath(folder, name);
    write.contents = contents;
    write.mode = InstalledOwnership().dataMode;
    bool written = false;
    // Rights can be refused while the folder is being made, after the check at the top, so the
    // flag is tested again. The mode travels with the write request, which is why no separate
    // ownership step follows as it does for copied items.
    if (IsMachineDestination(write.destination))
        written = !authDenied_ && Privileged(write);
    else
    {
        QString reason;
        // In a user's folder the operation is performed directly, without the runner, and with
        // this one folder as its permitted root. Zero means success.
        written = PerformFileOperation(write, {userWriteRoot_}, &reason) == 0;
        if (!written)
            FileError(reason);
    }
    userWriteRoot_.clear();
    if (written)
        installedPaths_ << write.destination;
}

// Merges a source tree into a host's folder file by file. Unlike the machine-wide walk, it never
// hands over a whole folder, so files of the host that lie beside the installed ones survive.
void InstallFilesController::copyHostFilesFrom(QString const& source, QString const& destination)
{
    if (destination.isEmpty())
        return;
    QString const sourceRoot = QDir::cleanPath(source);
    userWriteRoot_ = QDir::cleanPath(destination);
    // Hidden items are skipped; a link in the source is installed as a file, never walked into.
    QDirIterator walk(sourceRoot, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    // The list is completed and sorted before anything is copied, because QDirIterator promises no
    // order.
    QStringList items;
    while (walk.hasNext())
        items << walk.next();
    items.sort();
    for (QString const& item : items)
    {
        QFileInfo const info(item);
        // As a consequence, an empty folder in the source is not created at the destination.
        if (info.isDir() && !info.isSymLink())
            continue; // the folders its files need are made for them
        // The cleaned root has no trailing slash, so one more character is dropped for the
        // separator: with the root "/b/files/PS" (11 characters), "/b/files/PS/Presets/a.atn"
        // becomes "Presets/a.atn", and the file goes to Presets below the destination.
        QString const relative = item.mid(sourceRoot.size() + 1);
        QString const target = ParentOf(JoinPath(destination, relative));
        installSourceFiles({item}, target, false, true);
    }
    userWriteRoot_.clear();
}

// Returns nothing: a failure shows up only in the flags. An existing folder, or a link to one, is
// accepted as it is and keeps its mode.
void InstallFilesController::ensureDirExists(QString const& folder)
{
    if (QFileInfo(folder).isDir())
        return;
    if (IsMachineDestination(folder))
    {
        // Made by root with each missing level's mode, so nothing needs its owner changed after.
        PrivilegedRequest request;
        request.operation = PrivilegedOperation::MakeFolder;
        request.destination = folder;
        request.mode = InstalledOwnership().folderAndProgramMode;
        Privileged(request);
        return;
    }
    QString reason;
    // Outside a host copy no write root is set, and then the requested folder itself is the limit.
    std::optional<QString> const safe =
        SafeDestination(folder, {userWriteRoot_.isEmpty() ? folder : userWriteRoot_}, &reason);
    std::error_code ec;
    // The folders are made only if a checked path was obtained; the comma then discards the return
    // value and tests the error code, because create_directories also returns false when the
    // folder already exists.
    if (!safe || (fs::create_directories(safe->toStdString(), ec), ec))
        FileError(safe ? QStringLiteral("Could not make the folder %1: %2")
                             .arg(folder, QString::fromStdString(ec.message()))
                       : reason);
}

bool InstallFilesController::setAttributesRecursive(QString const& path, InstalledOwnership const& attributes)
{
    PrivilegedRequest request;
    request.operation = PrivilegedOperation::SetOwnerAndMode;
    request.destination = path;
    request.owner = attributes.owner;
    request.mode = attributes.folderAndProgramMode;
    request.dataMode = attributes.dataMode;
    request.recursive = true;
    return Privileged(request);
}

bool InstallFilesController::CopyAsUser(QString const& source, QString const& destination,
                                        QString* reason) const
{
    std::optional<QString> const safe = SafeDestination(destination, {userWriteRoot_}, reason);
    if (!safe)
        return false;
    std::error_code ec;
    // No overwrite option is given, so a file that is still at the destination makes the copy
    // fail; InstallOneItem removes it beforehand. Links are copied as links, not as what they
    // point to.
    fs::copy(source.toStdString(), safe->toStdString(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec)
        *reason = QStringLiteral("Could not copy %1 to %2: %3")
                      .arg(source, destination, QString::fromStdString(ec.message()));
    return !ec;
}

// isBundle matters only when alwaysInstall is false: it chooses between comparing versions and
// comparing modification times. Only refused rights end the loop early; an item that fails
// otherwise does not hold up the next ones.
void InstallFilesController::installSourceFiles(QStringList const& sources, QString const& folder,
                                                bool isBundle, bool alwaysInstall)
{
    ensureDirExists(folder);
    if (authDenied_)
        return;
    for (QString const& source : sources)
    {
        bool endMethod = false;
        InstallOneItem(source, folder, isBundle, alwaysInstall, &endMethod);
        if (endMethod)
            return;
    }
}

// Removes what is in the way, copies, checks that the result is there, and for machine-wide items
// sets owner and modes. endMethod is set to true only after a refusal of rights, to tell the
// caller to drop the remaining items.
void InstallFilesController::InstallOneItem(QString const& source, QString const& folder, bool isBundle,
                                            bool alwaysInstall, bool* endMethod)
{
    QString const progress = InstallerText(QStringLiteral("installing_file")) + LastComponent(source);
    Log(progress);
    setUIText(progress);
    QString const destination = JoinPath(folder, LastComponent(source));
    bool const machine = IsMachineDestination(destination);

    if (Exists(destination))
    {
        // An item that is skipped because the installed one is newer is neither a failure nor
        // listed among the installed paths.
        if (!alwaysInstall && !(isBundle ? isFileOkToInstallByBundleVersion(source, destination)
                                         : isFileOkToInstallByModificationTime(source, destination)))
            return;
        Log(QStringLiteral("removing existing file..."));
        if (machine)
        {
            PrivilegedRequest remove;
            remove.operation = PrivilegedOperation::Remove;
            remove.destination = destination;
            // If the removal fails for a reason other than refused rights, the copy is still
            // tried.
            if (!Privileged(remove) && authDenied_)
            {
                *endMethod = true;
                return;
            }
        }
        else
        {
            QString reason;
            std::error_code ec;
            std::optional<QString> const safe = SafeDestination(destination, {userWriteRoot_}, &reason);
            if (!safe || (fs::remove_all(safe->toStdString(), ec), ec))
                FileError(safe ? QStringLiteral("Could not remove %1: %2")
                                     .arg(destination, QString::fromStdString(ec.message()))
                               : reason);
        }
    }

    if (machine)
    {
        PrivilegedRequest copy;
        copy.operation = PrivilegedOperation::Copy;
        copy.source = source;
        copy.destination = destination;
        if (!Privileged(copy) && authDenied_)
        {
            *endMethod = true;
            return;
        }
    }
    else
    {
        QString reason;
        if (!CopyAsUser(source, destination, &reason))
            FileError(reason);
    }

    // The presence check runs after a failed copy too.
    bool present = Exists(destination);
    for (int test = 0; !present && test < kVerifyTries; ++test)
    {
        std::this_thread::sleep_for(kVerifyPause);
        present = Exists(destination);
        if (present)
            Log(QStringLiteral("Took a delay to verify file %1").arg(LastComponent(source)));
    }
    if (!present)
    {
        // The run is marked as failed and the user is told, but endMethod stays false, so the
        // following items are still tried.
        FileError(QStringLiteral("Could not install file: %1").arg(destination));
        platform::AlertRequest alert;
        alert.header = InstallerText(QStringLiteral("install_error_title")).toStdString();
        alert.message =
            FillFormat(InstallerText(QStringLiteral("install_error_format_string")), {QString(), destination})
                .toStdString();
        alert.buttons = {InstallerText(QStringLiteral("install_error_proceed")).toStdString()};
        platform::ShowAlert(alert);
        return;
    }

    // Per-user items keep the user's ownership; machine-wide ones become root's, and only an
    // item whose owner and modes were set counts as installed.
    if (machine && !setAttributesRecursive(destination, InstalledOwnership()))
    {
        *endMethod = authDenied_;
        return;
    }
    installedPaths_ << destination;
}

// Each part is padded to four digits and the digits are joined, so "4.0.2" becomes "0004" "0000"
// "0002". A part that is not a number counts as 0, and so does an empty version.
std::uint64_t InstallFilesController::versionFromBundle(QString const& version)
{
    QString digits;
    for (QString const& part : version.split(QLatin1Char('.')))
    {
        bool ok = false;
        int const value = part.toInt(&ok, 10);
        digits += QStringLiteral("%1").arg(ok ? value : 0, 4, 10, QLatin1Char('0'));
    }
    return digits.toULongLong();
}

bool InstallFilesController::isFileOkToInstallByBundleVersion(QString const& source,
                                                              QString const& alreadyThere) const
{
    // A bundle's version is the "version" file at its top; an item without one is no bundle.
    auto versionOf = [](QString const& bundle, bool* found)
    {
        QFile file(JoinPath(bundle, QStringLiteral("version")));
        *found = file.open(QIODevice::ReadOnly);
        return *found ? versionFromBundle(QString::fromUtf8(file.readAll()).trimmed()) : 0;
    };
    if (!Exists(alreadyThere))
        return true;
    bool destinationIsBundle = false;
    bool sourceIsBundle = false;
    std::uint64_t const installed = versionOf(alreadyThere, &destinationIsBundle);
    std::uint64_t const offered = versionOf(source, &sourceIsBundle);
    // The installed side is judged first: something there without a version is replaced even if
    // the source has none either. With both versions known, an equal one is installed again, so
    // 4.0.2 replaces 4.0.1 and 4.0.2 but not 4.0.3.
    if (!destinationIsBundle)
        return true;
    if (!sourceIsBundle)
        return false;
    return offered >= installed;
}

bool InstallFilesController::isFileOkToInstallByModificationTime(QString const& source,
                                                                 QString const& alreadyThere) const
{
    QFileInfo const there(alreadyThere);
    if (!Exists(alreadyThere))
        return true;
    // An empty folder gives way whatever its date, since it has no content to keep. Hidden entries
    // count as content here.
    if (there.isDir() &&
        QDir(alreadyThere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return true;
    // Written as "not older", so that equal times also lead to installation.
    return !(QFileInfo(source).lastModified() < there.lastModified());
}

// Both ends are included, which makes eleven consecutive codes. Both sides are cast to unsigned in
// the same way, so the order also holds for negative statuses.
bool InstallFilesController::isFatalAuthCode(std::uint32_t code)
{
    return code >= static_cast<std::uint32_t>(kAuthorizationCanceled) &&
           code <= static_cast<std::uint32_t>(kAuthorizationCanceled) + 10;
}

// With nothing installed, an earlier log is left untouched. The old log is removed first, and the
// new one is written only if that succeeded. A failure goes through Privileged and so counts as a
// file error for the whole run; after a refusal both requests return false at once.
void InstallFilesController::logInstalledPaths()
{
    if (installedPaths_.isEmpty())
        return;
    QString const log = files_.installerLogPath();
    QByteArray contents;
    for (QString const& path : installedPaths_)
        contents += path.toUtf8() + '\n';
    PrivilegedRequest write;
    write.operation = PrivilegedOperation::WriteFile;
    write.destination = log;
    write.contents = contents;
    write.mode = InstalledOwnership().dataMode;
    PrivilegedRequest remove;
    remove.operation = PrivilegedOperation::Remove;
    remove.destination = log;
    if (!Privileged(remove) || !Privileged(write))
        Log(QStringLiteral("can't write to installer log file"));
}

} // namespace installer
