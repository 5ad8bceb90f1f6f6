/*
 * Handles zooming, panning, tool modes and file drops for the preview. Zoom paths hand a nominal
 * zoom to the scene, which may adjust it, then copy the scene's resulting zoom into the view
 * transform with ApplyZoom and emit geometryChanged. selectedTool_ holds the chosen tool while
 * mode_ holds what the mouse does now: 1 pans, 2 zooms in, 3 zooms out and 4 passes input to the
 * scene items. Keys change mode_ alone, so that releasing them can return to the tool. An area
 * drag in mode 2 runs from press to release, and paintEvent draws its outline.
 */
#include "ui/scene/PreviewView.h"

#include "app/analytics/UsageRecords.h"
#include "platform/clock/MicrosecondClock.h"
#include "render/host/IHostAdapter.h"
#include "ui/preview/PreviewServices.h"
#include "ui/scene/Preview.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

// Stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside a namespace.
static void InitCursorResources()
{
    Q_INIT_RESOURCE(cursors);
}

namespace
{

void Count(char const* key)
{
    ++UIUsageCounts()[QLatin1String(key)];
}

QPointF Rounded(QPointF p)
{
    return QPointF(std::round(p.x()), std::round(p.y()));
}

} // namespace

QList<double> const& PreviewView::ZoomTable()
{
    // The order matters: ZoomIn searches from the small end and ZoomOut from the large end, and
    // each takes the first level past the current zoom.
    static QList<double> const table{32,     16,   12,     8,    7,      6,     5,     4,     3,
                                     2,      1,    0.6667, 0.5,  0.3333, 0.25,  0.167, 0.125, 0.0833,
                                     0.0625, 0.05, 0.04,   0.03, 0.02,   0.015, 0.01};
    return table;
}

PreviewView::PreviewView(Preview& scene, PreviewServices& services, QWidget* parent)
    : QGraphicsView(&scene, parent), scene_(scene), services_(services)
{
    InitCursorResources();
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setLineWidth(1);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    antsClock_.start();
    antsStepTime_ = -100;
    ResetForNewImage();
    // A click takes the focus from a text field, so that the window's single keys act again;
    // tabbing through the panel passes the view by.
    setFocusPolicy(Qt::ClickFocus);
    connect(&antsTimer_, &QTimer::timeout, &scene_, [this] { scene_.update(); });
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(true);
}

PreviewView::~PreviewView() = default;

double PreviewView::Dpr() const
{
    return services_.DevicePixelRatio();
}

double PreviewView::NominalZoom() const
{
    return Dpr() * scene_.Zoom();
}

void PreviewView::ResetForNewImage()
{
    QSize const output = services_.OutputImageSize();
    scene_.setSceneRect(0, 0, output.width(), output.height());
    if (initialZoomMode_ < 3)
        ZoomOneToOne();
    else if (initialZoomMode_ == 3)
        ZoomFit();
    scene_.ResetForNewImage();
}

void PreviewView::ApplyZoom()
{
    // The transform works in logical pixels, so it takes the scene zoom and not the nominal one.
    // At a device pixel ratio of 2, a nominal zoom of 1.0 is a scene zoom of 0.5.
    double const z = scene_.Zoom();
    setTransform(QTransform::fromScale(z, z));
}

void PreviewView::ScrollBarsAsNeeded()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void PreviewView::ZoomFit()
{
    QRectF const area = scene_.sceneRect();
    // Without an image there is nothing to fit.
    if (area.width() <= 0 || area.height() <= 0)
        return;
    // The 20 and 25 pixels and the label height stay free around the image. At ratio 1 with no
    // label height, a view of 820 by 625 and an image of 1600 by 1500 give 0.5 and 0.4, so 0.4 is
    // used. The limit of 1.0 keeps a small image from being enlarged.
    double const fx = (width() - 20) / area.width() * Dpr();
    double const fy = (height() - 25 - scene_.LabelSize().height()) / area.height() * Dpr();
    scene_.SetZoom(std::min({fx, fy, 1.0}));
    ApplyZoom();
    scene_.update();
    // Set after ApplyZoom, because a changed transform can scroll the view and scrollContentsBy
    // clears the flag.
    fitted_ = true;
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    emit geometryChanged(RedrawViewChanged);
    emit ZoomWasFit(scene_.Zoom());
}

