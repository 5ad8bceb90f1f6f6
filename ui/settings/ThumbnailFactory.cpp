/*
 * Makes setting thumbnails in the background: a client gets a placeholder at once and the rendered
 * picture later. GetThumbnail puts a request at the head of a queue, processQueue hands untaken
 * requests to idle renderers on the global thread pool, and rendererFinished delivers the result
 * and schedules the next pass. Renders start from a reduced copy of the host's current image,
 * remade when the image or the size changes. A request being rendered stays in the queue, marked
 * taken, so removing its entry is enough to have the result dropped. Each registration has its own
 * generation number, which ties a result to the client it was made for.
 */
#include "ui/settings/ThumbnailFactory.h"

#include "imaging/core/JzResult.h"
#include "platform/process/ProcessorCount.h"
#include "render/filter/GeneralFilter.h"
#include "render/host/IHostAdapter.h"
#include "render/settings/SettingFileXml.h"
#include "render/settings/SettingsManager.h"
#include "ui/settings/FilterWindowLink.h"
#include "ui/settings/SingleThreadThumbRenderer.h"
#include "ui/settings/ThumbnailImage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace
{

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. The floor matters for
// negative edges, since a plain cast would cut toward zero.
int RoundHalfUpInt(double value)
{
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

FactoryClient::FactoryClient(ThumbnailFactory* factory)
    : factory_(factory ? factory : &ThumbnailFactory::Instance())
{
    factory_->RegisterClient(this);
}

FactoryClient::~FactoryClient()
{
    // Unregistering also drops the client's requests and slot tags, so no later result is
    // delivered through a dangling pointer.
    if (factory_)
        factory_->UnregisterClient(this);
}

ThumbnailFactory& ThumbnailFactory::Instance()
{
    static ThumbnailFactory factory;
    return factory;
}

ThumbnailFactory::ThumbnailFactory(int renderers, QObject* parent) : QObject(parent)
{
    UpdateDisplayPosition();
    int count = std::max(1, renderers);
    // Zero or less asks for one renderer per usable processor and sizes the global pool to match;
    // an explicit count leaves the pool's limit alone.
    if (renderers <= 0)
    {
        count = platform::UsableProcessorCount();
        QThreadPool::globalInstance()->setMaxThreadCount(count);
    }
    rendering_.assign(static_cast<size_t>(count), ClientTag{});
    // The slots start out null; processQueue creates a renderer the first time it picks that slot.
    renderers_.resize(static_cast<size_t>(count));
}

ThumbnailFactory::~ThumbnailFactory()
{
    // A renderer still on the pool must finish before it is destroyed.
    for (auto& renderer : renderers_)
    {
        if (renderer && renderer->IsRunning())
        {
            renderer->Abort();
            // If tryTake succeeds, run() will never be called. Prepare has already set the running
            // mark and the end of run() is what clears it, so waiting here would never end.
            if (!QThreadPool::globalInstance()->tryTake(renderer.get()))
            {
                // waitForDone covers the whole pool, which may hold other work, so it is called in
                // slices of 10 ms and the loop ends as soon as this renderer is through.
                while (renderer->IsRunning())
                    QThreadPool::globalInstance()->waitForDone(10);
            }
        }
    }
}

IHostAdapter* ThumbnailFactory::Host() const
{
    if (host_)
        return host_;
    return GeneralFilterInstance ? GeneralFilterInstance->hostAdapter : nullptr;
}

// Builds the record for one render, or returns null without a host or a source. The caller must
// also expect an exception, for example when an image cannot be allocated.
std::shared_ptr<RenderParameters<unsigned char>> ThumbnailFactory::CreateRenderParameters() const
{
    IHostAdapter* host = Host();
    if (!host || !source_)
        return nullptr;
    Image<unsigned char> const& source = *source_;
    auto request = std::make_shared<RenderParameters<unsigned char>>();
    request->layerRect = host->GetLayerRect();
    request->selectionRect = host->GetSelectionRect();
    request->imageRect = host->GetImageRect();
    request->hostLayerRect = request->layerRect;
    IntRect const area(0, 0, source.width(), source.height());
    request->scaledLayerRect = area;
    request->outputRect = area;
    // Thumbnail pixels per layer pixel, taken from the widths and used for both axes. A layer 2000
    // wide shown 100 wide gives 0.05: a selection edge at 500 lands on 25, and pixelScale below
    // becomes 20. An empty layer falls back to 1.
    double const c = request->layerRect.Width() > 0
                         ? static_cast<double>(source.width()) / request->layerRect.Width()
                         : 1.0;
    IntRect const sel = request->selectionRect;
    request->scaledSelectionRect = IntRect(RoundHalfUpInt(sel.x0 * c), RoundHalfUpInt(sel.y0 * c),
                                           RoundHalfUpInt(sel.x1 * c), RoundHalfUpInt(sel.y1 * c));
    // Each record gets its own copy of the pixels, so a running render does not depend on source_,
    // which may be reset or replaced meanwhile.
    auto stageSource = std::make_shared<Image<unsigned char>>(source.organization, area);
    stageSource->CopyFrom(source, area);
    request->sourceImage = stageSource;
    request->outputImage = std::make_shared<Image<unsigned char>>(source.organization, area);
    request->outputImage->Fill(static_cast<unsigned char>(0), area);
    request->pixelScale = c > 0 ? 1.0 / c : 1.0;
    request->maskFromTransparency = host->IsMaskFromTransparency();
    return request;
}

void ThumbnailFactory::UpdateDisplayPosition()
{
    displayPosition_ = QPoint(0, 0);
    QWidget* window = GetFilterWindow();
    if (!window)
        return;
    if (QScreen* screen = QGuiApplication::screenAt(window->mapToGlobal(QPoint(0, 0))))
        displayPosition_ = screen->availableGeometry().topLeft();
}

// Rereads the source at the new size and makes the placeholder from it. When the image cannot be
// read, the placeholder is plain grey and source_ stays null, which keeps GetThumbnail from
// queueing anything.
void ThumbnailFactory::SetThumbnailSize(QSize const& size)
{
    UpdateDisplayPosition();
    thumbnailSize_ = size;
    IHostAdapter* host = Host();
    if (host && host->GetCurrentImageID() != -1 && MakeSource(*host, size))
    {
        // The source itself stays as read: every render starts from it.
        Image<unsigned char> shown(source_->organization, source_->bounds());
        shown.CopyFrom(*source_, source_->bounds());
        placeholder_ = QPixmap::fromImage(
            DisplayPicture(shown, host, Vector2<int>(displayPosition_.x(), displayPosition_.y())));
        return;
    }
    // Nothing of the image to show: a neutral picture, and no source that a render could use.
    source_.reset();
    sourceImageId_ = -1;
    QImage grey(size, QImage::Format_RGB888);
    grey.fill(QColor(Qt::lightGray));
    placeholder_ = QPixmap::fromImage(grey);
}

// The return value is the placeholder in every case; the rendered picture arrives through the
// client's SetThumbnail. An unregistered client or a key without a file queues nothing.
QPixmap ThumbnailFactory::GetThumbnail(FactoryClient* client, QString const& key, QSize const& size)
{
    IHostAdapter* host = Host();
    bool const stale = !source_ || !host || host->GetCurrentImageID() != sourceImageId_;
    if (size != thumbnailSize_ || stale)
        SetThumbnailSize(size);
    if (!client || !clients_.contains(client) || !source_)
        return placeholder_;
    SettingsManager* manager = manager_ ? manager_ : &SettingsManager::Instance();
    QString const path = manager->FilePathForKey(key);
    if (path.isEmpty())
        return placeholder_;
    // Asking again (a scroll, a relayout) for the picture being made must neither abort it nor
    // render it twice.
    if (IsMakingCurrentPicture(client, key))
        return placeholder_;
    // A client shows one picture at a time, so its new request replaces the older ones, including
    // one being rendered.
    CancelClientRequests(client);
    AddRequest(ThumbnailRequest{key, client, clients_.value(client), path, false});
    return placeholder_;
}

void ThumbnailFactory::AddRequest(ThumbnailRequest const& request)
{
    {
        QMutexLocker lock(&queueMutex_);
        // The newest request goes first, so what was asked for last is rendered before older
        // entries.
        queue_.prepend(request);
    }
    Schedule(0);
}

std::optional<ThumbnailRequest> ThumbnailFactory::TakeFirstRequest()
{
    QMutexLocker lock(&queueMutex_);
    if (queue_.isEmpty())
        return std::nullopt;
    return queue_.takeFirst();
}

// Counts taken entries as well, unlike QueuedCount: a queue holding nothing but running or failed
// requests is not empty.
bool ThumbnailFactory::IsQueueEmpty() const
{
    QMutexLocker lock(&queueMutex_);
    return queue_.isEmpty();
}

int ThumbnailFactory::QueuedCount() const
{
    QMutexLocker lock(&queueMutex_);
    return static_cast<int>(
        std::count_if(queue_.begin(), queue_.end(), [](ThumbnailRequest const& r) { return !r.taken; }));
}

void ThumbnailFactory::Schedule(int delayMs)
{
    // One pass is pending at a time. A later call is absorbed even if its delay is shorter, so a
    // burst of requests leads to a single pass.
    if (pending_)
        return;
    pending_ = true;
    if (scheduler_)
        scheduler_(delayMs);
    else
        QTimer::singleShot(delayMs, this, &ThumbnailFactory::processQueue);
}

void ThumbnailFactory::RegisterClient(FactoryClient* client)
{
    if (client)
        clients_.insert(client, ++lastGeneration_);
}

void ThumbnailFactory::UnregisterClient(FactoryClient* client)
{
    CancelClientRequests(client);
    clients_.remove(client);
}

// True when a busy, unaborted renderer is making this key for the client's present registration
// from the present source, and its request is still queued. A source remade since then has another
// serial, so the picture counts as outdated.
bool ThumbnailFactory::IsMakingCurrentPicture(FactoryClient* client, QString const& key) const
{
    quint64 const generation = clients_.value(client, 0);
    if (stopped_ || generation == 0 || !source_)
        return false;
    for (size_t i = 0; i < rendering_.size(); ++i)
    {
        ClientTag const& tag = rendering_[i];
        SingleThreadThumbRenderer const* renderer = renderers_[i].get();
        if (tag.client != client || tag.generation != generation || tag.source != sourceSerial_ ||
            !renderer || !renderer->IsBusy() || renderer->IsAborted() || renderer->Key() != key)
            continue;
        // A new image empties the queue: such a render's result is dropped on arrival.
        return std::any_of(queue_.begin(), queue_.end(),
                           [&](ThumbnailRequest const& r) {
                               return r.taken && r.client == client && r.generation == generation &&
                                      r.key == key;
                           });
    }
    return false;
}

void ThumbnailFactory::CancelClientRequests(FactoryClient* client)
{
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                                [&](ThumbnailRequest const& r) { return r.client == client; }),
                 queue_.end());
    for (size_t i = 0; i < rendering_.size(); ++i)
    {
        if (rendering_[i].client == client)
        {
            // An abort that reaches a renderer before its run begins is lost, so the tag is
            // dropped too: the result then finds no client.
            rendering_[i] = ClientTag{};
            if (renderers_[i])
                renderers_[i]->Abort();
        }
    }
}

