#include "render/product/ProductIdentity.h"

#include <QtGlobal>

// The resource set is compiled into this static library from resources/brushfold_product.qrc;
// a static library's resources are registered only when asked for by name, which these do. The
// macros must be expanded outside any namespace.

void InitProductResources()
{
    Q_INIT_RESOURCE(brushfold_product);
}

void CleanupProductResources()
{
    Q_CLEANUP_RESOURCE(brushfold_product);
}
