/*
 * Ends the wizard with a page that tells how the installation went. On entry the controller asks
 * SetupController for the result, switches the model to the matching text and image, and then
 * announces the change so that the window reads the model again. The page's button opens a web
 * page through OpenWebPage.
 */
#include "installer/wizard/RegisterStep.h"

#include "installer/locations/InstallerTexts.h"
#include "installer/wizard/SetupController.h"
#include "installer/wizard/WizardResources.h"
#include "render/application/ApplicationServices.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

namespace installer
{

bool OpenWebPage(QUrl const& url)
{
    // The check comes first, so a refused address never reaches openUrl.
    return IsHttpsPage(url) && QDesktopServices::openUrl(url);
}

RegisterModel::RegisterModel(QString const& textFolder)
    : mainLabelText_(InstallerText(QStringLiteral("register_title"))),
      stepIndicatorLabelText_(InstallerText(QStringLiteral("register_blue_dot"))),
      registerMessage_(ReadWizardText(textFolder, QStringLiteral("register.html")).value_or(QString(""))),
      failMessage_(FillFormat(InstallerText(QStringLiteral("install_failed")),
                              {InstallerText(QStringLiteral("company_name"), QStringLiteral("installer"))}))
{
    informativeText_ = registerMessage_;
}

void RegisterModel::useRegisterText()
{
    informativeText_ = registerMessage_;
    indicateFailure_ = false;
}

void RegisterModel::useFailText()
{
    // The window shows this text as HTML, so the plain message is escaped; "register.html" is HTML
    // already and is used as it stands.
    informativeText_ = failMessage_.toHtmlEscaped();
    indicateFailure_ = true;
}

QPixmap RegisterModel::backgroundImage() const
{
    return WizardImage(indicateFailure_ ? QStringLiteral("Installer_Error") : QStringLiteral("checkmark"));
}

void RegisterController::didEnter(StepModel* model, QWidget* view, SetupController* mainController, int)
{
    // The cast needs the RegisterModel itself as the registered model; on null the text stays as
    // it was.
    model_ = dynamic_cast<RegisterModel*>(model);
    view_ = view;
    view_->show();
    // Asked at every entry: a later installation may have gone otherwise.
    if (model_)
        mainController->successfulInstall() ? model_->useRegisterText() : model_->useFailText();
    mainController->announce(QStringLiteral("informativeText"));
    mainController->announce(QStringLiteral("successfulInstall"));
}

void RegisterController::didProceed(int)
{
    if (view_)
        view_->hide();
    view_ = nullptr;
    model_ = nullptr;
}

bool RegisterController::buttonPressed(QObject*)
{
    OpenWebPage(QUrl(InstallerText(QStringLiteral("register_url"))));
    return true;
}

} // namespace installer
