// The host access layer's image requests: the host's request results, channel reads through
// the ports, the request rectangles of a run, and reads of the layer into images.

#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace hostapi;

// Turns a caller's rectangle, planes and scale into fields of the shared gFilterRecord, lets the
// host serve them through advanceState, and wraps or copies the memory it answers with. The order
// is fixed: fill in the request, advance, then use inData or maskData before the next advance.
// RequestInputOpacityChannel, RequestMask and Read_Layer hand out views over that memory, while
// the ReadCurrentLayer forms copy it. Channel reads bypass the record's request fields and go
// through a port, by the record's procedure or by the suite with its pyramid levels.
JzResult JzPhotoshopUtil::MapHostResult(int32_t hostResult)
{
    switch (hostResult)
    {
    case JzResult::kSuccess:
    case JzResult::kAborted:
    case JzResult::kOutOfMemory:
    case JzResult::kFailed:
        return hostResult;
    case kHostOutOfSpace:
        return JzResult::kOutOfMemory;
    case kUserCanceled:
        return JzResult::kAborted;
    // The original code is lost here: a parameter error of -50, for instance, comes out as -1. A
    // caller that needs the host's own number has to keep what SafeAdvanceState returned.
    default:
        return JzResult::kFailed;
    }
}

int JzPhotoshopUtil::SafeReadPixels(ReadPixelsParameters* p)
{
    // A missing record counts as a missing procedure, so this can be called without one and gives
    // -50.
    ChannelPortProcs const* procs = gFilterRecord ? gFilterRecord->channelPortProcs : nullptr;
    if (!p || !procs || !procs->readPixelsProc || !p->writeRect || !p->destination || !p->wroteRect)
        return kParamErr;
    return procs->readPixelsProc(p->port, p->scaling, p->writeRect, p->destination, p->wroteRect);
}

int JzPhotoshopUtil::SafeReadPixels2(ReadPixelsParameters* p)
{
    // A refusal here leaves wroteRect as it was; past this point it is emptied first, so every
    // later early return reports nothing written.
    if (!p || !s_SPChannelPorts || !s_SPChannelPorts->ReadPixelsFromLevel || !p->writeRect ||
        !p->destination || !p->wroteRect || !p->destination->data)
        return kParamErr;
    *p->wroteRect = VRect{};
    int level = 0;
    VRect region = *p->writeRect;
    int64_t shiftX = 0, shiftY = 0; // destination coordinate + shift = level coordinate
    if (p->scaling)
    {
        VRect const& s = p->scaling->sourceRect;
        VRect const& d = p->scaling->destinationRect;
        int64_t const sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
        int64_t const dw = int64_t(d.right) - d.left, dh = int64_t(d.bottom) - d.top;
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
            return kParamErr;
        // Finds the first level at which the destination width, doubled level times, reaches the
        // source width: 800 source pixels into 200 stop at level 2, since 200 << 2 is 800.
        while (level < 15 && (dw << level) < sw)
            ++level;
        int32_t const cell = int32_t(1) << level;
        // The loop can overshoot or stop short, so the match must be exact on both axes: 700 into
        // 200 also stops at level 2, but 800 is not 700. An enlargement stays at level 0 and fails
        // here too. The source corner must be a multiple of the cell so that the divisions below
        // are exact.
        if ((dw << level) != sw || (dh << level) != sh || s.left % cell != 0 || s.top % cell != 0)
            return kParamErr;
        // With s.left 400, a cell of 4 and d.left 10, the shift is 100 - 10 = 90: destination
        // column 10 is level column 100.
        shiftX = int64_t(s.left / cell) - d.left;
        shiftY = int64_t(s.top / cell) - d.top;
        IntRect const cut = VRectToIntRect(region).Intersection(VRectToIntRect(d));
        // A write rectangle wholly outside the scaled destination is a success with nothing
        // written.
        if (cut.IsEmpty())
            return kNoErr;
        region = IntRectToVRect(cut);
    }
    // The suite writes from the top-left of what it is asked for, which the cut may have moved.
    PixelMemoryDesc destination = *p->destination;
    // The strides are in bits, hence the division by 8. If the cut moved the left edge by 10
    // pixels of 24 bits, the data pointer moves by 30 bytes. Only the local copy of the descriptor
    // changes, not the caller's.
    destination.data = static_cast<char*>(destination.data) +
                       (int64_t(region.top - p->writeRect->top) * destination.rowBits +
                        int64_t(region.left - p->writeRect->left) * destination.colBits) /
                           8;
    // The sums are 64-bit but VRect holds 32-bit edges, so each is tested before it is narrowed.
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(region.top + shiftY) || !fits(region.left + shiftX) || !fits(region.bottom + shiftY) ||
        !fits(region.right + shiftX))
        return kParamErr;
    VRect read{int32_t(region.top + shiftY), int32_t(region.left + shiftX), int32_t(region.bottom + shiftY),
               int32_t(region.right + shiftX)};
    // The rectangle goes in by address and is read again below as the area that was really
    // delivered, in level coordinates.
    SPErr const err = s_SPChannelPorts->ReadPixelsFromLevel(p->port, level, &read, &destination);
    if (err != kSPNoError)
        return err;
    // Undoes the shift for the caller: with a shift of 90, level columns 100 to 300 are reported
    // as 10 to 210.
    if (read.top < read.bottom && read.left < read.right)
        *p->wroteRect = VRect{int32_t(read.top - shiftY), int32_t(read.left - shiftX),
                              int32_t(read.bottom - shiftY), int32_t(read.right - shiftX)};
    return kNoErr;
}

