/*
 * Turns program arguments, a hand-over list and file-open events into lists of image paths.
 * ProcessArguments fills a request: with the program path alone it turns to ReadHandOverList,
 * otherwise it sorts the arguments by prefix and sends folders through AddFilesFromFolder.
 * TakeOpenedFile shares the suffix test and the folder scan but hands its result to the host
 * adapter. Paths are appended to the caller's lists as they are found, so a refused request may
 * already hold part of the arguments.
 */
#include "app/commandline/CommandLine.h"

#include "render/host/IHostAdapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/// The hand-over list's place below TMPDIR, as the photo-library application writes it.
char const kHandOverRelativePath[] = "com.apple.Aperture/quillmoor_aperture.filelist";

/// Oldest hand-over list still taken, in seconds either way from now.
constexpr qint64 kHandOverMaxAgeSeconds = 9;

QString Translate(char const* text)
{
    return QCoreApplication::translate("StandaloneHostApplication", text);
}

/// A folder of the hand-over path must be the user's and writable by nobody else; otherwise
/// someone else could have put the list there.
bool FolderIsPrivate(QString const& path)
{
    struct stat st;
    // Follows links, so a linked folder is judged by its target; FileIsOwn uses lstat instead,
    // which makes a link in place of the list fail its regular-file test.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // Mode 0755 passes, while 0775 fails because its group write bit is set.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool FileIsOwn(QString const& path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool IsSupported(QFileInfo const& info, QStringList const& suffixes)
{
    // Only the part after the last dot counts, so "a.b.JPG" is tested as "jpg"; the file's content
    // is not looked at.
    return suffixes.contains(info.suffix().toLower());
}

void ScanFolder(QStringList& files, QString const& folder, QSet<QString>& visited)
{
    QFileInfo const info(folder);
    if (!info.exists() || !info.isDir())
        return;
    // The canonical path has all links resolved, so a link back to a parent folder yields a path
    // already in visited and the recursion stops there. It is empty when the folder cannot be
    // resolved.
    QString const canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    QDir const dir(folder);
    // QDir matches name filters without regard to case by default. TIFF files are accepted when
    // named singly but are not collected from folders.
    QStringList const patterns{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")};
    for (QFileInfo const& file : dir.entryInfoList(patterns, QDir::Files, QDir::NoSort))
        files.append(file.absoluteFilePath());
    for (QFileInfo const& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort))
        ScanFolder(files, sub.absoluteFilePath(), visited);
}

} // namespace

QStringList GetSupportedImageSuffixes()
{
    return {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"), QStringLiteral("tiff")};
}

HandOverContext CurrentHandOverContext()
{
    HandOverContext context;
    if (char const* value = std::getenv("TMPDIR"))
        context.tmpDir = QByteArray(value);
    context.now = QDateTime::currentDateTime();
    return context;
}

QString HandOverListPath(QByteArray const& tmpDir)
{
    // No separator is inserted: "/tmp/u/" puts the list inside that folder, whereas "/tmp/u" would
    // give "/tmp/ucom.apple.Aperture/...".
    return QFile::decodeName(tmpDir) + QLatin1String(kHandOverRelativePath);
}

QDateTime FileCreationTime(QFileInfo const& info)
{
    QDateTime const born = info.birthTime();
    return born.isValid() ? born : info.metadataChangeTime();
}

bool ReadHandOverList(HandOverContext const& context, QStringList& files)
{
    if (context.tmpDir.isEmpty() || !context.tmpDir.startsWith('/'))
        return false;
    QString const path = HandOverListPath(context.tmpDir);
    QFileInfo const info(path);
    QString const listFolder = info.absolutePath();
    if (!FolderIsPrivate(QFile::decodeName(context.tmpDir)) || !FolderIsPrivate(listFolder) ||
        !FolderIsPrivate(QFileInfo(listFolder).absolutePath()) || !FileIsOwn(path))
        return false;

    QDateTime const created = FileCreationTime(info);
    // secsTo is signed, so the absolute value also bounds a list dated in the future: 9 seconds
    // either way passes, 10 does not.
    if (!created.isValid() || std::llabs(created.secsTo(context.now)) > kHandOverMaxAgeSeconds)
        return false;
    QFile list(path);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&list);
    while (!in.atEnd())
        files.append(in.readLine());
    return true;
}

