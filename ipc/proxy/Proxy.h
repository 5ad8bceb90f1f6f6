#pragma once

// The connection between the render server (the application) and one session of the host plug-in:
// two channels of two queues each. Each side creates (owns) the channel named after its own process
// id and opens the peer's. A side sends its requests on its own channel's request queue and waits for
// their replies on its own response queue; it serves the peer's requests from the peer's request
// queue and answers into the peer's response queue. Pixels never travel through the queues.

#include "ipc/memory/NamedMutex.h"
#include "ipc/messages/Messages.h"
#include "ipc/queue/MessageQueue.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

/// One message queue of a channel, with the fixed geometry of 10 slots of 768 bytes.
class ProxyQueue
{
public:
    static constexpr int kSlots = 10;
    static constexpr int kSlotBytes = static_cast<int>(kMessageSlotBytes);

    /// Creates the queue when create is set, opens the peer's otherwise; the queue's errors propagate.
    ProxyQueue(std::string const& name, bool create);

    MessageQueue& queue() { return *queue_; }

private:
    std::unique_ptr<MessageQueue> queue_;
};

/// A request queue and a response queue of one process.
class ProxyChannel
{
public:
    /// Creates both queues when owner is set and opens them otherwise, the request queue first. When
    /// the second cannot be made, the first is released before the error propagates.
    ProxyChannel(std::string const& requestName, std::string const& responseName, bool owner);
    /// Releases the response queue, then the request queue; an owner removes their named objects.
    ~ProxyChannel();

    ProxyChannel(ProxyChannel const&) = delete;
    ProxyChannel& operator=(ProxyChannel const&) = delete;

    bool tryReceiveRequest(void* buffer, std::size_t length);
    bool timedReceiveRequest(void* buffer, std::size_t length, int milliseconds);
    bool timedSendRequest(void const* data, std::size_t length, int milliseconds);
    bool trySendRequest(void const* data, std::size_t length);
    bool timedReceiveResponse(void* buffer, std::size_t length, int milliseconds);
    bool timedSendResponse(void const* data, std::size_t length, int milliseconds);

    /// Hands the duty of removing every named object of both queues to (true) or away from (false)
    /// this process.
    void setOwnership(bool owner);
    bool isOwner() const { return owner_; }

    std::string const& requestName() const { return requestName_; }
    std::string const& responseName() const { return responseName_; }

private:
    bool owner_;
    std::string requestName_;
    std::string responseName_;
    // Declared request first: destruction releases the response queue first.
    std::unique_ptr<ProxyQueue> request_;
    std::unique_ptr<ProxyQueue> response_;
};

/// Requests, replies and dispatch by selector, shared by both sides of the connection.
class ProxyBase
{
public:
    using Handler = std::function<void(msgBase*)>;

    /// How long a request or reply waits for a free slot in the peer's view before it fails.
    static constexpr int kSendTimeoutMs = 10000;
    /// How long a call of the plug-in waits for the application's reply before it asks whether the
    /// application still runs: the plug-in's deadline, which both sides keep.
    static constexpr int kPluginCallTimeoutMs = 60000;

    ProxyBase();
    virtual ~ProxyBase();

    ProxyBase(ProxyBase const&) = delete;
    ProxyBase& operator=(ProxyBase const&) = delete;

    /// "jzipcreq" + session + pid and "jzipcrsp" + session + pid, without separators.
    std::string requestQueueName(int pid) const;
    std::string responseQueueName(int pid) const;

    /// A one-way request of sizeof(T) bytes on the own channel. Throws std::runtime_error when the
    /// connection is broken or no slot frees up in time (which breaks it).
    template <class T> void sendMessage(T const& message) { sendRequestBytes(&message, sizeof(T)); }

    /// A one-way request that never waits: a full queue drops it (false). For notices that lose
    /// nothing when one is missed, such as progress. Throws "Coms are broken" when broken.
    template <class T> bool postMessage(T const& message) { return postRequestBytes(&message, sizeof(T)); }

    /// A request followed by its reply, waiting rounds of milliseconds; with keepWaiting it waits
    /// further rounds while the peer runs. Throws std::runtime_error (see the .cpp for the texts).
    template <class Req, class Resp = typename ReplyOf<Req>::type>
    std::shared_ptr<Resp> callRemoteFunction(Req const& request, int milliseconds, bool keepWaiting)
    {
        unsigned char buffer[kMessageSlotBytes];
        callRemoteBytes(&request, sizeof(Req), buffer, milliseconds, keepWaiting);
        static_assert(sizeof(Resp) <= kMessageSlotBytes, "a reply fits one slot");
        auto response = std::make_shared<Resp>();
        int32_t const expected = response->base.selector;
        std::memcpy(static_cast<void*>(response.get()), buffer, sizeof(Resp));
        if (response->base.selector != expected)
            throw std::runtime_error("Unexpected selector received.");
        return response;
    }