// Stops the running renders but keeps the queue, so untaken requests resume after ClearStop.
// Clearing the pending mark lets ClearStop schedule a pass at once; a timer already started finds
// stopped_ set and does nothing.
void ThumbnailFactory::AbortAll()
{
    stopped_ = true;
    pending_ = false;
    for (auto& renderer : renderers_)
    {
        if (renderer && renderer->IsBusy())
            renderer->Abort();
    }
}

void ThumbnailFactory::ClearStop()
{
    stopped_ = false;
    Schedule(0);
}

bool ThumbnailFactory::IsRendering() const
{
    return std::any_of(renderers_.begin(), renderers_.end(), [](auto const& r) { return r && r->IsBusy(); });
}

// The slot tags may stay: with the queue emptied, rendererFinished finds no matching entry and
// drops the late results.
void ThumbnailFactory::ResetForNewImage()
{
    {
        QMutexLocker lock(&queueMutex_);
        queue_.clear();
    }
    stopped_ = false;
    source_.reset();
    sourceImageId_ = -1;
    for (auto& renderer : renderers_)
    {
        if (renderer && renderer->IsBusy())
            renderer->Abort();
    }
}

void ThumbnailFactory::SetPreviewFinished(bool finished)
{
    previewFinished_ = finished;
    if (finished)
        Schedule(0);
}

