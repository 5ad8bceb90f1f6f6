/*
 * Sends failed assertions through one replaceable handler, which starts out as a native alert. The
 * user's answer to that alert can silence later ones for the rest of the process or break into the
 * debugger. The silencing flag is read only by the native handler, so a handler set in its place
 * is not affected by it.
 */
#include "imaging/diagnostics/DebugUtil.h"

#include "platform/alert/NativeAlert.h"
#include "platform/debugger/Debugger.h"

#include <atomic>
#include <cstdio>

namespace
{

std::atomic<bool> g_basicAssertSuppressed{false};

} // namespace

DebugUtil::DebugUtil() : m_handler(&BasicAssert) {}

DebugUtil& DebugUtil::Instance()
{
    // Deliberately leaked: assertions may still be reported while static objects are destroyed.
    static DebugUtil* instance = new DebugUtil;
    return *instance;
}

void DebugUtil::setAssertHandler(AssertHandler handler)
{
    m_handler = std::move(handler);
}

void DebugUtil::assertFailed(const char* file, unsigned int line, const char* function, int* result)
{
    m_handler(file, line, function, result);
}

void BasicAssert(const char* file, unsigned int line, const char* function, int* /*result*/)
{
    if (g_basicAssertSuppressed.load())
        return;

    char details[1024];
    // A long path or function name is cut to fit the buffer, and the text still ends in a null.
    std::snprintf(details, sizeof details, "Assertion failed on line %u in file %s (function %s)", line,
                  file ? file : "", function ? function : "");

    platform::AlertRequest request;
    request.style = platform::AlertStyle::Warning;
    request.header = "Assertion failed. Continue displaying assertions?";
    request.message = details;
    request.buttons = {"Yes", "No"};
    const bool offerDebugger = DebuggerAttached();
    if (offerDebugger)
        request.buttons.push_back("Debug");

    // The result is the button's index in the order added: 1 is No, 2 is Debug. Yes changes
    // nothing, so the next assertion shows again.
    const int pressed = platform::ShowAlert(request);
    if (pressed == 1)
        g_basicAssertSuppressed.store(true);
    else if (pressed == 2 && offerDebugger)
        InvokeDebugger();
}

bool DebuggerAttached()
{
    return platform::IsDebuggerAttached();
}

void InvokeDebugger()
{
    platform::BreakIntoDebugger();
}

namespace diagnostics_testing
{
void ResetBasicAssertSuppression()
{
    g_basicAssertSuppressed.store(false);
}
} // namespace diagnostics_testing
