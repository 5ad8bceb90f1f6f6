/*
 * Exercises the two-way link between the application and its plug-in, mostly with both sides
 * living in the test process. Each side owns a channel with a request and a response queue: a side
 * posts requests into its own channel, the peer takes them through its remote channel and puts the
 * reply into the same channel's response queue. The plug-in's channel must exist before the
 * application is constructed, and the plug-in can open the application's channel only after that.
 * The tests cover serving, timeouts, broken links, calls that cross each other, quitting and the
 * removal of the shared objects.
 */
#include "ipc/proxy/Proxy.h"
#include "tests/ipc/IpcTestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using ipctest::ErrorOf;
using ipctest::Exists;
using ipctest::PathOf;

/// A process id that stands for the plug-in: never a real process of the test, so its channel
/// names cannot clash with the application's (which uses getpid()).
int const kPluginPid = 700;

/// Whether any named object of the queue is left: the buffer, its mutex and its two conditions.
bool QueueObjectsLeft(std::string const& name)
{
    return Exists(PathOf(name)) || Exists(PathOf(name + "_mutex")) || Exists(PathOf(name + "_sentCond")) ||
           Exists(PathOf(name + "_receivedCond"));
}

// Not the opposite of the check above: with some of the four objects present, that one is true and
// this one is false.
bool QueueObjectsComplete(std::string const& name)
{
    return Exists(PathOf(name)) && Exists(PathOf(name + "_mutex")) && Exists(PathOf(name + "_sentCond")) &&
           Exists(PathOf(name + "_receivedCond"));
}

/// The plug-in's side, in the test's own process: it owns the channel of kPluginPid.
class PluginSide : public ProxyBase
{
public:
    explicit PluginSide(std::string const& session)
    {
        // The session goes into the queue names, so it must be set before the channel is created.
        setSession(session);
        createOwnChannel(kPluginPid);
    }
    /// Opens the application's channel once the application has made it.
    void openApplication() { openRemoteChannel(::getpid()); }
};

int32_t SelectorOf(unsigned char const* slot)
{
    // The slot is a plain byte buffer, so the selector is copied out instead of being read through
    // a cast pointer, which would need alignment.
    int32_t selector = -1;
    std::memcpy(&selector, slot, sizeof selector);
    return selector;
}

class Proxy : public ::testing::Test
{
protected:
    // The fixture is built anew for each test, so the session name is requested afresh and
    // channels of one test are not reused by the next.
    std::string const session = ipctest::UniqueName("s");
};

TEST_F(Proxy, QueueNamesJoinPrefixSessionAndProcessId)
{
    ProxyBase proxy;
    proxy.setSession("42");
    // The parts are joined without a separator: prefix, then session 42, then process id 700.
    EXPECT_EQ(proxy.requestQueueName(700), "jzipcreq42700");
    EXPECT_EQ(proxy.responseQueueName(700), "jzipcrsp42700");
    EXPECT_GT(proxy.processId(), 0);
    EXPECT_TRUE(proxy.isRemoteProcessRunning()); // no peer known yet
}

TEST_F(Proxy, ServedPingLeavesOneReplyWithSelectorOne)
{
    // The order matters: the application's constructor opens the plug-in's channel, and
    // openApplication needs the channel that this constructor makes.
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    plugin.openApplication();

    // With a timeout of 0 and an empty queue the call returns false at once instead of throwing.
    EXPECT_FALSE(application.CheckAndServeOneRequest(0));
    plugin.sendMessage(msgPing());
    EXPECT_TRUE(application.CheckAndServeOneRequest(0));

    unsigned char slot[kMessageSlotBytes];
    // The reply lands in the channel of the side that asked, so the plug-in looks in its own one.
    ASSERT_TRUE(plugin.ownChannel()->timedReceiveResponse(slot, sizeof slot, 0));
    EXPECT_EQ(SelectorOf(slot), msgBase::kPingResponse);
    // A second read finds nothing, which proves that one ping gives one reply.
    EXPECT_FALSE(plugin.ownChannel()->timedReceiveResponse(slot, sizeof slot, 0));

    // The plug-in's own view: a ping call answered by the application serving it on another thread.
    std::thread server([&] { application.CheckAndServeOneRequest(5000); });
    // The call blocks until the reply arrives, so the application has to serve on another thread.
    // Its 5000 ms wait covers either thread starting first.
    auto const reply = plugin.callRemoteFunction(msgPing(), 5000, true);
    server.join();
    EXPECT_EQ(reply->base.selector, msgBase::kPingResponse);
}

