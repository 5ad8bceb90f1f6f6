// The plug-in's end of the link against the fake application: launch, ping, the two waits, detach
// and re-attach, and an application that dies.

#include "ipc/memory/SharedMemoryDir.h"
#include "plugins/photoshop/ServerProxy.h"
#include "tests/plugins/FakeApplication.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace
{

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string OwnRequestQueue(ServerProxy const& proxy)
{
    return proxy.requestQueueName(::getpid());
}

/// Whether the IPC proxy can open a channel of ours without owning it (what a re-attach needs).
template <class P, class = void> struct CanOpenOwnChannel : std::false_type
{
};
template <class P>
struct CanOpenOwnChannel<P, std::void_t<decltype(std::declval<P&>().openOwnChannel(0))>> : std::true_type
{
};

template <class F> std::string ErrorOf(F&& f)
{
    try
    {
        f();
    }
    catch (std::exception const& e)
    {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(ServerProxy, SessionIsTheDecimalTextOfANonNegativeInt32)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i)
    {
        std::string const session = MakeSessionId();
        ASSERT_FALSE(session.empty());
        ASSERT_LE(session.size(), 10u);
        EXPECT_EQ(session.find_first_not_of("0123456789"), std::string::npos) << session;
        EXPECT_LE(std::stoll(session), 2147483647LL);
        seen.insert(session);
    }
    EXPECT_GT(seen.size(), 15u); // random, not a fixed seed
    ServerProxy a, b;
    EXPECT_NE(a.session(), b.session());
}

TEST(ServerProxy, ConnectCreatesTheOwnChannelAndThePingIsAnswered)
{
    FakeApplication fake({});
    std::string queue;
    int child = 0;
    {
        ServerProxy proxy;
        proxy.connect();
        child = proxy.remoteProcessId();
        queue = OwnRequestQueue(proxy);
        EXPECT_GT(child, 0);
        EXPECT_TRUE(FakeApplication::SharedFileExists(queue));
        EXPECT_TRUE(FakeApplication::SharedFileExists(proxy.responseQueueName(::getpid())));
        // The application was started with the session and our process id, and got one ping.
        EXPECT_EQ(fake.WaitFor("start"), "start " + proxy.session() + " " + std::to_string(::getpid()));
        EXPECT_EQ(fake.Received(msgBase::kPing).size(), 1u);
        proxy.disconnect();
    }
    EXPECT_EQ(fake.WaitFor("end"), "end quit");
    EXPECT_EQ(fake.Received(msgBase::kQuit).size(), 1u);
    // The plug-in owned its channel: its files are gone, and the application was reaped.
    EXPECT_FALSE(FakeApplication::SharedFileExists(queue));
    EXPECT_TRUE(ProcessGone(child));
}

TEST(ServerProxy, AMissingOrUnusableProgramCannotBeLaunched)
{
    FakeApplication fake({});
    for (char const* program : {"/nonexistent/brushfold4", "/etc/hostname", "/tmp"})
    {
        ::setenv(kServerProgramVariable, program, 1);
        ServerProxy proxy;
        EXPECT_EQ(ErrorOf([&] { proxy.connect(); }), "Unable to launch server.") << program;
        EXPECT_EQ(proxy.remoteProcessId(), 0);
    }
}

TEST(ServerProxy, AnApplicationThatEndsBeforeItsFirstAnswerIsNotRunning)
{
    FakeApplication fake({});
    ::setenv(kServerProgramVariable, "/bin/true", 1);
    ServerProxy proxy;
    proxy.setCallTimeout(300); // a minute in the host
    EXPECT_EQ(ErrorOf([&] { proxy.connect(); }), "The remote process is not running.");
    EXPECT_TRUE(proxy.isBroken());
    EXPECT_EQ(ErrorOf([&] { proxy.disconnect(); }), "Coms are broken in sendMessage.");
    EXPECT_TRUE(ProcessGone(proxy.remoteProcessId(), 5000, true));
}

TEST(ServerProxy, ThePlugInsFilesOutliveADetachUntilTheApplicationStopsWaiting)
{
    FakeApplication fake({"detachwait 2"});
    std::string queue;
    int child = 0;
    {
        ServerProxy proxy;
        proxy.connect();
        child = proxy.remoteProcessId();
        queue = OwnRequestQueue(proxy);
        proxy.detach();
    }
    ASSERT_FALSE(fake.WaitFor("recv 27").empty());
    EXPECT_EQ(FakeApplication::Int32At(fake.Received(msgBase::kDetaching).at(0), 4), 600);
    EXPECT_TRUE(FakeApplication::SharedFileExists(queue));
    // The application owns them now and removes them when it gives up.
    EXPECT_EQ(fake.WaitFor("end", 10000), "end detach-timeout");
    EXPECT_TRUE(ProcessGone(child, 5000, true));
    EXPECT_FALSE(FakeApplication::SharedFileExists(queue));
}

TEST(ServerProxy, AReAttachPicksTheWaitingSessionUp)
{
    if (!CanOpenOwnChannel<ProxyBase>::value)
        GTEST_SKIP() << "the IPC proxy cannot open the own channel without owning it yet";
    FakeApplication fake({"detachwait 30"});
    std::string session;
    std::string queue;
    int child = 0;
    {
        ServerProxy proxy;
        proxy.connect();
        session = proxy.session();
        child = proxy.remoteProcessId();
        queue = OwnRequestQueue(proxy);
        proxy.detach();
    }
    ASSERT_FALSE(fake.WaitFor("recv 27").empty());
    auto const detaching = fake.Received(msgBase::kDetaching);
    ASSERT_EQ(detaching.size(), 1u);
    EXPECT_EQ(FakeApplication::Int32At(detaching[0], 4), 600);
    EXPECT_TRUE(FakeApplication::SharedFileExists(queue));

    {
        ServerProxy again;
        EXPECT_TRUE(again.attach(session, child));
        EXPECT_EQ(fake.Received(msgBase::kPing).size(), 2u);
        again.disconnect();
    }
    EXPECT_EQ(fake.WaitFor("end"), "end quit");
    // The waiting application took the files over and removed them when it quit.
    EXPECT_FALSE(FakeApplication::SharedFileExists(queue));
    EXPECT_TRUE(ProcessGone(child));
}

TEST(ServerProxy, AReAttachAfterTheApplicationGaveUpWaitingFails)
{
    FakeApplication fake({"detachwait 0"});
    std::string session;
    int child = 0;
    {
        ServerProxy proxy;
        proxy.connect();
        session = proxy.session();
        child = proxy.remoteProcessId();
        proxy.detach();
    }
    EXPECT_EQ(fake.WaitFor("end"), "end detach-timeout");
    ServerProxy again;
    again.setCallTimeout(500);
    EXPECT_ANY_THROW(again.attach(session, child));
    EXPECT_TRUE(ProcessGone(child, 5000, true));
}

TEST(ServerProxy, TheRenderWaitNoticesAnApplicationThatDied)
{
    FakeApplication fake({"sleep 300", "die"});
    ServerProxy proxy;
    proxy.connect();
    int const child = proxy.remoteProcessId();
    auto const start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { proxy.serveCallbacksUntilDone(); }), "The remote process is not running.");
    // Two seconds of silence and one more wait; far below the minute a call waits.
    EXPECT_LT(SecondsSince(start), 10.0);
    EXPECT_TRUE(ProcessGone(child, 0)); // reaped by the check, never left a zombie
}

