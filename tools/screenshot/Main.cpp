// brushfold-screenshot: opens the program's main window on a photograph, the way the program
// starts (the standalone application with the product dialog), waits until the full-resolution
// preview pass and the navigator are done, and writes the window as a PNG.
//
//   brushfold-screenshot [options] PHOTO OUTPUT.png    (--help lists the options)
//
// It runs under Xvfb or with QT_QPA_PLATFORM=offscreen (its own choice without a display). The
// program's home, settings and user data folders are a temporary folder unless --home names one,
// so a shot neither reads nor changes the user's own.

#include "tools/screenshot/LiveWindow.h"
#include "tools/screenshot/ShotDriver.h"
#include "tools/screenshot/ShotOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace
{

int Refuse(QString const& reason, bool withUsage)
{
    std::fprintf(stderr, "brushfold-screenshot: %s\n", reason.toLocal8Bit().constData());
    if (withUsage)
        std::fprintf(stderr, "%s", ShotUsage().toLocal8Bit().constData());
    return 2;
}

int Failure(QString const& reason)
{
    std::fprintf(stderr, "brushfold-screenshot: %s\n", reason.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")))
    {
        std::fprintf(stdout, "%s", ShotUsage().toLocal8Bit().constData());
        return 0;
    }
    ShotOptions options;
    QString const refusal = ParseShotOptions(arguments, options);
    if (!refusal.isEmpty())
        return Refuse(refusal, true);
    QFileInfo const photo(options.photo);
    if (!photo.isFile())
        return Refuse(QStringLiteral("'%1' is no file.").arg(options.photo), false);
    if (!options.settingFile.isEmpty() && !QFileInfo(options.settingFile).isFile())
        return Refuse(QStringLiteral("'%1' is no file.").arg(options.settingFile), false);
    if (!QFileInfo(options.output).absoluteDir().exists())
        return Refuse(QStringLiteral("The folder of '%1' does not exist.").arg(options.output), false);
    // Relative paths are read after the home has moved.
    options.photo = photo.absoluteFilePath();
    options.output = QFileInfo(options.output).absoluteFilePath();
    if (!options.settingFile.isEmpty())
        options.settingFile = QFileInfo(options.settingFile).absoluteFilePath();

    std::unique_ptr<QTemporaryDir> temporaryHome;
    QString home = options.home;
    if (home.isEmpty())
    {
        temporaryHome =
            std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("brushfold-shot-XXXXXX")));
        if (!temporaryHome->isValid())
            return Failure(QStringLiteral("No temporary folder can be made for the program's settings."));
        home = temporaryHome->path();
    }
    if (!UsePrivateHome(home))
        return Failure(QStringLiteral("The folders below '%1' cannot be made.").arg(home));

    return RunLiveProgram(argv[0], {options.photo}, QStringLiteral("brushfold-screenshot"),
                          [&options](StandaloneHostApplication& application)
                          { return std::make_unique<ShotDriver>(application, options); });
}
