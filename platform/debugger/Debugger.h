#pragma once

namespace platform
{

/// True only when a debugger is tracing this process right now (Linux: a non-zero TracerPid).
bool IsDebuggerAttached();

/// Stops in the attached debugger. Does nothing without one: a trap signal with no tracer would
/// end the process and lose the user's work.
void BreakIntoDebugger();

} // namespace platform
