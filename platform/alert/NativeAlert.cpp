/*
 * Passes an alert to the installed presenter, or prints it on the console when none is set.
 */
#include "platform/alert/NativeAlert.h"

#include "platform/console/Console.h"

#include <mutex>

namespace platform
{

namespace
{

std::mutex g_presenterMutex;
AlertPresenter g_presenter;

} // namespace

int PrintAlertOnConsole(const AlertRequest& request)
{
    std::string line = request.header;
    if (!request.message.empty())
    {
        if (!line.empty())
            line += ": ";
        line += request.message;
    }
    WriteConsoleLine(line);
    return 0;
}

int ShowAlert(const AlertRequest& request)
{
    // Copied under the lock but called after it is released: a blocking alert holds up no
    // SetAlertPresenter call, and a presenter may show another alert without deadlock.
    AlertPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presenterMutex);
        presenter = g_presenter;
    }
    return presenter ? presenter(request) : PrintAlertOnConsole(request);
}

void SetAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

} // namespace platform
