#pragma once

#include <QString>

namespace installer
{

class InstallStateController;

/// The captions of Forward and Back for the current state.
class SetupViewModel
{
public:
    SetupViewModel();

    void setStateController(InstallStateController const* stateController)
    {
        stateController_ = stateController;
    }
    /// "finish" on the finish step, "continue" elsewhere.
    QString goForwardText() const;
    /// "quit" on the agreement, "go_back" elsewhere.
    QString goBackwardsText() const;

    QString const& continueString() const { return continue_string_; }
    QString const& quitString() const { return quit_string_; }

private:
    QString continue_string_;
    QString quit_string_;
    QString go_back_;
    QString finish_string_;
    InstallStateController const* stateController_ = nullptr;
};

/// The "continue" caption: the only text whose missing key shows a fallback instead of the key.
QString ContinueCaption();

} // namespace installer
