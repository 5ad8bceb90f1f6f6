#pragma once

#include "render/application/PreferenceKeys.h"

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

/// The one way into the user's preference store. Each object is a short-lived view: it opens the
/// store at construction, reads and writes through the key table's groups, and writes back when it
/// goes out of scope. The store is the application's native one (the organisation and application
/// names set at start-up) unless a `Preferences::ScopedStore` points every view elsewhere.
class Preferences
{
public:
    /// `filterName` names the sub-group of the keys in `preferences::Group::Filter`.
    explicit Preferences(QString filterName = QString());
    ~Preferences();
    Preferences(Preferences const&) = delete;
    Preferences& operator=(Preferences const&) = delete;

    /// The stored value converted as QVariant converts it (a text that is no number reads as 0),
    /// or the key's default when the key is absent.
    template <typename T> T Read(preferences::Key<T> const& key) const
    {
        return Stored(key).template value<T>();
    }
    template <typename T> void Write(preferences::Key<T> const& key, T const& value)
    {
        SetValue(key.group, QLatin1String(key.name), QVariant::fromValue(value));
    }
    /// The stored value as it is, or the key's default: for keys whose stored form varies.
    template <typename T> QVariant Stored(preferences::Key<T> const& key) const
    {
        return Value(key.group, QLatin1String(key.name), QVariant::fromValue(DefaultValue(key.fallback)));
    }
    template <typename T> bool Contains(preferences::Key<T> const& key) const
    {
        return Contains(key.group, QLatin1String(key.name));
    }

    /// Keys that one feature names for itself, or whose name is made at run time.
    QVariant Value(preferences::Group group, QString const& name,
                   QVariant const& fallback = QVariant()) const;
    void SetValue(preferences::Group group, QString const& name, QVariant const& value);
    bool Contains(preferences::Group group, QString const& name) const;
    void Remove(preferences::Group group, QString const& name);

    /// The store itself at its top level, for the preferences dialog's extension hooks, which the
    /// interface hands a QSettings.
    QSettings& Store();
    /// Writes what is pending now rather than when the view closes.
    void Sync();

    /// While one lives, every `Preferences` opens the INI file `path` instead of the native store:
    /// the seam for tests that must not touch the user's preferences. One at a time.
    class ScopedStore
    {
    public:
        explicit ScopedStore(QString const& path);
        ~ScopedStore();
        ScopedStore(ScopedStore const&) = delete;
        ScopedStore& operator=(ScopedStore const&) = delete;
    };

private:
    template <typename T> static T DefaultValue(T value) { return value; }
    static QString DefaultValue(char const* text) { return QString::fromLatin1(text); }

    QString Path(preferences::Group group, QString const& name) const;

    QString filterName_;
    std::unique_ptr<QSettings> store_;
};
