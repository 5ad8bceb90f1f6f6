/*
 * Holds the plug-in's side of the conversation with the render application for one run. The
 * constructor ties each request selector to a handler; while the serving loop runs, a handler
 * casts the raw message, asks the host through gFilterRecord or JzPhotoshopUtil, and sends its
 * answer back. OK, Cancel and a finished render also end that loop and leave their verdict in
 * RemoteResult. The Send functions work the other way, turning run flags, host state and the mask
 * into messages, so these must be set before they are called. The host record has to be in place
 * before construction, because the host version is probed there.
 */
#include "plugins/photoshop/FilterGlobals.h"

#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

using namespace hostapi;

// Starts as success; the OK, Cancel and finished-render handlers overwrite it, so it is meaningful
// only after the serving loop has ended.
int32_t RemoteResult = 0;
// The defaults give this run the whole bar; CheckProgressBoundaries replaces start and end
// together or not at all.
double ProgressStart = 0.0;
double ProgressEnd = 1.0;
bool hasParameterBlock = false;
bool runningInsideAutolayer = false;
bool show_dialogs = false;

namespace
{

// The cast to unsigned char in the lambda matters: std::tolower is undefined for negative values,
// which plain char can hold for bytes above 127.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// The bytes of a host text property, empty when the host has none.
std::string HostTextProperty(uint32_t key)
{
    // The property, handle and callback tables are checked before use, so a missing record or
    // suite reads the same as a missing property.
    FilterRecord* const record = gFilterRecord;
    if (!record || !record->propertyProcs || !record->propertyProcs->getPropertyProc || !record->handleProcs)
        return std::string();
    Handle handle = nullptr;
    if (record->propertyProcs->getPropertyProc(kPropSignature, key, 0, nullptr, &handle) != kNoErr || !handle)
        return std::string();
    // From here the handle belongs to this function: the bytes are copied out while it is locked,
    // and it is disposed of even when its size is zero.
    std::string text;
    int32_t const size = record->handleProcs->getSizeProc(handle);
    if (size > 0)
    {
        char* const bytes = record->handleProcs->lockProc(handle, 0);
        if (bytes)
            text.assign(bytes, static_cast<std::size_t>(size));
        record->handleProcs->unlockProc(handle);
    }
    record->handleProcs->disposeProc(handle);
    return text;
}

// An unchecked cast: it holds only because each handler is registered for the selector of the
// message type it asks for. Mapping a handler to another selector would make it read the wrong
// layout.
template <class Message> Message const& As(msgBase const* message)
{
    return *reinterpret_cast<Message const*>(message);
}

} // namespace

msgRect RectToRect(IntRect const& rect)
{
    return RectToWire(rect);
}

// The lambdas capture this, so the object must stay at its address while messages can arrive. The
// version probe comes last and reads gFilterRecord; with no record, the version flag stays false.
FilterGlobals::FilterGlobals()
{
    mapSelectorToFunction(msgBase::kOnOK, [this](msgBase* m) { ProcessOnOK(m); });
    mapSelectorToFunction(msgBase::kOnCancel, [this](msgBase* m) { ProcessOnCancel(m); });
    mapSelectorToFunction(msgBase::kFinishedRenderingImage,
                          [this](msgBase* m) { ProcessFinishedRenderingImage(m); });
    mapSelectorToFunction(msgBase::kReadScaledInputPixels,
                          [this](msgBase* m) { ProcessReadScaledInputPixels(m); });
    mapSelectorToFunction(msgBase::kReadScaledMaskPixels,
                          [this](msgBase* m) { ProcessReadScaledMaskPixels(m); });
    mapSelectorToFunction(msgBase::kWriteOutputPixels, [this](msgBase* m) { ProcessWriteOutputPixels(m); });
    mapSelectorToFunction(msgBase::kPickColor, [this](msgBase* m) { ProcessPickColor(m); });
    mapSelectorToFunction(msgBase::kConvertColor, [this](msgBase* m) { ProcessConvertColor(m); });
    mapSelectorToFunction(msgBase::kConverByteImageColorSpace,
                          [this](msgBase* m) { ProcessConverByteImageColorSpace(m); });
    mapSelectorToFunction(msgBase::kColorCorrect, [this](msgBase* m) { ProcessColorCorrect(m); });
    mapSelectorToFunction(msgBase::kProgressAndAbort, [this](msgBase* m) { ProcessProgressAbort(m); });
    ProbeHostVersion();
}

