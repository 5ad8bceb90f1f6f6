#pragma once

#include <QString>
#include <cstdint>

/// A reference to one group preset of a preset group (a setting file in the group's folder
/// below the factory or the user settings root), or the state in which the group's values were
/// changed after a preset was chosen. Its text form, DisplayText, is the value of every preset
/// parameter, so it travels in parameter maps, undo steps and setting files. A value record:
/// every holder owns its own copy.
class PresetEntry
{
public:
    enum Kind : int32_t
    {
        Factory = 0,        ///< a preset of the factory folder
        User = 1,           ///< a preset of the user folder
        Custom_Factory = 2, ///< the values of a factory preset were changed
        Custom = 3,         ///< the values of a user preset were changed, or belong to no preset
    };

    /// Answers a settings root (factory or user) at each call; an empty text means "none".
    using RootProvider = QString (*)();
    /// Installs where FilePath finds the two settings roots; the filter facade does this when it
    /// is built. Until then (or with null providers) no entry has a file.
    static void SetSettingsRoots(RootProvider factoryRoot, RootProvider userRoot);

    int32_t kind = Custom;
    /// The kind before the entry last became Custom.
    int32_t previousKind = Custom;
    /// Display name and category, read from the preset's file on first need (LoadFromFile).
    QString name;
    QString category;
    /// The name before the entry last became Custom.
    QString savedName;
    /// The preset's file name without ".f1s", escaped whenever it comes from a name.
    QString fileBaseName = QStringLiteral("Custom");
    /// The group's folder name.
    QString folder;

    /// Custom, with the file base name "Custom".
    PresetEntry() = default;
    /// Kind and previous kind `kind`; the file base name escaped; the texts empty.
    PresetEntry(int32_t kind, QString const& folder, QString const& fileBaseName);

    /// "Factory: ", "User: ", "Custom_Factory: " or "Custom: " by kind, then the file base name;
    /// the file base name alone for an unknown kind.
    QString DisplayText() const;
    /// Reads a text form: the first word picks the kind, the further words joined by single
    /// blanks form the file base name (taken as written), and the name is loaded from the file.
    /// An empty text gives a Factory entry without a file; an unknown first word the Custom
    /// entry, without reading a file.
    void FromDisplayText(QString const& folder, QString const& text);
    /// Name = the translated "Custom", category empty; then, when the preset's file reads as a
    /// setting of this group (the folder as its filter), the file's name and category in the
    /// current language.
    void LoadFromFile();
    /// root/folder/fileBaseName.f1s under the factory root for Factory and Custom_Factory, the
    /// user root for User and Custom. Empty for an unknown kind, for a missing root, and for a
    /// folder or file base name that would lead outside its root ("..", "/" or a NUL), since
    /// both come from setting files that users exchange.
    QString FilePath() const;
    /// Custom_Factory and Custom, and every entry whose (loaded) name is the translated "Custom".
    bool IsCustom();
    /// The name, with "*" appended for a custom entry whose name is not the translated "Custom".
    QString ComboText();
    /// "<name> (*modified)" (translated) for a custom entry, else the name.
    QString MenuText();
    /// Sets kind, name, category and the escaped file base name; becoming Custom from another
    /// kind first records the previous kind and name.
    void Assign(int32_t kind, QString const& name, QString const& category, QString const& fileBaseName);
    /// Becomes Custom under `name`; coming from another kind records the previous kind and name.
    /// Category and file base name stay, so a factory preset made custom points into the user
    /// folder.
    void MakeCustom(QString const& name);

    /// The translated "Custom".
    static QString CustomText();

private:
    /// Loads the name when it is still empty.
    void EnsureNameLoaded();
};
