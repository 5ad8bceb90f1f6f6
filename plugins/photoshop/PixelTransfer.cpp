// The pixel handlers of the plug-in object: the application names a shared buffer in each request,
// and the plug-in copies between it and the host's buffers. Every request is checked before any
// view is built; a request that cannot be served is answered with -1 and changes nothing.

#include "plugins/photoshop/PixelTransfer.h"

#include "imaging/core/Image.h"
#include "imaging/core/SampleTraits.h"
#include "imaging/operations/RegionCopy.h"
#include "ipc/memory/InterProcessException.h"
#include "plugins/photoshop/FilterGlobals.h"
#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

using namespace hostapi;

namespace
{

constexpr int32_t kRefused = -1;

template <class Message> Message const& As(msgBase const* message)
{
    return *reinterpret_cast<Message const*>(message);
}

IntRect FromWire(msgRect const& wire)
{
    return RectFromWire<IntRect>(wire);
}

/// The organisation of a message's colour fields: straight alpha, stored last.
PixelOrganization MessageOrganization(int space, int colorChannels, bool alpha)
{
    return PixelOrganization(static_cast<ColorSpace>(space), colorChannels, alpha, true, true);
}

/// The host's served buffer, when its rows hold the rectangle it says it served.
bool HostBufferHolds(void const* data, int32_t rowBytes, IntRect const& rect, int bytesPerChannel,
                     int channels)
{
    if (rect.IsEmpty())
        return true;
    BlockLayout layout{rect, rowBytes, bytesPerChannel, channels};
    layout.rect = IntRect(0, 0, rect.Width(), rect.Height());
    // Host memory is sized by the host for what it served: the extent is its own claim.
    return data && IsServableBlock(layout, BlockExtent(layout), true);
}

/// An output block and the host's buffer it goes to: both row-major, pixels of channels samples.
struct OutputRows
{
    unsigned char const* from;
    IntRect block;
    int64_t fromRowBytes;
    int fromChannels;
    unsigned char* to;
    IntRect hostRect;
    int64_t toRowBytes;
    int toChannels;
    int first; // the samples first .. first + count - 1 of each pixel are written
    int count;
};

/// The full value of a mask sample: 255 at 8 bits, 32768 at 16 bits.
template <class T> constexpr uint32_t FullSelection()
{
    return FullScaleOf<T, uint32_t>();
}

/// How much of the filter's result pixel (x, y) takes: the mask's sample, 0 outside its bounds; the
/// full value without a mask.
template <class T> uint32_t SelectionAt(JzImageBuffer const* mask, int x, int y)
{
    if (!mask)
        return FullSelection<T>();
    if (!mask->bounds.Contains(x, y))
        return 0;
    T sample;
    std::memcpy(&sample, mask->PixelAddress(x, y), sizeof sample);
    return std::min<uint32_t>(sample, FullSelection<T>());
}

/// Writes the overlap of the block with the host's buffer through the selection: a fully selected
/// pixel takes the result, an unselected one keeps what the host has, and a partly selected one
/// (a feathered edge) gets (result x m + before x (full - m) + full / 2) / full in every sample,
/// as a host mixes a filter's result into its selection.
template <class T> void WriteMasked(OutputRows const& rows, IntRect const& overlap, JzImageBuffer const* mask)
{
    uint32_t const full = FullSelection<T>();
    std::size_t const sample = sizeof(T);
    for (int y = overlap.y0; y < overlap.y1; ++y)
    {
        unsigned char const* s = rows.from + int64_t(y - rows.block.y0) * rows.fromRowBytes +
                                 int64_t(overlap.x0 - rows.block.x0) * rows.fromChannels * int64_t(sample);
        unsigned char* d = rows.to + int64_t(y - rows.hostRect.y0) * rows.toRowBytes +
                           int64_t(overlap.x0 - rows.hostRect.x0) * rows.toChannels * int64_t(sample);
        for (int x = overlap.x0; x < overlap.x1;
             ++x, s += rows.fromChannels * sample, d += rows.toChannels * sample)
        {
            uint32_t const m = SelectionAt<T>(mask, x, y);
            if (m == 0)
                continue;
            unsigned char* const to = d + rows.first * sample;
            unsigned char const* const from = s + rows.first * sample;
            if (m == full)
            {
                std::memcpy(to, from, sample * std::size_t(rows.count));
                continue;
            }
            for (int c = 0; c < rows.count; ++c)
            {
                T result, before;
                std::memcpy(&result, from + c * sample, sample);
                std::memcpy(&before, to + c * sample, sample);
                T const mixed =
                    static_cast<T>((uint64_t(result) * m + uint64_t(before) * (full - m) + full / 2) / full);
                std::memcpy(to + c * sample, &mixed, sample);
            }
        }
    }
}

/// Sends a one-result reply.
template <class Reply> void Answer(ProxyBase& proxy, int32_t result)
{
    Reply reply;
    reply.result = result;
    proxy.sendResponse(&reply.base, sizeof reply);
}

} // namespace

