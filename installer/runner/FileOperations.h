#pragma once

#include "installer/runner/PrivilegedRunner.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace installer
{

/// The canonical form of `destination` when it lies inside one of `allowedRoots` and reaches
/// there through no symbolic link below the root and no "." or ".." component; nothing
/// otherwise, with the reason in `reason`. A root itself is trusted as given (its own canonical
/// form is used). Paths files and custom folders are outside input that decides where writes
/// land, so every destination passes through here before anything is written.
std::optional<QString> SafeDestination(QString const& destination, QStringList const& allowedRoots,
                                       QString* reason);

/// Performs one operation of the fixed set with the rights of the calling process, only below
/// `allowedRoots`. 0 on success, else an errno value with the reason in `reason` (EPERM for a
/// destination refused by SafeDestination). The privileged helper and the tests' fake share it.
int PerformFileOperation(PrivilegedRequest const& request, QStringList const& allowedRoots, QString* reason);

} // namespace installer
