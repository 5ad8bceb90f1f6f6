#pragma once

#include "installer/runner/OneLineTasksWithOutput.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace installer
{

/// The user dismissed the question for administrator rights.
inline constexpr int kAuthorizationCanceled = 5530;
/// The rights were refused.
inline constexpr int kAuthorizationDenied = 5531;

/// An authorization status reduced to its low 16 bits read as a signed number, the form in which
/// callers compare it (the two refusals above are their reduced forms).
int ReduceAuthorizationStatus(std::int32_t status);

/// The fixed set of things done with administrator rights. No tool path ever crosses this line.
enum class PrivilegedOperation
{
    MakeFolder,      // `destination` with its missing parents, each given `mode`
    Copy,            // `source` (a file or a folder, links kept as links) to `destination`, replacing it
    Remove,          // `destination` with everything below it; absent counts as done
    SetOwnerAndMode, // `owner` ("user:group") and `mode` on `destination`, below it too when `recursive`;
                     // with `dataMode` set, files that no one may execute get that mode instead
    WriteFile,       // `contents` to `destination` with `mode`, replacing it
};

struct PrivilegedRequest
{
    PrivilegedOperation operation = PrivilegedOperation::MakeFolder;
    QString destination;
    QString source;
    QString owner;
    int mode = 0775;
    /// The mode of plain data files for SetOwnerAndMode; -1 gives every item `mode`.
    int dataMode = -1;
    bool recursive = false;
    QByteArray contents;
};

/// Performs the operations of one installation with administrator rights. The copy step obtains
/// the rights once when an installation starts, performs every operation through the same runner
/// and releases it when the installation ends.
class PrivilegedRunner
{
public:
    virtual ~PrivilegedRunner() = default;

    /// 0 once the rights are held (at once when they already are); kAuthorizationCanceled or
    /// kAuthorizationDenied otherwise, or another non-zero status when the privileged side could not be
    /// started.
    virtual int Authorize() = 0;
    /// 0 when the operation was done; otherwise the failure's status (an errno value, or the
    /// authorization's status when no rights are held), with the reason in `reason`.
    virtual int Perform(PrivilegedRequest const& request, QString* reason) = 0;
    /// Gives the rights up; the next Perform asks for them again.
    virtual void Release() = 0;
};

/// Performs one operation through `runner`, asking for the rights first when they are not held.
/// False on failure, with `error` (when given) set to the status as its code and the reason; on
/// success `error` is cleared.
bool AuthorizedPerform(PrivilegedRunner& runner, PrivilegedRequest const& request,
                       std::optional<TaskError>* error = nullptr);

} // namespace installer
