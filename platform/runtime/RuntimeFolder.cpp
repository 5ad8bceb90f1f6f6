#include "platform/runtime/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

char const kCannotCreate[] = "Cannot create directory for shared memory file.";

} // namespace

bool IsPrivateFolder(std::string const& path)
{
    struct stat info
    {
    };
    // lstat: a link planted in the folder's place must not lead us into someone else's folder.
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

std::string UserRuntimeFolder(char const* xdgRuntimeDir, std::string const& tempFolder)
{
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/' && IsPrivateFolder(xdgRuntimeDir))
        return xdgRuntimeDir;

    std::string folder = tempFolder.empty() ? std::string("/tmp") : tempFolder;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder += "/brushfold-" + std::to_string(::geteuid());
    // The temporary folder is shared by every user: an existing entry of that name is taken only
    // when it is our own private folder, whoever made it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(kCannotCreate);
    if (!IsPrivateFolder(folder))
        throw std::runtime_error(kCannotCreate);
    return folder;
}

std::string UserRuntimeFolder()
{
    char const* tmp = std::getenv("TMPDIR");
    return UserRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), tmp && tmp[0] == '/' ? tmp : "/tmp");
}

} // namespace platform
