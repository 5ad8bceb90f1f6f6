/*
 * Connects the filter process to a host plug-in in another process, over messages and shared
 * memory. A timer polls for the plug-in's requests and hands them to the handlers registered in
 * the constructor; the same poll ends the session after a detach deadline or a lost link. What is
 * known of the current image lives in a snapshot that is replaced, not edited, so readers on other
 * threads keep a consistent view. An image must be announced before it can be selected, and
 * selecting a different one drops the reduced levels built from the previous one.
 */
#include "app/host/RemoteHostAdapter.h"

#include "app/host/LaunchingHost.h"
#include "app/host/PyramidRead.h"
#include "imaging/core/Image.h"
#include "imaging/core/JzImageBuffer.h"
#include "imaging/operations/RegionCopy.h"
#include "imaging/resample/ResampleImage.h"
#include "ipc/memory/IPCMemoryBuffer.h"
#include "ipc/messages/Messages.h"
#include "ipc/parameters/ParameterMap.h"
#include "platform/console/Console.h"
#include "platform/memory/AllocatorTuning.h"
#include "platform/process/ProcessorCount.h"
#include "render/application/Preferences.h"
#include "render/product/ProductIdentity.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QThread>
#include <QWidget>
#include <cstring>
#include <exception>
#include <new>

namespace
{

/// 'NLnl', "Create New Layer".
constexpr int kCreateNewLayerKey = ('N' << 24) | ('L' << 16) | ('n' << 8) | 'l';

constexpr int kOutputBufferBytes = 2097152;
constexpr int kColourBufferBytes = 3145728;

// The cast checks nothing: the selector a handler is registered under in the constructor decides
// which message type fits, so the two must be changed together.
template <class Message> Message const& As(msgBase* message)
{
    return *reinterpret_cast<Message const*>(message);
}

/// Copies at most fieldBytes bytes of text's UTF-8 into a NUL-padded field.
void WriteUtf8(char* field, std::size_t fieldBytes, QString const& text)
{
    QByteArray const utf8 = text.toUtf8();
    std::memcpy(field, utf8.constData(),
                std::min<std::size_t>(fieldBytes, static_cast<std::size_t>(utf8.size())));
}

/// What the plug-in told of an image, as the snapshot describes it; the pixels stay as they are.
void DescribeImage(RemoteImageInfo const& info, HostImageSnapshot& image)
{
    // The id, the pixels and the mask are left out on purpose, so a repeated announcement of the
    // current image can renew the description without losing what was fetched.
    image.name = info.documentName;
    image.imageRect = info.documentArea;
    image.layerRect = info.layerArea;
    image.selectionRect = info.selectionBounds;
    image.organisation =
        PixelOrganization(static_cast<ColorSpace>(info.colorSpace), info.colorChannels, info.hasAlpha);
    image.bytesPerChannel = info.bytesPerChannel;
    image.hasSelection = info.hasSelection;
    image.hostMask = info.maskPresent;
}

/// No description: empty areas and no layout.
void ForgetDescription(HostImageSnapshot& image)
{
    DescribeImage(RemoteImageInfo(), image);
    // Set after DescribeImage, which has just built a layout from the default description's
    // numbers.
    image.organisation = PixelOrganization(ColorSpace::None, 0, false);
}

} // namespace

// Copies the fields out of the wire message, so the result stays valid after the message is gone.
// Nothing is judged here; Refusal does that, and OnSendOneImage asks it before the description is
// stored or any buffer is sized from it.
RemoteImageInfo RemoteImageInfo::FromMessage(msgSendOneImage const& message)
{
    RemoteImageInfo info;
    info.imageId = message.imageId;
    info.bytesPerChannel = message.bytesPerChannel;
    info.maskPresent = message.hasMask != 0;
    info.hasSelection = message.hasSelection != 0;
    std::u16string const name = ReadMessageText(message.documentName, sizeof message.documentName);
    info.documentName = QString::fromUtf16(name.data(), static_cast<int>(name.size()));
    info.layerArea = RectFromWire<IntRect>(message.layerArea);
    info.documentArea = RectFromWire<IntRect>(message.documentArea);
    info.selectionBounds = RectFromWire<IntRect>(message.selectionBounds);
    info.colorSpace = message.colorSpace;
    info.colorChannels = message.colorChannels;
    info.hasAlpha = message.hasAlpha != 0;
    return info;
}

// Fills only the hooks that need nothing but Qt and the preferences. The others, such as
// applySetting, pruneForMode and newLayerDescription, stay empty, which is why the code tests a
// hook before it calls it.
RemoteHostAdapter::Services RemoteHostAdapter::DefaultServices()
{
    Services services;
    services.now = [] { return Clock::now(); };
    services.criticalBox = [](QString const& text)
    { QMessageBox::critical(QApplication::activeWindow(), GetProductName(), text, QMessageBox::Ok); };
    services.quit = [] { QCoreApplication::quit(); };
    services.outputOnNewLayer = [] { return Preferences().Read(preferences::outputOnNewLayer); };
    return services;
}

// The session text is the suffix of the shared buffers' names, which keeps the buffers of one
// session apart from those of another. The poll timer is started only after the handlers are
// registered, so the first request already finds its handler.
RemoteHostAdapter::RemoteHostAdapter(QString const& session, int pluginProcessId, Services services)
    : ClientProxy(session.toUtf8().toStdString(), pluginProcessId), services_(std::move(services)),
      session_(session), pluginProcessId_(pluginProcessId)
{
    std::string const suffix = session.toUtf8().toStdString();
    outputBuffer_ = std::make_unique<IPCMemoryBuffer>("OutData", suffix, kOutputBufferBytes, true);
    // CCOutBuffer carries pixels out of this process to be corrected, and CCInBuffer brings
    // corrected pixels back. The member names take the view of the conversion instead: its input
    // and its output.
    colourInputBuffer_ = std::make_unique<IPCMemoryBuffer>("CCOutBuffer", suffix, kColourBufferBytes, true);
    colourOutputBuffer_ = std::make_unique<IPCMemoryBuffer>("CCInBuffer", suffix, kColourBufferBytes, true);

    // Wraps a member function so that it can be registered under a selector. The wrapper holds
    // this, so the handlers may run only while the adapter lives.
    auto on = [this](int selector, void (RemoteHostAdapter::*handler)(msgBase*))
    { mapSelectorToFunction(selector, [this, handler](msgBase* message) { (this->*handler)(message); }); };
    on(msgBase::kSendEnvironment, &RemoteHostAdapter::OnSendEnvironment);
    on(msgBase::kShowUI, &RemoteHostAdapter::OnShowUI);
    on(msgBase::kHideUI, &RemoteHostAdapter::OnHideUI);
    on(msgBase::kBringToFront, &RemoteHostAdapter::OnBringToFront);
    on(msgBase::kQuit, &RemoteHostAdapter::OnQuit);
    on(msgBase::kDetaching, &RemoteHostAdapter::OnDetaching);
    on(msgBase::kSendOneImage, &RemoteHostAdapter::OnSendOneImage);
    on(msgBase::kSendOneImageAgain, &RemoteHostAdapter::OnSendOneImageAttached);
    on(msgBase::kRenderAll, &RemoteHostAdapter::OnRenderAll);
    on(msgBase::kApplyingInNewLayer, &RemoteHostAdapter::OnApplyingInNewLayer);
    on(msgBase::kSetParameters, &RemoteHostAdapter::OnSetParameters);
    on(msgBase::kGetParameters, &RemoteHostAdapter::OnGetParameters);
    on(msgBase::kGetParametersSize, &RemoteHostAdapter::OnGetParametersSize);
    on(msgBase::kGetNewLayerParameters, &RemoteHostAdapter::OnGetNewLayerParameters);
    on(msgBase::kWriteOutputPixelsResponse, &RemoteHostAdapter::OnWriteOutputPixelsResponse);
    on(msgBase::kProgressAndAbort, &RemoteHostAdapter::OnProgressAndAbort);
    // Once the user has decided, the plug-in asks for the parameters before it serves anything of
    // this process again; a call of the window still waiting then must not stop those answers. Only
    // handlers that answer or note without calling the plug-in or touching the window run inside
    // such a wait; the others wait for the poll, in order.
    setServedWhileAwaitingReply({msgBase::kPing, msgBase::kSendEnvironment, msgBase::kSendOneImageAgain,
                                 msgBase::kGetParameters, msgBase::kGetParametersSize,
                                 msgBase::kGetNewLayerParameters, msgBase::kApplyingInNewLayer,
                                 msgBase::kWriteOutputPixelsResponse, msgBase::kProgressAndAbort});

    connect(&pyramid_, &ImagePyramid::PyramidCompleted, this, &RemoteHostAdapter::PyramidCompleted);
    connect(&pollTimer_, &QTimer::timeout, this, &RemoteHostAdapter::processClientMessage);
    pollTimer_.start(kWaitingPollMs);
    // The silence allowed to the plug-in counts from here; otherwise the first poll would measure
    // it from an unset time.
    lastContact_ = Now();
    Republish(ForgetDescription);
}