TEST_F(Proxy, ObjectsPlantedAtThePredictableSystemWideNamesChangeNothing)
{
    // Another local user can predict every name of a session's channels and create objects under
    // them in the system-wide shared-memory namespace before either side starts: semaphores held at
    // count 0 and plain files, open to everyone. The link keeps nothing there, so both sides still
    // connect, talk and leave the planted objects as they were.
    ProxyBase names;
    // This proxy only works out names; it creates no channel.
    names.setSession(session);
    std::vector<std::string> planted;
    // Two process ids, two queues and four suffixes give 16 names.
    for (int pid : {kPluginPid, static_cast<int>(::getpid())})
        for (std::string const& queue : {names.requestQueueName(pid), names.responseQueueName(pid)})
            for (char const* suffix : {"", "_mutex", "_sentCond", "_receivedCond"})
                planted.push_back(queue + suffix);
    std::vector<sem_t*> semaphores;
    for (auto const& name : planted)
    {
        // O_EXCL makes the call fail if the name already exists, so the test knows that it made
        // the object itself. At count 0, anyone waiting on this semaphore would block.
        sem_t* const s = ::sem_open(name.c_str(), O_CREAT | O_EXCL, 0666, 0u);
        ASSERT_NE(s, SEM_FAILED) << name;
        semaphores.push_back(s);
        int const fd = ::shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::write(fd, "x", 1), 1);
        ::close(fd);
    }

    {
        // The inner scope ends both sides before the planted objects are examined, so their
        // cleanup is covered as well.
        PluginSide plugin(session);
        ClientProxy application(session, kPluginPid);
        plugin.openApplication();
        std::thread server([&] { application.CheckAndServeOneRequest(ipctest::kChildTimeoutMs); });
        auto const reply = plugin.callRemoteFunction(msgPing(), ipctest::kChildTimeoutMs, true);
        server.join();
        EXPECT_EQ(reply->base.selector, msgBase::kPingResponse);
    }

    for (std::size_t i = 0; i < planted.size(); ++i)
    {
        SCOPED_TRACE(planted[i]);
        int count = -1;
        // A count still at 0 shows that nobody posted to the semaphore, and the single "x" below
        // shows that nobody wrote to the file.
        EXPECT_EQ(::sem_getvalue(semaphores[i], &count), 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(ipctest::SystemSharedObjectsNamed(planted[i]).count("sem." + planted[i]), 1u);
        std::ifstream file("/dev/shm/" + planted[i]);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "x");
        ::sem_close(semaphores[i]);
        ::sem_unlink(planted[i].c_str());
        ::shm_unlink(planted[i].c_str());
    }
    // After the planted objects are unlinked, no system-wide name holding the session is left, so
    // the link added none of its own.
    EXPECT_EQ(ipctest::SystemSharedObjectsNamed(session), std::set<std::string>());
}

TEST_F(Proxy, ServingWaitsOnlyWhenAsked)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(application.CheckAndServeOneRequest(0));
    auto const afterTry = std::chrono::steady_clock::now();
    EXPECT_FALSE(application.CheckAndServeOneRequest(300));
    auto const afterWait = std::chrono::steady_clock::now();
    // The bounds leave room for scheduling and clock rounding: a try must stay under 200 ms, and a
    // 300 ms wait must last at least 290 ms.
    EXPECT_LT(afterTry - start, std::chrono::milliseconds(200));
    EXPECT_GE(afterWait - afterTry, std::chrono::milliseconds(290));
}

