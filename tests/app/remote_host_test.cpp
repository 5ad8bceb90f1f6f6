/*
 * Runs a RemoteHostAdapter against message queues and shared memory whose plug-in half is played
 * inside the test's own process. A test posts a request through the fake plug-in and drives the
 * adapter's poll by hand; the clock, the message box, quitting and the applied settings go through
 * injected services, where the test can set or count them. Calls that block until the plug-in
 * replies, such as pixel reads and colour conversions, need a second thread to answer, and that
 * thread computes its samples by a formula from which the tests work out the expected pixels. The
 * plug-in's channel must exist before the adapter is constructed, and the application's channel
 * can be opened by the plug-in side only after that.
 */
#include "app/host/RemoteHostAdapter.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/resample/ResampleImage.h"
#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/parameters/ParameterMap.h"
#include "tests/app/AppTestSupport.h"
#include "tests/ipc/IpcTestSupport.h"
#include "tests/support/ChildProcesses.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;
using Clock = RemoteHostAdapter::Clock;

// Four characters packed into one int, the first in the highest byte, which gives 0x4E4C6E6C. The
// parameter keys of these tests are built the same way.
constexpr int kNewLayerKey = ('N' << 24) | ('L' << 16) | ('n' << 8) | 'l';

/// The plug-in's side of the link in the test's own process, under the child's process id.
class FakePlugin : public ProxyBase
{
public:
    // Creates the plug-in's own queues and nothing else. The process id passed in becomes part of
    // the link's identity, so the adapter must be constructed with the same session and the same
    // id.
    FakePlugin(std::string const& session, int pid)
    {
        setSession(session);
        createOwnChannel(pid);
    }
    // A separate step because the application's queues come into being with the adapter, which in
    // turn needs this side's queues to exist first.
    void openApplication() { openRemoteChannel(::getpid()); }

    /// The next reply the application put into the plug-in's response queue, as T.
    template <class T> bool TakeReply(T& reply)
    {
        // Takes in a whole slot, whatever its type, and copies the first sizeof(T) bytes out. T
        // must therefore be trivially copyable and fit in a slot. Nothing here compares the
        // selector with T, so a caller that cares checks base.selector itself.
        unsigned char slot[kMessageSlotBytes];
        // With a timeout of 0 the reply has to be in the queue already. It is, because Serve runs
        // the adapter's handler to its end on the calling thread.
        if (!ownChannel()->timedReceiveResponse(slot, sizeof slot, 0))
            return false;
        std::memcpy(static_cast<void*>(&reply), slot, sizeof reply);
        return true;
    }
    /// The next request the application sent, as T.
    template <class T> bool TakeRequest(T& request)
    {
        unsigned char slot[kMessageSlotBytes];
        // A request is read from the channel of the side that sent it, so the application's
        // requests come through the remote channel while its replies arrive in the plug-in's own.
        // False on an empty queue is what lets a test drain and count.
        if (!remoteChannel()->tryReceiveRequest(slot, sizeof slot))
            return false;
        std::memcpy(static_cast<void*>(&request), slot, sizeof request);
        return true;
    }
};

// Owns both ends of one session. The plug-in's process id is that of a real waiting child, so a
// test can end the child and make the plug-in look gone while its side of the queues still works
// here.
class RemoteHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        apptest::EnsureWidgetsApplication();
        // Has to happen before Connect creates the first queue, so that the session's files land
        // in the private folder.
        ipctest::UsePrivateRuntimeFolder();
        // A failure here leaves plugin and adapter null. GoogleTest does not run the test body
        // after a fatal failure in SetUp, so no test gets to use them.
        ASSERT_GT(process.pid(), 0);
        Connect();
    }

    /// A fresh adapter and plug-in side (a new session).
    void Connect()
    {
        // The adapter goes first because it has the plug-in side's queues open; the same order
        // holds when the fixture is destroyed. A DocumentPeer refers to the plug-in object, so it
        // must be gone before this is called.
        adapter.reset();
        plugin.reset();
        session = ipctest::UniqueName("r");
        plugin = std::make_unique<FakePlugin>(session, process.pid());
        RemoteHostAdapter::Services services;
        // The adapter's deadlines follow this field, so a test passes 600 seconds by adding to it.
        // Waits for a message inside a call still take real time.
        services.now = [this] { return now; };
        services.criticalBox = [this](QString const& text) { boxes.append(text); };
        services.quit = [this] { ++quits; };
        services.applySetting = [this](QMap<int, QVariant> const& map) { applied.append(map); };
        // The value that ParametersInAndOut later finds under kNewLayerKey in the outgoing block.
        services.outputOnNewLayer = [] { return 1; };
        adapter =
            std::make_unique<RemoteHostAdapter>(QString::fromStdString(session), process.pid(), services);
        plugin->openApplication();
    }

    /// Sends a request as the plug-in and lets the adapter's poll serve it.
    template <class T> void Serve(T const& message)
    {
        // The handler runs on this thread, so its signals, state changes and reply are complete on
        // return. A handler that itself asks the plug-in for pixels, as showing the window does
        // once there is an image, needs a DocumentPeer running or its call finds nobody to answer.
        plugin->sendMessage(message);
        adapter->processClientMessage();
    }

    // A valid announcement of a 16-bit RGB image with alpha, from which tests change single
    // fields. The layer does not start at the origin, so a mix-up of document and layer
    // coordinates would show.
    msgSendOneImage ImageMessage(int id)
    {
        msgSendOneImage image;
        image.imageId = id;
        image.bytesPerChannel = 2;
        image.hasSelection = 1;
        WriteMessageText(image.documentName, sizeof image.documentName, u"Harbour.psd", 255);
        // The order is left, right, top, bottom, unlike IntRect's x0, y0, x1, y1. This one reads
        // back as IntRect(10, 20, 30, 40).
        image.layerArea = msgRect{10, 30, 20, 40};
        image.documentArea = msgRect{0, 100, 0, 80};
        image.selectionBounds = msgRect{12, 20, 22, 30};
        // 0 reads back as ColorSpace::RGB. The three colour channels and the alpha together make
        // the 4 of totalChannels.
        image.colorSpace = 0;
        image.colorChannels = 3;
        image.hasAlpha = 1;
        return image;
    }

    std::string session;
    // Declared before plugin and adapter, so the child outlives both when the members are
    // destroyed in reverse order.
    testproc::WaitingChild process;
    // Starts 1000 hours past the clock's epoch, so a default-constructed time point lies far in
    // the past and cannot pass for the present.
    Clock::time_point now = Clock::time_point() + 1000h;
    QStringList boxes;
    int quits = 0;
    QList<QMap<int, QVariant>> applied;
    std::unique_ptr<FakePlugin> plugin;
    // The services capture the fixture and write to the fields above. Being the last member, the
    // adapter is destroyed before them.
    std::unique_ptr<RemoteHostAdapter> adapter;
};

TEST_F(RemoteHost, NoImageBeforeThePluginSendsOne)
{
    // Without an image the getters answer with neutral values and do not throw: -1 for the id, an
    // empty rectangle, no colour space and 0 channels.
    EXPECT_EQ(adapter->GetCurrentImageID(), -1);
    EXPECT_TRUE(adapter->GetImageRect() == IntRect(0, 0, 0, 0));
    PixelOrganization const organisation = adapter->GetPixelOrganization(nullptr);
    EXPECT_EQ(organisation.space, ColorSpace::None);
    EXPECT_EQ(organisation.totalChannels, 0);
    EXPECT_EQ(adapter->GetBytesPerChannel(), 0);
    EXPECT_EQ(adapter->GetHostKind(), 3);
    EXPECT_EQ(adapter->PollInterval(), RemoteHostAdapter::kWaitingPollMs);
    EXPECT_TRUE(adapter->PollActive());

    // Show before any image: nothing to fetch, the window still opens.
    int shows = 0;
    QObject::connect(adapter.get(), &IHostAdapter::showUI, [&] { ++shows; });
    Serve(msgShowUI());
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(adapter->HasHostActivity());
    // The first request served moves the poll from its waiting interval to the active one.
    EXPECT_EQ(adapter->PollInterval(), RemoteHostAdapter::kActivePollMs);
}

TEST_F(RemoteHost, ImageAnnouncementRegistersTheImage)
{
    // Connected before the announcement is served, because the signal is emitted inside the poll.
    // The list of lists also proves that it came once, with one id.
    QList<QList<int>> added;
    QObject::connect(adapter.get(), &IHostAdapter::FilesAdded, [&](QList<int> ids) { added.append(ids); });
    Serve(ImageMessage(1));

    EXPECT_EQ(adapter->GetImageIDs(), QList<int>{1});
    EXPECT_EQ(adapter->GetImageRandomSeed(1), 10075);
    EXPECT_TRUE(adapter->GetImageParameters(1).isEmpty());
    EXPECT_EQ(added, QList<QList<int>>{QList<int>{1}});
    EXPECT_EQ(adapter->GetCurrentImageID(), 1);
    EXPECT_TRUE(adapter->GetLayerRect() == IntRect(10, 20, 30, 40));
    EXPECT_TRUE(adapter->GetSelectionRect() == IntRect(12, 22, 20, 30));
    EXPECT_EQ(adapter->GetCurrentImageName(), QStringLiteral("Harbour.psd"));
    EXPECT_EQ(adapter->GetBytesPerChannel(), 2);
    EXPECT_TRUE(adapter->HasSelection());
    // The selection flag and the mask flag are separate: the message sets hasSelection and leaves
    // hasMask alone.
    EXPECT_FALSE(adapter->HasHostMask());
    PixelOrganization const organisation = adapter->GetPixelOrganization(nullptr);
    EXPECT_EQ(organisation.space, ColorSpace::RGB);
    EXPECT_EQ(organisation.totalChannels, 4);
    EXPECT_EQ(adapter->GetImageCount(), 1);
    EXPECT_FALSE(adapter->HasMultipleImages());
    // An id that was never announced gives 0 and no error.
    EXPECT_EQ(adapter->GetImageRandomSeed(2), 0);
}

