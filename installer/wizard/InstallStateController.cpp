#include "installer/wizard/InstallStateController.h"

#include "installer/wizard/StepProtocol.h"

namespace installer
{

InstallStateController::InstallStateController(int installType, QObject* parent)
    : QObject(parent), installType_(installType)
{
}

void InstallStateController::gotoStartingState(SetupController*)
{
    SetState(0);
}

void InstallStateController::advanceStateWithStepController(StepController* step, SetupController*)
{
    if (step && !step->canProceed(+1))
        return;
    SetState(currentState_ + 1);
}

void InstallStateController::retreatStateWithStepController(StepController* step, SetupController*)
{
    int const old = currentState_;
    if (step && !step->canProceed(-1))
        return;
    // Going back past the copy step would offer to install twice: the finish step leads back to
    // the choice of hosts.
    SetState(old == 4 ? 1 : old == 0 ? -1 : old - 1);
}

void InstallStateController::SetState(int state)
{
    int const old = currentState_;
    currentState_ = state;
    emit stateDidChange(old);
}

} // namespace installer