TEST_F(Proxy, UnknownSelectorIsTakenAndRefused)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    plugin.sendMessage(msgRenderAll());
    // The message leaves the queue before its selector is looked up. If it stayed, the next poll
    // would fail on it again and the queue would be stuck.
    EXPECT_EQ(ErrorOf([&] { application.CheckAndServeOneRequest(0); }), "Unknown selector in handleRequest.");
    EXPECT_FALSE(application.CheckAndServeOneRequest(0)); // the request is gone

    // A registered handler replaces nothing else and is called with the message.
    int renders = 0;
    application.mapSelectorToFunction(msgBase::kRenderAll,
                                      [&](msgBase* m)
                                      {
                                          EXPECT_EQ(m->selector, msgBase::kRenderAll);
                                          ++renders;
                                      });
    plugin.sendMessage(msgRenderAll());
    EXPECT_TRUE(application.CheckAndServeOneRequest(0));
    EXPECT_EQ(renders, 1);
}

TEST_F(Proxy, PeerThatStopsReadingBreaksTheConnection)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    application.setSendTimeout(100);
    // Nobody reads the application's requests here, so kSlots messages fill its queue exactly and
    // the next one has to wait for room.
    for (int i = 0; i < ProxyQueue::kSlots; ++i)
        application.sendMessage(msgHideUI());
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { application.sendMessage(msgHideUI()); }),
              "Unable to send message on outgoing channel.");
    // The send waits out its 100 ms limit before giving up; 5 ms are allowed for rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
    EXPECT_TRUE(application.isBroken());

    // Once the link is marked broken, sends and calls are refused with their own texts, different
    // from that of the first failure.
    EXPECT_EQ(ErrorOf([&] { application.sendMessage(msgHideUI()); }), "Coms are broken in sendMessage.");
    EXPECT_EQ(ErrorOf([&] { application.callRemoteFunction(msgGetParametersSize(), 100, true); }),
              "Coms are broken");

    // Serving and replying go on.
    plugin.openApplication();
    // This ping travels in the plug-in's own channel, which the full queue of the application does
    // not touch.
    plugin.sendMessage(msgPing());
    EXPECT_TRUE(application.CheckAndServeOneRequest(0));
}

TEST_F(Proxy, CallWithFullQueueFailsToPost)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    application.setSendTimeout(50);
    for (int i = 0; i < ProxyQueue::kSlots; ++i)
        application.sendMessage(msgHideUI());
    // Posting is limited by the send timeout of 50 ms, apart from the 100 ms given for the reply.
    // The failure has a different text from that of a plain send but breaks the link just the
    // same.
    EXPECT_EQ(ErrorOf([&] { application.callRemoteFunction(msgGetParametersSize(), 100, true); }),
              "Unable to post message on outgoing channel.");
    EXPECT_TRUE(application.isBroken());
}

TEST_F(Proxy, UnexpectedSelectorLeavesTheConnectionWorking)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    plugin.openApplication();

    // The plug-in answers the size call with a ping reply.
    msgPingResponse const wrong;
    // The reply is queued before the call is made, so the call finds it at once and the test needs
    // no second thread.
    plugin.sendResponse(&wrong.base, sizeof wrong);
    EXPECT_EQ(ErrorOf([&] { application.callRemoteFunction(msgGetParametersSize(), 1000, true); }),
              "Unexpected selector received.");
    EXPECT_FALSE(application.isBroken());

    msgGetParametersSizeResponse size;
    size.result = 1234;
    // The wrong reply was taken off the queue by the failed call. Had it stayed, this call would
    // meet it first and fail again.
    plugin.sendResponse(&size.base, sizeof size);
    auto const reply = application.callRemoteFunction(msgGetParametersSize(), 1000, true);
    EXPECT_EQ(reply->result, 1234);

    // The request really went out each time.
    unsigned char slot[kMessageSlotBytes];
    // Nobody served the plug-in's side, so both requests still lie in the application's own
    // channel, the one from the failed call included.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(application.ownChannel()->timedReceiveRequest(slot, sizeof slot, 0));
        EXPECT_EQ(SelectorOf(slot), msgBase::kGetParametersSize);
    }
}

