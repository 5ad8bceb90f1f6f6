/*
 * Ties the installation run to the wizard: entered forward, it runs install and finishRun in turn
 * and then advances by itself.
 */
#include "installer/wizard/InstallFilesStep.h"

#include "installer/wizard/SetupController.h"

#include <QWidget>

namespace installer
{

InstallFilesStep::InstallFilesStep(InstallFilesController& run, InstallFilesModel& model)
    : run_(run), model_(model)
{
}

void InstallFilesStep::didEnter(StepModel*, QWidget* view, SetupController* mainController, int direction)
{
    view_ = view;
    view_->show();
    // Set before the direction check, so a backward entry also leaves the run with the current
    // model and controller.
    run_.setModel(&model_);
    run_.setMainController(mainController);
    // Coming back from a later step installs nothing again.
    if (direction <= 0)
        return;
    run_.install(mainController->selectedHosts(), mainController->shouldConfigureGlowmarkExternalEditors());
    run_.finishRun();
    mainController->nextView();
    mainController->announce(QStringLiteral("successfulInstall"));
}

void InstallFilesStep::didProceed(int direction)
{
    if (view_)
        view_->hide();
    view_ = nullptr;
    // Only leaving backward clears the completion mark.
    if (direction < 0)
        run_.setInstallComplete(false);
}

} // namespace installer