TEST_F(RemoteHost, EnvironmentGivesColoursFlagsAndRemoval)
{
    // Marker values: until an environment message arrives the getter leaves its arguments as they
    // were, so 7 and 1 must come back.
    int space = 7;
    unsigned short colour[4] = {1, 2, 3, 4};
    adapter->GetForegroundColor(space, colour);
    EXPECT_EQ(space, 7);
    EXPECT_EQ(colour[0], 1);
    EXPECT_FALSE(adapter->IsWholeImageSelected());

    Serve(ImageMessage(1));
    Serve(ImageMessage(2));
    // -1 stands for "no signal yet", which an empty list could not be told apart from a signal
    // that carries no ids.
    QList<int> removed = {-1};
    QObject::connect(adapter.get(), &IHostAdapter::FilesRemoved, [&](QList<int> ids) { removed = ids; });

    msgSendEnvironment environment;
    environment.wholeImageSelected = 1;
    environment.foregroundColor[0] = 255;
    environment.foregroundColor[3] = 255;
    environment.backgroundColor[1] = 9;
    Serve(environment);
    adapter->GetForegroundColor(space, colour);
    // The colour space is written by the getter too, so the 7 from above is gone.
    EXPECT_EQ(space, 0);
    EXPECT_EQ(std::vector<unsigned short>(colour, colour + 4), (std::vector<unsigned short>{255, 0, 0, 255}));
    adapter->GetBackgroundColor(space, colour);
    EXPECT_EQ(colour[1], 9);
    EXPECT_TRUE(adapter->IsWholeImageSelected());
    EXPECT_FALSE(adapter->IsOutputOnNewLayerAvailable());

    adapter->RemoveImages({1});
    EXPECT_EQ(removed, QList<int>{-1}); // the host may not remove images
    environment.mayRemoveImages = 1;
    Serve(environment);
    // Id 5 was never announced. It is passed over, and the signal names just the image that was
    // really removed.
    adapter->RemoveImages({1, 5});
    EXPECT_EQ(removed, QList<int>{1});
    EXPECT_EQ(adapter->GetImageIDs(), QList<int>{2});
}

TEST_F(RemoteHost, ProgressAndAbortNotices)
{
    msgProgressAndAbort posted;
    adapter->SetProgress(QStringLiteral("rendering"), 0.5);
    ASSERT_TRUE(plugin->TakeRequest(posted));
    EXPECT_EQ(posted.base.selector, msgBase::kProgressAndAbort);
    // Progress travels as whole thousandths of the total, so 0.5 becomes 500 of 1000.
    EXPECT_EQ(posted.progress, 500);
    EXPECT_EQ(posted.total, 1000);

    // Asking whether to stop posts a notice of its own, marked by progress -1, and returns the
    // state known so far. Nobody answers here, and the call still comes back.
    EXPECT_FALSE(adapter->IsAborted());
    ASSERT_TRUE(plugin->TakeRequest(posted));
    EXPECT_EQ(posted.progress, -1);

    // A full queue drops progress instead of waiting.
    for (int i = 0; i < 12; ++i)
        adapter->SetProgress(QString(), 0.1);
    int queued = 0;
    while (plugin->TakeRequest(posted))
        ++queued;
    // The 12 calls overfill the queue only while kSlots is below 12. If the queue grows, the loop
    // above must grow with it.
    EXPECT_EQ(queued, ProxyQueue::kSlots);

    // From the plug-in the same message type means abort. Once it is served, IsAborted answers
    // from the stored state.
    Serve(msgProgressAndAbort());
    EXPECT_TRUE(adapter->IsAborted());
    adapter->SetProgress(QString(), 0.7);
    EXPECT_FALSE(plugin->TakeRequest(posted)); // neither the query nor the progress was posted
}

TEST_F(RemoteHost, FailedAcknowledgementAborts)
{
    msgWriteOutputPixelsResponse ack;
    // No output block is outstanding in this test, yet the result of the acknowledgement is looked
    // at. 0 changes nothing, so the progress that follows is still posted.
    ack.result = 0;
    Serve(ack);
    adapter->SetProgress(QString(), 0.2);
    msgProgressAndAbort posted;
    EXPECT_TRUE(plugin->TakeRequest(posted));
    ack.result = -128;
    Serve(ack);
    EXPECT_TRUE(adapter->IsAborted());
}

TEST_F(RemoteHost, DecisionsAndResultsGoToThePlugin)
{
    adapter->onOK();
    adapter->onCancel();
    adapter->onFinishedRendering(1, -108);
    // One variable of the largest type reads all three messages, as the selector lies at the front
    // of each. The image id and the result mean something only once the selector is
    // kFinishedRenderingImage.
    msgFinishedRenderingImage message;
    ASSERT_TRUE(plugin->TakeRequest(message));
    EXPECT_EQ(message.base.selector, msgBase::kOnOK);
    ASSERT_TRUE(plugin->TakeRequest(message));
    EXPECT_EQ(message.base.selector, msgBase::kOnCancel);
    ASSERT_TRUE(plugin->TakeRequest(message));
    EXPECT_EQ(message.base.selector, msgBase::kFinishedRenderingImage);
    EXPECT_EQ(message.imageId, 1);
    // The rendering result reaches the plug-in unchanged.
    EXPECT_EQ(message.result, -108);
}

TEST_F(RemoteHost, ParametersInAndOut)
{
    Serve(ImageMessage(1));
    QMap<int, QVariant> sent;
    sent.insert(('F' << 24) | ('i' << 16) | ('O' << 8) | 'P', 42);
    std::vector<char> const block = FlattenParameters(sent);
    // The block itself travels in shared memory and the message carries only the buffer's name.
    // The buffer must live until Serve has returned, since the handler opens it by that name.
    IPCMemoryBuffer setParams("SetParams", session, static_cast<int32_t>(block.size()), true);
    std::memcpy(setParams.GetAddress(), block.data(), block.size());
    msgSetParameters set;
    WriteMessageName(set.fileName, setParams.GetFileName());
    Serve(set);
    msgSetParametersResponse setReply;
    ASSERT_TRUE(plugin->TakeReply(setReply));
    EXPECT_EQ(setReply.base.selector, msgBase::kSetParametersResponse);
    EXPECT_EQ(setReply.result, 0);
    // The parameters end up in two places: stored with the current image, and handed once to the
    // applySetting service.
    EXPECT_EQ(adapter->GetImageParameters(1), sent);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0], sent);

    // Fetching takes two requests: the size first, then the block into a buffer of that size made
    // by the plug-in. The answer fits only if the parameters do not change in between.
    Serve(msgGetParametersSize());
    msgGetParametersSizeResponse size;
    ASSERT_TRUE(plugin->TakeReply(size));
    ASSERT_GT(size.result, 0);

    IPCMemoryBuffer getParams("GetParams", session, size.result, true);
    msgGetParameters get;
    WriteMessageName(get.fileName, getParams.GetFileName());
    Serve(get);
    msgGetParametersResponse getReply;
    ASSERT_TRUE(plugin->TakeReply(getReply));
    EXPECT_EQ(getReply.result, 0);
    auto const* data = static_cast<char const*>(getParams.GetAddress());
    QMap<int, QVariant> const out = UnflattenParameters(std::vector<char>(data, data + size.result));
    EXPECT_EQ(out.value(kNewLayerKey).toInt(), 1);
    // The entry that came in goes out again next to the new-layer entry, so the block is more than
    // the adapter's own values.
    EXPECT_EQ(out.value(sent.firstKey()).toInt(), 42);

    // A buffer that is too small gets a refusal and not one byte.
    IPCMemoryBuffer small("GetParams", session, size.result - 1, true);
    // One byte short of the size reported above, the tightest case that must be refused.
    WriteMessageName(get.fileName, small.GetFileName());
    Serve(get);
    ASSERT_TRUE(plugin->TakeReply(getReply));
    EXPECT_NE(getReply.result, 0);
    auto const* smallData = static_cast<unsigned char const*>(small.GetAddress());
    // A new buffer reads as zeros, so a non-zero byte could only have come from the block.
    EXPECT_TRUE(std::all_of(smallData, smallData + small.GetSize(), [](unsigned char b) { return b == 0; }));
}

TEST_F(RemoteHost, OutgoingBlockAlwaysHoldsNewLayerEntry)
{
    // No image at all: the block still carries the entry.
    QMap<int, QVariant> const out = UnflattenParameters(adapter->OutgoingParameterBlock());
    // The entry is the adapter's own, since no parameters have been received here.
    EXPECT_TRUE(out.contains(kNewLayerKey));
}

