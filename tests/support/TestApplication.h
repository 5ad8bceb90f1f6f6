#pragma once

// A process-wide QCoreApplication for tests that need an event loop, with the settings store
// redirected into a temporary folder under a test organisation, so that no test reads or
// writes the user's preferences.

#include <QCoreApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace testapp
{

inline QTemporaryDir& SettingsFolder()
{
    static QTemporaryDir folder;
    return folder;
}

/// Creates the application object once and points every QSettings() at a private INI store.
inline void EnsureApplication()
{
    // Kept for the whole process (reachable, so not a leak): destroying it after main would
    // race Qt's own static teardown.
    static QCoreApplication* app = nullptr;
    if (app)
        return;
    static int argc = 1;
    static char name[] = "brushfold-tests";
    static char* argv[] = {name, nullptr};
    QCoreApplication::setOrganizationName(QStringLiteral("BrushfoldTests"));
    QCoreApplication::setApplicationName(QStringLiteral("RenderTests"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, SettingsFolder().path() + "/user");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, SettingsFolder().path() + "/system");
    app = new QCoreApplication(argc, argv);
}

/// Empties the private store.
inline void ClearSettings()
{
    EnsureApplication();
    QSettings settings;
    settings.clear();
    settings.sync();
}

} // namespace testapp
