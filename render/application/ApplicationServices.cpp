/*
 * Gathers the interface font, the locale tag, the data folders, the high-DPI switch and two
 * address checks in one place for the rest of the program. Apart from HighDpiState, the functions
 * keep no state of their own: the user folder is read from the preferences at each call. The
 * search paths are built from the folder getters and handed to QDir, which holds them for the
 * process. HighDpiState reads its switch once, when constructed, and writes it back when it is
 * changed.
 */
#include "render/application/ApplicationServices.h"

#include "platform/folders/ProgramFolders.h"
#include "render/application/Preferences.h"
#include "render/product/ProductIdentity.h"

#include <QDir>
#include <QHostAddress>
#include <QLocale>
#include <QUrl>

namespace
{

QString MakerProductFolder(QString const& base)
{
    return base + QLatin1Char('/') + GetCompanyName() + QLatin1Char('/') + GetProductFullName();
}

} // namespace

QString UIFontFamily()
{
    return QStringLiteral("Lucida Grande");
}

QFont MakeUIFont(int pointSize)
{
    QFont font;
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    SetUIFontFamily(font, pointSize);
    return font;
}

QFont SetUIFontFamily(QFont& font, int pointSize)
{
    font.setFamily(UIFontFamily());
    font.setPointSizeF(static_cast<qreal>(pointSize));
    return font;
}

// For example "QLabel", 12 and "color:red;" give "QLabel { font-size:12pt; color:red;}". The extra
// text is filled in last, so a percent sign with a digit inside it is left as it stands.
QString FontSizeStyleSheet(QString const& selector, int pointSize, QString const& extra)
{
    return QStringLiteral("%1 { font-size:%2pt; %3}")
        .arg(selector)
        .arg(MakeUIFont(pointSize).pointSizeF(), 0, 'g', -1)
        .arg(extra);
}

QString ToLocaleTag(QString const& localeName)
{
    return localeName.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

QString GetLocaleName()
{
    return ToLocaleTag(QLocale().name());
}

QString GetLocalApplicationSupportFolder()
{
    return QString::fromStdString(platform::ProgramDataFolder());
}

QString GetUserApplicationSupportFolder()
{
    return QString::fromStdString(platform::UserDataHome());
}

QString GetUserDataFolder()
{
    return Preferences()
        .Value(preferences::Group::Top, QLatin1String(preferences::kUserFolder),
               GetUserApplicationSupportFolder())
        .toString();
}

QStringList AppDataSearchPaths()
{
    return {GetLocalApplicationSupportFolder()};
}

// While the preference "User Folder" is not set, both entries are the same folder.
QStringList UserDataSearchPaths()
{
    return {MakerProductFolder(GetUserDataFolder()), MakerProductFolder(GetUserApplicationSupportFolder())};
}

// QDir keeps the lists as they are now and replaces earlier ones, so a later change of the user
// folder reaches "UserData:" only when this is called again.
void RegisterDataSearchPaths()
{
    QDir::setSearchPaths(QStringLiteral("AppData"), AppDataSearchPaths());
    QDir::setSearchPaths(QStringLiteral("UserData"), UserDataSearchPaths());
}

bool PathVolumeIsMounted(QString const& path)
{
    return PathVolumeIsMountedIn(QDir::current(), path);
}

bool PathVolumeIsMountedIn(QDir const& base, QString const& path)
{
    QString const absolute =
        QDir::isRelativePath(path) ? base.absolutePath() + QLatin1Char('/') + path : path;
    // A volume that is not mounted leaves an empty folder (or none) under /Volumes; creating
    // the path there would write onto the start-up disk instead.
    if (absolute.startsWith(QLatin1String("/Volumes"), Qt::CaseSensitive))
    {
        // "/Volumes/Photos/out" splits into "", "Volumes", "Photos" and "out"; the empty part
        // before the leading slash is kept, so the volume's name is at index 2. "/Volumes" alone
        // has two parts and skips the check.
        QStringList const parts = absolute.split(QLatin1Char('/'), Qt::KeepEmptyParts);
        if (parts.size() >= 3)
        {
            QDir const volume(QLatin1Char('/') + parts[1] + QLatin1Char('/') + parts[2] + QLatin1Char('/'));
            QStringList const entries = volume.entryList(QDir::NoFilter, QDir::NoSort);
            // The listing includes "." and "..", so an empty folder counts two entries and a
            // missing one none; a third entry means that the volume holds something.
            if (entries.size() < 3)
                return false;
        }
    }
    // Also true when the folder already exists; a relative path is resolved against base here too.
    return base.mkpath(path);
}

bool MakeFolderPath(QString const& path)
{
    return PathVolumeIsMounted(path);
}

int ScaleToPlatform(int pixels)
{
    return pixels;
}

HighDpiState::HighDpiState(float devicePixelRatio) : devicePixelRatio_(devicePixelRatio), enabled_(true)
{
    QVariant const stored = Preferences().Stored(preferences::enableHighDpi);
    bool ok = false;
    // Numbers are tried first: 1 or "2" switches on, 0 or "-1" off. Text that is no number goes on
    // to the branches below.
    int const number = stored.toInt(&ok);
    if (ok)
    {
        enabled_ = number > 0;
    }
    else if (stored.userType() == QMetaType::Bool)
    {
        enabled_ = stored.toBool();
    }
    else
    {
        // The switch is written as a bool, which a text store keeps as "true" or "false"; read
        // as a number only, a switched-off display would come back on at every start.
        QString const text = stored.toString().trimmed();
        // Anything but "false", in whatever case, leaves the switch on, and so does an empty text.
        enabled_ = text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
}

float HighDpiState::GetDevicePixelRatio() const
{
    return enabled_ ? devicePixelRatio_ : 1.0f;
}

void HighDpiState::SetHighDpiEnabled(bool enabled)
{
    enabled_ = enabled;
    // Written as a switch, as the preferences dialog always wrote it; the reader takes both forms.
    Preferences().SetValue(preferences::Group::FilterDialog, QLatin1String(preferences::kEnableHighDpi),
                           enabled);
}

bool HighDpiState::IsHighDpiDisplay() const
{
    return enabled_ && devicePixelRatio_ > 1.0f;
}

bool IsHttpsPage(QUrl const& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool IsAllowedServiceAddress(QUrl const& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    QString const scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // A host name is not looked up: "localhost" could be mapped anywhere.
    return scheme == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}