TEST_F(Proxy, CallToAPeerThatHasEndedFailsAtTheEndOfTheRound)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    int status = 0;
    // Waiting for the child also reaps it. Until then its process id would still exist as a
    // zombie, and the peer might count as running.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Replaces the made-up id 700, so that the check for a running peer looks at the ended child.
    application.setRemoteProcessId(child);
    EXPECT_FALSE(application.isRemoteProcessRunning());

    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { application.callRemoteFunction(msgGetParametersSize(), 200, true); }),
              "The remote process is not running.");
    // The peer is already gone when the call starts, yet the error comes only after the 200 ms
    // round, since a reply could still be in the queue.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(195));
    EXPECT_TRUE(application.isBroken());
}

TEST_F(Proxy, CallToARunningPeerKeepsWaitingForTheReply)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    plugin.openApplication();
    application.setRemoteProcessId(::getpid()); // a peer that runs
    std::thread late(
        [&]
        {
            // The reply comes after 250 ms, about five rounds of 50 ms. While the peer runs, a
            // round without a reply starts another one instead of ending the call.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            msgGetParametersSizeResponse size;
            size.result = 9;
            plugin.sendResponse(&size.base, sizeof size);
        });
    auto const reply = application.callRemoteFunction(msgGetParametersSize(), 50, true);
    late.join();
    EXPECT_EQ(reply->result, 9);
    EXPECT_FALSE(application.isBroken());
}

TEST_F(Proxy, MissingPluginChannelCreatesNothingOfTheApplication)
{
    // ErrorOf gives "no error" when nothing is thrown, so any other text means that the
    // constructor failed.
    EXPECT_NE(ErrorOf([&] { ClientProxy application(session, kPluginPid); }), "no error");
    ProxyBase names;
    names.setSession(session);
    // A failed constructor runs no destructor of its own, so objects made before the failure could
    // stay behind; none may be there.
    EXPECT_FALSE(QueueObjectsLeft(names.requestQueueName(::getpid())));
    EXPECT_FALSE(QueueObjectsLeft(names.responseQueueName(::getpid())));
}

TEST_F(Proxy, OwnershipDecidesWhoRemovesTheChannels)
{
    ProxyBase names;
    names.setSession(session);
    std::vector<std::string> const plugin = {names.requestQueueName(kPluginPid),
                                             names.responseQueueName(kPluginPid)};
    std::vector<std::string> const app = {names.requestQueueName(::getpid()),
                                          names.responseQueueName(::getpid())};

    struct Case
    {
        char const* name;
        bool handOver;
    };
    for (Case const c : {Case{"plug-in keeps its channel", false}, Case{"application takes it over", true}})
    {
        SCOPED_TRACE(c.name);
        // Held by pointer so that the plug-in's end can be placed after the checks on what the
        // application left.
        auto pluginSide = std::make_unique<PluginSide>(session);
        {
            ClientProxy application(session, kPluginPid);
            for (auto const& n : plugin)
                EXPECT_TRUE(QueueObjectsComplete(n)) << n;
            for (auto const& n : app)
                EXPECT_TRUE(QueueObjectsComplete(n)) << n;
            if (c.handOver)
            {
                // Both flags change, so one side ends up as the owner. With two owners both would
                // remove the objects; with none they would stay behind.
                pluginSide->ownChannel()->setOwnership(false);
                application.remoteChannel()->setOwnership(true);
            }
        }
        for (auto const& n : app)
            EXPECT_FALSE(QueueObjectsLeft(n)) << n;
        // The application has ended here. Without the hand-over the plug-in's objects must outlive
        // it; with it they are gone already.
        for (auto const& n : plugin)
            EXPECT_EQ(QueueObjectsLeft(n), !c.handOver) << n;
        pluginSide.reset();
        for (auto const& n : plugin)
            EXPECT_FALSE(QueueObjectsLeft(n)) << n;
    }
}

} // namespace

