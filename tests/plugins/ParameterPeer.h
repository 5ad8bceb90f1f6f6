/*
 * Runs a message loop that plays the application's side of the parameter exchange. Handlers are
 * registered by selector on a client proxy, and the loop serves one request at a time until the
 * quit handler sets a flag. Parameter bytes travel through a shared buffer named in the request,
 * while the messages carry only sizes and results. The kept block is the shared state: a store
 * replaces it, and later size and fetch requests answer from the new one.
 */
#pragma once

// A stand-in for the render application's parameter service, in a child process: it answers the
// plug-in's parameter size, fetch, store and new-layer requests from a block it keeps, and ends at
// quit. The plug-in side is a FilterGlobals in the test process that owns its channel.

#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/proxy/Proxy.h"
#include "tests/ipc/IpcTestSupport.h"

#include <atomic>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace paramtest
{

/// The replies of the peer's new-layer request.
struct NewLayerAnswer
{
    // The defaults describe one consistent answer, a mode that is neither 2 nor 3 but 4. The layer
    // name holds characters outside ASCII, so its text conversion is exercised too.
    std::string filterName = "Oil Paint";
    std::string filterIdentifier = "FiOP";
    bool notMode2 = true, mode3 = false, mode4 = true;
    std::u16string layerName = u"Ölbild \u20AC";
};

/// Serves until quit (or timeoutMs); returns 0 when quit came. Every block the plug-in stores
/// replaces the kept one.
inline int ServeParameters(std::string const& session, int pluginPid, std::vector<char> block,
                           NewLayerAnswer const& answer, int timeoutMs = 15000)
{
    // The handlers capture locals and parameters by reference, so they are valid only while this
    // function runs, which is the only time the loop calls them.
    ClientProxy peer(session, pluginPid);
    bool quit = false;
    peer.mapSelectorToFunction(msgBase::kGetParametersSize,
                               [&](msgBase*)
                               {
                                   msgGetParametersSizeResponse reply;
                                   // Reports the current size, so the plug-in can create a large
                                   // enough buffer before it fetches.
                                   reply.result = int32_t(block.size());
                                   peer.sendResponse(&reply.base, sizeof reply);
                               });
    peer.mapSelectorToFunction(msgBase::kGetParameters,
                               [&](msgBase* m)
                               {
                                   auto const& request = *reinterpret_cast<msgGetParameters*>(m);
                                   IPCMemoryBuffer buffer(false);
                                   buffer.OpenExisting(ReadMessageName(request.fileName));
                                   msgGetParametersResponse reply;
                                   // A buffer smaller than the block is answered with 1 and left
                                   // untouched. A larger one is accepted, and the bytes after the
                                   // block keep their contents.
                                   reply.result = buffer.GetSize() >= int32_t(block.size()) ? 0 : 1;
                                   if (reply.result == 0)
                                       std::memcpy(buffer.GetAddress(), block.data(), block.size());
                                   // Sent after the copy, so the bytes are in place when the
                                   // plug-in sees the reply.
                                   peer.sendResponse(&reply.base, sizeof reply);
                               });
    peer.mapSelectorToFunction(msgBase::kSetParameters,
                               [&](msgBase* m)
                               {
                                   auto const& request = *reinterpret_cast<msgSetParameters*>(m);
                                   IPCMemoryBuffer buffer(false);
                                   buffer.OpenExisting(ReadMessageName(request.fileName));
                                   auto const* data = static_cast<char const*>(buffer.GetAddress());
                                   // Copies the whole buffer, so the kept block takes the buffer's
                                   // size, not its former one. The copy is finished before the
                                   // reply, after which the plug-in may drop its buffer.
                                   block.assign(data, data + buffer.GetSize());
                                   msgSetParametersResponse reply;
                                   peer.sendResponse(&reply.base, sizeof reply);
                               });
    peer.mapSelectorToFunction(msgBase::kGetNewLayerParameters,
                               [&](msgBase*)
                               {
                                   msgGetNewLayerParametersResponse reply;
                                   WriteMessageName(reply.filterName, answer.filterName);
                                   WriteMessageName(reply.productId, answer.filterIdentifier);
                                   reply.modeIsNot2 = answer.notMode2;
                                   reply.modeIs3 = answer.mode3;
                                   reply.modeIs4 = answer.mode4;
                                   WriteMessageText(reply.title, sizeof reply.title, answer.layerName, 64);
                                   peer.sendResponse(&reply.base, sizeof reply);
                               });
    peer.mapSelectorToFunction(msgBase::kQuit, [&](msgBase*) { quit = true; });
    // Counts rounds and not real time: each adds 50 however quickly a request was served, so the
    // default limit allows at most 300 rounds.
    for (int waited = 0; !quit && waited < timeoutMs; waited += 50)
        peer.CheckAndServeOneRequest(50);
    return quit ? 0 : 1;
}

} // namespace paramtest
