#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

/// What the set-ups decode from the program's data files (brush and paper textures), kept for
/// the whole process. Decoding the pictures was a good part of a small render's set-up, and
/// every pipeline decoded the same files again for every render: the thumbnails reset their
/// pipelines before each one. An entry is handed out again only while each of its files holds
/// exactly the bytes it was decoded from, so a replaced, damaged or removed file is decoded (or
/// fails) afresh, and what a render reads never depends on what was cached.
///
/// Any thread. What is handed out is shared by every render of the process: read it only.
class DecodedFileCache
{
public:
    static DecodedFileCache& Instance();

    /// The value that decode() makes from the files at paths, or the one made earlier under key
    /// from the same paths holding the same bytes. decode() may throw (the exception passes on);
    /// a null value or a file that cannot be read is not kept.
    template <class T>
    std::shared_ptr<T> Get(QString const& key, QStringList const& paths,
                           std::function<std::shared_ptr<T>()> const& decode)
    {
        return std::static_pointer_cast<T>(
            GetAny(key, paths, [&]() -> std::shared_ptr<void> { return decode(); }));
    }

private:
    struct Entry
    {
        QStringList paths;
        QList<QByteArray> contents;
        std::shared_ptr<void> value;
    };

    std::shared_ptr<void> GetAny(QString const& key, QStringList const& paths,
                                 std::function<std::shared_ptr<void>()> const& decode);

    std::mutex mutex_;
    std::map<QString, Entry> entries_;
};
