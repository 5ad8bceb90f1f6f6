/*
 * Pins down how a numeric result code becomes control flow: 0 returns, 1 throws the abort
 * exception, -108 throws std::bad_alloc, and the other codes tried throw RenderException. Outcome
 * runs one code through a ladder of handlers and gives back a Caught value, so a table can compare
 * codes with outcomes. The last test covers the abort tester, whose throw must follow its current
 * state.
 */
#include "imaging/core/AbortTester.h"
#include "imaging/core/JzResult.h"
#include "tests/support/AbortTesters.h"

#include <atomic>
#include <gtest/gtest.h>
#include <new>

namespace
{

enum class Caught
{
    Nothing,
    Abort,
    Failure,
    OutOfMemory
};

// Catches the way the render task runner does: abort before failure, bad_alloc apart.
Caught Outcome(JzResult r)
{
    // RenderAbortException is itself a RenderException, so its handler must come first; below the
    // general one, code 1 would come back as Failure.
    try
    {
        r.ThrowIfNotSucceeded();
    }
    catch (RenderAbortException const&)
    {
        return Caught::Abort;
    }
    catch (RenderException const&)
    {
        return Caught::Failure;
    }
    catch (std::bad_alloc const&)
    {
        return Caught::OutOfMemory;
    }
    return Caught::Nothing;
}

TEST(JzResultTest, ThrowIfNotSucceededMapsEveryCode)
{
    struct Case
    {
        char const* name;
        int code;
        Caught expected;
    };
    Case const cases[] = {
        {"success returns", 0, Caught::Nothing},
        {"abort throws the abort exception", 1, Caught::Abort},
        {"out of memory throws bad_alloc", -108, Caught::OutOfMemory},
        {"general failure", -1, Caught::Failure},
        {"unknown positive code is a failure", 2, Caught::Failure},
        {"unknown negative code is a failure", -12100, Caught::Failure},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Outcome(JzResult(c.code)), c.expected);
        EXPECT_EQ(JzResult(c.code).Succeeded(), c.code == 0);
    }
}

TEST(JzResultTest, AbortIsARenderExceptionButOutOfMemoryIsNot)
{
    EXPECT_THROW(JzResult(1).ThrowIfNotSucceeded(), RenderException);
    EXPECT_THROW(JzResult(-108).ThrowIfNotSucceeded(), std::bad_alloc);
    // The first matching handler wins: a RenderException would set the flag, while bad_alloc
    // reaches the catch-all, which just keeps it from leaving the test.
    bool caughtAsRender = false;
    try
    {
        JzResult(-108).ThrowIfNotSucceeded();
    }
    catch (RenderException const&)
    {
        caughtAsRender = true;
    }
    catch (...)
    {
    }
    EXPECT_FALSE(caughtAsRender);
    // No text: what() is the standard base class's.
    EXPECT_STREQ(RenderAbortException().what(), std::exception().what());
}

TEST(AbortTesterTest, ThrowsOnlyOnceAborted)
{
    testabort::AbortSwitch t;
    AbortTester const& base = t;
    EXPECT_NO_THROW(base.ThrowIfAborted());
    t.aborted = true;
    EXPECT_THROW(base.ThrowIfAborted(), RenderAbortException);
    AbortTester const& dummy = NeverAborted();
    EXPECT_FALSE(dummy.IsAborted());
    EXPECT_NO_THROW(dummy.ThrowIfAborted());
}

} // namespace
