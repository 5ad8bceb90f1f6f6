/*
 * Looks up the button captions once, at construction, and picks between them on each call by the
 * state controller's current step; until a controller is set, the captions are the continue and
 * go_back ones.
 */
#include "installer/wizard/SetupViewModel.h"

#include "installer/locations/InstallerTexts.h"
#include "installer/wizard/InstallStateController.h"

namespace installer
{

QString ContinueCaption()
{
    QString const text = InstallerText(QStringLiteral("continue"));
    // A result equal to the key itself counts as a missing text.
    return text == QLatin1String("continue") ? QStringLiteral("can't find") : text;
}

SetupViewModel::SetupViewModel()
    : continue_string_(ContinueCaption()), quit_string_(InstallerText(QStringLiteral("quit"))),
      go_back_(InstallerText(QStringLiteral("go_back"))),
      finish_string_(InstallerText(QStringLiteral("finish")))
{
}

QString SetupViewModel::goForwardText() const
{
    return stateController_ && stateController_->currentState() == 4 ? finish_string_ : continue_string_;
}

QString SetupViewModel::goBackwardsText() const
{
    return stateController_ && stateController_->currentState() == 0 ? quit_string_ : go_back_;
}

} // namespace installer
