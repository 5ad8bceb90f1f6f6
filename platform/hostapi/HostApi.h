#pragma once

// Our own description of the image host's plug-in interface: the filter record a host hands to
// each selector call, the procedures it carries and the suites a plug-in acquires by name through
// the basic suite. Only what our plug-ins use is declared; layouts, codes and everything else the
// host leaves open are ours, shared by the plug-ins and the simulated host that tests them.

#include <cstdint>

namespace hostapi
{

using OSErr = int16_t;
using Fixed = int32_t; // 16.16 fixed point, 1.0 = 65536
using Handle = char**;
using SPErr = int32_t;

constexpr OSErr kNoErr = 0;
constexpr OSErr kUserCanceled = -128;
constexpr OSErr kMemFullErr = -108;
constexpr OSErr kParamErr = -50;
constexpr OSErr kFilterBadParameters = -30100;
/// The host's "not enough memory for the filter" result.
constexpr int32_t kHostOutOfSpace = -12100;

/// Four-character codes packed big-endian: FourCC("8BIM") == 0x3842494D.
constexpr uint32_t FourCC(char const (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

// Selectors of the filter entry point.
enum FilterSelector : int16_t
{
    kFilterSelectorAbout = 0,
    kFilterSelectorParameters = 1,
    kFilterSelectorPrepare = 2,
    kFilterSelectorStart = 3,
    kFilterSelectorContinue = 4,
    kFilterSelectorFinish = 5,
};

// Image modes.
enum ImageMode : int16_t
{
    kModeGrayScale = 1,
    kModeIndexedColor = 2,
    kModeRGBColor = 3,
    kModeCMYKColor = 4,
    kModeHSLColor = 5,
    kModeHSBColor = 6,
    kModeMultichannel = 7,
    kModeDuotone = 8,
    kModeLabColor = 9,
    kModeGray16 = 10,
    kModeRGB48 = 11,
    kModeLab48 = 12,
    kModeCMYK64 = 13,
    kModeDeepMultichannel = 14,
    kModeDuotone16 = 15,
    kModeRGB96 = 16,
    kModeGray32 = 17,
};

// Filter cases: what the filter is applied to.
enum FilterCase : int16_t
{
    kFilterCaseFlatImageNoSelection = 1,
    kFilterCaseFlatImageWithSelection = 2,
    kFilterCaseFloatingSelection = 3,
    kFilterCaseEditableTransparencyNoSelection = 4,
    kFilterCaseEditableTransparencyWithSelection = 5,
    kFilterCaseProtectedTransparencyNoSelection = 6,
    kFilterCaseProtectedTransparencyWithSelection = 7,
};

// Colour-services spaces and selectors.
enum ColorServicesSpace : int16_t
{
    kCSRGB = 0,
    kCSHSB = 1,
    kCSCMYK = 2,
    kCSLab = 3,
    kCSGray = 4,
    kCSHSL = 5,
    kCSXYZ = 6,
};
enum ColorServicesSelector : int16_t
{
    kCSChooseColor = 0,
    kCSConvertColor = 1,
};

struct Rect
{
    int16_t top, left, bottom, right;
};
struct VRect
{
    int32_t top, left, bottom, right;
};
struct Point
{
    int16_t v, h;
};
struct VPoint
{
    int32_t v, h;
};
struct RGBColor
{
    uint16_t red, green, blue;
};

struct ColorServicesInfo
{
    int32_t infoSize;
    int16_t selector;
    int16_t sourceSpace;
    int16_t resultSpace;
    uint8_t resultGamutInfoValid;
    uint8_t resultInGamut;
    void* reservedSourceSpaceInfo;
    void* reservedResultSpaceInfo;
    int16_t colorComponents[4];
    void* reserved;
    void* selectorParameter;
};
static_assert(sizeof(void*) != 8 || sizeof(ColorServicesInfo) == 56, "the host expects a 56-byte record");

/// Pixels handed to displayPixels: planes of 8-bit samples, colBytes apart within a row.
struct PSPixelMap
{
    int32_t version;
    VRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
};

/// The surface displayPixels draws into (our platform context): 4 bytes per pixel, alpha first
/// (A, R, G, B), rows stored bottom-up (row 0 of the surface is its last row in memory).
struct DisplaySurface
{
    uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t rowBytes;
};

struct BufferOpaque;
using BufferID = BufferOpaque*;

struct AllocateMemoryParameters
{
    int32_t size;
    BufferID bufferID;
    char* lockedPointer;
};
struct PSBuffer
{
    BufferID bufferID;
    char* lockedPointer;
};

struct HandleProcs
{
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    Handle (*newProc)(int32_t size);
    void (*disposeProc)(Handle h);
    int32_t (*getSizeProc)(Handle h);
    OSErr (*setSizeProc)(Handle h, int32_t newSize);
    char* (*lockProc)(Handle h, uint8_t moveHigh);
    void (*unlockProc)(Handle h);
};

struct BufferProcs
{
    int16_t bufferProcsVersion;
    int16_t numBufferProcs;
    OSErr (*allocateProc)(int32_t size, BufferID* id);
    char* (*lockProc)(BufferID id, uint8_t moveHigh);
    void (*unlockProc)(BufferID id);
    void (*freeProc)(BufferID id);
    int32_t (*spaceProc)();
};

struct PropertyProcs
{
    int16_t propertyProcsVersion;
    int16_t numPropertyProcs;
    OSErr (*getPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t* simpleProperty,
                             Handle* complexProperty);
    OSErr (*setPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t simpleProperty,
                             Handle complexProperty);
};

// Host properties, all under the signature '8BIM'.
constexpr uint32_t kPropSignature = FourCC("8BIM");
constexpr uint32_t kPropVersion = FourCC("vers");         // host version, major in the high word
constexpr uint32_t kPropPlayingAction = FourCC("plip");   // non-zero while an action plays
constexpr uint32_t kPropSmartLayer = FourCC("liss");      // non-zero inside a smart layer
constexpr uint32_t kPropWatchSuspension = FourCC("wtch"); // 0 shows the busy cursor
constexpr uint32_t kPropUnicodeName = FourCC("unnm");     // document name, UTF-16 in a handle
/// Ours: the host application's identifier ("com.adobe.Photoshop"), UTF-8 text in a handle; where
/// a plug-in on another system would ask the host process's own bundle.
constexpr uint32_t kPropHostIdentifier = FourCC("hbid");

/// One readable channel of the document; the lists are linked by next.
struct ReadChannelDesc
{
    int32_t minVersion;
    int32_t maxVersion;
    ReadChannelDesc* next;
    void* port;
    VRect bounds;
    int32_t depth;
    char const* name;
};

struct DocumentInfo
{
    ReadChannelDesc* targetCompositeChannels;
    ReadChannelDesc* targetTransparency;
    ReadChannelDesc* mergedCompositeChannels;
    ReadChannelDesc* mergedTransparency;
};

/// A read through a channel port maps sourceRect (document pixels) onto destinationRect.
struct PSScaling
{
    VRect sourceRect;
    VRect destinationRect;
};
/// Where a channel read puts its samples: data addresses the top-left pixel of the rectangle asked
/// for; pixels lie colBits apart, rows rowBits apart, each bitOffset bits into its place; depth is
/// the bits of one sample and has to be the document's.
struct PixelMemoryDesc
{
    void* data;
    int32_t rowBits;
    int32_t colBits;
    int32_t bitOffset;
    int32_t depth;
};

struct ChannelPortProcs
{
    int16_t channelPortProcsVersion;
    int16_t numChannelPortProcs;
    /// Reads the part of writeRect (destination coordinates) that lies inside the scaling's
    /// destination rectangle (without a scaling: document pixels one to one) and says in wroteRect
    /// what it wrote.
    OSErr (*readPixelsProc)(void* port, PSScaling const* scaling, VRect const* writeRect,
                            PixelMemoryDesc const* destination, VRect* wroteRect);
};

enum PlayInfo : int16_t
{
    kPlayDialogDontDisplay = 0,
    kPlayDialogDisplay = 1,
    kPlayDialogSilent = 2,
};

struct PIDescriptorParameters
{
    int16_t descriptorParametersVersion;
    int16_t playInfo;
    int16_t recordInfo;
    void* descriptor; // the filter's scripting descriptor, read and replaced by the plug-in
};

/// The descriptor handle that descriptor parameters hold: a host handle with the flattened
/// descriptor (ActionDescriptorSuite::HandleToDescriptor / AsHandle), or null.
inline Handle DescriptorHandle(PIDescriptorParameters const& parameters)
{
    return static_cast<Handle>(parameters.descriptor);
}

/// The 32-bit forms of the record's coordinates; the host reads the 32-bit request rectangles
/// only while the plug-in has set the first field to 1.
struct BigDocumentStruct
{
    int32_t PluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
    VPoint floatCoord32;
    VPoint wholeSize32;
};

struct SPBasicSuite
{
    SPErr (*AcquireSuite)(char const* name, int32_t version, void const** suite);
    SPErr (*ReleaseSuite)(char const* name, int32_t version);
};

using ColorServicesProc = OSErr (*)(ColorServicesInfo* info);
using AdvanceStateProc = OSErr (*)();
using TestAbortProc = uint8_t (*)();
using ProgressProc = void (*)(int32_t done, int32_t total);
using DisplayPixelsProc = OSErr (*)(PSPixelMap const* source, VRect const* srcRect, int32_t dstRow,
                                    int32_t dstCol, void* platformContext);

struct FilterRecord
{
    int32_t serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters;
    Point imageSize;
    int16_t planes;
    Rect filterRect;
    RGBColor background;
    RGBColor foreground;
    int32_t maxSpace;
    int32_t bufferSpace;
    Rect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    Rect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;
    uint8_t isFloating;
    uint8_t haveMask;
    uint8_t autoMask;
    Rect maskRect;
    void* maskData;
    int32_t maskRowBytes;
    int16_t imageMode;
    Fixed imageHRes;
    Fixed imageVRes;
    Point floatCoord;
    Point wholeSize;
    AdvanceStateProc advanceState;
    ColorServicesProc colorServices;
    Fixed inputRate;
    Fixed maskRate;
    HandleProcs* handleProcs;
    BufferProcs* bufferProcs;
    PropertyProcs* propertyProcs;
    DisplayPixelsProc displayPixels;
    ChannelPortProcs* channelPortProcs;
    DocumentInfo* documentInfo;
    SPBasicSuite* sSPBasic;
    PIDescriptorParameters* descriptorParameters;
    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inLayerMasks;
    int16_t inInvertedLayerMasks;
    int16_t inNonLayerPlanes;
    int16_t outLayerPlanes;
    int16_t outTransparencyMask;
    int16_t outLayerMasks;
    int16_t outInvertedLayerMasks;
    int16_t outNonLayerPlanes;
    int16_t filterCase;
    int16_t depth; // bits per channel: 8, 16 or 32 (0 from old hosts means 8)
    BigDocumentStruct* bigDocumentData;
};

/// The exported entry point of a filter plug-in.
using FilterEntryPoint = void (*)(int16_t selector, FilterRecord* record, intptr_t* data, int16_t* result);
constexpr char kFilterEntryPointName[] = "BrushfoldEntryPoint";

/// Alerts of a loaded plug-in: the host shows the header and message with one OK button and
/// answers the pressed button's index (0). Our platform has no alert a plug-in could raise on its
/// own, so a plug-in optionally exports kAlertPresenterEntryName, which the host calls once after
/// loading it; without it the plug-in's alerts go to the console.
using AlertProc = int (*)(char const* header, char const* message);
using AlertPresenterEntry = void (*)(AlertProc present);
constexpr char kAlertPresenterEntryName[] = "BrushfoldSetAlertPresenter";

// Suites acquired through the basic suite, by name and version.

struct ActionDescriptorOpaque;
using ActionDescriptor = ActionDescriptorOpaque*;
struct ZStringOpaque;
using ZString = ZStringOpaque*;
using DescriptorKeyID = uint32_t;
using DescriptorTypeID = uint32_t;

// Value types of descriptor keys.
constexpr DescriptorTypeID kDescriptorTypeText = FourCC("TEXT");
constexpr DescriptorTypeID kDescriptorTypeFloat = FourCC("doub");
constexpr DescriptorTypeID kDescriptorTypeInteger = FourCC("long");
constexpr DescriptorTypeID kDescriptorTypeBoolean = FourCC("bool");

constexpr char kChannelPortsSuiteName[] = "Photoshop ChannelPorts Suite for Plug-ins";
/// The version whose presence tells that the document's channels can be read.
constexpr int32_t kChannelPortsSuiteVersion = 2;
/// The version a plug-in keeps for its reads; the same procedures.
constexpr int32_t kChannelPortsSuiteReadVersion = 3;
struct ChannelPortsSuite
{
    /// Reads readRect of pyramid level level (level n: every 2^n-th document pixel on both axes),
    /// cut to the level's extent; readRect becomes what was read.
    SPErr (*ReadPixelsFromLevel)(void* port, int32_t level, VRect* readRect,
                                 PixelMemoryDesc const* destination);
};

constexpr char kDescriptorRegistrySuiteName[] = "Host Descriptor Registry Suite";
constexpr int32_t kDescriptorRegistrySuiteVersion = 1;
struct DescriptorRegistrySuite
{
    SPErr (*Register)(char const* key, ActionDescriptor descriptor, uint8_t isPersistent);
    SPErr (*Erase)(char const* key);
    /// A copy of the stored descriptor (null when none is stored); the caller frees it.
    SPErr (*Get)(char const* key, ActionDescriptor* descriptor);
};

constexpr char kActionDescriptorSuiteName[] = "Host Action Descriptor Suite";
constexpr int32_t kActionDescriptorSuiteVersion = 2;
struct ActionDescriptorSuite
{
    SPErr (*Make)(ActionDescriptor* descriptor);
    SPErr (*Free)(ActionDescriptor descriptor);
    SPErr (*HasKey)(ActionDescriptor descriptor, DescriptorKeyID key, uint8_t* hasKey);
    SPErr (*PutInteger)(ActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    SPErr (*GetInteger)(ActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    SPErr (*PutFloat)(ActionDescriptor descriptor, DescriptorKeyID key, double value);
    SPErr (*GetFloat)(ActionDescriptor descriptor, DescriptorKeyID key, double* value);
    SPErr (*PutBoolean)(ActionDescriptor descriptor, DescriptorKeyID key, uint8_t value);
    SPErr (*GetBoolean)(ActionDescriptor descriptor, DescriptorKeyID key, uint8_t* value);
    SPErr (*PutZString)(ActionDescriptor descriptor, DescriptorKeyID key, ZString value);
    /// A new string reference; the caller releases it.
    SPErr (*GetZString)(ActionDescriptor descriptor, DescriptorKeyID key, ZString* value);
    /// The number of keys.
    SPErr (*GetCount)(ActionDescriptor descriptor, uint32_t* count);
    /// The key at index (0 .. count - 1), in the descriptor's own order.
    SPErr (*GetKey)(ActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    /// The value type of a key (kDescriptorType... codes).
    SPErr (*GetType)(ActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);
    /// A new descriptor read from a descriptor handle (the host's flattened form, as held by
    /// PIDescriptorParameters::descriptor); the caller frees it.
    SPErr (*HandleToDescriptor)(Handle handle, ActionDescriptor* descriptor);
    /// A new host handle holding the descriptor's flattened form; the caller owns it.
    SPErr (*AsHandle)(ActionDescriptor descriptor, Handle* handle);
};

constexpr char kHandleSuiteName[] = "Host Handle Suite";
constexpr int32_t kHandleSuiteVersion = 2;
struct HandleSuite
{
    Handle (*New)(int32_t size);
    void (*Dispose)(Handle h);
    int32_t (*GetSize)(Handle h);
    void (*SetLock)(Handle h, uint8_t lock, char** address, uint8_t* oldLock);
};

constexpr char kColorSpaceSuiteName[] = "Host Colour Space Suite";
constexpr int32_t kColorSpaceSuiteVersion = 1;
/// One colour of the 8-bit conversion: four components, unused ones ignored.
struct Color8
{
    uint8_t c[4];
};
struct ColorSpaceSuite
{
    /// Converts count records in place between colour-services spaces.
    SPErr (*Convert8)(int16_t sourceSpace, int16_t resultSpace, Color8* colors, int16_t count);
};

constexpr char kZStringSuiteName[] = "AS ZString Suite";
constexpr int32_t kZStringSuiteVersion = 1;
struct ZStringSuite
{
    SPErr (*MakeFromUnicode)(uint16_t const* text, uint32_t length, ZString* string);
    SPErr (*MakeFromCString)(char const* text, uint32_t length, ZString* string);
    SPErr (*Release)(ZString string);
    /// Length in UTF-16 units without the terminator.
    SPErr (*LengthAsUnicodeCString)(ZString string, uint32_t* length);
    /// Copies at most capacity units including the terminator.
    SPErr (*AsUnicodeCString)(ZString string, uint16_t* text, uint32_t capacity);
};

constexpr SPErr kSPNoError = 0;
constexpr SPErr kSPSuiteNotFoundError = FourCC("S!Fd");
constexpr SPErr kSPBadParameterError = FourCC("Parm");
constexpr SPErr kSPOutOfMemoryError = -108;

} // namespace hostapi
