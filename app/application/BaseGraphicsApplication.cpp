/*
 * Sets up the process-wide Qt state the rest of the program relies on, in an order where each step
 * feeds the next: names, then data search paths, then the style sheet and translations that are
 * read through them. The window operations are defaults for a subclass that owns a window; here
 * the two getters answer null.
 */
#include "app/application/BaseGraphicsApplication.h"

#include "app/application/MainWindowInterface.h"
#include "app/commandline/CommandLine.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/product/ProductIdentity.h"

#include <QFile>
#include <QLocale>
#include <QTextStream>

BaseGraphicsApplication::BaseGraphicsApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setOrganizationName(GetCompanyName());
    setOrganizationDomain(GetCompanyDomain());
    setApplicationName(GetProductIdentifier());
    RegisterDataSearchPaths();
    initApplicationStyle();

    // The system's first interface language becomes the default locale, so both translator loads
    // below, which ask for QLocale(), follow it. An empty list leaves the default alone.
    QStringList const languages = QLocale::system().uiLanguages();
    if (!languages.isEmpty())
        QLocale::setDefault(QLocale(languages.first()));
    // Qt does not take ownership of an installed translator, so both are members that live as long
    // as the application.
    if (applicationTranslator_.load(QLocale(), GetTranslationFileBaseName(), QStringLiteral("_"),
                                    QStringLiteral("AppData:/")))
        installTranslator(&applicationTranslator_);
    if (toolkitTranslator_.load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                                QStringLiteral("AppData:/")))
        installTranslator(&toolkitTranslator_);

    // Plug-ins shipped beside the executable come first; Qt's own folder stays, since the
    // system's platform and image plug-ins live there.
    QStringList paths = libraryPaths();
    // Removing the folder first moves it to the front without a duplicate when Qt already lists
    // it.
    paths.removeAll(applicationDirPath());
    paths.prepend(applicationDirPath());
    setLibraryPaths(paths);

    highDpi_ = std::make_unique<HighDpiState>(static_cast<float>(QGuiApplication::devicePixelRatio()));
}

BaseGraphicsApplication::~BaseGraphicsApplication() = default;

bool BaseGraphicsApplication::IsBeforeKeyHeld()
{
    auto const* app = qobject_cast<BaseGraphicsApplication const*>(QCoreApplication::instance());
    return app && app->beforeKeyHeld;
}

void BaseGraphicsApplication::SetBeforeKeyHeld(bool held)
{
    if (auto* app = qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance()))
        app->beforeKeyHeld = held;
}

Qt::WindowFlags BaseGraphicsApplication::MainWindowFlags()
{
    IHostAdapter* const adapter = GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
    return ::MainWindowFlags(adapter ? adapter->GetHostKind() : 1);
}

std::shared_ptr<MainWindowInterface> BaseGraphicsApplication::CreateMainWindow(QWidget* parent,
                                                                               int plainWindow)
{
    return MakeMainWindow(parent, plainWindow);
}

QWidget* BaseGraphicsApplication::GetMainWindow()
{
    return nullptr;
}

std::shared_ptr<MainWindowInterface> BaseGraphicsApplication::GetMainWindowShared()
{
    return nullptr;
}

QStringList BaseGraphicsApplication::GetSupportedImageSuffixes()
{
    return ::GetSupportedImageSuffixes();
}

QString BaseGraphicsApplication::StyleSheetFromText(QString const& styleText)
{
    // Only the appended literal goes through arg, so a "%1" inside styleText stays as it is.
    return styleText + QStringLiteral("* { font-family: %1; } ").arg(UIFontFamily());
}

void BaseGraphicsApplication::initApplicationStyle()
{
    QFile file(QStringLiteral("AppData:styles/gray.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        file.setFileName(QStringLiteral(":styles/gray.txt"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
    }
    QTextStream in(&file);
    // Without an explicit codec the stream would decode the file with the system locale's.
    in.setCodec("UTF-8");
    setStyleSheet(StyleSheetFromText(in.readAll()));
}
