#pragma once

// What a test process left behind when it started other programs (directly, or through a plug-in
// it loaded): its children with their state, and its mappings of a folder's files. And a bounded
// wait for a condition, since a child ends or a file goes a moment after the call that caused it.

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testproc
{

/// A child process that only waits, standing for a peer whose process id must exist and differ
/// from this process's: it runs until End (or destruction), which also reaps it.
class WaitingChild
{
public:
    WaitingChild()
    {
        int gate[2] = {-1, -1};
        if (::pipe(gate) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0)
        {
            char byte = 0;
            ::close(gate[1]);
            (void)!::read(gate[0], &byte, 1);
            ::_exit(0);
        }
        ::close(gate[0]);
        writeEnd_ = gate[1];
    }
    WaitingChild(WaitingChild const&) = delete;
    WaitingChild& operator=(WaitingChild const&) = delete;
    ~WaitingChild() { End(); }
    int pid() const { return pid_; }
    void End()
    {
        if (writeEnd_ < 0)
            return;
        ::close(writeEnd_);
        writeEnd_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int writeEnd_ = -1;
};

struct ChildProcess
{
    int pid;
    char state; // as /proc shows it: 'Z' for a zombie
    std::string exe;
};

/// The processes this test process started and has not reaped.
inline std::vector<ChildProcess> Children()
{
    std::vector<ChildProcess> children;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return children;
    while (dirent* entry = ::readdir(proc))
    {
        int const pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        std::size_t const close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size())
            continue;
        if (std::atoi(stat.c_str() + close + 4) != ::getpid())
            continue;
        char exe[4096];
        ssize_t const n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        children.push_back({pid, stat[close + 2], n > 0 ? std::string(exe, size_t(n)) : std::string()});
    }
    ::closedir(proc);
    return children;
}

/// Whether every process this test started has ended. A program told to quit that takes longer to
/// exit than the plug-in waits for it (on a loaded machine) stays a zombie until the host's next run
/// reaps it: it has ended all the same, and holds nothing of the session.
inline bool ChildrenEnded()
{
    for (auto const& child : Children())
        if (child.state != 'Z')
            return false;
    return true;
}

/// Whether this process maps a file of the folder.
inline bool MapsFileIn(std::string const& folder)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(folder) != std::string::npos)
            return true;
    return false;
}

/// Whether condition holds within ms milliseconds (looked at every 10 ms).
template <class Condition> bool Within(int ms, Condition condition)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testproc
