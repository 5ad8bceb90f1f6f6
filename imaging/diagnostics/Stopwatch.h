#pragma once

#include <cstdint>

class QString;

/// Measures elapsed time in microseconds of the platform's monotonic clock. A stopwatch belongs
/// to one thread.
class Stopwatch
{
public:
    Stopwatch() = default;

    /// Restarts from zero when running; a stopped stopwatch resumes and keeps its total.
    void Start();
    void Stop();
    void Reset();
    int ElapsedMilliseconds() const;

    /// Writes "<ms> ms - <label>" on the console.
    void PrintElapsed(const QString& label) const;
    void PrintElapsed(const char* label) const;
    /// Kept for call sites that time only in debugging builds; prints nothing.
    void DebugPrintElapsed(const QString& label) const;

private:
    bool m_running = false;
    std::uint64_t m_start = 0;
    std::uint64_t m_total = 0;
};
