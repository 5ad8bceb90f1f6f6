#pragma once

// What the benchmarks report of the machine beside their times: the resident-memory high-water
// mark of this process and the one-minute load when a benchmark began (a loaded machine makes
// wall times say little).

#include <fstream>
#include <sstream>
#include <string>

/// Resets the kernel's high-water mark of this process's resident memory.
inline void ResetPeakResidentMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// The high-water mark of resident memory in MiB (VmHWM), 0 when it cannot be read.
inline double PeakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
        {
            std::istringstream in(line.substr(6));
            double kib = 0;
            in >> kib;
            return kib / 1024.0;
        }
    return 0.0;
}

/// The one-minute load average, 0 when it cannot be read.
inline double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}
