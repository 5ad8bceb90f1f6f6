#pragma once

#include "installer/hosts/HostModels.h"
#include "installer/locations/PlugInFilesModel.h"
#include "installer/runner/PrivilegedRunner.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace installer
{

using HostList = std::vector<std::shared_ptr<HostModel>>;

/// The copy step's texts; the progress texts replace the informative one.
class InstallFilesModel
{
public:
    InstallFilesModel();

    QString const& mainLabelText() const { return mainLabelText_; }
    QString const& stepIndicatorLabelText() const { return stepIndicatorLabelText_; }
    QString const& informativeText() const { return informativeText_; }
    void setInformativeText(QString const& text) { informativeText_ = text; }

private:
    QString mainLabelText_;
    QString stepIndicatorLabelText_;
    QString informativeText_;
};

/// What the copy step asks of the wizard frame during a run. The silent install has no frame, so
/// there every question answers nothing.
class InstallFrame
{
public:
    virtual ~InstallFrame() = default;
    /// Every installed host, ticked or not.
    virtual HostList foundHosts() const = 0;
    /// Called before and after the step's flags or texts change, with the frame's key.
    virtual void willChangeValueForKey(QString const& key) = 0;
    virtual void didChangeValueForKey(QString const& key) = 0;
};

/// Where the run's machine-wide items belong once installed: code and data every user runs are
/// root's, so that no user's process can change them.
struct InstalledOwnership
{
    QString owner = QStringLiteral("root:root");
    int folderAndProgramMode = 0755;
    int dataMode = 0644;
};

/// The copy step's installation run: the machine-wide items of the installer's bundle into the
/// install root, the client id, the photo editor's external-editor list, the user's stale
/// settings manifests, each chosen host's items, and the log.
///
/// Machine-wide destinations (below the install root and below the hosts' fixed machine plug-in
/// folder) are written only through the privileged runner; every other destination (the folders
/// that paths files or the custom path name, the per-user folders) is written as the user, and a
/// link on the way there is refused. Single-threaded, like the rest of the installer.
class InstallFilesController
{
public:
    /// `hostRoot` is the host discovery's root, for the hosts' fixed machine plug-in folder.
    InstallFilesController(InstallRoots roots, QString hostRoot, PrivilegedRunner& runner);

    /// One plain line of progress or of a problem; lines go nowhere unless set.
    void setLog(std::function<void(QString const&)> log) { log_ = std::move(log); }
    /// The wizard frame, not owned; none in the silent install.
    void setMainController(InstallFrame* frame) { mainController_ = frame; }
    void setModel(InstallFilesModel* model) { model_ = model; }

    // --- the run
    void install(HostList const& hosts, bool shouldConfigureGlowmarkExternalEditors);
    /// The end of a run as the step shows it: the completion flag from the file-error state, the
    /// "done" text, no run in progress, and the rights given up.
    void finishRun();

    void installFiles();
    void installFiles(HostModel const& host);
    void copyHostFilesFrom(QString const& source, QString const& destination);
    void installSourceFiles(QStringList const& sources, QString const& folder, bool isBundle,
                            bool alwaysInstall);
    void ensureDirExists(QString const& folder);
    /// Gives `path`, and everything below it, the installed items' owner and modes (programs and
    /// folders `folderAndProgramMode`, other files `dataMode`). False when that failed.
    bool setAttributesRecursive(QString const& path, InstalledOwnership const& attributes);

    /// "4.0.2" is 400000002: each dot-separated part as at least four decimal digits.
    static std::uint64_t versionFromBundle(QString const& version);
    bool isFileOkToInstallByBundleVersion(QString const& source, QString const& alreadyThere) const;
    bool isFileOkToInstallByModificationTime(QString const& source, QString const& alreadyThere) const;
    /// A cancelled or refused authorization and the nine statuses after them.
    static bool isFatalAuthCode(std::uint32_t code);

    /// Registers nothing: there are no application bundles to register here.
    void runLsregister() {}
    void logInstalledPaths();

    void setInProgress(bool inProgress);
    void setInstallComplete(bool complete);
    void setUIText(QString const& text);

    // --- post-install configuration
    void installAnalytics();
    void configureGlowmarkExternalEditors();
    void cleanManifests();

    // --- what the step and the frame ask
    bool successfulInstall() const { return installComplete_ && !authDenied_; }
    bool enableForward() const { return !copyInProgress_; }
    bool enableBackward() const { return !copyInProgress_; }
    bool copyInProgress() const { return copyInProgress_; }
    bool installComplete() const { return installComplete_; }
    bool authDenied() const { return authDenied_; }
    bool fileOpErrorOccurred() const { return fileOpErrorOccurred_; }
    QStringList const& installedPaths() const { return installedPaths_; }
    /// Why the last run failed (the first problem it met); empty when nothing failed.
    QString const& failureReason() const { return failureReason_; }

    /// The folders the privileged side may write below for these roots.
    static QStringList PrivilegedRoots(InstallRoots const& roots, QString const& hostRoot);

private:
    bool IsMachineDestination(QString const& path) const;
    /// Performs one privileged operation. A fatal authorization status sets authDenied, any other
    /// failure the file-error state; false in both cases.
    bool Privileged(PrivilegedRequest const& request);
    void FileError(QString const& reason);
    void Log(QString const& line) const;
    /// Copies one item to `destination` as the user; false with the reason when it failed.
    bool CopyAsUser(QString const& source, QString const& destination, QString* reason) const;
    void InstallOneItem(QString const& source, QString const& folder, bool isBundle, bool alwaysInstall,
                        bool* endMethod);
    /// Installs a file the run writes itself (what names this installation's program) into a
    /// host's `folder` as `name`: through the privileged side in a machine-wide folder, else as the
    /// user. Logged and listed like a copied item.
    void InstallWrittenFile(QString const& folder, QString const& name, QByteArray const& contents);
    /// The filter plug-ins in a host's `folder`, and beside them the path of this installation's
    /// program, so that they start it wherever the install root was.
    void InstallPlugIns(QString const& folder);
    void Announce(QStringList const& keys, bool before);

    InstallRoots roots_;
    QString hostRoot_;
    PrivilegedRunner& runner_;
    PlugInFilesModel files_;
    std::function<void(QString const&)> log_;
    InstallFrame* mainController_ = nullptr;
    InstallFilesModel* model_ = nullptr;
    /// The folder a host copy writes below as the user; nothing outside it is written then.
    QString userWriteRoot_;

    bool copyInProgress_ = false;
    bool installComplete_ = false;
    bool authDenied_ = false;
    bool fileOpErrorOccurred_ = false;
    QStringList installedPaths_;
    QString failureReason_;
};

} // namespace installer
