#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/memory/InterProcessException.h"
#include "ipc/memory/NamedCondition.h"
#include "ipc/memory/NamedMutex.h"
#include "ipc/memory/SharedMemoryDir.h"
#include "platform/clock/MicrosecondClock.h"
#include "tests/ipc/IpcTestSupport.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using ipctest::ErrorOf;
using ipctest::Exists;
using ipctest::PathOf;
using ipctest::UniqueName;

std::string FolderPath()
{
    return ipctest::UsePrivateRuntimeFolder();
}

std::vector<unsigned char> ReadFile(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(std::string const& path, std::vector<unsigned char> const& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int32_t Int32At(std::vector<unsigned char> const& bytes, std::size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

std::vector<unsigned char> SizeWordFile(int32_t word, std::size_t fileBytes)
{
    std::vector<unsigned char> bytes(fileBytes, 0);
    std::memcpy(bytes.data(), &word, std::min(sizeof word, fileBytes));
    return bytes;
}

mode_t ModeOf(std::string const& path)
{
    struct stat info
    {
    };
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(SharedMemoryDirTest, IsPrivateFolderOfTheBundleInsideTheRuntimeFolder)
{
    std::string const folder = FolderPath();
    EXPECT_EQ(folder, std::string(std::getenv("XDG_RUNTIME_DIR")) + "/com.quillmoor.brushfold4");
    EXPECT_EQ(ModeOf(folder), 0700u);

    // Removed meanwhile: made again by the next call.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    EXPECT_EQ(IPCGetSharedMemoryDir(), folder);
    EXPECT_EQ(ModeOf(folder), 0700u);

    // Opened to others, or a link put in its place: never used.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(ErrorOf([] { IPCGetSharedMemoryDir(); }), "Cannot create directory for shared memory file.");
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    std::string const elsewhere = folder + "-elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    EXPECT_EQ(ErrorOf([] { IPCGetSharedMemoryDir(); }), "Cannot create directory for shared memory file.");
    ::unlink(folder.c_str());
    ::rmdir(elsewhere.c_str());
    EXPECT_EQ(IPCGetSharedMemoryDir(), folder);
}

TEST(IPCMemoryBufferTest, OwnerFileHoldsSizeWordDataAndOneMoreByteAndOpenerSharesIt)
{
    std::string const name = UniqueName("buf");
    IPCMemoryBuffer owner(name, "", 4, false);
    EXPECT_EQ(owner.GetFileName(), name);
    EXPECT_EQ(owner.GetSize(), 4);

    std::vector<unsigned char> const file = ReadFile(PathOf(name));
    ASSERT_EQ(file.size(), 9u);
    EXPECT_EQ(Int32At(file, 0), 4);
    EXPECT_EQ(std::vector<unsigned char>(file.begin() + 4, file.end()), std::vector<unsigned char>(5, 0));
    // Private to the user.
    EXPECT_EQ(ModeOf(PathOf(name)), 0600u);

    IPCMemoryBuffer opener(false);
    opener.OpenExisting(name);
    EXPECT_EQ(opener.GetSize(), 4);
    EXPECT_FALSE(opener.IsOwner());
    std::memcpy(owner.GetAddress(), "abcd", 4);
    EXPECT_EQ(std::memcmp(opener.GetAddress(), "abcd", 4), 0);
    std::memcpy(opener.GetAddress(), "wxyz", 4);
    EXPECT_EQ(std::memcmp(owner.GetAddress(), "wxyz", 4), 0);
    EXPECT_EQ(ReadFile(PathOf(name))[4], 'w');
}

TEST(IPCMemoryBufferTest, CounterNamesFollowEachCreationAndTheOldFileGoes)
{
    std::string const base = UniqueName("OutData");
    IPCMemoryBuffer buffer(base, "42", 16, true);
    EXPECT_EQ(buffer.GetFileName(), base + "420");
    std::memcpy(buffer.GetAddress(), "keep", 4);

    EXPECT_FALSE(buffer.ResizeIfNeeded(16));
    EXPECT_FALSE(buffer.ResizeIfNeeded(3));
    EXPECT_EQ(buffer.GetFileName(), base + "420");
    EXPECT_EQ(std::memcmp(buffer.GetAddress(), "keep", 4), 0);

    EXPECT_TRUE(buffer.ResizeIfNeeded(100));
    EXPECT_EQ(buffer.GetFileName(), base + "421");
    EXPECT_EQ(buffer.GetSize(), 100);
    EXPECT_FALSE(Exists(PathOf(base + "420")));
    EXPECT_EQ(ReadFile(PathOf(base + "421")).size(), 105u);

    IPCMemoryBuffer opener(true);
    opener.OpenExisting(base + "421");
    EXPECT_FALSE(opener.ResizeIfNeeded(1000));
    EXPECT_EQ(opener.GetSize(), 100);
}

TEST(IPCMemoryBufferTest, OnlyTheOwnerOfTheMomentDeletesTheFile)
{
    std::string const name = UniqueName("life");
    auto owner = std::make_unique<IPCMemoryBuffer>(name, "", 8, false);
    {
        IPCMemoryBuffer opener(false);
        opener.OpenExisting(name);
    }
    EXPECT_TRUE(Exists(PathOf(name))) << "an opener leaves the file";

    owner->SetOwnership(false);
    auto taker = std::make_unique<IPCMemoryBuffer>(false);
    taker->OpenExisting(name);
    taker->SetOwnership(true);
    owner.reset();
    EXPECT_TRUE(Exists(PathOf(name))) << "given up: the former owner leaves it";
    taker.reset();
    EXPECT_FALSE(Exists(PathOf(name))) << "taken over: the new owner removes it";

    IPCMemoryBuffer never(false);
    EXPECT_EQ(never.GetAddress(), nullptr);
    EXPECT_EQ(never.GetSize(), 0);
}

TEST(IPCMemoryBufferTest, CreationReplacesAStaleFileOrLinkWithANewPrivateFile)
{
    std::string const name = UniqueName("stale");
    WriteFile(PathOf(name), SizeWordFile(4, 9));
    ::chmod(PathOf(name).c_str(), 0666);
    {
        std::vector<unsigned char> stale = ReadFile(PathOf(name));
        stale[5] = 7;
        WriteFile(PathOf(name), stale);
        IPCMemoryBuffer buffer(name, "", 4, false);
        EXPECT_EQ(static_cast<unsigned char*>(buffer.GetAddress())[1], 0) << "a new file reads as zeros";
        EXPECT_EQ(ModeOf(PathOf(name)), 0600u);
    }

    // A link in the name's place is removed, not followed: its target stays as it was.
    std::string const target = FolderPath() + "-target";
    WriteFile(target, {1, 2, 3});
    ASSERT_EQ(::symlink(target.c_str(), PathOf(name).c_str()), 0);
    {
        IPCMemoryBuffer buffer(name, "", 4, false);
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(PathOf(name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
    }
    EXPECT_EQ(ReadFile(target), (std::vector<unsigned char>{1, 2, 3}));
    ::unlink(target.c_str());
}

TEST(IPCMemoryBufferTest, CreationFailsAtOnceWhenTheSpaceCannotBeReserved)
{
    // A file size limit stands in for a full tmpfs: the space is refused when it is reserved, so the
    // failure comes from creation and not as SIGBUS at a later touch of the mapping.
    std::string const name = UniqueName("big");
    std::string const path = PathOf(name);
    int const status = ipctest::RunInChild(
        [&]
        {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit const limit{1 << 16, 1 << 16};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try
            {
                IPCMemoryBuffer buffer(name, "", 1 << 20, false);
            }
            catch (InterProcessException const& e)
            {
                bool const expected = std::string(e.what()) == "IPC cannot initialize file contents";
                return expected && !Exists(path) ? 0 : 2;
            }
            return 1;
        },
        ipctest::kChildTimeoutMs);
    EXPECT_EQ(status, 0) << "1: created anyway, 2: other error or a file left";
}

TEST(IPCMemoryBufferTest, OpenExistingTakesOnlyAPlainShortName)
{
    std::string const name = UniqueName("plain");
    IPCMemoryBuffer owner(name, "", 4, false);
    std::string long33 = UniqueName("long");
    long33.resize(33, 'a');
    IPCMemoryBuffer longOwner(long33, "", 4, false); // our own names may be longer

    struct Case
    {
        char const* what;
        std::string name;
    };
    std::vector<Case> const cases = {
        {"empty", ""},
        {"parent folder", ".."},
        {"path through the parent", "../com.quillmoor.brushfold4/" + name},
        {"slash", "x/" + name},
        {"dot", name + "."},
        {"blank", name + " "},
        {"33 bytes, though the file exists", long33},
        {"NUL inside", name + std::string(1, '\0') + "x"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        IPCMemoryBuffer opener(false);
        EXPECT_EQ(ErrorOf([&] { opener.OpenExisting(c.name); }), "IPC cannot create file mapping");
        EXPECT_EQ(opener.GetAddress(), nullptr);
    }

    IPCMemoryBuffer exact(false);
    std::string const name32 = std::string(32 - name.size(), 'B') + name;
    IPCMemoryBuffer owner32(name32, "", 4, false);
    exact.OpenExisting(name32);
    EXPECT_EQ(exact.GetSize(), 4);
}

TEST(IPCMemoryBufferTest, OpenerChecksTheFileBeforeMappingIt)
{
    struct Case
    {
        char const* what;
        std::vector<unsigned char> bytes;
        char const* error; // null: opens
    };
    std::vector<Case> const cases = {
        {"size word and data, no trailing byte", SizeWordFile(4, 8), nullptr},
        {"empty file", {}, "IPC cannot map view of file"},
        {"shorter than the size word", SizeWordFile(4, 2), "IPC cannot map view of file"},
        {"negative size", SizeWordFile(-1, 9), "IPC cannot map view of file"},
        {"size past the end of the file", SizeWordFile(100, 9), "IPC cannot map view of file"},
        {"largest size", SizeWordFile(0x7fffffff, 9), "IPC cannot map view of file"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const name = UniqueName("corrupt");
        WriteFile(PathOf(name), c.bytes);
        ::chmod(PathOf(name).c_str(), 0600);
        IPCMemoryBuffer opener(false);
        if (c.error)
        {
            EXPECT_EQ(ErrorOf([&] { opener.OpenExisting(name); }), c.error);
            EXPECT_EQ(opener.GetAddress(), nullptr);
        }
        else
        {
            opener.OpenExisting(name);
            EXPECT_EQ(opener.GetSize(), 4);
        }
        ::unlink(PathOf(name).c_str());
    }

    // Not a regular file of ours: a link (even to a good buffer), a folder, another user's file.
    std::string const good = UniqueName("good");
    IPCMemoryBuffer owner(good, "", 4, false);
    std::string const link = UniqueName("link");
    ASSERT_EQ(::symlink(PathOf(good).c_str(), PathOf(link).c_str()), 0);
    std::string const folder = UniqueName("folder");
    ASSERT_EQ(::mkdir(PathOf(folder).c_str(), 0700), 0);
    std::vector<std::string> refused = {link, folder};
    std::string const foreign = UniqueName("foreign");
    WriteFile(PathOf(foreign), SizeWordFile(4, 9));
    if (::geteuid() == 0 && ::chown(PathOf(foreign).c_str(), 1, 1) == 0)
        refused.push_back(foreign);
    for (std::string const& name : refused)
    {
        SCOPED_TRACE(name);
        IPCMemoryBuffer opener(false);
        EXPECT_EQ(ErrorOf([&] { opener.OpenExisting(name); }), "IPC cannot create file mapping");
    }
    IPCMemoryBuffer missing(false);
    EXPECT_EQ(ErrorOf([&] { missing.OpenExisting(UniqueName("missing")); }),
              "IPC cannot create file mapping");
}

TEST(NamedMutexTest, OpeningAMissingOrUnfinishedLockNamesTheSystemError)
{
    // A creator's file exists before its mutex is made; an opener that comes then fails as if the
    // lock were not there yet, and never uses the zeros as a mutex.
    std::string const unfinished = UniqueName("unfinished");
    std::string const wrongSize = UniqueName("wrongsize");
    IPCMemoryBuffer halfMade(unfinished, std::string(), 4 + sizeof(pthread_mutex_t), false);
    IPCMemoryBuffer tooShort(wrongSize, std::string(), 4, false);
    struct Case
    {
        std::string name;
        char const* error;
    };
    for (Case const& c : {Case{UniqueName("nomutex"), "Cannot open mutex 2 No such file or directory"},
                          Case{unfinished, "Cannot open mutex 22 Invalid argument"},
                          Case{wrongSize, "Cannot open mutex 22 Invalid argument"}})
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { NamedMutex m(Open_Only(), c.name); }), c.error);
    }
}

TEST(NamedMutexTest, LivesInThePrivateFolderWhatEverOthersPlantAndOnlyTheOwnerRemovesIt)
{
    std::string const name = UniqueName("mutex");
    // What another local user could have made beforehand at the names a POSIX semaphore or shared
    // object of that name would take: a semaphore held at count 0, open to everyone, and a file.
    sem_t* planted = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0666, 0u);
    ASSERT_NE(planted, SEM_FAILED);
    std::string const plantedFile = "/dev/shm/" + name;
    WriteFile(plantedFile, {1, 2, 3});
    // And a stale file of a crashed run of ours in the private folder, not a usable lock.
    WriteFile(PathOf(name), SizeWordFile(4, 9));

    auto owner = std::make_unique<NamedMutex>(Create_Only(), name);
    EXPECT_EQ(ModeOf(PathOf(name)), 0600u);
    owner->lock();
    owner->unlock();
    {
        NamedMutex opener(Open_Only(), name);
        opener.lock();
        opener.unlock();
    }
    EXPECT_EQ(ErrorOf([&] { NamedMutex m(Open_Only(), name); }), "no error") << "an opener leaves the file";

    owner->owner = false;
    auto taker = std::make_unique<NamedMutex>(Open_Only(), name);
    taker->owner = true;
    owner.reset();
    EXPECT_EQ(ErrorOf([&] { NamedMutex m(Open_Only(), name); }), "no error")
        << "given up: the former owner leaves it";
    taker.reset();
    EXPECT_FALSE(Exists(PathOf(name)));

    // The planted objects are as they were: untouched, not removed, the semaphore still at 0.
    EXPECT_EQ(ReadFile(plantedFile), (std::vector<unsigned char>{1, 2, 3}));
    int count = -1;
    EXPECT_EQ(::sem_getvalue(planted, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ipctest::SystemSharedObjectsNamed(name), (std::set<std::string>{name, "sem." + name}));
    ::sem_close(planted);
    ::sem_unlink(name.c_str());
    ::unlink(plantedFile.c_str());
}

TEST(NamedMutexTest, ALockWhoseHolderDiedPassesToTheNextLocker)
{
    // A plug-in or application killed inside a queue operation would otherwise stop the other side
    // at its next lock for ever.
    std::string const name = UniqueName("dead");
    NamedMutex mutex(Create_Only(), name);
    int const holder = ipctest::RunInChild(
        [&]
        {
            NamedMutex m(Open_Only(), name);
            m.lock();
            ::_exit(0); // without unlocking
            return 1;
        },
        ipctest::kChildTimeoutMs);
    ASSERT_EQ(holder, 0);
    int const next = ipctest::RunInChild(
        [&]
        {
            NamedMutex m(Open_Only(), name);
            m.lock();
            m.unlock();
            m.lock(); // consistent again: a second lock after the unlock works too
            m.unlock();
            return 0;
        },
        ipctest::kChildTimeoutMs);
    EXPECT_EQ(next, 0) << "-1: the lock was never passed on";
}

void IgnoreSignal(int) {}

TEST(NamedMutexTest, ASignalDuringLockDoesNotCountAsHoldingIt)
{
    // An interrupted wait returns without the lock; taken as held, two holders would be inside at
    // once.
    std::string const name = UniqueName("eintr");
    NamedMutex mutex(Create_Only(), name);
    struct sigaction action
    {
    };
    action.sa_handler = &IgnoreSignal; // without SA_RESTART: the wait fails with EINTR
    struct sigaction previous
    {
    };
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    mutex.lock();
    std::atomic<bool> entered{false};
    std::thread second(
        [&]
        {
            mutex.lock();
            entered = true;
            mutex.unlock();
        });
    for (int i = 0; i < 10; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::pthread_kill(second.native_handle(), SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(entered);
    mutex.unlock();
    second.join();
    EXPECT_TRUE(entered);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

// A clock that moves by a fixed step at every reading, so that a wait of a minute takes no time.
std::uint64_t g_fakeNow = 0;
int g_clockReads = 0;
std::uint64_t StepClock()
{
    ++g_clockReads;
    g_fakeNow += 500000; // half a second per reading
    return g_fakeNow;
}

TEST(NamedConditionTest, TimedWaitEndsOnlyWhenMoreThanItsTimeHasPassed)
{
    std::string const name = UniqueName("cond");
    NamedMutex mutex(Create_Only(), name + "_mutex");
    NamedCondition cond(Create_Only(), name);
    EXPECT_EQ(ReadFile(PathOf(name)).size(), 9u);

    platform::SetMicrosecondSource(&StepClock);
    for (int ms : {10000, 60000})
    {
        g_clockReads = 0;
        mutex.lock();
        EXPECT_FALSE(cond.timed_wait(ms, mutex));
        mutex.unlock();
        // The start, then one reading per poll until the elapsed time is above (not at) the limit.
        EXPECT_EQ(g_clockReads, 1 + ms / 500 + 1) << ms;
    }
    platform::SetMicrosecondSource(nullptr);
}

TEST(NamedConditionTest, NotifyFromAnotherProcessWakesTheWaiterEvenRightAfterItReadTheCounter)
{
    std::string const name = UniqueName("wake");
    NamedMutex mutex(Create_Only(), name + "_mutex");
    NamedCondition cond(Create_Only(), name);
    bool woken = false;
    // The child can take the mutex only once the parent has read the counter and released the mutex
    // inside timed_wait, so its notify falls between that reading and the first poll at the earliest.
    mutex.lock();
    int const status = ipctest::RunInChild(
        [&]
        {
            NamedMutex m(Open_Only(), name + "_mutex");
            NamedCondition c(Open_Only(), name);
            m.lock();
            c.notify_one();
            m.unlock();
            return 0;
        },
        ipctest::kChildTimeoutMs, [&] { woken = cond.timed_wait(ipctest::kChildTimeoutMs, mutex); });
    mutex.unlock();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(woken);

    // wait without a limit, woken the same way. Should the child fail, a watchdog thread notifies in
    // its place after the time-out, so that the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::atomic<bool> rescued{false};
    // Started after the fork, so that the child is a copy of a single-threaded process.
    std::thread watchdog;
    auto guard = [&]
    {
        watchdog = std::thread(
            [&]
            {
                auto const deadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(ipctest::kChildTimeoutMs);
                while (!done && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!done)
                {
                    rescued = true;
                    mutex.lock();
                    cond.notify_one();
                    mutex.unlock();
                }
            });
    };
    mutex.lock();
    int const second = ipctest::RunInChild(
        [&]
        {
            NamedMutex m(Open_Only(), name + "_mutex");
            NamedCondition c(Open_Only(), name);
            m.lock();
            c.notify_one();
            m.unlock();
            return 0;
        },
        ipctest::kChildTimeoutMs,
        [&]
        {
            guard();
            cond.wait(mutex);
        });
    mutex.unlock();
    done = true;
    watchdog.join();
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(rescued);
}

TEST(NamedConditionTest, CounterWrapsAndOwnershipDecidesWhoDeletesTheFile)
{
    std::string const name = UniqueName("wrap");
    auto owner = std::make_unique<NamedCondition>(Create_Only(), name);
    {
        IPCMemoryBuffer raw(false);
        raw.OpenExisting(name);
        int32_t const top = 0x7fffffff;
        std::memcpy(raw.GetAddress(), &top, sizeof top);
        owner->notify_one();
        int32_t after = 0;
        std::memcpy(&after, raw.GetAddress(), sizeof after);
        EXPECT_EQ(after, static_cast<int32_t>(0x80000000u));
    }
    auto opener = std::make_unique<NamedCondition>(Open_Only(), name);
    owner->setOwnership(false);
    opener->setOwnership(true);
    owner.reset();
    EXPECT_TRUE(Exists(PathOf(name)));
    opener.reset();
    EXPECT_FALSE(Exists(PathOf(name)));
}

TEST(MutexTest, SerialisesThreads)
{
    Mutex mutex;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 10000; ++i)
                {
                    mutex.lock();
                    ++counter;
                    mutex.unlock();
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

} // namespace