RemoteHostAdapter::~RemoteHostAdapter()
{
    // No poll may start a handler while the members are being taken down.
    pollTimer_.stop();
    DestroyImagePyramid();
}

// All deadlines and silence checks read the time here, so a replaced clock in the services moves
// them together. WriteOutputPixels measures its wait with the real clock instead.
RemoteHostAdapter::Clock::time_point RemoteHostAdapter::Now() const
{
    return services_.now ? services_.now() : Clock::now();
}

void RemoteHostAdapter::ServedWhileAwaitingReply()
{
    // As the poll does for a served request that is no detach.
    lastContact_ = Now();
    exitDeadline_.reset();
}

// Runs at each tick of the poll timer: serves at most one request, then decides whether the
// session goes on. A served request counts as contact and ends the tick. Without one, an expired
// detach deadline quits normally, and a silence longer than kSilenceMs ends the session, but only
// if the plug-in's process has gone.
void RemoteHostAdapter::processClientMessage()
{
    // Noted before serving, because the request served below may itself be the detach that sets
    // the deadline.
    bool const hadDeadline = exitDeadline_.has_value();
    bool served = false;
    bool damaged = false;
    try
    {
        served = CheckAndServeOneRequest(0);
    }
    catch (MessageQueueDamaged const& e)
    {
        // Not a request of the plug-in but the same failure at every poll until the link is made
        // anew: no contact, and no line per poll.
        damaged = true;
        if (NoteDamagedLink(e.what()))
        {
            EndBrokenSession();
            return;
        }
    }
    catch (std::exception const& e)
    {
        // A request was taken (or the link failed); either way the plug-in was there to send it.
        served = true;
        platform::WriteConsoleLine(std::string("Serving a request of the plug-in failed: ") + e.what());
    }
    catch (...)
    {
        served = true;
        platform::WriteConsoleLine("Serving a request of the plug-in failed.");
    }
    // A poll without the damage error ends the spell, even if it served nothing, so only an
    // unbroken run of failures can add up to kDamagedLinkMs.
    if (!damaged)
        damagedSince_.reset();
    if (served)
    {
        lastContact_ = Now();
        // Only the request that set the deadline (a detach) leaves one; any later one cancels it.
        if (hadDeadline || !exitDeadline_)
            exitDeadline_.reset();
        return;
    }
    if (exitDeadline_ && Now() >= *exitDeadline_)
    {
        // The normal quit, not an immediate exit: the queues, locks and buffers this process
        // owns (the plug-in's among them after the detach) are removed on the way out.
        exitDeadline_.reset();
        pollTimer_.stop();
        if (services_.quit)
            services_.quit();
        return;
    }
    if (Now() - lastContact_ <= std::chrono::milliseconds(kSilenceMs))
        return;
    // A plug-in that is quiet but still running is no broken session. Restarting the silence here
    // also means that its process is looked up once per kSilenceMs and not at each tick.
    if (isRemoteProcessRunning())
    {
        lastContact_ = Now();
        return;
    }
    EndBrokenSession();
}

// Reports a damaged link without a console line per poll, and tells whether it has lasted too
// long. The first failure is written at once. Later ones are counted and written together: if the
// fourth failure in a row is the first to come kDamageReportMs after the first, the line ends in
// "(3 more times)" and the count starts again at 0.
bool RemoteHostAdapter::NoteDamagedLink(std::string const& what)
{
    Clock::time_point const now = Now();
    std::string const line = "Serving a request of the plug-in failed: " + what;
    if (!damagedSince_)
    {
        damagedSince_ = now;
        lastDamageReport_ = now;
        unreportedDamage_ = 0;
        platform::WriteConsoleLine(line);
        return false;
    }
    ++unreportedDamage_;
    // Measured from the first failure of the spell, not from the last report, so the reports in
    // between do not put off the end.
    bool const ends = now - *damagedSince_ > std::chrono::milliseconds(kDamagedLinkMs);
    if (ends || now - lastDamageReport_ >= std::chrono::milliseconds(kDamageReportMs))
    {
        platform::WriteConsoleLine(line + " (" + std::to_string(unreportedDamage_) +
                                   (unreportedDamage_ == 1 ? " more time)" : " more times)"));
        lastDamageReport_ = now;
        unreportedDamage_ = 0;
    }
    if (ends)
        platform::WriteConsoleLine("The link to the plug-in has stayed damaged for " +
                                   std::to_string(kDamagedLinkMs / 1000) + " seconds; the session ends.");
    return ends;
}

// The timer is stopped before the box opens: a modal box runs its own event loop, in which further
// polls would find the same broken link and open box after box. Setting aborted_ first lets a
// render that is still running stop as well.
void RemoteHostAdapter::EndBrokenSession()
{
    pollTimer_.stop();
    aborted_ = true;
    if (services_.criticalBox)
        services_.criticalBox(tr("An unexpected error has occurred.  The filter will now exit."));
    if (services_.quit)
        services_.quit();
}

void RemoteHostAdapter::OnSendEnvironment(msgBase* message)
{
    // The stored bytes begin 4 bytes into the message. EnvironmentByte and EnvironmentColour take
    // offsets counted from the message's start and subtract the same 4, so offset 10 is bytes[6].
    // Changing one side means changing the others.
    std::array<unsigned char, 30> bytes{};
    std::memcpy(bytes.data(), reinterpret_cast<unsigned char const*>(message) + 4, bytes.size());
    environment_ = bytes;
}

// Fetches the current image and starts its reduced levels before the window is asked for, so the
// window opens with pixels to show. If the fetch failed or was cancelled, fetchCancelled_ is set
// and the window is not shown.
void RemoteHostAdapter::OnShowUI(msgBase*)
{
    // From here on the timer runs at the interval for an active session instead of the waiting one
    // from the constructor.
    hostActivity_ = true;
    pollTimer_.start(kActivePollMs);
    SelectImage(GetCurrentImageID(), true);
    if (!fetchCancelled_)
        emit showUI();
}

void RemoteHostAdapter::OnHideUI(msgBase*)
{
    emit hideUI();
}

void RemoteHostAdapter::OnBringToFront(msgBase*)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
    {
        // The window is found by its object name, as this class holds no pointer to it. Renaming
        // the object there would make this request do nothing.
        if (widget->objectName() == QLatin1String("FilterWindow"))
        {
            widget->raise();
            widget->activateWindow();
            return;
        }
    }
}

void RemoteHostAdapter::OnQuit(msgBase*)
{
    emit exitApplication();
}

// After the detach this process answers for the channel's resources, hence the change of ownership
// before the deadline is set. The message's result is a number of seconds: 30 lets the process
// quit 30 seconds from now unless another request arrives, while 0 or less sets no deadline and
// clears an earlier one.
void RemoteHostAdapter::OnDetaching(msgBase* message)
{
    if (ProxyChannel* channel = remoteChannel())
        channel->setOwnership(true);
    int32_t const seconds = As<msgDetaching>(message).result;
    if (seconds > 0)
        exitDeadline_ = Now() + std::chrono::seconds(seconds);
    else
        exitDeadline_.reset();
}

