/*
 * Tests a message queue that lives in named files: a ring of fixed-size slots in a memory buffer,
 * plus a mutex and two conditions. The tests drive it through its calls and also read or damage
 * the raw int32 values in the file, so they pin the layout as well as the behaviour. A test
 * creates the queue under a fresh name; peers, in this process or in a child, then open it by that
 * name. Tests of a timeout replace the microsecond clock, while tests between two processes keep
 * the real one.
 */
#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/memory/InterProcessException.h"
#include "ipc/queue/MessageQueue.h"
#include "platform/clock/MicrosecondClock.h"
#include "tests/ipc/IpcTestSupport.h"

#include <climits>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace
{

using ipctest::ErrorOf;
using ipctest::Exists;
using ipctest::PathOf;
using ipctest::UniqueName;

// The literals further down follow from these two numbers: the sizes 7732 and 7737, and the
// damaged values 11, 9 and 769. Change them together.
int const kSlots = 10;
int const kSlotBytes = 768;

/// Which of the four named objects of a queue exist: buffer, mutex, sent and received condition.
std::vector<bool> NamedObjects(std::string const& name)
{
    return {Exists(PathOf(name)), Exists(PathOf(name + "_mutex")), Exists(PathOf(name + "_sentCond")),
            Exists(PathOf(name + "_receivedCond"))};
}
// Comparing all four flags at once makes a failure print which object is left over or gone.
std::vector<bool> const kAll(4, true);
std::vector<bool> const kNone(4, false);

// Reads from the start of the file in the machine's own byte order. A missing or short file leaves
// the rest of the vector at 0, which looks like empty flags, so the size has to be checked
// separately.
std::vector<int32_t> FileInts(std::string const& path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<int32_t> ints(count);
    in.read(reinterpret_cast<char*>(ints.data()), static_cast<std::streamsize>(count * sizeof(int32_t)));
    return ints;
}

// Opening at the end makes the read position the size. If the file cannot be opened, tellg gives
// -1, which becomes a huge size and fails the comparison.
std::size_t FileSize(std::string const& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<std::size_t>(in.tellg());
}

void SendNumber(MessageQueue& queue, int32_t n)
{
    queue.send(&n, sizeof n);
}

/// A message is a full slot of which the first int32 is the number.
int32_t ReceiveNumber(MessageQueue& queue)
{
    // The buffer takes a whole slot although only four bytes matter. The number is copied out with
    // memcpy because a char array need not be aligned for an int32.
    char slot[kSlotBytes];
    queue.receive(slot, sizeof slot);
    int32_t n = 0;
    std::memcpy(&n, slot, sizeof n);
    return n;
}

// Shared by the tests and not reset between them, so the fake time only moves forward within a
// run.
std::uint64_t g_fakeNow = 0;
std::uint64_t SecondPerReading()
{
    return g_fakeNow += 1000000;
}

/// Replaces the clock for one test: a wait of seconds passes in a few polls.
class FastClock
{
public:
    // The destructor takes the fake source out again even when a failed ASSERT leaves the test
    // early; otherwise later tests would wait by the fake time.
    FastClock() { platform::SetMicrosecondSource(&SecondPerReading); }
    ~FastClock() { platform::SetMicrosecondSource(nullptr); }
};

TEST(MessageQueueTest, NewQueueFileHoldsTheHeaderAndEmptyFlags)
{
    std::string const name = UniqueName("q");
    MessageQueue queue(Create_Only(), name, kSlots, kSlotBytes);
    // 7737 = 4 bytes for the leading size + 12 for three integers + 10 x 4 for the flags + 10 x
    // 768 for the slots + 1 closing byte.
    EXPECT_EQ(FileSize(PathOf(name)), 7737u);
    // The leading integer counts the data after itself without the last byte: 12 + 40 + 7680 =
    // 7732. Slot count, slot bytes and read index follow, then one int32 flag per slot, 0 while
    // the slot is empty.
    std::vector<int32_t> expected = {7732, 10, 768, 0};
    expected.resize(4 + 10, 0);
    EXPECT_EQ(FileInts(PathOf(name), expected.size()), expected);
    EXPECT_EQ(NamedObjects(name), kAll);
    EXPECT_EQ(FileSize(PathOf(name + "_sentCond")), 9u);
}

TEST(MessageQueueTest, FullQueueRefusesWithoutWaitingAndAFreedSlotIsReusedInOrder)
{
    std::string const name = UniqueName("full");
    MessageQueue queue(Create_Only(), name, kSlots, kSlotBytes);
    for (int32_t i = 0; i < kSlots; ++i)
        EXPECT_TRUE(queue.try_send(&i, sizeof i));
    int32_t const extra = 10;
    EXPECT_FALSE(queue.try_send(&extra, sizeof extra));
    {
        // The 10000 ms limit is used up after about ten clock readings. The block ends the fake
        // clock before the queue is used further.
        FastClock clock;
        EXPECT_FALSE(queue.timed_send(&extra, sizeof extra, 10000));
    }

    EXPECT_EQ(ReceiveNumber(queue), 0);
    EXPECT_TRUE(queue.try_send(&extra, sizeof extra));
    // The freed slot 0 now holds the newest message, just before the read index 1.
    std::vector<int32_t> const header = FileInts(PathOf(name), 4 + kSlots + 1);
    // Integer 3 is the read index, moved from 0 to 1 by the single receive. The slots begin after
    // 4 + 10 integers, so integer 14 is the start of slot 0.
    EXPECT_EQ(header[3], 1);
    EXPECT_EQ(header[4 + kSlots], extra);
    for (int32_t i = 1; i <= kSlots; ++i)
        EXPECT_EQ(ReceiveNumber(queue), i);
    char slot[kSlotBytes];
    EXPECT_FALSE(queue.try_receive(slot, sizeof slot));
    FastClock clock;
    EXPECT_FALSE(queue.timed_receive(slot, sizeof slot, 10000));
}

TEST(MessageQueueTest, OrderHoldsAcrossTheWrapBetweenTwoProcesses)
{
    std::string const name = UniqueName("fifo");
    MessageQueue queue(Create_Only(), name, kSlots, kSlotBytes);
    int const kMessages = 37; // more than three rounds of the ring
    bool allSent = true;
    int const status = ipctest::RunInChild(
        [&]
        {
            // The child opens the queue by name instead of using the parent's object, so the
            // messages really pass through the shared file. Its return value reaches the parent as
            // the status.
            MessageQueue peer(Open_Only(), name);
            for (int32_t i = 0; i < kMessages; ++i)
            {
                char slot[kSlotBytes];
                if (!peer.timed_receive(slot, sizeof slot, ipctest::kChildTimeoutMs))
                    return 2;
                int32_t n = -1;
                std::memcpy(&n, slot, sizeof n);
                if (n != i)
                    return 3;
            }
            return 0;
        },
        ipctest::kChildTimeoutMs,
        [&]
        {
            // Limited, so that a child that died early cannot leave the parent waiting for a slot.
            for (int32_t i = 0; i < kMessages && allSent; ++i)
                allSent = queue.timed_send(&i, sizeof i, ipctest::kChildTimeoutMs);
        });
    EXPECT_EQ(status, 0) << "2: a message missing, 3: out of order";
    EXPECT_TRUE(allSent);
}

TEST(MessageQueueTest, TimedWaitsSucceedWhenThePeerActsDuringTheWait)
{
    std::string const name = UniqueName("timed");
    MessageQueue queue(Create_Only(), name, kSlots, kSlotBytes);
    for (int32_t i = 0; i < kSlots; ++i)
        SendNumber(queue, i);
    bool sent = false;
    int32_t const extra = 99;
    int const receiver = ipctest::RunInChild(
        [&]
        {
            MessageQueue peer(Open_Only(), name);
            // The pause makes it likely that the parent is already waiting on the full queue when
            // the slot is freed. The result does not depend on it: the send also succeeds if the
            // slot is free first.
            usleep(2000);
            return ReceiveNumber(peer) == 0 ? 0 : 2;
        },
        ipctest::kChildTimeoutMs,
        [&] { sent = queue.timed_send(&extra, sizeof extra, ipctest::kChildTimeoutMs); });
    EXPECT_EQ(receiver, 0);
    EXPECT_TRUE(sent);
    for (int32_t i = 1; i < kSlots; ++i)
        ASSERT_EQ(ReceiveNumber(queue), i);
    EXPECT_EQ(ReceiveNumber(queue), extra);

    bool received = false;
    char slot[kSlotBytes] = {};
    int const sender = ipctest::RunInChild(
        [&]
        {
            MessageQueue peer(Open_Only(), name);
            usleep(2000);
            SendNumber(peer, 7);
            return 0;
        },
        ipctest::kChildTimeoutMs,
        [&] { received = queue.timed_receive(slot, sizeof slot, ipctest::kChildTimeoutMs); });
    EXPECT_EQ(sender, 0);
    EXPECT_TRUE(received);
    // The number 7 fits in one byte, and on a little-endian machine that is the first byte of the
    // slot.
    EXPECT_EQ(slot[0], 7);
}

TEST(MessageQueueTest, MessagesLongerThanASlotAreRefused)
{
    std::string const name = UniqueName("long");
    MessageQueue queue(Create_Only(), name, 2, 16);
    std::vector<char> message(17, 'x');
    EXPECT_EQ(ErrorOf([&] { queue.try_send(message.data(), 17); }),
              "IPC message is longer than a queue slot");
    // The queue is empty here, as the send was refused. The length is therefore checked before
    // anything is looked for, and the call throws instead of returning false. 16 bytes, exactly
    // one slot, still pass.
    EXPECT_EQ(ErrorOf([&] { queue.try_receive(message.data(), 17); }),
              "IPC message is longer than a queue slot");
    EXPECT_TRUE(queue.try_send(message.data(), 16));
    EXPECT_TRUE(queue.try_receive(message.data(), 16));
}

TEST(MessageQueueTest, OnlyTheOwnerRemovesTheNamedObjectsAlsoAfterAHandOver)
{
    std::string const name = UniqueName("own");
    auto owner = std::make_unique<MessageQueue>(Create_Only(), name, kSlots, kSlotBytes);
    std::make_unique<MessageQueue>(Open_Only(), name).reset();
    EXPECT_EQ(NamedObjects(name), kAll) << "an opener removes nothing";

    // The plug-in detaching: it gives its queue up and the application takes it over, waiting
    // messages included.
    SendNumber(*owner, 5);
    auto taker = std::make_unique<MessageQueue>(Open_Only(), name);
    // Ownership is given up before it is taken, so there are never two owners. If the first object
    // kept it, its destruction would remove the files under the taker.
    owner->setOwnership(false);
    taker->setOwnership(true);
    EXPECT_TRUE(taker->isOwner());
    owner.reset();
    EXPECT_EQ(NamedObjects(name), kAll) << "the former owner removes nothing";
    EXPECT_EQ(ReceiveNumber(*taker), 5);
    taker.reset();
    EXPECT_EQ(NamedObjects(name), kNone) << "the new owner removes all four";
}

TEST(MessageQueueTest, OpeningFailsCleanlyWhenAnObjectIsMissing)
{
    std::string const folder = ipctest::UsePrivateRuntimeFolder();
    std::string const name = UniqueName("missing");
    std::set<std::string> const before = ipctest::FilesIn(folder);
    // 2 is ENOENT. The mutex is the object reported as missing, and the failed opening must leave
    // no new file in the folder.
    EXPECT_EQ(ErrorOf([&] { MessageQueue q(Open_Only(), name); }),
              "Cannot open mutex 2 No such file or directory");
    EXPECT_EQ(ipctest::FilesIn(folder), before);
    EXPECT_EQ(NamedObjects(name), kNone);

    // A queue whose creation fails half-way removes what it had made: here the mutex's name fits a
    // file name and the conditions' longer ones do not.
    std::string bad = UniqueName("half");
    // With a NAME_MAX of 255 the name gets 249 characters: "_mutex" brings it to exactly 255,
    // "_sentCond" to 258.
    bad.resize(NAME_MAX - std::string("_mutex").size(), 'h');
    EXPECT_EQ(ErrorOf([&] { MessageQueue q(Create_Only(), bad, kSlots, kSlotBytes); }),
              "IPC cannot create file mapping");
    EXPECT_EQ(ipctest::FilesIn(folder), before);
}

TEST(MessageQueueTest, OpeningRefusesADamagedHeader)
{
    struct Case
    {
        char const* what;
        int intIndex; // in the data, counted in int32
        int32_t value;
    };
    std::vector<Case> const cases = {
        {"no slots", 0, 0},
        {"negative slot count", 0, -10},
        {"more slots than the file holds", 0, 11},
        {"fewer slots than the file holds", 0, 9},
        {"no slot bytes", 1, 0},
        {"larger slots than the file holds", 1, 769},
        {"read index at the end", 2, 10},
        {"negative read index", 2, -1},
        {"a flag of 2", 3 + 4, 2},
        {"a flag of -1", 3 + 9, -1},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string const name = UniqueName("damaged");
        // Each case needs a queue of its own, because the damage stays in the file. The address
        // used below lies past the leading size, so index 0 is the slot count, 1 the slot bytes, 2
        // the read index and 3 the first flag.
        MessageQueue owner(Create_Only(), name, kSlots, kSlotBytes);
        IPCMemoryBuffer raw(false);
        raw.OpenExisting(name);
        static_cast<int32_t*>(raw.GetAddress())[c.intIndex] = c.value;
        EXPECT_EQ(ErrorOf([&] { MessageQueue q(Open_Only(), name); }), "IPC message queue is damaged");
        EXPECT_EQ(NamedObjects(name), kAll);
    }
    // And the check passes a queue in use.
    std::string const name = UniqueName("inuse");
    MessageQueue owner(Create_Only(), name, kSlots, kSlotBytes);
    // Seven receives, at the even i from 0 to 12, take messages 0 to 6 and leave 7 to 12. These
    // lie in slots 7, 8, 9, 0, 1 and 2, so the check sees a ring that has wrapped. At most seven
    // messages wait at once, so no send meets a full queue.
    for (int32_t i = 0; i < 13; ++i)
    {
        SendNumber(owner, i);
        if (i % 2 == 0)
            ReceiveNumber(owner);
    }
    MessageQueue opener(Open_Only(), name);
    EXPECT_EQ(opener.maxMessages(), kSlots);
    EXPECT_EQ(ReceiveNumber(opener), 7);
}

} // namespace
