// The real privileged runner with its real helper, started through stand-in launchers that play
// pkexec's answers (no test runs pkexec).
#include "installer/runner/HelperProtocol.h"
#include "installer/runner/PkexecPrivilegedRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

#ifndef BRUSHFOLD_INSTALL_HELPER
#error "BRUSHFOLD_INSTALL_HELPER must name the built helper"
#endif

namespace installer
{
namespace
{

// Runs PkexecPrivilegedRunner against small shell scripts in pkexec's place and checks the request
// encoding on its own. The fixture supplies an empty allowed root, a script writer and a ready
// write request. Requests go through AuthorizedPerform, which obtains the rights first and turns a
// refusal or failure into a TaskError. One runner serves many requests until Release, after which
// a bare Perform is denied. The encoding test needs neither fixture nor process.
class PkexecRunnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary_.isValid());
        root_ = temporary_.filePath("root");
        ASSERT_TRUE(QDir().mkpath(root_));
    }

    // A launcher script standing for pkexec: `body` runs with the helper and its arguments.
    QString Launcher(QString const& name, QByteArray const& body)
    {
        QString const path = temporary_.filePath(name);
        QFile file(path);
        // WriteOnly truncates, so a later case that uses the same name replaces the earlier script
        // instead of adding to it.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        // Closing flushes QFile's buffer; the script must be complete on disk before a runner
        // starts it.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Only builds the request; nothing touches the disk until a runner performs it.
    PrivilegedRequest Write(QString const& destination)
    {
        PrivilegedRequest request;
        request.operation = PrivilegedOperation::WriteFile;
        request.destination = destination;
        // The length is given because the literal holds a null: 6 bytes up to the newline, 1 null
        // and 11 for the rest make 18. Without it the array would end after 6.
        request.contents = QByteArray("bytes\n\0with a null", 18);
        request.mode = 0664;
        return request;
    }

    QTemporaryDir temporary_;
    QString root_;
};

TEST_F(PkexecRunnerTest, LauncherExitStatusesArriveAsAuthorizationStatuses)
{
    struct Case
    {
        char const* body;
        int status;
    };
    // 126 and 127 become the two authorization statuses, and another non-zero status such as 5
    // passes through unchanged. A launcher that exits 0 without running the helper has granted
    // nothing, so it must still be an error, ENOEXEC.
    for (Case const& c : {Case{"exit 126", kAuthorizationCanceled}, Case{"exit 127", kAuthorizationDenied},
                          Case{"exit 5", 5}, Case{"exit 0", ENOEXEC}})
    {
        SCOPED_TRACE(c.body);
        PkexecPrivilegedRunner runner(BRUSHFOLD_INSTALL_HELPER, {root_}, Launcher("launcher", c.body));
        std::optional<TaskError> error;
        EXPECT_FALSE(AuthorizedPerform(runner, Write(root_ + "/file"), &error));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, c.status);
        EXPECT_FALSE(QFileInfo::exists(root_ + "/file"));
    }
    PkexecPrivilegedRunner missing(BRUSHFOLD_INSTALL_HELPER, {root_},
                                   temporary_.filePath("no-such-launcher"));
    // A launcher that cannot be started must not look like granted rights; which status it gives
    // is left open.
    EXPECT_NE(missing.Authorize(), 0);
}

