// brushfold-screenshot: opens the program's main window on a photograph, the way the program
// starts (the standalone application with the product dialog), waits until the full-resolution
// preview pass and the navigator are done, and writes the window as a PNG.
//
//   brushfold-screenshot [options] PHOTO OUTPUT.png    (--help lists the options)
//
// It runs under Xvfb or with QT_QPA_PLATFORM=offscreen (its own choice without a display). The
// program's home, settings and user data folders are a temporary folder unless --home names one,
// so a shot neither reads nor changes the user's own.

#include "app/application/StandaloneHostApplication.h"
#include "media/MediaCatalog.h"
#include "render/application/ApplicationServices.h"
#include "tools/screenshot/ShotDriver.h"
#include "tools/screenshot/ShotOptions.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

// The product dialog's registration (ui/product/DialogFactory.h), as the program declares it.
void RegisterBrushfoldDialogFactory();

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

/// Points home and the base folders of settings, data and caches below root: every QSettings and
/// every user data folder of the run then lives there.
bool UsePrivateHome(QString const& root)
{
    QDir const base(root);
    for (char const* sub : {"config", "data", "cache"})
        if (!base.mkpath(QString::fromLatin1(sub)))
            return false;
    qputenv("HOME", QFile::encodeName(base.absolutePath()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base.absoluteFilePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base.absoluteFilePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(base.absoluteFilePath(QStringLiteral("cache"))));
    return true;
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

    // Without a display the shot is drawn offscreen rather than not at all.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // As the program starts: the product dialog as the main window, every medium, then the
    // standalone application with the photograph as its one argument.
    RegisterBrushfoldDialogFactory();
    if (!RegisterAllMedia())
        return Failure(QStringLiteral("A medium could not be registered."));

    QByteArray photoArgument = QFile::encodeName(options.photo);
    std::vector<char*> applicationArguments{argv[0], photoArgument.data(), nullptr};
    int applicationArgc = 2;

    int status = 1;
    {
        ShotDriver* driver = nullptr;
        StandaloneHostApplication::Services services = StandaloneHostApplication::DefaultServices();
        // A message box would stop the shot for good: its text ends the run instead.
        services.criticalBox = [&driver](QString const& text)
        {
            if (driver)
                driver->Fail(QStringLiteral("The program reported: %1").arg(text));
            else
                Failure(QStringLiteral("The program reported: %1").arg(text));
        };
        StandaloneHostApplication application(applicationArgc, applicationArguments.data(), services);
        QFont font(UIFontFamily());
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        QApplication::setFont(font);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

        ShotDriver shot(application, options);
        driver = &shot;
        shot.Start();
        application.exec();
        driver = nullptr;
        status = shot.Status();
        if (status < 0)
            status = Failure(QStringLiteral("The program ended before the shot was taken."));
    }
    return status;
}
