#pragma once

#include <QString>

/// The program's short version text ("4.0.0"), the version of the build; shown in the about box
/// and written into usage reports. Empty when the build was made without one.
QString GetBundleShortVersion();
