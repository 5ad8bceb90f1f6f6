#include "ui/preferences/PreferencesResources.h"

#include <QtGlobal>

// Outside any namespace, as the macro requires.
void InitPreferencesResources()
{
    static bool const registered = []
    {
        Q_INIT_RESOURCE(preferences);
        return true;
    }();
    (void)registered;
}
