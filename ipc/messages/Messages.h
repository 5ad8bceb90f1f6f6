#pragma once

// The fixed-layout messages between the render server (the application) and the host plug-in. Both
// run on one machine, so integers are in the machine's own byte order. Every message starts with its
// selector; a flag is one byte (0 false, anything else true); padding and unused bytes are sent as 0,
// which the constructors ensure by clearing the whole message. Texts for people are UTF-16 code
// units at any offset, so they are byte arrays here, read and written with the functions below.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct msgBase
{
    enum enSelector : int32_t
    {
        kPing = 0,
        kPingResponse = 1,
        kSendEnvironment = 2,
        kSendOneImage = 3,
        kSendOneImageAgain = 4,
        kOnOK = 5,
        kOnCancel = 6,
        kShowUI = 7,
        kHideUI = 8,
        kBringToFront = 9,
        kSetParameters = 10,
        kSetParametersResponse = 11,
        kGetParameters = 12,
        kGetParametersResponse = 13,
        kGetParametersSize = 14,
        kGetParametersSizeResponse = 15,
        kReadScaledInputPixels = 16,
        kReadScaledInputPixelsResponse = 17,
        kReadScaledMaskPixels = 18,
        kReadScaledMaskPixelsResponse = 19,
        kWriteOutputPixels = 20,
        kWriteOutputPixelsResponse = 21,
        kApplyingInNewLayer = 22,
        kRenderAll = 23,
        kFinishedRenderingImage = 24,
        kQuit = 25,
        // 26 is not used.
        kDetaching = 27,
        kGetNewLayerParameters = 28,
        kGetNewLayerParametersResponse = 29,
        kPickColor = 30,
        kConvertColor = 31,
        kConverByteImageColorSpace = 32,
        kConverByteImageColorSpaceResponse = 33,
        kColorCorrect = 34,
        kColorCorrectResponse = 35,
        kProgressAndAbort = 36,
    };

    enSelector selector;
};

