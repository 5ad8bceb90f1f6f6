/*
 * Looks up texts in the installer's string tables and fills placeholders, in two independent
 * functions that keep no state.
 */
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

QString FillFormat(QString const& format, QStringList const& arguments)
{
    QString result;
    int from = 0;
    for (QString const& argument : arguments)
    {
        int const at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        result += format.mid(from, at - from) + argument;
        // The search goes on in `format` behind the placeholder, so a "%@" inside an argument
        // stays: "%@/%@" with "%@" and "b" gives "%@/b".
        from = at + 2;
    }
    return result + format.mid(from);
}

} // namespace installer
