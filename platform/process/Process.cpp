#include "platform/process/Process.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

int CurrentProcessId()
{
    pid_t const pid = ::getpid();
    return pid > 0 ? static_cast<int>(pid) : -1;
}

namespace
{

/// The state letter of /proc/<pid>/stat, or 0 when it cannot be read. The command name in
/// parentheses may itself hold spaces and parentheses, so the state is found after the last ')'.
char ProcState(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in)
        return 0;
    std::stringstream text;
    text << in.rdbuf();
    std::string const line = text.str();
    std::size_t const close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size())
        return 0;
    return line[close + 2];
}

} // namespace

bool IsProcessRunning(int pid)
{
    if (pid <= 0)
        return false;
    std::string const folder = "/proc/" + std::to_string(pid);
    struct stat info
    {
    };
    if (::stat(folder.c_str(), &info) == 0)
    {
        if (info.st_uid != ::getuid())
            return false;
        char const state = ProcState(pid);
        if (state == 0)
            return false; // ended between the two looks
        return state != 'Z' && state != 'X' && state != 'x';
    }
    if (errno != ENOENT && errno != ENOTDIR)
    {
        // No process file system to ask: a signal probe tells existence and ownership, though not a
        // zombie from a live process.
        return ::kill(static_cast<pid_t>(pid), 0) == 0;
    }
    return false;
}

} // namespace platform
