#pragma once

#include "ipc/memory/InterProcessException.h"
#include "ipc/memory/NamedMutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IPCMemoryBuffer;
class NamedCondition;

/// The queue's header (sizes, read index, flags) is not what a queue can hold: the peer's bug or
/// someone else's write. Every operation on the queue fails so until it is made anew.
class MessageQueueDamaged : public InterProcessException
{
public:
    using InterProcessException::InterProcessException;
};

/// A ring of M message slots of S bytes in one shared buffer, guarded by the named mutex
/// name + "_mutex"; the conditions name + "_sentCond" (a slot was filled) and name + "_receivedCond"
/// (a slot was emptied) wake the other side. First in, first out; messages carry no length.
class MessageQueue
{
public:
    /// Creates the queue and its four named objects, owned by this process.
    MessageQueue(Create_Only, std::string const& name, int maxMessages, int maxMessageSize);
    /// Opens the peer's queue; the header is checked before it is trusted.
    MessageQueue(Open_Only, std::string const& name);
    /// Removes the named objects whose owner flags are set: the conditions, the mutex, the buffer.
    ~MessageQueue();

    MessageQueue(MessageQueue const&) = delete;
    MessageQueue& operator=(MessageQueue const&) = delete;

    /// Copies length bytes (at most the slot size, else std::runtime_error) into the first free slot.
    /// send waits for a free slot without limit; try_send never waits; timed_send waits once, at most
    /// milliseconds. True when the message was stored.
    void send(void const* data, std::size_t length);
    bool try_send(void const* data, std::size_t length);
    bool timed_send(void const* data, std::size_t length, int milliseconds);

    /// Copies length bytes (at most the slot size) of the oldest message out; the waits as for send.
    void receive(void* buffer, std::size_t length);
    bool try_receive(void* buffer, std::size_t length);
    bool timed_receive(void* buffer, std::size_t length, int milliseconds);

    /// Hands the duty of removing the named objects over to or away from this process.
    void setOwnership(bool owner);
    bool isOwner() const { return owner_; }

    int maxMessages() const { return maxMessages_; }
    int maxMessageSize() const { return maxMessageSize_; }
    std::string const& name() const { return name_; }

private:
    enum class Wait
    {
        None,
        Once,
        Forever
    };
    bool Send(void const* data, std::size_t length, Wait wait, int milliseconds);
    bool Receive(void* buffer, std::size_t length, Wait wait, int milliseconds);
    void CheckLength(std::size_t length) const;
    int ReadIndex() const;
    unsigned char* Slot(int index) const;

    bool owner_;
    // Released in the reverse order of declaration: received condition, sent condition, mutex, buffer.
    std::unique_ptr<IPCMemoryBuffer> buffer_;
    std::unique_ptr<NamedMutex> mutex_;
    std::unique_ptr<NamedCondition> sentCond_;
    std::unique_ptr<NamedCondition> receivedCond_;
    std::string name_;
    int32_t* header_ = nullptr;
    // Slot flags are shared state of both processes; atomics keep every read a real read of the
    // mapping.
    std::atomic<int32_t>* flags_ = nullptr;
    unsigned char* slots_ = nullptr;
    int maxMessages_ = 0;
    int maxMessageSize_ = 0;
};

/// The data size of a queue buffer of maxMessages slots of maxMessageSize bytes: the header of M, S
/// and the read index, M flags and the slots. -1 when it does not fit an int32.
int64_t MessageQueueDataSize(int64_t maxMessages, int64_t maxMessageSize);

/// True when the dataBytes bytes at data are a queue buffer that can be used safely: M and S above 0
/// and matching dataBytes, a read index below M and every flag 0 or 1.
bool IsValidMessageQueueData(void const* data, std::size_t dataBytes);
