#pragma once

#include <string>

namespace platform
{

/// Name of the environment variable that moves the program data root, for tests and for
/// running an uninstalled copy against another data tree.
constexpr char kProgramDataEnvironmentVariable[] = "BRUSHFOLD_APP_DATA";

/// The program's own read-only data (styles, translations, textures, factory settings): the
/// folder named by BRUSHFOLD_APP_DATA when that is set and not empty; otherwise the build
/// tree's data folder for an executable that runs from the build tree; else the folder
/// share/brushfold4 of the root the executable is installed in (<root>/bin/<program>) when that
/// exists; else the configured install prefix's data folder. Nothing is created; the last folder
/// need not exist.
std::string ProgramDataFolder();

/// The per-user data home of the desktop: $XDG_DATA_HOME when it is an absolute path,
/// otherwise $HOME/.local/share (the account's home folder when HOME is unset). Created with
/// its missing parents when absent; empty when it cannot be found or created.
std::string UserDataHome();

} // namespace platform
