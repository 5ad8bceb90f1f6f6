// The privileged runner layer: reduced statuses, refusals of the rights, the fixed operations and
// the destinations they refuse, on the tests' fake under a temporary root.
#include "installer/runner/FileOperations.h"
#include "installer/runner/PrivilegedRunner.h"
#include "tests/installer/FakePrivilegedRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace installer
{
namespace
{

// Sends requests through AuthorizedPerform to a fake runner that gives a chosen answer about the
// rights and then works on real files in a temporary folder. Each test looks at both sides of a
// request: the TaskError that comes back, and the files and modes left on disk, read with the two
// helpers here. The helpers return a marker value instead of failing, so a missing file shows up
// as a plain mismatch. Status reduction and destination checking are also tested by direct calls.
int ModeOf(QString const& path)
{
    struct stat info
    {
    };
    // lstat describes a link itself, not its target. The mask keeps the permission, set-id and
    // sticky bits and drops the file type.
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? static_cast<int>(info.st_mode & 07777)
                                                                  : -1;
}

// The marker text keeps an unreadable file apart from an empty one.
QByteArray Read(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(PrivilegedStatus, IsReducedToItsLowSixteenBitsSigned)
{
    struct Case
    {
        std::int32_t status;
        int reduced;
    };
    // -60006 + 65536 = 5530 and -60005 + 65536 = 5531, both below 32768 and so positive. 0x10001
    // loses its high bit and leaves 1, while 0x8000 has the sign bit set and becomes -32768.
    for (Case const c : {Case{-60006, kAuthorizationCanceled}, Case{-60005, kAuthorizationDenied}, Case{0, 0},
                         Case{1, 1}, Case{-1, -1}, Case{0x10001, 1}, Case{0x8000, -32768}})
        EXPECT_EQ(ReduceAuthorizationStatus(c.status), c.reduced) << c.status;
}

class PrivilegedRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary_.isValid());
        // The root stands for the install root; "outside" for every place it must not reach.
        root_ = temporary_.filePath("root");
        // A sibling of the root, so that "root/../outside" really leads here and a missed refusal
        // would change a file that the test can see.
        outside_ = temporary_.filePath("outside");
        ASSERT_TRUE(QDir().mkpath(root_));
        ASSERT_TRUE(QDir().mkpath(outside_));
    }

    PrivilegedRequest Write(QString const& destination, QByteArray const& contents, int mode = 0664)
    {
        PrivilegedRequest request;
        request.operation = PrivilegedOperation::WriteFile;
        request.destination = destination;
        request.contents = contents;
        request.mode = mode;
        return request;
    }

    QTemporaryDir temporary_;
    QString root_;
    QString outside_;
};

TEST_F(PrivilegedRunnerTest, RefusedRightsArriveAsTheirStatusAndNothingIsDone)
{
    for (int const answer : {kAuthorizationCanceled, kAuthorizationDenied})
    {
        SCOPED_TRACE(answer);
        // A new runner for each answer, so that the record of performed requests starts empty.
        FakePrivilegedRunner runner({root_});
        runner.AnswerAuthorization(answer);
        std::optional<TaskError> error;
        EXPECT_FALSE(AuthorizedPerform(runner, Write(root_ + "/file", "x"), &error));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, answer);
        // The refusal must stop the request before the runner carries it out, not just be reported
        // afterwards.
        EXPECT_TRUE(runner.Performed().empty());
        EXPECT_FALSE(QFileInfo::exists(root_ + "/file"));
    }
}

