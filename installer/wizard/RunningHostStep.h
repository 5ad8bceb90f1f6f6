#pragma once

#include "installer/hosts/HostModels.h"
#include "installer/wizard/StepProtocol.h"

#include <QStringList>
#include <functional>
#include <memory>

class QTimer;

namespace installer
{

/// Calls back every interval while started. The wizard's is a QTimer; tests fire it by hand.
class PollTimer
{
public:
    virtual ~PollTimer() = default;
    virtual void start(int intervalMs, std::function<void()> onTimeout) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class QTimerPollTimer : public PollTimer
{
public:
    QTimerPollTimer();
    ~QTimerPollTimer() override;
    void start(int intervalMs, std::function<void()> onTimeout) override;
    void stop() override;
    bool isActive() const override;

private:
    std::unique_ptr<QTimer> timer_;
};

/// The program names of the applications the installer installs: the programs of the bundle's
/// "files/HD/bin" folder. A missing or unreadable folder names none.
QStringList ApplicationsToInstall(QString const& bundleResources);

/// The running-host step's texts: which application must quit ("host_running.html" with
/// "%HOSTNAME%"), or that the installation may go on ("proceed.html" with "%PRODUCTNAME%").
class RunningHostViewModel : public StepModel
{
public:
    explicit RunningHostViewModel(QString const& textFolder);

    void setHostName(QString const& name);
    bool hostIsRunning() const { return host_running_; }
    void setHostIsRunning(bool running) { host_running_ = running; }
    QString mainLabelText() const override;
    QString stepIndicatorLabelText() const override { return stepIndicatorLabelText_; }
    QString informativeText() const override { return host_running_ ? runningText_ : notRunningText_; }

private:
    bool host_running_ = false;
    QString mainLabelText_;
    QString stepIndicatorLabelText_;
    QString runningText_;
    QString notRunningText_;
    QString runningFormatString_;
    QString notRunningFormatString_;
    QString thank_you_;
};

/// The running-host step: before files are copied no chosen host and no application about to be
/// installed may run. It polls the process list each second while something runs; nothing running
/// on entry passes the step unseen.
class RunningHostViewController : public StepController
{
public:
    static constexpr int kPollIntervalMs = 1000;

    RunningHostViewController(RunningHostViewModel& model, std::function<QStringList()> processNames,
                              std::unique_ptr<PollTimer> timer, QStringList applicationsToInstall);
    ~RunningHostViewController() override;

    void didEnter(StepModel* model, QWidget* view, SetupController* mainController, int direction) override;
    void didProceed(int direction) override;
    bool canProceed(int direction) override { return direction < 0 || !hosts_running_; }
    bool enableForward() const override { return !hosts_running_; }
    bool enableBackward() const override { return true; }

    bool checkForRunningHosts();
    static QString hostAppSearchString(HostModel const& host);
    /// Whether a running program's name counts for the search text: it contains the text ("Photoshop"
    /// only at its start), and no installer counts.
    static bool NameCounts(QString const& name, QString const& searchText);
    bool isHostRunning(QString const& searchText) const;
    /// One poll of the process list, as when an application has quit.
    void appTerminated();

private:
    void AddKillNotify();
    void RemoveKillNotify();

    RunningHostViewModel& model_;
    std::function<QStringList()> processNames_;
    std::unique_ptr<PollTimer> timer_;
    QStringList applicationsToInstall_;
    SetupController* mainController_ = nullptr;
    QWidget* view_ = nullptr;
    bool hosts_running_ = false;
};

} // namespace installer
