#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class Analytics;
class IHostAdapter;

// What the application itself adds to the usage reports: the session description at quit, the
// summary of interface use that the windows count into two process-wide tables, and the screens
// of the machine description. The application object's slots only forward to these.

/// Interface use: name -> number of uses. Counted by interface code on the GUI thread.
QMap<QString, int>& UIUsageCounts();
/// Interface state: name -> latest text. Written by interface code on the GUI thread.
QMap<QString, QString>& UIStateValues();

/// The "LaunchedAs" text of a host kind: "Standalone", "External", "Plugin" or "Error".
QString LaunchedAsText(int hostKind);

/// Logs the interface use as "UIUsage" and "UIState" entries and writes them as a report of their
/// own. Counters that say only that the window opened are dropped first ("SplitMode-NO_SPLIT",
/// "HandDragSet", "UndoStackSize" and "VisualBrowser-NewSize" at exactly 1, "WindowResized" at 2
/// or less); with both tables then empty nothing is logged or written. The tables keep the rest.
void SendUIUsage(Analytics& analytics, QMap<QString, int>& counts, QMap<QString, QString> const& states);

/// The session description at quit: SendUIUsage, then "Session" entries for how the program was
/// launched, its version, the session length (sessionMilliseconds / 1000 with one decimal) and
/// the stored count of runs that found the reports folder full (removed once reported). Entries
/// after the interface use stay in the collector until its next report.
void SendSessionSpecs(Analytics& analytics, IHostAdapter& adapter, qint64 sessionMilliseconds,
                      QMap<QString, int>& counts, QMap<QString, QString> const& states);

/// One screen as the machine description reports it: its frame in points and its scale.
struct ScreenSpec
{
    double width = 0;
    double height = 0;
    double scale = 1;
};

/// The screens of this machine, the main one first; none without a GUI application.
QList<ScreenSpec> ScreensOfThisMachine();
/// Logs "Screen_<i>" as "<width>x<height>" and, when scales are known, "ScreenScale_<i>" with
/// one decimal, for every screen, under category.
void LogScreenSpecs(Analytics& analytics, QString const& category, QList<ScreenSpec> const& screens,
                    bool scalesKnown);
/// LogScreenSpecs of this machine's screens.
void CollectScreenSpecs(QString const& category);