TEST_F(PrivilegedRunnerTest, PerformsEveryOperationOfTheFixedSet)
{
    FakePrivilegedRunner runner({root_});
    // Starts with an old error to show that a success clears it; a caller may test the error
    // alone.
    std::optional<TaskError> error = TaskError{1, "stale", {}, 0};
    auto perform = [&](PrivilegedRequest const& request)
    {
        bool const done = AuthorizedPerform(runner, request, &error);
        EXPECT_TRUE(done) << (error ? error->description.toStdString() : std::string());
        EXPECT_FALSE(error.has_value());
    };

    PrivilegedRequest folder;
    folder.operation = PrivilegedOperation::MakeFolder;
    // None of the three levels exists yet, so one request has to make them all.
    folder.destination = root_ + "/share/brushfold4/deep";
    folder.mode = 0775;
    perform(folder);
    // Every level made gets the mode, whatever the umask.
    EXPECT_EQ(ModeOf(root_ + "/share"), 0775);
    // With a umask of 022, a plain mkdir asking for 0775 would leave 0755, so the mode has to be
    // set after creation.
    EXPECT_EQ(ModeOf(root_ + "/share/brushfold4/deep"), 0775);

    perform(Write(root_ + "/share/brushfold4/Brushfold 4 Installer.log", "line\n", 0644));
    EXPECT_EQ(Read(root_ + "/share/brushfold4/Brushfold 4 Installer.log"), QByteArray("line\n"));
    EXPECT_EQ(ModeOf(root_ + "/share/brushfold4/Brushfold 4 Installer.log"), 0644);
    // A second write replaces the first.
    perform(Write(root_ + "/share/brushfold4/Brushfold 4 Installer.log", "two\n", 0644));
    // The new text is one byte shorter than the old: without truncation the last byte of "line\n"
    // would remain and give "two\n\n".
    EXPECT_EQ(Read(root_ + "/share/brushfold4/Brushfold 4 Installer.log"), QByteArray("two\n"));

    // A source tree with a link in it: the link is copied as a link.
    QString const source = temporary_.filePath("source");
    ASSERT_TRUE(QDir().mkpath(source + "/sub"));
    QFile sourceFile(source + "/sub/a.txt");
    ASSERT_TRUE(sourceFile.open(QIODevice::WriteOnly));
    sourceFile.write("a");
    sourceFile.close();
    // The target is relative to the link's folder, so a faithful copy points into the copied tree.
    ASSERT_TRUE(QFile::link("sub/a.txt", source + "/link"));
    PrivilegedRequest copy;
    copy.operation = PrivilegedOperation::Copy;
    copy.source = source;
    copy.destination = root_ + "/share/brushfold4/copied";
    perform(copy);
    EXPECT_EQ(Read(root_ + "/share/brushfold4/copied/sub/a.txt"), QByteArray("a"));
    // symLinkTarget returns an absolute path. Had the copy rewritten the link to the source's
    // absolute path, this would name a file below the source instead.
    EXPECT_EQ(QFileInfo(root_ + "/share/brushfold4/copied/link").symLinkTarget(),
              QFileInfo(root_ + "/share/brushfold4/copied/sub/a.txt").absoluteFilePath());

    PrivilegedRequest owner;
    owner.operation = PrivilegedOperation::SetOwnerAndMode;
    owner.destination = root_ + "/share/brushfold4/copied";
    // The test's own user and group: giving a file to its present owner needs no special rights,
    // so this also works for an ordinary user.
    owner.owner = QString::fromLocal8Bit(getpwuid(getuid())->pw_name) + ":" +
                  QString::fromLocal8Bit(getgrgid(getgid())->gr_name);
    owner.mode = 0750;
    owner.recursive = true;
    perform(owner);
    EXPECT_EQ(ModeOf(root_ + "/share/brushfold4/copied"), 0750);
    // No data mode was set, so the plain file receives 0750 just like the folder above it.
    EXPECT_EQ(ModeOf(root_ + "/share/brushfold4/copied/sub/a.txt"), 0750);
    // With a data mode, plain files that no one executes get it; folders and programs keep the mode.
    ASSERT_EQ(chmod(QFile::encodeName(root_ + "/share/brushfold4/copied/sub/a.txt").constData(), 0700), 0);
    // Written with the default 0664, which has no execute bit, so this file counts as data in the
    // next request.
    perform(Write(root_ + "/share/brushfold4/copied/data.txt", "d"));
    owner.mode = 0755;
    owner.dataMode = 0644;
    // Traced: both folders get 0755, a.txt at 0700 also gets 0755 because its owner may execute
    // it, and data.txt at 0664 gets the data mode 0644.
    perform(owner);
    EXPECT_EQ(ModeOf(root_ + "/share/brushfold4/copied"), 0755);
    EXPECT_EQ(ModeOf(root_ + "/share/brushfold4/copied/sub"), 0755);
    EXPECT_EQ(ModeOf(root_ + "/share/brushfold4/copied/sub/a.txt"), 0755);
    EXPECT_EQ(ModeOf(root_ + "/share/brushfold4/copied/data.txt"), 0644);

    PrivilegedRequest remove;
    remove.operation = PrivilegedOperation::Remove;
    remove.destination = root_ + "/share/brushfold4/copied";
    // The folder is not empty, so the removal has to take the whole tree.
    perform(remove);
    EXPECT_FALSE(QFileInfo::exists(root_ + "/share/brushfold4/copied"));
    perform(remove); // absent counts as done
    // One folder, three writes, one copy, two owner changes and two removals make nine; the
    // removal that found nothing is counted too.
    EXPECT_EQ(runner.Performed().size(), 9u);
}