TEST_F(RemoteHost, FailingHandlerStillAnswersAndNothingEscapes)
{
    // The handler fails when it cannot open the named buffer. The plug-in is waiting for an
    // answer, so the failure must come back as a non-zero result and not as silence.
    msgSetParameters set;
    WriteMessageName(set.fileName, "NoSuchBuffer");
    Serve(set);
    msgSetParametersResponse reply;
    ASSERT_TRUE(plugin->TakeReply(reply));
    EXPECT_NE(reply.result, 0);

    // A request without a handler is dropped inside the poll.
    plugin->sendMessage(msgPingResponse());
    EXPECT_NO_THROW(adapter->processClientMessage());
    // The dropped request does not stop the polling either.
    EXPECT_TRUE(adapter->PollActive());
}

TEST_F(RemoteHost, DetachDeadlineEndsTheRunNormally)
{
    msgDetaching detach;
    // The field carries the delay in seconds after which the application should end.
    detach.result = 600;
    Serve(detach);
    ASSERT_TRUE(adapter->ExitDeadline().has_value());
    EXPECT_TRUE(adapter->remoteChannel()->isOwner()); // the plug-in's queues are ours to remove now

    // 599 seconds are short of the 600, and the 2 seconds added below make 601. The run ends with
    // one quit and, unlike the end after a vanished plug-in, without a message box.
    now += 599s;
    adapter->processClientMessage();
    EXPECT_EQ(quits, 0);
    now += 2s;
    adapter->processClientMessage();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(RemoteHost, AnyRequestCancelsTheDetachDeadline)
{
    msgDetaching detach;
    detach.result = 600;
    // Used as the detach with 0 seconds, which sets no deadline.
    msgDetaching const zero;
    struct Case
    {
        char const* name;
        // Runs while a deadline of 600 seconds is pending.
        std::function<void()> after;
    };
    // A second detach of 600 seconds is among the cases on purpose: it clears the pending deadline
    // and does not start a new one.
    for (Case const& c :
         {Case{"ping", [&] { Serve(msgPing()); }}, Case{"second detach", [&] { Serve(detach); }},
          Case{"detach with 0", [&] { Serve(zero); }}})
    {
        SCOPED_TRACE(c.name);
        quits = 0;
        Serve(detach);
        ASSERT_TRUE(adapter->ExitDeadline().has_value());
        c.after();
        EXPECT_FALSE(adapter->ExitDeadline().has_value());
        // Past the 600 seconds, so a deadline that was merely hidden would quit here.
        now += 700s;
        adapter->processClientMessage();
        EXPECT_EQ(quits, 0);
    }
    // With no deadline pending, a detach with 0 does not create one.
    Serve(zero);
    EXPECT_FALSE(adapter->ExitDeadline().has_value());
}

TEST_F(RemoteHost, GonePluginEndsTheRunAfterThreeSecondsOfSilence)
{
    now += 10s; // silence while the plug-in runs ends nothing
    adapter->processClientMessage();
    EXPECT_TRUE(boxes.isEmpty());

    // Being heard restarts the silence, so the times below count from this ping and not from the
    // 10 seconds above.
    Serve(msgPing());
    process.End();
    // 2.9 seconds after the ping the dead process alone is not enough. The next step brings the
    // silence to 3.1 seconds, and both conditions are met.
    now += 2900ms;
    adapter->processClientMessage();
    EXPECT_TRUE(boxes.isEmpty());
    now += 200ms;
    adapter->processClientMessage();
    // The text has to match exactly, including the two spaces between its sentences.
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("An unexpected error has occurred.  The filter will now exit.")});
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(adapter->PollActive());
    EXPECT_TRUE(adapter->IsAborted());
}

TEST_F(RemoteHost, DamagedQueueIsReportedOnceASecondAndEndsTheRunPastThePluginsDeadline)
{
    // The read index of the plug-in's request queue, the third int32 of its data, set out of range
    // (or back) as a stray write of the peer would.
    IPCMemoryBuffer queue(false);
    // A second view of the same shared memory, found by the queue's name, so that a change made
    // here is what the adapter sees at its next poll.
    queue.OpenExisting(plugin->requestQueueName(process.pid()));
    // Two int32 values of 4 bytes come before the read index, hence the offset of 8.
    auto setReadIndex = [&](int32_t index)
    { std::memcpy(static_cast<char*>(queue.GetAddress()) + 8, &index, 4); };
    // Polls first and advances the clock afterwards, so the first poll falls on the current time
    // and the clock ends one step past the last one.
    auto poll = [&](int times, Clock::duration step)
    {
        for (int i = 0; i < times; ++i)
        {
            adapter->processClientMessage();
            now += step;
        }
    };
    // Picks out the damage reports, so that other lines on stderr do not disturb the comparison.
    auto damageLines = [](std::string const& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find("IPC message queue is damaged") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    std::string const damaged = "Serving a request of the plug-in failed: IPC message queue is damaged";

    // Three seconds of polls at the waiting rate: the first, then one line a second with the count.
    setReadIndex(99);
    testing::internal::CaptureStderr();
    // The polls fall at 0, 10, up to 2990 ms. The first one reports at once. Those from 10 to 1000
    // ms make the first line with 100 repeats and those from 1010 to 2000 ms the second. The next
    // line would be due at 3000 ms, just after the last poll.
    poll(300, 10ms);
    EXPECT_EQ(
        damageLines(testing::internal::GetCapturedStderr()),
        (std::vector<std::string>{damaged, damaged + " (100 more times)", damaged + " (100 more times)"}));
    EXPECT_EQ(quits, 0);

    // Repaired, the link serves again; new damage is new news and starts its own deadline.
    setReadIndex(0);
    // No message has gone through the queue so far, so 0 is the position it really stands at, and
    // the ping is found there.
    Serve(msgPing());
    msgPingResponse pong;
    EXPECT_TRUE(plugin->TakeReply(pong));
    // A negative index must be caught as well as one that is too large.
    setReadIndex(-1);
    testing::internal::CaptureStderr();
    // One poll starts the deadline, then the clock moves exactly onto it. The limit itself still
    // belongs to the allowed time, so only the count of one repeat is reported.
    poll(1, std::chrono::milliseconds(RemoteHostAdapter::kDamagedLinkMs));
    adapter->processClientMessage(); // exactly at the deadline
    EXPECT_EQ(damageLines(testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{damaged, damaged + " (1 more time)"}));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(adapter->PollActive());

    // GoogleTest allows one stderr capture at a time, and the one before was closed by reading it.
    // 10 ms past the deadline the session ends the way it does for a plug-in that has gone.
    testing::internal::CaptureStderr();
    now += 10ms;
    adapter->processClientMessage();
    std::string const last = testing::internal::GetCapturedStderr();
    EXPECT_NE(last.find("The link to the plug-in has stayed damaged for 60 seconds; the session ends."),
              std::string::npos)
        << last;
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("An unexpected error has occurred.  The filter will now exit.")});
    EXPECT_FALSE(adapter->PollActive());
    EXPECT_TRUE(adapter->IsAborted());
}

TEST_F(RemoteHost, MissingPluginChannelFailsConstruction)
{
    // Nobody has created queues for this session, so there is no link to open and the constructor
    // throws. This is why Connect builds the plug-in side first.
    EXPECT_ANY_THROW(RemoteHostAdapter(QStringLiteral("nochannel"), process.pid(), {}));
}