namespace
{

/// Sides and pixel count of a document the server takes on: far above any real layer, low enough
/// that every buffer over it has a size the platform can address.
constexpr int64_t kMaxSide = 1 << 20;
// 2 to the power of 30 is 1,073,741,824 pixels: an area of 40000 by 20000 (800 million) passes,
// one of 40000 by 30000 (1.2 billion) does not, although the sides of both are within kMaxSide.
constexpr int64_t kMaxPixels = int64_t(1) << 30;

// The subtraction is done in 64 bits, since the distance between two extreme 32-bit edges does not
// fit in 32. The sides are tested before the product, which then stays at or below 2 to the power
// of 40. A side of 0 is allowed, so an image without a selection can send an empty rectangle.
bool PlausibleArea(IntRect const& r)
{
    int64_t const w = int64_t(r.x1) - r.x0;
    int64_t const h = int64_t(r.y1) - r.y0;
    return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

} // namespace

// An empty text means that the image can be taken on. The areas and the depth later size the
// buffers for the layer and the mask, so a value let through here reaches those allocations.
std::string RemoteImageInfo::Refusal() const
{
    if (bytesPerChannel != 1 && bytesPerChannel != 2)
        return "its depth is not 1 or 2 bytes";
    // Alpha counts towards the limit: four colour channels with alpha make 5 and pass, five with
    // alpha make 6 and are refused.
    int const channels = colorChannels + (hasAlpha ? 1 : 0);
    if (colorChannels < 1 || channels > 5)
        return "its channels are not 1 to 5";
    if (!PlausibleArea(layerArea) || !PlausibleArea(documentArea) || !PlausibleArea(selectionBounds))
        return "an area is inverted or too large";
    return {};
}

// A refused image enters none of the maps, so SelectImage does not find it and it cannot become
// current. An accepted one starts with empty parameters and the standard seed, also when it is
// announced a second time.
void RemoteHostAdapter::OnSendOneImage(msgBase* message)
{
    RemoteImageInfo const info = RemoteImageInfo::FromMessage(As<msgSendOneImage>(message));
    std::string const refusal = info.Refusal();
    if (!refusal.empty())
    {
        platform::WriteConsoleLine("The plug-in's image " + std::to_string(info.imageId) +
                                   " is refused: " + refusal + ".");
        return;
    }
    images_.insert(info.imageId, info);
    // This entry has to exist before SelectImage is called below, which looks the id up in
    // parameters_ and turns down an unknown one.
    parameters_.insert(info.imageId, QMap<int, QVariant>());
    seeds_.insert(info.imageId, kSeed);
    // The current image announced again: its new description, with what has been fetched of it.
    if (info.imageId == GetCurrentImageID())
        Republish([&](HostImageSnapshot& image) { DescribeImage(info, image); });
    // Without preparation: no pixels are asked for here. They are fetched when the window is shown
    // or when a read on the adapter's thread needs them.
    SelectImage(info.imageId, false);
    emit FilesAdded(QList<int>{info.imageId});
}

void RemoteHostAdapter::OnSendOneImageAttached(msgBase*) {}

void RemoteHostAdapter::OnRenderAll(msgBase*)
{
    pollTimer_.start(kActivePollMs);
    emit RenderFiles(GetImageIDs());
    hostActivity_ = true;
}

void RemoteHostAdapter::OnApplyingInNewLayer(msgBase* message)
{
    applyingInNewLayer_ = As<msgApplyingInNewLayer>(message).newLayer != 0;
}

// Takes the parameters for the current image from a shared buffer that the plug-in has filled and
// named in the message. The reply is sent after a caught failure too, with result 1, so that the
// plug-in is not left waiting for it.
void RemoteHostAdapter::OnSetParameters(msgBase* message)
{
    msgSetParametersResponse reply;
    try
    {
        IPCMemoryBuffer buffer(false);
        buffer.OpenExisting(ReadMessageName(As<msgSetParameters>(message).fileName));
        auto const* data = static_cast<char const*>(buffer.GetAddress());
        // Copied out first, so that unflattening works on memory of this process.
        std::vector<char> const block(data, data + buffer.GetSize());
        SetImageParameters(GetCurrentImageID(), UnflattenParameters(block));
        // The hook gets the parameters as they were stored, read back from the map, not as they
        // arrived.
        if (services_.applySetting)
            services_.applySetting(GetImageParameters(GetCurrentImageID()));
        reply.result = 0;
    }
    catch (std::exception const& e)
    {
        platform::WriteConsoleLine(std::string("Receiving the parameters failed: ") + e.what());
        reply.result = 1;
    }
    sendResponse(&reply.base, sizeof reply);
}

// Builds the block for both OnGetParametersSize and OnGetParameters. With one function behind
// both, the size that the plug-in allocates for and the bytes it then receives agree as long as
// nothing changes in between.
std::vector<char> RemoteHostAdapter::OutgoingParameterBlock()
{
    QMap<int, QVariant> map = GetImageParameters(GetCurrentImageID());
    if (services_.pruneForMode)
        map = services_.pruneForMode(map);
    // Added after the pruning, so that a mode's filter cannot remove it. Without a service the
    // value is 1.
    map.insert(kCreateNewLayerKey, services_.outputOnNewLayer ? services_.outputOnNewLayer() : 1);
    return FlattenParameters(map);
}

void RemoteHostAdapter::OnGetParameters(msgBase* message)
{
    msgGetParametersResponse reply;
    try
    {
        IPCMemoryBuffer buffer(false);
        buffer.OpenExisting(ReadMessageName(As<msgGetParameters>(message).fileName));
        std::vector<char> const block = OutgoingParameterBlock();
        // The size is compared before anything is written, so a buffer that is too small stays
        // untouched and the plug-in gets result 1.
        if (block.size() > static_cast<std::size_t>(buffer.GetSize()))
        {
            // Sized by the plug-in from an earlier answer: a block that has grown since would run past
            // its buffer, and a cut block would lose parameters.
            platform::WriteConsoleLine("The plug-in's parameter buffer is too small for the parameters.");
            reply.result = 1;
        }
        else
        {
            std::memcpy(buffer.GetAddress(), block.data(), block.size());
            reply.result = 0;
        }
    }
    catch (std::exception const& e)
    {
        platform::WriteConsoleLine(std::string("Handing out the parameters failed: ") + e.what());
        reply.result = 1;
    }
    sendResponse(&reply.base, sizeof reply);
}

void RemoteHostAdapter::OnGetParametersSize(msgBase*)
{
    msgGetParametersSizeResponse reply;
    reply.result = static_cast<int32_t>(OutgoingParameterBlock().size());
    sendResponse(&reply.base, sizeof reply);
}

// Tells the plug-in how to label a new layer. The mode is sent as three flags: mode 3 gives
// modeIsNot2 = 1, modeIs3 = 1 and modeIs4 = 0, while mode 2 gives 0 in all three. Without a
// description only modeIsNot2 is set.
void RemoteHostAdapter::OnGetNewLayerParameters(msgBase*)
{
    msgGetNewLayerParametersResponse reply;
    if (services_.newLayerDescription)
    {
        NewLayerDescription const d = services_.newLayerDescription();
        reply.modeIsNot2 = d.mode != 2 ? 1 : 0;
        reply.modeIs3 = d.mode == 3 ? 1 : 0;
        reply.modeIs4 = d.mode == 4 ? 1 : 0;
        WriteUtf8(reply.filterName, sizeof reply.filterName, d.filterName);
        WriteUtf8(reply.productId, sizeof reply.productId, d.productIdentifier);
        // The limit counts UTF-16 units, the same units as the 64 passed to WriteMessageText.
        QString const title = d.settingTitle.left(64);
        WriteMessageText(reply.title, sizeof reply.title,
                         std::u16string(reinterpret_cast<char16_t const*>(title.utf16()),
                                        static_cast<std::size_t>(title.size())),
                         64);
    }
    else
    {
        reply.modeIsNot2 = 1;
    }
    sendResponse(&reply.base, sizeof reply);
}

// The plug-in's answer to the last block of output. The error is stored before aborted_ is set,
// because WriteOutputPixels uses it to tell a cancel from a real failure. The in-flight mark is
// cleared on an error too; otherwise the wait in WriteOutputPixels would run into its time limit.
void RemoteHostAdapter::OnWriteOutputPixelsResponse(msgBase* message)
{
    int32_t const result = As<msgWriteOutputPixelsResponse>(message).result;
    if (result != 0)
    {
        acknowledgementError_ = result;
        aborted_ = true;
    }
    writeInFlight_ = false;
}

void RemoteHostAdapter::OnProgressAndAbort(msgBase*)
{
    aborted_ = true;
}

// Asks the plug-in whether the user has cancelled. The answer is not this call's reply: it comes
// as a kProgressAndAbort message that sets aborted_ in OnProgressAndAbort when it is served, so a
// cancel may show only at a later call. Once set, the flag is returned without asking again.
bool RemoteHostAdapter::IsAborted()
{
    if (aborted_)
        return true;
    msgProgressAndAbort query;
    // A progress of -1 lies outside the 0 to 1000 that SetProgress sends for fractions from 0 to
    // 1, which tells this query from a report.
    query.progress = -1;
    query.total = 1000;
    postMessage(query);
    return aborted_;
}

void RemoteHostAdapter::SetProgress(QString const&, double fraction)
{
    if (aborted_)
        return;
    msgProgressAndAbort progress;
    // Thousandths, cut and not rounded: 0.5 is sent as 500 and 0.9999 as 999, so 1000 is reached
    // only at the end.
    progress.progress = static_cast<int32_t>(fraction * 1000.0);
    progress.total = 1000;
    postMessage(progress);
}

void RemoteHostAdapter::onOK()
{
    sendMessage(msgOnOK());
}

void RemoteHostAdapter::onCancel()
{
    sendMessage(msgOnCancel());
}

void RemoteHostAdapter::onFinishedRendering(int ImageID, int result)
{
    msgFinishedRenderingImage message;
    message.imageId = ImageID;
    message.result = result;
    sendMessage(message);
}

// Starts the reduced levels anew from the held 8-bit source. The old levels are dropped first,
// both in the pyramid and in the published list, so no read is answered from them while the new
// ones are made. Completion is reported later through PyramidCompleted.
void RemoteHostAdapter::BuildImagePyramid()
{
    pyramid_.Reset();
    finishedLevels_.Clear();
    // Without the 8-bit source (no image, or a fetch that failed) the preview reads scale the held
    // copy directly, and there is nothing to reduce.
    std::shared_ptr<JzImageBuffer const> const source = image_.Get()->bytePixels;
    if (!source)
        return;
    try
    {
        PixelOrganization organisation = GetPixelOrganization(nullptr);
        // The channel count comes from the buffer itself, as it decides how far apart the pixels
        // of the view lie.
        organisation.totalChannels = source->channels;
        // A view that keeps the 8-bit source alive for as long as a level job holds it.
        std::shared_ptr<Image<unsigned char>> const image(
            new Image<unsigned char>(organisation, source->bounds, source->data, source->rowBytes),
            [source](Image<unsigned char>* view) { delete view; });
        std::shared_ptr<Image<unsigned char>> mask;
        if (HasHostMask())
        {
            mask = std::make_shared<Image<unsigned char>>(PixelOrganization(ColorSpace::None, 1, false),
                                                          GetSelectionRect());
            // Turned into an exception, so that a failed mask and a failed build end in the one
            // handler below. Reducing without the mask would give levels that ignore it.
            JzResult(ReadMaskPixels(mask->bounds(), mask->buffer)).ThrowIfNotSucceeded();
        }
        JzResult(pyramid_.Build(image, mask)).ThrowIfNotSucceeded();
    }
    catch (std::exception const& e)
    {
        platform::WriteConsoleLine(std::string("The preview's reduced images were not built: ") + e.what());
        // Drops whatever was begun; the preview then reads directly, slower but complete.
        pyramid_.Reset();
    }
}

void RemoteHostAdapter::DestroyImagePyramid()
{
    pyramid_.Reset();
    finishedLevels_.Clear();
}

void RemoteHostAdapter::PyramidCompleted()
{
    // The current id is the right one for these levels, because SelectImage resets the pyramid
    // whenever another image becomes current.
    finishedLevels_.Publish(pyramid_, image_.Get()->id);
    emit ImagePyramidDone();
}

// Ends the preview's work before the plug-in hears of the cancel. ReadPixelsFromHost runs this
// through the event loop and not directly.
void RemoteHostAdapter::requestCancel()
{
    DestroyImagePyramid();
    onCancel();
}

// Changes the snapshot by copying, editing and publishing, so a reader that already holds the old
// one sees neither half a change nor its pixels disappear. The copy shares the pixel buffers and
// does not duplicate them. No lock spans the steps: two threads doing this at once would lose one
// of the changes, so changes belong on one thread.
void RemoteHostAdapter::Republish(std::function<void(HostImageSnapshot&)> const& change)
{
    auto next = std::make_shared<HostImageSnapshot>(*image_.Get());
    change(*next);
    image_.Publish(std::move(next));
}

// The adapter's own thread is the one its timer and handlers run on. Reads use this to decide
// whether they may ask the plug-in or must make do with what has arrived.
bool RemoteHostAdapter::OnOwnThread() const
{
    return QThread::currentThread() == thread();
}

// False as long as no environment has been received, the same as for a byte of 0.
bool RemoteHostAdapter::EnvironmentByte(int offset) const
{
    return environment_ && (*environment_)[static_cast<std::size_t>(offset - 4)] != 0;
}

// The caller must have checked that an environment is there. The largest use, offset 26 with index
// 3, starts at byte 22 + 6 = 28 and ends at byte 29, the last of the 30 stored. The value is
// copied out because the bytes have no alignment for a 16-bit read.
uint16_t RemoteHostAdapter::EnvironmentColour(int offset, int index) const
{
    uint16_t value = 0;
    std::memcpy(&value, environment_->data() + (offset - 4) + index * 2, sizeof value);
    return value;
}

int RemoteHostAdapter::GetBytesPerChannel()
{
    return image_.Get()->bytesPerChannel;
}

IntRect RemoteHostAdapter::GetImageRect()
{
    return image_.Get()->imageRect;
}

QString RemoteHostAdapter::GetCurrentImageName()
{
    return image_.Get()->name;
}

IntRect RemoteHostAdapter::GetLayerRect()
{
    return image_.Get()->layerRect;
}

IntRect RemoteHostAdapter::GetSelectionRect()
{
    return image_.Get()->selectionRect;
}

bool RemoteHostAdapter::HasHostMask()
{
    return image_.Get()->hostMask;
}

bool RemoteHostAdapter::HasSelection()
{
    return image_.Get()->hasSelection;
}

// The buffer passed in plays no part: the answer is the layout announced for the current image.
PixelOrganization RemoteHostAdapter::GetPixelOrganization(std::shared_ptr<JzImageBuffer> const&)
{
    return image_.Get()->organisation;
}

// Without an environment both outputs stay as the caller set them, so the caller should fill in
// defaults first. The same holds for GetBackgroundColor.
void RemoteHostAdapter::GetForegroundColor(int& space, unsigned short colour[4])
{
    if (!environment_)
        return;
    space = 0;
    for (int i = 0; i < 4; ++i)
        colour[i] = EnvironmentColour(26, i);
}

void RemoteHostAdapter::GetBackgroundColor(int& space, unsigned short colour[4])
{
    if (!environment_)
        return;
    space = 0;
    for (int i = 0; i < 4; ++i)
        colour[i] = EnvironmentColour(18, i);
}

// Makes an announced image current and, if prepare is set, fetches its pixels and starts its
// levels. Selecting the current image again keeps its snapshot and pixels, but with prepare its
// levels are rebuilt. An id that was not announced changes nothing and gives false.
bool RemoteHostAdapter::SelectImage(int imageID, bool prepare)
{
    if (!parameters_.contains(imageID))
        return false;
    if (imageID != GetCurrentImageID())
    {
        // A fresh snapshot, not a copy of the old one: pixels, 8-bit copy and mask belong to the
        // previous image and must not carry over.
        auto image = std::make_shared<HostImageSnapshot>();
        image->id = imageID;
        auto const info = images_.constFind(imageID);
        if (info != images_.constEnd())
            DescribeImage(*info, *image);
        image_.Publish(std::move(image));
        // Its levels are the other image's pixels: a preview read must not be served from them.
        DestroyImagePyramid();
        // A failed or cancelled fetch concerned the previous image only; the new one may be asked
        // for.
        fetchCancelled_ = false;
    }
    if (prepare)
    {
        PrepareByteSource();
        if (!fetchCancelled_)
            BuildImagePyramid();
    }
    return true;
}

// An id that was not announced, or was removed since, is passed over, so late parameters cannot
// bring back an entry that RemoveImages took out.
void RemoteHostAdapter::SetImageParameters(int imageID, QMap<int, QVariant> const& parameters)
{
    if (images_.contains(imageID))
        parameters_.insert(imageID, parameters);
}

QMap<int, QVariant> RemoteHostAdapter::GetImageParameters(int imageID)
{
    // An unknown id gives an empty map.
    return parameters_.value(imageID);
}

QString RemoteHostAdapter::GetImageName(int imageID)
{
    auto const found = images_.constFind(imageID);
    return found == images_.constEnd() ? QString() : found->documentName;
}

bool RemoteHostAdapter::ImageHasAlpha(int imageID)
{
    auto const found = images_.constFind(imageID);
    return found != images_.constEnd() && found->hasAlpha;
}

QString RemoteHostAdapter::GetHostName()
{
    return HostNameForProcess(pluginProcessId_);
}

// Works only if byte 10 of the environment is set; otherwise nothing is removed and no signal goes
// out. The signal lists the ids that were really held: for 3, 3 and 9 with only 3 known, it
// carries 3 once, since the second 3 is no longer found.
void RemoteHostAdapter::RemoveImages(QList<int> const& imageIDs)
{
    if (!EnvironmentByte(10))
        return;
    QList<int> removed;
    for (int id : imageIDs)
    {
        if (!images_.contains(id))
            continue;
        images_.remove(id);
        parameters_.remove(id);
        seeds_.remove(id);
        removed.append(id);
        // The current image stays current, but nothing describes it any more; readers keep the
        // pixels they hold.
        if (id == GetCurrentImageID())
            Republish(ForgetDescription);
    }
    emit FilesRemoved(removed);
}

namespace
{

/// An 8-bit copy of a 16-bit buffer, same bounds and channels.
std::shared_ptr<JzImageBuffer> ByteCopy(JzImageBuffer const& source, PixelOrganization organisation)
{
    auto copy = std::make_shared<JzImageBuffer>(source.bounds, 1, source.channels);
    // Given before the copy writes to the memory, because the advice helps with pages that have
    // not been touched yet.
    platform::AdviseHugePages(copy->data, static_cast<std::size_t>(copy->rowBytes) * copy->Height());
    // The layout must step by the channels the buffer really has, or the views would read pixels
    // at the wrong distance.
    organisation.totalChannels = source.channels;
    Image<unsigned short> const from(organisation, source.bounds,
                                     reinterpret_cast<unsigned short*>(source.data), source.rowBytes);
    Image<unsigned char> to(organisation, source.bounds, copy->data, copy->rowBytes);
    JzImageUtils::CopyRegionToByte(from, to);
    return copy;
}

/// Copies a block that the plug-in wrote into the shared buffer, its rows one target row length
/// apart from the buffer's start, to the block's place in the target.
void CopyBlockFromShared(IPCMemoryBuffer const& shared, IntRect const& block, JzImageBuffer& target)
{
    auto const* from = static_cast<unsigned char const*>(shared.GetAddress());
    // Only the block's own bytes are copied per row, while the source moves on by a full target
    // row. For a block 100 pixels wide at 3 bytes each in a target with rows of 3000 bytes, 300
    // bytes are copied and the next row starts 3000 further on.
    std::size_t const rowLength = static_cast<std::size_t>(block.Width()) * target.bytesPerPixel;
    for (int y = block.y0; y < block.y1; ++y, from += target.rowBytes)
        std::memcpy(target.PixelAddress(block.x0, y), from, rowLength);
}

} // namespace

// Fills the target block by block through one shared buffer. The plug-in writes each block at the
// buffer's start, and it is copied out before the next is requested. Returns 0 on success or for
// an empty target, 1 if the user cancelled, -108 when memory does not suffice and -1 for any other
// failure; after a failure the target may be partly filled.
int RemoteHostAdapter::ReadPixelsFromHost(JzImageBuffer& target, int step)
{
    std::vector<IntRect> const blocks = target.bounds.DivideIntoBlocks(kBlockEdge);
    if (blocks.empty())
        return 0;
    // Room for kBlockEdge rows of full target length, since even a narrow block is laid out with
    // the target's row distance. The buffer's size is a 32-bit number, so a larger product is
    // reported as lack of memory.
    int64_t const bytes = static_cast<int64_t>(target.rowBytes) * kBlockEdge;
    if (bytes > INT32_MAX)
        return -108;
    try
    {
        IPCMemoryBuffer shared("In", session_.toUtf8().toStdString(), static_cast<int32_t>(bytes), true);
        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            IntRect const& block = blocks[i];
            msgReadScaledInputPixels request;
            request.area = RectToWire(block);
            request.step = step;
            // Set for the first block only: the buffer is created once per call, and the later
            // blocks come through the same one.
            request.remap = i == 0 ? 1 : 0;
            request.bytesPerRow = target.rowBytes;
            request.bytesPerChannel = target.bytesPerChannel;
            request.channelsPerPixel = target.channels;
            WriteMessageName(request.fileName, shared.GetFileName());
            int32_t const result = callRemoteFunction(request, kReplyRoundMs, true)->result;
            if (result == kHostUserCancelled)
            {
                // Put off until control is back in the event loop. The call happens in the middle
                // of a fetch, whose callers still have to see the result 1 before the levels are
                // dropped and the plug-in is told.
                QTimer::singleShot(0, this, &RemoteHostAdapter::requestCancel);
                return 1;
            }
            if (result != kHostSuccess)
                return -1;
            CopyBlockFromShared(shared, block, target);
        }
    }
    catch (std::bad_alloc const&)
    {
        return -108;
    }
    catch (std::exception const& e)
    {
        platform::WriteConsoleLine(std::string("Reading pixels from the host failed: ") + e.what());
        return -1;
    }
    return 0;
}

