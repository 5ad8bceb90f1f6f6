#pragma once

#include <QStringList>

namespace platform
{

/// The program names of the processes this user can see: for each process the file name of its
/// first argument ("/opt/quillmoor/bin/brushfold4" gives "brushfold4"), or its kernel name when it
/// has no arguments. Processes that end while the list is read are left out.
QStringList RunningProcessNames();

/// The same, read from a /proc-like folder.
QStringList RunningProcessNames(QString const& procFolder);

} // namespace platform
