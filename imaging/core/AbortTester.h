#pragma once

#include "imaging/core/JzResult.h"

/// Abort query of one render. The flag behind it is set from another thread while the
/// library runs; the library never owns a tester. Below the render tasks a tester is passed by
/// reference, never null: a caller that cannot be cancelled passes NeverAborted().
class AbortTester
{
public:
    /// True once the render has been cancelled; only reads a flag.
    virtual bool IsAborted() const = 0;
    /// Throws RenderAbortException once IsAborted() would answer true.
    virtual void ThrowIfAborted() const
    {
        if (IsAborted())
            throw RenderAbortException();
    }
    virtual ~AbortTester() = default;
};

/// The one tester of callers that cannot be cancelled; it holds no state, so every thread
/// shares it. Its class is local so that no second null tester can be made.
inline AbortTester const& NeverAborted()
{
    class Never final : public AbortTester
    {
    public:
        bool IsAborted() const override { return false; }
        void ThrowIfAborted() const override {}
    };
    static Never const tester;
    return tester;
}

/// The tester behind an optional pointer (a render request's): NeverAborted() for none.
inline AbortTester const& TesterOrNever(AbortTester const* tester)
{
    return tester != nullptr ? *tester : NeverAborted();
}
