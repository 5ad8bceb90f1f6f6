#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IHostAdapter;
class PipelineFilter;
class SettingsManager;
class SingleThreadThumbRenderer;
class ThumbnailFactory;
class FactoryClient;

/// One entry of the factory's queue.
struct ThumbnailRequest
{
    QString key;
    FactoryClient* client = nullptr;
    /// The registration of the client that asked.
    quint64 generation = 0;
    /// The setting file (looked up when the request is made).
    QString path;
    /// A renderer has been given the request.
    bool taken = false;
};

/// A receiver of thumbnails, one picture per setting key. It is registered with its factory (the
/// process-wide one when none is given) for as long as it lives: a client that goes away takes
/// its requests and renders along, and a result meant for it never reaches a later client that
/// happens to get the same address.
class FactoryClient
{
public:
    explicit FactoryClient(ThumbnailFactory* factory = nullptr);
    virtual ~FactoryClient();
    FactoryClient(FactoryClient const&) = delete;
    FactoryClient& operator=(FactoryClient const&) = delete;

    virtual void SetThumbnail(QString const& key, QImage const& picture) = 0;

private:
    QPointer<ThumbnailFactory> factory_;
};

/// Renders the settings browser's thumbnails: each setting applied to a small 8-bit copy of the
/// host's current image, one request at a time per renderer on Qt's global pool. It keeps no
/// finished thumbnails. Requests wait while the stop flag is set (after AbortAll, until the
/// window clears it) and while the window reports that its preview has not finished, so that
/// the preview is never slowed down. The process-wide factory is made on first use on the GUI
/// thread; every operation runs there.
class ThumbnailFactory : public QObject
{
    Q_OBJECT

public:
    static ThumbnailFactory& Instance();

    /// renderers: how many thumbnails render at once (at least 1). By default one per ideal
    /// thread, with Qt's global pool limited to as many threads: every core renders another
    /// thumbnail, and the pool never runs more at once than there are cores.
    explicit ThumbnailFactory(int renderers = 0, QObject* parent = nullptr);
    ~ThumbnailFactory() override;

    /// Fires a call of processQueue after a delay in milliseconds (a single-shot timer unless a
    /// test injects its own).
    using Scheduler = std::function<void(int delayMs)>;

    /// Queues the thumbnail of a setting key for a registered client, newest first. A client has
    /// at most one request. When the client's render in flight is already making this key from
    /// the current source (same size, same image), that render is kept and its picture delivered:
    /// nothing is queued again. Otherwise the earlier request is cancelled and its late result
    /// dropped.
    /// Returns the placeholder at once. A size other than the current one sets it first; with
    /// no host image, or none that could be read, nothing is queued.
    QPixmap GetThumbnail(FactoryClient* client, QString const& key, QSize const& size);
    /// The size of the source and of every thumbnail; a new source copy of the host's current
    /// image and a new placeholder from it. Without a host image or a readable one the
    /// placeholder is plain light grey and there is no source.
    void SetThumbnailSize(QSize const& size);
    QSize ThumbnailSize() const { return thumbnailSize_; }
    QPixmap GetPlaceholder() const { return placeholder_; }
    /// The top-left corner of the available area of the screen that shows the main window ((0,
    /// 0) without a main window or screen): the placeholder is colour-corrected for the display
    /// there. Taken again with every new thumbnail size.
    void UpdateDisplayPosition();
    QPoint DisplayPosition() const { return displayPosition_; }
    /// The render record of one thumbnail: the whole source copy stands for the host's layer,
    /// rendered at the scale of the copy against the layer. Needs a source.
    std::shared_ptr<RenderParameters<unsigned char>> CreateRenderParameters() const;
    /// FactoryClient's constructor and destructor call these. Every registration gets a new
    /// generation, so a render started for a client is delivered only to that very registration.
    void RegisterClient(FactoryClient* client);
    /// Also cancels the client's requests.
    void UnregisterClient(FactoryClient* client);
    /// Drops every queued request of a client and aborts its renders; the client stays registered.
    void CancelClientRequests(FactoryClient* client);