/// The plug-in serving the application's pixel calls from an in-memory document on a thread of its
/// own, recording every request.
class DocumentPeer
{
public:
    DocumentPeer(FakePlugin& plugin, int bytesPerChannel, int channels)
        : plugin_(plugin), bytesPerChannel_(bytesPerChannel), channels_(channels)
    {
        // Started in the body, when the members are all initialised. Tests set the answers after
        // this point, which works because the thread reads them only when a request arrives, and
        // the test has not caused one yet.
        thread_ = std::thread([this] { Serve(); });
    }
    // The thread uses the fixture's plug-in object, so a test that calls Connect again puts the
    // peer in a scope that ends before that.
    ~DocumentPeer() { Stop(); }
    /// Ends the peer's thread; what it has not received stays in the queue.
    void Stop()
    {
        // The thread sees the flag after at most one receive timeout of 20 ms. The joinable check
        // lets the destructor call this again after an explicit Stop.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    /// The sample of channel c at (x, y) in the document.
    static int Sample(int x, int y, int c, int bytesPerChannel)
    {
        // The remainders keep a sample within a byte or within 16 bits, and the factors make
        // neighbours differ. In 8 bits (645, 515) channel 2 gives 4515 + 6695 + 62 = 11272, and
        // 11272 % 251 = 228. In 16 bits (15, 12) channel 1 gives 292 * 97 = 28324. The coordinates
        // must not be negative, or the remainder would be too.
        int const v = x * 7 + y * 13 + c * 31;
        return bytesPerChannel == 1 ? v % 251 : (v * 97) % 65521;
    }
    // Filled before the reply goes out and without a lock. A test may read it once the adapter's
    // blocking call has returned and no other read is under way.
    std::vector<msgReadScaledInputPixels> reads;
    std::vector<msgReadScaledMaskPixels> maskReads;
    /// The answer to mask reads: the result and the written flag.
    int32_t maskResult = 0;
    // Only the flag is sent. The peer puts no mask pixels into the shared buffer whichever value
    // it has.
    bool maskWritten = false;
    std::atomic<int> colourCalls{0};
    std::atomic<int> imageConversions{0};
    int32_t conversionResult = 0;
    std::vector<msgColorCorrect> corrections;
    int32_t correctionResult = 0;
    /// Read it once WaitForWrites has seen the writes that the test expects.
    std::vector<msgWriteOutputPixels> writes;
    /// Whether the peer has received n output blocks within a generous limit.
    bool WaitForWrites(std::size_t n)
    {
        // An output block gets no reply, so the return of WriteOutputPixels does not mean that the
        // peer has taken it. The wait covers that gap and uses real time, not the fixture's clock.
        std::unique_lock<std::mutex> lock(writesGuard_);
        return writesSeen_.wait_for(lock, std::chrono::seconds(10), [&] { return writes.size() >= n; });
    }
    /// The result of the n-th source read (counted from 0); others succeed.
    int failingRead = -1;
    int32_t failingResult = 0;

private:
    std::mutex writesGuard_;
    std::condition_variable writesSeen_;

    // Takes one request at a time and answers by its selector. A selector without a branch, such
    // as a progress notice, is taken from the queue and dropped, so it cannot block the requests
    // behind it.
    void Serve()
    {
        unsigned char slot[kMessageSlotBytes];
        while (!stop_)
        {
            // The short timeout bounds how long Stop has to wait on an idle queue.
            if (!plugin_.remoteChannel()->timedReceiveRequest(slot, sizeof slot, 20))
                continue;
            // The selector is the first field of a message, so it can be read before the type is
            // known.
            int32_t selector = 0;
            std::memcpy(&selector, slot, sizeof selector);
            if (selector == msgBase::kReadScaledInputPixels)
            {
                msgReadScaledInputPixels request;
                std::memcpy(static_cast<void*>(&request), slot, sizeof request);
                reads.push_back(request);
                msgReadScaledInputPixelsResponse reply;
                // The request is already in the list, so its index is the size less one. The
                // default failingRead of -1 matches no index and lets all reads succeed.
                if (static_cast<int>(reads.size()) - 1 == failingRead)
                    reply.result = failingResult;
                else
                    Fill(request);
                // Sent after Fill, since the adapter may use the shared pixels as soon as the
                // reply is there. A failing read gets its reply too, only without pixels.
                plugin_.sendResponse(&reply.base, sizeof reply);
            }
            else if (selector == msgBase::kConvertColor)
            {
                msgConvertColor request;
                std::memcpy(static_cast<void*>(&request), slot, sizeof request);
                ++colourCalls;
                // Adding 1 makes a converted colour recognisable. The sum is cut to 16 bits, so
                // 65535 becomes 0. The request itself goes back as the reply.
                for (auto& v : request.color)
                    v = static_cast<uint16_t>(v + 1);
                plugin_.sendResponse(&request.base, sizeof request);
            }
            else if (selector == msgBase::kConverByteImageColorSpace)
            {
                // Replies without touching the shared pixels, so what can be tested is the
                // handling of the result and not a conversion.
                ++imageConversions;
                msgConverByteImageColorSpaceResponse reply;
                reply.result = conversionResult;
                plugin_.sendResponse(&reply.base, sizeof reply);
            }
            else if (selector == msgBase::kColorCorrect)
            {
                msgColorCorrect request;
                std::memcpy(static_cast<void*>(&request), slot, sizeof request);
                corrections.push_back(request);
                msgColorCorrectResponse reply;
                reply.result = correctionResult;
                plugin_.sendResponse(&reply.base, sizeof reply);
            }
            else if (selector == msgBase::kWriteOutputPixels)
            {
                // Deliberately left without an acknowledgement: the test sends it, or holds it
                // back, to control when the next block may go out.
                msgWriteOutputPixels request;
                std::memcpy(static_cast<void*>(&request), slot, sizeof request);
                {
                    // The lock ends with this block, so a waiter woken by the notification does
                    // not run into it.
                    std::lock_guard<std::mutex> lock(writesGuard_);
                    writes.push_back(request);
                }
                writesSeen_.notify_all();
            }
            else if (selector == msgBase::kReadScaledMaskPixels)
            {
                msgReadScaledMaskPixels request;
                std::memcpy(static_cast<void*>(&request), slot, sizeof request);
                maskReads.push_back(request);
                msgReadScaledMaskPixelsResponse reply;
                reply.result = maskResult;
                reply.written = maskWritten ? 1 : 0;
                plugin_.sendResponse(&reply.base, sizeof reply);
            }
        }
    }
    void Fill(msgReadScaledInputPixels const& request)
    {
        IPCMemoryBuffer shared(false);
        // Opens the buffer that the request names. Its first byte is the top left pixel of the
        // requested area, not of the layer.
        shared.OpenExisting(ReadMessageName(request.fileName));
        auto* base = static_cast<unsigned char*>(shared.GetAddress());
        for (int y = request.area.top; y < request.area.bottom; ++y)
        {
            // The stride comes from the request and may be larger than the area is wide.
            unsigned char* row = base + static_cast<std::size_t>(y - request.area.top) * request.bytesPerRow;
            for (int x = request.area.left; x < request.area.right; ++x)
                for (int c = 0; c < channels_; ++c)
                {
                    int const v = Sample(x, y, c, bytesPerChannel_);
                    // An index in samples, not bytes. With 4 channels and an area starting at x =
                    // 500, channel 2 at x = 501 is sample 1 * 4 + 2 = 6. For 16-bit data the cast
                    // pointer doubles the distance.
                    std::size_t const at = (static_cast<std::size_t>(x - request.area.left) * channels_ + c);
                    if (bytesPerChannel_ == 1)
                        row[at] = static_cast<unsigned char>(v);
                    else
                        reinterpret_cast<uint16_t*>(row)[at] = static_cast<uint16_t>(v);
                }
        }
    }

    FakePlugin& plugin_;
    int bytesPerChannel_;
    int channels_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

msgSendOneImage LargeImage(int width, int height, int bytesPerChannel)
{
    msgSendOneImage image;
    image.imageId = 1;
    image.bytesPerChannel = static_cast<uint8_t>(bytesPerChannel);
    image.layerArea = msgRect{0, width, 0, height};
    image.documentArea = image.layerArea;
    // The same for any size, so on a layer narrower than 300 it reaches past the right edge, and
    // the announcement is still accepted. Scaled to half size it becomes x 50 to 150, y 25 to 45.
    image.selectionBounds = msgRect{100, 300, 50, 90};
    image.colorChannels = 3;
    image.hasAlpha = 1;
    return image;
}

TEST_F(RemoteHost, SourceIsReadOnceInBlocksOf500)
{
    Serve(LargeImage(1200, 700, 1));
    std::vector<std::vector<int>> areas;
    std::vector<int> remaps;
    {
        DocumentPeer peer(*plugin, 1, 4);
        JzImageBuffer target(IntRect(0, 0, 1200, 700), 1, 4);
        ASSERT_EQ(adapter->ReadSourcePixels(target), 0);
        JzImageBuffer part(IntRect(640, 510, 650, 520), 1, 4);
        ASSERT_EQ(adapter->ReadSourcePixels(part), 0); // served from the held copy
        for (auto const& r : peer.reads)
        {
            areas.push_back({r.area.left, r.area.top, r.area.right, r.area.bottom});
            remaps.push_back(r.remap);
            // The stride is that of the full 1200-pixel row even for the blocks that are 500 or
            // 200 wide.
            EXPECT_EQ(r.bytesPerRow, target.rowBytes);
            EXPECT_EQ(r.channelsPerPixel, 4);
        }
        // The points lie in different blocks: the bottom row of blocks starts at y = 200, so (0,
        // 0) is in the fourth and (1199, 699) in the third. (499, 500) is in the last column of
        // the first, where a wrong step between blocks would show.
        for (auto const& [x, y] :
             {std::pair{0, 0}, std::pair{1199, 699}, std::pair{600, 505}, std::pair{499, 500}})
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(target.PixelAddress(x, y)[c], DocumentPeer::Sample(x, y, c, 1)) << x << "," << y;
        EXPECT_EQ(part.PixelAddress(645, 515)[2], DocumentPeer::Sample(645, 515, 2, 1));
    }
    // Blocks of 500 from the bottom-left, rows upwards; the top row and the right column are clipped.
    std::vector<std::vector<int>> const expected = {{0, 200, 500, 700},     {500, 200, 1000, 700},
                                                    {1000, 200, 1200, 700}, {0, 0, 500, 200},
                                                    {500, 0, 1000, 200},    {1000, 0, 1200, 200}};
    EXPECT_EQ(areas, expected);
    // One request of the whole fetch carries the flag, and the next check shows that it is the
    // first.
    EXPECT_EQ(std::count(remaps.begin(), remaps.end(), 1), 1);
    EXPECT_EQ(remaps.front(), 1);
}

TEST_F(RemoteHost, SixteenBitSourceServesEightBitReads)
{
    Serve(LargeImage(300, 200, 2));
    DocumentPeer peer(*plugin, 2, 4);
    JzImageBuffer wide(IntRect(10, 10, 20, 20), 2, 4);
    ASSERT_EQ(adapter->ReadSourcePixels(wide), 0);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(wide.PixelAddress(15, 12))[1], DocumentPeer::Sample(15, 12, 1, 2));
    JzImageBuffer narrow(IntRect(10, 10, 20, 20), 1, 4);
    // Reduced from the 16-bit copy that the wide read left behind. The layer of 300 x 200 fits in
    // one block, so the single request below covers both reads.
    ASSERT_EQ(adapter->ReadSourcePixels(narrow), 0);
    EXPECT_EQ(peer.reads.size(), 1u);
}

TEST_F(RemoteHost, FailedOrCancelledFetchKeepsNoPartialLayer)
{
    struct Case
    {
        char const* name;
        int32_t result;
        int expected;
    };
    for (Case const c : {Case{"host error", -1, -1}, Case{"user cancelled", kHostUserCancelled, -1}})
    {
        SCOPED_TRACE(c.name);
        Serve(LargeImage(1200, 700, 1));
        msgSendOneImage other = LargeImage(1200, 700, 1);
        // The second image lets SelectImage below make a real change of the current one. The case
        // before has left a failed fetch behind, and the three new requests show that it is
        // forgotten by then.
        other.imageId = 2;
        Serve(other);
        ASSERT_TRUE(adapter->SelectImage(1, false));
        DocumentPeer peer(*plugin, 1, 4);
        // Counted from 0, so the third of the six blocks fails. The fetch stops there, which is
        // why exactly 3 requests are seen.
        peer.failingRead = 2;
        peer.failingResult = c.result;
        JzImageBuffer target(IntRect(0, 0, 1200, 700), 1, 4);
        EXPECT_EQ(adapter->ReadSourcePixels(target), c.expected);
        std::size_t const asked = peer.reads.size();
        EXPECT_EQ(asked, 3u);
        // Later reads fail without asking the host again.
        EXPECT_EQ(adapter->ReadSourcePixels(target), -1);
        EXPECT_EQ(peer.reads.size(), asked);
    }
}

TEST_F(RemoteHost, MaskWithoutHostMaskIsFullySelected)
{
    Serve(LargeImage(1200, 700, 2));
    DocumentPeer peer(*plugin, 2, 4);
    // The answer is a success that says no mask was written, which the adapter takes as everything
    // selected. An error is a different case and fails the read.
    peer.maskWritten = false;
    JzImageBuffer mask(IntRect(100, 50, 300, 90), 2, 1);
    ASSERT_EQ(adapter->ReadMaskPixels(mask.bounds, mask), 0);
    EXPECT_EQ(peer.maskReads.size(), 1u);
    // The steps of 13 and 37 still reach the last row, as 50 + 3 * 13 = 89.
    for (int y = 50; y < 90; y += 13)
        for (int x = 100; x < 300; x += 37)
            EXPECT_EQ(reinterpret_cast<uint16_t*>(mask.PixelAddress(x, y))[0], 32768);
    JzImageBuffer byteMask(IntRect(100, 50, 110, 60), 1, 1);
    ASSERT_EQ(adapter->ReadMaskPixels(byteMask.bounds, byteMask), 0);
    EXPECT_EQ(byteMask.PixelAddress(105, 55)[0], 255); // 32768 is full scale at 16 bits
    // The smaller 8-bit read comes from the mask that is already held.
    EXPECT_EQ(peer.maskReads.size(), 1u);
}

TEST_F(RemoteHost, HostErrorInTheMaskFailsTheRead)
{
    Serve(LargeImage(1200, 700, 1));
    DocumentPeer peer(*plugin, 1, 4);
    peer.maskResult = -1;
    JzImageBuffer mask(IntRect(100, 50, 300, 90), 1, 1);
    EXPECT_EQ(adapter->ReadMaskPixels(mask.bounds, mask), -1);
    // Nothing is kept after a failure, so no later read can take the unfilled buffer for a mask.
    EXPECT_EQ(adapter->GetMaskBuffer(), nullptr);
}

TEST_F(RemoteHost, ColourCacheSparesRepeatedCalls)
{
    DocumentPeer peer(*plugin, 1, 4);
    unsigned short const colour[4] = {10, 20, 30, 255};
    unsigned short out[4] = {};
    // The same colour space on both sides: the colour comes back as it is, without a call to the
    // plug-in.
    adapter->ConvertColor(3, colour, 3, out);
    EXPECT_EQ(std::vector<unsigned short>(out, out + 4), (std::vector<unsigned short>{10, 20, 30, 255}));
    EXPECT_EQ(peer.colourCalls, 0);

    for (int i = 0; i < 2; ++i)
    {
        adapter->ConvertColor(0, colour, 3, out);
        EXPECT_EQ(std::vector<unsigned short>(out, out + 4), (std::vector<unsigned short>{11, 21, 31, 256}));
    }
    // The cache belongs to the process and not to the adapter. The count holds only if no earlier
    // test of this process has converted this colour between the same spaces.
    EXPECT_EQ(peer.colourCalls, 1);

    // Without separators these two keys were the same text.
    unsigned short const a[4] = {10, 20, 30, 5};
    // Written without gaps, 5 followed by target 500 and 550 followed by target 0 both read 5500,
    // and the parts before them are equal. Sharing an entry would give b the result of a and save
    // a call, so both the count and the values are checked.
    unsigned short const b[4] = {10, 20, 30, 550};
    unsigned short outA[4] = {};
    unsigned short outB[4] = {};
    adapter->ConvertColor(4, a, 500, outA);
    adapter->ConvertColor(4, b, 0, outB);
    EXPECT_EQ(peer.colourCalls, 3);
    EXPECT_EQ(outA[3], 6);
    EXPECT_EQ(outB[3], 551);

    // Values above 32767 survive the cache.
    unsigned short const high[4] = {65535, 40000, 0, 1};
    unsigned short first[4] = {};
    unsigned short second[4] = {};
    adapter->ConvertColor(0, high, 4, first);
    // Served from the cache, so this equals the first result only if the stored values are kept as
    // unsigned 16-bit numbers.
    adapter->ConvertColor(0, high, 4, second);
    EXPECT_EQ(std::vector<unsigned short>(first, first + 4), std::vector<unsigned short>(second, second + 4));
    EXPECT_EQ(peer.colourCalls, 4);
}

TEST_F(RemoteHost, ColourCacheIsEmptiedPastAThousandEntries)
{
    DocumentPeer peer(*plugin, 1, 4);
    unsigned short out[4] = {};
    int n = 0;
    // Entries left by earlier tests count too, so the loop watches the size and not the number of
    // calls.
    while (RemoteHostAdapter::ColourCacheSize() <= 1000)
    {
        // Splits n over two components to get a new colour each time; n = 300 gives 44 and 1.
        unsigned short const colour[4] = {static_cast<unsigned short>(n % 256),
                                          static_cast<unsigned short>(n / 256), 7, 7};
        adapter->ConvertColor(1, colour, 2, out);
        ++n;
    }
    EXPECT_EQ(RemoteHostAdapter::ColourCacheSize(), 1001);
    // A colour the loop cannot have produced, as that one has 7 in the last two places. Adding it
    // to a cache of 1001 entries empties the cache first, so just the new entry remains.
    unsigned short const next[4] = {9, 9, 9, 9};
    adapter->ConvertColor(1, next, 2, out);
    EXPECT_EQ(RemoteHostAdapter::ColourCacheSize(), 1);
}

TEST_F(RemoteHost, RgbAndGrayConvertWithoutTheHost)
{
    DocumentPeer peer(*plugin, 1, 4);
    PixelOrganization const rgb(ColorSpace::RGB, 3, true);
    PixelOrganization const gray(ColorSpace::Gray, 1, false);
    auto image = std::make_shared<Image<unsigned char>>(rgb, IntRect(0, 0, 2, 1));
    unsigned char const first[4] = {10, 200, 30, 255};
    unsigned char const second[4] = {90, 40, 91, 0};
    std::memcpy(image->PixelAddress(0, 0), first, 4);
    std::memcpy(image->PixelAddress(1, 0), second, 4);
    ASSERT_EQ(adapter->ConvertByteImageColorSpace(image, gray), 0);
    EXPECT_EQ(image->organization.space, ColorSpace::Gray);
    // The expected gray is the largest of the three components: 200 for (10, 200, 30) and 91 for
    // (90, 40, 91). The second pixel has alpha 0, which does not change its gray.
    EXPECT_EQ(image->PixelAddress(0, 0)[0], 200);
    EXPECT_EQ(image->PixelAddress(1, 0)[0], 91);
    ASSERT_EQ(adapter->ConvertByteImageColorSpace(image, PixelOrganization(ColorSpace::RGB, 3, false)), 0);
    EXPECT_EQ(image->PixelAddress(1, 0)[1], 91);
    EXPECT_EQ(peer.imageConversions, 0);

    struct Case
    {
        int32_t host;
        int expected;
    };
    // The host's codes are reduced to a few: 0 stays success, -12100 and -108 both become -108,
    // -128 becomes 1, and a code without a meaning of its own, here 7, becomes -1.
    for (Case const c : {Case{0, 0}, Case{-12100, -108}, Case{-128, 1}, Case{-108, -108}, Case{7, -1}})
    {
        SCOPED_TRACE(c.host);
        peer.conversionResult = c.host;
        // Holds the old image so that the pointers can be compared. Putting it back afterwards
        // gives the next case the same RGB input.
        auto const before = image;
        EXPECT_EQ(adapter->ConvertByteImageColorSpace(image, PixelOrganization(ColorSpace::Lab, 3, false)),
                  c.expected);
        EXPECT_EQ(image != before, c.expected == 0); // replaced only on success
        image = before;
    }
    EXPECT_EQ(peer.imageConversions, 5);
}

TEST_F(RemoteHost, DisplayCorrectionFallsBackToUnconvertedPixels)
{
    Serve(LargeImage(100, 100, 1));
    DocumentPeer peer(*plugin, 1, 4);
    peer.correctionResult = -1;
    Image<unsigned char> image(PixelOrganization(ColorSpace::RGB, 3, false), IntRect(0, 0, 2, 1));
    unsigned char const pixel[3] = {10, 20, 30};
    std::memcpy(image.PixelAddress(0, 0), pixel, 3);
    std::memcpy(image.PixelAddress(1, 0), pixel, 3);
    std::vector<unsigned char> out(8, 0);
    adapter->ColorCorrectForDisplay(image, Vector2<int>(-5, 7), out.data());
    // The output is in the order blue, green, red, alpha with 4 bytes to a pixel, so (10, 20, 30)
    // becomes 30, 20, 10, 255 although the correction failed.
    EXPECT_EQ(out, (std::vector<unsigned char>{30, 20, 10, 255, 30, 20, 10, 255}));
    ASSERT_EQ(peer.corrections.size(), 1u);
    // The position (-5, 7) is cut to 0 on the left, while the width of 2 is kept.
    EXPECT_EQ(peer.corrections[0].area.left, 0);
    EXPECT_EQ(peer.corrections[0].area.top, 7);
    EXPECT_EQ(peer.corrections[0].area.right, 2);
    EXPECT_EQ(peer.corrections[0].inPlace, 0);
}

TEST_F(RemoteHost, EachOutputBlockWaitsForThePreviousAcknowledgement)
{
    Serve(LargeImage(100, 100, 1));
    DocumentPeer peer(*plugin, 1, 4);
    adapter->SetAcknowledgementTimeout(300);
    JzImageBuffer block(IntRect(0, 0, 10, 10), 1, 4);
    std::fill_n(block.data, static_cast<std::size_t>(block.rowBytes) * 10, 77);
    // The first block has no predecessor to wait for, so it goes out and the call returns at once.
    ASSERT_EQ(adapter->WriteOutputPixels(block), 0);
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(adapter->WriteOutputPixels(block), -1); // no acknowledgement came
    // The limit lies a little under the 300 ms to leave room for the rounding of timers.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
    ASSERT_TRUE(peer.WaitForWrites(1));
    // The block whose wait ran out was not sent.
    ASSERT_EQ(peer.writes.size(), 1u);
    EXPECT_EQ(peer.writes[0].area.right, 10);
    EXPECT_EQ(peer.writes[0].bytesPerRow, block.rowBytes);
    IPCMemoryBuffer output(false);
    output.OpenExisting(ReadMessageName(peer.writes[0].fileName));
    EXPECT_EQ(static_cast<unsigned char*>(output.GetAddress())[5], 77);

    msgWriteOutputPixelsResponse ack;
    plugin->sendMessage(ack);
    // No poll runs in between: the write takes the acknowledgement from the queue itself. The
    // earlier timeout has not ended the session, so the output can go on.
    EXPECT_EQ(adapter->WriteOutputPixels(block), 0);
    EXPECT_TRUE(peer.WaitForWrites(2));
    EXPECT_EQ(peer.writes.size(), 2u);
}

TEST_F(RemoteHost, AcknowledgementErrorsStopTheOutput)
{
    struct Case
    {
        int32_t host;
        int expected;
    };
    // A stop reported as -128 is no error to the caller, so the write returns 0. -108 and -12100
    // give -108, and other codes give -1. In each case the block is held back.
    for (Case const c : {Case{-128, 0}, Case{-1, -1}, Case{-108, -108}, Case{-12100, -108}, Case{-43, -1}})
    {
        SCOPED_TRACE(c.host);
        // An abort stays with the adapter, so each case gets a new session.
        Connect();
        Serve(LargeImage(100, 100, 1));
        std::size_t sent = 0;
        {
            DocumentPeer peer(*plugin, 1, 4);
            JzImageBuffer block(IntRect(0, 0, 10, 10), 1, 4);
            ASSERT_EQ(adapter->WriteOutputPixels(block), 0);
            msgWriteOutputPixelsResponse ack;
            ack.result = c.host;
            plugin->sendMessage(ack);
            adapter->processClientMessage();
            EXPECT_TRUE(adapter->IsAborted());
            EXPECT_EQ(adapter->WriteOutputPixels(block), c.expected);
            // A block the adapter sent is in the queue by now, received by the peer or not.
            peer.Stop();
            // Counts the blocks in both places, those the peer has received and those still in the
            // queue. The total does not depend on when the thread stopped.
            sent = peer.writes.size();
            unsigned char slot[kMessageSlotBytes];
            while (plugin->remoteChannel()->tryReceiveRequest(slot, sizeof slot))
            {
                int32_t selector = 0;
                std::memcpy(&selector, slot, sizeof selector);
                sent += selector == msgBase::kWriteOutputPixels ? 1 : 0;
            }
        }
        EXPECT_EQ(sent, 1u);
    }
}

TEST_F(RemoteHost, UnusableImageAnnouncementsAreRefused)
{
    struct Case
    {
        char const* name;
        // Damages one property of an otherwise valid announcement, so the refusal can be put down
        // to that property.
        std::function<void(msgSendOneImage&)> spoil;
    };
    for (Case const& c : {Case{"inverted layer",
                               [](msgSendOneImage& m) {
                                   // Left 30 lies beyond right 10.
                                   m.layerArea = msgRect{30, 10, 20, 40};
                               }},
                          Case{"huge layer",
                               [](msgSendOneImage& m) {
                                   // Each side fits in 32 bits, but 2e9 x 2e9 pixels of 8 bytes
                                   // are 3.2e19 bytes, more than a 64-bit size can hold.
                                   m.layerArea = msgRect{0, 2000000000, 0, 2000000000};
                               }},
                          Case{"inverted selection",
                               [](msgSendOneImage& m) {
                                   // Top 50 lies below bottom 40.
                                   m.selectionBounds = msgRect{0, 10, 50, 40};
                               }},
                          Case{"depth 4", [](msgSendOneImage& m) { m.bytesPerChannel = 4; }},
                          Case{"depth 0", [](msgSendOneImage& m) { m.bytesPerChannel = 0; }},
                          Case{"no channels", [](msgSendOneImage& m) { m.colorChannels = 0; }},
                          Case{"six channels", [](msgSendOneImage& m) { m.colorChannels = 5; }}})
    {
        SCOPED_TRACE(c.name);
        msgSendOneImage image = ImageMessage(3);
        c.spoil(image);
        Serve(image);
        EXPECT_TRUE(adapter->GetImageIDs().isEmpty());
    }
    msgSendOneImage cmyk = ImageMessage(3);
    cmyk.colorChannels = 4; // four colours and alpha: the most there is
    Serve(cmyk);
    // The refusals before it leave nothing behind that would keep out a valid image.
    EXPECT_EQ(adapter->GetImageIDs(), QList<int>{3});
}

TEST_F(RemoteHost, ScaledReadsAtTheLayerSizeAndEmptyTargets)
{
    Serve(LargeImage(300, 200, 1));
    DocumentPeer peer(*plugin, 1, 4);
    Image<unsigned char> empty(PixelOrganization(ColorSpace::RGB, 3, true), IntRect());
    // An empty target succeeds without fetching the layer or the mask, though neither has been
    // read so far.
    EXPECT_EQ(adapter->ReadScaledSourcePixelsCached(empty, Vector2<int>(30, 20), true), 0);
    EXPECT_EQ(adapter->ReadScaledMaskPixels(empty, Vector2<int>(30, 20)), 0);
    EXPECT_TRUE(peer.reads.empty());
    EXPECT_TRUE(peer.maskReads.empty());

    JzImageBuffer scaled(IntRect(5, 6, 25, 16), 1, 4);
    // The requested size is that of the layer, so the result must equal a plain read byte for
    // byte, with no resampling in between.
    ASSERT_EQ(adapter->ReadScaledSourcePixels(scaled, Vector2<int>(300, 200)), 0);
    JzImageBuffer direct(IntRect(5, 6, 25, 16), 1, 4);
    ASSERT_EQ(adapter->ReadSourcePixels(direct), 0);
    EXPECT_EQ(std::memcmp(scaled.data, direct.data, static_cast<std::size_t>(direct.rowBytes) * 10), 0);
    EXPECT_EQ(direct.PixelAddress(7, 9)[1], DocumentPeer::Sample(7, 9, 1, 1));

    JzImageBuffer wide(IntRect(5, 6, 25, 16), 2, 4);
    EXPECT_EQ(adapter->ReadSourcePixels(wide), -1); // a 16-bit target on an 8-bit document
    EXPECT_EQ(peer.reads.size(), 1u);
}

/// The document of the peer as the adapter holds it: every sample of the layer.
std::shared_ptr<JzImageBuffer> PeerDocument(IntRect const& layer, int bytesPerChannel, int channels)
{
    auto document = std::make_shared<JzImageBuffer>(layer, bytesPerChannel, channels);
    for (int y = layer.y0; y < layer.y1; ++y)
        for (int x = layer.x0; x < layer.x1; ++x)
            for (int c = 0; c < channels; ++c)
            {
                // Uses the peer's own formula. The channel count must match the peer's, or the
                // samples would be compared with the wrong neighbours.
                int const v = DocumentPeer::Sample(x, y, c, bytesPerChannel);
                if (bytesPerChannel == 1)
                    document->PixelAddress(x, y)[c] = static_cast<unsigned char>(v);
                else
                    reinterpret_cast<uint16_t*>(document->PixelAddress(x, y))[c] = static_cast<uint16_t>(v);
            }
    return document;
}

bool SameBytes(JzImageBuffer const& a, JzImageBuffer const& b)
{
    // The position counts as well as the size. Pixel sizes are compared in bytes only, so the
    // caller must know that both hold the same kind of samples.
    if (a.bounds != b.bounds || a.bytesPerPixel != b.bytesPerPixel)
        return false;
    // Compares the used part of each row, because the strides may differ and the bytes after the
    // last pixel mean nothing.
    std::size_t const row = static_cast<std::size_t>(a.Width()) * a.bytesPerPixel;
    for (int y = a.bounds.y0; y < a.bounds.y1; ++y)
        if (std::memcmp(a.PixelAddress(a.bounds.x0, y), b.PixelAddress(b.bounds.x0, y), row) != 0)
            return false;
    return true;
}

TEST_F(RemoteHost, ScaledReadsResampleTheHeldCopy)
{
    Serve(LargeImage(300, 200, 1));
    DocumentPeer peer(*plugin, 1, 4);
    PixelOrganization const rgba(ColorSpace::RGB, 3, true);
    std::shared_ptr<JzImageBuffer> const document = PeerDocument(IntRect(0, 0, 300, 200), 1, 4);
    // A part of the whole layer reduced to 120 x 80, against the single-threaded resample.
    JzImageBuffer scaled(IntRect(10, 20, 110, 70), 1, 4);
    ASSERT_EQ(adapter->ReadScaledSourcePixels(scaled, Vector2<int>(120, 80)), 0);
    Image<unsigned char> expected(rgba, scaled.bounds);
    Image<unsigned char> const from(rgba, document->bounds, document->data, document->rowBytes);
    // The document is mapped to the full 120 x 80, and only the part inside the bounds of expected
    // is computed. A target that is a cut-out must therefore come out the same as the matching
    // piece of the whole.
    ResampleImage(expected, from, document->bounds, IntRect(0, 0, 120, 80), kResampleTent);
    EXPECT_TRUE(SameBytes(scaled, expected.buffer));
    EXPECT_EQ(peer.reads.size(), 1u); // fetched once, then scaled from the copy

    JzImageBuffer wide(IntRect(0, 0, 120, 80), 2, 4);
    // An 8-bit document does not serve a 16-bit target in a scaled read either, and the plug-in is
    // not asked for it.
    EXPECT_EQ(adapter->ReadScaledSourcePixels(wide, Vector2<int>(120, 80)), -1);
    EXPECT_EQ(peer.reads.size(), 1u);
}

TEST_F(RemoteHost, OtherThreadsReadWholeImagesWhileTheMainThreadSwitches)
{
    // Two documents of different sizes: the same reduced size is a different picture of each.
    Serve(LargeImage(300, 200, 1));
    msgSendOneImage other = LargeImage(200, 150, 1);
    other.imageId = 2;
    other.hasSelection = 1;
    Serve(other);
    PixelOrganization const rgba(ColorSpace::RGB, 3, true);
    std::shared_ptr<JzImageBuffer> const document = PeerDocument(IntRect(0, 0, 300, 200), 1, 4);
    // The reduced picture of image 1. Pixels of image 2 scaled to the same size would differ from
    // it and be counted as wrong.
    Image<unsigned char> expected(rgba, IntRect(0, 0, 60, 40));
    ResampleImage(expected, Image<unsigned char>(rgba, document->bounds, document->data, document->rowBytes),
                  document->bounds, expected.bounds(), kResampleTent);

    int switches = 0;
    std::atomic<int> served{0}, unavailable{0}, wrong{0};
    {
        DocumentPeer peer(*plugin, 1, 4);
        // No other read comes before the loop, so the one request beyond one per switch, counted
        // at the end, comes from this call.
        ASSERT_TRUE(adapter->SelectImage(1, true));
        std::atomic<bool> stop{false};
        std::vector<std::thread> readers;
        for (int i = 0; i < 3; ++i)
            readers.emplace_back(
                [&]
                {
                    while (!stop)
                    {
                        JzImageBuffer target(IntRect(0, 0, 60, 40), 1, 4);
                        int const result =
                            adapter->ReadScaledSourcePixelsOfImage(1, target, Vector2<int>(60, 40));
                        // A reader thread never asks the plug-in. While the pixels of image 1 are
                        // not held it gets this code, which is a valid outcome and not an error.
                        if (result == IHostAdapter::kImageUnavailable)
                            ++unavailable;
                        else if (result == 0 && SameBytes(target, expected.buffer))
                            ++served;
                        else
                            ++wrong;
                        IntRect const layer = adapter->GetLayerRect();
                        // Either rectangle is right, depending on the moment. A mixture of the two
                        // would mean that a reader saw a switch half done.
                        if (layer != IntRect(0, 0, 300, 200) && layer != IntRect(0, 0, 200, 150))
                            ++wrong;
                        // Image 1 has no selection, image 2 has one; either answer is right.
                        adapter->HasSelection();
                    }
                });
        // The main thread switches and fetches each image's pixels again (a new selection forgets
        // them) while the readers run, until many reads of each kind have met a switch. The limit
        // only stops a hang: a loaded machine or the thread sanitizer's build may give the readers
        // a few reads a minute.
        QElapsedTimer limit;
        limit.start();
        while ((switches < 100 || served < 50 || unavailable < 5) && limit.elapsed() < 400000)
        {
            // Starts with 2 because image 1 is current, so each pass is a real change.
            int const id = switches % 2 == 0 ? 2 : 1;
            // No ASSERT here: the readers must be joined before the test may end.
            EXPECT_TRUE(adapter->SelectImage(id, false));
            JzImageBuffer fetched(IntRect(0, 0, 10, 10), 1, 4);
            EXPECT_EQ(adapter->ReadSourcePixels(fetched), 0);
            ++switches;
        }
        // The readers use the adapter and locals of this scope, so they have to be joined before
        // it ends.
        stop = true;
        for (std::thread& reader : readers)
            reader.join();
        // Only the main thread asked the plug-in for pixels: once on the first selection and once
        // after each switch.
        EXPECT_EQ(peer.reads.size(), static_cast<std::size_t>(switches + 1));
    }
    EXPECT_EQ(wrong.load(), 0);
    // Lower than the 50 the loop aims for, so a slow machine that ran into the time limit can
    // still pass.
    EXPECT_GE(served.load(), 10) << switches << " switches";
    EXPECT_GE(unavailable.load(), 5) << switches << " switches";
}

TEST_F(RemoteHost, SixteenBitDocumentScalesToEightBitTargets)
{
    Serve(LargeImage(300, 200, 2));
    DocumentPeer peer(*plugin, 2, 4);
    PixelOrganization const rgba(ColorSpace::RGB, 3, true);
    std::shared_ptr<JzImageBuffer> const document = PeerDocument(IntRect(0, 0, 300, 200), 2, 4);
    Image<unsigned short> const wide(rgba, document->bounds,
                                     reinterpret_cast<unsigned short*>(document->data), document->rowBytes);
    Image<unsigned char> narrow(rgba, document->bounds);
    // First down to 8 bits, then resampled. The other order would round differently, and the bytes
    // would no longer match.
    JzImageUtils::CopyRegionToByte(wide, narrow);
    Image<unsigned char> expected(rgba, IntRect(0, 0, 75, 50));
    ResampleImage(expected, narrow, narrow.bounds(), expected.bounds(), kResampleTent);

    Image<unsigned char> target(rgba, IntRect(0, 0, 75, 50));
    ASSERT_EQ(adapter->ReadScaledSourcePixelsCached(target, Vector2<int>(75, 50), true), 0);
    EXPECT_TRUE(SameBytes(target.buffer, expected.buffer));
    EXPECT_EQ(peer.reads.size(), 1u);
}

TEST_F(RemoteHost, ScaledMaskCoversTheScaledSelectionOnly)
{
    Image<unsigned char> mask(PixelOrganization(ColorSpace::None, 1, false), IntRect(0, 0, 150, 100));
    {
        Serve(LargeImage(300, 200, 2)); // selection x 100..300, y 50..90
        DocumentPeer peer(*plugin, 2, 4);
        peer.maskWritten = false; // no host mask: fully selected
        // 77 is neither of the two expected values, so a pixel that the read left untouched is
        // counted as wrong.
        mask.Fill(static_cast<unsigned char>(77), mask.bounds());
        ASSERT_EQ(adapter->ReadScaledMaskPixels(mask, Vector2<int>(150, 100)), 0);
        // The selection at half size. The right and bottom edges are exclusive, so x = 150 and y =
        // 45 no longer belong to it.
        IntRect const selected(50, 25, 150, 45);
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 150; ++x)
                wrong += mask.PixelAddress(x, y)[0] != (selected.Contains(x, y) ? 255 : 0);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(peer.maskReads.size(), 1u);
    }
    // A host error is not "selected": the read fails and the target is left cleared.
    Connect();
    Serve(LargeImage(300, 200, 1));
    DocumentPeer failing(*plugin, 1, 4);
    failing.maskResult = -1;
    mask.Fill(static_cast<unsigned char>(77), mask.bounds());
    EXPECT_EQ(adapter->ReadScaledMaskPixels(mask, Vector2<int>(150, 100)), -1);
    // The pixel lies inside the scaled selection. 0 shows that the old 77 was cleared and that the
    // failure was not taken for a full selection.
    EXPECT_EQ(mask.PixelAddress(100, 30)[0], 0);
}

