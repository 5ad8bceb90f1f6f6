#pragma once

#include <QPixmap>
#include <QString>
#include <optional>

namespace installer
{

/// The folder of the wizard's texts built into the installer ("license.txt", "register.html"…).
QString BuiltInWizardTexts();

/// The image of that name ("DotBlue", "checkmark"…) built into the installer.
QPixmap WizardImage(QString const& name);

/// The file `name` of the text folder `folder`, read as UTF-8; nothing when it cannot be read.
std::optional<QString> ReadWizardText(QString const& folder, QString const& name);

} // namespace installer