void PreviewView::ZoomOneToOne()
{
    scene_.SetZoom(1.0);
    ApplyZoom();
    scene_.update();
    fitted_ = false;
    ScrollBarsAsNeeded();
    emit geometryChanged(RedrawViewChanged);
    emit ZoomWasSetToOneToOne();
}

void PreviewView::ZoomIn()
{
    Count("ZoomedIn");
    double const current = NominalZoom();
    double level = 32;
    // From 16 upwards the only step left is 32. Below that, the search from the end finds the next
    // larger level: 0.4 goes to 0.5.
    if (current < 16)
    {
        QList<double> const& table = ZoomTable();
        for (int i = table.size() - 1; i >= 0; --i)
            if (table[i] > current)
            {
                level = table[i];
                break;
            }
    }
    StepTo(level);
}

void PreviewView::ZoomOut()
{
    Count("ZoomedOut");
    double const current = NominalZoom();
    double level = 0.01;
    if (current > 0.015)
        for (double value : ZoomTable())
            if (value < current)
            {
                level = value;
                break;
            }
    StepTo(level);
}

void PreviewView::StepTo(double level)
{
    // When the scene keeps its zoom, fitted_ also stays and no signal is sent.
    if (!scene_.SetZoom(level))
        return;
    ApplyZoom();
    fitted_ = false;
    emit geometryChanged(RedrawViewChanged);
    emit StepZoom(scene_.Zoom());
}

void PreviewView::wheelEvent(QWheelEvent* event)
{
    QPoint const cursor = event->position().toPoint();
    std::uint64_t const now = platform::Microseconds();
    // The scene point under the cursor is fixed at the first notch of a gesture and kept for the
    // following ones, so that rounding in each step does not let the image drift. wheelSeen_
    // covers the first notch, when no earlier time exists.
    if (!wheelSeen_ || now - lastWheelUs_ > 200000)
        wheelAnchor_ = mapToScene(cursor);
    wheelSeen_ = true;
    lastWheelUs_ = now;
    QPointF const centre = mapToScene(QPoint((viewport()->width() - 1) / 2, (viewport()->height() - 1) / 2));
    bool const out = event->angleDelta().y() < 0;
    event->ignore();
    // The factors are reciprocal, so a notch out and a notch in return to the same zoom: 1.0 to
    // 0.9 and back.
    if (!scene_.SetZoom(Dpr() * scene_.Zoom() * (out ? 0.9 : 1.1111111111111112)))
        return;
    Count(out ? "ZoomOutWheel" : "ZoomInWheel");
    ApplyZoom();
    QPointF const under = mapToScene(cursor);
    // Zooming keeps the view centre, so the point under the cursor moves, and the centre is
    // shifted to bring the anchor back. With the centre at 100 and the anchor at 150, zooming from
    // 1.0 to 1.1111 puts 145 under the cursor; the new centre 105 puts 150 there again.
    centerOn(centre - (under - wheelAnchor_));
    fitted_ = false;
    ScrollBarsAsNeeded();
    emit geometryChanged(RedrawViewChanged);
    emit StepZoom(scene_.Zoom());
}

void PreviewView::ZoomInArea(QPoint P0, QPoint P1)
{
    Count("ZoomedInArea");
    QPointF const s0 = mapToScene(P0);
    QPointF const s1 = mapToScene(P1);
    // A flat area gives an infinite factor, which the scene clamps to its largest zoom.
    double const z = std::min(width() / (s1.x() - s0.x()), height() / (s1.y() - s0.y()));
    // The smaller factor lets the whole area fit: in a view of 800 by 600 an area of 200 by 100
    // gives 4 and 6, so 4. It is in logical pixels, and the ratio makes it nominal.
    scene_.SetZoom(Dpr() * z);
    ApplyZoom();
    centerOn((s0 + s1) / 2);
    fitted_ = false;
    ScrollBarsAsNeeded();
    emit geometryChanged(RedrawViewChanged);
    emit BoxZoom(scene_.Zoom());
}

