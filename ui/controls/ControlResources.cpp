#include "ui/controls/ControlResources.h"

#include <QtGlobal>

// Outside any namespace, as the macro requires.
void InitControlResources()
{
    static bool const registered = []
    {
        Q_INIT_RESOURCE(colour_controls);
        return true;
    }();
    (void)registered;
}
