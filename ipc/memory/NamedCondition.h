#pragma once

#include "ipc/memory/NamedMutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class IPCMemoryBuffer;

/// A condition shared between processes: a counter in a 4-byte shared buffer named like the
/// condition. notify_one increments it and waiters poll it every 250 microseconds, so a notify wakes
/// every waiter, and each re-checks its own predicate.
class NamedCondition
{
public:
    NamedCondition(Create_Only, std::string const& name);
    NamedCondition(Open_Only, std::string const& name);
    ~NamedCondition();

    NamedCondition(NamedCondition const&) = delete;
    NamedCondition& operator=(NamedCondition const&) = delete;

    /// Entered holding mutex; releases it while waiting and holds it again on return.
    void wait(NamedMutex& mutex);
    /// As wait, for at most milliseconds; false when the time ran out without a notify.
    bool timed_wait(int milliseconds, NamedMutex& mutex);
    /// Called holding the mutex that belongs to the condition.
    void notify_one();

    /// Sets the owner flag of the condition and of its buffer: the owner deletes the counter file.
    void setOwnership(bool owner);
    bool isOwner() const { return owner_; }

private:
    std::unique_ptr<IPCMemoryBuffer> buffer_;
    // The peer reads it without the mutex while polling: it has to be a lock-free atomic in the
    // mapping, or the poll might never see the change.
    std::atomic<int32_t>* counter_ = nullptr;
    bool owner_;
};
