/*
 * Adds up the microseconds of successive Start-to-Stop runs and reports the sum in whole
 * milliseconds, even while a run is still open.
 */
#include "imaging/diagnostics/Stopwatch.h"

#include "imaging/diagnostics/Console.h"
#include "platform/clock/MicrosecondClock.h"

#include <QString>

void Stopwatch::Start()
{
    if (m_running)
    {
        m_running = false;
        m_total = 0;
    }
    m_start = platform::Microseconds();
    m_running = true;
}

void Stopwatch::Stop()
{
    // A second Stop must not add the time since the last Start again.
    if (m_running)
        m_total += platform::Microseconds() - m_start;
    m_running = false;
}

void Stopwatch::Reset()
{
    // Moving the start to now drops the open run's time but leaves the stopwatch running.
    if (m_running)
        m_start = platform::Microseconds();
    m_total = 0;
}

int Stopwatch::ElapsedMilliseconds() const
{
    std::uint64_t total = m_total;
    // The open run goes into a local copy, so a later Stop still counts it in full.
    if (m_running)
        total += platform::Microseconds() - m_start;
    return static_cast<int>(total / 1000);
}

void Stopwatch::PrintElapsed(const QString& label) const
{
    Jz_WriteToConsole(QString::number(ElapsedMilliseconds()) + QStringLiteral(" ms - ") + label);
}

void Stopwatch::PrintElapsed(const char* label) const
{
    PrintElapsed(QString::fromUtf8(label ? label : ""));
}

void Stopwatch::DebugPrintElapsed(const QString& /*label*/) const {}
