/*
 * Carries requests and replies between two processes over message queues and dispatches incoming
 * requests by selector. A call sends under the send lock and waits in AwaitResponse for a reply,
 * the end of the round or an exception. ClientProxy uses that wait to take the peer's requests,
 * running some at once and keeping the rest in kept_, which CheckAndServeOneRequest empties before
 * it reads the queue. Once broken_ is set, later sends and calls fail at once. The session must be
 * set before a channel is made, because the queue names contain it.
 */
#include "ipc/proxy/Proxy.h"

#include "platform/console/Console.h"
#include "platform/process/Process.h"

#include <algorithm>
#include <chrono>

namespace
{

/// Holds an IMutex for a scope, also on the way out of an exception.
class LockHolder
{
public:
    explicit LockHolder(IMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~LockHolder() { mutex_.unlock(); }
    LockHolder(LockHolder const&) = delete;
    LockHolder& operator=(LockHolder const&) = delete;

private:
    IMutex& mutex_;
};

int32_t SelectorOf(unsigned char const* slot)
{
    int32_t selector = 0;
    std::memcpy(&selector, slot, sizeof selector);
    return selector;
}

// Writes the text to the console before throwing, so it is seen even where a caller swallows the
// exception.
[[noreturn]] void Fail(std::string const& text)
{
    platform::WriteConsoleLine(text);
    throw std::runtime_error(text);
}

} // namespace

ProxyQueue::ProxyQueue(std::string const& name, bool create)
{
    // Only the creating side states the slot count and size; the opening side passes just the
    // name.
    if (create)
        queue_ = std::make_unique<MessageQueue>(Create_Only(), name, kSlots, kSlotBytes);
    else
        queue_ = std::make_unique<MessageQueue>(Open_Only(), name);
}

ProxyChannel::ProxyChannel(std::string const& requestName, std::string const& responseName, bool owner)
    : owner_(owner), requestName_(requestName), responseName_(responseName)
{
    // unique_ptr members release the request queue if the response queue throws.
    request_ = std::make_unique<ProxyQueue>(requestName_, owner_);
    response_ = std::make_unique<ProxyQueue>(responseName_, owner_);
}

ProxyChannel::~ProxyChannel()
{
    response_.reset();
    request_.reset();
}

bool ProxyChannel::tryReceiveRequest(void* buffer, std::size_t length)
{
    return request_->queue().try_receive(buffer, length);
}

bool ProxyChannel::timedReceiveRequest(void* buffer, std::size_t length, int milliseconds)
{
    return request_->queue().timed_receive(buffer, length, milliseconds);
}

bool ProxyChannel::timedSendRequest(void const* data, std::size_t length, int milliseconds)
{
    return request_->queue().timed_send(data, length, milliseconds);
}

bool ProxyChannel::trySendRequest(void const* data, std::size_t length)
{
    return request_->queue().try_send(data, length);
}

bool ProxyChannel::timedReceiveResponse(void* buffer, std::size_t length, int milliseconds)
{
    return response_->queue().timed_receive(buffer, length, milliseconds);
}

bool ProxyChannel::timedSendResponse(void const* data, std::size_t length, int milliseconds)
{
    return response_->queue().timed_send(data, length, milliseconds);
}

void ProxyChannel::setOwnership(bool owner)
{
    owner_ = owner;
    request_->queue().setOwnership(owner);
    response_->queue().setOwnership(owner);
}

ProxyBase::ProxyBase() : sendLock_(std::make_unique<Mutex>()) {}

ProxyBase::~ProxyBase()
{
    // The send lock, the handlers, the peer's channel, then the own channel.
    sendLock_.reset();
    handlers_.clear();
    remoteChannel_.reset();
    ownChannel_.reset();
}

// Both processes must build the same name from the same session and pid: session "a" and pid 42
// give "jzipcreqa42".
std::string ProxyBase::requestQueueName(int pid) const
{
    return "jzipcreq" + session_ + std::to_string(pid);
}

std::string ProxyBase::responseQueueName(int pid) const
{
    return "jzipcrsp" + session_ + std::to_string(pid);
}

void ProxyBase::createOwnChannel(int pid)
{
    ownChannel_ = std::make_unique<ProxyChannel>(requestQueueName(pid), responseQueueName(pid), true);
}

void ProxyBase::openOwnChannel(int pid)
{
    ownChannel_ = std::make_unique<ProxyChannel>(requestQueueName(pid), responseQueueName(pid), false);
}

void ProxyBase::openRemoteChannel(int pid, bool owner)
{
    remoteChannel_ = std::make_unique<ProxyChannel>(requestQueueName(pid), responseQueueName(pid), owner);
}

void ProxyBase::sendRequestBytes(void const* data, std::size_t length)
{
    // Tested before the lock, so a broken connection is reported without first waiting for a
    // thread that holds the lock during its reply wait.
    if (broken_)
        throw std::runtime_error("Coms are broken in sendMessage.");
    LockHolder hold(*sendLock_);
    if (ownChannel_ && ownChannel_->timedSendRequest(data, length, sendTimeoutMs_))
        return;
    broken_ = true;
    Fail("Unable to send message on outgoing channel.");
}

bool ProxyBase::postRequestBytes(void const* data, std::size_t length)
{
    if (broken_)
        throw std::runtime_error("Coms are broken");
    LockHolder hold(*sendLock_);
    // A full queue or a missing channel gives false and leaves broken_ unset, unlike a timed send
    // that fails.
    return ownChannel_ && ownChannel_->trySendRequest(data, length);
}

void ProxyBase::callRemoteBytes(void const* data, std::size_t length,
                                unsigned char (&reply)[kMessageSlotBytes], int milliseconds, bool keepWaiting)
{
    if (broken_)
        throw std::runtime_error("Coms are broken");
    // Held from the send to the end of the wait: all threads share one response queue, and without
    // this two callers could take each other's replies.
    LockHolder hold(*sendLock_);
    if (!ownChannel_ || !ownChannel_->timedSendRequest(data, length, sendTimeoutMs_))
    {
        broken_ = true;
        Fail("Unable to post message on outgoing channel.");
    }
    std::memset(reply, 0, sizeof reply);
    // Each pass is one full round, so a dead peer is noticed only when a round ends. An exception
    // from serving the peer meanwhile leaves through here and releases the lock, but does not set
    // broken_.
    while (!AwaitResponse(reply, milliseconds))
    {
        if (!isRemoteProcessRunning())
        {
            broken_ = true;
            Fail("The remote process is not running.");
        }
        if (!keepWaiting)
        {
            // One round without a reply from a peer that still runs: the call fails, the connection
            // stays usable (a late reply would be taken by the next call, so it is not hidden).
            Fail("The remote process is running but is not responding.");
        }
        platform::WriteConsoleLine("The remote process is running but is not responding.");
    }
}

// Waits until a fixed deadline, so time spent serving the peer counts against the round. When the
// side serves, a 50 ms round is cut into slices of 20, 20 and at most 10 ms. A round of 0 returns
// false without looking at the queue.
bool ProxyBase::AwaitResponse(unsigned char (&reply)[kMessageSlotBytes], int milliseconds)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        auto const left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        int const slice = ServeWhileAwaitingReply()
                              ? static_cast<int>(std::min<long long>(kAwaitSliceMs, left))
                              : int(left);
        if (ownChannel_->timedReceiveResponse(reply, sizeof reply, slice))
            return true;
    }
}

