#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class QSettings;

namespace installer
{

/// The preferences of a named domain that need not be the installer's own. A domain is the
/// user's settings store of that name: "Organisation/Application" names the store an
/// application with those names keeps (the application's own preferences), a name without "/"
/// a store of that name alone (the installer's "com.quillmoor.installer").
class BundleUserDefaults : public QObject
{
    Q_OBJECT

public:
    explicit BundleUserDefaults(QString const& domainName);
    ~BundleUserDefaults() override;

    QString const& domainName() const { return applicationId_; }

    /// The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(QString const& key) const;
    void setObject(QVariant const& value, QString const& key);
    /// Forgets the stored value, so that a registered one shows again.
    void removeObjectForKey(QString const& key);
    /// Replaces the registered fallbacks as a whole; they are never stored.
    void registerDefaults(QVariantMap const& registration);

    bool boolForKey(QString const& key) const { return objectForKey(key).toBool(); }
    void setBool(bool value, QString const& key) { setObject(value, key); }
    QString stringForKey(QString const& key) const { return objectForKey(key).toString(); }

    /// Writes the domain out and reads it back; false when the store could not be written.
    bool synchronize();

private:
    void applicationWillTerminate();

    QString applicationId_;
    std::optional<QVariantMap> registrationDictionary_;
    std::unique_ptr<QSettings> store_;
};

} // namespace installer
