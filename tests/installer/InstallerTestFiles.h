#pragma once

// Files the installer's tests lay out before a run: a fixture host's paths file, a bundle item.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace installertest
{

/// Writes bytes to path (its folders made) with the given mode; a failure fails the test.
inline void WriteFile(QString const& path, QByteArray const& bytes, int mode = 0600)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
}

} // namespace installertest
