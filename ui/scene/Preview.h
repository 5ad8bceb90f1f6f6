#pragma once

#include "render/parameters/ParameterMap.h"
#include "ui/preview/PreviewErrorException.h"
#include "ui/preview/TileRenderer.h"

#include <QColor>
#include <QFont>
#include <QGraphicsScene>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>

class IHostAdapter;
class PreviewServices;

/// How the preview is split into an unprocessed and a processed half.
enum SPLITMODE
{
    NO_SPLIT = 0,
    /// Upper half unprocessed.
    HORIZONTAL = 1,
    /// Left half unprocessed.
    VERTICAL = 2,
    /// Lower half unprocessed.
    HORIZONTAL_BA = 3,
    /// Right half unprocessed.
    VERTICAL_BA = 4,
};

/// The scene in which the window shows the preview. It paints the whole viewport itself, with the
/// view's transform reset: the background colour, the rendered (or the unprocessed) image with a
/// soft shadow and, under transparent images, the matte; the split views; the document name under
/// the image; and a progress bar over it. It owns the tile renderer and hands it the visible
/// region whenever the view's geometry has changed. GUI thread only.
class Preview : public QGraphicsScene
{
    Q_OBJECT

public:
    /// Shows a preview error to the user (a critical message box over the focused widget by
    /// default); tests hand their own.
    using ErrorPresenter = std::function<void(QString const& message)>;

    /// The services must outlive the scene.
    explicit Preview(PreviewServices& services, QObject* parent = nullptr, PreviewClock clock = {});
    ~Preview() override;

    /// A new current image: the scene rectangle follows the output size, the next background
    /// pass hands a new region over, and the label shows the document's name.
    void ResetForNewImage();
    /// Takes a nominal zoom (device pixels per image pixel); answers whether the scene zoom
    /// changed.
    bool SetZoom(double nominalZoom);
    /// View pixels per image pixel; 0 until the first SetZoom.
    double Zoom() const { return zoom_; }
    void AbortRenderingNoWait();
    QColor backgroundColor() const { return background_; }
    /// The view raises this on every scroll and resize.
    void SetNeedsRegion() { needsRegion_ = true; }
    bool NeedsRegion() const { return needsRegion_; }
    bool RegionReady() const { return regionReady_; }
    bool ErrorLatched() const { return errorLatched_; }
    SPLITMODE SplitMode() const { return splitMode_; }
    QSize LabelSize() const { return labelSize_; }
    QPoint ImageOffset() const { return imageOffset_; }
    double Progress() const { return progress_; }
    bool ProgressShown() const { return progressShown_; }
    TileRenderer& Renderer() { return renderer_; }
    QTimer const& ProgressTimer() const { return progressTimer_; }
    void SetErrorPresenter(ErrorPresenter presenter) { presentError_ = std::move(presenter); }

    /// Draws the soft shadow around the rectangle (x, y, width, height).
    void DrawShadow(QPainter& painter, int x, int y, int width, int height) const;
    /// The shadow's source image, 24 x 24 premultiplied ARGB.
    QImage const& ShadowImage() const { return shadow_; }

signals:
    /// The visible part of the image in layer pixels.
    void CurrentRectangleChanged(QRectF Footprint);
    void CurrentZoomChanged(double newZoom);
    void forcePipelineRerun();
    void PreviewProcessingDone();

public slots:
    void GeometryHasChanged();
    void RunFilterStep1();
    void RunFilterStep2();
    void abortRendering();
    void setSplitMode(SPLITMODE newMode);
    void showError(PreviewErrorException e);
    void setShowOriginal(bool Original);
    bool isShowOriginal() const { return showUnprocessed_; }
    void allDone();
    void forwardRerunRequest();
    void updateProgress();
    void setBackgroundColor(QColor color);

protected:
    void drawBackground(QPainter* painter, QRectF const& rect) override;
    void drawForeground(QPainter* painter, QRectF const& rect) override;

private:
    bool HasImage() const;
    /// The first view's viewport size, or the painter's device without a view.
    QSize ViewportSize(QPainter const* painter) const;
    QPoint MapToGlobal(QPoint point) const;
    /// Starts the tiles for a new region, then paints the background, the display (or the
    /// unprocessed) pixmap with its matte and shadow, and the split; failures are the caller's.
    void PaintPreview(QPainter& painter, QRectF const& rect, IHostAdapter& host);
    void DrawSplit(QPainter& painter, QPixmap const& source, int x, int y, double scale, bool alpha,
                   QBrush const& matte);
    void LatchError(PreviewErrorException const& e);
    template <class Step> void GuardedStep(Step step);
    void BuildShadowImages();

    PreviewServices& services_;
    double zoom_ = 0.0;
    bool needsRegion_ = true;
    bool showUnprocessed_ = false;
    TileRenderer renderer_;
    QPoint imageOffset_;
    bool regionReady_ = false;
    SPLITMODE splitMode_ = NO_SPLIT;
    bool errorBoxOpen_ = false;
    bool errorLatched_ = false;
    ParameterMap lastDrawn_;
    double progress_ = 0.0;
    QFont labelFont_;
    QSize labelSize_{-1, -1};
    QString label_;
    bool painting_ = false;
    QTimer progressTimer_;
    bool progressShown_ = false;
    QImage shadow_;
    QImage upperLeft_, upperRight_, lowerLeft_, lowerRight_, topEdge_, leftEdge_, bottomEdge_, rightEdge_;
    QColor background_{140, 140, 140};
    ErrorPresenter presentError_;
};
