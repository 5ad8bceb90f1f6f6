/*
 * Fixes the wire layout of the messages at compile time and moves names and texts in and out of
 * their byte fields. The assertions check sizes first, then the offsets of chosen members, then
 * how the selectors of requests and replies pair up; a mismatch stops the build and nothing of
 * them runs. The four functions keep no state. The writers clear the whole field before they copy,
 * so no old bytes go out, and the readers stop at the first zero or at the field's end, so they
 * need no terminator from the sender.
 */
#include "ipc/messages/Messages.h"

#include <algorithm>
#include <type_traits>

// The layouts are the protocol that the plug-in compiles as well: a size or an offset that moves
// breaks the link, so every one that is fixed is held here.
#define BRUSHFOLD_MESSAGE(type, bytes)                                                                       \
    static_assert(sizeof(type) == (bytes), #type " has the size of the selector table");                     \
    static_assert(std::is_standard_layout<type>::value && std::is_trivially_copyable<type>::value,           \
                  #type " is a plain structure");                                                            \
    static_assert(offsetof(type, base) == 0 && sizeof(type) < kMessageSlotBytes,                             \
                  #type " starts with its selector")

BRUSHFOLD_MESSAGE(msgPing, 4);
BRUSHFOLD_MESSAGE(msgPingResponse, 4);
// The size includes tail padding to a multiple of 4, the alignment of the int32 selector: the last
// member ends at 26 + 8 = 34, which gives 36.
BRUSHFOLD_MESSAGE(msgSendEnvironment, 36);
BRUSHFOLD_MESSAGE(msgSendOneImage, 576);
BRUSHFOLD_MESSAGE(msgOnOK, 4);
BRUSHFOLD_MESSAGE(msgOnCancel, 4);
BRUSHFOLD_MESSAGE(msgShowUI, 4);
BRUSHFOLD_MESSAGE(msgHideUI, 4);
BRUSHFOLD_MESSAGE(msgBringToFront, 4);
BRUSHFOLD_MESSAGE(msgSetParameters, 36);
BRUSHFOLD_MESSAGE(msgSetParametersResponse, 8);
BRUSHFOLD_MESSAGE(msgGetParameters, 36);
BRUSHFOLD_MESSAGE(msgGetParametersResponse, 8);
BRUSHFOLD_MESSAGE(msgGetParametersSize, 4);
BRUSHFOLD_MESSAGE(msgGetParametersSizeResponse, 8);
BRUSHFOLD_MESSAGE(msgReadScaledInputPixels, 76);
BRUSHFOLD_MESSAGE(msgReadScaledInputPixelsResponse, 8);
BRUSHFOLD_MESSAGE(msgReadScaledMaskPixels, 76);
BRUSHFOLD_MESSAGE(msgReadScaledMaskPixelsResponse, 12);
BRUSHFOLD_MESSAGE(msgWriteOutputPixels, 76);
BRUSHFOLD_MESSAGE(msgWriteOutputPixelsResponse, 8);
BRUSHFOLD_MESSAGE(msgApplyingInNewLayer, 8);
BRUSHFOLD_MESSAGE(msgRenderAll, 4);
BRUSHFOLD_MESSAGE(msgFinishedRenderingImage, 12);
BRUSHFOLD_MESSAGE(msgQuit, 4);
BRUSHFOLD_MESSAGE(msgDetaching, 8);
BRUSHFOLD_MESSAGE(msgGetNewLayerParameters, 4);
BRUSHFOLD_MESSAGE(msgGetNewLayerParametersResponse, 204);
BRUSHFOLD_MESSAGE(msgPickColor, 20);
BRUSHFOLD_MESSAGE(msgConvertColor, 24);
BRUSHFOLD_MESSAGE(msgConverByteImageColorSpace, 76);
BRUSHFOLD_MESSAGE(msgConverByteImageColorSpaceResponse, 8);
BRUSHFOLD_MESSAGE(msgColorCorrect, 108);
BRUSHFOLD_MESSAGE(msgColorCorrectResponse, 8);
BRUSHFOLD_MESSAGE(msgProgressAndAbort, 16);
#undef BRUSHFOLD_MESSAGE

static_assert(sizeof(msgBase) == 4 && sizeof(msgRect) == 16, "selector and rectangle are int32s");

static_assert(offsetof(msgSendEnvironment, canOutputToNewLayer) == 8 &&
                  offsetof(msgSendEnvironment, unused17) == 17 &&
                  offsetof(msgSendEnvironment, backgroundColor) == 18 &&
                  offsetof(msgSendEnvironment, foregroundColor) == 26,
              "msgSendEnvironment layout");
// documentName is a byte array, so it can start at the odd offset 11; a char16_t array would move
// to 12. It ends at 523, and one padding byte brings layerArea to 524.
static_assert(offsetof(msgSendOneImage, imageId) == 4 && offsetof(msgSendOneImage, documentName) == 11 &&
                  offsetof(msgSendOneImage, layerArea) == 524 &&
                  offsetof(msgSendOneImage, documentArea) == 540 &&
                  offsetof(msgSendOneImage, selectionBounds) == 556 &&
                  offsetof(msgSendOneImage, colorSpace) == 572 && offsetof(msgSendOneImage, hasAlpha) == 574,
              "msgSendOneImage layout");
static_assert(offsetof(msgSetParameters, fileName) == 4, "msgSetParameters layout");
// remap ends at 26, so two padding bytes come before the int32 bytesPerRow at 28. fileName needs
// no alignment and follows the flags directly at 43.
static_assert(offsetof(msgReadScaledInputPixels, step) == 20 &&
                  offsetof(msgReadScaledInputPixels, remap) == 25 &&
                  offsetof(msgReadScaledInputPixels, bytesPerRow) == 28 &&
                  offsetof(msgReadScaledInputPixels, targetColorSpace) == 40 &&
                  offsetof(msgReadScaledInputPixels, fileName) == 43,
              "msgReadScaledInputPixels layout");
// unused36 holds 8 bytes between channelsPerPixel, which ends at 36, and fileName at 44; without
// it the name would move.
static_assert(offsetof(msgReadScaledMaskPixels, answerOnly) == 20 &&
                  offsetof(msgReadScaledMaskPixels, remap) == 22 &&
                  offsetof(msgReadScaledMaskPixels, bytesPerRow) == 24 &&
                  offsetof(msgReadScaledMaskPixels, channelsPerPixel) == 32 &&
                  offsetof(msgReadScaledMaskPixels, fileName) == 44,
              "msgReadScaledMaskPixels layout");
static_assert(offsetof(msgReadScaledMaskPixelsResponse, written) == 8,
              "msgReadScaledMaskPixelsResponse layout");
static_assert(offsetof(msgWriteOutputPixels, colorChannels) == 36 &&
                  offsetof(msgWriteOutputPixels, hasAlpha) == 40 &&
                  offsetof(msgWriteOutputPixels, fileName) == 41 &&
                  offsetof(msgWriteOutputPixels, recreated) == 73,
              "msgWriteOutputPixels layout");
static_assert(offsetof(msgFinishedRenderingImage, result) == 8, "msgFinishedRenderingImage layout");
// title has 130 bytes, room for 64 UTF-16 units and a zero unit. It ends at 201, and padding makes
// the message 204 bytes.
static_assert(offsetof(msgGetNewLayerParametersResponse, productId) == 36 &&
                  offsetof(msgGetNewLayerParametersResponse, modeIsNot2) == 68 &&
                  offsetof(msgGetNewLayerParametersResponse, modeIs4) == 70 &&
                  offsetof(msgGetNewLayerParametersResponse, title) == 71,
              "msgGetNewLayerParametersResponse layout");
// The request's uint8 and the reply's int16 share offset 4 in a union, so color stays at 6 in both
// directions.
static_assert(offsetof(msgPickColor, requestColorSpace) == 4 && offsetof(msgPickColor, color) == 6 &&
                  offsetof(msgPickColor, failed) == 16,
              "msgPickColor layout");
static_assert(offsetof(msgConvertColor, color) == 6 && offsetof(msgConvertColor, result) == 16 &&
                  offsetof(msgConvertColor, targetColorSpace) == 20,
              "msgConvertColor layout");
static_assert(offsetof(msgConverByteImageColorSpace, sourceColorSpace) == 36 &&
                  offsetof(msgConverByteImageColorSpace, targetHasAlpha) == 41 &&
                  offsetof(msgConverByteImageColorSpace, fileName) == 42,
              "msgConverByteImageColorSpace layout");
// inputName ends at 39 + 32 = 71, where three one-byte flags follow; outputName then starts at 74
// without padding.
static_assert(offsetof(msgColorCorrect, bytesPerPixel) == 32 && offsetof(msgColorCorrect, inputName) == 39 &&
                  offsetof(msgColorCorrect, inputRecreated) == 71 &&
                  offsetof(msgColorCorrect, inPlace) == 73 && offsetof(msgColorCorrect, outputName) == 74,
              "msgColorCorrect layout");
static_assert(offsetof(msgProgressAndAbort, total) == 8, "msgProgressAndAbort layout");

// ReplyOf has no general definition, so naming a request without a reply type here fails to
// compile. For msgReadScaledMaskPixels, 18 + 1 must equal the reply's 19.
template <class Request>
constexpr bool kReplyIsNext = ReplyOf<Request>::type::kSelector == Request::kSelector + 1;
template <class Request>
constexpr bool kReplyIsSame = std::is_same<typename ReplyOf<Request>::type, Request>::value;
// Only the pairs listed here are checked: a new ReplyOf specialisation has to be added by hand.
static_assert(kReplyIsNext<msgPing> && kReplyIsNext<msgSetParameters> && kReplyIsNext<msgGetParameters> &&
                  kReplyIsNext<msgGetParametersSize> && kReplyIsNext<msgReadScaledInputPixels> &&
                  kReplyIsNext<msgReadScaledMaskPixels> && kReplyIsNext<msgGetNewLayerParameters> &&
                  kReplyIsNext<msgConverByteImageColorSpace> && kReplyIsNext<msgColorCorrect>,
              "a reply carries the request's selector + 1");
// With one selector for both directions, the selector alone does not tell a request from its
// reply.
static_assert(kReplyIsSame<msgPickColor> && kReplyIsSame<msgConvertColor>,
              "the colour picker and the colour conversion answer with their own selector");

void WriteMessageName(char (&field)[kMessageNameBytes], std::string const& name)
{
    // A longer name is cut without any sign to the caller, and one of exactly 32 bytes leaves no
    // NUL in the field.
    std::size_t const n = std::min(name.size(), kMessageNameBytes);
    std::memset(field, 0, kMessageNameBytes);
    std::memcpy(field, name.data(), n);
}

std::string ReadMessageName(char const (&field)[kMessageNameBytes])
{
    std::size_t n = 0;
    // The bound is tested before the byte is read; strlen would run past a field that is full.
    while (n < kMessageNameBytes && field[n] != 0)
        ++n;
    return std::string(field, n);
}

bool WriteMessageText(unsigned char* field, std::size_t fieldBytes, std::u16string const& text,
                      std::size_t maxUnits)
{
    // Cleared before the length check, so a refused text leaves zeros and not the previous text.
    std::memset(field, 0, fieldBytes);
    // Rounds down, so an odd last byte is never used for text: 130 bytes give 65 units.
    std::size_t const roomUnits = fieldBytes / sizeof(char16_t);
    // The + 1 keeps room for the closing zero unit. In a 512-byte field, 256 units, a text of 255
    // passes and one of 256 is refused, even if maxUnits would allow it.
    if (roomUnits == 0 || text.size() > maxUnits || text.size() + 1 > roomUnits)
        return false;
    // The field may start at an odd offset: unit by unit, without a char16_t pointer into it.
    std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
    // The closing zero unit is not written separately; it is left over from the clearing above.
    return true;
}

std::u16string ReadMessageText(unsigned char const* field, std::size_t fieldBytes)
{
    std::u16string text;
    // Runs only while a whole unit is left: with 130 bytes the last unit starts at 128, and an odd
    // last byte is ignored.
    for (std::size_t i = 0; i + sizeof(char16_t) <= fieldBytes; i += sizeof(char16_t))
    {
        char16_t unit = 0;
        // Copied bytewise because field + i may be odd, as in title at 71, where reading through a
        // char16_t pointer would be misaligned.
        std::memcpy(&unit, field + i, sizeof unit);
        if (unit == 0)
            break;
        // Units are taken as they come, without checking surrogate pairs, so the result may be
        // malformed UTF-16.
        text.push_back(unit);
    }
    return text;
}
