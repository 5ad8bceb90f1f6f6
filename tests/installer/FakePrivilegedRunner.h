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

    int Perform(PrivilegedRequest const& request, QString* reason) override
    {
        if (!authorized_)
            return answer_ != 0 ? answer_ : kAuthorizationDenied;
        performed_.push_back(request);
        return PerformFileOperation(request, allowedRoots_, reason);
    }

    void Release() override { authorized_ = false; }

    std::vector<PrivilegedRequest> const& Performed() const { return performed_; }
    int Authorizations() const { return authorizations_; }

private:
    QStringList allowedRoots_;
    int answer_ = 0;
    bool authorized_ = false;
    int authorizations_ = 0;
    std::vector<PrivilegedRequest> performed_;
};

} // namespace installer
