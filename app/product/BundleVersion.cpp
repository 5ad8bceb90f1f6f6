#include "app/product/BundleVersion.h"

// The build passes the project's version in; there is no application bundle to ask here.
#ifndef BRUSHFOLD_VERSION
#define BRUSHFOLD_VERSION ""
#endif

QString GetBundleShortVersion()
{
    return QStringLiteral(BRUSHFOLD_VERSION);
}