namespace
{

/// Plays the plug-in once the user has pressed OK: a one-way notice and a call of its own go out
/// before it serves the application again; then it answers the application's colour request. Its
/// own call waits one round of callMs at most, so a hang shows as a failed call.
struct DecidedPlugin
{
    PluginSide& plugin;
    int callMs;
    // The starting values of these results differ from what success gives, so a step that never
    // ran cannot pass for one that worked.
    std::string callError = "not called";
    int32_t size = -1;
    bool answeredColour = false;

    void Run()
    {
        // The notice goes into the queue ahead of the size request, so the application must get
        // past it to answer the call.
        plugin.sendMessage(msgHideUI());
        callError =
            ErrorOf([&] { size = plugin.callRemoteFunction(msgGetParametersSize(), callMs, false)->result; });
        alignas(8) unsigned char request[kMessageSlotBytes] = {};
        // The application's request was posted into its own channel, which is the remote one from
        // here. It may have been waiting there since before the call above.
        if (plugin.remoteChannel()->timedReceiveRequest(request, sizeof request, 5000) &&
            SelectorOf(request) == msgBase::kConvertColor)
        {
            // A colour reply is the request's own type, so a default-constructed message already
            // carries the selector that the caller expects.
            msgConvertColor reply;
            reply.color[0] = 7;
            plugin.sendResponse(&reply.base, sizeof reply);
            answeredColour = true;
        }
    }
};

TEST_F(Proxy, ServingThreadAnswersThePeerWhileItsOwnCallWaits)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    plugin.openApplication();
    application.setRemoteProcessId(::getpid()); // a peer that runs
    // Names the requests that may be answered inside a waiting call. Hiding the window is left out
    // on purpose of the test, so it must be kept for later.
    application.setServedWhileAwaitingReply({msgBase::kPing, msgBase::kGetParametersSize});
    std::vector<int32_t> served;
    application.mapSelectorToFunction(msgBase::kGetParametersSize,
                                      [&](msgBase*)
                                      {
                                          served.push_back(msgBase::kGetParametersSize);
                                          msgGetParametersSizeResponse reply;
                                          reply.result = 9;
                                          // The handler sends the reply itself; serving a request
                                          // does not do it on the handler's behalf.
                                          application.sendResponse(&reply.base, sizeof reply);
                                      });
    application.mapSelectorToFunction(msgBase::kHideUI,
                                      [&](msgBase*) { served.push_back(msgBase::kHideUI); });

    // The plug-in has taken OK and no longer serves when the window's colour request goes out.
    DecidedPlugin decided{plugin, 2000};
    std::thread peer([&] { decided.Run(); });
    std::shared_ptr<msgConvertColor> colour;
    std::string const error =
        ErrorOf([&] { colour = application.callRemoteFunction(msgConvertColor(), 60000, true); });
    // The results in decided are written by the other thread, so they are read only after the
    // join.
    peer.join();

