/*
 * Shows the agreement and holds Forward back until the user accepts it. didEnter and didProceed
 * show and hide the page, while canProceed raises the question and remembers a yes for later
 * passes through the step.
 */
#include "installer/wizard/LicenseStep.h"

#include "installer/locations/InstallerTexts.h"
#include "installer/wizard/WizardResources.h"
#include "platform/alert/NativeAlert.h"

#include <QWidget>

namespace installer
{

LicenseModel::LicenseModel(QString const& textFolder)
    : licenseText_(ReadWizardText(textFolder, QStringLiteral("license.txt"))),
      mainLabelText_(InstallerText(QStringLiteral("license_instructions"))),
      stepIndicatorLabelText_(InstallerText(QStringLiteral("license_blue_dot")))
{
}

void LicenseController::didEnter(StepModel*, QWidget* view, SetupController*, int)
{
    view_ = view;
    view_->show();
}

void LicenseController::didProceed(int)
{
    if (view_)
        view_->hide();
    view_ = nullptr;
}

bool LicenseController::canProceed(int direction)
{
    if (direction < 0 || agreed_)
        return true;
    platform::AlertRequest request;
    request.style = platform::AlertStyle::Note;
    request.header = InstallerText(QStringLiteral("agree_message")).toStdString();
    request.message = InstallerText(QStringLiteral("agree_information")).toStdString();
    request.buttons = {InstallerText(QStringLiteral("agree_button")).toStdString(),
                       InstallerText(QStringLiteral("disagree_button")).toStdString()};
    // Result 0 stands for the first button in the list, the one that agrees. After any other
    // result agreed_ stays false, and the next Forward asks again.
    agreed_ = platform::ShowAlert(request) == 0;
    return agreed_;
}

} // namespace installer