bool ProcessArguments(QStringList const& arguments, HandOverContext const& handOver,
                      CommandLineRequest& request, MessageSink const& showMessage)
{
    if (arguments.size() <= 1)
    {
        // The result is ignored because a list that is absent or refused is no error: the run
        // simply starts without files.
        ReadHandOverList(handOver, request.files);
        return true;
    }

    QStringList const suffixes = GetSupportedImageSuffixes();
    QString rejected;
    for (int i = 1; i < arguments.size(); ++i)
    {
        QString const& argument = arguments[i];
        if (argument.startsWith(QLatin1String("-f:")))
        {
            request.files.append(argument.mid(3));
        }
        else if (argument.startsWith(QLatin1String("-s:")))
        {
            request.settings.append(argument.mid(3));
        }
        else if (argument.startsWith(QLatin1String("-no-ui")))
        {
            request.showUI = false;
        }
        else if (argument.startsWith(QLatin1String("-server:")))
        {
            // The prefix has 8 characters, so "-server:ab" gives the session "ab".
            request.sessionId = argument.mid(8);
            if (request.sessionId.isEmpty())
                return false;
            request.showUI = false;
            request.serverMode = true;
        }
        else if (argument.startsWith(QLatin1String("-clientpid:")))
        {
            bool ok = false;
            // toInt also fails on empty text and on a number too large for an int, so both refuse
            // the command line.
            request.clientPid = argument.mid(11).toInt(&ok, 10);
            if (!ok)
                return false;
            request.showUI = false;
            request.serverMode = true;
        }
        else
        {
            // Whatever matched no prefix is taken as a path, so a misspelt option is refused
            // unless something of that name exists.
            QFileInfo const info(argument);
            if (!info.exists())
                return false;
            if (info.isFile())
            {
                if (IsSupported(info, suffixes))
                    request.files.append(argument);
                else
                    rejected += info.fileName() + QLatin1Char('\n');
            }
            else if (info.isDir())
            {
                AddFilesFromFolder(request.files, argument);
            }
        }
    }

    // Runs after folders are expanded and without the rejected files: two settings fit two files
    // but not three, while one setting or none goes with any number. Coming before the message
    // below, a mismatch is refused silently even when files were rejected.
    if (request.settings.size() >= 2 && request.settings.size() != request.files.size())
        return false;
    if (!rejected.isEmpty())
    {
        if (showMessage)
            showMessage(Translate("Cannot process these files, they are in the wrong file format:\n\n%1")
                            .arg(rejected));
        if (request.files.isEmpty())
            return false;
    }
    return true;
}

void AddFilesFromFolder(QStringList& files, QString const& folder)
{
    // The set lives for one call only, so a folder named twice on the command line contributes its
    // files twice.
    QSet<QString> visited;
    ScanFolder(files, folder, visited);
}

FileOpenOutcome TakeOpenedFile(QString const& path, IHostAdapter* adapter, MessageSink const& showMessage)
{
    if (!adapter)
        return FileOpenOutcome::Consumed;
    if (adapter->GetHostKind() == 3)
        return FileOpenOutcome::PassOn;

    QStringList files;
    QFileInfo const info(path);
    // Tested before the suffix, so a folder called "x.jpg" is scanned and not added as a file.
    if (info.isDir())
        AddFilesFromFolder(files, path);
    else if (IsSupported(info, GetSupportedImageSuffixes()))
        files.append(path);
    else if (showMessage)
        showMessage(Translate("Cannot process this file, wrong file format:\n\n%1").arg(info.fileName()));
    adapter->AddFiles(files);
    return FileOpenOutcome::Consumed;
}
