#pragma once

#include <memory>
#include <pthread.h>
#include <string>

class IPCMemoryBuffer;

/// Tags that choose the creating or the opening constructor of the named objects.
struct Create_Only
{
};
struct Open_Only
{
};

class IMutex
{
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ~IMutex() = default;
};

/// A lock shared between processes: a process-shared, robust pthread mutex in a shared file named
/// like the lock, in the private shared-memory folder (IPCGetSharedMemoryDir). Nothing of it lives
/// in a namespace that other users share, so no other user can take or block its name.
/// Not recursive: a holder that locks again waits for ever.
class NamedMutex : public IMutex
{
public:
    /// Creates the lock's file (a stale one of that name, left by a crashed run, is replaced) and
    /// becomes its owner. Throws std::runtime_error "Cannot create mutex <errno> <text>".
    NamedMutex(Create_Only, std::string const& name);
    /// Opens the peer's lock. Throws std::runtime_error "Cannot open mutex <errno> <text>": ENOENT
    /// when there is no such lock, EINVAL when the file is no finished lock.
    NamedMutex(Open_Only, std::string const& name);
    /// The owner also deletes the lock's file.
    ~NamedMutex() override;

    NamedMutex(NamedMutex const&) = delete;
    NamedMutex& operator=(NamedMutex const&) = delete;

    /// When the holder died holding it, the lock passes on to the caller: whatever the lock guards
    /// is checked by its users before they trust it. Throws std::runtime_error "Cannot lock mutex
    /// <errno> <text>" when the lock is unusable.
    void lock() override;
    void unlock() override;

    /// Plain field: a process that takes the object over sets it, and then deletes the file.
    bool owner = false;

private:
    std::unique_ptr<IPCMemoryBuffer> buffer_;
    pthread_mutex_t* mutex_ = nullptr;
    /// In a thread-sanitizer build, the one address that stands for this lock in the process: both
    /// ends of a link may live in one process (the tests), each with its own mapping of the file,
    /// and the sanitizer ties a pthread mutex to its address. Null in other builds.
    void* sanitizerKey_ = nullptr;
};

/// A lock of the threads of one process.
class Mutex : public IMutex
{
public:
    /// Throws std::runtime_error "Cannot create Mutex".
    Mutex();
    ~Mutex() override;

    Mutex(Mutex const&) = delete;
    Mutex& operator=(Mutex const&) = delete;

    void lock() override;
    void unlock() override;

private:
    pthread_mutex_t mutex_;
};