TEST(ServerProxy, TheFilesOfADeadApplicationGoAndNoOneElses)
{
    FakeApplication fake({"sleep 300", "die"});
    std::string const folder = IPCGetSharedMemoryDir();
    std::set<std::string> gone, kept;
    std::string s;
    {
        ServerProxy proxy;
        proxy.connect();
        s = proxy.session();
        std::string other = s;
        other.back() = other.back() == '1' ? '2' : '1';
        // Buffers of the dead application: a name, the session, nothing or a running number.
        gone = {"OutData" + s + "3", "imagecnvcolor" + s, "MaskBuffer" + s + "12"};
        // Another session's, or names that only contain the session.
        kept = {"OutData" + other + "1", "OutData9" + s, "notes" + s + ".txt", "jzipcreq" + s + "1_sentCond",
                s};
        for (auto const* names : {&gone, &kept})
            for (std::string const& name : *names)
                std::ofstream(folder + "/" + name) << "x";
        EXPECT_EQ(ErrorOf([&] { proxy.serveCallbacksUntilDone(); }), "The remote process is not running.");
        for (std::string const& name : gone)
            EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
    }
    // The dead application's channel went with the proxy, which took it over: of the session only
    // the names that are not its files are left.
    std::string left;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
    {
        std::string const name = entry.path().filename().string();
        if (name.find(s) != std::string::npos && kept.count(name) == 0)
            left += name + " ";
    }
    EXPECT_EQ(left, "");
    for (std::string const& name : kept)
    {
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
        std::filesystem::remove(folder + "/" + name);
    }
}

