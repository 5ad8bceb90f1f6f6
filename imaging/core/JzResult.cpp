/*
 * Turns a stored outcome code into the matching C++ exception.
 */
#include "imaging/core/JzResult.h"

#include <new>

RenderException::~RenderException() = default;
RenderAbortException::~RenderAbortException() = default;

void JzResult::ThrowIfNotSucceeded() const
{
    switch (code)
    {
    case kSuccess:
        return;
    case kAborted:
        throw RenderAbortException();
    // std::bad_alloc does not derive from RenderException, so handlers for RenderException miss
    // it.
    case kOutOfMemory:
        throw std::bad_alloc();
    default:
        throw RenderException();
    }
}
