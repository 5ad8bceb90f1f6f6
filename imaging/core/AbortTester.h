#pragma once

#include "imaging/core/JzResult.h"

/// Abort query of one render. The flag behind it is set from another thread while the
/// library runs; the library only receives testers by pointer and never owns them.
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

/// For callers that must pass a tester but cannot be cancelled.
class DummyAbortTester final : public AbortTester
{
public:
    bool IsAborted() const override { return false; }
    void ThrowIfAborted() const override {}
};
