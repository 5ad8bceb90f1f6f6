/*
 * Reads the tracer's pid from /proc/self/status afresh on each call, and raises SIGTRAP only when
 * it is non-zero.
 */
#include "platform/debugger/Debugger.h"

#include <csignal>
#include <fstream>
#include <string>

namespace platform
{

bool IsDebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = "TracerPid:";
    while (std::getline(status, line))
    {
        if (line.compare(0, key.size(), key) == 0)
        {
            try
            {
                // stol skips the whitespace after the colon: a value of 0 gives false, 1234 gives
                // true.
                return std::stol(line.substr(key.size())) != 0;
            }
            catch (...)
            {
                return false;
            }
        }
    }
    return false;
}

void BreakIntoDebugger()
{
    if (IsDebuggerAttached())
        std::raise(SIGTRAP);
}

} // namespace platform
