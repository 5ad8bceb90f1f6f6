/*
 * Keeps one helper process alive and speaks a line protocol with it over its standard input and
 * output. Authorize starts the helper and waits for its ready line, Perform sends one request and
 * blocks for one status line, and Release closes the input and drops the process. Perform never
 * starts the helper itself, so Authorize has to succeed first.
 */
#include "installer/runner/PkexecPrivilegedRunner.h"

#include "installer/runner/HelperProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <unistd.h>

namespace installer
{

namespace
{

// pkexec's own exit statuses for a question the user dismissed and for refused rights.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

} // namespace

PkexecPrivilegedRunner::PkexecPrivilegedRunner(QString helperPath, QStringList allowedRoots, QString launcher)
    : helperPath_(std::move(helperPath)), allowedRoots_(std::move(allowedRoots)),
      launcher_(std::move(launcher))
{
}

PkexecPrivilegedRunner::~PkexecPrivilegedRunner()
{
    // A virtual call in a destructor resolves to this class's own Release.
    Release();
}

QString PkexecPrivilegedRunner::DefaultLauncher()
{
    return geteuid() == 0 ? QString() : QStringLiteral("pkexec");
}

QString PkexecPrivilegedRunner::InstalledHelperPath()
{
    // bin/ and libexec/ share the installation's prefix, wherever that was put.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../libexec/brushfold4/brushfold4-install-helper"));
}

bool PkexecPrivilegedRunner::ReadLine(QByteArray* line)
{
    // The user may take long over the question: wait as long as the helper lives.
    while (!helper_->canReadLine())
    {
        if (helper_->state() == QProcess::NotRunning || !helper_->waitForReadyRead(-1))
        {
            // The last line may arrive together with the helper's end, so the buffer is checked
            // again before giving up.
            if (!helper_->canReadLine())
                return false;
        }
    }
    *line = helper_->readLine();
    return true;
}

int PkexecPrivilegedRunner::Authorize()
{
    // A running helper means the rights are held, so no second question is put to the user.
    if (helper_ && helper_->state() == QProcess::Running)
        return 0;
    helper_ = std::make_unique<QProcess>();
    // The helper's error text goes to this process's own standard error and cannot mix with
    // protocol lines.
    helper_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments;
    for (QString const& root : allowedRoots_)
        arguments << QStringLiteral("--root") << root;
    if (launcher_.isEmpty())
    {
        helper_->start(helperPath_, arguments);
    }
    else
    {
        // The launcher takes the helper as its first argument: pkexec, helper path, --root, first
        // root, and so on.
        arguments.prepend(helperPath_);
        helper_->start(launcher_, arguments);
    }
    QByteArray line;
    if (helper_->waitForStarted(-1) && ReadLine(&line) && line.trimmed() == kHelperReady)
        return 0;
    helper_->waitForFinished(-1);
    // ENOEXEC covers a helper that did not start, crashed, or exited with 0 before the ready line,
    // so failure is never reported as 0. Exit 126 becomes 5530, 127 becomes 5531, and 3 stays 3.
    int status = ENOEXEC;
    if (helper_->exitStatus() == QProcess::NormalExit && helper_->error() != QProcess::FailedToStart)
    {
        int const exitCode = helper_->exitCode();
        status = exitCode == kPkexecDismissed       ? kAuthorizationCanceled
                 : exitCode == kPkexecNotAuthorised ? kAuthorizationDenied
                 : exitCode != 0                    ? exitCode
                                                    : ENOEXEC;
    }
    helper_.reset();
    return status;
}

int PkexecPrivilegedRunner::Perform(PrivilegedRequest const& request, QString* reason)
{
    if (!helper_ || helper_->state() != QProcess::Running)
    {
        if (reason)
            *reason = QStringLiteral("The installation holds no administrator rights");
        return kAuthorizationDenied;
    }
    helper_->write(EncodeHelperRequest(request));
    QByteArray line;
    int status = EPIPE;
    QString said;
    if (!ReadLine(&line) || !DecodeHelperStatus(line, &status, &said))
    {
        if (reason)
            *reason = QStringLiteral("The install helper ended unexpectedly");
        // Without a readable answer, later answers could no longer be matched to their requests,
        // so the helper is given up.
        Release();
        return EPIPE;
    }
    if (reason)
        *reason = said;
    return status;
}

void PkexecPrivilegedRunner::Release()
{
    if (!helper_)
        return;
    helper_->closeWriteChannel();
    if (!helper_->waitForFinished(30000))
    {
        helper_->kill();
        helper_->waitForFinished(-1);
    }
    helper_.reset();
}

} // namespace installer
