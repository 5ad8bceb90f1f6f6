/*
 * Wraps the host's global filter record for a Photoshop filter: geometry, plane counts, colour
 * modes, handles, and reads of layer pixels and masks. Nearly everything works through
 * gFilterRecord, which must be set first, since most methods dereference it unchecked. A pixel
 * read sets rectangles, planes and rate in the record, calls the host's advanceState, then takes
 * the data pointer and row bytes the host left there. Rectangles and sizes live in 16-bit or
 * 32-bit fields, and one flag in the record picks which. Answers to host probes are kept in one
 * shared cache, so the first call of such a method settles the later ones.
 */
#include "plugins/photoshop/JzPhotoshopUtil.h"

#include "imaging/core/SampleTraits.h"
#include "plugins/photoshop/HostGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using namespace hostapi;

namespace
{

// The registry entry the automation plug-in leaves while it is loaded, and the one that only the
// Elements host has.
char const kAutomationPluginKey[] = "13EA872F-9089-Brushfold 4-4cda-B2A0-C3E62A4EF52B";
char const kElementsHostKey[] = "1111a5ef-2c42-4cd0-80fa-c15fbb04551b";

// Both probes built on this colour look at the host's return code alone; the converted components
// are thrown away.
int16_t const kProbeColor[4] = {50, 100, 150, 200};
// The order here gives the row and column numbers of Caches::table, so adding a space means
// widening the table and the loops that walk it.
int16_t const kProbeSpaces[3] = {kCSRGB, kCSGray, kCSCMYK};

// Probe answers that last until ForgetCachesForTesting replaces the whole struct. A "done" flag is
// kept apart from its answer so that a negative answer is remembered too.
struct Caches
{
    bool oneProbeDone = false;
    bool oneProbeAnswer = false;
    // Flag and answers of the two-argument Host_Can_Convert_Colors; table[i][j] stands for
    // converting from kProbeSpaces[i] to kProbeSpaces[j].
    bool tableDone = false;
    bool table[3][3] = {};
    // The registry is searched on the first pass through OutputOnNewLayerAvailable; afterwards the
    // two flags below answer in its place.
    bool newLayerFirstTime = true;
    bool automationPluginLoaded = false;
    bool isHostElements = false;
    // Per sample type (uint8, uint16, float): the grey-to-CMYK probe done, and its answer.
    bool grayProbed[3] = {};
    bool grayHostCmyk[3] = {};
};
Caches gCaches;

// Tells which set of coordinate fields is live. It takes both a host that supplies bigDocumentData
// and the flag set by Enable32BitCoordinates; otherwise the 16-bit fields of the record count.
bool Wide(FilterRecord const* r)
{
    return r->bigDocumentData && r->bigDocumentData->PluginUsing32BitCoordinates != 0;
}

VRect Widen(Rect const& r)
{
    return VRect{r.top, r.left, r.bottom, r.right};
}

// Coordinates have to fit int16_t, -32768 to 32767, because the casts do no clamping.
Rect Narrow(VRect const& r)
{
    return Rect{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
}

// Gives -1 for a space outside kProbeSpaces, which callers must test before indexing the table.
int ProbeIndex(int16_t space)
{
    for (int i = 0; i < 3; ++i)
        if (kProbeSpaces[i] == space)
            return i;
    return -1;
}

// Converts in place and writes the components back only when the host reports success, so on an
// error the caller still holds its input. Four components travel both ways whatever the space, so
// the array must have four entries.
OSErr HostConvert(int16_t from, int16_t to, int16_t components[4])
{
    FilterRecord* r = gFilterRecord;
    if (!r || !r->colorServices)
        return kParamErr;
    ColorServicesInfo info{};
    info.infoSize = sizeof(info);
    info.selector = kCSConvertColor;
    info.sourceSpace = from;
    info.resultSpace = to;
    std::copy(components, components + 4, info.colorComponents);
    OSErr const err = r->colorServices(&info);
    if (err == kNoErr)
        std::copy(info.colorComponents, info.colorComponents + 4, components);
    return err;
}

// A missing property callback, a host error and a stored zero all read as false, so callers cannot
// tell "no" from "unknown".
bool PropertyNonZero(uint32_t key)
{
    FilterRecord* r = gFilterRecord;
    if (!r || !r->propertyProcs || !r->propertyProcs->getPropertyProc)
        return false;
    intptr_t value = 0;
    return r->propertyProcs->getPropertyProc(kPropSignature, key, 0, &value, nullptr) == kNoErr && value != 0;
}

// Colour planes by image mode, with mode 1 at index 0: mode 4 reads counts[3], which is 4. Modes
// outside 1 to 9 count as 3.
int ModeColorCount(int16_t mode)
{
    static int const counts[9] = {1, 3, 3, 4, 3, 3, 0, 1, 3};
    return mode >= 1 && mode <= 9 ? counts[mode - 1] : 3;
}

// Channel count for a record that gives no plane breakdown. Modes 1, 3 and 4 happen to equal their
// own channel counts, so the mode is returned as it is; mode 7 has no fixed count and takes the
// record's planes.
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
    // Once the record carries counts, the transparency count alone decides, and it must be exactly
    // 1.
    if (sum != 0 || planes != 0)
        return transparency == 1;
    return sum - ModeColorCount(mode) == 1;
}

// Layer masks are left out on purpose of this sum; the WithLayerMask methods add them. A sum of 0
// makes the channel counters fall back on another field.
int InSum(FilterRecord const* r)
{
    return int(r->inLayerPlanes) + int(r->inTransparencyMask) + int(r->inNonLayerPlanes);
}

int OutSum(FilterRecord const* r)
{
    return int(r->outLayerPlanes) + int(r->outTransparencyMask) + int(r->outNonLayerPlanes);
}

// Tests for presence only, so a descriptor that was handed out is freed again before returning.
// s_SPRegistry must be non-null, which OutputOnNewLayerAvailable checks first.
bool HasDescriptor(char const* key)
{
    ActionDescriptor d = nullptr;
    SPErr const err = s_SPRegistry->Get(key, &d);
    bool const found = err == kSPNoError && d != nullptr;
    if (d && s_PSActionDescriptor)
        s_PSActionDescriptor->Free(d);
    return found;
}

} // namespace

