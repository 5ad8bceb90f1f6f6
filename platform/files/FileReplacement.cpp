#include "platform/files/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::files
{
namespace
{

std::atomic<int> gFailingStep{-1};
std::atomic<int> gFailingError{0};

// Paths the signal handler removes. A handler may only touch memory that is complete whatever it
// interrupted, so each slot's text is written before the slot is armed and the handler reads
// armed slots only; it calls nothing but unlink.
constexpr int kSlots = 16;
constexpr std::size_t kMaxPath = 4096;
// The XMP toolkit rewrites a file through its own temporary file, the path followed by "._nn_"
// with two digits; a signal during that rewrite must not leave it behind either.
constexpr char kToolkitSuffix[] = "._nn_";

/// From this size on, the replaced file is let go of beside the rest of the save (see Commit).
constexpr off_t kReleasedAside = off_t(16) << 20;

/// Closes what holds the replaced file once its name has gone to the new one. The system frees
/// a file's pages and blocks when its last name and descriptor go, which for a photograph of a
/// hundred megabytes takes tens of milliseconds; on a thread of its own that runs beside what
/// follows the save (the folder's sync, the next file, the end of the run) instead of before it.
/// The replaced files still being let go of, so that a caller can wait until they all are. Never
/// destroyed: a closing thread may outlast the statics at the end of the process.
struct Closings
{
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};

Closings& PendingClosings()
{
    static Closings* const closings = new Closings;
    return *closings;
}

void LetGoOfReplaced(int fd)
{
    if (fd < 0)
        return;
    Closings& closings = PendingClosings();
    {
        std::lock_guard<std::mutex> lock(closings.mutex);
        ++closings.pending;
    }
    auto const close = [fd, &closings]
    {
        ::close(fd);
        std::lock_guard<std::mutex> lock(closings.mutex);
        --closings.pending;
        closings.done.notify_all();
    };
    try
    {
        std::thread(close).detach();
    }
    catch (...)
    {
        close();
    }
}

struct Slot
{
    std::atomic<bool> claimed{false};
    std::atomic<bool> armed{false};
    char path[kMaxPath];
};
Slot gSlots[kSlots];

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gPrevious[3];

void RemoveArmedPaths()
{
    for (Slot& slot : gSlots)
    {
        if (!slot.armed.load(std::memory_order_acquire))
            continue;
        ::unlink(slot.path);
        std::size_t const length = std::strlen(slot.path);
        if (length + sizeof kToolkitSuffix > kMaxPath)
            continue;
        char derived[kMaxPath];
        std::memcpy(derived, slot.path, length);
        std::memcpy(derived + length, kToolkitSuffix, sizeof kToolkitSuffix);
        for (char tens = '0'; tens <= '9'; ++tens)
            for (char ones = '0'; ones <= '9'; ++ones)
            {
                derived[length + 2] = tens;
                derived[length + 3] = ones;
                ::unlink(derived);
            }
    }
}

// Set while the handler runs: a handler installed after this one that calls it in turn, while
// this one calls that one as its predecessor, must not make the two call each other forever.
volatile std::sig_atomic_t gHandling = 0;

void OnEndingSignal(int sig, siginfo_t* info, void* context)
{
    if (gHandling)
        return;
    gHandling = 1;
    int const saved = errno;
    RemoveArmedPaths();
    for (int i = 0; i < 3; ++i)
    {
        if (kSignals[i] != sig)
            continue;
        struct sigaction const& previous = gPrevious[i];
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(sig, info, context);
        else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
            previous.sa_handler(sig);
        else
        {
            // The usual end for this signal: with the default action restored, the signal,
            // blocked while this handler runs, arrives as soon as it returns.
            ::sigaction(sig, &previous, nullptr);
            ::raise(sig);
        }
    }
    errno = saved;
    gHandling = 0;
}

/// Puts the handler in place for each signal the process does not ignore, looking again at every
/// save: a disposition set since then (an ignored hang-up, another handler) is respected.
void InstallHandlers()
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 3; ++i)
    {
        struct sigaction current;
        if (::sigaction(kSignals[i], nullptr, &current) != 0)
            continue;
        bool const ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnEndingSignal;
        // An ignored signal does not end the process, so the save goes on and needs its file.
        bool const ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
        if (ours || ignored)
            continue;
        // Written before the handler that reads it is in place.
        gPrevious[i] = current;
        struct sigaction action
        {
        };
        action.sa_sigaction = OnEndingSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[i], &action, nullptr);
    }
}

