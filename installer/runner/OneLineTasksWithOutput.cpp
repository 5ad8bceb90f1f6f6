/*
 * Runs a command-line tool to its end and turns the outcome into text or a TaskError.
 * stringByLaunchingPath builds one TaskOutputReader per run; the signals of its QProcess fill the
 * output buffers and the end state, which are read after launchTaskAndRunSynchronous returns. The
 * wait is a nested event loop on the application's thread and a plain blocking wait elsewhere, and
 * both deliver the same signals.
 */
#include "installer/runner/OneLineTasksWithOutput.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace installer
{

TaskOutputReader::TaskOutputReader(QString const& path, QStringList const& arguments)
{
    task_.setProgram(path);
    task_.setArguments(arguments);
    task_.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that reads its input sees end of file at once instead of waiting for a user.
    task_.setStandardInputFile(QProcess::nullDevice());
    connect(&task_, &QProcess::readyReadStandardOutput, this, &TaskOutputReader::standardOutNotification);
    connect(&task_, &QProcess::readyReadStandardError, this, &TaskOutputReader::standardErrorNotification);
    connect(&task_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &TaskOutputReader::terminatedNotification);
}

TaskOutputReader::~TaskOutputReader()
{
    // A reader given up on while its tool still runs must not leave the tool behind.
    if (task_.state() != QProcess::NotRunning)
    {
        task_.kill();
        // kill() only requests the end; this wait lets the last signals run while the buffers
        // still exist.
        task_.waitForFinished(-1);
    }
}

bool TaskOutputReader::launchTaskAndRunSynchronous(QString* reason)
{
    task_.start(QIODevice::ReadOnly);
    if (!task_.waitForStarted(-1))
    {
        if (reason)
            *reason = task_.errorString();
        return false;
    }
    bool const loopAvailable = QCoreApplication::instance() != nullptr &&
                               QThread::currentThread() == QCoreApplication::instance()->thread();
    if (loopAvailable)
    {
        // Serve the caller's timers and sockets meanwhile, as a window would need.
        QEventLoop loop;
        connect(&task_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
        // The process may have finished already, and its signal would not come again to quit the
        // loop.
        if (!taskComplete_)
            loop.exec();
    }
    else
    {
        // waitForFinished emits the process's signals itself, so the buffers and the end state are
        // filled without an event loop.
        task_.waitForFinished(-1);
    }
    if (crashed_)
    {
        if (reason)
            *reason = QStringLiteral("%1 ended abnormally: %2").arg(task_.program(), task_.errorString());
        return false;
    }
    return true;
}

void TaskOutputReader::standardOutNotification()
{
    standardOutput_.append(task_.readAllStandardOutput());
}

void TaskOutputReader::standardErrorNotification()
{
    standardError_.append(task_.readAllStandardError());
}

void TaskOutputReader::terminatedNotification(int exitCode, QProcess::ExitStatus status)
{
    // Whatever the tool wrote before it ended is in the pipes still.
    standardOutNotification();
    standardErrorNotification();
    crashed_ = status == QProcess::CrashExit;
    // The exit code means nothing after a crash, so 0 is stored.
    exitStatus_ = crashed_ ? 0 : exitCode;
    taskComplete_ = true;
}

std::optional<QString> OneLineTasksWithOutput::stringByLaunchingPath(QString const& path,
                                                                     QStringList const& arguments,
                                                                     std::optional<TaskError>* error)
{
    TaskOutputReader reader(path, arguments);
    QString reason;
    if (!reader.launchTaskAndRunSynchronous(&reason))
    {
        if (error)
            *error = TaskError{kToolRunnerLaunchFailed, reason, QString(), 0};
        return std::nullopt;
    }
    QString const output = QString::fromUtf8(reader.standardOutputData());
    QString const standardError = QString::fromUtf8(reader.standardErrorData());
    if (error)
    {
        error->reset();
        // Standard error outranks the exit status: status 3 with a message gives code -2, status 3
        // in silence gives -3, and both carry exitStatus 3. Even status 0 gives -2 when something
        // was written there.
        if (!standardError.isEmpty())
        {
            *error =
                TaskError{kToolRunnerWroteToStandardError, standardError, standardError, reader.exitStatus()};
        }
        else if (reader.exitStatus() != 0)
        {
            *error = TaskError{kToolRunnerExitedWithError,
                               QStringLiteral("%1 exited with status %2").arg(path).arg(reader.exitStatus()),
                               QString(), reader.exitStatus()};
        }
    }
    return output;
}

} // namespace installer
