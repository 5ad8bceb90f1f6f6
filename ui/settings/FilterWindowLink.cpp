/*
 * Resolves the main window through a replaceable function held in a function-local static, which
 * exists from its first use; while it is empty, the application object answers.
 */
#include "ui/settings/FilterWindowLink.h"

#include "app/application/BaseGraphicsApplication.h"

#include <QCoreApplication>

namespace
{

std::function<QWidget*()>& Lookup()
{
    static std::function<QWidget*()> lookup;
    return lookup;
}

} // namespace

QWidget* GetFilterWindow()
{
    if (Lookup())
        return Lookup()();
    auto* app = qobject_cast<BaseGraphicsApplication*>(QCoreApplication::instance());
    return app ? app->GetMainWindow() : nullptr;
}

void SetFilterWindowLookup(std::function<QWidget*()> lookup)
{
    Lookup() = std::move(lookup);
}
