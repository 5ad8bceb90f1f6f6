#pragma once

#include <QObject>

namespace installer
{

class SetupController;
class StepController;

/// The wizard's state: -1 before the start and after quitting from the agreement, 0 to 4 the
/// steps, 5 finished. Every change is announced with the state it replaced.
class InstallStateController : public QObject
{
    Q_OBJECT

public:
    explicit InstallStateController(int installType, QObject* parent = nullptr);

    int currentState() const { return currentState_; }
    int installType() const { return installType_; }

    void gotoStartingState(SetupController* mainController);
    /// Nothing changes when the step refuses to go on.
    void advanceStateWithStepController(StepController* step, SetupController* mainController);
    /// Back from the finish step leads to host selection, Back from the agreement quits.
    void retreatStateWithStepController(StepController* step, SetupController* mainController);

signals:
    /// Emitted synchronously: a step that moves on from its entry starts the next change inside it.
    void stateDidChange(int oldState);

private:
    void SetState(int state);

    int currentState_ = -1;
    int installType_;
};

} // namespace installer
