#pragma once

#include "installer/wizard/StepProtocol.h"

#include <QPixmap>

namespace installer
{

/// The finish step's texts: the completion text ("register.html") after a good installation, the
/// "install_failed" text otherwise, each with its image.
class RegisterModel : public StepModel
{
public:
    explicit RegisterModel(QString const& textFolder);

    QString mainLabelText() const override { return mainLabelText_; }
    QString stepIndicatorLabelText() const override { return stepIndicatorLabelText_; }
    QString informativeText() const override { return informativeText_; }
    void useRegisterText();
    void useFailText();
    bool indicateFailure() const { return indicateFailure_; }
    /// "Installer_Error" after a failure, "checkmark" otherwise.
    QPixmap backgroundImage() const;

private:
    QString mainLabelText_;
    QString stepIndicatorLabelText_;
    QString informativeText_;
    QString registerMessage_;
    QString failMessage_;
    bool indicateFailure_ = false;
};

/// The finish step: Forward ends the wizard, Back is not offered, its button opens the maker's page.
class RegisterController : public StepController
{
public:
    void didEnter(StepModel* model, QWidget* view, SetupController* mainController, int direction) override;
    void didProceed(int direction) override;
    bool canProceed(int) override { return true; }
    bool enableForward() const override { return true; }
    bool enableBackward() const override { return false; }
    bool buttonPressed(QObject* sender) override;

private:
    RegisterModel* model_ = nullptr;
    QWidget* view_ = nullptr;
};

/// Opens `url` with the desktop's handler when it is a web page over https; false otherwise.
bool OpenWebPage(QUrl const& url);

} // namespace installer
