#include "ui/product/DialogFactory.h"

#include "app/application/MainWindowInterface.h"
#include "ui/product/BrushfoldDialog.h"
#include "ui/window/WindowFactory.h"

#include <QtGlobal>

// Outside any namespace: the resource initialiser is declared in the global one.
void InitBrushfoldDialogResources()
{
    InitWindowResources();
    Q_INIT_RESOURCE(product);
}

void RegisterBrushfoldDialogFactory()
{
    InitBrushfoldDialogResources();
    SetMainWindowFactory([](QWidget* parent, int) -> std::shared_ptr<MainWindowInterface>
                         { return std::make_shared<BrushfoldDialog>(parent); });
}