int64_t BlockExtent(BlockLayout const& layout)
{
    IntRect const& r = layout.rect;
    int64_t const width = int64_t(r.x1) - r.x0;
    int64_t const height = int64_t(r.y1) - r.y0;
    if (width <= 0 || height <= 0)
        return 0;
    return (height - 1) * int64_t(layout.rowBytes) + width * layout.bytesPerChannel * layout.channels;
}

bool IsServableBlock(BlockLayout const& layout, int64_t mappedBytes, bool allowFour)
{
    IntRect const& r = layout.rect;
    if (r.x0 < 0 || r.y0 < 0 || r.x1 < r.x0 || r.y1 < r.y0)
        return false;
    if (int64_t(r.x1) - r.x0 > kMaxBlockEdge || int64_t(r.y1) - r.y0 > kMaxBlockEdge)
        return false;
    int const bpc = layout.bytesPerChannel;
    if (!(bpc == 1 || bpc == 2 || (allowFour && bpc == 4)))
        return false;
    if (layout.channels < 1 || layout.channels > 5)
        return false;
    int64_t const width = int64_t(r.x1) - r.x0;
    if (layout.rowBytes < 0 || layout.rowBytes % bpc != 0 || layout.rowBytes < width * bpc * layout.channels)
        return false;
    return BlockExtent(layout) <= mappedBytes;
}

void FilterGlobals::ReopenIfNeeded(IPCMemoryBuffer& buffer, char const (&name)[kMessageNameBytes],
                                   bool renewed)
{
    std::string const fileName = ReadMessageName(name);
    if (renewed || fileName != buffer.GetFileName() || !buffer.GetAddress())
        buffer.OpenExisting(fileName);
}

namespace
{

/// Re-opens a buffer by the rule of the requests; false (and nothing mapped) when the name cannot be
/// opened: a bad name or a missing file is a bad request, not the end of the run.
bool Reopen(IPCMemoryBuffer& buffer, char const (&name)[kMessageNameBytes], bool renewed,
            void (*reopen)(IPCMemoryBuffer&, char const (&)[kMessageNameBytes], bool))
{
    try
    {
        reopen(buffer, name, renewed);
        return buffer.GetAddress() != nullptr;
    }
    catch (InterProcessException const&)
    {
        return false;
    }
}

} // namespace

