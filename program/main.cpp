// The entry point of the program brushfold4.

#include "app/application/StandaloneHostApplication.h"
#include "app/diagnostics/ApplicationAssertHandler.h"
#include "imaging/diagnostics/DebugUtil.h"
#include "media/MediaCatalog.h"
#include "platform/alert/NativeAlert.h"
#include "platform/console/Console.h"
#include "render/application/ApplicationServices.h"
#include "render/product/ProductIdentity.h"
#include "ui/product/DialogFactory.h"

#include <QCoreApplication>
#include <QFont>
#include <exception>
#include <new>
#include <stdexcept>

namespace
{

// The English text is the translation key as well as the message, so with no matching translation
// loaded translate returns it unchanged and the alert still has something to say.
void ShowFatalAlert(char const* text)
{
    platform::AlertRequest request;
    request.style = platform::AlertStyle::Stop;
    request.header = GetCompanyName().toStdString();
    request.message = QCoreApplication::translate("QObject", text).toStdString();
    platform::ShowAlert(request);
}

} // namespace

// Prepares what must stand before the application object, then runs its event loop and returns the
// status of exec, or -1 after an alert when an exception reaches this level.
int main(int argc, char** argv)
{
    // Before the application object exists: the platform plug-in is chosen when it is built, and
    // a render without a window must not need a display.
    StandaloneHostApplication::ChooseHeadlessPlatform(argc, argv);
    RegisterBrushfoldDialogFactory();
    // A failed registration costs only that medium, so it is reported on the console and the start
    // goes on.
    if (!RegisterAllMedia())
        platform::WriteConsoleLine(
            "A medium could not be registered; settings of that medium will not render.");

    // Declared outside the try block so that, when exec throws, the application object still
    // exists while a handler shows its alert. When the constructor throws, the pointer is still
    // null there.
    std::unique_ptr<StandaloneHostApplication> app;
    int status = 0;
    try
    {
        // Installed before the application is built, so that asserts raised during its
        // construction already reach this handler.
        DebugUtil::Instance().setAssertHandler(ApplicationAssertHandler);
        app = std::make_unique<StandaloneHostApplication>(argc, argv);
        QFont font(UIFontFamily());
        font.setWeight(QFont::Normal);
        font.setItalic(false);
        QApplication::setFont(font);
        qputenv("QT_HIGHDPI_AWARE", "1");
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        status = app->exec();
    }
    catch (std::runtime_error const&)
    {
        ShowFatalAlert("A general error occurred at runtime. Please try again.");
        return -1;
    }
    catch (std::bad_alloc const&)
    {
        ShowFatalAlert(
            "Application ran out of memory. Please reduce the size of your image or install more memory. "
            "If you are using a 32-bit OS, upgrade to a 64-bit OS.");
        return -1;
    }
    catch (...)
    {
        // Takes whatever the two handlers above do not, such as a std::logic_error, so that no
        // exception leaves main without a message.
        ShowFatalAlert(
            "A general error occurred while starting the application.  Reinstalling may fix the problem.");
        return -1;
    }
    app.reset();
    return status;
}
