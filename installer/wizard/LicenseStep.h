#pragma once

#include "installer/wizard/StepProtocol.h"

#include <optional>

namespace installer
{

/// The agreement step's texts; the agreement itself is the plain text "license.txt".
class LicenseModel : public StepModel
{
public:
    explicit LicenseModel(QString const& textFolder);

    /// Nothing when the agreement cannot be read.
    std::optional<QString> const& licenseText() const { return licenseText_; }
    QString mainLabelText() const override { return mainLabelText_; }
    QString stepIndicatorLabelText() const override { return stepIndicatorLabelText_; }
    QString informativeText() const override { return QString(""); }

private:
    std::optional<QString> licenseText_;
    QString mainLabelText_;
    QString stepIndicatorLabelText_;
};

/// The agreement step: Forward asks once whether the user agrees; Back quits.
class LicenseController : public StepController
{
public:
    void didEnter(StepModel* model, QWidget* view, SetupController* mainController, int direction) override;
    void didProceed(int direction) override;
    bool canProceed(int direction) override;
    bool enableForward() const override { return true; }
    bool enableBackward() const override { return true; }
    bool agreed() const { return agreed_; }

private:
    QWidget* view_ = nullptr;
    /// Never withdrawn once given.
    bool agreed_ = false;
};

} // namespace installer