// Fetches the current layer in full once and keeps it in the snapshot. It reports nothing itself:
// callers look at the snapshot's pixels or at fetchCancelled_ afterwards.
void RemoteHostAdapter::FetchSourcePixels()
{
    // A fetch that failed or was cancelled stays so until another image becomes current: the host
    // is not asked again behind the user's back, and reads fail instead of serving part of a layer.
    std::shared_ptr<HostImageSnapshot const> const image = image_.Get();
    if (image->pixels || fetchCancelled_ || image->id == -1)
        return;
    std::shared_ptr<JzImageBuffer> source;
    try
    {
        source = std::make_shared<JzImageBuffer>(image->layerRect, image->bytesPerChannel,
                                                 image->organisation.totalChannels);
        // A whole layer is touched once, page by page, as its blocks arrive: in large pages the
        // first touch costs a fraction.
        platform::AdviseHugePages(source->data,
                                  static_cast<std::size_t>(source->rowBytes) * source->Height());
    }
    catch (std::exception const&)
    {
        fetchCancelled_ = true;
        return;
    }
    // Readers on other threads see the layer only once every block has arrived.
    if (ReadPixelsFromHost(*source, 1) != 0)
    {
        fetchCancelled_ = true;
        return;
    }
    // Compared with the id from before the fetch, so that pixels are not attached to another image
    // that has become current meanwhile.
    if (image_.Get()->id != image->id)
        return;
    Republish(
        [&](HostImageSnapshot& next)
        {
            // An 8-bit layer serves as its own 8-bit source, sharing the one buffer. For a deeper
            // one PrepareByteSource makes the copy.
            next.pixels = source;
            if (source->bytesPerChannel == 1)
                next.bytePixels = source;
        });
}