// Gives the host's raw result. Callers either compare it with kNoErr or pass it through
// MapHostResult.
int16_t JzPhotoshopUtil::SafeAdvanceState()
{
    return gFilterRecord->advanceState();
}

// Changes the record only; the host sees the empty rectangles at the next advanceState. The plane
// range is not reset, so each request sets its own.
void JzPhotoshopUtil::ClearImageRequests()
{
    SetInRect(IntRect::Empty());
    // Rates are 16.16 fixed point, so 65536 is 1.0, full size.
    gFilterRecord->inputRate = 65536;
    SetOutRect(IntRect::Empty());
    SetMaskRectEmpty();
    gFilterRecord->maskRate = 65536;
}

// Leaves a one-pixel request for plane 0 pending and does not advance; the caller's next
// advanceState carries it. The clearing has to come first, as it would empty the input rectangle
// again.
void JzPhotoshopUtil::StillWorking()
{
    ClearImageRequests();
    gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = 0;
    SetInRect(IntRect(0, 0, 1, 1));
}

JzResult JzPhotoshopUtil::RequestInputOpacityChannel(JzImageBuffer*& out, IntRect const& rect)
{
    ClearImageRequests();
    SetInRect(rect);
    // Planes count from 0: with four input channels this asks for plane 3 alone.
    gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = int16_t(InputChannels() - 1);
    JzResult result = MapHostResult(SafeAdvanceState());
    if (result.Succeeded())
    {
        // The view takes the host's pointer and row length and copies no pixels. On a failure out
        // is not assigned.
        if (gFilterRecord->inData)
            out = new JzImageBuffer(rect, BytesPerChannel(), 1, gFilterRecord->inData,
                                    gFilterRecord->inRowBytes);
        else
            result = JzResult::kFailed; // the host served nothing for a non-empty request
    }
    // Resets the request fields without advancing, so the host memory behind the new view stays
    // valid.
    ClearImageRequests();
    return result;
}

JzResult JzPhotoshopUtil::RequestMask(JzImageBuffer*& out, IntRect const& rect)
{
    ClearImageRequests();
    SetMaskRect(rect);
    JzResult result = MapHostResult(SafeAdvanceState());
    if (result.Succeeded())
    {
        // One channel of one byte whatever the document's depth, because the host's selection is
        // 8-bit.
        if (gFilterRecord->maskData)
            out = new JzImageBuffer(rect, 1, 1, gFilterRecord->maskData, gFilterRecord->maskRowBytes);
        else
            result = JzResult::kFailed;
    }
    ClearImageRequests();
    return result;
}

namespace
{

// Asks for every input plane over rect at the scale and leaves the new input rate in the record.
int16_t RequestLayer(IntRect const& rect, double scale)
{
    JzPhotoshopUtil::SetMaskRect(IntRect::Empty());
    JzPhotoshopUtil::SetOutRect(IntRect::Empty());
    JzPhotoshopUtil::SetInRect(rect);
    gFilterRecord->inLoPlane = 0;
    gFilterRecord->inHiPlane = int16_t(JzPhotoshopUtil::InputChannels() - 1);
    // Rounds to the nearest 16.16 value: 2.5 becomes 163840, while 0.5 is raised to 1.0 and gives
    // 65536. The rectangle must already be in the coordinates of that rate.
    gFilterRecord->inputRate = Fixed(std::floor(std::max(1.0, scale) * 65536.0 + 0.5));
    return JzPhotoshopUtil::SafeAdvanceState();
}

} // namespace

void JzPhotoshopUtil::Read_Layer(JzImageBuffer*& out, IntRect const& rect, double scale)
{
    // A failure throws before out is assigned. After a success the request stays in the record, so
    // a later advance repeats it unless it is cleared.
    MapHostResult(RequestLayer(rect, scale)).ThrowIfNotSucceeded();
    out = new JzImageBuffer(rect, BytesPerChannel(), InputChannels(), gFilterRecord->inData,
                            gFilterRecord->inRowBytes);
}