void FilterGlobals::ProcessReadScaledInputPixels(msgBase* message)
{
    msgReadScaledInputPixels const request = As<msgReadScaledInputPixels>(message);
    if (!Reopen(inputBuffer, request.fileName, request.remap != 0, &FilterGlobals::ReopenIfNeeded))
        return Answer<msgReadScaledInputPixelsResponse>(*this, kRefused);

    IntRect const block = FromWire(request.area);
    int const documentBytes = JzPhotoshopUtil::BytesPerChannel();
    int const hostChannels = JzPhotoshopUtil::InputChannels();
    bool const toByte = request.convertTo8Bits != 0 && documentBytes == 2;
    BlockLayout layout{block, request.bytesPerRow, request.bytesPerChannel, request.channelsPerPixel};
    PixelOrganization byteOrganization;
    if (toByte)
    {
        // The 8-bit result has the organisation the request names, as many samples as the buffer's
        // pixels hold.
        byteOrganization = MessageOrganization(request.targetColorSpace, request.targetColorChannels,
                                               request.targetHasAlpha != 0);
        if (byteOrganization.totalChannels != request.channelsPerPixel)
            return Answer<msgReadScaledInputPixelsResponse>(*this, kRefused);
        layout.bytesPerChannel = 1;
    }
    // A plain copy moves whole pixels: the buffer's must be the host's.
    bool const shapeFits =
        toByte ? request.bytesPerChannel == 1
               : (request.bytesPerChannel == documentBytes && request.channelsPerPixel == hostChannels);
    if (!shapeFits || request.step < 1 || request.step > 32767 ||
        !IsServableBlock(layout, inputBuffer.GetSize(), true))
        return Answer<msgReadScaledInputPixelsResponse>(*this, kRefused);

    FilterRecord* const record = gFilterRecord;
    JzPhotoshopUtil::ClearImageRequests();
    record->inLoPlane = 0;
    record->inHiPlane = static_cast<int16_t>(hostChannels - 1);
    record->inputRate = request.step * 65536;
    JzPhotoshopUtil::SetInRect(block);
    int32_t result = JzPhotoshopUtil::SafeAdvanceState();
    if (result != kNoErr)
        return Answer<msgReadScaledInputPixelsResponse>(*this, result);

    IntRect const served = JzPhotoshopUtil::GetInRect();
    bool copied = false;
    if (HostBufferHolds(record->inData, record->inRowBytes, served, documentBytes, hostChannels))
    {
        copied = true;
        if (!served.IsEmpty())
        {
            if (toByte)
            {
                PixelOrganization sourceOrganization = JzPhotoshopUtil::InputOrganization();
                sourceOrganization.totalChannels = hostChannels;
                Image<unsigned short> const source(sourceOrganization, served,
                                                   static_cast<unsigned short*>(record->inData),
                                                   record->inRowBytes);
                Image<unsigned char> destination(byteOrganization, block,
                                                 static_cast<unsigned char*>(inputBuffer.GetAddress()),
                                                 request.bytesPerRow);
                JzImageUtils::CopyRegionToByte(source, destination);
            }
            else
            {
                JzImageBuffer const source(served, documentBytes, hostChannels, record->inData,
                                           record->inRowBytes);
                JzImageBuffer destination(block, request.bytesPerChannel, request.channelsPerPixel,
                                          inputBuffer.GetAddress(), request.bytesPerRow);
                destination.CopyFrom(block, source);
            }
        }
    }
    JzPhotoshopUtil::ClearImageRequests();
    result = JzPhotoshopUtil::SafeAdvanceState();
    Answer<msgReadScaledInputPixelsResponse>(*this, copied ? result : kRefused);
}

void FilterGlobals::ProcessReadScaledMaskPixels(msgBase* message)
{
    msgReadScaledMaskPixels const& request = As<msgReadScaledMaskPixels>(message);
    if (request.answerOnly == 0 && wholeMask)
        return ReadMaskPixels(message);
    msgReadScaledMaskPixelsResponse reply;
    reply.result = 0;
    reply.written = 0;
    sendResponse(&reply.base, sizeof reply);
}

