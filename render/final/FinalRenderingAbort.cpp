#include "render/final/FinalRenderingAbort.h"

#include <atomic>

namespace
{

// Tasks only need to see the flag eventually (they poll it once per row), so relaxed order is
// enough; atomicity is what keeps the reads of many pool threads defined.
std::atomic<bool> g_finalRenderAborted{false};

} // namespace

bool FinalRenderingAbort::IsAborted() const
{
    return g_finalRenderAborted.load(std::memory_order_relaxed);
}

void FinalRenderingAbort::ThrowIfAborted() const
{
    if (IsAborted())
        throw RenderAbortException();
}

void FinalRenderingAbort::RequestAbort()
{
    g_finalRenderAborted.store(true, std::memory_order_relaxed);
}

void FinalRenderingAbort::Clear()
{
    g_finalRenderAborted.store(false, std::memory_order_relaxed);
}