TEST_F(PrivilegedRunnerTest, FailuresCarryTheirStatusAndReason)
{
    FakePrivilegedRunner runner({root_});
    PrivilegedRequest owner;
    owner.operation = PrivilegedOperation::SetOwnerAndMode;
    owner.destination = root_;
    owner.owner = "no-such-user-here:no-such-group-here";
    std::optional<TaskError> error;
    EXPECT_FALSE(AuthorizedPerform(runner, owner, &error));
    ASSERT_TRUE(error.has_value());
    // The root itself is an allowed destination, so the error comes from the unknown names:
    // EINVAL, not the EPERM of a refused destination.
    EXPECT_EQ(error->code, EINVAL);

    // A file where a folder is asked for stays a file.
    ASSERT_TRUE(AuthorizedPerform(runner, Write(root_ + "/plain", "p")));
    PrivilegedRequest folder;
    folder.operation = PrivilegedOperation::MakeFolder;
    // A folder below a plain file can only be made by replacing the file, which must not happen.
    folder.destination = root_ + "/plain/below";
    EXPECT_FALSE(AuthorizedPerform(runner, folder, &error));
    ASSERT_TRUE(error.has_value());
    // The exact status is left open; it must only be non-zero and come with a reason.
    EXPECT_NE(error->code, 0);
    EXPECT_FALSE(error->description.isEmpty());
    EXPECT_EQ(Read(root_ + "/plain"), QByteArray("p"));
}

TEST_F(PrivilegedRunnerTest, RefusesDestinationsOutsideTheRootsOrThroughALink)
{
    // Planted: a folder link and a file link inside the root, both pointing outside it.
    ASSERT_TRUE(QFile::link(outside_, root_ + "/escape"));
    QFile target(outside_ + "/victim");
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("original");
    // Flushes the text to disk, so that the later comparison sees what the refused writes left
    // behind.
    target.close();
    ASSERT_TRUE(QFile::link(outside_ + "/victim", root_ + "/victim-link"));

    FakePrivilegedRunner runner({root_});
    // In order: an existing and a new file through the folder link, the file link itself, two
    // climbs with "..", an outside path, a relative path and the root's own parent. In the fifth,
    // "sub" does not exist, so a check that relies on resolving existing folders must still notice
    // the climb.
    for (QString const& destination :
         {root_ + "/escape/victim", root_ + "/escape/new", root_ + "/victim-link",
          root_ + "/../outside/victim", root_ + "/sub/../../outside/new", outside_ + "/new",
          QString("relative/file"), temporary_.path()})
    {
        SCOPED_TRACE(destination.toStdString());
        // Declared inside the loop, so an error left by one destination cannot satisfy the checks
        // for the next.
        std::optional<TaskError> error;
        EXPECT_FALSE(AuthorizedPerform(runner, Write(destination, "overwritten"), &error));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, EPERM);
        EXPECT_TRUE(error->description.startsWith("Refused destination")) << error->description.toStdString();
    }
    // An error alone would not prove that nothing was written first, so the target's bytes are
    // compared too.
    EXPECT_EQ(Read(outside_ + "/victim"), QByteArray("original"));
    EXPECT_FALSE(QFileInfo::exists(outside_ + "/new"));

    // A root reached through a link of its own is trusted as given, and the result is canonical.
    ASSERT_TRUE(QFile::link(root_, temporary_.filePath("root-alias")));
    QString reason;
    // The doubled slash and the missing "share" folder are deliberate: the path is tidied, and its
    // last parts need not exist yet.
    std::optional<QString> const safe = SafeDestination(temporary_.filePath("root-alias") + "//share/x",
                                                        {temporary_.filePath("root-alias")}, &reason);
    ASSERT_TRUE(safe.has_value()) << reason.toStdString();
    // The root is made canonical here too, since the temporary folder may itself lie behind a
    // link.
    EXPECT_EQ(*safe, QFileInfo(root_).canonicalFilePath() + "/share/x");
}

} // namespace
} // namespace installer
