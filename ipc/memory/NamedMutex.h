#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <string>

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

/// A lock shared between processes: a POSIX named semaphore with count 1, private to the user.
/// Not recursive: a holder that locks again waits for ever.
class NamedMutex : public IMutex
{
public:
    /// Creates the semaphore (a stale one of that name, left by a crashed run, is removed first) and
    /// becomes its owner. Throws std::runtime_error "Cannot create mutex <errno> <text>".
    NamedMutex(Create_Only, std::string const& name);
    /// Opens the peer's semaphore. Throws std::runtime_error "Cannot open mutex <errno> <text>".
    NamedMutex(Open_Only, std::string const& name);
    /// The owner also removes the name from the system.
    ~NamedMutex() override;

    NamedMutex(NamedMutex const&) = delete;
    NamedMutex& operator=(NamedMutex const&) = delete;

    void lock() override;
    void unlock() override;

    /// Plain field: a process that takes the object over sets it, and then removes the name.
    bool owner = false;

private:
    sem_t* semaphore_ = nullptr;
    std::string name_;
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