FilterRecord* JzPhotoshopUtil::gRecord()
{
    return gFilterRecord;
}

// Accepts host codes and JzResult codes alike: known JzResult values pass through, the host's
// out-of-space and user-cancel codes get their JzResult counterparts, and whatever else arrives
// becomes kFailed.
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
    default:
        return JzResult::kFailed;
    }
}

// The host orders a rectangle top, left, bottom, right, while IntRect takes x0, y0, x1, y1, so the
// members swap places here.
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

// The host's points name h and v; h becomes x and v becomes y. The same holds for the two getters
// that follow.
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

// The 16-bit rectangle is widened first so that both forms go through the same VRect conversion.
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

// Writes just the field set that Wide selects and leaves the other one stale.
// Enable32BitCoordinates therefore has to come before a request is set up, not between setting it
// and advancing.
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

// Uses a zero-area rectangle at the filter rectangle's corner rather than at the origin: left 10
// and top 20 give (10, 20, 10, 20).
void JzPhotoshopUtil::SetMaskRectEmpty()
{
    Rect const& f = gFilterRecord->filterRect;
    SetMaskRect(IntRect(f.left, f.top, f.left, f.top));
}

// Does nothing on a host without bigDocumentData; Wide then stays false and the 16-bit fields
// remain in use.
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

// A mask that was already read gives its own bounds; without one the host's filter rectangle
// stands in.
IntRect JzPhotoshopUtil::SelectionBoundingBox(JzImageBuffer const* wholeMask)
{
    return wholeMask ? wholeMask->bounds : GetFilterRect();
}

// For a floating selection imageSize measures the float itself, so the full size has to come from
// wholeSize. The 16-bit fields of the passed record are read, whatever Wide would say.
void JzPhotoshopUtil::Actual_Image_Size(FilterRecord* r, IntRect* out)
{
    Point const& s = r->isFloating ? r->wholeSize : r->imageSize;
    *out = IntRect(0, 0, s.h, s.v);
}

// A float's rectangle is its offset plus its size: floatCoord (30, 40) with imageSize 100 by 50
// gives (30, 40, 130, 90).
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

// Colour, transparency and non-layer planes together, so three layer planes and one transparency
// plane give 4. When the breakdown is all zero the record's total plane count is used.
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

// Transparency and masks are not counted. The fallback is the image mode rather than planes,
// because planes does not separate colour from the rest.
int JzPhotoshopUtil::ColorChannels()
{
    FilterRecord const* r = gFilterRecord;
    int const n = int(r->inLayerPlanes) + int(r->inNonLayerPlanes);
    return n ? n : Guess(r);
}

// Masks are counted as if they were colour channels, so an organization built from this number has
// room for them in its samples.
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

// Same test as InOpacity but on the output-side counts, so the two can differ when the host
// reports different planes for input and output.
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
    // Reached when the global record has neither a sum nor planes. The passed record's surplus
    // over its mode then decides: 4 planes in mode 3 leave 4 - 3 = 1, meaning alpha.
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

// The alpha flag comes from HasOpacity and thus from the output-side counts, while the colour
// count comes from the input side.
PixelOrganization JzPhotoshopUtil::InputOrganization()
{
    return PixelOrganization(Space(), ColorChannels(), HasOpacity(), true, true);
}

PixelOrganization JzPhotoshopUtil::InputOrganizationWithLayerMask()
{
    return PixelOrganization(Space(), ColorChannelsWithLayerMask(), HasOpacity(), true, true);
}

// A depth of 0 is taken as 8 bits, and BytesPerChannel treats it the same way; the two must stay
// in step.
int JzPhotoshopUtil::BitsPerChannel()
{
    return gFilterRecord->depth == 0 ? 8 : gFilterRecord->depth;
}

int JzPhotoshopUtil::BytesPerChannel()
{
    return gFilterRecord->depth == 0 ? 1 : gFilterRecord->depth / 8;
}

