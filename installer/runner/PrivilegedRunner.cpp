/*
 * Reduces authorization statuses to a signed 16-bit form and runs single privileged operations,
 * obtaining the rights first.
 */
#include "installer/runner/PrivilegedRunner.h"

namespace installer
{

// 0x1159A keeps 0x159A, which is 5530; a low half of 0xFFFF becomes -1.
int ReduceAuthorizationStatus(std::int32_t status)
{
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(status) & 0xFFFFu));
}

bool AuthorizedPerform(PrivilegedRunner& runner, PrivilegedRequest const& request,
                       std::optional<TaskError>* error)
{
    QString reason;
    int status = runner.Authorize();
    if (status == 0)
        status = runner.Perform(request, &reason);
    if (error)
    {
        if (status == 0)
            error->reset();
        else
            *error = TaskError{status, reason, QString(), 0};
    }
    return status == 0;
}

} // namespace installer