bool ThumbnailFactory::EnsureSource()
{
    IHostAdapter* host = Host();
    if (!host)
        return false;
    int const imageId = host->GetCurrentImageID();
    if (source_ && imageId == sourceImageId_)
        return true;
    source_.reset();
    // A size comes with every request.
    return thumbnailSize_.isValid() && MakeSource(*host, thumbnailSize_);
}

bool ThumbnailFactory::MakeSource(IHostAdapter& host, QSize const& size)
{
    source_.reset();
    sourceImageId_ = -1;
    if (size.width() < 1 || size.height() < 1)
        return false;
    try
    {
        // The id is read before the pixels. If the image changes in between, the source carries
        // the old id and the next check remakes it; the other order could label old pixels with
        // the new id.
        int const imageId = host.GetCurrentImageID();
        auto source = std::make_unique<Image<unsigned char>>(host.GetPixelOrganization(nullptr),
                                                             IntRect(0, 0, size.width(), size.height()));
        JzResult(host.ReadScaledSourcePixelsCached(*source, Vector2<int>(size.width(), size.height()), true))
            .ThrowIfNotSucceeded();
        source_ = std::move(source);
        sourceImageId_ = imageId;
        // Marks renders made from the previous source as outdated for IsMakingCurrentPicture.
        ++sourceSerial_;
    }
    catch (...)
    {
        return false;
    }
    return true;
}