// An empty, null list counts as 0.
int JzPhotoshopUtil::CountChannels(ReadChannelDesc const* list)
{
    int n = 0;
    for (; list; list = list->next)
        ++n;
    return n;
}

// Several modes share one space, and unlisted modes become RGB. Going back through
// PixelOrgSpaceToImageMode is therefore not exact: mode 10 becomes Gray, which returns as mode 1.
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

// Spaces without a case of their own, such as HSB, come out as mode 3.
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

// Indexed by colour-services space: 2 has four channels, 4 has one, and a value outside 0 to 6 is
// taken as 3.
int JzPhotoshopUtil::Color_Space_Channels(int16_t space)
{
    static int const channels[7] = {3, 3, 4, 3, 1, 3, 3};
    return space >= 0 && space <= 6 ? channels[space] : 3;
}

// The cast relies on the first five ColorSpace values having the same numbers as the host's
// spaces. PixelOrgSpaceToColorServicesSpace leans on the same match, so the enum must not be
// reordered.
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
    // Duotone has no colour-services space of its own here and is handed over as grey.
    case ColorSpace::Duotone:
        return kCSGray;
    default:
        return kCSRGB;
    }
}

bool JzPhotoshopUtil::Host_Can_Convert_Colors()
{
    if (!gCaches.oneProbeDone)
    {
        // Set before the probe, so the first answer sticks even if it is negative. A call made
        // before the filter record is in place would settle on false for later calls as well.
        gCaches.oneProbeDone = true;
        int16_t c[4] = {kProbeColor[0], kProbeColor[1], kProbeColor[2], kProbeColor[3]};
        gCaches.oneProbeAnswer =
            gFilterRecord && gFilterRecord->colorServices && HostConvert(kCSRGB, kCSCMYK, c) == 0;
    }
    return gCaches.oneProbeAnswer;
}

bool JzPhotoshopUtil::Host_Can_Convert_Colors(int16_t from, int16_t to)
{
    // The first call runs all nine pairs, whichever pair was asked for, and later calls only look
    // up the table. Without a colour callback the whole table is false.
    if (!gCaches.tableDone)
    {
        gCaches.tableDone = true;
        bool const host = gFilterRecord && gFilterRecord->colorServices;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
            {
                int16_t c[4] = {kProbeColor[0], kProbeColor[1], kProbeColor[2], kProbeColor[3]};
                gCaches.table[i][j] = host && HostConvert(kProbeSpaces[i], kProbeSpaces[j], c) == 0;
            }
    }
    int const i = ProbeIndex(from);
    int const j = ProbeIndex(to);
    // A space that was never probed yields false instead of an index of -1.
    return i >= 0 && j >= 0 && gCaches.table[i][j];
}

// Guards only the callback; the caller fills in info itself, including infoSize, which HostConvert
// sets on its own.
int JzPhotoshopUtil::SafeColorServices(ColorServicesInfo* info)
{
    if (!gFilterRecord || !gFilterRecord->colorServices)
        return kParamErr;
    return gFilterRecord->colorServices(info);
}

void JzPhotoshopUtil::Convert_Color(int16_t from, int16_t const in[4], int16_t to, int16_t out[4])
{
    // Starting from a copy of the input means that equal spaces, pairs without a formula and a
    // failed host conversion all leave the input components in out.
    std::copy(in, in + 4, out);
    if (from == to)
        return;
    // Once the probe has said the host can do this pair, the formulas below are not tried, even if
    // this particular conversion fails.
    if (Host_Can_Convert_Colors(from, to))
    {
        int16_t c[4] = {in[0], in[1], in[2], in[3]};
        if (HostConvert(from, to, c) == kNoErr)
            std::copy(c, c + 4, out);
        return;
    }
    // Only out[0] is set for grey; the other entries keep the copied input. CMYK gives its black
    // component, RGB its rounded mean: 10, 20 and 32 give (62 + 1) / 3 = 21.
    if (to == kCSGray)
    {
        if (from == kCSCMYK)
            out[0] = in[3];
        else if (from == kCSRGB)
            out[0] = int16_t((in[0] + in[1] + in[2] + 1) / 3);
    }
    else if (to == kCSRGB)
    {
        // Grey is repeated in three channels. From CMYK each channel is its ink scaled by the
        // black component and rounded: ink 200 with black 128 gives 200 * 128 / 255 = 100.4, so
        // 100.
        if (from == kCSGray)
            out[0] = out[1] = out[2] = in[0];
        else if (from == kCSCMYK)
            for (int i = 0; i < 3; ++i)
                out[i] = int16_t(std::floor(in[i] * (in[3] / 255.0) + 0.5));
    }
    else if (to == kCSCMYK)
    {
        if (from == kCSGray)
        {
            out[0] = out[1] = out[2] = 0;
            out[3] = in[0];
        }
        else if (from == kCSRGB)
        {
            // The host's components count 255 as no ink: each colour ink is its channel's distance
            // below the brightest channel, and the black stands at that brightest channel.
            int const m = std::max({in[0], in[1], in[2]});
            // RGB 200, 150, 100 has m = 200 and gives 255, 205, 155 with black 200. Since no
            // channel exceeds m, input in 0 to 255 stays in that range.
            out[0] = int16_t(in[0] - m + 255);
            out[1] = int16_t(in[1] - m + 255);
            out[2] = int16_t(in[2] - m + 255);
            out[3] = int16_t(m);
        }
    }
}

