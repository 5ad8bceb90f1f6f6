/*
 * Builds the paths under which settings are stored, and breaks long tool tips into lines. A path
 * is the folder, chosen from root, filter and medium or the recent folder, followed by a file name
 * made of category and name. Only the file name is escaped; root, filter and medium folder go in
 * as given.
 */
#include "render/settings/SettingsManager.h"

#include <QStringList>

QString SettingsManager::EscapeFileName(QString const& text)
{
    static char const* const kReplacements[][2] = {
        {"\\", "-1-"}, {":", "-2-"}, {"<", "-3-"}, {">", "-4-"},  {"/", "-5-"}, {"|", "-6-"},
        {"\"", "-7-"}, {"*", "-8-"}, {"?", "-9-"}, {"'", "-10-"}, {"  ", "_"},
    };
    QString escaped = text;
    // Rows apply in order to the whole text; no replacement contains anything a later row looks
    // for. "a/b  c" becomes "a-5-b_c".
    for (auto const& r : kReplacements)
        escaped.replace(QLatin1String(r[0]), QLatin1String(r[1]), Qt::CaseSensitive);
    return escaped;
}

QString SettingsManager::SettingFileName(QString const& category, QString const& name)
{
    QString const trimmed = name.trimmed();
    QString const file = category.isEmpty()
                             ? trimmed + QStringLiteral(".f1s")
                             : category + QStringLiteral("__") + trimmed + QStringLiteral(".f1s");
    // Escaping comes after joining, so the category is covered too: "A/B" and " C " give
    // "A-5-B__C.f1s".
    return EscapeFileName(file);
}

QString SettingsManager::SettingFolderPath(QString const& root, QString const& filterName,
                                           QString const& mediumFolder, bool recent)
{
    QString const base = root + QLatin1Char('/') + filterName + QLatin1Char('/');
    if (recent)
        return base + RecentFolderName() + QLatin1Char('/');
    if (mediumFolder.isEmpty() || mediumFolder == filterName)
        return base;
    return base + mediumFolder + QLatin1Char('/');
}

QString SettingsManager::SettingFilePath(QString const& category, QString const& name, QString const& root,
                                         QString const& filterName, QString const& mediumFolder, bool recent)
{
    return SettingFolderPath(root, filterName, mediumFolder, recent) + SettingFileName(category, name);
}

QString WrapToolTip(QString const& text)
{
    QString prepared = text;
    prepared.replace(QStringLiteral("\n\n"), QStringLiteral("\n\n "));
    if (prepared.size() <= 39)
        return prepared;

    QStringList const parts = prepared.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    QString result;
    int lineStart = 0;
    for (QString const& part : parts)
    {
        result += part;
        if (part.contains(QLatin1Char('\n')))
            lineStart = result.size();
        else
            result += QLatin1Char(' ');
        // The count includes the trailing space, so the break follows the word that brings the
        // line to 40 characters or more; words are never split.
        if (result.size() - lineStart >= 41)
        {
            result += QLatin1Char('\n');
            lineStart = result.size();
        }
    }
    return result;
}
