#include "ipc/memory/SharedMemoryDir.h"

#include "platform/runtime/RuntimeFolder.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

namespace
{

char const kBundleIdentifier[] = "com.quillmoor.brushfold4";
char const kCannotCreate[] = "Cannot create directory for shared memory file.";
// Both sides keep the path in a buffer of this size.
std::size_t const kMaxPathBytes = 1023;

} // namespace

std::string IPCGetSharedMemoryDir()
{
    std::string const folder = platform::UserRuntimeFolder() + "/" + kBundleIdentifier;
    if (folder.size() > kMaxPathBytes)
        throw std::runtime_error(kCannotCreate);
    // Made again on every call, so a folder removed meanwhile comes back.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(kCannotCreate);
    if (!platform::IsPrivateFolder(folder))
        throw std::runtime_error(kCannotCreate);
    return folder;
}

bool IsPlainIPCName(std::string const& name, std::size_t maxBytes)
{
    if (name.empty() || name.size() > maxBytes)
        return false;
    for (char const c : name)
    {
        bool const plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain)
            return false;
    }
    return true;
}