// The host's channels are 16 bits wide and the high byte is kept without rounding, so 0x80FF gives
// 128.
void JzPhotoshopUtil::GetForegroundColor(uint8_t& r, uint8_t& g, uint8_t& b)
{
    RGBColor const& c = gFilterRecord->foreground;
    r = uint8_t(c.red >> 8), g = uint8_t(c.green >> 8), b = uint8_t(c.blue >> 8);
}

void JzPhotoshopUtil::GetBackgroundColor(uint8_t& r, uint8_t& g, uint8_t& b)
{
    RGBColor const& c = gFilterRecord->background;
    r = uint8_t(c.red >> 8), g = uint8_t(c.green >> 8), b = uint8_t(c.blue >> 8);
}

// This and the handle wrappers below call through handleProcs unchecked; HostHandleProcsAvailable
// is the test to make beforehand.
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

// The copy includes the terminating zero, so "abc" takes 4 bytes. The caller owns the handle and
// releases it with HostDisposeHandle; a null return means the host could not allocate.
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

// Allocates and locks in one step, leaving the buffer locked for the caller. lockedPointer is
// written only on success, so check the returned code before using it.
int JzPhotoshopUtil::SafeHostAllocateMemory(AllocateMemoryParameters* p)
{
    BufferProcs const* procs = gFilterRecord->bufferProcs;
    OSErr const err = procs->allocateProc(p->size, &p->bufferID);
    if (err == kNoErr)
        p->lockedPointer = procs->lockProc(p->bufferID, 0);
    return err;
}

// Undoes SafeHostAllocateMemory in reverse order: unlock, then free. It must run once per
// allocated buffer.
void JzPhotoshopUtil::SafeHostFreeMemory(PSBuffer* buffer)
{
    BufferProcs const* procs = gFilterRecord->bufferProcs;
    procs->unlockProc(buffer->bufferID);
    procs->freeProc(buffer->bufferID);
}

// Cases 1, 4 and 6 have no selection. Cases 2, 5 and 7 do, and still count as the entire image
// when the host supplies no mask. Other cases, such as 3, answer false.
bool JzPhotoshopUtil::FilteringEntireImage()
{
    switch (gFilterRecord->filterCase)
    {
    case 1:
    case 4:
    case 6:
        return true;
    case 2:
    case 5:
    case 7:
        return !gFilterRecord->haveMask;
    default:
        return false;
    }
}

bool JzPhotoshopUtil::BackgroundNoSelection()
{
    return gFilterRecord->filterCase == 1;
}

bool JzPhotoshopUtil::BackgroundLayer()
{
    return gFilterRecord->filterCase == 1 || gFilterRecord->filterCase == 2;
}

bool JzPhotoshopUtil::SelectionExists()
{
    int16_t const c = gFilterRecord->filterCase;
    return c == 2 || c == 5 || c == 7;
}

bool JzPhotoshopUtil::LayerWithoutSelection()
{
    return gFilterRecord->filterCase == 4 || gFilterRecord->filterCase == 6;
}

double JzPhotoshopUtil::GetInputImageResolutionDPI()
{
    // The resolution is 16.16 fixed point: 19660800 / 65536 = 300 dpi. A value under 0.01, zero
    // included, is treated as not set and becomes 72, so callers may divide by the result.
    double const dpi = gFilterRecord->imageHRes / 65536.0;
    return dpi < 0.01 ? 72.0 : dpi;
}

bool JzPhotoshopUtil::playedBackInAction()
{
    return PropertyNonZero(kPropPlayingAction);
}

bool JzPhotoshopUtil::inSmartLayer()
{
    return PropertyNonZero(kPropSmartLayer);
}

// The playing-action and smart-layer properties are asked on each call because they may change
// between runs, whereas the registry answers are cached from the first call that gets past them.
bool JzPhotoshopUtil::OutputOnNewLayerAvailable()
{
    FilterRecord const* r = gFilterRecord;
    if (r->propertyProcs && r->propertyProcs->getPropertyProc)
    {
        if (PropertyNonZero(kPropPlayingAction) || PropertyNonZero(kPropSmartLayer))
            return false;
    }
    if (gCaches.newLayerFirstTime)
    {
        // Cleared before the checks, so if the suites or the automation entry are absent now,
        // automationPluginLoaded stays false and later calls refuse without searching again.
        gCaches.newLayerFirstTime = false;
        if (!s_SPRegistry || !s_PSActionDescriptor)
            return false;
        if (!HasDescriptor(kAutomationPluginKey))
            return false;
        gCaches.isHostElements = HasDescriptor(kElementsHostKey);
        gCaches.automationPluginLoaded = true;
    }
    else if (!gCaches.automationPluginLoaded)
        return false;
    // Depth is tested outside the cache because it belongs to the current document; the Elements
    // host is refused for 16-bit documents alone.
    return !(gCaches.isHostElements && r->depth == 16);
}

