// The credential store over the desktop's real Secret Service: first with no session bus at all
// (the secret lasts the run, and nothing is written anywhere), then with gnome-keyring on a private
// session bus of the test's own, in folders of its own, so that the user's keyrings are never
// touched. Where gnome-keyring or dbus-daemon is missing, the second half says so and is skipped.

#include "platform/credentials/CredentialStore.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace
{

using platform::credentials::CredentialStore;
using platform::credentials::KeeperAnswer;
using platform::credentials::Keeping;
using platform::credentials::MakeSecretServiceKeeper;

// A session bus that offers nothing by itself: no service is started on demand, so the only
// Secret Service on it is the one the test starts.
char const kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

QStringList FilesBelow(QString const& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void SetEnvironment(char const* name, QString const& value)
{
    qputenv(name, value.toUtf8());
}

void End(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000))
    {
        process.kill();
        process.waitForFinished(10000);
    }
}

TEST(SecretService, StoresReadsAndDeletesThroughTheDesktopsKeyring)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (char const* folder : {"data", "config", "cache", "run", "bus"})
        ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
    ASSERT_TRUE(QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                QFileDevice::ExeOwner));
    // Everything the libraries might write goes below the test's folder, never the user's.
    SetEnvironment("HOME", home.path());
    SetEnvironment("XDG_DATA_HOME", home.filePath("data"));
    SetEnvironment("XDG_CONFIG_HOME", home.filePath("config"));
    SetEnvironment("XDG_CACHE_HOME", home.filePath("cache"));
    SetEnvironment("XDG_RUNTIME_DIR", home.filePath("run"));

    // No bus: the secret is kept for the run, and not a byte of it lands in a file.
    SetEnvironment("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("bus/none"));
    {
        CredentialStore store(MakeSecretServiceKeeper("Brushfold Tests"));
        EXPECT_EQ(store.Write("token", "72157-no-bus"), Keeping::ThisRunOnly);
        EXPECT_EQ(store.Read("token"), "72157-no-bus");
        EXPECT_FALSE(store.Delete("token"));
        EXPECT_EQ(store.Read("token"), std::nullopt);
    }
    for (QString const& file : FilesBelow(home.path()))
    {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
        {
            EXPECT_FALSE(f.readAll().contains("72157-no-bus")) << file.toStdString();
        }
    }

    QString const busDaemon = QStandardPaths::findExecutable("dbus-daemon");
    QString const keyringDaemon = QStandardPaths::findExecutable("gnome-keyring-daemon");
    if (busDaemon.isEmpty() || keyringDaemon.isEmpty())
        GTEST_SKIP() << "the real Secret Service needs dbus-daemon and gnome-keyring-daemon "
                        "(tools/install-deps.sh installs them); the store was tried without a bus only";

    QFile config(home.filePath("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QString::fromLatin1(kBusConfig).arg(home.filePath("bus")).toUtf8());
    config.close();
    QProcess bus;
    bus.start(busDaemon, {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(10000));
    QByteArray address;
    QDeadlineTimer const busDeadline(20000);
    while (!address.contains('\n') && !busDeadline.hasExpired() && bus.state() == QProcess::Running)
        if (bus.waitForReadyRead(500))
            address += bus.readAllStandardOutput();
    if (!address.contains('\n'))
    {
        End(bus);
        GTEST_SKIP() << "dbus-daemon gave no bus address: " << bus.readAllStandardError().toStdString();
    }
    SetEnvironment("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address.trimmed()));

    QProcess keyring;
    keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // --unlock reads the new login keyring's password from standard input; that keyring becomes
    // the default collection.
    keyring.start(keyringDaemon, {"--foreground", "--components=secrets", "--unlock"});
    ASSERT_TRUE(keyring.waitForStarted(10000));
    keyring.write("test-password");
    // Without an event loop the bytes leave only while waited for, and the pipe closes after them.
    keyring.waitForBytesWritten(10000);
    keyring.closeWriteChannel();

    // The daemon takes its name on the bus a moment after it starts. The store is asked only once
    // the name has an owner, so that the test sees the service's answers rather than its start.
    QString const busSend = QStandardPaths::findExecutable("dbus-send");
    ASSERT_FALSE(busSend.isEmpty()) << "dbus-send comes with dbus-daemon";
    auto serviceIsThere = [&busSend]
    {
        QProcess ask;
        ask.start(busSend,
                  {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        return ask.waitForFinished(10000) && ask.readAllStandardOutput().contains("boolean true");
    };
    QDeadlineTimer const keyringDeadline(30000);
    bool there = serviceIsThere();
    while (!there && !keyringDeadline.hasExpired() && keyring.state() == QProcess::Running)
    {
        QThread::msleep(100);
        there = serviceIsThere();
    }
    if (!there)
    {
        QByteArray const why = keyring.readAllStandardError();
        End(keyring);
        End(bus);
        GTEST_SKIP() << "gnome-keyring-daemon took no name on a private bus: " << why.toStdString();
    }

    {
        CredentialStore store(MakeSecretServiceKeeper("Brushfold Tests"));
        EXPECT_EQ(store.Write("token", "72157-remembered"), Keeping::Remembered);
        EXPECT_EQ(store.Write("token", "72157-replaced"), Keeping::Remembered);
        EXPECT_EQ(store.Read("token"), "72157-replaced");
        EXPECT_EQ(store.Read("another entry"), std::nullopt);
    }
    {
        // The next run finds it in the keyring, and another application does not.
        CredentialStore nextRun(MakeSecretServiceKeeper("Brushfold Tests"));
        EXPECT_EQ(nextRun.Read("token"), "72157-replaced");
        EXPECT_EQ(CredentialStore(MakeSecretServiceKeeper("Another Application")).Read("token"),
                  std::nullopt);
        EXPECT_TRUE(nextRun.Delete("token"));
        EXPECT_EQ(nextRun.Read("token"), std::nullopt);
        EXPECT_TRUE(nextRun.Delete("token")); // nothing left to delete is no failure
    }
    EXPECT_FALSE(FilesBelow(home.filePath("data/keyrings")).isEmpty()); // it was the test's keyring

    End(keyring);
    End(bus);
}

} // namespace