/// Serves events until the adapter reports a finished pyramid or the time runs out.
bool WaitForPyramid(RemoteHostAdapter& adapter, bool& done)
{
    QElapsedTimer timer;
    timer.start();
    // The finished signal arrives through this thread's event loop, so a plain sleep would never
    // see it. The 20 seconds only keep a failure from hanging the test.
    while (!done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Also false when the signal came but the levels have been dropped again.
    return done && adapter.Pyramid().LevelCount() > 0;
}

TEST_F(RemoteHost, ShowBuildsThePyramidThatPreviewReadsUse)
{
    msgSendOneImage image = LargeImage(1200, 700, 1);
    image.hasMask = 1;
    Serve(image);
    DocumentPeer peer(*plugin, 1, 4);
    peer.maskWritten = true;
    bool done = false;
    int shows = 0;
    QObject::connect(adapter.get(), &IHostAdapter::ImagePyramidDone, [&] { done = true; });
    QObject::connect(adapter.get(), &IHostAdapter::showUI, [&] { ++shows; });
    // Showing first fetches the whole layer and the mask through the peer, then emits the signal.
    // The pyramid is finished later, which is why the show count is checked before the wait.
    Serve(msgShowUI());
    EXPECT_EQ(shows, 1);
    ASSERT_TRUE(WaitForPyramid(*adapter, done));
    ImagePyramid& pyramid = adapter->Pyramid();
    EXPECT_EQ(pyramid.LevelCount(), ImagePyramid::LevelCountForShorterSide(700));
    EXPECT_TRUE(pyramid.HasMask());
    // 1200 x 700 in blocks of 500 makes 3 columns and 2 rows.
    EXPECT_EQ(peer.reads.size(), 6u);
    EXPECT_EQ(peer.maskReads.size(), 1u);

    // A small preview comes from a reduced level, not from the whole layer.
    IntRect const request(0, 0, 150, 88);
    std::shared_ptr<Image<unsigned char>> const level = pyramid.GetLevelForRect(request);
    ASSERT_NE(level, nullptr);
    EXPECT_LT(level->width(), 1200);
    Image<unsigned char> expected(level->organization, request);
    ResampleImage(expected, *level, level->bounds(), request, kResampleTent);
    Image<unsigned char> fromPyramid(level->organization, request);
    ASSERT_EQ(adapter->ReadScaledSourcePixelsCached(fromPyramid, Vector2<int>(150, 88), true), 0);
    EXPECT_TRUE(SameBytes(fromPyramid.buffer, expected.buffer));
    Image<unsigned char> direct(level->organization, request);
    // The last argument decides the source: true may use the pyramid, false scales the whole layer
    // and so equals ReadScaledSourcePixels.
    ASSERT_EQ(adapter->ReadScaledSourcePixelsCached(direct, Vector2<int>(150, 88), false), 0);
    JzImageBuffer scaled(request, 1, 4);
    ASSERT_EQ(adapter->ReadScaledSourcePixels(scaled, Vector2<int>(150, 88)), 0);
    EXPECT_TRUE(SameBytes(direct.buffer, scaled));
    EXPECT_EQ(peer.reads.size(), 6u);

    // Another image made current: the levels of the first one no longer serve previews.
    msgSendOneImage other = LargeImage(1200, 700, 1);
    other.imageId = 2;
    Serve(other);
    EXPECT_EQ(adapter->GetCurrentImageID(), 2);
    // The adapter drops the levels as soon as another image becomes current. The reference stays
    // usable because the pyramid object itself remains.
    EXPECT_EQ(pyramid.LevelCount(), 0);
}

TEST_F(RemoteHost, ThumbnailReadsComeFromTheFinishedPyramidOfTheirImage)
{
    Serve(LargeImage(1200, 700, 1));
    DocumentPeer peer(*plugin, 1, 4);
    // Matches no level exactly, so even a read from the pyramid has to resample.
    Vector2<int> const size(140, 80);
    IntRect const thumbnail(0, 0, size.x, size.y);
    // As the thumbnail renderers read: from a pool thread, never asking the plug-in there.
    auto readOffThread = [&](int imageId, JzImageBuffer& target)
    {
        // The join makes the call as simple to use as a direct one, while the adapter still sees a
        // thread other than the main one.
        int result = -1;
        std::thread reader([&] { result = adapter->ReadScaledSourcePixelsOfImage(imageId, target, size); });
        reader.join();
        return result;
    };

    // Before the layer has arrived a pool thread cannot be served; the main thread fetches it, and
    // until the pyramid is finished a read scales the whole layer.
    JzImageBuffer early(thumbnail, 1, 4);
    EXPECT_EQ(readOffThread(1, early), IHostAdapter::kImageUnavailable);
    EXPECT_TRUE(peer.reads.empty());
    JzImageBuffer before(thumbnail, 1, 4);
    ASSERT_EQ(adapter->ReadScaledSourcePixelsOfImage(1, before, size), 0);
    JzImageBuffer direct(thumbnail, 1, 4);
    ASSERT_EQ(adapter->ReadScaledSourcePixels(direct, size), 0);
    EXPECT_TRUE(SameBytes(before, direct));
    JzImageBuffer beforeOffThread(thumbnail, 1, 4);
    ASSERT_EQ(readOffThread(1, beforeOffThread), 0);
    EXPECT_TRUE(SameBytes(beforeOffThread, direct));

    // Once it is finished: the smallest level that covers the thumbnail (150 x 88), tent-resampled.
    bool done = false;
    QObject::connect(adapter.get(), &IHostAdapter::ImagePyramidDone, [&] { done = true; });
    Serve(msgShowUI());
    ASSERT_TRUE(WaitForPyramid(*adapter, done));
    // Three halvings, rounded up: 1200 x 700, 600 x 350, 300 x 175, 150 x 88. One more would give
    // 75 x 44, too small for the 140 x 80 thumbnail.
    std::shared_ptr<Image<unsigned char>> const level = adapter->Pyramid().Level(3);
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->bounds(), IntRect(0, 0, 150, 88));
    Image<unsigned char> expected(level->organization, thumbnail);
    ResampleImage(expected, *level, level->bounds(), thumbnail, kResampleTent);
    EXPECT_FALSE(SameBytes(expected.buffer, direct)); // else the comparisons below prove nothing
    JzImageBuffer after(thumbnail, 1, 4);
    ASSERT_EQ(readOffThread(1, after), 0);
    EXPECT_TRUE(SameBytes(after, expected.buffer));
    JzImageBuffer afterOnMainThread(thumbnail, 1, 4);
    ASSERT_EQ(adapter->ReadScaledSourcePixelsOfImage(1, afterOnMainThread, size), 0);
    EXPECT_TRUE(SameBytes(afterOnMainThread, expected.buffer));
    // Taken before the next image is announced, so a later increase can only come from fetching
    // that one.
    std::size_t const fetches = peer.reads.size();

    // Another image made current: the first one's levels serve nobody, not even a read of it.
    msgSendOneImage other = LargeImage(1200, 700, 1);
    other.imageId = 2;
    Serve(other);
    JzImageBuffer stale(thumbnail, 1, 4);
    EXPECT_EQ(readOffThread(1, stale), IHostAdapter::kImageUnavailable);
    // Image 2 is current but its pixels have not been fetched, and a pool thread may not do that.
    // The read on the main thread just below does it.
    EXPECT_EQ(readOffThread(2, stale), IHostAdapter::kImageUnavailable);
    ASSERT_EQ(adapter->ReadScaledSourcePixelsOfImage(2, stale, size), 0);
    EXPECT_TRUE(SameBytes(stale, direct)); // the same document, scaled whole again
    EXPECT_GT(peer.reads.size(), fetches);
}

TEST_F(RemoteHost, FailedFetchBuildsNoPyramidAndShowsNothing)
{
    Serve(LargeImage(1200, 700, 1));
    DocumentPeer peer(*plugin, 1, 4);
    // The second of the six blocks fails, so the layer stays incomplete.
    peer.failingRead = 1;
    peer.failingResult = -1;
    int shows = 0;
    QObject::connect(adapter.get(), &IHostAdapter::showUI, [&] { ++shows; });
    Serve(msgShowUI());
    // The window is not announced without its pixels, unlike the case where no image was ever
    // sent.
    EXPECT_EQ(shows, 0);
    EXPECT_EQ(adapter->Pyramid().LevelCount(), 0);
    Image<unsigned char> target(PixelOrganization(ColorSpace::RGB, 3, true), IntRect(0, 0, 60, 35));
    // Only the read with index 1 fails, so a second fetch would succeed. The -1 therefore shows
    // that the adapter remembers the failure and does not ask again.
    EXPECT_EQ(adapter->ReadScaledSourcePixelsCached(target, Vector2<int>(60, 35), true), -1);
}

} // namespace