FilterGlobals::~FilterGlobals()
{
    // The drawing surface goes before the pixel storage. Left to the member destructors, which run
    // in reverse order of declaration, the pixels would be released first.
    colorCorrectContext.reset();
    colorCorrectPixels.reset();
}

void FilterGlobals::ProbeHostVersion()
{
    // The flag is cleared first, so each early return below means "not version 12 or later".
    hostIsVersion12OrLater = false;
    FilterRecord* const record = gFilterRecord;
    if (!record || !record->propertyProcs || !record->propertyProcs->getPropertyProc)
        return;
    // Lower-casing makes the comparison independent of case. The first identifier must match
    // exactly, while the second may appear anywhere in the text.
    std::string const identifier = Lower(HostTextProperty(kPropHostIdentifier));
    bool const editor = identifier == "com.adobe.photoshop" ||
                        identifier.find("com.adobe.photoshopelements") != std::string::npos;
    if (!editor)
        return;
    intptr_t version = 0;
    if (record->propertyProcs->getPropertyProc(kPropSignature, kPropVersion, 0, &version, nullptr) != kNoErr)
        return;
    // The major version sits above the low 16 bits: 12 << 16 is 0xC0000, so 12.0 passes and every
    // 11.x value, at most 0xBFFFF, fails.
    hostIsVersion12OrLater = version >= 0xC0000;
}

void FilterGlobals::serveCallbacksUntilDone()
{
    ServerProxy::serveCallbacksUntilDone();
}

// Accepting hides the application's interface but does not tell it to quit, so it stays available
// for the render that may follow.
void FilterGlobals::ProcessOnOK(msgBase*)
{
    CloseWindow();
    setKeepServing(false);
    // Bringing the host to the front has no counterpart here.
    sendMessage(msgHideUI());
    RemoteResult = 0;
}

// Unlike OK, cancelling tells the application to quit and records that with MarkQuitSent. The
// verdict 1 is the same value MapRenderResult gives for a user cancel.
void FilterGlobals::ProcessOnCancel(msgBase*)
{
    CloseWindow();
    setKeepServing(false);
    sendMessage(msgQuit());
    MarkQuitSent();
    RemoteResult = 1;
}

int32_t MapRenderResult(int32_t renderResult)
{
    // Codes the host can take directly pass through, and the rest are folded into them: -128
    // becomes 1, while an unlisted code such as -50 becomes -1.
    switch (renderResult)
    {
    case 0:
    case 1:
    case -1:
    case -108:
        return renderResult;
    case kHostOutOfSpace:
        return -108;
    case kUserCanceled:
        return 1;
    default:
        return -1;
    }
}

// Stops the serving loop and stores the mapped result for whoever was waiting on it.
void FilterGlobals::ProcessFinishedRenderingImage(msgBase* message)
{
    setKeepServing(false);
    RemoteResult = MapRenderResult(As<msgFinishedRenderingImage>(message).result);
}