TEST(ServerProxy, TheDialogWaitNoticesAnApplicationThatDiedThroughItsTick)
{
    FakeApplication fake({"sleep 300", "die"});
    ServerProxy proxy;
    proxy.connect();
    int const child = proxy.remoteProcessId();
    auto const start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { proxy.ShowWindowAndServeCallbacks(0); }), "The remote process is not running.");
    EXPECT_LT(SecondsSince(start), 10.0);
    EXPECT_TRUE(WaitWindow().remoteCrash);
    EXPECT_FALSE(WaitWindow().open);
    // Without a translation table the key itself is the text.
    EXPECT_EQ(WaitWindow().text, kWaitWindowText);
    EXPECT_TRUE(ProcessGone(child, 0));
}

TEST(ServerProxy, ARequestWithoutAHandlerEndsTheWait)
{
    FakeApplication fake({"raw 26"});
    ServerProxy proxy;
    proxy.connect();
    EXPECT_EQ(ErrorOf([&] { proxy.serveCallbacksUntilDone(); }), "Unknown selector in handleRequest.");
    proxy.disconnect();
}

namespace
{

/// A proxy whose host, while the dialog wait runs, sends the user to the application once and back.
class HostWithAUser : public ServerProxy
{
public:
    HostWithAUser()
    {
        mapSelectorToFunction(msgBase::kOnOK, [this](msgBase*) { CloseWindow(); });
    }
    void ProcessHostEvents() override
    {
        if (returned_)
            return;
        shrunk = WaitWindow().width == 1 && WaitWindow().height == 1;
        WaitWindowResignedMain();
        WaitWindowBecameMain();
        grown = WaitWindow().width == 380 && WaitWindow().height == 90;
        returned_ = true;
    }
    bool shrunk = false;
    bool grown = false;

private:
    bool returned_ = false;
};

} // namespace

TEST(ServerProxy, ReturningToTheHostShowsTheWaitWindowAndBringsTheApplicationForward)
{
    FakeApplication fake({"wait 9", "ok"});
    HostWithAUser proxy;
    proxy.connect();
    proxy.ShowWindowAndServeCallbacks(0);
    EXPECT_TRUE(proxy.shrunk);
    EXPECT_TRUE(proxy.grown);
    EXPECT_FALSE(WaitWindow().open);
    EXPECT_EQ(fake.Received(msgBase::kBringToFront).size(), 1u);
    proxy.disconnect();
    EXPECT_EQ(fake.WaitFor("end"), "end quit");
}

TEST(ServerProxy, TheProgramFileBesideThePlugInNamesOnlyAnAbsoluteExecutableFile)
{
    namespace fs = std::filesystem;
    fs::path const folder = fs::temp_directory_path() / ("server-program-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "bin" / "folder");
    fs::path const program = folder / "bin" / "brushfold4";
    fs::path const data = folder / "bin" / "data";
    std::ofstream(program) << "#!/bin/sh\n";
    std::ofstream(data) << "data\n";
    fs::permissions(program, fs::perms(0755));
    fs::permissions(data, fs::perms(0644));

    struct Case
    {
        char const* what;
        std::string contents; // "<absent>": no file
        std::string expected;
    };
    std::string const absent = "<absent>";
    for (Case const& c : {
             Case{"absent", absent, ""},
             Case{"an absolute program", program.string() + "\n", program.string()},
             Case{"without a line feed, other lines ignored", program.string() + "\r\nmore\n",
                  program.string()},
             // Relative to the working folder it would name the program; the host's folder decides nothing.
             Case{"relative", fs::relative(program).string() + "\n", ""},
             Case{"not executable", data.string() + "\n", ""},
             Case{"a folder", (folder / "bin" / "folder").string() + "\n", ""},
             Case{"missing", (folder / "bin" / "gone").string() + "\n", ""},
             Case{"empty", "", ""},
         })
    {
        SCOPED_TRACE(c.what);
        fs::remove(folder / kServerProgramFile);
        if (c.contents != absent)
            std::ofstream(folder / kServerProgramFile) << c.contents;
        EXPECT_EQ(ServerProgramNamedIn(folder.string()), c.expected);
    }
    fs::remove_all(folder);
}