void PreviewView::setZoomLevel(double zoom)
{
    scene_.SetZoom(zoom);
    ApplyZoom();
    scene_.update();
    fitted_ = false;
    ScrollBarsAsNeeded();
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::recenterView(double RelativeX, double RelativeY)
{
    // The position is a fraction of the scene rectangle, which starts at (0, 0); 0.5 and 0.5 show
    // the middle of the image.
    centerOn(RelativeX * scene_.sceneRect().width(), RelativeY * scene_.sceneRect().height());
}

// Qt calls this whenever the scroll position changes, whether by a hand drag, a scroll bar or
// centerOn. A scrolled view no longer counts as fitted, so a later resize keeps its zoom.
void PreviewView::scrollContentsBy(int dx, int dy)
{
    scene_.SetNeedsRegion();
    QGraphicsView::scrollContentsBy(dx, dy);
    fitted_ = false;
    emit geometryChanged(RedrawViewChanged);
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    if (fitted_)
        ZoomFit();
    emit geometryChanged(RedrawViewChanged);
    scene_.SetNeedsRegion();
    QGraphicsView::resizeEvent(event);
}

void PreviewView::useHandDrag()
{
    setDragMode(QGraphicsView::ScrollHandDrag);
    selectedTool_ = mode_ = 1;
    UpdateCursor();
}

void PreviewView::useZoomTool()
{
    setDragMode(QGraphicsView::NoDrag);
    selectedTool_ = mode_ = 2;
    UpdateCursor();
}

void PreviewView::useInPreviewTool()
{
    setDragMode(QGraphicsView::NoDrag);
    selectedTool_ = mode_ = 4;
    UpdateCursor();
}

void PreviewView::spacePressed()
{
    mode_ = 1;
    UpdateCursor();
}

void PreviewView::spaceReleased()
{
    mode_ = selectedTool_;
    UpdateCursor();
}

void PreviewView::RestoreSelectedToolMode()
{
    switch (selectedTool_)
    {
    case 4:
        setDragMode(QGraphicsView::NoDrag);
        mode_ = 4;
        break;
    case 2:
        mode_ = 2;
        break;
    case 1:
        setDragMode(QGraphicsView::ScrollHandDrag);
        mode_ = 1;
        break;
    default:
        break;
    }
}

void PreviewView::UpdateCursor()
{
    switch (mode_)
    {
    case 2:
        // The drag mode changes first because leaving ScrollHandDrag resets the viewport cursor,
        // which would remove one set before.
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(
            QCursor(QPixmap(QStringLiteral(":/cursors/magnifying_glass_zoom_in_16_cursor.png")), 6, 5));
        break;
    case 3:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(
            QCursor(QPixmap(QStringLiteral(":/cursors/magnifying_glass_zoom_out_16_cursor.png")), 6, 5));
        break;
    case 1:
        viewport()->setCursor(Qt::OpenHandCursor);
        setDragMode(QGraphicsView::ScrollHandDrag);
        break;
    case 4:
        setDragMode(QGraphicsView::NoDrag);
        viewport()->setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
    {
        // overItem_ comes from the last mouse move. Control over a scene item leaves the mode
        // alone, so a press still reaches the item.
        if (event->key() == Qt::Key_Alt)
            mode_ = 3;
        else if (event->key() == Qt::Key_Control && !overItem_)
            mode_ = 2;
    }
    UpdateCursor();
}

void PreviewView::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Alt || event->key() == Qt::Key_Control))
        RestoreSelectedToolMode();
    UpdateCursor();
}

void PreviewView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && mode_ != 2 && mode_ != 3)
    {
        if (selectedTool_ == 4)
        {
            QGraphicsView::mousePressEvent(event);
            // An item that grabbed the mouse handles the drag itself, so with this tool the
            // unprocessed image is shown only for a press that no item took.
            if (scene_.mouseGrabberItem())
                return;
            scene_.setShowOriginal(true);
            scene_.update();
            return;
        }
        scene_.setShowOriginal(true);
        scene_.update();
    }
    if (mode_ == 3)
        return;
    if (mode_ == 2)
    {
        event->accept();
        if (event->button() == Qt::LeftButton)
        {
            areaDrag_ = true;
            areaStart_ = areaEnd_ = event->pos();
            antsTimer_.start(100);
        }
        return;
    }
    QGraphicsView::mousePressEvent(event);
}

