#include "installer/wizard/WizardResources.h"

#include <QFile>

// The resources are in the wizard's static library: the program that links it registers them.
static void InitWizardResources()
{
    Q_INIT_RESOURCE(wizard);
}

namespace installer
{

namespace
{

void EnsureResources()
{
    static bool const registered = (InitWizardResources(), true);
    (void)registered;
}

} // namespace

QString BuiltInWizardTexts()
{
    EnsureResources();
    return QStringLiteral(":/installer/texts");
}

QPixmap WizardImage(QString const& name)
{
    EnsureResources();
    return QPixmap(QStringLiteral(":/installer/images/%1.png").arg(name));
}

std::optional<QString> ReadWizardText(QString const& folder, QString const& name)
{
    EnsureResources();
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

} // namespace installer