// With no descriptor parameters there is no playback to keep silent, so the dialog is shown.
bool JzPhotoshopUtil::ShowUserInterface()
{
    PIDescriptorParameters const* p = gFilterRecord->descriptorParameters;
    return !p || p->playInfo == kPlayDialogDisplay;
}

// The property suspends the watch cursor, hence the inversion: active writes 0 and inactive writes
// 1.
void JzPhotoshopUtil::Watch_Cursor_Active(FilterRecord* r, bool active)
{
    if (r->propertyProcs && r->propertyProcs->setPropertyProc)
        r->propertyProcs->setPropertyProc(kPropSignature, kPropWatchSuspension, 0, active ? 0 : 1, nullptr);
}

// The argument is ignored. propertyProcs is not demanded here, which is why the property helpers
// test for it themselves.
bool JzPhotoshopUtil::Verify_Host_Capabilities(bool)
{
    FilterRecord const* r = gFilterRecord;
    return r && r->handleProcs && r->abortProc && r->progressProc && r->bufferProcs && r->displayPixels &&
           r->advanceState && r->colorServices;
}

bool JzPhotoshopUtil::ChannelPortsSuiteAvailable()
{
    DocumentInfo const* info = gFilterRecord->documentInfo;
    if (!s_SPBasic || !info || !info->targetCompositeChannels || !info->targetTransparency ||
        !info->mergedCompositeChannels || !info->mergedTransparency)
        return false;
    // The suite is acquired merely to learn whether it exists and is released at once to balance
    // the count. The pointer is not kept; readers go through s_SPChannelPorts, which
    // ChannelPortsAvailable checks.
    void const* suite = nullptr;
    if (s_SPBasic->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion, &suite) != kSPNoError ||
        !suite)
        return false;
    s_SPBasic->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion);
    return true;
}

bool JzPhotoshopUtil::ChannelPortsAvailable()
{
    DocumentInfo const* info = gFilterRecord->documentInfo;
    return info && info->targetCompositeChannels && s_SPChannelPorts;
}

// The pointers that must be set are checked here, while port and scaling go to the host as they
// are, so a null scaling is passed on.
int JzPhotoshopUtil::SafeReadPixels(ReadPixelsParameters* p)
{
    ChannelPortProcs const* procs = gFilterRecord ? gFilterRecord->channelPortProcs : nullptr;
    if (!p || !procs || !procs->readPixelsProc || !p->writeRect || !p->destination || !p->wroteRect)
        return kParamErr;
    return procs->readPixelsProc(p->port, p->scaling, p->writeRect, p->destination, p->wroteRect);
}

// Does scaled reads by choosing a reduced level of the channel, where each level halves the size.
// Scaling must therefore be an exact power of two, equal in both directions. writeRect and
// wroteRect are in destination coordinates, while the suite is asked in level coordinates.
// wroteRect is emptied early, so later error exits leave it empty.
int JzPhotoshopUtil::SafeReadPixels2(ReadPixelsParameters* p)
{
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
        // Finds the level by doubling: source width 800 for destination width 200 tries 200, 400
        // and 800 and stops at level 2. The 64-bit widths leave room for the shift up to 15.
        while (level < 15 && (dw << level) < sw)
            ++level;
        int32_t const cell = int32_t(1) << level;
        // Refuses anything a level cannot give exactly. Width 801 for 200 ends at level 3, where
        // 1600 differs from 801. The source corner must also sit on a multiple of the cell, or the
        // level's pixels would not line up.
        if ((dw << level) != sw || (dh << level) != sh || s.left % cell != 0 || s.top % cell != 0)
            return kParamErr;
        // With source left 400, cell 4 and destination left 10 the shift is 100 - 10 = 90, so
        // destination x 10 reads level x 100.
        shiftX = int64_t(s.left / cell) - d.left;
        shiftY = int64_t(s.top / cell) - d.top;
        // Pixels outside the scaling's destination have no source. If nothing is left, the call
        // succeeds with wroteRect still empty.
        IntRect const cut = VRectToIntRect(region).Intersection(VRectToIntRect(d));
        if (cut.IsEmpty())
            return kNoErr;
        region = IntRectToVRect(cut);
    }
    // The suite writes from the top-left of what it is asked for, which the cut may have moved.
    PixelMemoryDesc destination = *p->destination;
    // Row and column strides are in bits, hence the division by 8. A cut 2 rows down and 3 pixels
    // right, with 8000 bits a row and 32 a pixel, moves the pointer (16000 + 96) / 8 = 2012 bytes.
    // The change is made in a copy, so the caller's descriptor keeps its address.
    destination.data = static_cast<char*>(destination.data) +
                       (int64_t(region.top - p->writeRect->top) * destination.rowBits +
                        int64_t(region.left - p->writeRect->left) * destination.colBits) /
                           8;
    // The shifted edges are 64-bit sums and must be checked before they are narrowed, or a far-off
    // region would wrap to a wrong place.
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(region.top + shiftY) || !fits(region.left + shiftX) || !fits(region.bottom + shiftY) ||
        !fits(region.right + shiftX))
        return kParamErr;
    VRect read{int32_t(region.top + shiftY), int32_t(region.left + shiftX), int32_t(region.bottom + shiftY),
               int32_t(region.right + shiftX)};
    SPErr const err = s_SPChannelPorts->ReadPixelsFromLevel(p->port, level, &read, &destination);
    if (err != kSPNoError)
        return err;
    // After the call, read holds the area actually delivered, in level coordinates; subtracting
    // the shift brings it back to the caller's. An empty area leaves wroteRect as cleared.
    if (read.top < read.bottom && read.left < read.right)
        *p->wroteRect = VRect{int32_t(read.top - shiftY), int32_t(read.left - shiftX),
                              int32_t(read.bottom - shiftY), int32_t(read.right - shiftX)};
    return kNoErr;
}

