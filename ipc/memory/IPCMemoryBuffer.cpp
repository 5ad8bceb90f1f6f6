#include "ipc/memory/IPCMemoryBuffer.h"

#include "ipc/memory/InterProcessException.h"
#include "ipc/memory/SharedMemoryDir.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

char const kCannotCreate[] = "IPC cannot create file mapping";
char const kCannotSeek[] = "IPC cannot seek to end of file";
char const kCannotInitialize[] = "IPC cannot initialize file contents";
char const kCannotMap[] = "IPC cannot map view of file";

// The size word at the start of the file.
std::size_t const kHeaderBytes = 4;

/// A descriptor closed on every way out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

/// The shared-memory folder, opened so that files are reached relative to it: a link put in the
/// folder's place after the check cannot redirect them.
int OpenFolder()
{
    std::string const folder = IPCGetSharedMemoryDir();
    int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw InterProcessException(kCannotCreate);
    return fd;
}

std::size_t MappedBytes(int32_t size)
{
    return static_cast<std::size_t>(size) + kHeaderBytes;
}

} // namespace

IPCMemoryBuffer::IPCMemoryBuffer(std::string const& name, std::string const& suffix, int32_t size,
                                 bool counterFlag)
    : counterFlag_(counterFlag), baseName_(name), suffix_(suffix), size_(size), owner_(true)
{
    newBuffer();
}

IPCMemoryBuffer::IPCMemoryBuffer(bool counterFlag) : counterFlag_(counterFlag) {}

IPCMemoryBuffer::~IPCMemoryBuffer()
{
    Unmap();
    if (owner_ && !fileName_.empty())
    {
        try
        {
            std::string const path = IPCGetSharedMemoryDir() + "/" + fileName_;
            ::unlink(path.c_str());
        }
        catch (...)
        {
            // A destructor never throws; a file that cannot be deleted stays.
        }
    }
}

void IPCMemoryBuffer::OpenExisting(std::string const& fileName)
{
    OpenNamed(fileName, kIPCMessageNameBytes);
}

void IPCMemoryBuffer::OpenNamed(std::string const& fileName, std::size_t maxNameBytes)
{
    if (owner_)
        return;
    if (!IsPlainIPCName(fileName, maxNameBytes))
        throw InterProcessException(kCannotCreate);
    fileName_ = fileName;
    newBuffer();
}

void IPCMemoryBuffer::newBuffer()
{
    Unmap();
    if (owner_)
        CreateFile();
    else
        MapExisting();
}

void IPCMemoryBuffer::CreateFile()
{
    fileName_ = baseName_ + suffix_;
    if (counterFlag_)
        fileName_ += std::to_string(counter_++);
    // The suffix may come from the command line: a name that could leave the folder is refused.
    if (!IsPlainIPCName(fileName_, NAME_MAX) || size_ < 0 ||
        size_ > std::numeric_limits<int32_t>::max() - static_cast<int32_t>(kHeaderBytes) - 1)
        throw InterProcessException(kCannotCreate);

    FileDescriptor const folder(OpenFolder());
    // The folder is private to the user, so a file of that name is a stale one of ours (a crashed
    // run with the same name); creation itself is exclusive and follows no link.
    ::unlinkat(folder.get(), fileName_.c_str(), 0);
    FileDescriptor const file(
        ::openat(folder.get(), fileName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw InterProcessException(kCannotCreate);

    off_t const fileBytes = static_cast<off_t>(MappedBytes(size_)) + 1;
    // Reserve the blocks now: on a full tmpfs a sparse file would map fine and raise SIGBUS at the
    // first touch of a missing page, in whichever process touched it.
    auto fail = [&](char const* text)
    {
        ::unlinkat(folder.get(), fileName_.c_str(), 0);
        throw InterProcessException(text);
    };
    if (::posix_fallocate(file.get(), 0, fileBytes) != 0)
        fail(kCannotInitialize);
    if (::lseek(file.get(), fileBytes - 1, SEEK_SET) != fileBytes - 1)
        fail(kCannotSeek);
    char const zero = 0;
    if (::write(file.get(), &zero, 1) != 1)
        fail(kCannotInitialize);
    void* const region =
        ::mmap(nullptr, MappedBytes(size_), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (region == MAP_FAILED)
        fail(kCannotMap);
    mapping_ = static_cast<unsigned char*>(region);
    std::memcpy(mapping_, &size_, sizeof size_);
}

void IPCMemoryBuffer::MapExisting()
{
    FileDescriptor const folder(OpenFolder());
    FileDescriptor const file(::openat(folder.get(), fileName_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        throw InterProcessException(kCannotCreate);
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        throw InterProcessException(kCannotCreate);

    // The size word is the peer's claim; a mapping past the end of the file would raise SIGBUS at the
    // first access, so the claim is checked against the file's real length.
    int32_t size = 0;
    if (info.st_size < static_cast<off_t>(kHeaderBytes) ||
        ::pread(file.get(), &size, sizeof size, 0) != sizeof size)
        throw InterProcessException(kCannotMap);
    if (size < 0 || static_cast<off_t>(MappedBytes(size)) > info.st_size)
        throw InterProcessException(kCannotMap);
    void* const region =
        ::mmap(nullptr, MappedBytes(size), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (region == MAP_FAILED)
        throw InterProcessException(kCannotMap);
    mapping_ = static_cast<unsigned char*>(region);
    size_ = size;
}

void IPCMemoryBuffer::Unmap()
{
    if (mapping_)
    {
        ::munmap(mapping_, MappedBytes(size_));
        mapping_ = nullptr;
    }
}

void* IPCMemoryBuffer::GetAddress() const
{
    return mapping_ ? mapping_ + kHeaderBytes : nullptr;
}

int32_t IPCMemoryBuffer::GetSize() const
{
    return mapping_ ? size_ : 0;
}

bool IPCMemoryBuffer::ResizeIfNeeded(int size)
{
    if (!owner_ || size <= size_)
        return false;
    Unmap();
    try
    {
        std::string const path = IPCGetSharedMemoryDir() + "/" + fileName_;
        ::unlink(path.c_str());
    }
    catch (...)
    {
        // newBuffer below reports a missing folder.
    }
    size_ = size;
    newBuffer();
    return true;
}

void IPCMemoryBuffer::SetOwnership(bool owner)
{
    // A buffer taken over keeps its file name as its base, so that a later re-creation stays in
    // the same family of names.
    if (owner && !owner_ && baseName_.empty())
        baseName_ = fileName_;
    owner_ = owner;
}