void PreviewView::mouseMoveEvent(QMouseEvent* event)
{
    overItem_ = itemAt(event->pos()) != nullptr;
    if (overItem_)
    {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    if (mode_ == 3)
        return;
    if (mode_ == 2)
    {
        event->accept();
        if (areaDrag_)
        {
            areaEnd_ = event->pos();
            if (std::abs(areaEnd_.x() - areaStart_.x()) > 5 || std::abs(areaEnd_.y() - areaStart_.y()) > 5)
                scene_.update();
        }
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event)
{
    // buttons() no longer contains the released button, so this is true only when another button
    // was released during a left press.
    bool const leftHeld = event->buttons() & Qt::LeftButton;
    if (!leftHeld)
    {
        if (!(beforeKeyHeld_ && beforeKeyHeld_()))
            scene_.setShowOriginal(false);
        scene_.update();
    }
    if (mode_ == 3)
    {
        if (leftHeld)
        {
            QGraphicsView::mouseReleaseEvent(event);
            return;
        }
        // Mapped before ZoomOut, since the same widget position shows another scene point
        // afterwards.
        QPointF const p = Rounded(mapToScene(event->pos()));
        ZoomOut();
        centerOn(p);
        emit geometryChanged(RedrawViewChanged);
        UpdateCursor();
        return;
    }
    if (mode_ == 2 && !leftHeld && areaDrag_)
    {
        event->accept();
        areaDrag_ = false;
        antsTimer_.stop();
        areaEnd_ = event->pos();
        QRect const area = AreaRectangle();
        // Up to 5 pixels of movement each way count as a click: from x 10 to 15 the view steps in
        // at that point, while from 10 to 16 it zooms to the area.
        if (area.right() - area.left() > 5 || area.bottom() - area.top() > 5)
            ZoomInArea(area.topLeft(), area.bottomRight());
        else
        {
            QPointF const p = mapToScene(area.topLeft());
            ZoomIn();
            centerOn(p);
            emit geometryChanged(RedrawViewChanged);
        }
        scene_.update();
        UpdateCursor();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void PreviewView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (mode_ == 2 || mode_ == 3)
        return;
    QGraphicsView::mouseDoubleClickEvent(event);
}

QRect PreviewView::AreaRectangle() const
{
    QRect const image = mapFromScene(scene_.sceneRect()).boundingRect();
    auto clamp = [&](QPoint p)
    {
        // std::clamp needs its upper bound not below the lower one, which the inner maximum
        // ensures even for an empty image rectangle.
        return QPoint(std::clamp(p.x(), image.left(), std::max(image.left(), image.right())),
                      std::clamp(p.y(), image.top(), std::max(image.top(), image.bottom())));
    };
    QPoint const upperLeft(std::min(areaStart_.x(), areaEnd_.x()), std::min(areaStart_.y(), areaEnd_.y()));
    QPoint const lowerRight(std::max(areaStart_.x(), areaEnd_.x()), std::max(areaStart_.y(), areaEnd_.y()));
    return QRect(clamp(upperLeft), clamp(lowerRight));
}

void PreviewView::paintEvent(QPaintEvent* event)
{
    QGraphicsView::paintEvent(event);
    if (!areaDrag_)
        return;
    qint64 const now = antsClock_.elapsed();
    // The step depends on the clock and not on the number of repaints, so extra repaints do not
    // speed up the dashes.
    if (now >= antsStepTime_)
    {
        antsPhase_ = (antsPhase_ + 1) % 8;
        antsStepTime_ = now + 100;
    }
    QRect const area = AreaRectangle();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(Qt::black, 0);
    pen.setCosmetic(true);
    pen.setDashPattern({4, 4});
    pen.setDashOffset(7 - antsPhase_);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
    pen.setColor(Qt::white);
    // The pattern repeats every 8 pixels and the white offset is 4 larger than the black one, so
    // white dashes fill the black gaps. At phase 0 the offsets are 11 and 7, at phase 1 they are
    // 10 and 6.
    pen.setDashOffset(11 - antsPhase_);
    painter.setPen(pen);
    painter.drawRect(area);
}

bool PreviewView::AcceptsDrops(QMimeData const* data) const
{
    IHostAdapter* host = services_.Host();
    // A missing host or missing data refuses the drop.
    return data && data->hasUrls() && host && host->GetHostKind() == 1;
}

void PreviewView::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptsDrops(event->mimeData()))
        event->acceptProposedAction();
}

void PreviewView::dragMoveEvent(QDragMoveEvent* event)
{
    if (AcceptsDrops(event->mimeData()))
        event->acceptProposedAction();
}

void PreviewView::dropEvent(QDropEvent* event)
{
    if (AcceptsDrops(event->mimeData()))
    {
        event->acceptProposedAction();
        emit droppedData(event->mimeData()->urls());
    }
}

void PreviewView::enterEvent(QEvent* event)
{
    emit previewEntered(event);
}

void PreviewView::leaveEvent(QEvent* event)
{
    emit previewLeft(event);
}

void PreviewView::contextMenuEvent(QContextMenuEvent*)
{
    if (contextMenu_)
        contextMenu_->popup(QCursor::pos());
}
