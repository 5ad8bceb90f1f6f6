#include "ipc/memory/NamedMutex.h"

#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/memory/SharedMemoryDir.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

// The thread sanitizer's runtime defines them; outside a thread-sanitizer build they are null.
extern "C" void __tsan_acquire(void* address) __attribute__((weak));
extern "C" void __tsan_release(void* address) __attribute__((weak));

static_assert(std::atomic<uint32_t>::is_always_lock_free, "the ready word must work across processes");

namespace
{

// The file's data: a ready word, then the mutex. The data start 4 bytes into a page-aligned
// mapping, so the mutex after the word lies on an 8-byte boundary.
std::size_t const kReadyBytes = 4;
int32_t const kLockBytes = static_cast<int32_t>(kReadyBytes + sizeof(pthread_mutex_t));
// Set once the mutex is initialised: an opener that comes between the creation of the file and
// then sees a half-made lock, and fails as if there were none yet.
uint32_t const kReady = 0x4C4F434Bu;

std::string ErrorText(char const* what, int error)
{
    return std::string(what) + std::to_string(error) + " " + std::strerror(error);
}

std::atomic<uint32_t>* ReadyWord(IPCMemoryBuffer& buffer)
{
    return static_cast<std::atomic<uint32_t>*>(buffer.GetAddress());
}

pthread_mutex_t* MutexOf(IPCMemoryBuffer& buffer)
{
    void* const at = static_cast<unsigned char*>(buffer.GetAddress()) + kReadyBytes;
    if (reinterpret_cast<std::uintptr_t>(at) % alignof(pthread_mutex_t) != 0)
        return nullptr;
    return static_cast<pthread_mutex_t*>(at);
}

/// The address that stands for the lock of that name in this process, whichever mapping of its file
/// is used: what one end of a link wrote before unlocking comes before what the other end reads
/// after locking, also when both ends are threads of one process. Null outside a thread-sanitizer
/// build.
void* SanitizerKey(std::string const& name)
{
    if (!__tsan_acquire || !__tsan_release)
        return nullptr;
    static std::mutex guard;
    // Never shrinks: a lock's name is made once per link, and a key must outlive every holder.
    static std::map<std::string, char> keys;
    std::lock_guard<std::mutex> const locked(guard);
    return &keys[name];
}

/// Why a lock of that name could not be opened: missing, or there and unusable.
int OpenError(std::string const& name)
{
    try
    {
        struct stat info
        {
        };
        if (::lstat((IPCGetSharedMemoryDir() + "/" + name).c_str(), &info) != 0)
            return errno;
    }
    catch (std::exception const&)
    {
        return ENOENT;
    }
    return EINVAL;
}

} // namespace

NamedMutex::NamedMutex(Create_Only, std::string const& name) : owner(true), sanitizerKey_(SanitizerKey(name))
{
    try
    {
        buffer_ = std::make_unique<IPCMemoryBuffer>(name, std::string(), kLockBytes, false);
    }
    catch (std::exception const&)
    {
        int const error = errno;
        throw std::runtime_error(ErrorText("Cannot create mutex ", error != 0 ? error : EIO));
    }
    mutex_ = MutexOf(*buffer_);
    pthread_mutexattr_t attributes;
    int error = mutex_ ? ::pthread_mutexattr_init(&attributes) : EINVAL;
    if (error == 0)
    {
        // Robust: a peer killed while holding the lock would otherwise block the other side for ever.
        error = ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        if (error == 0)
            error = ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        if (error == 0)
            error = ::pthread_mutex_init(mutex_, &attributes);
        ::pthread_mutexattr_destroy(&attributes);
    }
    if (error != 0)
        throw std::runtime_error(ErrorText("Cannot create mutex ", error)); // the buffer deletes the file
    ReadyWord(*buffer_)->store(kReady, std::memory_order_release);
}

NamedMutex::NamedMutex(Open_Only, std::string const& name)
    : owner(false), buffer_(std::make_unique<IPCMemoryBuffer>(false)), sanitizerKey_(SanitizerKey(name))
{
    try
    {
        buffer_->OpenNamed(name, NAME_MAX);
    }
    catch (std::exception const&)
    {
        throw std::runtime_error(ErrorText("Cannot open mutex ", OpenError(name)));
    }
    if (buffer_->GetSize() != kLockBytes || ReadyWord(*buffer_)->load(std::memory_order_acquire) != kReady ||
        !(mutex_ = MutexOf(*buffer_)))
        throw std::runtime_error(ErrorText("Cannot open mutex ", EINVAL));
}

NamedMutex::~NamedMutex()
{
    // The mutex is never destroyed: the peer may still have it mapped. Deleting the file is enough.
    buffer_->SetOwnership(owner);
}

void NamedMutex::lock()
{
    int const error = ::pthread_mutex_lock(mutex_);
    if (error == EOWNERDEAD)
    {
        // The peer died inside: the lock is ours now, and the guarded state is checked at each use.
        ::pthread_mutex_consistent(mutex_);
    }
    else if (error != 0)
        throw std::runtime_error(ErrorText("Cannot lock mutex ", error));
    if (sanitizerKey_)
        __tsan_acquire(sanitizerKey_);
}

void NamedMutex::unlock()
{
    if (sanitizerKey_)
        __tsan_release(sanitizerKey_);
    ::pthread_mutex_unlock(mutex_);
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
