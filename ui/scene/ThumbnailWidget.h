#pragma once

#include "imaging/core/Image.h"
#include "imaging/core/IntRect.h"
#include "render/parameters/ParameterMap.h"
#include "render/pipeline/RenderParameters.h"

#include <QFrame>
#include <QImage>
#include <QRectF>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class PreviewServices;
class SingleThreadThumbRenderer;

/// The navigator: the whole current image as a thumbnail, rendered with the current parameters
/// after each preview pass whose parameters changed, with a frame marking the part the preview
/// shows. Pressing or dragging in it recentres the preview. GUI thread only; the thumbnail is
/// rendered on a pool thread from copies taken here.
class ThumbnailWidget : public QFrame
{
    Q_OBJECT

public:
    using RendererFactory = std::function<std::shared_ptr<SingleThreadThumbRenderer>()>;
    /// Shows a message to the user (a critical message box by default); tests hand their own.
    using MessagePresenter = std::function<void(QString const& message)>;

    /// The services must outlive the widget. Fixed size: width x (width x 3 / 4, rounded).
    ThumbnailWidget(PreviewServices& services, int width, QWidget* parent = nullptr);
    /// Stops the renderers and waits for any that still runs.
    ~ThumbnailWidget() override;

    /// From the start of a thumbnail render until its finished signal has arrived.
    bool IsRendering() const;
    void SetStopFlag(bool stop) { stop_ = stop; }
    void SetRendererFactory(RendererFactory factory) { makeRenderer_ = std::move(factory); }
    void SetMessagePresenter(MessagePresenter presenter) { presentMessage_ = std::move(presenter); }

    bool HasImage() const { return hasImage_; }
    /// The source thumbnail's rectangle, centred in the display rectangle (device pixels).
    IntRect SourceRect() const;
    QRectF CurrentRectangle() const { return current_; }
    QImage const& DisplayImage() const { return display_; }
    SingleThreadThumbRenderer* Renderer() const { return renderer_.get(); }

signals:
    void viewRecentered(double RelativeX, double RelativeY);

public slots:
    void setCurrentRectangle(QRectF Footprint);
    void NewImage();
    void PreviewRenderingDone();
    void IncomingPreviewRendering();
    void thumbIsReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void ReplaceRenderer();
    /// Lets go of the replaced renderers that have finished and whose threads have left them.
    void DropLeftRenderers();
    void BuildDisplayImage();
    std::shared_ptr<RenderParameters<unsigned char>> MakeRenderRequest();
    void Recentre(QPointF position);

    PreviewServices& services_;
    IntRect displayRect_;
    IntRect layerRect_;
    std::unique_ptr<Image<unsigned char>> background_;
    std::unique_ptr<Image<unsigned char>> source_;
    std::shared_ptr<Image<unsigned char>> work_;
    /// Owns its pixels, so replacing the images above never leaves it pointing at freed memory.
    QImage display_;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    QRectF current_;
    double lastX_ = -1, lastY_ = -1;
    bool hasImage_ = false;
    bool stop_ = false;
    bool pluginHost_ = false;
    std::shared_ptr<SingleThreadThumbRenderer> renderer_;
    /// Replaced renderers that still run; each is dropped when its finished signal arrives.
    std::vector<std::shared_ptr<SingleThreadThumbRenderer>> retired_;
    ParameterMap lastRendered_;
    RendererFactory makeRenderer_;
    MessagePresenter presentMessage_;
};
