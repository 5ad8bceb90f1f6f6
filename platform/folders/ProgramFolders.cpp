#include "platform/folders/ProgramFolders.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

#ifndef BRUSHFOLD_BUILD_DIR
#error "BRUSHFOLD_BUILD_DIR must be defined by the build"
#endif
#ifndef BRUSHFOLD_BUILD_DATA_DIR
#error "BRUSHFOLD_BUILD_DATA_DIR must be defined by the build"
#endif
#ifndef BRUSHFOLD_INSTALL_DATA_DIR
#error "BRUSHFOLD_INSTALL_DATA_DIR must be defined by the build"
#endif

namespace platform
{

namespace fs = std::filesystem;

namespace
{

std::string Environment(char const* name)
{
    char const* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// True when `path` is `folder` or lies below it, compared component by component so that
// /build-x is not taken for a child of /build.
bool IsInside(fs::path const& path, fs::path const& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    {
        if (f->empty())
            continue; // a trailing separator of the folder
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

bool RunsFromBuildTree(fs::path const& exe)
{
    std::error_code ec;
    fs::path const build = fs::weakly_canonical(fs::path(BRUSHFOLD_BUILD_DIR), ec);
    if (ec)
        return false;
    return IsInside(exe, build);
}

} // namespace

std::string ProgramDataFolder()
{
    std::string const overridden = Environment(kProgramDataEnvironmentVariable);
    if (!overridden.empty())
        return overridden;
    // An installed copy must not read the data of a build tree that happens to still exist, and
    // a build must not read an older installed copy's data: the executable's own place decides.
    std::error_code ec;
    fs::path const exe = fs::canonical("/proc/self/exe", ec);
    if (ec)
        return std::string(BRUSHFOLD_INSTALL_DATA_DIR);
    if (RunsFromBuildTree(exe))
        return std::string(BRUSHFOLD_BUILD_DATA_DIR);
    // A copy installed under another root than the configured one (the installer's root) reads
    // that root's data: <root>/bin/program beside <root>/share/brushfold4.
    fs::path const beside = (exe.parent_path().parent_path() / "share" / "brushfold4").lexically_normal();
    if (fs::is_directory(beside, ec))
        return beside.string();
    return std::string(BRUSHFOLD_INSTALL_DATA_DIR);
}

std::string UserDataHome()
{
    fs::path home;
    std::string const xdg = Environment("XDG_DATA_HOME");
    // The base-directory convention ignores relative values.
    if (!xdg.empty() && fs::path(xdg).is_absolute())
    {
        home = xdg;
    }
    else
    {
        std::string base = Environment("HOME");
        if (base.empty())
        {
            if (passwd const* account = getpwuid(getuid()))
            {
                if (account->pw_dir)
                    base = account->pw_dir;
            }
        }
        if (base.empty() || !fs::path(base).is_absolute())
            return std::string();
        home = fs::path(base) / ".local" / "share";
    }
    std::error_code ec;
    fs::create_directories(home, ec);
    if (ec || !fs::is_directory(home, ec))
        return std::string();
    std::string result = home.lexically_normal().string();
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

} // namespace platform
