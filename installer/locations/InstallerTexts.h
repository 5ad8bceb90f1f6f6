#pragma once

#include <QString>
#include <QStringList>

namespace installer
{

/// The bundle identifier under which the installer's string tables are registered
/// (platform::RegisterBundle with its resources folder).
inline constexpr char kInstallerBundle[] = "com.quillmoor.installer";

/// The text of `key` in the installer's table `table` ("Localizable" by default, "installer" for
/// the product and company names); the key itself when the table has none.
QString InstallerText(QString const& key, QString const& table = QStringLiteral("Localizable"));

/// `format` with each "%@" replaced by the next of `arguments`, in order; a "%@" without an
/// argument is left as it stands.
QString FillFormat(QString const& format, QStringList const& arguments);

} // namespace installer
