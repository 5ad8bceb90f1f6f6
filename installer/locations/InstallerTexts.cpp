#include "installer/locations/InstallerTexts.h"

#include "platform/resources/StringTables.h"

namespace installer
{

QString InstallerText(QString const& key, QString const& table)
{
    std::string value;
    if (platform::LookupLocalizedString(kInstallerBundle, table.toStdString(), key.toStdString(), &value) ==
        platform::LookupResult::Found)
        return QString::fromStdString(value);
    return key;
}

} // namespace installer
