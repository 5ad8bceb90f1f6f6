#include "render/application/Preferences.h"

#include <QSettings>

namespace
{

// Set only by a test's ScopedStore, before the views it redirects are opened.
QString* g_storePath = nullptr;

} // namespace

Preferences::Preferences(QString filterName)
    : filterName_(std::move(filterName)),
      store_(g_storePath ? std::make_unique<QSettings>(*g_storePath, QSettings::IniFormat)
                         : std::make_unique<QSettings>())
{
}

Preferences::~Preferences() = default;

QString Preferences::Path(preferences::Group group, QString const& name) const
{
    using preferences::Group;
    QString const filterDialog = QLatin1String(preferences::kFilterDialog) + QLatin1Char('/');
    switch (group)
    {
    case Group::Top:
        return name;
    case Group::FilterDialog:
        return filterDialog + name;
    case Group::Filter:
        // Without a filter name the keys stay in "FilterDialog", as a reader without a filter
        // always found them.
        return filterName_.isEmpty() ? filterDialog + name
                                     : filterDialog + filterName_ + QLatin1Char('/') + name;
    case Group::RssFeed:
        return QLatin1String(preferences::kRssFeed) + QLatin1Char('/') + name;
    case Group::NotificationDismiss:
        return QLatin1String(preferences::kNotificationDismiss) + QLatin1Char('/') + name;
    case Group::ColorHistory:
        return QLatin1String(preferences::kColorHistory) + QLatin1Char('/') + name;
    }
    return name;
}

QVariant Preferences::Value(preferences::Group group, QString const& name, QVariant const& fallback) const
{
    return store_->value(Path(group, name), fallback);
}

void Preferences::SetValue(preferences::Group group, QString const& name, QVariant const& value)
{
    store_->setValue(Path(group, name), value);
}

bool Preferences::Contains(preferences::Group group, QString const& name) const
{
    return store_->contains(Path(group, name));
}

void Preferences::Remove(preferences::Group group, QString const& name)
{
    store_->remove(Path(group, name));
}

QSettings& Preferences::Store()
{
    return *store_;
}

void Preferences::Sync()
{
    store_->sync();
}

Preferences::ScopedStore::ScopedStore(QString const& path)
{
    g_storePath = new QString(path);
}

Preferences::ScopedStore::~ScopedStore()
{
    delete g_storePath;
    g_storePath = nullptr;
}
