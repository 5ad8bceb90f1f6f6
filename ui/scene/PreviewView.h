#pragma once

#include "ui/scene/RedrawReason.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QTimer>
#include <QUrl>
#include <cstdint>
#include <functional>

class Preview;
class PreviewServices;
class QMenu;
class QMimeData;

/// The view through which the user looks at the preview scene. It owns every way of changing
/// what part of the image is seen and how large (fit, 1:1, the zoom table, the wheel, a dragged
/// area, a typed level, hand panning, recentring from the navigator), the preview's tool modes
/// and their cursors, shows the unprocessed image while a mouse press lasts, and accepts dropped
/// files in the standalone application. Every change of the visible area is reported through
/// geometryChanged. GUI thread only.
///
/// Zooms handed to the scene are nominal (device pixels per image pixel); the signals report
/// the scene zoom.
class PreviewView : public QGraphicsView
{
    Q_OBJECT

public:
    /// The nominal zoom levels, largest first.
    static QList<double> const& ZoomTable();

    /// The scene and the services must outlive the view.
    PreviewView(Preview& scene, PreviewServices& services, QWidget* parent = nullptr);
    ~PreviewView() override;

    /// A new image: the scene rectangle follows the output size, the initial zoom mode picks
    /// fit (3) or 1:1 (below 3), and the scene starts afresh.
    void ResetForNewImage();
    void UpdateCursor();

    void SetContextMenu(QMenu* menu) { contextMenu_ = menu; }
    /// The filter's zoom mode for a new image; 3 (fit) unless set.
    void SetInitialZoomMode(int mode) { initialZoomMode_ = mode; }
    /// Answers whether the Before key is held (then a mouse release keeps the unprocessed image).
    void SetBeforeKeyHeld(std::function<bool()> held) { beforeKeyHeld_ = std::move(held); }

    int SelectedTool() const { return selectedTool_; }
    int Mode() const { return mode_; }
    bool IsFitted() const { return fitted_; }
    bool IsAreaDragging() const { return areaDrag_; }
    /// dpr x the scene zoom.
    double NominalZoom() const;
    Preview& PreviewScene() { return scene_; }

signals:
    void geometryChanged(int reason);
    void droppedData(QList<QUrl> urls);
    void previewEntered(QEvent* event);
    void previewLeft(QEvent* event);
    void StepZoom(double new_zoom);
    void BoxZoom(double new_zoom);
    void ZoomWasFit(double new_zoom);
    void ZoomWasSetToOneToOne();

public slots:
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomOneToOne();
    void ZoomInArea(QPoint P0, QPoint P1);
    void recenterView(double RelativeX, double RelativeY);
    void useHandDrag();
    void useZoomTool();
    void useInPreviewTool();
    void setZoomLevel(double zoom);
    void spacePressed();
    void spaceReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void ApplyZoom();
    /// A step of the zoom table: nothing when the scene keeps its zoom.
    void StepTo(double level);
    double Dpr() const;
    bool AcceptsDrops(QMimeData const* data) const;
    /// The area between the drag's start and end, clamped to the image on screen.
    QRect AreaRectangle() const;
    void RestoreSelectedToolMode();
    void ScrollBarsAsNeeded();

    Preview& scene_;
    PreviewServices& services_;
    /// The platform clock's time of the last notch, in microseconds: notches less than 200 ms
    /// apart are one gesture.
    std::uint64_t lastWheelUs_ = 0;
    bool wheelSeen_ = false;
    QPointF wheelAnchor_;
    QPoint areaStart_;
    QPoint areaEnd_;
    bool areaDrag_ = false;
    int selectedTool_ = 0;
    int mode_ = 0;
    QMenu* contextMenu_ = nullptr;
    QTimer antsTimer_;
    int antsPhase_ = 0;
    qint64 antsStepTime_ = 0;
    QElapsedTimer antsClock_;
    bool fitted_ = false;
    bool overItem_ = false;
    int initialZoomMode_ = 3;
    std::function<bool()> beforeKeyHeld_;
};