// Takes no send lock, because a handler run during a reply wait answers while its own thread
// already holds that lock.
void ProxyBase::sendResponse(msgBase const* message, std::size_t length)
{
    if (!remoteChannel_ || !remoteChannel_->timedSendResponse(message, length, sendTimeoutMs_))
        throw std::runtime_error("Unable to send response");
}

void ProxyBase::routeIncomingRequest(msgBase* message)
{
    int32_t selector = 0;
    std::memcpy(&selector, message, sizeof selector);
    auto const found = handlers_.find(selector);
    if (found == handlers_.end())
        throw std::runtime_error("Unknown selector in handleRequest.");
    found->second(message);
}

void ProxyBase::mapSelectorToFunction(int selector, Handler handler)
{
    // The map has no lock of its own and is read on every dispatch, which is why changes must be
    // over before serving starts.
    handlers_[selector] = std::move(handler);
}

int ProxyBase::processId() const
{
    return platform::CurrentProcessId();
}

bool ProxyBase::isRemoteProcessRunning() const
{
    // An id of 0 means no peer is known; it counts as running, so a call with keepWaiting then
    // goes on waiting round after round.
    if (remoteProcessId_ == 0)
        return true;
    return platform::IsProcessRunning(remoteProcessId_);
}

ClientProxy::ClientProxy(std::string const& session, int clientProcessId)
{
    // Id and session come first: openRemoteChannel builds the queue names from the session.
    setRemoteProcessId(clientProcessId);
    setSession(session);
    openRemoteChannel(clientProcessId);
    createOwnChannel(processId());
    mapSelectorToFunction(msgBase::kPing, [this](msgBase* message) { HandlePing(message); });
}

