/*
 * Checks saving by replacement against real files and processes: new content goes to a temporary
 * file beside the target, and Commit puts it in the target's place. Each test works in a temporary
 * folder of its own and judges the result by what that folder then holds, hidden files included.
 * Failures are provoked through a setting that outlasts a single save, so it is cleared after each
 * test. Writers that have died, run as another user or get a signal are played by forked children,
 * which report through pipes or their exit status.
 */
#include "platform/files/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace files = platform::files;

namespace
{

// Gives each test an empty folder and small helpers to fill and inspect it.
class FileReplacementTest : public ::testing::Test
{
protected:
    // Error 0 means that no step fails. Clearing it here also covers a test that an ASSERT ended
    // early, which would otherwise pass its failure on to the next one.
    void TearDown() override { files::SetSaveStepFailureForTesting(files::SaveStep::Create, 0); }

    std::string Path(std::string const& name) const { return dir_.path().toStdString() + "/" + name; }
    // Temporary names start with a dot, so without QDir::Hidden a leftover would go unnoticed. The
    // order by name lets the tests compare whole lists.
    QStringList Files() const
    {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // ASSERT_NE returns from this helper only, not from the test that called it, and needs a
    // function returning void.
    static void Write(std::string const& path, std::string const& text)
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    static std::string Read(std::string const& path)
    {
        QFile f(QString::fromStdString(path));
        // The marker text keeps a missing file apart from an empty one in a failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }

    // Removes the folder and all that is left in it when the fixture goes.
    QTemporaryDir dir_;
};

/// A pid that belonged to a process which has ended and been reaped.
pid_t DeadPid()
{
    // The child leaves by _exit, so it runs none of the exit handlers and flushes none of the
    // buffers it inherited from the test program.
    pid_t const child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Reaping matters: until then the ended child is a zombie and its pid still exists.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A temporary name is a dot, the target's name, the writer's pid, six random characters and the
// suffix. A file may be removed only when the whole pattern fits and that pid is no longer
// running.
TEST_F(FileReplacementTest, OnlyTheFilesOfDeadWritersAreRemoved)
{
    std::string const dead = std::to_string(DeadPid());
    std::string const self = std::to_string(::getpid());
    // The parent is a process that is surely alive and is not this one.
    std::string const parent = std::to_string(::getppid());
    // Most rows change one part of the first row's name, so a wrong result points at the part that
    // was misjudged. The row ending in a1.jpg has two random characters in place of six.
    struct Case
    {
        std::string name;
        bool removed;
    } const cases[] = {
        {".photo.jpg-" + dead + "-a1B2c3.jpg", true},
        {".photo.jpg-" + dead + "-a1B2c3.jpg._07_", true}, // the toolkit's rewrite of it
        {".photo.jpg-" + parent + "-x9Y8z7.jpg", false},   // a live writer
        {".photo.jpg-" + self + "-q1W2e3.jpg", false},     // this process's own
        {".photo.jpg-a1B2c3.jpg", false},                  // no writer to ask
        {".photo.jpg-" + dead + "-a1B2c3.tif", false},     // another suffix
        {".photo.jpg-" + dead + "-a1B2c3.jpg.bak", false},
        {".photo.jpg-" + dead + "-a1.jpg", false},
        {".other.jpg-" + dead + "-a1B2c3.jpg", false}, // another file's
        {"photo.jpg", false},
    };
    // All files exist before the single call, so the count of 2 below covers the two removable
    // rows and shows that the others were passed over.
    for (Case const& c : cases)
        Write(Path(c.name), "x");
    EXPECT_EQ(files::RemoveStaleTemporaries(Path("photo.jpg"), "jpg"), 2);
    for (Case const& c : cases)
        EXPECT_EQ(!QFile::exists(QString::fromStdString(Path(c.name))), c.removed) << c.name;
}

// Follows one whole save: the leftover of a dead writer goes, the new file appears under this
// process's pid, and Commit leaves just the target with its new content and old permissions.
TEST_F(FileReplacementTest, CommitReplacesTheTargetKeepingItsMode)
{
    Write(Path("photo.jpg"), "original");
    // A mode unlike the usual 0644 and 0600, so that a file merely created afresh would show.
    ASSERT_EQ(::chmod(Path("photo.jpg").c_str(), 0640), 0);
    Write(Path(".photo.jpg-" + std::to_string(DeadPid()) + "-a1B2c3.jpg"), "left by a killed save");
    {
        files::FileReplacement replacement(Path("photo.jpg"), "jpg");
        std::string const temporary = replacement.TemporaryPath();
        // rfind with position 0 tests for a prefix: the name must begin with the target's name and
        // this pid, in the target's own folder.
        EXPECT_EQ(temporary.rfind(Path(".photo.jpg-" + std::to_string(::getpid()) + "-"), 0), 0u)
            << temporary;
        EXPECT_EQ(temporary.substr(temporary.size() - 4), ".jpg");
        EXPECT_EQ(Files().size(), 2) << "the dead writer's file is gone: " << Files().join(' ').toStdString();
        Write(temporary, "new");
        EXPECT_TRUE(replacement.Commit().empty());
    }
    EXPECT_EQ(Read(Path("photo.jpg")), "new");
    EXPECT_EQ(Files(), QStringList{"photo.jpg"});
    struct stat info;
    ASSERT_EQ(::stat(Path("photo.jpg").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A save that fails at any of the three steps must throw a SaveError naming the step and the
// system error, and leave the folder as it was.
TEST_F(FileReplacementTest, EveryFailedStepLeavesTheTargetAndNoTemporaryFile)
{
    Write(Path("photo.jpg"), "original");
    for (files::SaveStep step : {files::SaveStep::Create, files::SaveStep::Sync, files::SaveStep::Rename})
    {
        SCOPED_TRACE(int(step));
        files::SetSaveStepFailureForTesting(step, EIO);
        // The whole save stands inside the try, since the failing step decides which statement
        // throws. Unwinding destroys the replacement before the handler runs, so the checks after
        // it see the folder as a caller would.
        try
        {
            files::FileReplacement replacement(Path("photo.jpg"), "jpg");
            Write(replacement.TemporaryPath(), "new");
            replacement.Commit();
            ADD_FAILURE() << "no SaveError";
        }
        catch (files::SaveError const& e)
        {
            EXPECT_EQ(e.step(), step);
            EXPECT_EQ(e.error(), EIO);
        }
        EXPECT_EQ(Read(Path("photo.jpg")), "original");
        EXPECT_EQ(Files(), QStringList{"photo.jpg"});
    }
}

/// Descriptors of this process open on the file with that identity.
int DescriptorsOn(struct stat const& file)
{
    // Device and inode identify the file even after its name has gone to the replacement, when a
    // comparison of paths would find nothing.
    int count = 0;
    QDir const fds(QStringLiteral("/proc/self/fd"));
    // The entries are links, and that of a replaced file points to a name that no longer exists.
    // QDir lists such dangling links only with QDir::System.
    for (QString const& name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
    {
        struct stat info;
        // The listing's own descriptor is among the names but closed by now, so fstat fails for it
        // and it is not counted.
        if (::fstat(name.toInt(), &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino)
            ++count;
    }
    return count;
}

/// No descriptor is open on the file once every replaced original is let go of (a generous limit
/// for a loaded machine).
bool LetGoOf(struct stat const& file)
{
    // The order matters: descriptors are counted only after the wait has succeeded.
    return files::WaitForReplacedFilesLetGoForTesting(60) && DescriptorsOn(file) == 0;
}

// Runs the save once to success and once with the rename refused, and expects no descriptor left
// on the original either way.
TEST_F(FileReplacementTest, ALargeOriginalIsLetGoOfOnceReplacedOrKept)
{
    // Large enough to be held open through the rename; sparse, so nothing is stored.
    for (bool refused : {false, true})
    {
        SCOPED_TRACE(refused ? "a refused rename" : "a replacement");
        std::string const target = Path("large.tif");
        Write(target, "original");
        // Extends the file to 17 MiB (17825792 bytes) with a hole; the first 8 bytes still read
        // "original".
        ASSERT_EQ(::truncate(target.c_str(), off_t(17) << 20), 0);
        // Taken before the save, because afterwards the path may lead to another inode.
        struct stat original;
        ASSERT_EQ(::stat(target.c_str(), &original), 0);
        files::SetSaveStepFailureForTesting(refused ? files::SaveStep::Rename : files::SaveStep::Create,
                                            refused ? EIO : 0);
        {
            files::FileReplacement replacement(target, "tif");
            Write(replacement.TemporaryPath(), "new");
            if (refused)
                EXPECT_THROW(replacement.Commit(), files::SaveError);
            else
                EXPECT_TRUE(replacement.Commit().empty());
        }
        // Eight bytes are enough to tell the two apart, without comparing the long run of zeros.
        EXPECT_EQ(Read(target).substr(0, 8), refused ? "original" : "new");
        EXPECT_TRUE(LetGoOf(original));
        EXPECT_EQ(Files(), QStringList{"large.tif"});
        files::SetSaveStepFailureForTesting(files::SaveStep::Create, 0);
    }
}

// Covers both sides: the superuser keeps owner, group and mode without a message, while an
// ordinary user gets the save done and a line about the lost owner.
TEST_F(FileReplacementTest, OwnerAndGroupAreKeptOrTheLossIsTold)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    Write(Path("photo.jpg"), "original");
    ASSERT_EQ(::chown(Path("photo.jpg").c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(Path("photo.jpg").c_str(), 0664), 0);
    {
        // Nothing is written to the temporary file, as only ownership and mode are looked at.
        files::FileReplacement replacement(Path("photo.jpg"), "jpg");
        EXPECT_TRUE(replacement.Commit().empty());
    }
    struct stat info;
    ASSERT_EQ(::stat(Path("photo.jpg").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 4321u);
    EXPECT_EQ(info.st_gid, 8765u);
    EXPECT_EQ(info.st_mode & 07777, 0664u);

    // A user who may write the file but not give files away: the group-writable file of user
    // 4321 replaced by user 5555 of group 8765.
    ASSERT_EQ(::chmod(dir_.path().toStdString().c_str(), 0777), 0);
    // The child cannot report to this process's test framework, so it sends Commit's messages
    // through this pipe and tells its failures apart by exit codes 2, 3 and 4.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(report[0]);
        // The group goes first: once the user is changed, the process may no longer change its
        // group.
        if (::setgid(8765) != 0 || ::setuid(5555) != 0)
            ::_exit(2);
        std::string text;
        try
        {
            files::FileReplacement replacement(Path("photo.jpg"), "jpg");
            for (std::string const& line : replacement.Commit())
                text += line + "\n";
        }
        catch (...)
        {
            ::_exit(3);
        }
        if (::write(report[1], text.data(), text.size()) != ssize_t(text.size()))
            ::_exit(4);
        ::_exit(0);
    }
    ::close(report[1]);
    // Reads until the end of the pipe, which comes only when every write end is closed; that is
    // why the parent closed its own just before.
    std::string lines;
    char chunk[256];
    for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;)
        lines.append(chunk, std::size_t(n));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(lines.find("could not keep its owner 4321"), std::string::npos) << lines;
    ASSERT_EQ(::stat(Path("photo.jpg").c_str(), &info), 0);
    // The file now belongs to the user who saved it, but keeps the group, of which that user is a
    // member, and the mode.
    EXPECT_EQ(info.st_uid, 5555u);
    EXPECT_EQ(info.st_gid, 8765u);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

// The expected answer depends on which permission class the process falls into, so each mode is
// tried as the process's own file and as a stranger's.
TEST_F(FileReplacementTest, WriteProtectionIsReadFromTheModeBits)
{
    uid_t const me = ::geteuid();
    bool const root = me == 0;
    // Mode 0464 shows that the group's write bit helps neither the owner nor a stranger; 0446 is
    // closed to its owner yet open to others.
    struct Case
    {
        mode_t mode;
        bool protectedForOwner;
        bool protectedForOthers;
    } const cases[] = {
        {0444, true, true}, {0644, false, true}, {0464, true, true}, {0446, true, false},
        {0400, true, true}, {0200, false, true}, {0000, true, true}, {0666, false, false},
    };
    for (Case const& c : cases)
    {
        for (bool own : {true, false})
        {
            SCOPED_TRACE(testing::Message() << std::oct << c.mode << (own ? " own" : " another user's"));
            struct stat info
            {
            };
            info.st_mode = S_IFREG | c.mode;
            // Another user's file in a group this process is not in.
            info.st_uid = own ? me : me + 1000;
            info.st_gid = own ? ::getegid() : gid_t(54321);
            // The superuser may write anything: only a file without any write bit is protected.
            bool const expected = root  ? (c.mode & 0222) == 0
                                  : own ? c.protectedForOwner
                                        : c.protectedForOthers;
            // For mode 0446, an ordinary owner expects protection and a stranger does not; the
            // superuser expects none in either case, since one write bit is set.
            EXPECT_EQ(files::IsWriteProtected(info), expected);
        }
    }
}

/// A child that creates a replacement's temporary file (and the toolkit's rewrite of it), tells
/// its path, then answers every byte sent to it with one byte. ignored is set to SIG_IGN in the
/// child first, when not 0.
struct Writer
{
    // Stays -1 when a pipe cannot be made, which the tests catch by asserting a pid above 0.
    pid_t pid = -1;
    std::string temporary;
    int ping = -1;
    int pong = -1;

    Writer(std::string const& target, int ignored)
    {
        // Two one-way pipes: told carries the path and the answers to the parent, toChild carries
        // the parent's bytes.
        int told[2], toChild[2];
        if (::pipe(told) != 0 || ::pipe(toChild) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close(told[0]);
            ::close(toChild[1]);
            // Each test sets the dispositions it relies on: a shell starts a background job with
            // SIGINT ignored, and an ignored signal rightly stays ignored by the save.
            for (int sig : {SIGTERM, SIGINT, SIGHUP})
                ::signal(sig, SIG_DFL);
            if (ignored)
                ::signal(ignored, SIG_IGN);
            // Lives as long as the child does. The child leaves by _exit, which runs no
            // destructor, so the tests see what signals and later saves do with the file.
            files::FileReplacement replacement(target, "jpg");
            std::FILE* rewrite = std::fopen((replacement.TemporaryPath() + "._00_").c_str(), "wb");
            if (rewrite)
                std::fclose(rewrite);
            // Sent only after both files exist, so the parent may signal the child as soon as it
            // has the path. The newline marks its end.
            std::string const path = replacement.TemporaryPath() + "\n";
            if (::write(told[1], path.data(), path.size()) != ssize_t(path.size()))
                ::_exit(2);
            char byte;
            // Waits here for the tests' signals; the read ends the loop when the parent closes its
            // end.
            while (::read(toChild[0], &byte, 1) == 1 && ::write(told[1], &byte, 1) == 1)
            {
            }
            ::_exit(0);
        }
        ::close(told[1]);
        ::close(toChild[0]);
        ping = toChild[1];
        pong = told[0];
        // Blocks until the child is ready. If the child ends early the pipe closes and the path
        // stays empty, which the tests check.
        std::string line;
        char c;
        while (::read(pong, &c, 1) == 1 && c != '\n')
            line += c;
        temporary = line;
    }

    /// True when the child answered: every signal sent before was handled by then.
    bool Answers() const
    {
        char byte = 'x';
        return ::write(ping, &byte, 1) == 1 && ::read(pong, &byte, 1) == 1;
    }

    // Closes the pipes but does not wait for the child; each test reaps it with waitpid.
    ~Writer()
    {
        ::close(ping);
        ::close(pong);
    }
};

TEST_F(FileReplacementTest, EndingSignalsRemoveTheTemporaryFileAndEndTheProcessAsUsual)
{
    Write(Path("photo.jpg"), "original");
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(strsignal(sig));
        Writer const writer(Path("photo.jpg"), 0);
        pid_t const child = writer.pid;
        ASSERT_GT(child, 0);
        ASSERT_FALSE(writer.temporary.empty());
        EXPECT_TRUE(QFile::exists(QString::fromStdString(writer.temporary)));
        ASSERT_EQ(::kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The process must die of the signal itself, not exit with a code, so that a parent or
        // shell sees the usual cause.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        // Both the temporary file and the toolkit's rewrite of it must be gone.
        EXPECT_EQ(Files(), QStringList{"photo.jpg"});
        EXPECT_EQ(Read(Path("photo.jpg")), "original");
    }
}

TEST_F(FileReplacementTest, AnIgnoredSignalLeavesTheSaveItsFileAndSigkillLeavesItToTheNextSave)
{
    Write(Path("photo.jpg"), "original");
    Writer const writer(Path("photo.jpg"), SIGHUP);
    pid_t const child = writer.pid;
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(child, SIGHUP), 0);
    ASSERT_TRUE(writer.Answers()) << "an ignored signal ends nothing";
    // The writer is still alive, so neither of its files counts as stale.
    EXPECT_EQ(files::RemoveStaleTemporaries(Path("photo.jpg"), "jpg"), 0);
    // The target, the temporary file and its rewrite.
    EXPECT_EQ(Files().size(), 3) << Files().join(' ').toStdString();
    // SIGKILL cannot be caught, so no cleanup can run and the files stay behind.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Reaped before the next removal, because the pid of a zombie still exists.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(Files().size(), 3) << "nothing runs in a killed process";
    EXPECT_EQ(files::RemoveStaleTemporaries(Path("photo.jpg"), "jpg"), 2);
    EXPECT_EQ(Files(), QStringList{"photo.jpg"});
}

} // namespace
