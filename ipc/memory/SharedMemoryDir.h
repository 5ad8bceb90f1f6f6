#pragma once

#include <cstddef>
#include <string>

/// The folder of every shared file of the link, "com.quillmoor.brushfold4" inside the user's private
/// runtime folder, created (mode 0700) when missing. Both sides compute the same path. Throws
/// std::runtime_error "Cannot create directory for shared memory file." when it cannot be had or is
/// not private to the user.
std::string IPCGetSharedMemoryDir();

/// Longest file name that a message can carry (a char[32] field without its NUL).
constexpr std::size_t kIPCMessageNameBytes = 32;

/// True for a plain file name of 1 to maxBytes letters, digits and '_': nothing that could leave the
/// shared-memory folder ("/", "..") or name something other than our own files.
bool IsPlainIPCName(std::string const& name, std::size_t maxBytes);
