#pragma once

#include "app/analytics/UsageRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Analytics;

// The machine description of the usage reports: twice a year, once the user has agreed, a report
// of its own that says what the program runs on (processor, memory, graphics adapter, kernel
// version, screens, cores, locale). The facts come from /proc, /sys, uname and programs started
// with an argument list, never through a shell.

/// Where the facts come from; every member is needed. ThisMachine() reads this machine; tests
/// replace what they describe.
struct MachineFacts
{
    /// The folder /proc and /sys are read below: "/" for this machine.
    QString root = QStringLiteral("/");
    /// The kernel's release text, as uname gives it ("6.1.0-18-amd64").
    std::function<QString()> kernelRelease;
    /// The standard output of a program started with an argument list; empty when it cannot be
    /// started, fails or prints nothing.
    std::function<QByteArray(QString const& program, QStringList const& arguments)> runProgram;
    std::function<QList<ScreenSpec>()> screens;
    /// Logical processors.
    std::function<int()> cores;
    /// The default locale as a tag ("en-us").
    std::function<QString()> locale;
};

/// The facts of this machine.
MachineFacts ThisMachine();

/// The version of the description this program sends; a stored lower one makes a new one due.
inline constexpr int kMachineSpecVersion = 1;

/// Whether a description is due at `now` (local time): none was sent, the last one is more than
/// six calendar months old, or its version ("MachineSpecVersion", group "FilterDialog") is older.
bool MachineDescriptionIsDue(QDateTime const& now);

/// When due: writes the facts logged so far as a report of their own, stores `now` and the
/// version (before any fact is gathered, so that a description that gathers nothing is not
/// retried before six months have passed), logs the facts under "PCSpecs" and writes them as a
/// report of their own. Facts that cannot be found are left out. Answers whether it was due.
bool SendMachineDescription(Analytics& analytics, MachineFacts const& facts, QDateTime const& now);
