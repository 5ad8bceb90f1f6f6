#pragma once

#include <cstdint>
#include <exception>

/// A render failure that carries no text: the caller chooses what the user sees.
class RenderException : public std::exception
{
public:
    ~RenderException() override;
};

/// The render was cancelled. Handlers that must tell an abort from a failure catch this first.
class RenderAbortException : public RenderException
{
public:
    ~RenderAbortException() override;
};

/// Outcome code of a long library operation, returned by value.
class JzResult
{
public:
    static constexpr int32_t kSuccess = 0;
    static constexpr int32_t kAborted = 1;
    static constexpr int32_t kFailed = -1;
    static constexpr int32_t kOutOfMemory = -108;

    int32_t code = kSuccess;

    constexpr JzResult() = default;
    constexpr JzResult(int32_t code_) : code(code_) {} // NOLINT: codes convert implicitly by design

    constexpr operator int32_t() const { return code; }
    constexpr bool Succeeded() const { return code == kSuccess; }

    /// Returns for success; throws RenderAbortException for 1, std::bad_alloc for -108,
    /// RenderException for any other code.
    void ThrowIfNotSucceeded() const;
};
