#include "render/application/Preferences.h"

#include <QSettings>
#include <mutex>

namespace
{

// Set only by a test's ScopedStore, before the views it redirects are opened.
QString* g_storePath = nullptr;

// Views are opened, read and closed on render threads too. Qt keeps one cache of the open files
// for every QSettings of the process, under a lock of its own that the thread sanitizer cannot
// see; taking this one around each call into the store shows it that the calls are ordered. The
// calls are short and rare, so it costs nothing that shows.
std::mutex g_storeGuard;

} // namespace

Preferences::Preferences(QString filterName) : filterName_(std::move(filterName))
{
    std::lock_guard<std::mutex> const locked(g_storeGuard);
    store_ = g_storePath ? std::make_unique<QSettings>(*g_storePath, QSettings::IniFormat)
                         : std::make_unique<QSettings>();
}

Preferences::~Preferences()
{
    std::lock_guard<std::mutex> const locked(g_storeGuard);
    store_.reset();
}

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
    QString const path = Path(group, name);
    std::lock_guard<std::mutex> const locked(g_storeGuard);
    return store_->value(path, fallback);
}

void Preferences::SetValue(preferences::Group group, QString const& name, QVariant const& value)
{
    QString const path = Path(group, name);
    std::lock_guard<std::mutex> const locked(g_storeGuard);
    store_->setValue(path, value);
}

bool Preferences::Contains(preferences::Group group, QString const& name) const
{
    QString const path = Path(group, name);
    std::lock_guard<std::mutex> const locked(g_storeGuard);
    return store_->contains(path);
}

void Preferences::Remove(preferences::Group group, QString const& name)
{
    QString const path = Path(group, name);
    std::lock_guard<std::mutex> const locked(g_storeGuard);
    store_->remove(path);
}

QSettings& Preferences::Store()
{
    return *store_;
}

void Preferences::Sync()
{
    std::lock_guard<std::mutex> const locked(g_storeGuard);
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
