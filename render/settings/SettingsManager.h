#pragma once

#include <QString>

/// The settings catalogue. Its naming rules are pure functions of their arguments: they read no
/// preferences, touch no disk and do not consult the catalogue.
class SettingsManager
{
public:
    /// Replaces what is unsafe in a file name, in this order: backslash, ":", "<", ">", "/",
    /// "|", double quote, "*", "?" and apostrophe by "-1-" to "-10-", then every two blanks by
    /// "_". Irreversible: names are never derived back from file names.
    static QString EscapeFileName(QString const& text);
    /// "<category>__<name>.f1s" (without "<category>__" for an empty category), the name trimmed
    /// and the whole escaped. Escaping leaves no separator, so the result is always one plain
    /// file name inside its folder.
    static QString SettingFileName(QString const& category, QString const& name);
    /// The folder of a new setting file, ending with "/": root/filter/ for a medium folder that
    /// is empty or equals the filter name, root/filter/medium/ otherwise, and
    /// root/filter/Recently Used/ for the recent history whatever the medium.
    static QString SettingFolderPath(QString const& root, QString const& filterName,
                                     QString const& mediumFolder, bool recent);
    /// SettingFolderPath followed directly by SettingFileName.
    static QString SettingFilePath(QString const& category, QString const& name, QString const& root,
                                   QString const& filterName, QString const& mediumFolder, bool recent);

    /// The folder of the recent history, never translated.
    static QString RecentFolderName() { return QStringLiteral("Recently Used"); }
};

/// Prepares a long text for a tool tip: every paragraph break ("\n\n") gets a blank after it,
/// and a text of more than 39 characters is broken after the word that carries a line past 40
/// characters (that word's trailing blank included).
QString WrapToolTip(QString const& text);
