#pragma once

// The filter plug-in's one layer over the host: rectangle and point conversions, channel counts,
// mode and colour-space maps, colour conversion with fixed fallbacks, questions about the host's
// state, host memory and the image requests. Everything works on gFilterRecord unless a record
// is passed. The conversions, counts, maps and host memory are defined in JzPhotoshopUtil.cpp,
// the host's state in JzHostProperties.cpp, the requests in JzPixelRequests.cpp and the colour
// services in JzColorServices.cpp.

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/core/JzResult.h"
#include "imaging/core/PixelOrganization.h"
#include "imaging/core/Vector2.h"
#include "platform/hostapi/HostApi.h"

#include <cstdint>
#include <memory>

class Filter;

class JzPhotoshopUtil
{
public:
    using Rect = hostapi::Rect;
    using VRect = hostapi::VRect;
    using VPoint = hostapi::VPoint;
    using FilterRecord = hostapi::FilterRecord;

    /// One read of a document channel through its port.
    struct ReadPixelsParameters
    {
        intptr_t reserved = 0; // the leading word; no read uses it
        void* port = nullptr;
        hostapi::PSScaling const* scaling = nullptr; // null: document pixels one to one
        hostapi::VRect const* writeRect = nullptr;   // destination coordinates
        hostapi::PixelMemoryDesc const* destination = nullptr;
        hostapi::VRect* wroteRect = nullptr; // what was written
    };

    /// A host request result as a JzResult: 0, 1, -108 and -1 pass, the host's out-of-space
    /// -12100 is -108, a user cancel (-128) is 1, anything else -1.
    static JzResult MapHostResult(int32_t hostResult);

    // Rectangles and points.
    static IntRect RectToIntRect(Rect const& r);
    static void RectToIntRect(Rect const& r, IntRect& out) { out = RectToIntRect(r); }
    static IntRect PS_Rect_to_Jz_Rect(Rect const& r) { return RectToIntRect(r); }
    static void PS_Rect_to_Jz_Rect(Rect const* r, IntRect* out) { *out = RectToIntRect(*r); }
    static void PS_Rect_to_Jz_Rect(Rect const& r, IntRect& out) { out = RectToIntRect(r); }
    static void IntRectToRect(IntRect const& r, Rect& out);
    static void Jz_Rect_to_PS_Rect(IntRect const* r, Rect* out) { IntRectToRect(*r, *out); }
    static void Jz_Rect_to_PS_Rect(IntRect const& r, Rect& out) { IntRectToRect(r, out); }
    static VRect IntRectToVRect(IntRect const& r) { return VRect{r.y0, r.x0, r.y1, r.x1}; }
    static IntRect VRectToIntRect(VRect const& r) { return IntRect(r.left, r.top, r.right, r.bottom); }
    static VPoint IntVector2ToVPoint(Vector2<int> const& p) { return VPoint{p.y, p.x}; }
    static Vector2<int> VPointToIntVector2(VPoint const& p) { return Vector2<int>(p.h, p.v); }
    static void PS_Set_Rect(Rect* r, int16_t top, int16_t left, int16_t bottom, int16_t right);

    // Areas and request rectangles (32-bit forms while the plug-in has switched them on).
    static Vector2<int> GetImageSize();
    static Vector2<int> GetFloatCoord();
    static Vector2<int> GetWholeSize();
    static IntRect GetFilterRect();
    static IntRect GetInRect();
    static IntRect GetOutRect();
    static IntRect GetMaskRect();
    static void SetInRect(IntRect const& r);
    static void SetOutRect(IntRect const& r);
    static void SetMaskRect(IntRect const& r);
    static void SetMaskRectEmpty();
    static void Enable32BitCoordinates();
    static IntRect LayerArea();
    static IntRect DocumentArea();
    /// The bounds of the whole-image mask when there is one, else the filter rectangle.
    static IntRect SelectionBoundingBox(JzImageBuffer const* wholeMask);
    static void Actual_Image_Size(FilterRecord* record, IntRect* out);
    static void Actual_Filter_Rect(FilterRecord* record, IntRect* out);

    // Channels and pixel organisation.
    static int InputChannels() { return InputChannels(gRecord()); }
    static int InputChannels(FilterRecord* record);
    static int OutputChannels() { return OutputChannels(gRecord()); }
    static int OutputChannels(FilterRecord* record);
    static int InputChannelsWithLayerMask();
    static int OutputChannelsWithLayerMask();
    static int ColorChannels();
    static int ColorChannelsWithLayerMask();
    static int Color_Channels_Guess();
    static bool InOpacity();
    static bool HasOpacity();
    static bool In_Alpha(FilterRecord* record);
    static bool Out_Alpha(FilterRecord* record);
    static bool HasLayerMask();
    static bool IsLayerMask() { return false; }
    static ColorSpace Space();
    static PixelOrganization InputOrganization();
    static PixelOrganization InputOrganizationWithLayerMask();
    static int BitsPerChannel();
    static int BytesPerChannel();
    static int MaskBytesPerChannel() { return 1; }
    static int CountChannels(hostapi::ReadChannelDesc const* list);

