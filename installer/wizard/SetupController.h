#pragma once

#include "installer/hosts/HostsModel.h"
#include "installer/install/InstallFilesController.h"
#include "installer/wizard/StepProtocol.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QWidget;

namespace installer
{

class HostsController;
class InstallFilesStep;
class InstallStateController;
class LicenseController;
class LicenseModel;
class PollTimer;
class RegisterController;
class RegisterModel;
class RunningHostViewController;
class RunningHostViewModel;
class SetupViewModel;
class StepIndicator;

/// What the wizard runs on: the roots and host discovery of the installation, the privileged side,
/// and the layers a test replaces (the process list, the polling timer, the folder chooser).
struct WizardEnvironment
{
    HostEnvironment hosts;
    PrivilegedRunner* runner = nullptr;
    /// The names of the running programs; the platform's process list unless replaced.
    std::function<QStringList()> processNames;
    /// The timer that polls the process list while the running-hosts step waits.
    std::function<std::unique_ptr<PollTimer>()> makeTimer;
    /// Asks for a plug-in folder starting in `start`; a null string when cancelled. The
    /// installer's folder dialog unless replaced.
    std::function<QString(QString const& start)> chooseFolder;
    /// The folder of the wizard's texts (licence, running-host, finish texts).
    QString textFolder;
};

/// The installer's window and its five steps: the agreement (0), host selection (1), running
/// hosts (2), the copy (3) and the finish (4), with a column of step indicators, Back and Forward.
/// The frame hands control to the steps through StepController and shows what their models say.
class SetupController : public QObject, public InstallFrame
{
    Q_OBJECT

public:
    explicit SetupController(WizardEnvironment environment, QObject* parent = nullptr);
    ~SetupController() override;

    QWidget* mainWindow() const { return mainWindow_; }
    QPushButton* forwardButton() const { return forwardButton_; }
    QPushButton* backwardButton() const { return backwardButton_; }
    QPlainTextEdit* licenseTextView() const { return licenseTextView_; }
    QWidget* stepIndicatorView() const { return stepIndicatorView_; }
    int currentState() const;

    // --- navigation
    void nextView();
    void previousView();
    void subViewButtonPress(QObject* sender);
    void customInstallMenu() { setIsCustomInstallAllowed(true); }

    // --- the step registry
    void addStep(QWidget* view, StepController* controller, StepModel* model, int step);
    QWidget* getViewForStep(int step) const;
    StepController* getControllerForStep(int step) const;
    StepModel* getModelForStep(int step) const;
    StepIndicator* getIndicatorForStep(int step) const;

    // --- for the steps
    HostList foundHosts() const override;
    HostList selectedHosts() const;
    void customHostAdded(std::shared_ptr<HostModel> host);
    void customHostRemoved(HostModel const* host);
    bool successfulInstall() const;
    bool copyInProgress() const;
    bool isCustomInstallAllowed() const { return customInstallAllowed_; }
    void setIsCustomInstallAllowed(bool allowed);
    bool isCustomInstallChosen() const { return customInstallChosen_; }
    void setIsCustomInstallChosen(bool chosen) { customInstallChosen_ = chosen; }
    bool canConfigureGlowmarkExternalEditors() const { return configureGlowmarkExternalEditorsAllowed_; }
    void setCanConfigureGlowmarkExternalEditors(bool value);
    bool shouldConfigureGlowmarkExternalEditors() const { return configureGlowmarkExternalEditorsShould_; }
    void setShouldConfigureGlowmarkExternalEditors(bool value)
    {
        configureGlowmarkExternalEditorsShould_ = value;
    }
    bool customInstallRecommended() const { return isCustomInstallRecommended_; }
    void setCustomInstallRecommended(bool value) { isCustomInstallRecommended_ = value; }
    bool launchHelpURL() const { return launchHelpURL_; }
    /// Remembered in "com.quillmoor.installer" for the next run.
    void setLaunchHelpURL(bool launch);
    WizardEnvironment const& environment() const { return environment_; }

    // --- values the window shows
    bool enableForward() const;
    bool enableBackward() const;
    QString goForwardText() const { return goForwardText_; }
    QString goBackwardsText() const { return goBackwardsText_; }
    QString mainLabelText() const;
    QString informativeText() const;
    QString licenseText() const;
    QString windowTitle() const;
    /// The address the finished wizard opens when asked to: "help_url_format" with the product
    /// name in lower case without white space.
    static QUrl HelpPageUrl();

    void willChangeValueForKey(QString const& key) override;
    void didChangeValueForKey(QString const& key) override;
    /// Both announcements around nothing: the value changed already.
    void announce(QString const& key);

signals:
    /// A value the window shows changed (the key as in the frame's value table).
    void valueChanged(QString const& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateDidChange(int oldState);
    void BuildWindow();
    void RegisterSteps();
    void RefreshWindow();
    void RefreshHostList();

    WizardEnvironment environment_;
    InstallStateController* stateController_;
    std::unique_ptr<SetupViewModel> viewModel_;
    std::unique_ptr<HostsModel> hostsModel_;
    std::unique_ptr<LicenseModel> licenseModel_;
    std::unique_ptr<LicenseController> licenseController_;
    std::unique_ptr<InstallFilesModel> installFilesModel_;
    std::unique_ptr<InstallFilesController> installFiles_;
    std::unique_ptr<InstallFilesStep> installFilesController_;
    std::unique_ptr<HostsController> hostsController_;
    std::unique_ptr<RunningHostViewModel> hostsRunningModel_;
    std::unique_ptr<RunningHostViewController> hostsRunningController_;
    std::unique_ptr<RegisterModel> registerModel_;
    std::unique_ptr<RegisterController> registerController_;
    std::vector<std::unique_ptr<StepModel>> stepModels_;

    std::map<int, QWidget*> viewDict_;
    std::map<int, StepController*> controllerDict_;
    std::map<int, StepModel*> modelDict_;
    std::map<int, StepIndicator*> stepIndicatorViewDict_;

    QWidget* mainWindow_ = nullptr;
    QWidget* dynamicView_ = nullptr;
    QWidget* stepIndicatorView_ = nullptr;
    QLabel* mainLabel_ = nullptr;
    QPushButton* forwardButton_ = nullptr;
    QPushButton* backwardButton_ = nullptr;
    QWidget* licenseView_ = nullptr;
    QPlainTextEdit* licenseTextView_ = nullptr;
    QWidget* hostsView_ = nullptr;
    QListWidget* hostList_ = nullptr;
    QCheckBox* configureGlowmarkExternalEditors_ = nullptr;
    QWidget* rtfView_ = nullptr;
    QTextBrowser* rtfText_ = nullptr;
    QWidget* installFilesView_ = nullptr;
    QLabel* installFilesText_ = nullptr;
    QWidget* registerView_ = nullptr;
    QLabel* registerImage_ = nullptr;
    QTextBrowser* registerText_ = nullptr;
    QCheckBox* launchHelpBox_ = nullptr;

    QString goForwardText_;
    QString goBackwardsText_;
    bool customInstallAllowed_ = false;
    bool customInstallChosen_ = false;
    bool configureGlowmarkExternalEditorsAllowed_ = false;
    bool configureGlowmarkExternalEditorsShould_ = false;
    bool isCustomInstallRecommended_ = false;
    bool launchHelpURL_ = true;
    bool refreshingHostList_ = false;
};

} // namespace installer