bool ClientProxy::CheckAndServeOneRequest(int milliseconds)
{
    alignas(8) unsigned char buffer[kMessageSlotBytes] = {};
    bool taken = false;
    {
        // What a reply wait kept back came before anything still in the queue.
        std::lock_guard<std::mutex> hold(keptLock_);
        if (!kept_.empty())
        {
            std::memcpy(buffer, kept_.front().data(), sizeof buffer);
            kept_.pop_front();
            taken = true;
            // Once the quit is taken out, it no longer makes reply waits fail, so its handler is
            // not stopped by it.
            if (SelectorOf(buffer) == msgBase::kQuit)
                --keptQuits_;
        }
    }
    ProxyChannel* const channel = remoteChannel();
    // A kept request is served even when the peer's channel has been closed.
    if (!taken && !channel)
        return false;
    if (!taken)
        taken = channel->tryReceiveRequest(buffer, sizeof buffer);
    if (!taken && milliseconds > 0)
        taken = channel->timedReceiveRequest(buffer, sizeof buffer, milliseconds);
    if (!taken)
        return false;
    // keptLock_ is free again here. The handler may call the plug-in, and that wait locks the same
    // non-recursive mutex.
    routeIncomingRequest(reinterpret_cast<msgBase*>(buffer));
    return true;
}

void ClientProxy::setServedWhileAwaitingReply(std::set<int32_t> selectors)
{
    // Replaces the whole set: without kPing in it, pings too are kept back until the wait is over.
    servedWhileAwaiting_ = std::move(selectors);
}

bool ClientProxy::ServeWhileAwaitingReply()
{
    {
        // Checked before the thread test, so that a quit ends the waits of all threads, not just
        // the serving one.
        std::lock_guard<std::mutex> hold(keptLock_);
        if (keptQuits_ > 0)
            Fail("The remote process has quit.");
    }
    // Only the thread that serves the plug-in: another thread's wait ends when that one answers.
    if (std::this_thread::get_id() != servingThread_)
        return false;
    ProxyChannel* const channel = remoteChannel();
    if (!channel)
        return false;
    // The plug-in may be waiting for an answer of its own before it serves this wait's request (it
    // stops serving once the user has decided): answering here is what lets both go on.
    for (int i = 0; i < ProxyQueue::kSlots; ++i)
    {
        // At most 10 requests are taken per look, so a busy peer cannot keep this thread from
        // checking for its own reply.
        alignas(8) Slot slot{};
        if (!channel->tryReceiveRequest(slot.data(), slot.size()))
            break;
        int32_t const selector = SelectorOf(slot.data());
        if (servedWhileAwaiting_.count(selector) == 0)
        {
            {
                std::lock_guard<std::mutex> hold(keptLock_);
                // Added at the back and taken from the front, which keeps the order of arrival.
                kept_.push_back(slot);
                if (selector == msgBase::kQuit)
                    ++keptQuits_;
            }
            // Thrown only after the quit is stored and the lock released: the wait ends, yet
            // CheckAndServeOneRequest still gets the quit to dispatch.
            if (selector == msgBase::kQuit)
                Fail("The remote process has quit.");
            continue;
        }
        try
        {
            routeIncomingRequest(reinterpret_cast<msgBase*>(slot.data()));
        }
        catch (std::exception const& e)
        {
            // The wait goes on: its own reply is still due.
            platform::WriteConsoleLine(std::string("Serving a request while waiting failed: ") + e.what());
        }
        // Also runs after a handler that threw. It stands outside the try, so an exception of its
        // own ends the wait.
        ServedWhileAwaitingReply();
    }
    return true;
}

void ClientProxy::HandlePing(msgBase*)
{
    msgPingResponse const reply;
    sendResponse(&reply.base, sizeof reply);
}
