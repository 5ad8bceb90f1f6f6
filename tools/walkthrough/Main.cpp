// brushfold-walkthrough: starts the program on a photograph as brushfold4 starts and walks
// through it as a user would, with real X events played by xdotool (so it needs an X server:
// xvfb-run serves, no window manager needed). Each step waits on a condition with a limit and
// never on a fixed time, so a loaded machine only makes the walk slower.
//
//   brushfold-walkthrough [--shots DIR] [--skip STEP,...] [--step-timeout SECONDS]
//                         PHOTO SECOND_PHOTO SAVE_FOLDER
//
// SAVE_FOLDER must not exist yet. The program's home, settings and user folders are a fresh
// temporary folder. Exit status 0 when every step passed, 1 when one failed (each failure on the
// error output), 2 for a command line it cannot use.

#include "tools/screenshot/LiveWindow.h"
#include "tools/walkthrough/WalkDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace
{

QString Usage()
{
    return QStringLiteral(
               "usage: brushfold-walkthrough [--shots DIR] [--skip STEP,...] [--step-timeout SECONDS] "
               "PHOTO SECOND_PHOTO SAVE_FOLDER\nsteps: %1\n")
        .arg(WalkDriver::StepNames().join(QStringLiteral(", ")));
}

int Refuse(QString const& reason)
{
    std::fprintf(stderr, "brushfold-walkthrough: %s\n%s", reason.toLocal8Bit().constData(),
                 Usage().toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    WalkOptions options;
    QStringList positional;
    for (int i = 1; i < argc; ++i)
    {
        QString const argument = QString::fromLocal8Bit(argv[i]);
        bool const hasValue = i + 1 < argc;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
        {
            std::fprintf(stdout, "%s", Usage().toLocal8Bit().constData());
            return 0;
        }
        if (argument == QLatin1String("--shots") && hasValue)
            options.shotFolder = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        else if (argument == QLatin1String("--skip") && hasValue)
            options.skip = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (argument == QLatin1String("--step-timeout") && hasValue)
        {
            bool ok = false;
            options.stepTimeoutSeconds = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
            if (!ok || options.stepTimeoutSeconds < 1)
                return Refuse(QStringLiteral("--step-timeout takes a number of seconds."));
        }
        else if (argument.startsWith(QLatin1String("--")))
            return Refuse(QStringLiteral("'%1' is no option.").arg(argument));
        else
            positional << argument;
    }
    if (positional.size() != 3)
        return Refuse(QStringLiteral("A photograph, a second photograph and a save folder are needed."));
    for (QString const& step : options.skip)
        if (!WalkDriver::StepNames().contains(step))
            return Refuse(QStringLiteral("There is no step '%1'.").arg(step));
    for (int i = 0; i < 2; ++i)
        if (!QFileInfo(positional[i]).isFile())
            return Refuse(QStringLiteral("'%1' is no file.").arg(positional[i]));
    // Absolute before the home moves.
    options.photo = QFileInfo(positional[0]).absoluteFilePath();
    options.secondPhoto = QFileInfo(positional[1]).absoluteFilePath();
    options.saveFolder = QFileInfo(positional[2]).absoluteFilePath();
    if (QFileInfo::exists(options.saveFolder))
        return Refuse(QStringLiteral("The save folder '%1' exists already.").arg(options.saveFolder));

    QTemporaryDir home(QDir::temp().filePath(QStringLiteral("brushfold-walk-XXXXXX")));
    if (!home.isValid() || !UsePrivateHome(home.path()))
    {
        std::fprintf(stderr, "brushfold-walkthrough: no private home folder can be made.\n");
        return 1;
    }
    return RunLiveProgram(argv[0], {options.photo}, QStringLiteral("brushfold-walkthrough"),
                          [&options](StandaloneHostApplication& application)
                          { return std::make_unique<WalkDriver>(application, options); });
}
