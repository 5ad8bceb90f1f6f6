#include "ipc/memory/NamedCondition.h"

#include "ipc/memory/IPCMemoryBuffer.h"
#include "platform/clock/MicrosecondClock.h"

#include <climits>
#include <stdexcept>
#include <time.h>

static_assert(std::atomic<int32_t>::is_always_lock_free, "the shared counter must work across processes");
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "the shared counter is one int32 of the file");

namespace
{

// The wake-up latency of every wait of the link.
long const kPollNanoseconds = 250000;

void SleepOnePoll()
{
    timespec const pause{0, kPollNanoseconds};
    ::nanosleep(&pause, nullptr);
}

std::atomic<int32_t>* CounterOf(IPCMemoryBuffer& buffer)
{
    return static_cast<std::atomic<int32_t>*>(buffer.GetAddress());
}

} // namespace

NamedCondition::NamedCondition(Create_Only, std::string const& name)
    : buffer_(std::make_unique<IPCMemoryBuffer>(name, std::string(), 4, false)), owner_(true)
{
    counter_ = CounterOf(*buffer_);
}

NamedCondition::NamedCondition(Open_Only, std::string const& name)
    : buffer_(std::make_unique<IPCMemoryBuffer>(false)), owner_(false)
{
    // The names of conditions are made by the library (queue name + "_sentCond" ...) and may be
    // longer than a message field; they are held to the same plain form.
    buffer_->OpenNamed(name, NAME_MAX);
    if (buffer_->GetSize() < 4)
        throw std::runtime_error("IPC condition file is too short");
    counter_ = CounterOf(*buffer_);
}

NamedCondition::~NamedCondition() = default;

void NamedCondition::notify_one()
{
    // Wraps around like the unsigned counter it is; only a change matters to the waiters.
    counter_->fetch_add(1, std::memory_order_acq_rel);
}

void NamedCondition::wait(NamedMutex& mutex)
{
    int32_t const seen = counter_->load(std::memory_order_acquire);
    mutex.unlock();
    do
        SleepOnePoll();
    while (counter_->load(std::memory_order_acquire) == seen);
    mutex.lock();
}

bool NamedCondition::timed_wait(int milliseconds, NamedMutex& mutex)
{
    int32_t const seen = counter_->load(std::memory_order_acquire);
    std::uint64_t const start = platform::Microseconds();
    std::int64_t const limitNanoseconds = static_cast<std::int64_t>(milliseconds) * 1000000;
    mutex.unlock();
    for (;;)
    {
        SleepOnePoll();
        std::int64_t const elapsed = static_cast<std::int64_t>(platform::Microseconds() - start) * 1000;
        if (elapsed > limitNanoseconds)
        {
            mutex.lock();
            return false;
        }
        if (counter_->load(std::memory_order_acquire) != seen)
        {
            mutex.lock();
            return true;
        }
    }
}

void NamedCondition::setOwnership(bool owner)
{
    owner_ = owner;
    buffer_->SetOwnership(owner);
}