void ThumbnailFactory::processQueue()
{
    pending_ = false;
    if (stopped_)
        return;
    if (!previewFinished_)
    {
        // Thumbnails wait for the preview, with a new look every 100 ms until it is reported
        // finished.
        Schedule(100);
        return;
    }
    std::vector<size_t> idle;
    bool returning = false;
    for (size_t i = 0; i < renderers_.size(); ++i)
    {
        if (!renderers_[i] || (!renderers_[i]->IsBusy() && !renderers_[i]->IsRunning()))
            idle.push_back(i);
        else if (!renderers_[i]->IsBusy())
            returning = true;
    }
    if (idle.empty())
    {
        // A renderer reports before its worker has quite let go of it; its report can arrive
        // before the slot is free. Without a retry the queued thumbnails would never be made.
        if (returning)
            Schedule(1);
        return;
    }
    if (IsQueueEmpty() || !EnsureSource())
        return;
    IHostAdapter* host = Host();
    for (ThumbnailRequest& request : queue_)
    {
        if (idle.empty())
            break;
        if (request.taken)
            continue;
        size_t const slot = idle.back();
        std::shared_ptr<RenderParameters<unsigned char>> record;
        try
        {
            record = CreateRenderParameters();
        }
        catch (...)
        {
        }
        // The request has not been marked taken yet, so a later pass can try it again.
        if (!record)
            return;
        if (!renderers_[slot])
        {
            renderers_[slot] = filterMaker_ ? std::make_unique<SingleThreadThumbRenderer>(filterMaker_())
                                            : std::make_unique<SingleThreadThumbRenderer>();
            renderers_[slot]->setAutoDelete(false);
            // The connection must be queued: rendererFinished calls TakeBack, which waits for
            // run() to clear its running mark, and run() does that after emitting. A direct call
            // on the pool thread would wait for itself forever.
            connect(renderers_[slot].get(), &SingleThreadThumbRenderer::finished, this,
                    &ThumbnailFactory::rendererFinished, Qt::QueuedConnection);
        }
        SingleThreadThumbRenderer& renderer = *renderers_[slot];
        QString const path = request.path;
        // Must be set before Prepare, which calls the reader to lay the file's values over the
        // current parameters. The path is captured by value because the renderer keeps the reader
        // after the queue entry is gone.
        renderer.SetSettingReader([path](QString const&, ParameterMap& parameters)
                                  { SettingFileXml::ReadParametersFromFile(path, parameters); });
        rendering_[slot] = ClientTag{request.client, request.generation, sourceSerial_};
        // The slot number travels as user data, which is how rendererFinished finds the tag again.
        renderer.Prepare(request.key, QVariant(static_cast<int>(slot)), sourceImageId_, record, nullptr,
                         host);
        request.taken = true;
        renderer.Start(*QThreadPool::globalInstance());
        idle.pop_back();
    }
}

void ThumbnailFactory::rendererFinished()
{
    auto* const from = qobject_cast<SingleThreadThumbRenderer*>(sender());
    if (!from)
        return;
    // Comes first: until TakeBack returns, the pool thread may still be inside run(), and the slot
    // stays busy even if the result is dropped.
    from->TakeBack();
    size_t const slot = static_cast<size_t>(from->UserData().toInt());
    if (slot >= renderers_.size() || renderers_[slot].get() != from)
        return;
    SingleThreadThumbRenderer& renderer = *from;
    QString const key = renderer.Key();
    int const result = renderer.Result();
    ClientTag const tag = rendering_[slot];
    rendering_[slot] = ClientTag{};
    // Delivered only while the request is still queued (not replaced, not dropped for a new
    // image) and only to the registration it was made for: a client registered later at the same
    // address must not show another setting's picture.
    auto const found = std::find_if(queue_.begin(), queue_.end(),
                                    [&](ThumbnailRequest const& r) {
                                        return r.taken && r.client == tag.client &&
                                               r.generation == tag.generation && r.key == key;
                                    });
    bool wanted = false;
    if (!stopped_ && tag.client && found != queue_.end())
    {
        // A failed render leaves its request taken: it is not tried again until the client asks.
        if (result == 0)
            queue_.erase(found);
        // Looks the pointer up without dereferencing it; an unregistered client yields 0, which
        // matches no registered generation.
        wanted = clients_.value(tag.client, 0) == tag.generation;
    }
    if (result == 0 && wanted && renderer.Request() && renderer.Request()->outputImage)
        tag.client->SetThumbnail(
            key, DisplayPicture(*renderer.Request()->outputImage, Host(), Vector2<int>(0, 0)));
    // Sent for failed, aborted and undelivered renders too. The pass scheduled next refills the
    // freed slot.
    emit thumbnailFinished(key, result);
    Schedule(0);
}