template <class T> Image<T>* JzPhotoshopUtil::ReadCurrentLayer(IntRect const& rect, double scale)
{
    PixelOrganization const org(Space(), ColorChannels(), HasOpacity(), true, true);
    std::unique_ptr<Image<T>> image;
    try
    {
        // Allocated before the host is asked, so running out of memory leaves the record
        // untouched.
        image = std::make_unique<Image<T>>(org, rect);
    }
    catch (std::bad_alloc const&)
    {
        return nullptr;
    }
    // A user cancel also ends as null here; the overload that returns a JzResult tells it apart.
    if (RequestLayer(rect, scale) != kNoErr || !gFilterRecord->inData)
        return nullptr;
    // The host's rows hold its own planes; never read past one of them.
    size_t const want = size_t(rect.Width()) * size_t(org.totalChannels) * sizeof(T);
    // A negative row length counts as 0, which makes the whole image zeros.
    size_t const have = size_t(std::max(gFilterRecord->inRowBytes, 0));
    // For 100 pixels of 4 channels at 16 bits, want is 800. Host rows of 1024 bytes give 800 and
    // their padding is skipped; rows of 600 give 600, and the last 200 bytes are zeroed.
    size_t const bytes = std::min(want, have);
    auto const* from = static_cast<unsigned char const*>(gFilterRecord->inData);
    for (int y = rect.y0; y < rect.y1; ++y, from += gFilterRecord->inRowBytes)
    {
        auto* to = reinterpret_cast<unsigned char*>(image->PixelAddress(rect.x0, y));
        std::memcpy(to, from, bytes);
        // What a short host row did not give reads 0 rather than whatever the allocation held.
        std::memset(to + bytes, 0, want - bytes);
    }
    return image.release();
}

template <class T> Image<T>* JzPhotoshopUtil::ReadCurrentLayer()
{
    return ReadCurrentLayer<T>(DocumentArea(), 1.0);
}

template <class T>
JzResult JzPhotoshopUtil::ReadCurrentLayer(IntRect const& rect, std::shared_ptr<Image<T>>& out, double scale)
{
    Fixed const previousRate = gFilterRecord->inputRate;
    int16_t const served = RequestLayer(rect, scale);
    // Put back before the result is examined, so the failure returns below leave the old rate in
    // place too.
    gFilterRecord->inputRate = previousRate;
    JzResult const result = MapHostResult(served);
    if (!result.Succeeded())
        return result;
    if (!gFilterRecord->inData)
        return JzResult::kFailed;
    PixelOrganization const org(Space(), ColorChannels(), HasOpacity(), true, true);
    try
    {
        // Wraps the host's memory without copying; the image made next is what outlives the
        // following advanceState.
        Image<T> const view(org, rect, static_cast<T*>(gFilterRecord->inData), gFilterRecord->inRowBytes);
        auto image = std::make_shared<Image<T>>(org, rect);
        image->CopyFrom(view, rect);
        // Assigned only once the copy is complete, so on any failure the caller keeps the image it
        // had.
        out = image;
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
    return JzResult::kSuccess;
}

template <class T>
JzResult JzPhotoshopUtil::ReadEntireCurrentLayer(std::shared_ptr<Image<T>>& out, double scale)
{
    IntRect area = DocumentArea();
    // The request takes reduced-grid coordinates, so the area is shrunk first: at scale 2 a
    // document 1000 wide is asked for as 500.
    area.ZoomOutSafe(int(scale));
    return ReadCurrentLayer<T>(area, out, scale);
}

// The template bodies live in this source file, so other sources can link only to the sample types
// instantiated here. A new type needs its own line for each form.
template Image<unsigned char>* JzPhotoshopUtil::ReadCurrentLayer<unsigned char>(IntRect const&, double);
template Image<unsigned short>* JzPhotoshopUtil::ReadCurrentLayer<unsigned short>(IntRect const&, double);
template Image<float>* JzPhotoshopUtil::ReadCurrentLayer<float>(IntRect const&, double);
template Image<unsigned char>* JzPhotoshopUtil::ReadCurrentLayer<unsigned char>();
template Image<unsigned short>* JzPhotoshopUtil::ReadCurrentLayer<unsigned short>();
template Image<float>* JzPhotoshopUtil::ReadCurrentLayer<float>();
template JzResult JzPhotoshopUtil::ReadCurrentLayer<unsigned char>(IntRect const&,
                                                                   std::shared_ptr<Image<unsigned char>>&,
                                                                   double);
template JzResult JzPhotoshopUtil::ReadCurrentLayer<unsigned short>(IntRect const&,
                                                                    std::shared_ptr<Image<unsigned short>>&,
                                                                    double);
template JzResult JzPhotoshopUtil::ReadCurrentLayer<float>(IntRect const&, std::shared_ptr<Image<float>>&,
                                                           double);
template JzResult
JzPhotoshopUtil::ReadEntireCurrentLayer<unsigned char>(std::shared_ptr<Image<unsigned char>>&, double);
template JzResult
JzPhotoshopUtil::ReadEntireCurrentLayer<unsigned short>(std::shared_ptr<Image<unsigned short>>&, double);
template JzResult JzPhotoshopUtil::ReadEntireCurrentLayer<float>(std::shared_ptr<Image<float>>&, double);