TEST_F(PkexecRunnerTest, OneHelperPerformsTheOperationsOfAnInstallation)
{
    // The launcher counts its starts: the rights are asked for once per installation.
    QString const starts = temporary_.filePath("starts");
    // exec replaces the shell with the helper, which keeps the script's process and open streams,
    // so the runner ends up talking to the helper itself.
    PkexecPrivilegedRunner runner(
        BRUSHFOLD_INSTALL_HELPER, {root_},
        Launcher("launcher", "echo started >> '" + starts.toUtf8() + "'\nexec \"$@\""));
    ASSERT_EQ(runner.Authorize(), 0);
    PrivilegedRequest folder;
    folder.operation = PrivilegedOperation::MakeFolder;
    folder.destination = root_ + "/share/brushfold4";
    std::optional<TaskError> error;
    EXPECT_TRUE(AuthorizedPerform(runner, folder, &error));
    // The folder request has to come first: a write does not make missing parents, as the ENOENT
    // case below shows.
    EXPECT_TRUE(AuthorizedPerform(runner, Write(root_ + "/share/brushfold4/file"), &error));
    QFile written(root_ + "/share/brushfold4/file");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("bytes\n\0with a null", 18));

    // The helper's refusals and failures come back with their status and reason.
    EXPECT_FALSE(AuthorizedPerform(runner, Write(temporary_.filePath("outside")), &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, EPERM);
    EXPECT_TRUE(error->description.startsWith("Refused destination")) << error->description.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temporary_.filePath("outside")));
    EXPECT_FALSE(AuthorizedPerform(runner, Write(root_ + "/missing-folder/file"), &error));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, ENOENT);

    runner.Release();
    QFile startLog(starts);
    ASSERT_TRUE(startLog.open(QIODevice::ReadOnly));
    // The explicit Authorize and four AuthorizedPerform calls together left one line, so a single
    // launcher served them all.
    EXPECT_EQ(startLog.readAll(), QByteArray("started\n"));
    // Released rights are asked for again, and nothing is performed without them.
    QString reason;
    // Perform is called directly because AuthorizedPerform would ask for the rights again and
    // start another helper.
    EXPECT_EQ(runner.Perform(Write(root_ + "/late"), &reason), kAuthorizationDenied);
    EXPECT_FALSE(QFileInfo::exists(root_ + "/late"));
}

TEST(HelperProtocol, RequestsSurviveTheLineAndBadLinesAreRefused)
{
    PrivilegedRequest request;
    request.operation = PrivilegedOperation::SetOwnerAndMode;
    // The newline and quotes in the path need escaping to stay inside one line of JSON.
    request.destination = "/opt/quillmoor/a\nb \"c\"";
    request.source = "/src";
    request.owner = "user:admin";
    request.mode = 0750;
    request.dataMode = 0640;
    request.recursive = true;
    // A null, a newline and a byte that is not valid UTF-8: contents must be carried as bytes, not
    // as text.
    request.contents = QByteArray("\0\n\xff", 3);
    QByteArray const line = EncodeHelperRequest(request);
    // Path and contents each hold a newline, yet the encoded request may have only one, or a
    // reader going line by line would cut it apart.
    EXPECT_EQ(line.count('\n'), 1);
    std::optional<PrivilegedRequest> const back = DecodeHelperRequest(line);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->operation, request.operation);
    EXPECT_EQ(back->destination, request.destination);
    EXPECT_EQ(back->source, request.source);
    EXPECT_EQ(back->owner, request.owner);
    EXPECT_EQ(back->mode, request.mode);
    EXPECT_EQ(back->dataMode, request.dataMode);
    EXPECT_EQ(back->recursive, request.recursive);
    // Without a data mode every item gets the one mode.
    request.dataMode = -1;
    // -1 means no data mode and must come back as -1, not as a mode of 0 or a missing request.
    EXPECT_EQ(DecodeHelperRequest(EncodeHelperRequest(request))->dataMode, -1);
    EXPECT_EQ(back->contents, request.contents);
    // In order: no JSON at all, an operation outside the known set, and a removal that names no
    // destination. Each must give no request rather than a half-filled one.
    for (QByteArray const& bad :
         {QByteArray("not json"), QByteArray(R"({"operation":"run","destination":"/x","mode":0})"),
          QByteArray(R"({"operation":"remove","mode":0})")})
        EXPECT_FALSE(DecodeHelperRequest(bad).has_value()) << bad.constData();
}

} // namespace
} // namespace installer
