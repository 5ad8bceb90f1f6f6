#pragma once

#include "imaging/core/Image.h"
#include "render/parameters/ParameterMap.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class IHostAdapter;
class SettingsManager;
class SingleThreadThumbRenderer;

/// A receiver of thumbnails: the settings browser's scene, one picture per setting key.
class FactoryClient
{
public:
    virtual ~FactoryClient() = default;
    virtual void SetThumbnail(QString const& key, QImage const& picture) = 0;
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

    /// renderers: how many thumbnails render at once (at least 1).
    explicit ThumbnailFactory(int renderers = 2, QObject* parent = nullptr);
    ~ThumbnailFactory() override;

    /// Queues the thumbnail of a setting key for the client (a newer request of the same client
    /// and key replaces the older); the catalogue tells where the key's file is.
    void RequestThumbnail(FactoryClient* client, QString const& key, SettingsManager* manager);
    /// Drops every queued request of a client (before the client goes away).
    void ForgetClient(FactoryClient* client);
    int QueuedCount() const { return static_cast<int>(queue_.size()); }

    /// Sets the abort flag of every busy renderer and the stop flag: no work is taken until
    /// ClearStop.
    void AbortAll();
    void ClearStop();
    bool IsStopped() const { return stopped_; }
    /// A renderer is busy.
    bool IsRendering() const;
    /// Drops the queued requests and the source copy; the next request makes a new copy of the
    /// host's current image.
    void ResetForNewImage();
    /// The window's preview state: thumbnails render only while it has finished.
    void SetPreviewFinished(bool finished);

    /// The host whose current image is the source (the facade's when null). Not owned.
    void SetHost(IHostAdapter* host) { host_ = host; }
    /// The longest side of the source copy in pixels.
    void SetSourceSize(int longestSide) { sourceSide_ = longestSide; }

signals:
    /// One thumbnail was delivered (or failed: result not 0).
    void thumbnailFinished(QString key, int result);

private slots:
    void rendererFinished();

private:
    struct Request
    {
        FactoryClient* client = nullptr;
        QString key;
        QString path;
    };

    IHostAdapter* Host() const;
    bool EnsureSource();
    /// Starts queued requests on idle renderers while that is allowed.
    void StartWaiting();

    std::vector<std::unique_ptr<SingleThreadThumbRenderer>> renderers_;
    /// The client of each busy renderer's request, by renderer index.
    std::vector<FactoryClient*> clients_;
    std::vector<Request> queue_;
    std::unique_ptr<Image<unsigned char>> source_;
    int sourceImageId_ = -1;
    int sourceSide_ = 128;
    IHostAdapter* host_ = nullptr;
    bool stopped_ = false;
    bool previewFinished_ = true;
};
