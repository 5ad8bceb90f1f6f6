#pragma once

#include <QString>

class QObject;
class QWidget;

namespace installer
{

class SetupController;

/// What the frame asks of every step's model: the heading over the content area, the label beside
/// the step's dot, and the content text (plain or HTML).
class StepModel
{
public:
    virtual ~StepModel() = default;
    virtual QString mainLabelText() const = 0;
    virtual QString stepIndicatorLabelText() const = 0;
    virtual QString informativeText() const = 0;
};

/// A model of the installer's services (which know no window) seen as a step model.
template <class Model> class StepModelOf : public StepModel
{
public:
    explicit StepModelOf(Model const& model) : model_(model) {}
    QString mainLabelText() const override { return model_.mainLabelText(); }
    QString stepIndicatorLabelText() const override { return model_.stepIndicatorLabelText(); }
    QString informativeText() const override { return model_.informativeText(); }

private:
    Model const& model_;
};

/// What the frame and the state machine ask of every step. Direction is the new state minus the
/// old one; a step may call the frame's nextView() from its entry, which starts the next
/// transition before the entry returns.
class StepController
{
public:
    virtual ~StepController() = default;
    virtual void didEnter(StepModel* model, QWidget* view, SetupController* mainController,
                          int direction) = 0;
    virtual void didProceed(int direction) = 0;
    /// +1 for Forward, -1 for Back; may ask the user first.
    virtual bool canProceed(int direction) = 0;
    virtual bool enableForward() const = 0;
    virtual bool enableBackward() const = 0;
    /// A button inside the step's view was pressed; false when the step has no such buttons.
    virtual bool buttonPressed(QObject* /*sender*/) { return false; }
    /// Back was pressed: true when the step handled it itself (leaving a sub-screen).
    virtual bool overrideBackButton() { return false; }
};

} // namespace installer
