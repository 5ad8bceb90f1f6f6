#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QUrl;

class QDir;

// Small services that the interface and several back-end parts share: the interface font, the
// locale tag, the standard folders and a folder maker that refuses unmounted volumes.

/// The interface font family, used for every font and style sheet of the program.
QString UIFontFamily();
/// The interface font at a point size.
QFont MakeUIFont(int pointSize);
/// Sets the interface family and the point size on `font` itself and returns a copy of it.
QFont SetUIFontFamily(QFont& font, int pointSize);
/// "<selector> { font-size:<points>pt; <extra>}" with the point size of MakeUIFont(pointSize).
QString FontSizeStyleSheet(QString const& selector, int pointSize, QString const& extra);

/// A locale name as a tag: lower case with "-" for "_" ("pt_BR" gives "pt-br").
QString ToLocaleTag(QString const& localeName);
/// The tag of the default locale (QLocale().name()), e.g. "en-us"; "c" in the C locale.
QString GetLocaleName();

/// The machine-wide folder of the program's data: on this platform the build's or the install's
/// data folder, which already stands for the maker's product folder (the "AppData" search path).
QString GetLocalApplicationSupportFolder();
/// The user's data home (XDG), created when missing; empty when it cannot be found or created.
QString GetUserApplicationSupportFolder();
/// The user folder of the preferences: the top-level preference "User Folder", by default the
/// user's data home.
QString GetUserDataFolder();

/// The folders of the "AppData" search path: the program data folder.
QStringList AppDataSearchPaths();
/// The folders of the "UserData" search path, in the order they are tried: the maker's product
/// folder below the user folder of the preferences, then below the user's data home.
QStringList UserDataSearchPaths();
/// Registers both search paths with QDir ("AppData:styles/gray.txt"); done once at start-up.
void RegisterDataSearchPaths();

/// PathVolumeIsMountedIn with the current folder as base.
bool PathVolumeIsMounted(QString const& path);
/// Creates the folder `path` (relative paths are taken from `base`) with its missing parents and
/// answers whether it exists afterwards, except on a volume below "/Volumes" whose volume folder
/// holds nothing: that volume is not mounted, so nothing is created and the answer is false.
bool PathVolumeIsMountedIn(QDir const& base, QString const& path);
/// Another name of PathVolumeIsMounted, by which the window and the settings code know it.
bool MakeFolderPath(QString const& path);

/// Whether an address the program would hand to the desktop is a web page over https. Help and
/// "Learn More" addresses are translatable texts: never a local file, a script or another
/// program's scheme.
bool IsHttpsPage(QUrl const& url);

/// Whether the program may talk to a network service at this address: https, whose certificates
/// the network layer checks, or plain http to a loopback host (127.0.0.0/8, ::1), where nothing
/// leaves the machine; the tests' servers listen there.
bool IsAllowedServiceAddress(QUrl const& url);

/// Pixel sizes need no adapting on this platform: the argument unchanged.
int ScaleToPlatform(int pixels);

/// The high-DPI state of the application object: the device pixel ratio read once at start-up
/// and the user's switch, the preference "Enable High DPI" in group "FilterDialog".
class HighDpiState
{
public:
    /// Reads the switch: enabled unless the stored value reads as an integer of 0 or less.
    explicit HighDpiState(float devicePixelRatio);

    /// The stored ratio while the switch is on, otherwise 1.
    float GetDevicePixelRatio() const;
    bool IsHighDpiEnabled() const { return enabled_; }
    /// Stores the switch here and as a bool in the preferences; the stored ratio is kept.
    void SetHighDpiEnabled(bool enabled);
    /// The switch is on and the stored ratio is above 1.
    bool IsHighDpiDisplay() const;

private:
    float devicePixelRatio_;
    bool enabled_;
};