// Ensures that an 8-bit version of the layer is held if one can be made. Does nothing when it
// already exists or when no pixels arrived.
void RemoteHostAdapter::PrepareByteSource()
{
    FetchSourcePixels();
    std::shared_ptr<HostImageSnapshot const> const image = image_.Get();
    if (image->bytePixels || !image->pixels || image->pixels->bytesPerChannel != 2)
        return;
    try
    {
        std::shared_ptr<JzImageBuffer const> const bytes = ByteCopy(*image->pixels, image->organisation);
        Republish([&](HostImageSnapshot& next) { next.bytePixels = bytes; });
    }
    catch (std::exception const&)
    {
        // Without the 8-bit copy, 8-bit reads convert what they need.
    }
}

// Gives the layer at the depth asked for, or null. A 16-bit layer can answer for 16 and, through
// the narrowed copy, for 8 bits; an 8-bit layer answers for 8 only and is not widened. It may ask
// the plug-in, so it belongs on the adapter's own thread.
std::shared_ptr<JzImageBuffer const> RemoteHostAdapter::HeldSource(int bytesPerChannel)
{
    FetchSourcePixels();
    std::shared_ptr<HostImageSnapshot const> image = image_.Get();
    if (!image->pixels)
        return nullptr;
    if (bytesPerChannel == image->pixels->bytesPerChannel)
        return image->pixels;
    if (bytesPerChannel != 1)
        return nullptr;
    PrepareByteSource();
    // Read from the snapshot anew, as PrepareByteSource has published another one since the
    // pointer above was taken.
    return image_.Get()->bytePixels;
}