void FilterGlobals::ReadMaskPixels(msgBase* message)
{
    msgReadScaledMaskPixels const request = As<msgReadScaledMaskPixels>(message);
    msgReadScaledMaskPixelsResponse reply;
    reply.result = kRefused;
    reply.written = 0;
    IntRect const block = FromWire(request.area);
    BlockLayout const layout{block, request.bytesPerRow, request.bytesPerChannel, request.channelsPerPixel};
    if (!Reopen(maskBuffer, request.fileName, request.remap != 0, &FilterGlobals::ReopenIfNeeded) ||
        request.channelsPerPixel != 1 || !IsServableBlock(layout, maskBuffer.GetSize(), false))
    {
        sendResponse(&reply.base, sizeof reply);
        return;
    }
    JzImageBuffer const& mask = *wholeMask;
    auto* const data = static_cast<unsigned char*>(maskBuffer.GetAddress());
    PixelOrganization const single = PixelOrganization::SingleChannel();
    bool written = true;
    if (request.bytesPerChannel == mask.bytesPerChannel)
    {
        JzImageBuffer destination(block, request.bytesPerChannel, 1, data, request.bytesPerRow);
        destination.CopyFrom(block, mask);
    }
    else if (request.bytesPerChannel == 1)
    {
        Image<unsigned char> destination(single, block, data, request.bytesPerRow);
        if (mask.bytesPerChannel == 2)
            JzImageUtils::CopyRegionToByte(Image<unsigned short>(single, mask.bounds,
                                                                 reinterpret_cast<unsigned short*>(mask.data),
                                                                 mask.rowBytes),
                                           destination);
        else if (mask.bytesPerChannel == 4)
            JzImageUtils::CopyRegionToByte(
                Image<float>(single, mask.bounds, reinterpret_cast<float*>(mask.data), mask.rowBytes),
                destination);
        else
            written = false;
    }
    else
        written = false; // a wider mask than the document's is not made up
    if (written)
    {
        reply.result = 0;
        reply.written = 1;
    }
    sendResponse(&reply.base, sizeof reply);
}

void FilterGlobals::ProcessWriteOutputPixels(msgBase* message)
{
    msgWriteOutputPixels const request = As<msgWriteOutputPixels>(message);
    msgWriteOutputPixelsResponse acknowledgement;
    acknowledgement.result = kRefused;
    IntRect const block = FromWire(request.area);
    int const documentBytes = JzPhotoshopUtil::BytesPerChannel();
    int const hostChannels = JzPhotoshopUtil::OutputChannels();
    BlockLayout const layout{block, request.bytesPerRow, request.bytesPerChannel, request.channelsPerPixel};
    // Served: the host's own sample size, and the host's channels or all but its transparency plane.
    bool const served = request.bytesPerChannel == documentBytes &&
                        (hostChannels == request.channelsPerPixel ||
                         (hostChannels == request.channelsPerPixel + 1 && documentBytes <= 2));
    if (!Reopen(outputBuffer, request.fileName, request.recreated != 0, &FilterGlobals::ReopenIfNeeded) ||
        !served || !IsServableBlock(layout, outputBuffer.GetSize(), true))
    {
        sendMessage(acknowledgement);
        return;
    }

    FilterRecord* const record = gFilterRecord;
    JzPhotoshopUtil::ClearImageRequests();
    record->outLoPlane = 0;
    record->outHiPlane = static_cast<int16_t>(hostChannels - 1);
    JzPhotoshopUtil::SetOutRect(block);
    int32_t result = JzPhotoshopUtil::SafeAdvanceState();
    if (result != kNoErr)
    {
        acknowledgement.result = result;
        sendMessage(acknowledgement);
        return;
    }
    IntRect const hostRect = JzPhotoshopUtil::GetOutRect();
    bool written = false;
    if (HostBufferHolds(record->outData, record->outRowBytes, hostRect, documentBytes, hostChannels))
    {
        IntRect const overlap = block.Intersection(hostRect);
        auto const* source = static_cast<unsigned char const*>(outputBuffer.GetAddress());
        // The samples written of each pixel: all of them, or only the colours when the host keeps a
        // transparency plane that the application does not send (at the places the host's
        // organisation gives them).
        int first = 0;
        int count = hostChannels;
        if (hostChannels != request.channelsPerPixel)
        {
            PixelOrganization const organisation = JzPhotoshopUtil::InputOrganization();
            first = organisation.ColorStart();
            count = std::max(std::min(organisation.colorChannels, request.channelsPerPixel - first), 0);
        }
        // With the host's masking off the selection is ours to apply: the whole-image mask has the
        // document's depth, so a mask of another depth (or a float document) cannot be mixed in.
        JzImageBuffer const* const mask = wholeMask.get();
        bool const maskServed = !mask || (mask->bytesPerChannel == documentBytes && documentBytes <= 2);
        bool const plainCopy = hostChannels == request.channelsPerPixel &&
                               (!mask || (maskIsUniform && mask->bounds.Intersection(overlap) == overlap));
        written = maskServed;
        if (maskServed && !overlap.IsEmpty() && plainCopy)
        {
            JzImageBuffer const from(block, request.bytesPerChannel, request.channelsPerPixel,
                                     const_cast<unsigned char*>(source), request.bytesPerRow);
            JzImageBuffer to(hostRect, documentBytes, hostChannels, record->outData, record->outRowBytes);
            to.CopyFrom(block, from);
        }
        else if (maskServed && !overlap.IsEmpty())
        {
            OutputRows const rows{source,
                                  block,
                                  request.bytesPerRow,
                                  request.channelsPerPixel,
                                  static_cast<unsigned char*>(record->outData),
                                  hostRect,
                                  record->outRowBytes,
                                  hostChannels,
                                  first,
                                  count};
            if (documentBytes == 1)
                WriteMasked<uint8_t>(rows, overlap, mask);
            else
                WriteMasked<uint16_t>(rows, overlap, mask);
        }
    }
    JzPhotoshopUtil::ClearImageRequests();
    result = JzPhotoshopUtil::SafeAdvanceState();
    acknowledgement.result = written ? result : kRefused;
    sendMessage(acknowledgement);
}

