// The parameter exchange between the plug-in and the render application: the block travels in a
// shared buffer that the plug-in creates for the one call and removes afterwards.
#include "ipc/memory/IPCMemoryBuffer.h"
#include "plugins/photoshop/FilterGlobals.h"

#include <algorithm>
#include <cstring>

// Uses the same flat format as the parameter block kept in the host's handle, so one pair of
// functions covers both exchanges.
std::vector<char> FilterGlobals::FlattenParameters(PluginParameterMap const& parameters)
{
    return FlattenPluginParameters(parameters);
}

PluginParameterMap FilterGlobals::UnflattenParameters(std::vector<char> const& block)
{
    return UnflattenPluginParameters(block);
}

void FilterGlobals::SetParameters(PluginParameterMap const& parameters)
{
    // An empty map sends nothing, so the application keeps whatever parameters it has.
    if (parameters.empty())
        return;
    std::vector<char> const block = FlattenParameters(parameters);
    // The buffer is a local that outlives the call below, so the application can open it by the
    // name in the request while it handles the message.
    IPCMemoryBuffer buffer("SetParams", std::to_string(processId()), int32_t(block.size()), true);
    std::memcpy(buffer.GetAddress(), block.data(), block.size());
    msgSetParameters request;
    WriteMessageName(request.fileName, buffer.GetFileName());
    callRemoteFunction(request, callTimeout(), true);
}

int32_t FilterGlobals::GetParametersSize()
{
    msgGetParametersSize request;
    return callRemoteFunction(request, callTimeout(), true)->result;
}

// Takes two calls: the first learns the size, the second has the application fill a buffer made to
// that size. A size of zero or less, or a non-zero result, gives an empty map.
PluginParameterMap FilterGlobals::GetParameters()
{
    int32_t const size = GetParametersSize();
    if (size <= 0)
        return {};
    IPCMemoryBuffer buffer("GetParams", std::to_string(processId()), size, true);
    msgGetParameters request;
    WriteMessageName(request.fileName, buffer.GetFileName());
    if (callRemoteFunction(request, callTimeout(), true)->result != 0)
        return {};
    auto const* data = static_cast<char const*>(buffer.GetAddress());
    return UnflattenParameters(std::vector<char>(data, data + buffer.GetSize()));
}

// Fetches the new-layer answers in a single call and writes the outputs after the reply arrives.
void FilterGlobals::GetNewLayerParams(bool& notMode2, bool& mode3, bool& mode4, std::string& filterName,
                                      std::string& filterIdentifier, char layerName[130])
{
    msgGetNewLayerParameters request;
    auto const reply = callRemoteFunction(request, callTimeout(), true);
    filterName = ReadMessageName(reply->filterName);
    filterIdentifier = ReadMessageName(reply->productId);
    notMode2 = reply->modeIsNot2 != 0;
    mode3 = reply->modeIs3 != 0;
    mode4 = reply->modeIs4 != 0;
    // The title is copied as raw bytes, two per UTF-16 unit, so layerName must have room for the
    // full 130 bytes.
    std::memcpy(layerName, reply->title, sizeof reply->title);
}
