#pragma once

#include "installer/runner/FileOperations.h"
#include "installer/runner/PrivilegedRunner.h"

#include <vector>

namespace installer
{

/// The privileged runner of the tests: it performs the operations with the test's own rights below
/// the allowed roots of a temporary folder and records them, and it can answer as a user who
/// dismisses or refuses the question for rights.
class FakePrivilegedRunner : public PrivilegedRunner
{
public:
    explicit FakePrivilegedRunner(QStringList allowedRoots) : allowedRoots_(std::move(allowedRoots)) {}

    /// What Authorize answers from now on (0, kAuthorizationCanceled, kAuthorizationDenied).
    void AnswerAuthorization(int status) { answer_ = status; }

    int Authorize() override
    {
        ++authorizations_;
        authorized_ = answer_ == 0;
        return answer_;
    }

    /// From now on every `operation` on a destination that ends in "/" `name` fails with
    /// `status`, as a tool that exits non-zero does (empty `name`: every such operation).
    void FailOperation(PrivilegedOperation operation, QString name, int status)
    {
        failures_.push_back({operation, std::move(name), status});
    }
    /// Copies to a destination that ends in "/" `name` answer done but write nothing, like a copy
    /// that never shows up.
    void DropCopiesNamed(QString name) { dropped_ << std::move(name); }

    int Perform(PrivilegedRequest const& request, QString* reason) override
    {
        if (!authorized_)
            return answer_ != 0 ? answer_ : kAuthorizationDenied;
        performed_.push_back(request);
        auto named = [&](QString const& name)
        { return name.isEmpty() || request.destination.endsWith(QLatin1Char('/') + name); };
        for (Failure const& failure : failures_)
            if (failure.operation == request.operation && named(failure.name))
            {
                *reason = QStringLiteral("planted failure on %1").arg(request.destination);
                return failure.status;
            }
        for (QString const& name : dropped_)
            if (request.operation == PrivilegedOperation::Copy && named(name))
                return 0;
        return PerformFileOperation(request, allowedRoots_, reason);
    }

    void Release() override { authorized_ = false; }

    std::vector<PrivilegedRequest> const& Performed() const { return performed_; }
    int Authorizations() const { return authorizations_; }

private:
    struct Failure
    {
        PrivilegedOperation operation;
        QString name;
        int status;
    };

    QStringList allowedRoots_;
    std::vector<Failure> failures_;
    QStringList dropped_;
    int answer_ = 0;
    bool authorized_ = false;
    int authorizations_ = 0;
    std::vector<PrivilegedRequest> performed_;
};

} // namespace installer
