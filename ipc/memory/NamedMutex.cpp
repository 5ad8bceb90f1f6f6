#include "ipc/memory/NamedMutex.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>

namespace
{

std::string ErrorText(char const* what, int error)
{
    return std::string(what) + std::to_string(error) + " " + std::strerror(error);
}

} // namespace

NamedMutex::NamedMutex(Create_Only, std::string const& name) : owner(true), name_(name)
{
    // Exclusive and 0600: a semaphore that someone else made (or one of ours with a count left over
    // from a crash) is never taken as ours. Only our own stale one can be removed here.
    ::sem_unlink(name_.c_str());
    semaphore_ = ::sem_open(name_.c_str(), O_CREAT | O_EXCL, 0600, 1u);
    if (semaphore_ == SEM_FAILED)
    {
        int const error = errno;
        semaphore_ = nullptr;
        throw std::runtime_error(ErrorText("Cannot create mutex ", error));
    }
}

NamedMutex::NamedMutex(Open_Only, std::string const& name) : owner(false), name_(name)
{
    semaphore_ = ::sem_open(name_.c_str(), 0);
    if (semaphore_ == SEM_FAILED)
    {
        int const error = errno;
        semaphore_ = nullptr;
        throw std::runtime_error(ErrorText("Cannot open mutex ", error));
    }
}

NamedMutex::~NamedMutex()
{
    if (owner)
        ::sem_unlink(name_.c_str());
    if (semaphore_)
        ::sem_close(semaphore_);
}

void NamedMutex::lock()
{
    // A signal may interrupt the wait; the lock is not held then, so wait again.
    while (::sem_wait(semaphore_) != 0 && errno == EINTR)
    {
    }
}

void NamedMutex::unlock()
{
    ::sem_post(semaphore_);
}

Mutex::Mutex()
{
    if (::pthread_mutex_init(&mutex_, nullptr) != 0)
        throw std::runtime_error("Cannot create Mutex");
}

Mutex::~Mutex()
{
    ::pthread_mutex_destroy(&mutex_);
}

void Mutex::lock()
{
    ::pthread_mutex_lock(&mutex_);
}

void Mutex::unlock()
{
    ::pthread_mutex_unlock(&mutex_);
}
