#pragma once

#include "installer/install/InstallFilesController.h"
#include "installer/wizard/StepProtocol.h"

namespace installer
{

/// The copy step of the wizard around the installation run: entered forward it installs into the
/// selected hosts and moves on by itself; Forward and Back are unusable while files are copied.
class InstallFilesStep : public StepController
{
public:
    InstallFilesStep(InstallFilesController& run, InstallFilesModel& model);

    void didEnter(StepModel* model, QWidget* view, SetupController* mainController, int direction) override;
    void didProceed(int direction) override;
    bool canProceed(int) override { return run_.enableForward(); }
    bool enableForward() const override { return run_.enableForward(); }
    bool enableBackward() const override { return run_.enableBackward(); }

private:
    InstallFilesController& run_;
    InstallFilesModel& model_;
    QWidget* view_ = nullptr;
};

} // namespace installer