    /// Queue primitives, each under the queue mutex. AddRequest puts the request at the front
    /// and schedules processQueue.
    void AddRequest(ThumbnailRequest const& request);
    std::optional<ThumbnailRequest> TakeFirstRequest();
    bool IsQueueEmpty() const;
    /// Requests not yet given to a renderer.
    int QueuedCount() const;

    void SetScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }
    /// Makes the pipeline filter of each renderer (the product's own when not set). Takes effect
    /// for renderers not made yet; they are made on their first request.
    using FilterMaker = std::function<std::shared_ptr<PipelineFilter>()>;
    void SetFilterMaker(FilterMaker maker) { filterMaker_ = std::move(maker); }
    /// Where finished thumbnails find their setting files (the process-wide catalogue when null).
    void SetManager(SettingsManager* manager) { manager_ = manager; }

    /// Sets the abort flag of every busy renderer and the stop flag: no work is taken until
    /// ClearStop.
    void AbortAll();
    void ClearStop();
    bool IsStopped() const { return stopped_; }
    int RendererCount() const { return static_cast<int>(renderers_.size()); }
    /// A renderer is busy.
    bool IsRendering() const;
    /// Drops the queued requests and the source copy; the next request makes a new copy of the
    /// host's current image.
    void ResetForNewImage();
    /// The window's preview state: thumbnails start only while it has finished; until then the
    /// queue is looked at again every 100 ms.
    void SetPreviewFinished(bool finished);
    bool IsPreviewFinished() const { return previewFinished_; }

public slots:
    /// Hands queued requests to idle renderers, newest first.
    void processQueue();

    /// The host whose current image is the source (the facade's when null). Not owned.
    void SetHost(IHostAdapter* host) { host_ = host; }
    /// The host whose current image the thumbnails show (the facade's unless one was set).
    IHostAdapter* Host() const;

signals:
    /// One thumbnail was delivered (or failed: result not 0).
    void thumbnailFinished(QString key, int result);

private slots:
    void rendererFinished();

private:
    bool EnsureSource();
    /// A source copy of the host's current image at a size; false when it cannot be read.
    bool MakeSource(IHostAdapter& host, QSize const& size);
    /// Schedules processQueue unless a call is already pending.
    void Schedule(int delayMs);

    /// A client as it was registered when a render was started for it, and the source the render
    /// started from.
    struct ClientTag
    {
        FactoryClient* client = nullptr;
        quint64 generation = 0;
        quint64 source = 0;
    };
    /// A render in flight for this registration of the client makes the key from the current
    /// source, unaborted, and its request is still queued: its result is the picture asked for.
    bool IsMakingCurrentPicture(FactoryClient* client, QString const& key) const;

    std::vector<std::unique_ptr<SingleThreadThumbRenderer>> renderers_;
    /// The live clients and the generation of their registration.
    QHash<FactoryClient*, quint64> clients_;
    quint64 lastGeneration_ = 0;
    /// The client of each busy renderer's request, by renderer index.
    std::vector<ClientTag> rendering_;
    /// Newest first. A request stays, taken, while its renderer works; its result is delivered
    /// only when it is still here.
    QList<ThumbnailRequest> queue_;
    mutable QMutex queueMutex_;
    bool pending_ = false;
    Scheduler scheduler_;
    SettingsManager* manager_ = nullptr;
    std::unique_ptr<Image<unsigned char>> source_;
    int sourceImageId_ = -1;
    /// Counts the sources made: a render's picture fits the current size and image only when it
    /// started from the current source.
    quint64 sourceSerial_ = 0;
    QSize thumbnailSize_{-1, -1};
    QPixmap placeholder_;
    IHostAdapter* host_ = nullptr;
    bool stopped_ = false;
    bool previewFinished_ = true;
    QPoint displayPosition_;
    FilterMaker filterMaker_;
};