int16_t JzPhotoshopUtil::SafeAdvanceState()
{
    return gFilterRecord->advanceState();
}

// Empties all three rectangles and resets the rates to 1.0, which is 65536 in 16.16. The request
// methods call it before setting up, so nothing stale is asked for, and again afterwards, so the
// next advance does not repeat their request.
void JzPhotoshopUtil::ClearImageRequests()
{
    SetInRect(IntRect::Empty());
    gFilterRecord->inputRate = 65536;
    SetOutRect(IntRect::Empty());
    SetMaskRectEmpty();
    gFilterRecord->maskRate = 65536;
}

// Prepares a minimal request, one pixel of plane 0, because an empty one would ask the host for
// nothing. The advance itself is left to the caller.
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
    // Opacity is taken as the last input plane: three colour planes plus transparency give 4
    // channels, so plane 3. Low and high plane are equal, which yields one channel per pixel.
    gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = int16_t(InputChannels() - 1);
    JzResult result = MapHostResult(SafeAdvanceState());
    if (result.Succeeded())
    {
        // On failure out is left untouched; on success the caller owns the new buffer.
        if (gFilterRecord->inData)
            out = new JzImageBuffer(rect, BytesPerChannel(), 1, gFilterRecord->inData,
                                    gFilterRecord->inRowBytes);
        else
            result = JzResult::kFailed; // the host served nothing for a non-empty request
    }
    ClearImageRequests();
    return result;
}

// The mask buffer is one channel of one byte whatever the document's depth, unlike the opacity
// read, which uses BytesPerChannel.
JzResult JzPhotoshopUtil::RequestMask(JzImageBuffer*& out, IntRect const& rect)
{
    ClearImageRequests();
    SetMaskRect(rect);
    JzResult result = MapHostResult(SafeAdvanceState());
    if (result.Succeeded())
    {
        if (gFilterRecord->maskData)
            out = new JzImageBuffer(rect, 1, 1, gFilterRecord->maskData, gFilterRecord->maskRowBytes);
        else
            result = JzResult::kFailed;
    }
    ClearImageRequests();
    return result;
}

JzResult JzPhotoshopUtil::ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                                     PixelOrganization const& target)
{
    Image<unsigned char> const& source = *image;
    // The result never carries alpha, even if the target asks for it; its channels are the
    // target's colour channels alone.
    PixelOrganization const org(target.space, target.colorChannels, false, target.straightAlpha != 0,
                                target.alphaLast != 0);
    std::shared_ptr<Image<unsigned char>> result;
    std::vector<Color8> records;
    try
    {
        result = std::make_shared<Image<unsigned char>>(org, source.bounds());
        // The clamp keeps inverted bounds from turning a negative width into a huge size. Both
        // allocations sit in the try block, so running out of memory leaves the caller's image as
        // it was.
        records.resize(size_t(std::max(source.bounds().Width(), 0)));
    }
    catch (std::bad_alloc const&)
    {
        return JzResult::kOutOfMemory;
    }
    if (s_PSColorSpaceSuite)
    {
        PixelOrganization const& from = source.organization;
        int16_t const fromSpace = PixelOrgSpaceToColorServicesSpace(from.space);
        int16_t const toSpace = PixelOrgSpaceToColorServicesSpace(target.space);
        IntRect const b = source.bounds();
        int const fromStep = from.totalChannels;
        int const toStep = org.totalChannels;
        // Which samples of a source pixel fill which record bytes, and which record bytes go back.
        int const fromFirst = from.space == ColorSpace::Gray ? 3 : from.space == ColorSpace::CMYK ? 0 : 1;
        // A record has four bytes: CMYK fills 0 to 3, three-channel spaces use 1 to 3, and grey
        // uses 3 alone.
        int const toFirst = target.space == ColorSpace::Gray ? 3 : target.space == ColorSpace::CMYK ? 0 : 1;
        // Limited by the room in the record and by the image's own channels: RGB gives min(4 - 1,
        // 3) = 3, grey min(4 - 3, 1) = 1.
        int const fromCount = std::min(4 - fromFirst, from.colorChannels);
        int const toCount = std::min(4 - toFirst, toStep);
        for (int y = b.y0; y < b.y1; ++y)
        {
            unsigned char const* p = source.PixelAddress(b.x0, y);
            for (auto& c : records)
            {
                // Cleared for each pixel, since the suite converts in place and the previous row's
                // results are still in the record.
                c = Color8{{0, 0, 0, 0}};
                for (int k = 0; k < fromCount; ++k)
                    c.c[fromFirst + k] = p[from.ColorStart() + k];
                p += fromStep;
            }
            // The suite counts in int16: wide rows go in pieces.
            for (size_t at = 0; at < records.size(); at += 32767)
                s_PSColorSpaceSuite->Convert8(fromSpace, toSpace, records.data() + at,
                                              int16_t(std::min<size_t>(32767, records.size() - at)));
            unsigned char* q = result->PixelAddress(b.x0, y);
            for (auto const& c : records)
            {
                for (int k = 0; k < toCount; ++k)
                    q[k] = c.c[toFirst + k];
                q += toStep;
            }
        }
    }
    image = result;
    return JzResult::kSuccess;
}