    /// A reply of length bytes into the peer's response queue. Throws "Unable to send response".
    void sendResponse(msgBase const* message, std::size_t length);

    /// Calls the handler of the message's selector on this thread. Throws "Unknown selector in
    /// handleRequest." when none is registered.
    void routeIncomingRequest(msgBase* message);

    /// Registers, or replaces, the handler of a selector. Only before serving starts.
    void mapSelectorToFunction(int selector, Handler handler);

    /// The id of this process, or -1.
    int processId() const;

    /// False only when a peer is known and it is no longer a running process of this user.
    bool isRemoteProcessRunning() const;

    int remoteProcessId() const { return remoteProcessId_; }
    void setRemoteProcessId(int pid) { remoteProcessId_ = pid; }
    std::string const& session() const { return session_; }
    void setSession(std::string const& session) { session_ = session; }
    bool isBroken() const { return broken_; }

    ProxyChannel* ownChannel() { return ownChannel_.get(); }
    ProxyChannel* remoteChannel() { return remoteChannel_.get(); }

    /// Creates the own channel of process pid (owner) / opens the peer's channel of process pid.
    void createOwnChannel(int pid);
    /// Opens the existing own channel of process pid without owning it: on a re-attach the waiting
    /// peer owns the files an earlier run left, and creating them anew would replace what it maps.
    void openOwnChannel(int pid);
    void openRemoteChannel(int pid, bool owner = false);
    void closeRemoteChannel() { remoteChannel_.reset(); }

    /// Time a request or reply may wait for a free slot (kSendTimeoutMs unless a test shortens it).
    void setSendTimeout(int milliseconds) { sendTimeoutMs_ = milliseconds; }

protected:
    /// How long a reply wait lasts between two looks at the peer's requests, when a side looks.
    static constexpr int kAwaitSliceMs = 20;

    /// Called by a thread that waits for a reply, with the send lock held, before each slice of the
    /// wait. A side that serves the peer meanwhile does so here and answers true; false waits whole
    /// rounds.
    virtual bool ServeWhileAwaitingReply() { return false; }

private:
    /// One round of ms milliseconds for a reply, in slices when the side serves meanwhile.
    bool AwaitResponse(unsigned char (&reply)[kMessageSlotBytes], int milliseconds);
    void sendRequestBytes(void const* data, std::size_t length);
    bool postRequestBytes(void const* data, std::size_t length);
    void callRemoteBytes(void const* data, std::size_t length, unsigned char (&reply)[kMessageSlotBytes],
                         int milliseconds, bool keepWaiting);

    int remoteProcessId_ = 0;
    std::string session_;
    std::unique_ptr<ProxyChannel> ownChannel_;
    std::unique_ptr<ProxyChannel> remoteChannel_;
    std::map<int32_t, Handler> handlers_;
    // Serialises the requests of this process: a thread waiting for a reply holds it for the wait.
    std::unique_ptr<Mutex> sendLock_;
    // Any sending thread may set it; once set it stays set.
    std::atomic<bool> broken_{false};
    int sendTimeoutMs_ = kSendTimeoutMs;
};

/// The application's side: opens the plug-in's channel, creates its own and answers pings.
class ClientProxy : public ProxyBase
{
public:
    /// Opens the channel of the plug-in process clientProcessId first, so that nothing of the
    /// application's own is created when the plug-in's channel is missing (its error propagates).
    ClientProxy(std::string const& session, int clientProcessId);

    /// Serves one request of the plug-in: a request kept back during a reply wait first, else a look
    /// without waiting, then, when milliseconds > 0, one wait of that long. True when a request was
    /// served; a handler's exception propagates.
    bool CheckAndServeOneRequest(int milliseconds);

    void HandlePing(msgBase* message);

    /// The selectors served at once while the serving thread (the one that built the proxy) waits
    /// for a reply of its own; their handlers must only answer or note, never call the plug-in. Every
    /// other request taken then is kept back, in order, for CheckAndServeOneRequest. Pings only,
    /// unless set. While a quit is kept back, every reply wait of this process ends with "The
    /// remote process has quit." (a thread other than the serving one at the end of its round): the
    /// plug-in serves nothing after it.
    void setServedWhileAwaitingReply(std::set<int32_t> selectors);

protected:
    bool ServeWhileAwaitingReply() override;
    /// After each request served during a reply wait, on the serving thread.
    virtual void ServedWhileAwaitingReply() {}

private:
    using Slot = std::array<unsigned char, kMessageSlotBytes>;

    std::thread::id servingThread_ = std::this_thread::get_id();
    std::set<int32_t> servedWhileAwaiting_{msgBase::kPing};
    std::mutex keptLock_;
    std::deque<Slot> kept_;
    // Quits among kept_.
    int keptQuits_ = 0;
};