int RemoteHostAdapter::ReadSourcePixels(JzImageBuffer& target)
{
    std::shared_ptr<JzImageBuffer const> const chosen = HeldSource(target.bytesPerChannel);
    if (!chosen)
        return -1;
    // The target is the held copy itself, so copying from it would change nothing; its pixels are
    // fetched from the host again.
    if (&target == image_.Get()->pixels.get())
        return ReadPixelsFromHost(target, 1);
    if (target.bytesPerPixel != chosen->bytesPerPixel)
        return -1;
    target.CopyFrom(target.bounds, *chosen);
    return 0;
}

// Fetches the selection mask once per image and keeps it in the snapshot at the image's own depth.
// Unlike a failed layer fetch, a failure is not remembered, so the next read asks again.
int RemoteHostAdapter::FetchMaskPixels()
{
    std::shared_ptr<HostImageSnapshot const> const image = image_.Get();
    if (image->mask)
        return 0;
    if (image->id == -1)
        return -1;
    try
    {
        auto mask = std::make_shared<JzImageBuffer>(image->selectionRect, image->bytesPerChannel, 1);
        std::vector<IntRect> const blocks = mask->bounds.DivideIntoBlocks(kBlockEdge);
        int64_t const bytes = static_cast<int64_t>(mask->rowBytes) * kBlockEdge;
        if (bytes > INT32_MAX)
            return -1;
        IPCMemoryBuffer shared("MaskBuffer", session_.toUtf8().toStdString(), static_cast<int32_t>(bytes),
                               true);
        for (std::size_t i = 0; i < blocks.size(); ++i)
        {
            IntRect const& block = blocks[i];
            msgReadScaledMaskPixels request;
            request.area = RectToWire(block);
            request.remap = i == 0 ? 1 : 0;
            request.bytesPerRow = mask->rowBytes;
            request.bytesPerChannel = mask->bytesPerChannel;
            request.channelsPerPixel = 1;
            WriteMessageName(request.fileName, shared.GetFileName());
            auto const reply = callRemoteFunction(request, kReplyRoundMs, true);
            // A host error is no "fully selected": the fetch fails, and with it the render.
            if (reply->result != kHostSuccess)
                return -1;
            // The plug-in wrote nothing, which stands for a fully selected area. The whole mask is
            // filled, blocks already copied included, and no further block is requested. Full
            // selection is 255 at 8 bits and 32768, not 65535, at 16 bits.
            if (!reply->written)
            {
                for (int y = mask->bounds.y0; y < mask->bounds.y1; ++y)
                {
                    unsigned char* row = mask->PixelAddress(mask->bounds.x0, y);
                    if (mask->bytesPerChannel == 1)
                        std::memset(row, 255, static_cast<std::size_t>(mask->Width()));
                    else if (mask->bytesPerChannel == 2)
                        std::fill_n(reinterpret_cast<uint16_t*>(row), mask->Width(), uint16_t(32768));
                }
                break;
            }
            CopyBlockFromShared(shared, block, *mask);
        }
        if (image_.Get()->id == image->id)
            Republish([&](HostImageSnapshot& next) { next.mask = mask; });
        return 0;
    }
    catch (std::exception const& e)
    {
        platform::WriteConsoleLine(std::string("Reading the mask from the host failed: ") + e.what());
        return -1;
    }
}

// Copies the held mask if the pixel sizes agree, or narrows a 16-bit mask into an 8-bit target of
// one channel. Any other pairing gives -1 and leaves the target as it was.
int RemoteHostAdapter::ReadMaskPixels(IntRect const& rect, JzImageBuffer& target)
{
    if (FetchMaskPixels() != 0)
        return -1;
    std::shared_ptr<JzImageBuffer const> const mask = image_.Get()->mask;
    if (!mask)
        return -1;
    if (target.bytesPerPixel == mask->bytesPerPixel)
    {
        target.CopyFrom(rect, *mask);
        return 0;
    }
    if (mask->bytesPerChannel == 2 && target.bytesPerChannel == 1 && target.channels == 1)
    {
        PixelOrganization const single;
        Image<unsigned short> const from(single, mask->bounds, reinterpret_cast<unsigned short*>(mask->data),
                                         mask->rowBytes);
        Image<unsigned char> to(single, target.bounds, target.data, target.rowBytes);
        JzImageUtils::CopyRegionToByte(from, to, target.bounds);
        return 0;
    }
    return -1;
}

// On the adapter's thread missing pixels are fetched first and a failure ends the read. On another
// thread the result depends on the snapshot as it stands.
int RemoteHostAdapter::ReadScaledSourcePixels(JzImageBuffer& target, Vector2<int> const& scaledSize)
{
    // Only the main thread asks the plug-in; elsewhere what has arrived serves.
    if (OnOwnThread() && !HeldSource(target.bytesPerChannel))
        return -1;
    return ReadSnapshotPixels(*image_.Get(), target, scaledSize, platform::UsableProcessorCount());
}

int RemoteHostAdapter::ReadScaledSourcePixelsOfImage(int imageID, JzImageBuffer& target,
                                                     Vector2<int> const& scaledSize)
{
    // Taken once and used for both the id check and the pixels, so that a change of image in
    // between cannot pair this id with another image's pixels.
    std::shared_ptr<HostImageSnapshot const> const image = image_.Get();
    if (imageID == -1 || image->id != imageID)
        return kImageUnavailable;
    // The levels hold this image's pixels only once they have all arrived.
    return finishedLevels_.ReadScaled(imageID, target, scaledSize, platform::UsableProcessorCount(),
                                      [&]
                                      {
                                          // Reached when no published level serves. The adapter's
                                          // thread may still fetch the layer, while a render
                                          // thread answers kImageUnavailable until the pixels are
                                          // there.
                                          if (OnOwnThread())
                                              return ReadScaledSourcePixels(target, scaledSize);
                                          if (!image->pixels)
                                              return kImageUnavailable;
                                          return ReadSnapshotPixels(*image, target, scaledSize,
                                                                    platform::UsableProcessorCount());
                                      });
}

// The preview's read. It asks the live pyramid and not finishedLevels_, which
// ReadScaledSourcePixelsOfImage uses for reads off this thread.
int RemoteHostAdapter::ReadScaledSourcePixelsCached(Image<unsigned char>& target,
                                                    Vector2<int> const& scaledSize, bool usePyramid)
{
    return ReadScaledFromPyramid(pyramid_, target, scaledSize, usePyramid,
                                 [&] { return ReadScaledSourcePixels(target.buffer, scaledSize); });
}

