// The program itself as render server: the test plays the plug-in's side of the link.

#include "ipc/messages/Messages.h"
#include "ipc/proxy/Proxy.h"
#include "tests/ipc/IpcTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

/// The files of the shared-memory folder whose names start with one of the prefixes.
std::set<std::string> FilesStartingWith(std::vector<std::string> const& prefixes)
{
    std::set<std::string> found;
    for (auto const& name : ipctest::FilesIn(ipctest::UsePrivateRuntimeFolder()))
        for (auto const& prefix : prefixes)
            if (name.rfind(prefix, 0) == 0)
                found.insert(name);
    return found;
}

// The test process acts as the plug-in: SetUp creates its channel, Start launches the program and
// opens the server's channel, and Finish waits for the exit after a test has sent msgQuit.
class RemoteServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so they are static and outlive this
        // call; a later test finds the application already there.
        static int argc = 1;
        static char name[] = "remote-server-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        ipctest::UsePrivateRuntimeFolder();
        // The process id and the run counter are joined as text: process 123456 in its first run
        // gives 234561. The server gets the same string on its command line.
        session = std::to_string(::getpid() % 100000) + std::to_string(++runs);
        plugin.setSession(session);
        plugin.createOwnChannel(::getpid());
    }

    /// Starts the server for the plug-in channel, pings it and opens its channel.
    void Start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        server.setProcessEnvironment(env);
        server.start(BRUSHFOLD4_PROGRAM, {QString::fromStdString("-server:" + session),
                                          QString("-clientpid:%1").arg(::getpid())});
        ASSERT_TRUE(server.waitForStarted(10000));
        int const pid = static_cast<int>(server.processId());
        plugin.setRemoteProcessId(pid);
        // The ping goes out before the server's channel is opened: its reply shows that the server
        // is running and answering.
        auto const reply = plugin.callRemoteFunction(msgPing(), 60000, true);
        EXPECT_EQ(reply->base.selector, msgBase::kPingResponse);
        plugin.openRemoteChannel(pid);
    }

    // Returns the exit code, -1 when the server had to be killed after the wait, or -2 when it
    // crashed, so a comparison with 0 covers these failures too.
    int Finish()
    {
        bool const finished = server.waitForFinished(60000);
        if (!finished)
        {
            server.kill();
            server.waitForFinished(5000);
            return -1;
        }
        return server.exitStatus() == QProcess::NormalExit ? server.exitCode() : -2;
    }

    // Static because gtest makes a new fixture object for each test; the counter gives the tests
    // of one process different sessions.
    static inline int runs = 0;
    QTemporaryDir home;
    std::string session;
    ProxyBase plugin;
    QProcess server;
};

TEST_F(RemoteServer, QuitEndsWithStatusZeroAndRemovesWhatTheServerOwns)
{
    Start();
    // Read while the server runs, since QProcess answers 0 for the id once the process has ended.
    int const pid = static_cast<int>(server.processId());
    std::vector<std::string> const serverOwned = {plugin.requestQueueName(pid), plugin.responseQueueName(pid),
                                                  "OutData" + session, "CCOutBuffer" + session,
                                                  "CCInBuffer" + session};
    EXPECT_FALSE(FilesStartingWith(serverOwned).empty());
    plugin.sendMessage(msgQuit());
    EXPECT_EQ(Finish(), 0) << server.readAllStandardError().toStdString();
    EXPECT_TRUE(FilesStartingWith(serverOwned).empty());
    EXPECT_EQ(ipctest::SystemSharedObjectsNamed(session), std::set<std::string>());
    // The plug-in's own channel is still the plug-in's.
    EXPECT_FALSE(FilesStartingWith({plugin.requestQueueName(::getpid())}).empty());
}

TEST_F(RemoteServer, AfterADetachTheServerRemovesThePluginChannelToo)
{
    Start();
    // The plug-in gives up its channel first and then announces the detach, so that the server is
    // left to remove the files.
    plugin.ownChannel()->setOwnership(false);
    msgDetaching detach;
    detach.result = 600;
    plugin.sendMessage(detach);
    plugin.sendMessage(msgQuit());
    EXPECT_EQ(Finish(), 0) << server.readAllStandardError().toStdString();
    EXPECT_TRUE(FilesStartingWith({"jzipcreq" + session, "jzipcrsp" + session}).empty());
    EXPECT_EQ(ipctest::SystemSharedObjectsNamed(session), std::set<std::string>());
}

} // namespace