void FilterGlobals::ProcessConverByteImageColorSpace(msgBase* message)
{
    msgConverByteImageColorSpace const request = As<msgConverByteImageColorSpace>(message);
    IPCMemoryBuffer buffer(false);
    char name[kMessageNameBytes];
    std::memcpy(name, request.fileName, sizeof name);
    IntRect const rect = FromWire(request.bounds);
    PixelOrganization const source = MessageOrganization(
        request.sourceColorSpace, request.sourceColorChannels, request.sourceHasAlpha != 0);
    PixelOrganization const target = MessageOrganization(
        request.targetColorSpace, request.targetColorChannels, request.targetHasAlpha != 0);
    BlockLayout const layout{rect, request.bytesPerRow, request.bytesPerChannel, request.channelsPerPixel};
    try
    {
        buffer.OpenExisting(ReadMessageName(name));
    }
    catch (InterProcessException const&)
    {
        return Answer<msgConverByteImageColorSpaceResponse>(*this, kRefused);
    }
    // The converted image has no alpha; its rows are padded to 4 bytes and start at the buffer's
    // start, so the application has to have sized the buffer for them.
    int64_t const convertedRow = (int64_t(rect.Width()) * target.colorChannels + 3) / 4 * 4;
    if (request.bytesPerChannel != 1 || request.channelsPerPixel != source.totalChannels ||
        target.colorChannels < 1 || target.colorChannels > 4 ||
        !IsServableBlock(layout, buffer.GetSize(), false) ||
        convertedRow * std::max(rect.Height(), 0) > buffer.GetSize())
        return Answer<msgConverByteImageColorSpaceResponse>(*this, kRefused);
    if (rect.IsEmpty())
        return Answer<msgConverByteImageColorSpaceResponse>(*this, 0);

    auto* const data = static_cast<unsigned char*>(buffer.GetAddress());
    auto image = std::make_shared<Image<unsigned char>>(source, rect, data, request.bytesPerRow);
    JzResult const result = JzPhotoshopUtil::ConvertByteImageColorSpace(image, target);
    if (result.Succeeded())
    {
        Image<unsigned char> const& converted = *image;
        std::size_t const rowLength = std::size_t(rect.Width()) * std::size_t(converted.channels());
        for (int y = 0; y < rect.Height(); ++y)
        {
            unsigned char* row = data + int64_t(y) * convertedRow;
            std::memmove(row, converted.PixelAddress(rect.x0, rect.y0 + y), rowLength);
            std::memset(row + rowLength, 0, std::size_t(convertedRow) - rowLength);
        }
    }
    Answer<msgConverByteImageColorSpaceResponse>(*this, result.code);
}

void FilterGlobals::ProcessColorCorrect(msgBase* message)
{
    if (hostIsVersion12OrLater)
        ProcessColorCorrectCocoa(message);
    else
        ProcessColorCorrectCarbon(message);
}