/// The slot now holding path, or -1 when all are taken or the path is too long; the file is then
/// only found by a later save.
int Arm(std::string const& path)
{
    if (path.size() >= kMaxPath)
        return -1;
    InstallHandlers();
    for (int i = 0; i < kSlots; ++i)
    {
        bool expected = false;
        if (!gSlots[i].claimed.compare_exchange_strong(expected, true))
            continue;
        std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
        gSlots[i].armed.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void Disarm(int slot)
{
    if (slot < 0)
        return;
    gSlots[slot].armed.store(false, std::memory_order_release);
    gSlots[slot].claimed.store(false, std::memory_order_release);
}

std::string FolderOf(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(std::string const& path)
{
    std::size_t const slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The writer's pid of a temporary file name of target (".<name>-<pid>-XXXXXX.<suffix>", perhaps
/// followed by the toolkit's "._nn_"), or 0 when the name is no such file.
long WriterOf(std::string const& entry, std::string const& prefix, std::string const& suffix)
{
    if (entry.compare(0, prefix.size(), prefix) != 0)
        return 0;
    std::size_t at = prefix.size();
    long pid = 0;
    std::size_t const digits = at;
    while (at < entry.size() && entry[at] >= '0' && entry[at] <= '9' && at - digits < 9)
        pid = pid * 10 + (entry[at++] - '0');
    if (at == digits || at >= entry.size() || entry[at] != '-')
        return 0;
    at += 1 + 6;
    std::string const end = "." + suffix;
    if (entry.size() < at + end.size() || entry.compare(at, end.size(), end) != 0)
        return 0;
    at += end.size();
    auto digit = [&](std::size_t i) { return entry[i] >= '0' && entry[i] <= '9'; };
    bool const toolkitFile = entry.size() == at + 5 && entry.compare(at, 2, "._") == 0 && digit(at + 2) &&
                             digit(at + 3) && entry[at + 4] == '_';
    if (at != entry.size() && !toolkitFile)
        return 0;
    return pid;
}

std::string UserName(uid_t uid)
{
    struct passwd const* p = ::getpwuid(uid);
    return p ? std::string(p->pw_name) : std::to_string(uid);
}

std::string GroupName(gid_t gid)
{
    struct group const* g = ::getgrgid(gid);
    return g ? std::string(g->gr_name) : std::to_string(gid);
}

mode_t NewFileMode()
{
    mode_t const mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

/// The system call's result, or the injected failure of step (with errno set) before it is made.
template <class Call> int Checked(SaveStep step, Call const& call)
{
    if (int const error = InjectedSaveFailure(step))
    {
        errno = error;
        return -1;
    }
    return call();
}

} // namespace

bool WaitForReplacedFilesLetGoForTesting(int seconds)
{
    Closings& closings = PendingClosings();
    std::unique_lock<std::mutex> lock(closings.mutex);
    return closings.done.wait_for(lock, std::chrono::seconds(seconds), [&] { return closings.pending == 0; });
}

void SetSaveStepFailureForTesting(SaveStep step, int error)
{
    gFailingError = error;
    gFailingStep = error ? int(step) : -1;
}

int InjectedSaveFailure(SaveStep step)
{
    return gFailingStep.load() == int(step) ? gFailingError.load() : 0;
}

bool IsWriteProtected(struct stat const& info)
{
    uid_t const uid = ::geteuid();
    if (uid == 0)
        return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (info.st_uid == uid)
        return (info.st_mode & S_IWUSR) == 0;
    bool member = info.st_gid == ::getegid();
    if (!member)
    {
        int const count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(std::size_t(count > 0 ? count : 0));
        if (count > 0 && ::getgroups(count, groups.data()) == count)
            for (gid_t g : groups)
                member = member || g == info.st_gid;
    }
    return (info.st_mode & (member ? S_IWGRP : S_IWOTH)) == 0;
}

int RemoveStaleTemporaries(std::string const& target, std::string const& suffix)
{
    DIR* folder = ::opendir(FolderOf(target).c_str());
    if (!folder)
        return 0;
    std::string const prefix = "." + NameOf(target) + "-";
    std::string const base = FolderOf(target) + "/";
    long const self = long(::getpid());
    int removed = 0;
    while (dirent const* entry = ::readdir(folder))
    {
        std::string const name = entry->d_name;
        long const pid = WriterOf(name, prefix, suffix);
        // A pid the probe cannot signal may still run under another user: only a pid that
        // exists nowhere marks a dead writer.
        if (pid <= 0 || pid == self || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat info;
        if (::lstat((base + name).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::unlink((base + name).c_str()) == 0)
            ++removed;
    }
    ::closedir(folder);
    return removed;
}

FileReplacement::FileReplacement(std::string target, std::string const& suffix) : target_(std::move(target))
{
    RemoveStaleTemporaries(target_, suffix);
    std::string pattern =
        FolderOf(target_) + "/." + NameOf(target_) + "-" + std::to_string(::getpid()) + "-XXXXXX." + suffix;
    int const fd =
        Checked(SaveStep::Create, [&] { return ::mkstemps(pattern.data(), int(suffix.size()) + 1); });
    if (fd < 0)
    {
        int const error = errno;
        throw SaveError(SaveStep::Create, error, FolderOf(target_) + ": " + std::strerror(error));
    }
    // Between the creation and this the file is only found by a later save, through its pid.
    slot_ = Arm(pattern);
    temporary_ = pattern;
    ::close(fd);
}

FileReplacement::~FileReplacement()
{
    if (!committed_)
        ::unlink(temporary_.c_str());
    Disarm(slot_);
}

std::vector<std::string> FileReplacement::Commit()
{
    std::vector<std::string> warnings;
    int const fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        int const error = errno;
        throw SaveError(SaveStep::Sync, error, temporary_ + ": " + std::strerror(error));
    }
    struct stat existing;
    mode_t mode = NewFileMode();
    bool const targetExists = ::stat(target_.c_str(), &existing) == 0;
    if (targetExists)
    {
        mode = existing.st_mode & 07777;
        struct stat mine;
        if (::fstat(fd, &mine) == 0 && (mine.st_uid != existing.st_uid || mine.st_gid != existing.st_gid) &&
            ::fchown(fd, existing.st_uid, existing.st_gid) != 0)
        {
            int const error = errno;
            // The group alone may still be kept (an owner who is a member of it).
            bool const group = ::fchown(fd, uid_t(-1), existing.st_gid) == 0;
            bool const owner = mine.st_uid == existing.st_uid;
            std::string what = !owner && !group ? "owner " + UserName(existing.st_uid) + " and group " +
                                                      GroupName(existing.st_gid)
                               : !owner ? "owner " + UserName(existing.st_uid)
                                        : "group " + GroupName(existing.st_gid);
            warnings.push_back(target_ + ": could not keep its " + what + " (" + std::strerror(error) +
                               "); the new file belongs to " + UserName(mine.st_uid) + ":" +
                               GroupName(group ? existing.st_gid : mine.st_gid) + ".");
        }
    }
    // After the change of owner, which may clear the set-id bits.
    if (::fchmod(fd, mode) != 0)
    {
        int const error = errno;
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
        warnings.push_back(target_ + ": could not keep its mode " + octal + " (" + std::strerror(error) +
                           "); the new file is readable and writable by its owner only.");
    }
    if (Checked(SaveStep::Sync, [&] { return ::fsync(fd); }) != 0)
    {
        int const error = errno;
        ::close(fd);
        throw SaveError(SaveStep::Sync, error, temporary_ + ": " + std::strerror(error));
    }
    if (::close(fd) != 0)
    {
        int const error = errno;
        throw SaveError(SaveStep::Sync, error, temporary_ + ": " + std::strerror(error));
    }
    // Held open, a large original outlives its name: the rename only renames, and its freeing
    // comes after. Without blocking: what holds the name now may no longer be the regular file
    // stat saw (a pipe would wait for a writer).
    int const replaced = targetExists && existing.st_size >= kReleasedAside && S_ISREG(existing.st_mode)
                             ? ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)
                             : -1;
    if (Checked(SaveStep::Rename, [&] { return ::rename(temporary_.c_str(), target_.c_str()); }) != 0)
    {
        int const error = errno;
        if (replaced >= 0)
            ::close(replaced);
        throw SaveError(SaveStep::Rename, error, target_ + ": " + std::strerror(error));
    }
    committed_ = true;
    LetGoOfReplaced(replaced);
    // The new name reaches the disk with the folder; until then a power failure may bring back
    // the original, which is no loss. Folders that cannot be synced (EINVAL) need no sync.
    int const folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        if (::fsync(folder) != 0 && errno != EINVAL)
            warnings.push_back(FolderOf(target_) + ": the folder could not be synced (" +
                               std::strerror(errno) + ").");
        ::close(folder);
    }
    return warnings;
}

} // namespace platform::files