namespace
{

// Asks for every input plane over rect at the scale and leaves the new input rate in the record.
int16_t RequestLayer(IntRect const& rect, double scale)
{
    // Emptying mask and output keeps the advance to input only. Unlike ClearImageRequests this
    // leaves the rates alone, as inputRate is set below.
    JzPhotoshopUtil::SetMaskRect(IntRect::Empty());
    JzPhotoshopUtil::SetOutRect(IntRect::Empty());
    JzPhotoshopUtil::SetInRect(rect);
    gFilterRecord->inLoPlane = 0;
    gFilterRecord->inHiPlane = int16_t(JzPhotoshopUtil::InputChannels() - 1);
    // The rate is 16.16 and rounded: scale 2.5 becomes 163840. A scale under 1 is raised to 1, so
    // the host is never asked to enlarge.
    gFilterRecord->inputRate = Fixed(std::floor(std::max(1.0, scale) * 65536.0 + 0.5));
    return JzPhotoshopUtil::SafeAdvanceState();
}

} // namespace

// Reports failure by throwing, unlike the ReadCurrentLayer overloads. The caller owns the buffer,
// and the input rate stays as requested.
void JzPhotoshopUtil::Read_Layer(JzImageBuffer*& out, IntRect const& rect, double scale)
{
    MapHostResult(RequestLayer(rect, scale)).ThrowIfNotSucceeded();
    out = new JzImageBuffer(rect, BytesPerChannel(), InputChannels(), gFilterRecord->inData,
                            gFilterRecord->inRowBytes);
}

