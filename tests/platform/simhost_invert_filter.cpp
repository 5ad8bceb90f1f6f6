// A tiny filter plug-in for the simulated host's tests: inverts the colour planes of the filter
// rectangle in strips of eight rows, one strip per continue call, through the 16-bit rectangles.
#include "platform/hostapi/HostApi.h"

#include <cstring>

using namespace hostapi;

namespace
{

// Drives the filter purely through the host's record. The start call requests the first strip.
// Each continue call then inverts the delivered strip, reports progress and requests the next,
// until an empty pair of rectangles ends the run. No position is kept here: the outRect left by
// the previous request says both what to invert and where to go on, so it has to survive between
// calls.
constexpr int kStrip = 8;

int ColorPlanes(FilterRecord const* r)
{
    int const n = r->inLayerPlanes + r->inNonLayerPlanes;
    return n > 0 ? n : r->planes;
}

void Request(FilterRecord* r, int top)
{
    // The last strip is cut at the filter rectangle: a height of 20 from row 0 gives rows 0-8,
    // 8-16 and 16-20.
    int const bottom = top + kStrip < r->filterRect.bottom ? top + kStrip : r->filterRect.bottom;
    r->inRect = Rect{int16_t(top), r->filterRect.left, int16_t(bottom), r->filterRect.right};
    r->outRect = r->inRect;
    r->inLoPlane = r->outLoPlane = 0;
    // The plane range is inclusive, so three planes are requested as 0 to 2.
    r->inHiPlane = r->outHiPlane = int16_t(ColorPlanes(r) - 1);
    r->maskRect = Rect{0, 0, 0, 0};
}

OSErr Invert(FilterRecord* r)
{
    if (!r->inData || !r->outData)
        return kParamErr;
    int const planes = ColorPlanes(r);
    int const width = r->outRect.right - r->outRect.left;
    for (int y = 0; y < r->outRect.bottom - r->outRect.top; ++y)
    {
        // Rows are stepped by the host's row bytes, which may be larger than the samples of a row.
        auto const* in = static_cast<uint8_t const*>(r->inData) + y * r->inRowBytes;
        auto* out = static_cast<uint8_t*>(r->outData) + y * r->outRowBytes;
        for (int i = 0; i < width * planes; ++i)
        {
            if (r->depth == 16)
            {
                uint16_t v;
                std::memcpy(&v, in + 2 * i, 2);
                // Samples at this depth run from 0 to 32768, not 65535: 0 becomes 32768 and 16384
                // stays as it is.
                v = uint16_t(32768 - v);
                std::memcpy(out + 2 * i, &v, 2);
            }
            else
                out[i] = uint8_t(255 - in[i]);
        }
    }
    return kNoErr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void BrushfoldEntryPoint(int16_t selector, FilterRecord* r,
                                                                           intptr_t* data, int16_t* result)
{
    *result = kNoErr;
    switch (selector)
    {
    case kFilterSelectorParameters:
        *data = 1;
        break;
    case kFilterSelectorPrepare:
        if (r->depth != 8 && r->depth != 16)
            *result = kFilterBadParameters;
        break;
    case kFilterSelectorStart:
        Request(r, r->filterRect.top);
        break;
    case kFilterSelectorContinue:
    {
        if (r->abortProc())
        {
            *result = kUserCanceled;
            break;
        }
        *result = Invert(r);
        // Taken before Request overwrites outRect with the following strip.
        int const next = r->outRect.bottom;
        r->progressProc(next - r->filterRect.top, r->filterRect.bottom - r->filterRect.top);
        if (next < r->filterRect.bottom)
            Request(r, next);
        else
            r->inRect = r->outRect = Rect{0, 0, 0, 0};
        break;
    }
    default:
        break;
    }
}
