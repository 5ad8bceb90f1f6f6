#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class IHostAdapter;
class QFileInfo;

// How image files and run instructions reach the program from outside: the command line, the
// file list a photo-library application leaves in the temporary folder, folders (which stand for
// the JPEG files in them and their subfolders) and the desktop's file-open events. The
// application object's members forward here with its argument list, host adapter, clock and
// message boxes.

/// Shows one critical message to the user (the application titles it with the product name).
using MessageSink = std::function<void(QString const& text)>;

/// What the command line asks for.
struct CommandLineRequest
{
    QStringList files;
    QStringList settings;
    bool showUI = true;
    bool serverMode = false;
    QString sessionId;
    int clientPid = 0;
};

/// Where and when the hand-over file list is looked for.
struct HandOverContext
{
    /// The value of TMPDIR as the environment gives it (null when unset).
    QByteArray tmpDir;
    QDateTime now;
};

/// HandOverContext of this process: TMPDIR and the current time.
HandOverContext CurrentHandOverContext();

/// The path of the hand-over list: TMPDIR followed directly by the list's relative path.
QString HandOverListPath(QByteArray const& tmpDir);

/// When a file was created: its birth time, or where the file system keeps none, the time its
/// status last changed.
QDateTime FileCreationTime(QFileInfo const& info);

/// Appends the paths of the hand-over list to files when the list was created at most 9 seconds
/// from now (either way). The list is read only from an absolute TMPDIR whose folders are the
/// user's own and writable by nobody else, and only when the list file is the user's too: a list
/// planted by someone else could name another user's files, which the external-editor mode then
/// overwrites. Anything else leaves files as they were. True when the list was read.
bool ReadHandOverList(HandOverContext const& context, QStringList& files);

/// Parses arguments (the program path first). With the program path alone, only the hand-over
/// list is read. Otherwise every argument is an option or a file or folder path: a missing path,
/// an empty "-server:" or a non-numeric "-clientpid:" refuses the command line (false, no
/// message), as does a count of two or more settings that differs from the count of files. Files
/// of unsupported formats are named in one message; the run goes on with the others, or is
/// refused when none is left.
bool ProcessArguments(QStringList const& arguments, HandOverContext const& handOver,
                      CommandLineRequest& request, MessageSink const& showMessage);

/// The suffixes the program reads: "jpg", "jpeg", "tif", "tiff" (compared with the lower-cased
/// suffix of a file name).
QStringList GetSupportedImageSuffixes();

/// Appends the absolute paths of the "*.jpg" and "*.jpeg" files (any case, not hidden) of folder
/// and of all its subfolders, a folder's own files first, in the order the file system lists
/// them. Links to folders are followed, but no folder is scanned twice, so a loop of links ends.
void AddFilesFromFolder(QStringList& files, QString const& folder);

/// What became of a file-open event.
enum class FileOpenOutcome
{
    /// The event belongs to the toolkit (the render server takes no files this way).
    PassOn,
    /// Taken, rejected with a message, or swallowed before the mode started.
    Consumed
};

/// A file or folder the desktop asks the program to open. Before the mode has started (no
/// adapter) it is swallowed; a folder adds its JPEG files, a supported file itself, any other file
/// gives a message and adds nothing. The adapter's AddFiles is called in every taken case.
FileOpenOutcome TakeOpenedFile(QString const& path, IHostAdapter* adapter, MessageSink const& showMessage);
