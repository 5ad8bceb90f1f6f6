/*
 * Keeps the window's geometry and selector state in Preferences and puts them back. The geometry
 * goes through a Preferences object made without a filter name, the tab, split mode and last used
 * setting through one made with it. SaveGeometry writes the screens' rectangles beside the
 * geometry, and RestoreGeometry checks them against the current screens before it uses that
 * geometry, so both must keep the same stream layout. Save calls SaveGeometry itself, so one call
 * stores both parts.
 */
#include "ui/window/WindowStateStore.h"

#include "render/application/Preferences.h"
#include "render/settings/SettingFileXml.h"

#include <QComboBox>
#include <QDataStream>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QWidget>

namespace
{

/// The screens now, by index, as "screens" stores them.
QList<QRect> ScreenGeometries()
{
    QList<QRect> rects;
    for (QScreen* screen : QGuiApplication::screens())
        rects << screen->geometry();
    return rects;
}

} // namespace

WindowStateStore::WindowStateStore(QWidget& window) : window(window) {}

void WindowStateStore::RestoreGeometry(QSize minimum)
{
    window.setMinimumSize(minimum);
    // Adds the maximised flag to the current window state, so other state flags stay set. The
    // minimum size is already in place on each path that ends here.
    auto const maximise = [this] { window.setWindowState(window.windowState() | Qt::WindowMaximized); };
    Preferences const settings;
    if (!settings.Contains(preferences::Group::FilterDialog, QStringLiteral("screens")))
        return maximise();
    QByteArray const stored =
        settings.Value(preferences::Group::FilterDialog, QStringLiteral("screens")).toByteArray();
    QDataStream stream(stored);
    qint32 count = 0;
    stream >> count;
    // Fewer stored screens than now are accepted: one stored and two present goes on, two stored
    // and one present maximises.
    QList<QRect> const screens = ScreenGeometries();
    // The count is checked before any rectangle is read: a stored value is never trusted.
    if (stream.status() != QDataStream::Ok || count < 0 || count > screens.size())
        return maximise();
    // Screens are matched by index, and the current one may be larger. A stored 1920 x 1080 at the
    // origin fits a 2560 x 1440 screen there; the reverse maximises.
    for (int i = 0; i < count; ++i)
    {
        QRect rect;
        stream >> rect;
        if (stream.status() != QDataStream::Ok || !screens.at(i).contains(rect))
            return maximise();
    }
    if (!settings.Contains(preferences::Group::FilterDialog, QStringLiteral("geometry")) ||
        !window.restoreGeometry(
            settings.Value(preferences::Group::FilterDialog, QStringLiteral("geometry")).toByteArray()))
        return maximise();
    // A size stored under a smaller minimum.
    window.resize(window.size().expandedTo(window.minimumSize()));
}

void WindowStateStore::SaveGeometry()
{
    QByteArray screens;
    {
        // The count goes first as a qint32, the type RestoreGeometry reads back. The block ends
        // the stream before the bytes are stored.
        QDataStream stream(&screens, QIODevice::WriteOnly);
        QList<QRect> const rects = ScreenGeometries();
        stream << qint32(rects.size());
        for (QRect const& rect : rects)
            stream << rect;
    }
    Preferences settings;
    settings.SetValue(preferences::Group::FilterDialog, QStringLiteral("screens"), screens);
    settings.SetValue(preferences::Group::FilterDialog, QStringLiteral("geometry"), window.saveGeometry());
}

bool WindowStateStore::RestoreSelectors(QString const& filterName, Selectors const& selectors) const
{
    Preferences const settings(filterName);
    // "last tab" applies to a tabbed parameter pane only.
    int const lastTab = settings.Value(preferences::Group::Filter, QStringLiteral("last tab"), 0).toInt();
    // Signals are not held back here, so a changed tab is reported as usual, unlike the split mode
    // below.
    if (selectors.tabs)
        selectors.tabs->setCurrentIndex(lastTab);
    QComboBox* const combo = selectors.splitMode;
    if (!combo)
        return false;
    int const mode = settings.Value(preferences::Group::Filter, QStringLiteral("split mode"), 0).toInt();
    QSignalBlocker const quiet(combo);
    // With three entries, a stored 2 is selected, while 3 or -1 gives -1, no current item.
    combo->setCurrentIndex(mode >= 0 && mode < combo->count() ? mode : -1);
    return true;
}

void WindowStateStore::Save(QString const& filterName, Selectors const& selectors,
                            ParameterMap const* lastUsed, QString const* modeName)
{
    Preferences settings(filterName);
    if (modeName)
        settings.SetValue(preferences::Group::FilterDialog, QStringLiteral("Last Mode"), *modeName);
    SaveGeometry();
    // Without a pane the stored tab is left as it was, rather than overwritten with 0.
    if (selectors.hasPane)
        settings.SetValue(preferences::Group::Filter, QStringLiteral("last tab"),
                          selectors.tabs ? selectors.tabs->currentIndex() : 0);
    if (selectors.splitMode)
        settings.SetValue(preferences::Group::Filter, QStringLiteral("split mode"),
                          selectors.splitMode->currentIndex());
    if (lastUsed)
    {
        QString text;
        SettingFileXml::WriteToString(text, *lastUsed);
        settings.Write(preferences::lastUsed, text);
    }
    settings.Sync();
}
