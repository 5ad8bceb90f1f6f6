// What arrives from the peer process over the shared-memory link: a parameter block, the received
// messages with their buffer names, texts and rectangles, and a queue buffer's header. Each is read
// without touching a byte outside the input, and a parameter block read and written again is stable.
#include "ipc/messages/Messages.h"
#include "ipc/parameters/ParameterBlock.h"
#include "ipc/parameters/ParameterMap.h"
#include "ipc/queue/MessageQueue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

struct AnyRect
{
    int32_t x0, y0, x1, y1;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckName(char const (&field)[kMessageNameBytes])
{
    std::string const name = ReadMessageName(field);
    Check(name.size() <= kMessageNameBytes && name.find('\0') == std::string::npos);
}

void CheckText(unsigned char const* field, std::size_t bytes)
{
    std::u16string const text = ReadMessageText(field, bytes);
    Check(text.size() <= bytes / 2 && text.find(u'\0') == std::u16string::npos);
}

void CheckRect(msgRect const& wire)
{
    AnyRect const r = RectFromWire<AnyRect>(wire);
    msgRect const back = RectToWire(r);
    Check(std::memcmp(&back, &wire, sizeof wire) == 0);
}

/// The message as the receiver takes it out of a queue slot: the first bytes of the slot.
template <class Message> Message Received(uint8_t const* slot)
{
    Message m;
    std::memcpy(static_cast<void*>(&m), slot, sizeof m);
    return m;
}

void ReadMessages(uint8_t const* data, size_t size)
{
    // A receive copies a whole slot; the input is its start, the rest what the slot held before.
    unsigned char slot[kMessageSlotBytes] = {};
    std::memcpy(slot, data, size < sizeof slot ? size : sizeof slot);

    auto const image = Received<msgSendOneImage>(slot);
    CheckText(image.documentName, sizeof image.documentName);
    CheckRect(image.layerArea);
    CheckRect(image.documentArea);
    CheckRect(image.selectionBounds);
    CheckName(Received<msgSetParameters>(slot).fileName);
    auto const input = Received<msgReadScaledInputPixels>(slot);
    CheckName(input.fileName);
    CheckRect(input.area);
    CheckName(Received<msgReadScaledMaskPixels>(slot).fileName);
    CheckName(Received<msgWriteOutputPixels>(slot).fileName);
    CheckName(Received<msgConverByteImageColorSpace>(slot).fileName);
    auto const correct = Received<msgColorCorrect>(slot);
    CheckName(correct.inputName);
    CheckName(correct.outputName);
    auto const layer = Received<msgGetNewLayerParametersResponse>(slot);
    CheckName(layer.filterName);
    CheckName(layer.productId);
    CheckText(layer.title, sizeof layer.title);
}

void ReadParameters(uint8_t const* data, size_t size)
{
    // An exact-size copy, so that the address sanitizer sees any read past the block.
    std::vector<char> const block(data, data + size);
    std::size_t records = 0;
    ReadParameterRecords(block.data(), block.size(),
                         [&records](int32_t, ParameterValue const&) { ++records; });
    Check(records <= size / kParameterRecordHeaderBytes);

    QMap<int, QVariant> const map = UnflattenParameters(block);
    Check(static_cast<std::size_t>(map.size()) <= records);
    std::vector<char> const once = FlattenParameters(map);
    Check(FlattenParameters(UnflattenParameters(once)) == once);
}

void ReadQueueHeader(uint8_t const* data, size_t size)
{
    std::vector<unsigned char> const copy(data, data + size);
    if (!IsValidMessageQueueData(copy.data(), copy.size()))
        return;
    int32_t header[3];
    std::memcpy(header, copy.data(), sizeof header);
    Check(header[0] > 0 && header[1] > 0 && header[2] >= 0 && header[2] < header[0]);
    Check(MessageQueueDataSize(header[0], header[1]) == static_cast<int64_t>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadParameters(data, size);
    ReadMessages(data, size);
    ReadQueueHeader(data, size);
    return 0;
}