int RemoteHostAdapter::ReadScaledMaskPixels(Image<unsigned char>& mask, Vector2<int> const& scaledSize)
{
    IntRect const bounds = mask.bounds();
    if (bounds.IsEmpty())
        return 0;
    IntRect const scaled(0, 0, scaledSize.x, scaledSize.y);
    IntRect const layer = GetLayerRect();
    // Zero means not selected. Filled first, so that everything outside the scaled selection, and
    // the whole target on an early return, is defined.
    mask.Fill(static_cast<unsigned char>(0), bounds);
    if (FetchMaskPixels() != 0)
        return -1;
    std::shared_ptr<JzImageBuffer const> const held = image_.Get()->mask;
    if (!held)
        return -1;
    if (scaled.IsEmpty() || layer.IsEmpty())
        return 0;
    // Layer pixels per scaled pixel. For a layer of 4000 by 2000 shown at 400 by 200 both are 10,
    // and a selection from (1000, 500) to (3000, 1500) covers (100, 50) to (300, 150) of the
    // scaled image.
    double const sx = static_cast<double>(layer.Width()) / scaled.Width();
    double const sy = static_cast<double>(layer.Height()) / scaled.Height();
    IntRect covered = GetSelectionRect();
    covered.Divide(sx, sy);
    covered = covered.Intersection(scaled);
    if (covered.IsEmpty())
        return 0;
    try
    {
        PixelOrganization const single(ColorSpace::None, 1, false);
        Image<unsigned char> resampled(single, covered);
        std::shared_ptr<JzImageBuffer const> byteMask = held;
        // Narrowed before the resampling, which here takes 8-bit images on both sides. The held
        // mask itself stays at its own depth for full-size reads.
        if (held->bytesPerChannel == 2)
        {
            auto narrowed = std::make_shared<JzImageBuffer>(held->bounds, 1, 1);
            Image<unsigned short> const from(single, held->bounds,
                                             reinterpret_cast<unsigned short*>(held->data), held->rowBytes);
            Image<unsigned char> to(single, narrowed->bounds, narrowed->data, narrowed->rowBytes);
            JzImageUtils::CopyRegionToByte(from, to);
            byteMask = narrowed;
        }
        Image<unsigned char> const from(single, byteMask->bounds, byteMask->data, byteMask->rowBytes);
        // Layer and scaled rectangle are passed whole, though only the covered part is computed,
        // so the scale and phase match those of the full image and the mask lines up with the
        // picture.
        ResampleImage(resampled, from, layer, scaled, kResampleTent);
        // Only the part that lies in both the selection and the requested piece is copied; the
        // zeros around it stay.
        mask.buffer.CopyFrom(covered.Intersection(bounds), resampled.buffer);
        return 0;
    }
    catch (std::bad_alloc const&)
    {
        return -108;
    }
}

std::shared_ptr<JzImageBuffer> RemoteHostAdapter::GetMaskBuffer()
{
    // The result is not passed on: after a failed fetch the snapshot has no mask and the caller
    // gets null.
    FetchMaskPixels();
    // Handed out for reading: nothing writes a published mask.
    return std::const_pointer_cast<JzImageBuffer>(image_.Get()->mask);
}

// Hands one finished block to the plug-in through the single output buffer. The buffer may be
// written again only after the previous block is acknowledged, so the call first waits for that. A
// result of 0 means handed over, not accepted: an error of the host for this block shows at the
// next call, through acknowledgementError_.
int RemoteHostAdapter::WriteOutputPixels(JzImageBuffer const& pixels)
{
    if (aborted_)
    {
        // A cancel in the host stops the output quietly (the render learns it as an abort); any
        // other host error fails the render rather than passing for a cancel.
        int32_t const error = acknowledgementError_;
        if (error == 0 || error == kHostUserCancelled)
            return 0;
        return (error == kHostOutOfMemory || error == kHostFailureAsOutOfMemory) ? -108 : -1;
    }
    try
    {
        // Gives an acknowledgement or a cancel that has already arrived its turn even when no
        // block is in flight.
        CheckAndServeOneRequest(0);
        auto const start = Clock::now();
        while (writeInFlight_)
        {
            if (Clock::now() - start > std::chrono::milliseconds(acknowledgementTimeoutMs_))
                return -1;
            // Waits in steps of at most a second, so the total limit above is checked in between.
            // The request served may be some other one, hence the loop until the mark itself is
            // cleared.
            CheckAndServeOneRequest(std::min(1000, acknowledgementTimeoutMs_));
        }
        // The wait may have brought an abort. The second call goes straight into the branch at the
        // top, which turns it into the right result, and does not recurse further.
        if (aborted_)
            return WriteOutputPixels(pixels);
        int64_t const bytes = static_cast<int64_t>(pixels.Height()) * pixels.rowBytes;
        if (bytes > INT32_MAX)
            return -108;
        // Must come before the name is taken and the pixels are copied, as a larger block can
        // replace the buffer. The recreated flag tells the plug-in about it.
        bool const recreated = outputBuffer_->ResizeIfNeeded(static_cast<int>(bytes));
        PixelOrganization const organisation = GetPixelOrganization(nullptr);
        msgWriteOutputPixels message;
        message.area = RectToWire(pixels.bounds);
        message.bytesPerRow = pixels.rowBytes;
        message.bytesPerChannel = pixels.bytesPerChannel;
        message.channelsPerPixel = pixels.channels;
        message.colorSpace = static_cast<int32_t>(organisation.space);
        message.colorChannels = organisation.colorChannels;
        message.hasAlpha = organisation.hasAlpha ? 1 : 0;
        WriteMessageName(message.fileName, outputBuffer_->GetFileName());
        message.recreated = recreated ? 1 : 0;
        if (bytes > 0)
            std::memcpy(outputBuffer_->GetAddress(), pixels.data, static_cast<std::size_t>(bytes));
        // Marked before sending: if the acknowledgement were served during the send, marking
        // afterwards would undo it and the next call would wait for nothing.
        writeInFlight_ = true;
        sendMessage(message);
        return 0;
    }
    catch (std::bad_alloc const&)
    {
        return -108;
    }
    catch (std::exception const& e)
    {
        platform::WriteConsoleLine(std::string("Writing output pixels to the host failed: ") + e.what());
        return -1;
    }
}

namespace
{

QMap<QString, QString>& ColourCache()
{
    static QMap<QString, QString> cache;
    return cache;
}

// Writes the components as signed 16-bit numbers. 40000 becomes -25536, and the cast back to
// unsigned short in ConvertColor gives 40000 again, so the text loses nothing.
QString ColourText(unsigned short const colour[4])
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(static_cast<int16_t>(colour[0]))
        .arg(static_cast<int16_t>(colour[1]))
        .arg(static_cast<int16_t>(colour[2]))
        .arg(static_cast<int16_t>(colour[3]));
}

} // namespace

int RemoteHostAdapter::ColourCacheSize()
{
    return ColourCache().size();
}

// Converts one colour through the plug-in and remembers the answer. Equal spaces are copied
// without a request. The key for 4, 500, 0, 0 from space 1 to space 2 reads "1|4,500,0,0|2".
void RemoteHostAdapter::ConvertColor(int fromSpace, unsigned short const in[4], int toSpace,
                                     unsigned short out[4])
{
    if (fromSpace == toSpace)
    {
        std::copy(in, in + 4, out);
        return;
    }
    // Separators keep the spaces apart from the colour: run together, 4 then 500 and 4 then 0 of
    // different colours could make the same text.
    QString const key = QStringLiteral("%1|%2|%3").arg(fromSpace).arg(ColourText(in)).arg(toSpace);
    // Held across the remote call as well, so a second thread that wants the same colour waits and
    // then finds it cached instead of asking again.
    QMutexLocker lock(&colourLock_);
    QMap<QString, QString>& cache = ColourCache();
    auto const found = cache.constFind(key);
    if (found != cache.constEnd())
    {
        QStringList const parts = found->split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (parts.size() >= 4)
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<unsigned short>(parts[i].toInt());
        return;
    }
    msgConvertColor request;
    request.sourceColorSpace = static_cast<uint8_t>(fromSpace);
    std::copy(in, in + 4, request.color);
    request.targetColorSpace = static_cast<uint8_t>(toSpace);
    std::shared_ptr<msgConvertColor> reply;
    try
    {
        reply = callRemoteFunction(request, kReplyRoundMs, true);
    }
    catch (std::exception const& e)
    {
        // The window asks from its painting: the colour stays as it is rather than the error
        // leaving through the event loop. Nothing is cached.
        platform::WriteConsoleLine(std::string("Converting a colour failed: ") + e.what());
        std::copy(in, in + 4, out);
        return;
    }
    std::copy(reply->color, reply->color + 4, out);
    // Keeps the cache from growing without end: the insertion that finds more than 1000 entries
    // empties it first, and colours still in use are simply asked for again.
    if (cache.size() > 1000)
        cache.clear();
    cache.insert(key, ColourText(out));
}

