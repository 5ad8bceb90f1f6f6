/*
 * Keeps the one registered main-window factory in a function-local static, which is built on first
 * use, so a registration made during static initialization already finds it.
 */
#include "app/application/MainWindowInterface.h"

namespace
{

MainWindowFactory& RegisteredFactory()
{
    static MainWindowFactory factory;
    return factory;
}

} // namespace

void SetMainWindowFactory(MainWindowFactory factory)
{
    RegisteredFactory() = std::move(factory);
}

bool HasMainWindowFactory()
{
    return static_cast<bool>(RegisteredFactory());
}

std::shared_ptr<MainWindowInterface> MakeMainWindow(QWidget* parent, int plainWindow)
{
    MainWindowFactory const& factory = RegisteredFactory();
    return factory ? factory(parent, plainWindow) : nullptr;
}
