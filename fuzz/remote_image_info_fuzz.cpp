// The application's check of an image announcement of the plug-in: whatever the slot holds, an
// announcement it accepts describes an image whose every buffer size fits the platform, so that
// nothing sized from it later overflows.
#include "app/host/RemoteHostAdapter.h"
#include "ipc/messages/Messages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

/// Bytes of a buffer over the area at the image's depth and channels, in 64 bits.
int64_t AreaBytes(IntRect const& r, RemoteImageInfo const& info)
{
    Check(r.x1 >= r.x0 && r.y1 >= r.y0);
    int64_t const width = int64_t(r.x1) - r.x0;
    int64_t const height = int64_t(r.y1) - r.y0;
    int64_t const channels = info.colorChannels + (info.hasAlpha ? 1 : 0);
    return width * height * channels * info.bytesPerChannel;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As the receiver takes it out of a queue slot: the input is the slot's start.
    unsigned char slot[kMessageSlotBytes] = {};
    std::memcpy(slot, data, size < sizeof slot ? size : sizeof slot);
    msgSendOneImage message;
    std::memcpy(static_cast<void*>(&message), slot, sizeof message);

    RemoteImageInfo const info = RemoteImageInfo::FromMessage(message);
    Check(info.documentName.size() <= static_cast<int>(sizeof message.documentName / 2));
    if (!info.Refusal().empty())
        return 0;
    Check(info.bytesPerChannel == 1 || info.bytesPerChannel == 2);
    Check(info.colorChannels >= 1 && info.colorChannels + (info.hasAlpha ? 1 : 0) <= 5);
    // Ten bytes a pixel at most, 2^30 pixels an area at most: every buffer stays below 2^34 bytes.
    int64_t const limit = int64_t(10) << 30;
    for (IntRect const* area : {&info.layerArea, &info.documentArea, &info.selectionBounds})
        Check(AreaBytes(*area, info) <= limit);
    return 0;
}