// Returns null for any failure without saying which, and the caller owns the image. T must match
// the document's depth, as host bytes are copied unconverted. The new input rate stays in the
// record.
template <class T> Image<T>* JzPhotoshopUtil::ReadCurrentLayer(IntRect const& rect, double scale)
{
    PixelOrganization const org(Space(), ColorChannels(), HasOpacity(), true, true);
    std::unique_ptr<Image<T>> image;
    try
    {
        // Allocated before the host is asked, so a shortage of memory costs no advance.
        image = std::make_unique<Image<T>>(org, rect);
    }
    catch (std::bad_alloc const&)
    {
        return nullptr;
    }
    if (RequestLayer(rect, scale) != kNoErr || !gFilterRecord->inData)
        return nullptr;
    // The host's rows hold its own planes; never read past one of them.
    size_t const want = size_t(rect.Width()) * size_t(org.totalChannels) * sizeof(T);
    // Negative row bytes count as nothing to copy, so the rows come out as zeros.
    size_t const have = size_t(std::max(gFilterRecord->inRowBytes, 0));
    // For 100 pixels of 4 uint16 channels a row wants 800 bytes; if the host's rows hold 600, then
    // 600 are copied and 200 cleared.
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
    // The rate is put back right after the advance, before the result is examined, so failing
    // exits restore it as well.
    Fixed const previousRate = gFilterRecord->inputRate;
    int16_t const served = RequestLayer(rect, scale);
    gFilterRecord->inputRate = previousRate;
    JzResult const result = MapHostResult(served);
    if (!result.Succeeded())
        return result;
    if (!gFilterRecord->inData)
        return JzResult::kFailed;
    PixelOrganization const org(Space(), ColorChannels(), HasOpacity(), true, true);
    try
    {
        Image<T> const view(org, rect, static_cast<T*>(gFilterRecord->inData), gFilterRecord->inRowBytes);
        // Copied into an image with its own storage because the host's buffer is valid only until
        // the next advance. out is assigned last and keeps its old value if something fails.
        auto image = std::make_shared<Image<T>>(org, rect);
        image->CopyFrom(view, rect);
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
    // The rectangle of a request is in scaled coordinates, so the document area is reduced first:
    // at scale 2.0 it shrinks by 2.
    IntRect area = DocumentArea();
    area.ZoomOutSafe(int(scale));
    return ReadCurrentLayer<T>(area, out, scale);
}

// The template bodies live in this source, so other sources can link just the sample types
// instantiated here. A further type needs its own lines.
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

namespace
{

// Converts between a sample type and the host's 0 to 255 components. The primary template has no
// body, so an unsupported type fails to compile.
template <class T> struct GrayTraits;
template <> struct GrayTraits<unsigned char>
{
    // Slot in the two per-type arrays of Caches; it must be unique and below 3.
    static constexpr int kIndex = 0;
    static double Full() { return FullScaleOf<unsigned char, double>(); }
    static int To8(unsigned char g) { return g; }
    static unsigned char From8(int c) { return static_cast<unsigned char>(c); }
    static unsigned char Scaled(double v) { return static_cast<unsigned char>(std::min(1.0, v) * 255.0); }
    static unsigned char LabNeutral() { return 127; }
};
template <> struct GrayTraits<unsigned short>
{
    static constexpr int kIndex = 1;
    static double Full() { return FullScaleOf<unsigned short, double>(); }
    // Full scale is 32768, so the shift by 15 divides by it and the added 16384 rounds: 32768
    // gives 255 and 16384 gives 128.
    static int To8(unsigned short g) { return (int(g) * 255 + 16384) >> 15; }
    // The way back is not an exact inverse: 255 returns to 32768, but 128 gives 4194432 / 255 =
    // 16448 rather than 16384.
    static unsigned short From8(int c) { return static_cast<unsigned short>((c * 32768 + 128) / 255); }
    static unsigned short Scaled(double v) { return static_cast<unsigned short>(std::min(1.0, v) * 32768.0); }
    static unsigned short LabNeutral() { return 16384; }
};
template <> struct GrayTraits<float>
{
    static constexpr int kIndex = 2;
    static double Full() { return 1.0; }
    // Float samples may lie outside 0 to 1, so the rounded value is clamped: 1.5 gives 255.
    static int To8(float g) { return int(std::clamp(std::floor(double(g) * 255.0 + 0.5), 0.0, 255.0)); }
    static float From8(int c) { return float(c) / 255.0f; }
    static float Scaled(double v) { return float(v); } // stored without the limit
    static float LabNeutral() { return 0.5f; }
};

} // namespace

template <class T> void JzPhotoshopUtil::GrayFramebuffer(Pixel<T>& pixel, T gray)
{
    using Traits = GrayTraits<T>;
    // Probes once per sample type with a zero colour and keeps the answer, even a negative one.
    if (!gCaches.grayProbed[Traits::kIndex])
    {
        gCaches.grayProbed[Traits::kIndex] = true;
        int16_t zero[4] = {0, 0, 0, 0};
        gCaches.grayHostCmyk[Traits::kIndex] = HostConvert(kCSGray, kCSCMYK, zero) == kNoErr;
    }
    int const at = pixel.ColorStart();
    switch (pixel.organization.space)
    {
    case ColorSpace::CMYK:
    {
        int16_t c[4] = {int16_t(Traits::To8(gray)), 0, 0, 0};
        // A positive probe does not guarantee this conversion; if it fails, control falls through
        // to the formula below.
        if (gCaches.grayHostCmyk[Traits::kIndex] && HostConvert(kCSGray, kCSCMYK, c) == kNoErr)
        {
            for (int k = 0; k < 4; ++k)
                pixel[at + k] = Traits::From8(c[k]);
            return;
        }
        // Grey 0 in bytes gives 0.4 * 255 = 102 for the first ink and 0.5 * 255 = 127.5, cut to
        // 127, for the next two, with black 0. Grey at full scale brings all four to full scale.
        double const x = double(gray) / Traits::Full();
        pixel[at] = Traits::Scaled(0.6 * x + 0.4);
        pixel[at + 1] = Traits::Scaled((x + 1.0) * 0.5);
        pixel[at + 2] = Traits::Scaled((x + 1.0) * 0.5);
        pixel[at + 3] = gray;
        return;
    }
    case ColorSpace::Lab:
        // Lightness takes the grey, and the two colour axes get the middle of the sample range,
        // which means no colour.
        pixel[at] = gray;
        pixel[at + 1] = pixel[at + 2] = Traits::LabNeutral();
        return;
    default:
        // The second limit keeps the write inside the pixel's fixed sample array when an
        // organization declares more channels than fit. Samples outside the colour channels, such
        // as alpha, are not touched.
        for (int k = 0; k < pixel.organization.colorChannels && at + k < Pixel<T>::kMaxSamples; ++k)
            pixel[at + k] = gray;
    }
}

template void JzPhotoshopUtil::GrayFramebuffer<unsigned char>(Pixel<unsigned char>&, unsigned char);
template void JzPhotoshopUtil::GrayFramebuffer<unsigned short>(Pixel<unsigned short>&, unsigned short);
template void JzPhotoshopUtil::GrayFramebuffer<float>(Pixel<float>&, float);

// Puts all flags back to "not probed", so the next calls ask the current host again.
void JzPhotoshopUtil::ForgetCachesForTesting()
{
    gCaches = Caches();
}
