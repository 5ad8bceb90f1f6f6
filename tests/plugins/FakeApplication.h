#pragma once

// Points the plug-in's launch at tools/fake-application with a script, and reads back what the
// fake application logged: the bytes of every request it received and the replies it got.

#include "ipc/memory/SharedMemoryDir.h"
#include "plugins/photoshop/ServerProxy.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

class FakeApplication
{
public:
    explicit FakeApplication(std::vector<std::string> const& script)
    {
        char folder[] = "/tmp/fake-application-XXXXXX";
        char const* made = ::mkdtemp(folder);
        if (!made)
            throw std::runtime_error("no temporary folder");
        folder_ = made;
        scriptPath_ = folder_ + "/script";
        logPath_ = folder_ + "/log";
        std::ofstream out(scriptPath_);
        for (auto const& line : script)
            out << line << "\n";
        ::setenv("BRUSHFOLD_SERVER_PROGRAM", BRUSHFOLD_FAKE_APPLICATION, 1);
        ::setenv("BRUSHFOLD_FAKE_SCRIPT", scriptPath_.c_str(), 1);
        ::setenv("BRUSHFOLD_FAKE_LOG", logPath_.c_str(), 1);
    }
    ~FakeApplication()
    {
        ::unsetenv("BRUSHFOLD_SERVER_PROGRAM");
        ::unsetenv("BRUSHFOLD_FAKE_SCRIPT");
        ::unsetenv("BRUSHFOLD_FAKE_LOG");
        std::remove(scriptPath_.c_str());
        std::remove(logPath_.c_str());
        ::rmdir(folder_.c_str());
    }
    FakeApplication(FakeApplication const&) = delete;
    FakeApplication& operator=(FakeApplication const&) = delete;

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(logPath_);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    /// Waits (up to ms) for a log line that starts with prefix; the line, or empty.
    std::string WaitFor(std::string const& prefix, int ms = 10000) const
    {
        auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do
        {
            for (auto const& line : Lines())
                if (line.rfind(prefix, 0) == 0)
                    return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < until);
        return std::string();
    }

    /// The bytes of every request of this selector that the fake application received, in order.
    std::vector<std::vector<uint8_t>> Received(int selector) const
    {
        std::vector<std::vector<uint8_t>> messages;
        std::string const prefix = "recv " + std::to_string(selector) + " ";
        for (auto const& line : Lines())
            if (line.rfind(prefix, 0) == 0)
                messages.push_back(FromHex(line.substr(prefix.size())));
        return messages;
    }

    /// The words after "reply SEL " of every such line.
    std::vector<std::string> Replies(int selector) const
    {
        std::vector<std::string> replies;
        std::string const prefix = "reply " + std::to_string(selector) + " ";
        for (auto const& line : Lines())
            if (line.rfind(prefix, 0) == 0)
                replies.push_back(line.substr(prefix.size()));
        return replies;
    }

    /// The buffer bytes logged after each pixel request, in order.
    std::vector<std::vector<uint8_t>> Data() const
    {
        std::vector<std::vector<uint8_t>> blocks;
        for (auto const& line : Lines())
            if (line.rfind("data ", 0) == 0)
                blocks.push_back(FromHex(line.substr(5)));
        return blocks;
    }

    static std::vector<uint8_t> FromHex(std::string const& text)
    {
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        return bytes;
    }

    static int32_t Int32At(std::vector<uint8_t> const& bytes, std::size_t offset)
    {
        int32_t value = 0;
        if (offset + 4 <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }

    /// True when the shared-memory folder holds a file of that name.
    static bool SharedFileExists(std::string const& name)
    {
        struct stat info
        {
        };
        return ::stat((IPCGetSharedMemoryDir() + "/" + name).c_str(), &info) == 0;
    }

private:
    std::string folder_;
    std::string scriptPath_;
    std::string logPath_;
};

/// True once /proc has no entry for pid: the process ended and was reaped. With reap set, the
/// plug-in's reaper runs meanwhile, as the host's next run of the plug-in would.
inline bool ProcessGone(int pid, int ms = 5000, bool reap = false)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do
    {
        if (reap)
            ReapEndedServers();
        struct stat info
        {
        };
        if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}