// Replaces the image by one in the target's colour space, without alpha. Grey from RGB and RGB
// from grey are done here, the rest by the plug-in. Returns 0 when replaced, 1 when cancelled,
// -108 when memory is short and -1 otherwise; unless it returns 0, the caller keeps the old image.
int RemoteHostAdapter::ConvertByteImageColorSpace(std::shared_ptr<Image<unsigned char>>& image,
                                                  PixelOrganization const& target)
{
    if (!image)
        return -1;
    // This refers into the caller's image, which may be freed once the pointer is replaced. The
    // assignment to image therefore comes last on each path, after the final read of source.
    Image<unsigned char> const& source = *image;
    PixelOrganization organisation(target.space, target.colorChannels, false, target.straightAlpha != 0,
                                   target.alphaLast != 0);
    auto converted = std::make_shared<Image<unsigned char>>(organisation, source.bounds());
    IntRect const r = source.bounds();
    int const start = source.organization.ColorStart();
    if (target.space == ColorSpace::Gray && source.organization.space == ColorSpace::RGB)
    {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                unsigned char const* p = source.PixelAddress(x, y) + start;
                // Grey is the largest component and not a weighted sum: (10, 200, 30) gives 200.
                converted->PixelAddress(x, y)[0] = std::max({p[0], p[1], p[2]});
            }
        image = converted;
        return 0;
    }
    if (target.space == ColorSpace::RGB && source.organization.space == ColorSpace::Gray)
    {
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
            {
                unsigned char const v = source.PixelAddress(x, y)[0];
                unsigned char* q = converted->PixelAddress(x, y);
                q[0] = q[1] = q[2] = v;
            }
        image = converted;
        return 0;
    }
    int32_t hostResult = -1;
    {
        // Covers the buffer's creation, the request and the copy back, so that one conversion at a
        // time uses the buffer of this session.
        QMutexLocker lock(&imageConversionLock_);
        int32_t const sourceRow = source.buffer.rowBytes;
        int32_t const targetRow = converted->buffer.rowBytes;
        int64_t const sourceBytes = static_cast<int64_t>(source.height()) * sourceRow;
        int64_t const targetBytes = static_cast<int64_t>(converted->height()) * targetRow;
        // One buffer serves both directions, so it must hold the larger side. With packed rows,
        // 100 by 100 pixels from three channels to four need 30000 bytes on the way out and 40000
        // on the way back.
        int64_t const bytes = std::max(sourceBytes, targetBytes);
        if (bytes > INT32_MAX)
            return -108;
        IPCMemoryBuffer shared("imagecnvcolor", session_.toUtf8().toStdString(), static_cast<int32_t>(bytes),
                               false);
        msgConverByteImageColorSpace request;
        request.bounds = RectToWire(r);
        request.bytesPerRow = sourceRow;
        request.bytesPerChannel = 1;
        request.channelsPerPixel = source.organization.totalChannels;
        request.sourceColorSpace = static_cast<uint8_t>(source.organization.space);
        request.sourceColorChannels = static_cast<uint8_t>(source.organization.colorChannels);
        request.sourceHasAlpha = source.organization.hasAlpha ? 1 : 0;
        request.targetColorSpace = static_cast<uint8_t>(organisation.space);
        request.targetColorChannels = static_cast<uint8_t>(organisation.colorChannels);
        request.targetHasAlpha = 0;
        WriteMessageName(request.fileName, shared.GetFileName());
        if (sourceBytes > 0)
            std::memcpy(shared.GetAddress(), source.buffer.data, static_cast<std::size_t>(sourceBytes));
        try
        {
            hostResult = callRemoteFunction(request, kReplyRoundMs, true)->result;
        }
        catch (std::exception const& e)
        {
            platform::WriteConsoleLine(std::string("Converting an image failed: ") + e.what());
            hostResult = -1;
        }
        // The shared bytes are taken only on success; after a failure they may still be the source
        // pixels.
        if (hostResult == 0 && targetBytes > 0)
            std::memcpy(converted->buffer.data, shared.GetAddress(), static_cast<std::size_t>(targetBytes));
    }
    switch (hostResult)
    {
    case 0:
        // Only a converted image replaces the caller's.
        image = converted;
        return 0;
    case 1:
    case kHostUserCancelled:
        return 1;
    case kHostOutOfMemory:
    case kHostFailureAsOutOfMemory:
        return -108;
    default:
        return -1;
    }
}

namespace
{

/// The pixels as they are, blue, green, red and 255, rows packed.
void UnconvertedDisplayPixels(Image<unsigned char> const& image, unsigned char* bytes)
{
    IntRect const r = image.bounds();
    int const start = image.organization.ColorStart();
    // With fewer than three colour channels the first one is repeated, since reading a second and
    // third would run into alpha or the next pixel. For RGB (10, 20, 30) the bytes are 30, 20, 10,
    // 255.
    bool const grey = image.organization.colorChannels < 3;
    for (int y = r.y0; y < r.y1; ++y)
    {
        for (int x = r.x0; x < r.x1; ++x, bytes += 4)
        {
            unsigned char const* p = image.PixelAddress(x, y) + start;
            bytes[0] = grey ? p[0] : p[2];
            bytes[1] = grey ? p[0] : p[1];
            bytes[2] = p[0];
            bytes[3] = 255;
        }
    }
}

} // namespace

// Has the plug-in convert pixels for the display. With out set, the result goes there at four
// bytes per pixel and the image stays as it is; with out null, the corrected pixels replace the
// image's own in the same layout. After a failure out gets the unconverted pixels, and an image
// corrected in place keeps its old ones.
void RemoteHostAdapter::ColorCorrectForDisplay(Image<unsigned char>& image, Vector2<int> offset, void* out)
{
    int const width = image.width();
    int const height = image.height();
    int32_t const row = image.buffer.rowBytes;
    int64_t const inBytes = static_cast<int64_t>(height) * row;
    int64_t const outBytes = static_cast<int64_t>(width) * height * 4;
    // Both buffers are sized with 32-bit numbers. The test comes before either is resized, and the
    // display still gets its pixels.
    if (inBytes > INT32_MAX || outBytes > INT32_MAX)
    {
        if (out)
            UnconvertedDisplayPixels(image, static_cast<unsigned char*>(out));
        return;
    }
    msgColorCorrect request;
    // A negative offset is moved to 0 while the size is kept: offset -5 with a width of 100 gives
    // 0 to 100, not 0 to 95.
    request.area.left = std::max(0, offset.x);
    request.area.top = std::max(0, offset.y);
    request.area.right = request.area.left + width;
    request.area.bottom = request.area.top + height;
    request.bytesPerRow = row;
    request.bytesPerChannel = 1;
    request.channelsPerPixel = image.organization.totalChannels;
    request.bytesPerPixel = image.organization.totalChannels;
    request.colorSpace = static_cast<uint8_t>(image.organization.space);
    request.colorChannels = static_cast<uint8_t>(image.organization.colorChannels);
    request.hasAlpha = image.organization.hasAlpha ? 1 : 0;
    request.inputRecreated = colourInputBuffer_->ResizeIfNeeded(static_cast<int>(inBytes)) ? 1 : 0;
    WriteMessageName(request.inputName, colourInputBuffer_->GetFileName());
    if (inBytes > 0)
        std::memcpy(colourInputBuffer_->GetAddress(), image.buffer.data, static_cast<std::size_t>(inBytes));
    if (out)
    {
        request.outputRecreated = colourOutputBuffer_->ResizeIfNeeded(static_cast<int>(outBytes)) ? 1 : 0;
        WriteMessageName(request.outputName, colourOutputBuffer_->GetFileName());
        request.inPlace = 0;
    }
    else
    {
        request.inPlace = 1;
    }
    // Starts as a failure, so that an exception from the call takes the same way below as an error
    // reported by the host.
    int32_t result = -1;
    try
    {
        result = callRemoteFunction(request, kReplyRoundMs, true)->result;
    }
    catch (std::exception const& e)
    {
        // Called from painting: unconverted pixels rather than an error through the event loop.
        platform::WriteConsoleLine(std::string("Correcting colours for display failed: ") + e.what());
    }
    if (!out)
    {
        // In place the plug-in answers in the input buffer, so the result is read from where the
        // pixels were sent.
        if (result == 0 && inBytes > 0)
            std::memcpy(image.buffer.data, colourInputBuffer_->GetAddress(),
                        static_cast<std::size_t>(inBytes));
        return;
    }
    if (result == 0)
    {
        if (outBytes > 0)
            std::memcpy(out, colourOutputBuffer_->GetAddress(), static_cast<std::size_t>(outBytes));
    }
    else
    {
        // The host could not convert: the display still gets every pixel, unconverted.
        UnconvertedDisplayPixels(image, static_cast<unsigned char*>(out));
    }
}
