/*
 * Carries out one file request per call, with the roots that it may write below passed in each
 * time. PerformFileOperation first sends the destination through SafeDestination and then changes
 * only the canonical path it gets back. Errors from system calls and from std::filesystem both end
 * in Fail, which gives an errno value and a readable reason. Nothing is rolled back, so a copy, a
 * recursive change or a write that fails midway leaves its finished part in place.
 */
#include "installer/runner/FileOperations.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace installer
{

namespace fs = std::filesystem;

namespace
{

// The part of `path` below `folder`, compared component by component; nothing when outside.
std::optional<fs::path> Below(fs::path const& path, fs::path const& folder)
{
    // Whole components are compared, so "/opt/ab" does not count as below "/opt/a". "/opt/a/b/c"
    // below "/opt/a" gives "b/c", and a path equal to the folder gives an empty path, which
    // differs from nullopt.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    {
        if (f->empty())
            continue;
        if (p == path.end() || *p != *f)
            return std::nullopt;
    }
    fs::path rest;
    // A trailing slash shows up as an empty last component; appending it would leave a slash at
    // the end of `rest`.
    for (; p != path.end(); ++p)
        if (!p->empty())
            rest /= *p;
    return rest;
}

int Fail(int error, QString const& what, QString const& path, QString* reason)
{
    if (reason)
        *reason = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
    // Handing the error back lets a caller report and leave in one return statement.
    return error;
}

int FailWith(std::error_code const& ec, QString const& what, QString const& path, QString* reason)
{
    // Callers read 0 as success, so an error code with the value 0 is reported as EIO.
    return Fail(ec.value() != 0 ? ec.value() : EIO, what, path, reason);
}

bool ParseOwner(QString const& owner, uid_t* uid, gid_t* gid)
{
    // The form is "user:group" with both parts present. Both are looked up as names, not numbers,
    // and the outputs stay untouched on failure.
    QStringList const parts = owner.split(QLatin1Char(':'));
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        return false;
    passwd const* user = getpwnam(parts[0].toLocal8Bit().constData());
    group const* grp = getgrnam(parts[1].toLocal8Bit().constData());
    if (!user || !grp)
        return false;
    *uid = user->pw_uid;
    *gid = grp->gr_gid;
    return true;
}

int SetOwnerAndMode(fs::path const& path, uid_t uid, gid_t gid, int mode, int dataMode, QString* reason)
{
    QString const name = QString::fromStdString(path.string());
    // A plain file that no one may execute is data; folders and programs keep `mode`.
    struct stat status
    {
    };
    // The execute bits have to be read before chmod below changes them. With mode 0755 and
    // dataMode 0644, a file at 0600 gets 0644 and one at 0700 gets 0755; a negative dataMode
    // switches this off.
    if (dataMode >= 0 && lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        mode = dataMode;
    // The owner is set before the mode because Linux clears the set-user-ID and set-group-ID bits
    // of an executable when its owner changes.
    if (lchown(path.c_str(), uid, gid) != 0)
        return Fail(errno, QStringLiteral("Could not set the owner of"), name, reason);
    // A link has no mode of its own here; changing it would change its target.
    if (!fs::is_symlink(fs::symlink_status(path)) && chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
        return Fail(errno, QStringLiteral("Could not set the mode of"), name, reason);
    return 0;
}

} // namespace

std::optional<QString> SafeDestination(QString const& destination, QStringList const& allowedRoots,
                                       QString* reason)
{
    auto refuse = [&](QString const& why) -> std::optional<QString>
    {
        if (reason)
            *reason = QStringLiteral("Refused destination %1: %2").arg(destination, why);
        return std::nullopt;
    };
    fs::path const path(destination.toStdString());
    if (!path.is_absolute())
        return refuse(QStringLiteral("not an absolute path"));
    // Dots are refused before the roots are compared: "/opt/a/../b" begins with the root "/opt/a"
    // but leads to "/opt/b".
    for (fs::path const& component : path)
        if (component == "." || component == "..")
            return refuse(QStringLiteral("it names \".\" or \"..\""));
    for (QString const& rootText : allowedRoots)
    {
        fs::path const root = fs::path(rootText.toStdString()).lexically_normal();
        if (!root.is_absolute())
            continue;
        std::error_code ec;
        // weakly_canonical resolves links in the part that exists and accepts a missing rest, so a
        // root need not exist yet. A root that fails here is passed over, and with no usable root
        // the destination is refused.
        fs::path const canonicalRoot = fs::weakly_canonical(root, ec);
        if (ec)
            continue;
        // Both spellings of a root are accepted. If "/a" is a link to "/b", then "/a/x" and "/b/x"
        // both leave "x" and both come out as "/b/x".
        std::optional<fs::path> rest = Below(path, root);
        if (!rest)
            rest = Below(path, canonicalRoot);
        if (!rest)
            continue;
        // The walk starts below the canonical root, so links that lead to the root itself are not
        // refused. A link found further down ends the search at once, without trying later roots.
        fs::path walked = canonicalRoot;
        for (fs::path const& component : *rest)
        {
            walked /= component;
            fs::file_status const status = fs::symlink_status(walked, ec);
            if (ec || !fs::exists(status))
                break; // nothing below a missing component exists either
            if (fs::is_symlink(status))
                return refuse(
                    QStringLiteral("%1 is a symbolic link").arg(QString::fromStdString(walked.string())));
        }
        return QString::fromStdString((canonicalRoot / *rest).lexically_normal().string());
    }
    return refuse(QStringLiteral("outside the folders this installation may write to"));
}

int PerformFileOperation(PrivilegedRequest const& request, QStringList const& allowedRoots, QString* reason)
{
    std::optional<QString> const destination = SafeDestination(request.destination, allowedRoots, reason);
    if (!destination)
        return EPERM;
    fs::path const target(destination->toStdString());
    std::error_code ec;
    switch (request.operation)
    {
    case PrivilegedOperation::MakeFolder:
    {
        // Each missing level is made in turn so that it gets the mode asked for.
        fs::path made;
        // Levels that already exist keep their mode; only those made here get the requested one.
        for (fs::path const& component : target)
        {
            made /= component;
            if (fs::is_directory(fs::symlink_status(made)))
                continue;
            // Something else in the way (a file, a link that appeared meanwhile) is not made a folder.
            if (mkdir(made.c_str(), static_cast<mode_t>(request.mode)) != 0)
                return Fail(errno, QStringLiteral("Could not make the folder"), *destination, reason);
            // mkdir reduces the mode by the umask: 0775 under umask 022 would end as 0755 without
            // this call.
            if (chmod(made.c_str(), static_cast<mode_t>(request.mode)) != 0)
                return Fail(errno, QStringLiteral("Could not set the mode of"), *destination, reason);
        }
        return 0;
    }
    case PrivilegedOperation::Copy:
    {
        fs::path const source(request.source.toStdString());
        // A folder cannot be copied over a file, and a file copied onto a folder would land inside
        // it, so a target of the other kind is removed first.
        if (fs::is_directory(fs::symlink_status(target)) != fs::is_directory(fs::symlink_status(source)))
            fs::remove_all(target, ec);
        // Copying a folder onto an existing folder merges them: files that only the target has
        // remain.
        fs::copy(source, target,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                     fs::copy_options::overwrite_existing,
                 ec);
        return ec ? FailWith(ec, QStringLiteral("Could not copy %1 to").arg(request.source), *destination,
                             reason)
                  : 0;
    }
    case PrivilegedOperation::Remove:
        // A target that does not exist counts as removed, so repeating the request still gives 0.
        fs::remove_all(target, ec);
        return ec ? FailWith(ec, QStringLiteral("Could not remove"), *destination, reason) : 0;
    case PrivilegedOperation::SetOwnerAndMode:
    {
        uid_t uid = 0;
        gid_t gid = 0;
        // The owner is resolved before anything is touched, so an unknown name changes nothing.
        if (!ParseOwner(request.owner, &uid, &gid))
            return Fail(EINVAL, QStringLiteral("Unknown owner %1 for").arg(request.owner), *destination,
                        reason);
        if (int const status = SetOwnerAndMode(target, uid, gid, request.mode, request.dataMode, reason))
            return status;
        if (request.recursive && fs::is_directory(fs::symlink_status(target)))
        {
            // Links to folders are not entered. A folder gets its new mode before increment opens
            // it, so a process without root rights can go on only if that mode lets it read and
            // enter the folder.
            for (auto it = fs::recursive_directory_iterator(target, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (int const status =
                        SetOwnerAndMode(it->path(), uid, gid, request.mode, request.dataMode, reason))
                    return status;
            // The loop ends both after the last entry and on a listing error; `ec` tells the two
            // apart.
            if (ec)
                return FailWith(ec, QStringLiteral("Could not list"), *destination, reason);
        }
        return 0;
    }
    case PrivilegedOperation::WriteFile:
    {
        // O_NOFOLLOW makes open fail if the last component has become a link since the check.
        // O_TRUNC drops the old contents at once, before the new ones are written.
        int const fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(request.mode));
        if (fd < 0)
            return Fail(errno, QStringLiteral("Could not open"), *destination, reason);
        QByteArray const& bytes = request.contents;
        qsizetype written = 0;
        // write may take fewer bytes than offered: if 4 of 10 are taken, the next call offers the
        // remaining 6. Empty contents skip the loop and leave an empty file.
        while (written < bytes.size())
        {
            ssize_t const n =
                write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                // close may change errno, so the cause is saved first.
                int const error = errno;
                close(fd);
                return Fail(error, QStringLiteral("Could not write"), *destination, reason);
            }
            written += n;
        }
        // The mode given to open counts only for a new file and is cut by the umask, so it is set
        // again here. Both calls run before either result is tested, which closes the descriptor
        // even when fchmod fails.
        int const modeStatus = fchmod(fd, static_cast<mode_t>(request.mode)) == 0 ? 0 : errno;
        int const closeStatus = close(fd) == 0 ? 0 : errno;
        if (modeStatus != 0)
            return Fail(modeStatus, QStringLiteral("Could not set the mode of"), *destination, reason);
        if (closeStatus != 0)
            return Fail(closeStatus, QStringLiteral("Could not write"), *destination, reason);
        return 0;
    }
    }
    return Fail(EINVAL, QStringLiteral("Unknown operation for"), *destination, reason);
}

} // namespace installer