void FilterGlobals::ProcessColorCorrectCocoa(msgBase* message)
{
    msgColorCorrect const request = As<msgColorCorrect>(message);
    bool const inPlace = request.inPlace != 0;
    IntRect const block = FromWire(request.area);
    PixelOrganization const organisation =
        MessageOrganization(request.colorSpace, request.colorChannels, request.hasAlpha != 0);
    BlockLayout const layout{block, request.bytesPerRow, request.bytesPerChannel, request.channelsPerPixel};
    int64_t const width = std::max(block.Width(), 0);
    int64_t const height = std::max(block.Height(), 0);

    bool ok = Reopen(colorCorrectInput, request.inputName, request.inputRecreated != 0,
                     &FilterGlobals::ReopenIfNeeded);
    if (ok && !inPlace)
        ok = Reopen(colorCorrectOutput, request.outputName, request.outputRecreated != 0,
                    &FilterGlobals::ReopenIfNeeded);
    ok = ok && request.bytesPerChannel == 1 && request.channelsPerPixel == organisation.totalChannels &&
         IsServableBlock(layout, colorCorrectInput.GetSize(), false);
    if (ok && inPlace)
    {
        // Three bytes per pixel go back over the source rows.
        BlockLayout const back{block, request.bytesPerRow, 1, 3};
        ok = IsServableBlock(back, colorCorrectInput.GetSize(), false);
    }
    if (ok && !inPlace)
        ok = width * height * 4 <= colorCorrectOutput.GetSize();
    FilterRecord* const record = gFilterRecord;
    ok = ok && record && record->displayPixels;
    if (!ok || width == 0 || height == 0)
        return Answer<msgColorCorrectResponse>(*this, ok ? 0 : kRefused);

    if (!colorCorrectContext || colorCorrectRect.Width() != width || colorCorrectRect.Height() != height)
    {
        colorCorrectContext.reset();
        colorCorrectPixels = std::make_shared<std::vector<uint8_t>>(std::size_t(width * height * 4), 0);
        colorCorrectContext = std::make_unique<DisplaySurface>(
            DisplaySurface{colorCorrectPixels->data(), int32_t(width), int32_t(height), int32_t(width * 4)});
        colorCorrectRect = IntRect(0, 0, int32_t(width), int32_t(height));
    }

    auto* const input = static_cast<unsigned char*>(colorCorrectInput.GetAddress());
    PSPixelMap map{};
    map.version = 0;
    map.bounds = VRect{block.y0, block.x0, block.y1, block.x1};
    map.imageMode = JzPhotoshopUtil::PixelOrgSpaceToImageMode(organisation.space);
    map.rowBytes = request.bytesPerRow;
    map.colBytes = organisation.totalChannels;
    map.planeBytes = 1;
    map.baseAddr = input;
    VRect const source = map.bounds;
    OSErr const error = record->displayPixels(&map, &source, 0, 0, colorCorrectContext.get());
    if (error != kNoErr || !colorCorrectContext->pixels)
        return Answer<msgColorCorrectResponse>(*this, error != kNoErr ? int32_t(error) : kRefused);

    // The surface's rows are bottom-up: output row i is surface memory row height - 1 - i, each
    // pixel alpha, red, green, blue.
    DisplaySurface const& surface = *colorCorrectContext;
    auto* const output = static_cast<unsigned char*>(colorCorrectOutput.GetAddress());
    for (int64_t i = 0; i < height; ++i)
    {
        uint8_t const* shown = surface.pixels + (height - 1 - i) * surface.rowBytes;
        unsigned char const* original = input + i * request.bytesPerRow;
        unsigned char* to = inPlace ? input + i * request.bytesPerRow : output + i * width * 4;
        for (int64_t x = 0; x < width; ++x, shown += 4, original += organisation.totalChannels)
        {
            if (inPlace)
            {
                to[0] = shown[1], to[1] = shown[2], to[2] = shown[3];
                to += 3;
            }
            else
            {
                to[0] = shown[3], to[1] = shown[2], to[2] = shown[1];
                to[3] = organisation.hasAlpha ? original[organisation.AlphaIndex()] : 255;
                to += 4;
            }
        }
    }
    Answer<msgColorCorrectResponse>(*this, 0);
}
