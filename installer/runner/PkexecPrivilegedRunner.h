#pragma once

#include "installer/runner/PrivilegedRunner.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace installer
{

/// The real privileged runner: it starts the install helper once per installation through
/// pkexec, whose question the user answers, and hands it one operation at a time. pkexec's exit
/// 126 (question dismissed) arrives as kAuthorizationCanceled, 127 (not authorised) as
/// kAuthorizationDenied. A process that already runs as root starts the helper directly.
class PkexecPrivilegedRunner : public PrivilegedRunner
{
public:
    /// `launcher` is the program that gains the rights ("pkexec"; empty starts the helper as is).
    PkexecPrivilegedRunner(QString helperPath, QStringList allowedRoots,
                           QString launcher = DefaultLauncher());
    ~PkexecPrivilegedRunner() override;

    /// "pkexec", or nothing for a process that runs as root.
    static QString DefaultLauncher();
    /// The helper of the installation the running program belongs to (its libexec folder).
    static QString InstalledHelperPath();

    int Authorize() override;
    int Perform(PrivilegedRequest const& request, QString* reason) override;
    void Release() override;

private:
    bool ReadLine(QByteArray* line);

    QString helperPath_;
    QStringList allowedRoots_;
    QString launcher_;
    std::unique_ptr<QProcess> helper_;
};

} // namespace installer
