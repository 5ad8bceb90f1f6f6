#include "media/toolkit/setup/DecodedFileCache.h"

#include <QFile>

namespace
{

/// The bytes of every file, in order; false when one cannot be read.
bool ReadAll(QStringList const& paths, QList<QByteArray>& contents)
{
    contents.clear();
    for (QString const& path : paths)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        contents.append(file.readAll());
        if (file.error() != QFileDevice::NoError)
            return false;
    }
    return true;
}

} // namespace

DecodedFileCache& DecodedFileCache::Instance()
{
    static DecodedFileCache cache;
    return cache;
}

std::shared_ptr<void> DecodedFileCache::GetAny(QString const& key, QStringList const& paths,
                                               std::function<std::shared_ptr<void>()> const& decode)
{
    QList<QByteArray> contents;
    bool const readable = ReadAll(paths, contents);
    if (readable)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto const found = entries_.find(key);
        if (found != entries_.end() && found->second.paths == paths && found->second.contents == contents)
            return found->second.value;
    }
    // Decoded outside the lock: renders of other media need not wait for this one. Two renders
    // that miss at once both decode; the later one's value is kept.
    std::shared_ptr<void> value = decode();
    if (!readable || !value)
        return value;
    // A file written while it was decoded may have given the value other bytes than those read
    // before: it is kept only when the files still hold them.
    QList<QByteArray> after;
    if (ReadAll(paths, after) && after == contents)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[key] = Entry{paths, std::move(contents), value};
    }
    return value;
}
