#pragma once

// The main of a benchmark program that needs a widget application: offscreen unless told
// otherwise, with settings of its own in a temporary folder so that a run never reads or
// changes the user's.

#include <QApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

inline int RunWidgetBenchmarks(int argc, char** argv, QString const& applicationName)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(QStringLiteral("BrushfoldBench"));
    QCoreApplication::setApplicationName(applicationName);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
