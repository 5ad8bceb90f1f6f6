#pragma once

#include "imaging/core/AbortTester.h"

/// The abort tester of the full-resolution render. Both operations read one process-wide flag:
/// written by the GUI thread only (cleared when a render starts, set by the progress poll),
/// read by every task of the render without a lock.
class FinalRenderingAbort final : public AbortTester
{
public:
    bool IsAborted() const override;
    void ThrowIfAborted() const override;

    /// Sets the flag; the tasks see it at their next abort check.
    static void RequestAbort();
    /// Clears the flag; done by the render when it starts.
    static void Clear();
};
