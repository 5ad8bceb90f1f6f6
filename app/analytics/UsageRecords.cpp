/*
 * Turns what a run gathered about itself into facts for the usage-report collector. Interface
 * counters and states gather in two process-wide maps; at the session's end SendSessionSpecs first
 * has SendUIUsage write the maps it is given as a report, then logs the session's own facts
 * without writing them, so a later WriteReport must follow. The screen functions read the attached
 * displays and log them under a category the caller chooses.
 */
#include "app/analytics/UsageRecords.h"

#include "app/analytics/Analytics.h"
#include "app/product/BundleVersion.h"
#include "render/application/Preferences.h"
#include "render/host/IHostAdapter.h"

#include <QGuiApplication>
#include <QScreen>

// Built on first use and returned by reference, so every caller edits the same map; nothing here
// locks it.
QMap<QString, int>& UIUsageCounts()
{
    static QMap<QString, int> counts;
    return counts;
}

QMap<QString, QString>& UIStateValues()
{
    static QMap<QString, QString> values;
    return values;
}

QString LaunchedAsText(int hostKind)
{
    switch (hostKind)
    {
    case 1:
        return QStringLiteral("Standalone");
    case 2:
        return QStringLiteral("External");
    case 3:
        return QStringLiteral("Plugin");
    default:
        return QStringLiteral("Error");
    }
}

// Trims the caller's counts in place but clears neither map: what remains would be logged again by
// a second call with the same maps.
void SendUIUsage(Analytics& analytics, QMap<QString, int>& counts, QMap<QString, QString> const& states)
{
    // Each of these is counted once by merely opening the window; only more says something.
    for (char const* key : {"SplitMode-NO_SPLIT", "HandDragSet", "UndoStackSize", "VisualBrowser-NewSize"})
    {
        auto const it = counts.constFind(QLatin1String(key));
        if (it != counts.constEnd() && it.value() == 1)
            counts.remove(QLatin1String(key));
    }
    // Up to two resizes count as noise: 2 is dropped, 3 is reported.
    auto const resized = counts.constFind(QStringLiteral("WindowResized"));
    if (resized != counts.constEnd() && resized.value() <= 2)
        counts.remove(QStringLiteral("WindowResized"));

    // Tested after the trimming, so a window that was merely opened produces no report.
    if (counts.isEmpty() && states.isEmpty())
        return;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        analytics.LogEvent(QStringLiteral("UIUsage"), it.key(), QStringLiteral("%1").arg(it.value()));
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        analytics.LogEvent(QStringLiteral("UIState"), it.key(), QStringLiteral("%1").arg(it.value()));
    // Writing here also empties the collector, which keeps the session facts logged next out of
    // this report.
    analytics.WriteReport();
}

void SendSessionSpecs(Analytics& analytics, IHostAdapter& adapter, qint64 sessionMilliseconds,
                      QMap<QString, int>& counts, QMap<QString, QString> const& states)
{
    QString const session = QStringLiteral("Session");
    SendUIUsage(analytics, counts, states);

    int const kind = adapter.GetHostKind();
    if (kind == 2 || kind == 3)
        analytics.LogEvent(session, QStringLiteral("HostVersion"), adapter.GetHostName());
    analytics.LogEvent(session, QStringLiteral("LaunchedAs"), LaunchedAsText(kind));
    analytics.LogEvent(session, QStringLiteral("Version"), GetBundleShortVersion());
    analytics.LogEvent(session, QStringLiteral("SessionLength"),
                       QString::number(static_cast<double>(sessionMilliseconds) / 1000.0, 'f', 1));

    // The stored count is removed only when a report can carry it; with writing off, WriteReport
    // would drop the fact and the count would be lost.
    if (analytics.CanWriteReports())
    {
        Preferences settings;
        int const count = settings.Read(preferences::reportCountLimitReached);
        if (count != 0)
            analytics.LogEvent(session, QLatin1String(preferences::kReportCountLimitReached),
                               QStringLiteral("%1").arg(count));
        settings.Remove(preferences::reportCountLimitReached.group,
                        QLatin1String(preferences::kReportCountLimitReached));
    }

    // Kinds outside 1 to 3, logged as "Error", are asked too. Only a yes is logged, so a missing
    // key means no.
    if (kind != 1 && kind != 2)
    {
        if (adapter.IsInSmartLayer())
            analytics.LogEvent(session, QStringLiteral("InSmartLayer"), QStringLiteral("YES"));
        if (adapter.IsPlayedBackInAction())
            analytics.LogEvent(session, QStringLiteral("playedBackInAction"), QStringLiteral("YES"));
    }
}

QList<ScreenSpec> ScreensOfThisMachine()
{
    QList<ScreenSpec> screens;
    // Screens exist only under a GUI application; with a plain core application, or none, the list
    // stays empty.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return screens;
    for (QScreen const* screen : QGuiApplication::screens())
    {
        ScreenSpec spec;
        if (screen)
        {
            spec.width = screen->geometry().width();
            spec.height = screen->geometry().height();
            spec.scale = screen->devicePixelRatio();
        }
        // Appended even for a null screen, so later screens keep their index.
        screens.append(spec);
    }
    return screens;
}

// Keys number the screens from 0: a first screen of 1920 by 1080 at scale 2 gives "Screen_0" =
// "1920x1080" and "ScreenScale_0" = "2.0".
void LogScreenSpecs(Analytics& analytics, QString const& category, QList<ScreenSpec> const& screens,
                    bool scalesKnown)
{
    for (int i = 0; i < screens.size(); ++i)
    {
        ScreenSpec const& s = screens[i];
        analytics.LogEvent(category, QStringLiteral("Screen_%1").arg(i),
                           QStringLiteral("%1x%2").arg(QString::number(s.width), QString::number(s.height)));
        if (scalesKnown)
            analytics.LogEvent(category, QStringLiteral("ScreenScale_%1").arg(i),
                               QString::number(static_cast<double>(static_cast<float>(s.scale)), 'f', 1));
    }
}

void CollectScreenSpecs(QString const& category)
{
    // Qt reports a device pixel ratio for every screen, so the scales are always known.
    LogScreenSpecs(Analytics::instance(), category, ScreensOfThisMachine(), true);
}
