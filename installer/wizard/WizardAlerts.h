#pragma once

namespace installer
{

/// Shows the installer's alerts (the agreement question) as message boxes of the wizard; without
/// it an alert would be answered on the console with its first button.
void InstallWizardAlertPresenter();

} // namespace installer
