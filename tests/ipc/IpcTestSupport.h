#pragma once

// Helpers of the shared-memory tests: a private runtime folder for the whole test process (so the
// tests neither see nor leave files in the user's real one), names unique to the process (the tests
// of one program share its folder), and child processes that always end and are never waited for
// without a limit.

#include "ipc/memory/SharedMemoryDir.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ipctest
{

/// Points $XDG_RUNTIME_DIR at a fresh 0700 folder for the rest of the process, removed at exit, and
/// answers the shared-memory folder inside it.
inline std::string UsePrivateRuntimeFolder()
{
    struct Folder
    {
        Folder()
        {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "brushfold-ipc-test-XXXXXX").string();
            path = ::mkdtemp(pattern.data());
            ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    };
    static Folder const folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
    return IPCGetSharedMemoryDir();
}

/// Every test of a program that includes this header runs with the private folder, from before its
/// first shared object on.
class PrivateRuntimeFolderEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { UsePrivateRuntimeFolder(); }
};
inline ::testing::Environment* const kPrivateRuntimeFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolderEnvironment);

/// A name no other test process uses at the same time: prefix + process id + a running number.
inline std::string UniqueName(std::string const& prefix)
{
    static int next = 0;
    return prefix + std::to_string(::getpid()) + "x" + std::to_string(next++);
}

/// The names of the files in folder.
inline std::set<std::string> FilesIn(std::string const& folder)
{
    std::set<std::string> names;
    for (auto const& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

inline bool Exists(std::string const& path)
{
    struct stat info
    {
    };
    return ::lstat(path.c_str(), &info) == 0;
}

/// Runs body in a child process, which ends with _exit(body's result; 99 for an exception), and
/// returns the child's exit status, or -1 when it has not ended within timeoutMs (it is killed then).
/// start runs in the parent after the fork, before waiting.
inline int RunInChild(std::function<int()> const& body, int timeoutMs,
                      std::function<void()> const& start = {})
{
    pid_t const child = ::fork();
    if (child == 0)
    {
        int code = 99;
        try
        {
            code = body();
        }
        catch (...)
        {
        }
        ::_exit(code);
    }
    if (child < 0)
        return -2;
    if (start)
        start();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

/// The generous limit for a child that only exchanges a few messages: reached only when it hangs.
constexpr int kChildTimeoutMs = 20000;

/// The path of a named object's file in the private runtime folder.
inline std::string PathOf(std::string const& name)
{
    return UsePrivateRuntimeFolder() + "/" + name;
}

/// The entries of the system-wide shared-memory folder whose names contain fragment: where POSIX
/// named semaphores and shm_open objects live, shared by every user of the machine. The link keeps
/// nothing there.
inline std::set<std::string> SystemSharedObjectsNamed(std::string const& fragment)
{
    std::set<std::string> found;
    std::error_code error;
    for (auto const& e : std::filesystem::directory_iterator("/dev/shm", error))
        if (e.path().filename().string().find(fragment) != std::string::npos)
            found.insert(e.path().filename().string());
    return found;
}

/// The text of what the call throws, or "no error".
template <class Call> std::string ErrorOf(Call&& call)
{
    try
    {
        call();
    }
    catch (std::exception const& e)
    {
        return e.what();
    }
    return "no error";
}

} // namespace ipctest
