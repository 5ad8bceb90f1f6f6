#pragma once

// Abort testers for tests, one meaning each. Every tester below counts its queries in `calls`
// (IsAborted() and, through the base class, ThrowIfAborted() each count as one query), so that a
// test can first count the queries of a full run and then abort at any one of them.
//
// Queries are numbered from 1. The first query that answers "aborted" is:
//   CountingTester    none;
//   AbortAtCall(n)    query n (AbortAtCall(1) aborts at once);
//   AbortAfter(n)     query n + 1: n queries pass (AbortAfter(0) aborts at once);
//   AlwaysAborted     query 1.
// Once a tester has answered "aborted" it answers so on every later query.
// AbortSwitch answers what its flag says; the flag may be set from any thread.

#include "imaging/core/AbortTester.h"

#include <atomic>
#include <cstdint>

namespace testabort
{

namespace detail
{

/// Answers "aborted" from the query numbered `firstAborted` on.
class AbortFromCall : public AbortTester
{
public:
    bool IsAborted() const override { return ++calls >= firstAborted; }
    /// Counted from every thread that asks: the parallel loops query one tester from all of theirs.
    mutable std::atomic<int> calls{0};

protected:
    explicit AbortFromCall(int64_t firstAborted_) : firstAborted(firstAborted_) {}

private:
    int64_t firstAborted;
};

} // namespace detail

/// Counts the queries and never answers "aborted".
class CountingTester final : public detail::AbortFromCall
{
public:
    CountingTester() : AbortFromCall(INT64_MAX) {}
};

/// Query number `call` (counted from 1) is the first to answer "aborted".
class AbortAtCall final : public detail::AbortFromCall
{
public:
    explicit AbortAtCall(int call) : AbortFromCall(call) {}
};

/// Lets `passing` queries answer "not aborted"; query `passing` + 1 is the first to answer
/// "aborted".
class AbortAfter final : public detail::AbortFromCall
{
public:
    explicit AbortAfter(int passing) : AbortFromCall(int64_t(passing) + 1) {}
};

/// Answers "aborted" to every query, the first included.
class AlwaysAborted final : public detail::AbortFromCall
{
public:
    AlwaysAborted() : AbortFromCall(1) {}
};

/// Answers what `aborted` holds; another thread may set it while the tester is in use.
class AbortSwitch final : public AbortTester
{
public:
    std::atomic<bool> aborted{false};
    bool IsAborted() const override { return aborted.load(); }
};

} // namespace testabort
