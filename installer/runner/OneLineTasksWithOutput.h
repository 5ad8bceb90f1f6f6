#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace installer
{

/// The error domain of every failure the tool runner reports.
inline constexpr char kToolRunnerErrorDomain[] = "com.apple.NSTask.OneLineTasksWithOutput";

/// The tool could not be started or read; `description` says why.
inline constexpr int kToolRunnerLaunchFailed = -1;
/// The tool wrote to its standard error; the text is in `standardError`.
inline constexpr int kToolRunnerWroteToStandardError = -2;
/// The tool ended with a non-zero status and wrote nothing to its standard error.
inline constexpr int kToolRunnerExitedWithError = -3;

/// A failure of one run. Privileged runs use `code` alone: the reduced authorization or
/// operation status (see PrivilegedRunner.h).
struct TaskError
{
    int code = 0;
    QString description;
    QString standardError;
    /// The tool's exit status when it ended by itself, else 0.
    int exitStatus = 0;
};

/// Collects what one unprivileged run of a tool writes. It serves exactly one run.
class TaskOutputReader : public QObject
{
    Q_OBJECT

public:
    TaskOutputReader(QString const& path, QStringList const& arguments);
    ~TaskOutputReader() override;

    /// Starts the tool and returns once it has ended. While it runs, the calling thread's event
    /// loop is served when there is one. False when the tool could not be started or did not end
    /// normally, with the reason in `reason`.
    bool launchTaskAndRunSynchronous(QString* reason);

    QByteArray const& standardOutputData() const { return standardOutput_; }
    QByteArray const& standardErrorData() const { return standardError_; }
    int exitStatus() const { return exitStatus_; }

private:
    void standardOutNotification();
    void standardErrorNotification();
    void terminatedNotification(int exitCode, QProcess::ExitStatus status);

    QProcess task_;
    QByteArray standardOutput_;
    QByteArray standardError_;
    bool taskComplete_ = false;
    bool crashed_ = false;
    int exitStatus_ = 0;
};

/// Runs a command-line tool as the user, with an argument list and no shell.
class OneLineTasksWithOutput
{
public:
    /// The tool's standard output as UTF-8 text; nothing when it could not be started (code -1).
    /// When `error` is given it is cleared on success and set when the tool wrote to its standard
    /// error (code -2, the output text is still returned) or ended with a non-zero status
    /// (code -3 with the status; -2 keeps the status too).
    static std::optional<QString> stringByLaunchingPath(QString const& path, QStringList const& arguments,
                                                        std::optional<TaskError>* error = nullptr);
};

} // namespace installer