// Runs the host's colour picker for the application and answers in a space it can work with. The
// reply is prepared as a failure carrying the requested colour and space, so a cancelled or failed
// picker hands back the original colour with failed set.
void FilterGlobals::ProcessPickColor(msgBase* message)
{
    msgPickColor const& request = As<msgPickColor>(message);
    msgPickColor reply;
    std::memcpy(reply.color, request.color, sizeof reply.color);
    reply.pickedColorSpace = request.requestColorSpace;
    reply.failed = 1;

    ColorServicesInfo info{};
    info.infoSize = sizeof info;
    info.selector = kCSChooseColor;
    info.sourceSpace =
        JzPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(ColorSpace(request.requestColorSpace));
    info.resultSpace = -1;
    // The components are 16-bit patterns that the host interface types as signed: 40000 travels as
    // -25536 and becomes 40000 again when cast back below.
    for (int i = 0; i < 4; ++i)
        info.colorComponents[i] = static_cast<int16_t>(request.color[i]);
    info.selectorParameter = nullptr; // no prompt

    // The window is hidden only while the picker is open and shown again before the error is
    // examined, so a failure also brings it back.
    HideWindow();
    int error = JzPhotoshopUtil::SafeColorServices(&info);
    ShowWindow();
    // After the picker returns, resultSpace names the space of the chosen colour. A colour in one
    // of these four spaces goes through the host a second time, and if that conversion fails the
    // prepared failure reply is sent.
    if (error == kNoErr && (info.resultSpace == kCSHSB || info.resultSpace == kCSLab ||
                            info.resultSpace == kCSHSL || info.resultSpace == kCSXYZ))
    {
        // The application works in RGB for these: the host converts the picked colour.
        info.selector = kCSConvertColor;
        info.sourceSpace = info.resultSpace;
        info.resultSpace = kCSRGB;
        error = JzPhotoshopUtil::SafeColorServices(&info);
    }
    if (error == kNoErr)
    {
        reply.pickedColorSpace =
            static_cast<int16_t>(JzPhotoshopUtil::ColorServicesSpaceToPixelOrgSpace(info.resultSpace));
        for (int i = 0; i < 4; ++i)
            reply.color[i] = static_cast<uint16_t>(info.colorComponents[i]);
        reply.failed = 0;
    }
    sendResponse(&reply.base, sizeof reply);
}

// Translates both colour spaces into the host's numbering before converting, since the application
// and the host number them differently.
void FilterGlobals::ProcessConvertColor(msgBase* message)
{
    msgConvertColor const& request = As<msgConvertColor>(message);
    int16_t const from =
        JzPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(ColorSpace(request.sourceColorSpace));
    int16_t const to =
        JzPhotoshopUtil::PixelOrgSpaceToColorServicesSpace(ColorSpace(request.targetColorSpace));
    int16_t in[4];
    int16_t out[4];
    for (int i = 0; i < 4; ++i)
        in[i] = static_cast<int16_t>(request.color[i]);
    JzPhotoshopUtil::Convert_Color(from, in, to, out);
    msgConvertColor reply;
    for (int i = 0; i < 4; ++i)
        reply.color[i] = static_cast<uint16_t>(out[i]);
    reply.result = 0;
    reply.targetColorSpace = static_cast<uint8_t>(to);
    sendResponse(&reply.base, sizeof reply);
}

// For example, 50 of 200 in the share 0.5 to 1.0 gives s = 5000, e = 10000 and 5000 + 5000 * 50 /
// 200 = 6250. A done of 300 is held to 200 and gives 10000. The caller must rule out a total of
// zero, which would divide by zero.
int32_t ProgressOutOf10000(int32_t done, int32_t total, double start, double end)
{
    // A done beyond its total, or a share beyond the bar, must never move the bar backwards or past
    // its end, and a large total must not overflow.
    int64_t const d = std::min<int64_t>(std::max<int64_t>(done, 0), total);
    int64_t const s = static_cast<int64_t>(start * 10000.0);
    int64_t const e = static_cast<int64_t>(end * 10000.0);
    return static_cast<int32_t>(s + (e - s) * d / total);
}

// One message serves two purposes: a progress of zero or more reports progress, and a negative one
// asks whether the user has aborted.
void FilterGlobals::ProcessProgressAbort(msgBase* message)
{
    msgProgressAndAbort const& request = As<msgProgressAndAbort>(message);
    FilterRecord* const record = gFilterRecord;
    if (request.progress >= 0)
    {
        // Keeps the division in ProgressOutOf10000 valid; a report without a positive total is
        // dropped.
        if (request.total <= 0)
            return;
        if (record && record->progressProc)
            record->progressProc(
                ProgressOutOf10000(request.progress, request.total, ProgressStart, ProgressEnd), 10000);
        return;
    }
    // A notice is sent only when the host reports an abort; otherwise the poll gets no message
    // from here.
    if (record && record->abortProc && record->abortProc())
    {
        msgProgressAndAbort notice;
        notice.total = 1000;
        sendMessage(notice);
    }
}

