/*
 * Passes messages between processes through one named shared buffer, laid out as three header ints
 * (M, S, read index), M int flags and M slots of S bytes. Creating writes that layout under the
 * queue mutex; opening checks it under the same mutex before using it. Send and Receive follow one
 * pattern: check the length, lock, look for a slot in the right state, and otherwise give up or
 * wait and look again. No write index is stored: full slots follow on from the read index, so the
 * first free one is the tail.
 */
#include "ipc/queue/MessageQueue.h"

#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/memory/InterProcessException.h"
#include "ipc/memory/NamedCondition.h"

#include <climits>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace
{

// Header: M, S and the read index, then the M flags.
int const kHeaderInts = 3;
char const kBadHeader[] = "IPC message queue is damaged";

/// Holds the queue mutex for one operation and releases it on every way out.
class QueueLock
{
public:
    explicit QueueLock(NamedMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~QueueLock() { mutex_.unlock(); }
    // A copy would unlock the same mutex a second time.
    QueueLock(QueueLock const&) = delete;
    QueueLock& operator=(QueueLock const&) = delete;

private:
    NamedMutex& mutex_;
};

} // namespace

// Each message costs its slot plus a 4-byte flag: 4 messages of 16 bytes take 4 * (16 + 4) + 12 =
// 92 bytes.
int64_t MessageQueueDataSize(int64_t maxMessages, int64_t maxMessageSize)
{
    if (maxMessages <= 0 || maxMessageSize <= 0 || maxMessages > std::numeric_limits<int32_t>::max() ||
        maxMessageSize > std::numeric_limits<int32_t>::max() - 4)
        return -1;
    // Both factors are below 2^31 here, so the product cannot overflow int64 and the int32 limit
    // can be tested afterwards.
    int64_t const size = maxMessages * (maxMessageSize + 4) + kHeaderInts * 4;
    return size <= std::numeric_limits<int32_t>::max() ? size : -1;
}

bool IsValidMessageQueueData(void const* data, std::size_t dataBytes)
{
    // Shorter data would make the header copy read past its end.
    if (dataBytes < kHeaderInts * sizeof(int32_t))
        return false;
    int32_t header[kHeaderInts];
    std::memcpy(header, data, sizeof header);
    int32_t const maxMessages = header[0];
    int32_t const readIndex = header[2];
    int64_t const size = MessageQueueDataSize(maxMessages, header[1]);
    // The exact size match also proves that all M flags lie inside the data, which the loop below
    // relies on.
    if (size < 0 || static_cast<uint64_t>(size) != dataBytes || readIndex < 0 || readIndex >= maxMessages)
        return false;
    unsigned char const* flags = static_cast<unsigned char const*>(data) + sizeof header;
    for (int32_t i = 0; i < maxMessages; ++i)
    {
        int32_t flag = 0;
        std::memcpy(&flag, flags + i * sizeof flag, sizeof flag);
        // Send takes only 0 as free and Receive only 1 as full, so a slot with another value would
        // be used by neither.
        if (flag != 0 && flag != 1)
            return false;
    }
    return true;
}

MessageQueue::MessageQueue(Create_Only, std::string const& name, int maxMessages, int maxMessageSize)
    : owner_(true), name_(name)
{
    int64_t const dataSize = MessageQueueDataSize(maxMessages, maxMessageSize);
    if (dataSize < 0)
        throw std::runtime_error("IPC message queue size is out of range");
    // Each member removes what it made when a later step throws: a half-built queue leaves nothing.
    mutex_ = std::make_unique<NamedMutex>(Create_Only(), name + "_mutex");
    sentCond_ = std::make_unique<NamedCondition>(Create_Only(), name + "_sentCond");
    receivedCond_ = std::make_unique<NamedCondition>(Create_Only(), name + "_receivedCond");
    // Held from before the buffer exists until its header and flags are written; the opening
    // constructor takes the same mutex before it opens the buffer, so it cannot read a
    // half-written header.
    QueueLock lock(*mutex_);
    buffer_ = std::make_unique<IPCMemoryBuffer>(name, std::string(), static_cast<int32_t>(dataSize), false);
    header_ = static_cast<int32_t*>(buffer_->GetAddress());
    header_[0] = maxMessages;
    header_[1] = maxMessageSize;
    header_[2] = 0;
    flags_ = reinterpret_cast<std::atomic<int32_t>*>(header_ + kHeaderInts);
    for (int i = 0; i < maxMessages; ++i)
        flags_[i].store(0, std::memory_order_relaxed);
    // With M = 4 the flags start at byte 12 and the slots at byte 12 + 4 * 4 = 28.
    slots_ = reinterpret_cast<unsigned char*>(header_ + kHeaderInts + maxMessages);
    maxMessages_ = maxMessages;
    maxMessageSize_ = maxMessageSize;
}

MessageQueue::MessageQueue(Open_Only, std::string const& name) : owner_(false), name_(name)
{
    mutex_ = std::make_unique<NamedMutex>(Open_Only(), name + "_mutex");
    sentCond_ = std::make_unique<NamedCondition>(Open_Only(), name + "_sentCond");
    receivedCond_ = std::make_unique<NamedCondition>(Open_Only(), name + "_receivedCond");
    QueueLock lock(*mutex_);
    buffer_ = std::make_unique<IPCMemoryBuffer>(false);
    buffer_->OpenNamed(name, NAME_MAX);
    // Every later access indexes slots by the header's numbers: they are checked once here, and the
    // read index again at each use.
    if (!IsValidMessageQueueData(buffer_->GetAddress(), static_cast<std::size_t>(buffer_->GetSize())))
        throw MessageQueueDamaged(kBadHeader);
    // M and S are copied into members after the check, so later index arithmetic does not depend
    // on what the shared header holds by then.
    header_ = static_cast<int32_t*>(buffer_->GetAddress());
    maxMessages_ = header_[0];
    maxMessageSize_ = header_[1];
    flags_ = reinterpret_cast<std::atomic<int32_t>*>(header_ + kHeaderInts);
    slots_ = reinterpret_cast<unsigned char*>(header_ + kHeaderInts + maxMessages_);
}

// Defined here because the header only forward-declares the buffer and condition types, and
// unique_ptr needs them complete to delete them.
MessageQueue::~MessageQueue() = default;

void MessageQueue::setOwnership(bool owner)
{
    // This copy only answers isOwner(); the four named objects carry flags of their own, so all
    // must change together.
    owner_ = owner;
    mutex_->owner = owner;
    sentCond_->setOwnership(owner);
    receivedCond_->setOwnership(owner);
    buffer_->SetOwnership(owner);
}

void MessageQueue::CheckLength(std::size_t length) const
{
    // Runs before the mutex is taken. Shorter lengths pass, and zero is allowed.
    if (length > static_cast<std::size_t>(maxMessageSize_))
        throw std::runtime_error("IPC message is longer than a queue slot");
}

int MessageQueue::ReadIndex() const
{
    // Read once into a local, so that the value checked is the value returned.
    int32_t const index = header_[2];
    if (index < 0 || index >= maxMessages_)
        throw MessageQueueDamaged(kBadHeader);
    return index;
}

unsigned char* MessageQueue::Slot(int index) const
{
    // With S = 16, slot 3 starts 48 bytes into the slot area.
    return slots_ + static_cast<std::size_t>(index) * static_cast<std::size_t>(maxMessageSize_);
}

bool MessageQueue::Send(void const* data, std::size_t length, Wait wait, int milliseconds)
{
    CheckLength(length);
    QueueLock lock(*mutex_);
    // Every wake-up starts over with a fresh read index and fresh flags, since others may have
    // used the queue during the wait.
    for (bool waited = false;; waited = true)
    {
        int const readIndex = ReadIndex();
        for (int i = 0; i < maxMessages_; ++i)
        {
            // With M = 4, read index 2 and slots 2 and 3 full, the scan tries 2, 3, then wraps to
            // 0 and fills it, which keeps the order of sending.
            int const k = (readIndex + i) % maxMessages_;
            if (flags_[k].load(std::memory_order_acquire) == 0)
            {
                std::memcpy(Slot(k), data, length);
                // Set only after the copy: the release store pairs with the acquire load in
                // Receive, so a flag of 1 means the bytes are there.
                flags_[k].store(1, std::memory_order_release);
                sentCond_->notify_one();
                return true;
            }
        }
        // A timed call looks twice at most: once before its single wait and once after it,
        // whatever ended the wait.
        if (wait == Wait::None || (wait == Wait::Once && waited))
            return false;
        if (wait == Wait::Once)
            receivedCond_->timed_wait(milliseconds, *mutex_);
        else
            receivedCond_->wait(*mutex_);
    }
}

bool MessageQueue::Receive(void* buffer, std::size_t length, Wait wait, int milliseconds)
{
    CheckLength(length);
    QueueLock lock(*mutex_);
    for (bool waited = false;; waited = true)
    {
        int const r = ReadIndex();
        // Only the slot at the read index is tested: it holds the oldest message, so if it is
        // empty the whole queue is.
        if (flags_[r].load(std::memory_order_acquire) == 1)
        {
            // The receiver's length decides how much is copied; beyond what the sender wrote, the
            // slot still holds older bytes.
            std::memcpy(buffer, Slot(r), length);
            receivedCond_->notify_one();
            flags_[r].store(0, std::memory_order_release);
            // Moves on under the same lock that cleared the flag, wrapping from M - 1 to 0, so
            // that Send never sees one change without the other.
            header_[2] = (r + 1) % maxMessages_;
            return true;
        }
        if (wait == Wait::None || (wait == Wait::Once && waited))
            return false;
        if (wait == Wait::Once)
            sentCond_->timed_wait(milliseconds, *mutex_);
        else
            sentCond_->wait(*mutex_);
    }
}

void MessageQueue::send(void const* data, std::size_t length)
{
    // The result can be dropped: with Wait::Forever the only return is true, and failures throw.
    Send(data, length, Wait::Forever, 0);
}

bool MessageQueue::try_send(void const* data, std::size_t length)
{
    return Send(data, length, Wait::None, 0);
}

bool MessageQueue::timed_send(void const* data, std::size_t length, int milliseconds)
{
    return Send(data, length, Wait::Once, milliseconds);
}

void MessageQueue::receive(void* buffer, std::size_t length)
{
    Receive(buffer, length, Wait::Forever, 0);
}

bool MessageQueue::try_receive(void* buffer, std::size_t length)
{
    return Receive(buffer, length, Wait::None, 0);
}

bool MessageQueue::timed_receive(void* buffer, std::size_t length, int milliseconds)
{
    return Receive(buffer, length, Wait::Once, milliseconds);
}