    EXPECT_EQ(decided.callError, "no error")
        << "the plug-in's call was answered while the application waited";
    EXPECT_EQ(decided.size, 9);
    ASSERT_EQ(error, "no error");
    ASSERT_TRUE(decided.answeredColour);
    EXPECT_EQ(colour->color[0], 7);
    // The notice, whose handler may touch the window, waited for the poll; it is served before
    // anything newer.
    EXPECT_EQ(served, std::vector<int32_t>{msgBase::kGetParametersSize});
    // The ping is newer than the held notice, so the first poll must run the notice and the second
    // the ping. That keeps the order in which the plug-in sent them.
    plugin.sendMessage(msgPing());
    EXPECT_TRUE(application.CheckAndServeOneRequest(0));
    EXPECT_EQ(served, (std::vector<int32_t>{msgBase::kGetParametersSize, msgBase::kHideUI}));
    alignas(8) unsigned char pong[kMessageSlotBytes] = {};
    EXPECT_FALSE(plugin.ownChannel()->timedReceiveResponse(pong, sizeof pong, 0))
        << "the ping is still queued";
    EXPECT_TRUE(application.CheckAndServeOneRequest(0));
    EXPECT_TRUE(plugin.ownChannel()->timedReceiveResponse(pong, sizeof pong, 1000));
    EXPECT_EQ(SelectorOf(pong), msgBase::kPingResponse);
    // The held notice was handed out once and is not served a second time.
    EXPECT_FALSE(application.CheckAndServeOneRequest(0));
}

TEST_F(Proxy, OtherThreadsWaitWithoutServing)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    plugin.openApplication();
    application.setRemoteProcessId(::getpid());
    plugin.sendMessage(msgPing());

    // A render thread's call: the serving thread answers the plug-in, not this wait.
    std::string error;
    // With false as the last argument the call neither serves requests while it waits nor goes
    // beyond one round, so it ends after 300 ms even though the peer runs.
    std::thread render(
        [&] { error = ErrorOf([&] { application.callRemoteFunction(msgConvertColor(), 300, false); }); });
    render.join();
    EXPECT_EQ(error, "The remote process is running but is not responding.");
    alignas(8) unsigned char pong[kMessageSlotBytes] = {};
    // No pong yet: the waiting thread left the ping in the queue, where the poll below finds it.
    EXPECT_FALSE(plugin.ownChannel()->timedReceiveResponse(pong, sizeof pong, 0));
    EXPECT_TRUE(application.CheckAndServeOneRequest(0));
    EXPECT_TRUE(plugin.ownChannel()->timedReceiveResponse(pong, sizeof pong, 1000));
}

} // namespace

namespace
{

TEST_F(Proxy, QuitWhileACallWaitsEndsTheCallAndIsServedLater)
{
    PluginSide plugin(session);
    ClientProxy application(session, kPluginPid);
    plugin.openApplication();
    application.setRemoteProcessId(::getpid()); // a peer that runs
    int quits = 0;
    application.mapSelectorToFunction(msgBase::kQuit, [&](msgBase*) { ++quits; });

    // The plug-in has ended the session without serving the call: it never will.
    std::thread peer(
        [&]
        {
            // The pause lets the call below get into its wait first, so the quit normally arrives
            // in the middle of it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            plugin.sendMessage(msgQuit());
        });
    auto const start = std::chrono::steady_clock::now();
    std::string const error =
        ErrorOf([&] { application.callRemoteFunction(msgConvertColor(), 60000, true); });
    peer.join();
    EXPECT_EQ(error, "The remote process has quit.");
    // Far below the 60 s round, so the quit itself ended the wait and not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A quit is an orderly end, so the link is not marked broken, and the handler has not run
    // inside the wait.
    EXPECT_FALSE(application.isBroken());
    EXPECT_EQ(quits, 0);
    // Until the quit is served, every call ends at once.
    EXPECT_EQ(ErrorOf([&] { application.callRemoteFunction(msgConvertColor(), 60000, true); }),
              "The remote process has quit.");
    // The quit was only noticed by the calls, not used up, so the poll still delivers it to its
    // handler, once.
    EXPECT_TRUE(application.CheckAndServeOneRequest(0));
    EXPECT_EQ(quits, 1);
}

} // namespace
