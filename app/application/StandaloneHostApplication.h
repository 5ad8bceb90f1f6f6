#pragma once

#include "app/application/BaseGraphicsApplication.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class GeneralFilter;
class IGeneralFilter;
class IHostAdapter;

/// The application object of every run: the standalone program with its window, the external
/// editor of a photo library, and the command-line render without a window. Its constructor
/// parses the command line and schedules the mode's start for the first turn of the event loop;
/// it owns the host adapter and the filter facade of the run (the facade goes first at teardown)
/// and shares the main window.
///
/// Exit status: 0 for every run that ends through the quit path, except a run without a window,
/// which ends with 0 when every image was written, 1 when a setting, a load, a render or a save
/// failed, the run was aborted or a part it needs is missing from this build, and 2 when the
/// command line or the setting text cannot be used (the reason goes to the console). "-no-ui"
/// without a setting idles until ended from outside, as the installer expects.
class StandaloneHostApplication : public BaseGraphicsApplication
{
    Q_OBJECT

public:
    /// What the application asks of the world; tests replace parts of it.
    struct Services
    {
        /// Makes the standalone host adapter; the argument is the message sink of the run.
        std::function<IHostAdapter*(std::function<void(QString const&)> const& showWarning)>
            makeStandaloneAdapter;
        /// A critical box titled with the product name, with an OK button.
        std::function<void(QString const& text)> criticalBox;
        /// One line on the console.
        std::function<void(QString const& text)> console;
        /// Sets the C allocator up for the run's image buffers, first thing in every mode.
        std::function<void()> tuneAllocator;
        /// Sizes the shared thread pool, and so every render's task count, to the processors the
        /// run may use, first thing in every mode.
        std::function<void()> fitThreads;
    };
    static Services DefaultServices();

    StandaloneHostApplication(int& argc, char** argv, Services services = DefaultServices());
    /// Stops the poll, destroys the facade, deletes the adapter, then releases the window.
    ~StandaloneHostApplication() override;

    QWidget* GetMainWindow() override;
    std::shared_ptr<MainWindowInterface> GetMainWindowShared() override;

    QStringList FileList() const { return files_; }
    QStringList SettingList() const { return settings_; }
    bool ShowsUI() const { return showUI_; }
    bool IsServerMode() const { return serverMode_; }
    IHostAdapter* HostAdapter() const { return adapter_; }
    bool Accepted() const { return accepted_; }
    bool Canceled() const { return canceled_; }
    /// The status the run ends with through onQuitApp.
    int ExitStatus() const { return exitStatus_; }

    /// Texts of boxes and dialogs: on the console in a run without a window, and in a box too
    /// unless the platform shows nothing (an unseen modal box would wait for ever).
    void ShowMessage(QString const& text);

    /// The reason a command line is refused, for the console of a run without a window.
    static QString RefusalReason(QStringList const& arguments);
    /// With "-no-ui", no display and no platform chosen by the user, the offscreen platform:
    /// sets QT_QPA_PLATFORM before the application object exists. True when it chose it.
    static bool ChooseHeadlessPlatform(int argc, char** argv);

signals:
    void filterDialogAccepted();
    void filterDialogCanceled();
    void filterDialogFailed();

public slots:
    void JzAssertFailed(QString fileName, unsigned int lineNumber, QString function, void* result);
    void ShowFileOpenIfNeeded();
    void startAsServer();
    void startAsStandAlone();
    void CheckForClients();
    void RunUI();
    void doCommandLineProcessing();
    void RenderFilesToDisk(QList<int> filesToRender);
    void RenderFilesToHost(QList<int> filesToRender);
    void onMainWindowClose();
    void sendSessionSpecs();
    void sendUIUsage();
    void onOK();
    void onCancel();
    void onQuitApp();

protected:
    bool event(QEvent* e) override;

private:
    /// Ends a run that cannot go on: the line on the console, then the quit path with status.
    void EndRun(QString const& reason, int status);
    bool IsHeadlessPlatform() const;

    Services services_;
    QStringList files_;
    QStringList settings_;
    bool showUI_ = true;
    QTimer clientPollTimer_;
    IHostAdapter* adapter_ = nullptr;
    IGeneralFilter* facade_ = nullptr;
    QString sessionId_;
    int clientPid_ = 0;
    bool serverMode_ = false;
    QDateTime startTime_;
    std::shared_ptr<MainWindowInterface> mainWindow_;
    bool accepted_ = false;
    bool canceled_ = false;
    int exitStatus_ = 0;
};

/// True when an image of the facade's host adapter has unsaved changes: its map has no 'FUsC' or
/// 'FUsC' reads true.
bool AnyImageHasUnsavedChanges(GeneralFilter* facade);