    // Mode and colour-space maps.
    static ColorSpace ImageModeToPixelOrgSpace(int16_t mode);
    static int16_t PixelOrgSpaceToImageMode(ColorSpace space);
    static int Color_Space_Channels(int16_t space);
    static ColorSpace ColorServicesSpaceToPixelOrgSpace(int space);
    static int16_t PixelOrgSpaceToColorServicesSpace(ColorSpace space);

    // Colour.
    static bool Host_Can_Convert_Colors();
    static bool Host_Can_Convert_Colors(int16_t from, int16_t to);
    static int SafeColorServices(hostapi::ColorServicesInfo* info);
    static void Convert_Color(int16_t from, int16_t const in[4], int16_t to, int16_t out[4]);
    static void GetForegroundColor(uint8_t& r, uint8_t& g, uint8_t& b);
    static void GetBackgroundColor(uint8_t& r, uint8_t& g, uint8_t& b);

    /// Sets pixel to the colour that stands for grey level gray in the pixel's own space
    /// (full scale 255, 32768 or 1.0). T = unsigned char, unsigned short, float.
    template <class T> static void GrayFramebuffer(Pixel<T>& pixel, T gray);

    // Host memory.
    static hostapi::Handle HostNewHandle(int size);
    static void HostDisposeHandle(char** h);
    static int HostGetHandleSize(char** h);
    static char* HostLockHandle(char** h, bool moveHigh);
    static void HostUnlockHandle(char** h);
    static hostapi::Handle HostCString2Handle(char const* s);
    static bool HostHandleProcsAvailable(hostapi::HandleProcs const* procs);
    static int SafeHostAllocateMemory(hostapi::AllocateMemoryParameters* p);
    static void SafeHostFreeMemory(hostapi::PSBuffer* buffer);

    // Host state.
    static bool FilteringEntireImage();
    static bool BackgroundNoSelection();
    static bool BackgroundLayer();
    static bool SelectionExists();
    static bool LayerWithoutSelection();
    static double GetInputImageResolutionDPI();
    static bool playedBackInAction();
    static bool inSmartLayer();
    static bool OutputOnNewLayerAvailable();
    static bool ShowUserInterface();
    static void Watch_Cursor_Active(FilterRecord* record, bool active);
    static bool Verify_Host_Capabilities(bool);
    static bool ChannelPortsSuiteAvailable();
    static bool ChannelPortsAvailable();
    static bool CurrentThreadIsMainThread() { return true; }
    static intptr_t GetHostWindowID() { return 0; }
    /// Hooks that leave the record, the area and the filter as they are.
    static void Previewable_Area(FilterRecord*, IntRect*, Filter*) {}
    static void Verify_Filter_Record(FilterRecord*) {}

    // Requests.
    static int16_t SafeAdvanceState();
    static void ClearImageRequests();
    static void StillWorking();
    /// The last input plane over rect; out is a view over host memory, valid until the next
    /// advanceState, deleted by the caller.
    static JzResult RequestInputOpacityChannel(JzImageBuffer*& out, IntRect const& rect);
    /// The host's 8-bit selection over rect, as above.
    static JzResult RequestMask(JzImageBuffer*& out, IntRect const& rect);

    /// All input planes over rect at the scale (input rate max(1, scale)); throws the mapped
    /// host failure (JzResult::ThrowIfNotSucceeded). out is a view over host memory.
    static void Read_Layer(JzImageBuffer*& out, IntRect const& rect, double scale);
    /// A copy of the layer over rect (reduced-grid coordinates at the scale), owned by the caller;
    /// null when the host fails or memory runs out. T = unsigned char, unsigned short, float.
    template <class T> static Image<T>* ReadCurrentLayer(IntRect const& rect, double scale);
    /// The whole layer at full size.
    template <class T> static Image<T>* ReadCurrentLayer();
    /// As above into out, with the host's input rate put back after the request.
    template <class T>
    static JzResult ReadCurrentLayer(IntRect const& rect, std::shared_ptr<Image<T>>& out, double scale);
    /// The whole document reduced to whole cells of the scale.
    template <class T> static JzResult ReadEntireCurrentLayer(std::shared_ptr<Image<T>>& out, double scale);

    /// A channel read through the record's channel-port procedure; the host result, -50 when the
    /// host has no such procedure or a rectangle or destination is missing.
    static int SafeReadPixels(ReadPixelsParameters* parameters);
    /// The same read through the channel-ports suite, which reads pyramid levels: the scaling, when
    /// there is one, has to reduce by a power of two from a source on that level's grid (else -50).
    /// The suite's result (0 on success).
    static int SafeReadPixels2(ReadPixelsParameters* parameters);

    /// Replaces an 8-bit image by a copy in the target's colour space (no alpha), converted by
    /// the host's colour-space suite; -108 and the image unchanged when memory runs out.
    static JzResult ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                               PixelOrganization const& target);

    /// Forgets the per-load probe caches, as a fresh load of the plug-in would. For tests.
    static void ForgetCachesForTesting();

private:
    static FilterRecord* gRecord();
};
