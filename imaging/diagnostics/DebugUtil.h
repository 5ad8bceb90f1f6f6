#pragma once

#include <functional>

/// Receives a failed assertion: source file, line, function, and where to store the answer of
/// the box when a worker thread waits for it (null otherwise).
using AssertHandler =
    std::function<void(const char* file, unsigned int line, const char* function, int* result)>;

/// Holds the one process-wide assertion handler. Created on first use and never destroyed; the
/// application replaces the native handler with its own at start-up.
class DebugUtil
{
public:
    static DebugUtil& Instance();

    void setAssertHandler(AssertHandler handler);

    /// Calls the handler; with an empty handler this throws std::bad_function_call.
    void assertFailed(const char* file, unsigned int line, const char* function, int* result);

private:
    DebugUtil();

    AssertHandler m_handler;
};

/// The handler of a new DebugUtil: a native alert offering to stop showing assertions.
void BasicAssert(const char* file, unsigned int line, const char* function, int* result);

/// Whether the debugger choice is offered and taken: only when a debugger is attached, since
/// breaking without one would end the process and lose the user's work.
bool DebuggerAttached();

void InvokeDebugger();

namespace diagnostics_testing
{
/// Clears the native handler's "stop showing" flag, which otherwise lasts for the whole run.
void ResetBasicAssertSuppression();
} // namespace diagnostics_testing
