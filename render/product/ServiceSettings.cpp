#include "render/product/ServiceSettings.h"

#include "render/application/ApplicationServices.h"
#include "render/application/Preferences.h"

#include <QSettings>

QString GetServiceSetting(QString const& fileName, QString const& group, QString const& name)
{
    QString const key = group + QLatin1Char('/') + name;
    Preferences const user;
    if (user.Contains(preferences::Group::Top, key))
        return user.Value(preferences::Group::Top, key).toString();
    // The program data folder is not a search path of QSettings: the file is opened by its path,
    // read only, and never synced back (a QSettings that changed nothing writes nothing).
    QSettings const shipped(GetLocalApplicationSupportFolder() + QLatin1Char('/') + fileName,
                            QSettings::IniFormat);
    return shipped.value(key).toString();
}

QString GetFlickrSetting(QString const& name)
{
    return GetServiceSetting(QLatin1String(flickrsettings::kFileName), QLatin1String(flickrsettings::kGroup),
                             name);
}
