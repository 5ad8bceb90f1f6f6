#include "plugins/photoshop/JzPhotoshopUtil.h"

#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/detail/HostProbeCaches.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using namespace hostapi;

namespace
{

bool Wide(FilterRecord const* r)
{
    return r->bigDocumentData && r->bigDocumentData->PluginUsing32BitCoordinates != 0;
}

VRect Widen(Rect const& r)
{
    return VRect{r.top, r.left, r.bottom, r.right};
}

Rect Narrow(VRect const& r)
{
    return Rect{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

int ModeColorCount(int16_t mode)
{
    static int const counts[9] = {1, 3, 3, 4, 3, 3, 0, 1, 3};
    return mode >= 1 && mode <= 9 ? counts[mode - 1] : 3;
}

int Guess(FilterRecord const* r)
{
    switch (r->imageMode)
    {
    case 1:
    case 3:
    case 4:
        return r->imageMode;
    case 7:
        return r->planes;
    case 8:
        return 1;
    default:
        return 3;
    }
}

// The alpha decision of one side: sum and planes from one record, transparency count of the side.
bool AlphaTest(int sum, int planes, int transparency, int16_t mode)
{
    if (sum != 0 || planes != 0)
        return transparency == 1;
    return sum - ModeColorCount(mode) == 1;
}

int InSum(FilterRecord const* r)
{
    return int(r->inLayerPlanes) + int(r->inTransparencyMask) + int(r->inNonLayerPlanes);
}

int OutSum(FilterRecord const* r)
{
    return int(r->outLayerPlanes) + int(r->outTransparencyMask) + int(r->outNonLayerPlanes);
}

} // namespace

FilterRecord* JzPhotoshopUtil::gRecord()
{
    return gFilterRecord;
}

IntRect JzPhotoshopUtil::RectToIntRect(Rect const& r)
{
    return IntRect(r.left, r.top, r.right, r.bottom);
}

void JzPhotoshopUtil::IntRectToRect(IntRect const& r, Rect& out)
{
    out = Rect{int16_t(r.y0), int16_t(r.x0), int16_t(r.y1), int16_t(r.x1)};
}

void JzPhotoshopUtil::PS_Set_Rect(Rect* r, int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    *r = Rect{top, left, bottom, right};
}

Vector2<int> JzPhotoshopUtil::GetImageSize()
{
    FilterRecord const* r = gFilterRecord;
    return Wide(r) ? VPointToIntVector2(r->bigDocumentData->imageSize32)
                   : Vector2<int>(r->imageSize.h, r->imageSize.v);
}

Vector2<int> JzPhotoshopUtil::GetFloatCoord()
{
    FilterRecord const* r = gFilterRecord;
    return Wide(r) ? VPointToIntVector2(r->bigDocumentData->floatCoord32)
                   : Vector2<int>(r->floatCoord.h, r->floatCoord.v);
}

Vector2<int> JzPhotoshopUtil::GetWholeSize()
{
    FilterRecord const* r = gFilterRecord;
    return Wide(r) ? VPointToIntVector2(r->bigDocumentData->wholeSize32)
                   : Vector2<int>(r->wholeSize.h, r->wholeSize.v);
}

IntRect JzPhotoshopUtil::GetFilterRect()
{
    FilterRecord const* r = gFilterRecord;
    return VRectToIntRect(Wide(r) ? r->bigDocumentData->filterRect32 : Widen(r->filterRect));
}

IntRect JzPhotoshopUtil::GetInRect()
{
    FilterRecord const* r = gFilterRecord;
    return VRectToIntRect(Wide(r) ? r->bigDocumentData->inRect32 : Widen(r->inRect));
}

IntRect JzPhotoshopUtil::GetOutRect()
{
    FilterRecord const* r = gFilterRecord;
    return VRectToIntRect(Wide(r) ? r->bigDocumentData->outRect32 : Widen(r->outRect));
}

IntRect JzPhotoshopUtil::GetMaskRect()
{
    FilterRecord const* r = gFilterRecord;
    return VRectToIntRect(Wide(r) ? r->bigDocumentData->maskRect32 : Widen(r->maskRect));
}

void JzPhotoshopUtil::SetInRect(IntRect const& rect)
{
    FilterRecord* r = gFilterRecord;
    if (Wide(r))
        r->bigDocumentData->inRect32 = IntRectToVRect(rect);
    else
        r->inRect = Narrow(IntRectToVRect(rect));
}

void JzPhotoshopUtil::SetOutRect(IntRect const& rect)
{
    FilterRecord* r = gFilterRecord;
    if (Wide(r))
        r->bigDocumentData->outRect32 = IntRectToVRect(rect);
    else
        r->outRect = Narrow(IntRectToVRect(rect));
}

void JzPhotoshopUtil::SetMaskRect(IntRect const& rect)
{
    FilterRecord* r = gFilterRecord;
    if (Wide(r))
        r->bigDocumentData->maskRect32 = IntRectToVRect(rect);
    else
        r->maskRect = Narrow(IntRectToVRect(rect));
}

void JzPhotoshopUtil::SetMaskRectEmpty()
{
    Rect const& f = gFilterRecord->filterRect;
    SetMaskRect(IntRect(f.left, f.top, f.left, f.top));
}

void JzPhotoshopUtil::Enable32BitCoordinates()
{
    if (gFilterRecord && gFilterRecord->bigDocumentData)
        gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates = 1;
}

IntRect JzPhotoshopUtil::LayerArea()
{
    Vector2<int> const s = GetImageSize();
    return IntRect(0, 0, s.x, s.y);
}

IntRect JzPhotoshopUtil::DocumentArea()
{
    Vector2<int> const s = GetWholeSize();
    return IntRect(0, 0, s.x, s.y);
}

IntRect JzPhotoshopUtil::SelectionBoundingBox(JzImageBuffer const* wholeMask)
{
    return wholeMask ? wholeMask->bounds : GetFilterRect();
}

void JzPhotoshopUtil::Actual_Image_Size(FilterRecord* r, IntRect* out)
{
    Point const& s = r->isFloating ? r->wholeSize : r->imageSize;
    *out = IntRect(0, 0, s.h, s.v);
}

void JzPhotoshopUtil::Actual_Filter_Rect(FilterRecord* r, IntRect* out)
{
    if (r->isFloating)
    {
        int const x0 = r->floatCoord.h;
        int const y0 = r->floatCoord.v;
        *out = IntRect(x0, y0, x0 + r->imageSize.h, y0 + r->imageSize.v);
    }
    else
        *out = RectToIntRect(r->filterRect);
}

int JzPhotoshopUtil::InputChannels(FilterRecord* r)
{
    int const n = InSum(r);
    return n ? n : r->planes;
}

int JzPhotoshopUtil::OutputChannels(FilterRecord* r)
{
    int const n = OutSum(r);
    return n ? n : r->planes;
}

int JzPhotoshopUtil::InputChannelsWithLayerMask()
{
    FilterRecord const* r = gFilterRecord;
    int const n = InSum(r) + int(r->inLayerMasks) + int(r->inInvertedLayerMasks);
    return n ? n : r->planes;
}

int JzPhotoshopUtil::OutputChannelsWithLayerMask()
{
    FilterRecord const* r = gFilterRecord;
    int const n = OutSum(r) + int(r->outLayerMasks) + int(r->outInvertedLayerMasks);
    return n ? n : r->planes;
}

int JzPhotoshopUtil::ColorChannels()
{
    FilterRecord const* r = gFilterRecord;
    int const n = int(r->inLayerPlanes) + int(r->inNonLayerPlanes);
    return n ? n : Guess(r);
}

int JzPhotoshopUtil::ColorChannelsWithLayerMask()
{
    FilterRecord const* r = gFilterRecord;
    int const n = int(r->inLayerPlanes) + int(r->inLayerMasks) + int(r->inInvertedLayerMasks) +
                  int(r->inNonLayerPlanes);
    return n ? n : Guess(r);
}

int JzPhotoshopUtil::Color_Channels_Guess()
{
    return Guess(gFilterRecord);
}

bool JzPhotoshopUtil::InOpacity()
{
    FilterRecord const* r = gFilterRecord;
    return AlphaTest(InSum(r), r->planes, r->inTransparencyMask, r->imageMode);
}

bool JzPhotoshopUtil::HasOpacity()
{
    FilterRecord const* r = gFilterRecord;
    return AlphaTest(OutSum(r), r->planes, r->outTransparencyMask, r->imageMode);
}

bool JzPhotoshopUtil::In_Alpha(FilterRecord* record)
{
    FilterRecord const* g = gFilterRecord;
    // The sum and planes of the global record decide which test applies.
    if (InSum(g) != 0 || g->planes != 0)
        return record->inTransparencyMask == 1;
    return InSum(record) - ModeColorCount(record->imageMode) == 1;
}

bool JzPhotoshopUtil::Out_Alpha(FilterRecord* record)
{
    FilterRecord const* g = gFilterRecord;
    if (OutSum(g) != 0 || g->planes != 0)
        return record->outTransparencyMask == 1;
    return OutSum(record) - ModeColorCount(record->imageMode) == 1;
}

bool JzPhotoshopUtil::HasLayerMask()
{
    return gFilterRecord->inLayerMasks == 1 || gFilterRecord->inInvertedLayerMasks == 1;
}

ColorSpace JzPhotoshopUtil::Space()
{
    return ImageModeToPixelOrgSpace(gFilterRecord->imageMode);
}

PixelOrganization JzPhotoshopUtil::InputOrganization()
{
    return PixelOrganization(Space(), ColorChannels(), HasOpacity(), true, true);
}

PixelOrganization JzPhotoshopUtil::InputOrganizationWithLayerMask()
{
    return PixelOrganization(Space(), ColorChannelsWithLayerMask(), HasOpacity(), true, true);
}

int JzPhotoshopUtil::BitsPerChannel()
{
    return gFilterRecord->depth == 0 ? 8 : gFilterRecord->depth;
}

int JzPhotoshopUtil::BytesPerChannel()
{
    return gFilterRecord->depth == 0 ? 1 : gFilterRecord->depth / 8;
}

int JzPhotoshopUtil::CountChannels(ReadChannelDesc const* list)
{
    int n = 0;
    for (; list; list = list->next)
        ++n;
    return n;
}

ColorSpace JzPhotoshopUtil::ImageModeToPixelOrgSpace(int16_t mode)
{
    switch (mode)
    {
    case 1:
    case 10:
    case 17:
        return ColorSpace::Gray;
    case 4:
    case 13:
        return ColorSpace::CMYK;
    case 8:
    case 15:
        return ColorSpace::Duotone;
    case 9:
    case 12:
        return ColorSpace::Lab;
    default:
        return ColorSpace::RGB;
    }
}

int16_t JzPhotoshopUtil::PixelOrgSpaceToImageMode(ColorSpace space)
{
    switch (space)
    {
    case ColorSpace::CMYK:
        return 4;
    case ColorSpace::Lab:
        return 9;
    case ColorSpace::Gray:
        return 1;
    case ColorSpace::Duotone:
        return 8;
    default:
        return 3;
    }
}

int JzPhotoshopUtil::Color_Space_Channels(int16_t space)
{
    static int const channels[7] = {3, 3, 4, 3, 1, 3, 3};
    return space >= 0 && space <= 6 ? channels[space] : 3;
}

ColorSpace JzPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(int space)
{
    return space >= 0 && space <= 4 ? ColorSpace(space) : ColorSpace::None;
}

int16_t JzPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(ColorSpace space)
{
    switch (space)
    {
    case ColorSpace::RGB:
    case ColorSpace::HSB:
    case ColorSpace::CMYK:
    case ColorSpace::Lab:
        return int16_t(space);
    case ColorSpace::Gray:
    case ColorSpace::Duotone:
        return kCSGray;
    default:
        return kCSRGB;
    }
}

Handle JzPhotoshopUtil::HostNewHandle(int size)
{
    return gFilterRecord->handleProcs->newProc(size);
}

void JzPhotoshopUtil::HostDisposeHandle(char** h)
{
    gFilterRecord->handleProcs->disposeProc(h);
}

int JzPhotoshopUtil::HostGetHandleSize(char** h)
{
    return gFilterRecord->handleProcs->getSizeProc(h);
}

char* JzPhotoshopUtil::HostLockHandle(char** h, bool moveHigh)
{
    return gFilterRecord->handleProcs->lockProc(h, moveHigh ? 1 : 0);
}

void JzPhotoshopUtil::HostUnlockHandle(char** h)
{
    gFilterRecord->handleProcs->unlockProc(h);
}

Handle JzPhotoshopUtil::HostCString2Handle(char const* s)
{
    size_t const n = std::strlen(s) + 1;
    Handle h = HostNewHandle(int(n));
    if (!h)
        return nullptr;
    char* p = HostLockHandle(h, false);
    if (!p)
        return h;
    std::memcpy(p, s, n);
    HostUnlockHandle(h);
    return h;
}

bool JzPhotoshopUtil::HostHandleProcsAvailable(HandleProcs const* p)
{
    return p && p->newProc && p->disposeProc && p->getSizeProc && p->setSizeProc && p->lockProc &&
           p->unlockProc;
}

int JzPhotoshopUtil::SafeHostAllocateMemory(AllocateMemoryParameters* p)
{
    BufferProcs const* procs = gFilterRecord->bufferProcs;
    OSErr const err = procs->allocateProc(p->size, &p->bufferID);
    if (err == kNoErr)
        p->lockedPointer = procs->lockProc(p->bufferID, 0);
    return err;
}

void JzPhotoshopUtil::SafeHostFreeMemory(PSBuffer* buffer)
{
    BufferProcs const* procs = gFilterRecord->bufferProcs;
    procs->unlockProc(buffer->bufferID);
    procs->freeProc(buffer->bufferID);
}

void JzPhotoshopUtil::ForgetCachesForTesting()
{
    hostprobes::ForgetColourProbes();
    hostprobes::ForgetNewLayerProbe();
}
