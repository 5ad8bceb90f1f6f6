#pragma once

#include <stdexcept>
#include <string>
#include <vector>

struct stat;

// Replacing a file without ever losing it: the new content is written completely into a hidden
// temporary file beside the target, stored on the disk, and only then renamed over the target.
// Until that rename the target stays as it was, whatever fails or whoever ends the process.

namespace platform::files
{

/// The steps of a save, in order, for telling which of them failed.
enum class SaveStep
{
    Create, ///< the temporary file beside the target
    Pixels, ///< the image data
    Exif,   ///< the EXIF fields
    Icc,    ///< the colour profile
    Flush,  ///< the last buffered bytes and the close of the encoder's file
    Xmp,    ///< the update of the XMP metadata
    Sync,   ///< the new file's data reaching the disk
    Rename  ///< the new file taking the target's place
};

/// A failed step of a save; error is the system's errno value, 0 when the failure had none.
class SaveError : public std::runtime_error
{
public:
    SaveError(SaveStep step, int error, std::string const& detail)
        : std::runtime_error(detail), step_(step), error_(error)
    {
    }
    SaveStep step() const { return step_; }
    int error() const { return error_; }

private:
    SaveStep step_;
    int error_;
};

/// Test seam: every later operation of step fails with the errno value error as the system would
/// report it; 0 turns it off again. One step at a time.
void SetSaveStepFailureForTesting(SaveStep step, int error);
/// Test seam: waits up to seconds until every replaced original a commit let go of on a thread of
/// its own is closed; false when some still are not.
bool WaitForReplacedFilesLetGoForTesting(int seconds);
/// The errno value an injected failure gives for step; 0 when there is none.
int InjectedSaveFailure(SaveStep step);

/// True when the file's mode bits say the user protected it against writing: none of them lets
/// this process write it. For the superuser, whom the system lets write anything, that means no
/// write bit at all, so a file made read-only by its owner is refused by everybody.
bool IsWriteProtected(struct stat const& info);

/// One replacement of target. The constructor removes the temporary files that dead writers left
/// beside the target, then creates an empty temporary file ".<name>-<pid>-XXXXXX.<suffix>" there
/// (name: the target's file name; pid: this process), which SIGTERM, SIGINT and SIGHUP remove
/// before the process ends. The destructor removes the temporary file unless Commit succeeded.
/// Throws SaveError (step Create) when the folder refuses the file.
class FileReplacement
{
public:
    FileReplacement(std::string target, std::string const& suffix);
    ~FileReplacement();
    FileReplacement(FileReplacement const&) = delete;
    FileReplacement& operator=(FileReplacement const&) = delete;

    std::string const& TemporaryPath() const { return temporary_; }

    /// Gives the temporary file the target's owner, group and mode (a new target gets the
    /// creation mask's mode), stores it on the disk, renames it over the target and stores the
    /// folder's entry. Returns one line for each part of the ownership or mode that could not
    /// be kept; throws SaveError (step Sync or Rename), and the target is untouched then.
    std::vector<std::string> Commit();

private:
    std::string target_;
    std::string temporary_;
    int slot_ = -1;
    bool committed_ = false;
};

/// Removes the temporary files of target that writers which no longer run left beside it (a
/// writer killed by SIGKILL cannot remove its own). A live writer's file is never touched, nor
/// one of this process. Returns the number removed.
int RemoveStaleTemporaries(std::string const& target, std::string const& suffix);

} // namespace platform::files
