#pragma once

#include "installer/hosts/HostsModel.h"
#include "installer/wizard/StepProtocol.h"

#include <memory>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace installer
{

/// The folder dialog of the custom install, not yet shown.
std::unique_ptr<QFileDialog> MakeCustomFolderDialog(QWidget* parent, QString const& start);

/// The folder dialog of the custom install: folders only, and no folder that holds "Contents"
/// (an application or another bundle is no plug-in folder). A null string when cancelled.
QString ChooseCustomFolder(QWidget* parent, QString const& start);

/// The host selection step: a checklist of the hosts found, or the custom screen on which the
/// user picks any folder as the plug-in folder. The custom folder is remembered under
/// "customPath" in "com.quillmoor.installer".
class HostsController : public StepController
{
public:
    explicit HostsController(HostsModel& model);
    ~HostsController() override;

    void didEnter(StepModel* model, QWidget* view, SetupController* mainController, int direction) override;
    void didProceed(int direction) override;
    bool canProceed(int) override { return true; }
    bool enableForward() const override;
    bool enableBackward() const override { return true; }
    /// The custom-install button of the host list.
    bool buttonPressed(QObject* sender) override;
    /// Back on the custom screen returns to the host list.
    bool overrideBackButton() override;

    void goToCustomScreen();
    void undoCustomScreen();
    void proceedInBranch(int direction);
    bool willBranch(int direction) const;
    QWidget* currentView() const { return currentView_; }
    bool onCustomScreen() const { return currentView_ && currentView_ == customInstallView_; }

    void browseButtonPressed();
    void checkboxClicked();
    /// Whether the folder dialog offers `path`.
    static bool panelShouldShowFilename(QString const& path);

    QString customPath() const;
    bool installPluginForCustomInstall() const { return installPluginForCustomInstall_; }
    void setInstallPluginForCustomInstall(bool install);
    bool installScriptsAndPanelsChosen() const { return installScriptsAndPanelsChosen_; }
    void setInstallScriptsAndPanelsChosen(bool chosen);
    std::shared_ptr<UnknownHostModel> const& customHost() const { return customHost_; }

private:
    void BuildCustomScreen(QWidget* parent);
    void RefreshCustomScreen();
    void AnnounceForward();

    HostsModel& model_;
    SetupController* mainController_ = nullptr;
    QWidget* view_ = nullptr;
    QWidget* currentView_ = nullptr;
    QWidget* customInstallView_ = nullptr;
    QLineEdit* pathField_ = nullptr;
    QCheckBox* plugInBox_ = nullptr;
    QCheckBox* scriptsAndPanelsBox_ = nullptr;
    bool enableForward_ = true;
    bool installScriptsAndPanelsChosen_ = false;
    bool installPluginForCustomInstall_ = true;
    /// No control of this installer sets it: there is one plug-in build only.
    bool installPlugin64ForCustomInstall_ = false;
    std::shared_ptr<UnknownHostModel> customHost_;
};

} // namespace installer
