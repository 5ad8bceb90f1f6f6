// The process-wide cache of decoded data files hands a value out again only while its files hold
// the very bytes it was decoded from: a file rewritten with other bytes of the same length, a
// removed file or another set of paths decodes afresh, and what failed to decode is never kept.

#include "media/toolkit/setup/DecodedFileCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace
{

class DecodedFiles : public ::testing::Test
{
protected:
    void Write(QString const& name, QByteArray const& bytes)
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    /// The cache's value for the files, counting the decodes; the value is the files' bytes as
    /// they were when decoded.
    std::shared_ptr<QByteArray> Get(QString const& key, QStringList const& names)
    {
        QStringList paths;
        for (QString const& name : names)
            paths << folder.filePath(name);
        return DecodedFileCache::Instance().Get<QByteArray>(key, paths,
                                                            [&]
                                                            {
                                                                ++decodes;
                                                                auto joined = std::make_shared<QByteArray>();
                                                                for (QString const& path : paths)
                                                                {
                                                                    QFile file(path);
                                                                    if (!file.open(QIODevice::ReadOnly))
                                                                        throw std::runtime_error("missing");
                                                                    joined->append(file.readAll());
                                                                }
                                                                return joined;
                                                            });
    }

    QTemporaryDir folder;
    int decodes = 0;
};

TEST_F(DecodedFiles, SameBytesShareOneDecodeAndAnyChangeDecodesAgain)
{
    Write("a.png", "first");
    Write("b.png", "second");
    std::shared_ptr<QByteArray> const first = Get("test/pair", {"a.png", "b.png"});
    EXPECT_EQ(*first, "firstsecond");
    EXPECT_EQ(Get("test/pair", {"a.png", "b.png"}), first);
    EXPECT_EQ(decodes, 1);

    // Other bytes of the same length in the second file: a new value, which is then kept.
    Write("b.png", "SECOND");
    std::shared_ptr<QByteArray> const changed = Get("test/pair", {"a.png", "b.png"});
    EXPECT_EQ(*changed, "firstSECOND");
    EXPECT_EQ(*first, "firstsecond") << "a value handed out is never changed";
    EXPECT_EQ(Get("test/pair", {"a.png", "b.png"}), changed);
    EXPECT_EQ(decodes, 2);

    // Other paths under the same key, and the same files under another key.
    EXPECT_EQ(*Get("test/pair", {"a.png"}), "first");
    EXPECT_EQ(decodes, 3);
    EXPECT_EQ(*Get("test/other", {"a.png", "b.png"}), "firstSECOND");
    EXPECT_EQ(decodes, 4);
}

TEST_F(DecodedFiles, FailuresAndUnreadableFilesAreNeverKept)
{
    Write("c.png", "paper");
    ASSERT_EQ(*Get("test/paper", {"c.png"}), "paper");
    ASSERT_TRUE(QFile::remove(folder.filePath("c.png")));
    // A removed file is decoded (and fails as decoding it fails) every time.
    EXPECT_THROW(Get("test/paper", {"c.png"}), std::runtime_error);
    EXPECT_THROW(Get("test/paper", {"c.png"}), std::runtime_error);
    EXPECT_EQ(decodes, 3);

    // A decoder that gives nothing is asked again.
    Write("d.png", "x");
    QStringList const paths{folder.filePath("d.png")};
    int empty = 0;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(DecodedFileCache::Instance().Get<int>("test/empty", paths,
                                                        [&]
                                                        {
                                                            ++empty;
                                                            return std::shared_ptr<int>();
                                                        }),
                  nullptr);
    EXPECT_EQ(empty, 2);
}

} // namespace
