/*
 * Keeps the preferences of one named domain in a QSettings store, with registered fallbacks held
 * in memory beside it. Writes and removals touch the store alone, while a read tries the store
 * first and the fallbacks second. Quitting the application ends in the same synchronize() that
 * callers use.
 */
#include "installer/defaults/BundleUserDefaults.h"

#include <QCoreApplication>
#include <QSettings>

namespace installer
{

namespace
{

std::unique_ptr<QSettings> OpenDomain(QString const& domainName)
{
    // Splits at the first slash only: "A/B/C" opens application "B/C" of organisation "A".
    int const slash = domainName.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, domainName);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, domainName.left(slash),
                                       domainName.mid(slash + 1));
}

} // namespace

BundleUserDefaults::BundleUserDefaults(QString const& domainName)
    : applicationId_(domainName), store_(OpenDomain(domainName))
{
    // Every defaults object still alive when the installer ends writes its domain back.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &BundleUserDefaults::applicationWillTerminate);
}

BundleUserDefaults::~BundleUserDefaults() = default;

QVariant BundleUserDefaults::objectForKey(QString const& key) const
{
    QVariant const stored = store_->value(key);
    // A stored false is valid too, so it hides the registered value.
    if (stored.isValid())
        return stored;
    if (registrationDictionary_)
        return registrationDictionary_->value(key);
    return QVariant();
}

void BundleUserDefaults::setObject(QVariant const& value, QString const& key)
{
    // An invalid value means removal, after which objectForKey falls back to the registered value.
    if (!value.isValid())
    {
        removeObjectForKey(key);
        return;
    }
    store_->setValue(key, value);
}

void BundleUserDefaults::removeObjectForKey(QString const& key)
{
    // QSettings also drops the keys below this one, such as "key/sub".
    store_->remove(key);
}

void BundleUserDefaults::registerDefaults(QVariantMap const& registration)
{
    registrationDictionary_ = registration;
}

bool BundleUserDefaults::synchronize()
{
    store_->sync();
    return store_->status() == QSettings::NoError;
}

void BundleUserDefaults::applicationWillTerminate()
{
    synchronize();
}

} // namespace installer
