#include "ui/window/WindowFactory.h"

#include "app/application/MainWindowInterface.h"
#include "ui/window/FilterWindow.h"

#include <QtGlobal>

// Outside any namespace: the resource initialiser is declared in the global one.
void InitWindowResources()
{
    Q_INIT_RESOURCE(window);
}

void RegisterFilterWindowFactory()
{
    InitWindowResources();
    // Until the product's own dialog exists, both kinds of request get the plain window.
    SetMainWindowFactory([](QWidget* parent, int) -> std::shared_ptr<MainWindowInterface>
                         { return std::make_shared<FilterWindow>(parent); });
}
