#pragma once

#include <string>

namespace platform
{

/// The folder private to this user for files that live only while the program runs (shared-memory
/// files of the plug-in link, for one). It is $XDG_RUNTIME_DIR when that is an absolute path to a
/// directory owned by the user with mode 0700; otherwise brushfold-<uid> in the system temporary
/// folder, created with mode 0700 when missing. Throws std::runtime_error when no such folder can be
/// had: a folder of another user, one open to others or a link in its place is never used.
std::string UserRuntimeFolder();

/// The same choice with the environment given: xdgRuntimeDir as $XDG_RUNTIME_DIR (null when unset)
/// and tempFolder as the system temporary folder.
std::string UserRuntimeFolder(char const* xdgRuntimeDir, std::string const& tempFolder);

/// True when path is a directory itself (not a link to one), owned by this process's user and with
/// no permission bits for the group or others.
bool IsPrivateFolder(std::string const& path);

} // namespace platform