/// A rectangle on the wire: left, right, top, bottom, which are x0, x1, y0, y1 of a rectangle held as
/// (x0, y0, x1, y1) in memory. Left and top are inclusive, right and bottom exclusive.
struct msgRect
{
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

/// The wire form of any rectangle type with members x0, y0, x1, y1.
template <class Rect> msgRect RectToWire(Rect const& r)
{
    return msgRect{r.x0, r.x1, r.y0, r.y1};
}

/// A rectangle type with members x0, y0, x1, y1 from its wire form.
template <class Rect> Rect RectFromWire(msgRect const& wire)
{
    Rect r;
    r.x0 = wire.left;
    r.x1 = wire.right;
    r.y0 = wire.top;
    r.y1 = wire.bottom;
    return r;
}

/// Bytes of a buffer name field: the file name of a shared buffer, NUL-padded, not always
/// NUL-terminated.
constexpr std::size_t kMessageNameBytes = 32;

/// Copies at most 32 bytes of name into the field and pads it with NULs.
void WriteMessageName(char (&field)[kMessageNameBytes], std::string const& name);
/// The name up to the first NUL, never past the field: a name of 32 bytes without a NUL is taken whole.
std::string ReadMessageName(char const (&field)[kMessageNameBytes]);

/// Writes at most maxUnits code units of text (and at least one zero unit) into a field of
/// fieldBytes bytes, zero-filling the rest. Returns false, leaving the field all zero, when the text
/// does not fit.
bool WriteMessageText(unsigned char* field, std::size_t fieldBytes, std::u16string const& text,
                      std::size_t maxUnits);
/// The text up to the first zero code unit, never past fieldBytes bytes (fieldBytes / 2 units
/// when there is none).
std::u16string ReadMessageText(unsigned char const* field, std::size_t fieldBytes);

/// Clears a whole message and sets its selector: padding goes out as zeros.
template <class Message> void ClearMessage(Message& message, msgBase::enSelector selector)
{
    std::memset(static_cast<void*>(&message), 0, sizeof message);
    message.base.selector = selector;
}

// The messages that are a selector alone.
template <msgBase::enSelector S> struct msgSelectorOnly
{
    static constexpr msgBase::enSelector kSelector = S;
    msgSelectorOnly() { ClearMessage(*this, S); }
    msgBase base;
};
using msgPing = msgSelectorOnly<msgBase::kPing>;
using msgPingResponse = msgSelectorOnly<msgBase::kPingResponse>;
using msgOnOK = msgSelectorOnly<msgBase::kOnOK>;
using msgOnCancel = msgSelectorOnly<msgBase::kOnCancel>;
using msgShowUI = msgSelectorOnly<msgBase::kShowUI>;
using msgHideUI = msgSelectorOnly<msgBase::kHideUI>;
using msgBringToFront = msgSelectorOnly<msgBase::kBringToFront>;
using msgGetParametersSize = msgSelectorOnly<msgBase::kGetParametersSize>;
using msgRenderAll = msgSelectorOnly<msgBase::kRenderAll>;
using msgQuit = msgSelectorOnly<msgBase::kQuit>;
using msgGetNewLayerParameters = msgSelectorOnly<msgBase::kGetNewLayerParameters>;

// The messages that carry one int32 result or count at 4.
template <msgBase::enSelector S> struct msgResult
{
    static constexpr msgBase::enSelector kSelector = S;
    msgResult() { ClearMessage(*this, S); }
    msgBase base;
    int32_t result;
};
using msgSetParametersResponse = msgResult<msgBase::kSetParametersResponse>;         // always 0
using msgGetParametersResponse = msgResult<msgBase::kGetParametersResponse>;         // 0: the block is there
using msgGetParametersSizeResponse = msgResult<msgBase::kGetParametersSizeResponse>; // block bytes
using msgReadScaledInputPixelsResponse = msgResult<msgBase::kReadScaledInputPixelsResponse>;
using msgWriteOutputPixelsResponse = msgResult<msgBase::kWriteOutputPixelsResponse>; // a request
using msgConverByteImageColorSpaceResponse = msgResult<msgBase::kConverByteImageColorSpaceResponse>;
using msgColorCorrectResponse = msgResult<msgBase::kColorCorrectResponse>;
using msgDetaching = msgResult<msgBase::kDetaching>; // seconds the server waits for the plug-in

// Host result codes of replies 17, 19, 33, 35 and request 21.
constexpr int32_t kHostSuccess = 0;
constexpr int32_t kHostUserCancelled = -128;
constexpr int32_t kHostOutOfMemory = -108;
constexpr int32_t kHostFailureAsOutOfMemory = -12100;

struct msgSendEnvironment
{
    static constexpr msgBase::enSelector kSelector = msgBase::kSendEnvironment;
    msgSendEnvironment() { ClearMessage(*this, kSelector); }
    msgBase base;
    uint8_t hostCapability;       // 4; nothing reads it
    uint8_t unused5;              // 5; the plug-in sends 1
    uint8_t unused6;              // 6; 1
    uint8_t unused7;              // 7; 0
    uint8_t canOutputToNewLayer;  // 8
    uint8_t unused9;              // 9; 0
    uint8_t mayRemoveImages;      // 10
    uint8_t unused11;             // 11; 1
    uint8_t maskFromTransparency; // 12
    uint8_t wholeImageSelected;   // 13
    uint8_t hasStoredParameters;  // 14
    uint8_t onSmartLayer;         // 15
    uint8_t playedInAction;       // 16
    uint8_t unused17;             // 17; 1
    uint16_t backgroundColor[4];  // 18
    uint16_t foregroundColor[4];  // 26
};

/// Selector 3 for a new session, 4 for one the plug-in re-attached to.
struct msgSendOneImage
{
    static constexpr msgBase::enSelector kSelector = msgBase::kSendOneImage;
    explicit msgSendOneImage(msgBase::enSelector selector = kSelector) { ClearMessage(*this, selector); }
    msgBase base;
    int32_t imageId;                 // 4
    uint8_t bytesPerChannel;         // 8
    uint8_t hasMask;                 // 9
    uint8_t hasSelection;            // 10
    unsigned char documentName[512]; // 11, UTF-16, at most 255 units and a zero
    msgRect layerArea;               // 524
    msgRect documentArea;            // 540
    msgRect selectionBounds;         // 556
    uint8_t colorSpace;              // 572
    uint8_t colorChannels;           // 573
    uint8_t hasAlpha;                // 574
};

/// Selectors 10 (msgSetParameters) and 12 (msgGetParameters): the buffer of the parameter block.
template <msgBase::enSelector S> struct msgParameterBuffer
{
    static constexpr msgBase::enSelector kSelector = S;
    msgParameterBuffer() { ClearMessage(*this, S); }
    msgBase base;
    char fileName[kMessageNameBytes]; // 4
};
using msgSetParameters = msgParameterBuffer<msgBase::kSetParameters>;
using msgGetParameters = msgParameterBuffer<msgBase::kGetParameters>;

struct msgReadScaledInputPixels
{
    static constexpr msgBase::enSelector kSelector = msgBase::kReadScaledInputPixels;
    msgReadScaledInputPixels() { ClearMessage(*this, kSelector); }
    msgBase base;
    msgRect area;                     // 4
    int32_t step;                     // 20
    uint8_t convertTo8Bits;           // 24
    uint8_t remap;                    // 25
    int32_t bytesPerRow;              // 28
    int32_t bytesPerChannel;          // 32
    int32_t channelsPerPixel;         // 36
    uint8_t targetColorSpace;         // 40
    uint8_t targetColorChannels;      // 41
    uint8_t targetHasAlpha;           // 42
    char fileName[kMessageNameBytes]; // 43
};

struct msgReadScaledMaskPixels
{
    static constexpr msgBase::enSelector kSelector = msgBase::kReadScaledMaskPixels;
    msgReadScaledMaskPixels() { ClearMessage(*this, kSelector); }
    msgBase base;
    msgRect area;                     // 4
    uint8_t answerOnly;               // 20
    uint8_t unused21;                 // 21
    uint8_t remap;                    // 22
    int32_t bytesPerRow;              // 24
    int32_t bytesPerChannel;          // 28
    int32_t channelsPerPixel;         // 32
    uint8_t unused36[8];              // 36
    char fileName[kMessageNameBytes]; // 44
};

struct msgReadScaledMaskPixelsResponse
{
    static constexpr msgBase::enSelector kSelector = msgBase::kReadScaledMaskPixelsResponse;
    msgReadScaledMaskPixelsResponse() { ClearMessage(*this, kSelector); }
    msgBase base;
    int32_t result;  // 4
    uint8_t written; // 8
};

struct msgWriteOutputPixels
{
    static constexpr msgBase::enSelector kSelector = msgBase::kWriteOutputPixels;
    msgWriteOutputPixels() { ClearMessage(*this, kSelector); }
    msgBase base;
    msgRect area;                     // 4
    int32_t bytesPerRow;              // 20
    int32_t bytesPerChannel;          // 24
    int32_t channelsPerPixel;         // 28
    int32_t colorSpace;               // 32
    int32_t colorChannels;            // 36
    uint8_t hasAlpha;                 // 40
    char fileName[kMessageNameBytes]; // 41
    uint8_t recreated;                // 73
};

struct msgApplyingInNewLayer
{
    static constexpr msgBase::enSelector kSelector = msgBase::kApplyingInNewLayer;
    msgApplyingInNewLayer() { ClearMessage(*this, kSelector); }
    msgBase base;
    uint8_t newLayer; // 4
};

struct msgFinishedRenderingImage
{
    static constexpr msgBase::enSelector kSelector = msgBase::kFinishedRenderingImage;
    msgFinishedRenderingImage() { ClearMessage(*this, kSelector); }
    msgBase base;
    int32_t imageId; // 4
    int32_t result;  // 8: 0 done, 1 aborted, -1 failed, -108 out of memory
};

struct msgGetNewLayerParametersResponse
{
    static constexpr msgBase::enSelector kSelector = msgBase::kGetNewLayerParametersResponse;
    msgGetNewLayerParametersResponse() { ClearMessage(*this, kSelector); }
    msgBase base;
    char filterName[kMessageNameBytes]; // 4, UTF-8
    char productId[kMessageNameBytes];  // 36, UTF-8
    uint8_t modeIsNot2;                 // 68
    uint8_t modeIs3;                    // 69
    uint8_t modeIs4;                    // 70
    unsigned char title[130];           // 71, UTF-16, at most 64 units and a zero
};

/// Request and reply (both selector 30). The request carries a uint8 colour space at 4, the reply an
/// int16.
struct msgPickColor
{
    static constexpr msgBase::enSelector kSelector = msgBase::kPickColor;
    msgPickColor() { ClearMessage(*this, kSelector); }
    msgBase base;
    union
    {
        uint8_t requestColorSpace;
        int16_t pickedColorSpace;
    };                 // 4
    uint16_t color[4]; // 6
    int32_t failed;    // 16: reply, 1 when the picker failed or was cancelled
};

/// Request and reply (both selector 31).
struct msgConvertColor
{
    static constexpr msgBase::enSelector kSelector = msgBase::kConvertColor;
    msgConvertColor() { ClearMessage(*this, kSelector); }
    msgBase base;
    uint8_t sourceColorSpace; // 4
    uint16_t color[4];        // 6
    int32_t result;           // 16
    uint8_t targetColorSpace; // 20
};

struct msgConverByteImageColorSpace
{
    static constexpr msgBase::enSelector kSelector = msgBase::kConverByteImageColorSpace;
    msgConverByteImageColorSpace() { ClearMessage(*this, kSelector); }
    msgBase base;
    msgRect bounds;                   // 4
    int32_t bytesPerRow;              // 20
    int32_t bytesPerChannel;          // 24
    int32_t channelsPerPixel;         // 28
    uint8_t unused32[4];              // 32
    uint8_t sourceColorSpace;         // 36
    uint8_t sourceColorChannels;      // 37
    uint8_t sourceHasAlpha;           // 38
    uint8_t targetColorSpace;         // 39
    uint8_t targetColorChannels;      // 40
    uint8_t targetHasAlpha;           // 41
    char fileName[kMessageNameBytes]; // 42
};

struct msgColorCorrect
{
    static constexpr msgBase::enSelector kSelector = msgBase::kColorCorrect;
    msgColorCorrect() { ClearMessage(*this, kSelector); }
    msgBase base;
    msgRect area;                       // 4
    int32_t bytesPerRow;                // 20
    int32_t bytesPerChannel;            // 24
    int32_t channelsPerPixel;           // 28
    int32_t bytesPerPixel;              // 32
    uint8_t colorSpace;                 // 36
    uint8_t colorChannels;              // 37
    uint8_t hasAlpha;                   // 38
    char inputName[kMessageNameBytes];  // 39
    uint8_t inputRecreated;             // 71
    uint8_t outputRecreated;            // 72
    uint8_t inPlace;                    // 73
    char outputName[kMessageNameBytes]; // 74, all zero when converting in place
};

struct msgProgressAndAbort
{
    static constexpr msgBase::enSelector kSelector = msgBase::kProgressAndAbort;
    msgProgressAndAbort() { ClearMessage(*this, kSelector); }
    msgBase base;
    int32_t progress; // 4: 0 to 1000, or -1 to ask whether the host wants to stop
    int32_t total;    // 8: 1000
    uint8_t padding12[4];
};

/// The reply type of each call: ReplyOf<Request>::type. The reply's selector is the request's + 1,
/// except for the colour picker and the colour conversion, whose replies carry their own selector.
template <class Request> struct ReplyOf;
template <> struct ReplyOf<msgPing>
{
    using type = msgPingResponse;
};
template <> struct ReplyOf<msgSetParameters>
{
    using type = msgSetParametersResponse;
};
template <> struct ReplyOf<msgGetParameters>
{
    using type = msgGetParametersResponse;
};
template <> struct ReplyOf<msgGetParametersSize>
{
    using type = msgGetParametersSizeResponse;
};
template <> struct ReplyOf<msgReadScaledInputPixels>
{
    using type = msgReadScaledInputPixelsResponse;
};
template <> struct ReplyOf<msgReadScaledMaskPixels>
{
    using type = msgReadScaledMaskPixelsResponse;
};
template <> struct ReplyOf<msgGetNewLayerParameters>
{
    using type = msgGetNewLayerParametersResponse;
};
template <> struct ReplyOf<msgPickColor>
{
    using type = msgPickColor;
};
template <> struct ReplyOf<msgConvertColor>
{
    using type = msgConvertColor;
};
template <> struct ReplyOf<msgConverByteImageColorSpace>
{
    using type = msgConverByteImageColorSpaceResponse;
};
template <> struct ReplyOf<msgColorCorrect>
{
    using type = msgColorCorrectResponse;
};

/// Every message fits one slot of the queues (768 bytes).
constexpr std::size_t kMessageSlotBytes = 768;