void FilterGlobals::ProcessColorCorrectCarbon(msgBase*)
{
    // Nothing was converted: the application shows the pixels as they are.
    msgColorCorrectResponse reply;
    reply.result = -1;
    sendResponse(&reply.base, sizeof reply);
}

// Describes the run to the application in one message. The mask flags and hasParameterBlock are
// read as they stand now, so the mask and the stored parameters must be dealt with first.
void FilterGlobals::SendEnvironment()
{
    msgSendEnvironment message;
    message.hostCapability = 0;
    message.unused5 = 1;
    message.unused6 = 1;
    message.unused7 = 0;
    message.canOutputToNewLayer = JzPhotoshopUtil::OutputOnNewLayerAvailable() ? 1 : 0;
    message.unused9 = 0;
    message.mayRemoveImages = 0;
    message.unused11 = 1;
    message.maskFromTransparency = maskFromTransparency ? 1 : 0;
    message.wholeImageSelected = maskIsUniform ? 1 : 0;
    message.hasStoredParameters = hasParameterBlock ? 1 : 0;
    message.onSmartLayer = JzPhotoshopUtil::inSmartLayer() ? 1 : 0;
    // The conditional applies to the whole && expression: playback counts as an action only when
    // the automation plug-in is not driving it.
    message.playedInAction = JzPhotoshopUtil::playedBackInAction() && !runningInsideAutolayer ? 1 : 0;
    message.unused17 = 1;
    uint8_t r = 0, g = 0, b = 0;
    JzPhotoshopUtil::GetBackgroundColor(r, g, b);
    message.backgroundColor[0] = r, message.backgroundColor[1] = g, message.backgroundColor[2] = b;
    message.backgroundColor[3] = 255;
    JzPhotoshopUtil::GetForegroundColor(r, g, b);
    message.foregroundColor[0] = r, message.foregroundColor[1] = g, message.foregroundColor[2] = b;
    message.foregroundColor[3] = 255;
    sendMessage(message);
}

void FilterGlobals::SendApplyingInNewLayer()
{
    msgApplyingInNewLayer message;
    message.newLayer = applyingInNewLayer ? 1 : 0;
    sendMessage(message);
}

// Sends the image's geometry and format; no pixels travel in this message. The selection bounds
// are worked out from wholeMask, which is passed as null when no mask exists.
void FilterGlobals::SendImage(IntRect const& layer, IntRect const& document, msgBase::enSelector selector)
{
    msgSendOneImage message(selector);
    message.imageId = 1;
    message.bytesPerChannel = static_cast<uint8_t>(JzPhotoshopUtil::BytesPerChannel());
    message.hasMask = wholeMask ? 1 : 0;
    message.hasSelection = JzPhotoshopUtil::SelectionExists() ? 1 : 0;
    GetDocumentName(reinterpret_cast<char*>(message.documentName), sizeof message.documentName);
    message.layerArea = RectToRect(layer);
    message.documentArea = RectToRect(document);
    message.selectionBounds = RectToRect(JzPhotoshopUtil::SelectionBoundingBox(wholeMask.get()));
    PixelOrganization const input = JzPhotoshopUtil::InputOrganization();
    message.colorSpace = static_cast<uint8_t>(static_cast<int32_t>(input.space) & 0xFF);
    message.colorChannels = static_cast<uint8_t>(input.colorChannels & 0xFF);
    message.hasAlpha = input.hasAlpha ? 1 : 0;
    sendMessage(message);
}

void FilterGlobals::ShowUI()
{
    sendMessage(msgShowUI());
}

void FilterGlobals::TriggerRendering()
{
    sendMessage(msgRenderAll());
}

void FilterGlobals::GetDocumentName(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    // Zeroing first guarantees a zero byte after any copied name. A name that does not fit is left
    // out rather than cut: with size 256, 255 bytes are copied and 256 leave the buffer empty.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    std::string const name = HostTextProperty(kPropUnicodeName);
    if (!name.empty() && name.size() < static_cast<std::size_t>(size))
        std::memcpy(buffer, name.data(), name.size());
}
