/*
 * Paints a zoomable image preview over the whole viewport of a graphics view and hands the visible
 * region to a tile renderer that supplies the pixmaps. A change of zoom or geometry raises a flag;
 * the next background pass sees it, starts the tiles, keeps the image offset they return and
 * reports the visible rectangle, while other passes redraw from the pixmaps at hand. Rendering
 * advances in two filter steps, which retry on a timer until a background pass has marked the
 * region ready, so a nonzero zoom has to be set first. Exceptions from painting and from both
 * steps pass through one guard, which latches errors so that mere repaints do not raise them
 * again.
 */
#include "ui/scene/Preview.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/blur/RecursiveGaussian.h"
#include "imaging/core/AbortTester.h"
#include "imaging/core/Image.h"
#include "imaging/core/ProgressUpdateSink.h"
#include "imaging/operations/Alpha.h"
#include "imaging/operations/Fills.h"
#include "render/application/Preferences.h"
#include "render/host/IHostAdapter.h"
#include "render/product/ProductIdentity.h"
#include "ui/preview/PreviewServices.h"
#include "ui/scene/PreviewMatteBrush.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <new>

namespace
{

// Preference key shared by the constructor, which reads the colour, and setBackgroundColor(),
// which writes it; both must use the same key for the choice to persist.
constexpr char kPreviewBackground[] = "PreviewBackground";

/// Restores the painter however the pass ends.
class PainterSave
{
public:
    explicit PainterSave(QPainter& painter) : painter_(painter) { painter_.save(); }
    ~PainterSave() { painter_.restore(); }
    // A copy would call restore() a second time for a single save().
    PainterSave(PainterSave const&) = delete;
    PainterSave& operator=(PainterSave const&) = delete;

private:
    QPainter& painter_;
};

/// The rectangle between two inclusive corners.
QRect Inclusive(int x0, int y0, int x1, int y1)
{
    // QRect built from two points includes both corners, so Inclusive(0, 0, 11, 11) is 12 pixels
    // wide and high. Callers therefore subtract 1 when they start from a size.
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

} // namespace

Preview::Preview(PreviewServices& services, QObject* parent, PreviewClock clock)
    : QGraphicsScene(parent), services_(services), renderer_(services, std::move(clock))
{
    ResetForNewImage();
    connect(&renderer_, &TileRenderer::newPixmapAvailable, this, [this] { update(); });
    connect(&renderer_, &TileRenderer::renderingError, this, &Preview::showError);
    connect(&renderer_, &TileRenderer::FullResCompleted, this, &Preview::allDone);
    connect(&renderer_, &TileRenderer::forcePipelineRerun, this, &Preview::forwardRerunRequest);
    Preferences const settings;
    // Without a stored colour the member's default grey stays in force.
    if (settings.Contains(preferences::Group::FilterDialog, QLatin1String(kPreviewBackground)))
        background_.setNamedColor(
            settings.Value(preferences::Group::FilterDialog, QLatin1String(kPreviewBackground)).toString());
    progressTimer_.setSingleShot(false);
    connect(&progressTimer_, &QTimer::timeout, this, &Preview::updateProgress);
    // The shadow pieces depend on neither the image nor the background colour, so building them
    // once is enough.
    BuildShadowImages();
    presentError_ = [](QString const& message)
    { QMessageBox::critical(QApplication::focusWidget(), GetProductName(), message, QMessageBox::Ok); };
}

Preview::~Preview() = default;

void Preview::ResetForNewImage()
{
    QSize const output = services_.OutputImageSize();
    setSceneRect(0, 0, output.width(), output.height());
    needsRegion_ = true;
    // Makes both filter steps wait until a background pass has started the tiles for the new
    // image.
    regionReady_ = false;
    errorLatched_ = false;
    labelFont_ = QFont(font().family(), 10);
    IHostAdapter* host = services_.Host();
    label_ = host ? host->GetCurrentImageName() : QString();
    labelSize_ = label_.isEmpty() ? QSize(0, 0) : QFontMetrics(labelFont_).size(Qt::TextSingleLine, label_);
    update();
}

bool Preview::SetZoom(double nominalZoom)
{
    double const dpr = services_.DevicePixelRatio();
    // The scene zoom counts view pixels, so the device pixel ratio is divided out: a nominal zoom
    // of 1.0 at a ratio of 2 becomes 0.5.
    double zoom = std::clamp(nominalZoom / dpr, 0.01, 32.0);
    if (zoom == zoom_)
        return false;
    // The image stays at least 3 pixels in both directions; without an image the scene has no
    // size to keep.
    double const width = sceneRect().width();
    double const height = sceneRect().height();
    if (width > 0 && zoom * width < 3)
        zoom = 3 / width;
    // Tests the zoom already raised for the width, so the stricter side wins. For a 100 x 50 scene
    // at 0.01 the width raises the zoom to 0.03, then 0.03 * 50 = 1.5 is still below 3 and the
    // height raises it to 0.06.
    if (height > 0 && zoom * height < 3)
        zoom = 3 / height;
    zoom_ = zoom;
    needsRegion_ = true;
    emit CurrentZoomChanged(zoom_);
    return true;
}

void Preview::AbortRenderingNoWait()
{
    renderer_.AbortAll();
}

void Preview::GeometryHasChanged()
{
    // Only marks the region as stale and requests no repaint; the new region is handed over in the
    // next background pass.
    needsRegion_ = true;
}

bool Preview::HasImage() const
{
    IHostAdapter* host = services_.Host();
    return host && host->GetImageCount() != 0 && host->GetCurrentImageID() != -1;
}

QSize Preview::ViewportSize(QPainter const* painter) const
{
    QList<QGraphicsView*> const all = views();
    if (!all.isEmpty() && all.first()->viewport())
        return all.first()->viewport()->size();
    if (painter && painter->device())
        return QSize(painter->device()->width(), painter->device()->height());
    return QSize();
}

QPoint Preview::MapToGlobal(QPoint point) const
{
    QList<QGraphicsView*> const all = views();
    return all.isEmpty() ? point : all.first()->mapToGlobal(point);
}

void Preview::LatchError(PreviewErrorException const& e)
{
    errorLatched_ = true;
    showError(e);
    // drawBackground() drops the latch when a region is pending, so leaving this set would retry
    // the failed work on the next repaint and show the message again.
    needsRegion_ = false;
}

// Runs a step and lets no exception out. drawBackground() relies on this to clear painting_
// afterwards, and the timer-driven filter steps rely on it to keep exceptions out of the Qt event
// loop. Preview errors and failed allocations are latched and shown; everything else is swallowed.
template <class Step> void Preview::GuardedStep(Step step)
{
    try
    {
        step();
    }
    catch (PreviewErrorException const& e)
    {
        LatchError(e);
    }
    catch (std::bad_alloc const&)
    {
        LatchError(PreviewErrorException(-108));
    }
    catch (...)
    {
        // Anything else (an abort among them) shows nothing; the next pass starts afresh.
    }
}

void Preview::drawBackground(QPainter* painter, QRectF const& rect)
{
    // The painting_ test stops re-entry: an error raised during the pass opens a modal box whose
    // event loop can deliver another paint request for this scene.
    if (zoom_ == 0 || painting_ || !painter)
        return;
    IHostAdapter* host = services_.Host();
    if (!HasImage())
    {
        needsRegion_ = false;
        // With no image there is nothing to wait for, so a filter step that is polling for the
        // region can stop.
        regionReady_ = true;
        painter->fillRect(rect, background_);
        return;
    }
    if (errorLatched_)
    {
        // After an error nothing is painted until the parameters differ from those of the last
        // attempt or a new region is due; either one clears the latch and allows one more try.
        if (!needsRegion_ && services_.CurrentParameters() == lastDrawn_)
            return;
        errorLatched_ = false;
    }
    painting_ = true;
    GuardedStep([&] { PaintPreview(*painter, rect, *host); });
    painting_ = false;
}

void Preview::PaintPreview(QPainter& painter, QRectF const& rect, IHostAdapter& host)
{
    double const dpr = services_.DevicePixelRatio();
    // Divisor from pixmap pixels to view pixels. At a device pixel ratio of 2, a zoom of 0.5 or
    // less gives s = 2, so a pixmap 400 wide covers 200 view pixels; a zoom of 0.75 gives s = 1.
    double const s = zoom_ <= 1.0 / dpr ? dpr : 1.0;
    // Recorded before anything can throw, so the error latch compares against the parameters that
    // failed.
    lastDrawn_ = services_.CurrentParameters();
    QSize const viewport = ViewportSize(&painter);
    int const w = viewport.width();
    int const h = viewport.height();

    if (needsRegion_)
    {
        QSize const output = services_.OutputImageSize();
        setSceneRect(0, 0, output.width(), output.height());
        // Tiles still running belong to the old region, so a pipeline rerun is requested before
        // they are restarted. The signal comes back through forwardRerunRequest() and leaves as
        // the scene's own.
        if (renderer_.LowResTile().IsRunning() || renderer_.FullResTile().IsRunning())
            emit renderer_.forcePipelineRerun();
        // The offset is kept in a member because later passes without a new region draw at the
        // same place.
        imageOffset_ = renderer_.Start(zoom_, rect, sceneRect(), QRectF(0, 0, w, h));
        regionReady_ = true;
    }

    QRectF const visible = rect.intersected(sceneRect());
    {
        PainterSave saved(painter);
        // From here on coordinates are viewport pixels, not scene units, so the image, shadow and
        // label are not scaled by the view.
        painter.resetTransform();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QBrush(background_));
        painter.drawRect(0, 0, w, h);

        bool const alpha = host.GetPixelOrganization(nullptr).hasAlpha;
        QBrush matte(background_);
        if (alpha)
            PreviewMatteBrush(matte);

        int const x = imageOffset_.x();
        int const y = imageOffset_.y();
        QPoint const corner = MapToGlobal(QPoint(x, y));
        QPixmap* pixmap =
            showUnprocessed_ ? renderer_.OriginalPixmap(corner) : renderer_.DisplayPixmap(corner);
        // Lower edge of what has been drawn, used below to decide whether the label fits. It stays
        // at the image's top when there is no pixmap.
        int bottom = y;
        if (pixmap && !pixmap->isNull())
        {
            int const pw = pixmap->width();
            int const ph = pixmap->height();
            double const pd = pixmap->devicePixelRatio();
            if (alpha)
                painter.fillRect(
                    Inclusive(x, y, x - 1 + static_cast<int>(pw / s), y - 1 + static_cast<int>(ph / s)),
                    matte);
            painter.drawPixmap(x, y, *pixmap);
            DrawShadow(painter, x, y, static_cast<int>(pw / pd), static_cast<int>(ph / pd));
            bottom = static_cast<int>(y + ph / pd);
        }

        if (splitMode_ != NO_SPLIT)
        {
            QPixmap* source = renderer_.SourcePixmap(corner);
            if (source && !source->isNull())
                DrawSplit(painter, *source, x, y, s, alpha, matte);
        }

        // The label is left out when the image reaches into its strip. With a viewport 600 high
        // and a label 16 high, the image must end above 584.
        if (!label_.isEmpty() && bottom < h - labelSize_.height())
        {
            // Each channel is 80 % of the background's distance from mid grey, which keeps the
            // text dark: 140 gives 9, 255 gives 101 and 0 gives 102.
            QColor const pen(static_cast<int>(std::abs(128 - background_.red()) * 0.8),
                             static_cast<int>(std::abs(128 - background_.green()) * 0.8),
                             static_cast<int>(std::abs(128 - background_.blue()) * 0.8), 255);
            painter.setPen(pen);
            painter.setFont(labelFont_);
            painter.drawText(Inclusive(0, h - 1 - labelSize_.height(), w - 1, h - 1), Qt::AlignHCenter,
                             label_);
        }
    }

    if (needsRegion_)
    {
        QSize const output = services_.OutputImageSize();
        IntRect const layer = host.GetLayerRect();
        // Scales output pixels to layer pixels, with 0 for an empty output to avoid dividing by
        // zero. A layer 1000 wide shown from an output 500 wide gives 2, so a visible x of 50 is
        // reported as 100.
        double const sx = output.width() > 0 ? static_cast<double>(layer.Width()) / output.width() : 0.0;
        double const sy = output.height() > 0 ? static_cast<double>(layer.Height()) / output.height() : 0.0;
        emit CurrentRectangleChanged(
            QRectF(visible.x() * sx, visible.y() * sy, visible.width() * sx, visible.height() * sy));
        // Cleared only at the end, so a pass cut short by an abort keeps its region pending and
        // the next pass starts the tiles again.
        needsRegion_ = false;
    }
}

// Paints the unprocessed half over the processed image already drawn, then the dividing line on
// top. Source rectangles are in pixmap pixels, targets and matte in view pixels, hence the
// division by s. For a 400 x 300 pixmap at s = 2, HORIZONTAL copies source rows 0 to 149, fills
// matte rows y to y + 74 and draws the line at y + 75.
void Preview::DrawSplit(QPainter& painter, QPixmap const& source, int x, int y, double s, bool alpha,
                        QBrush const& matte)
{
    int const pw = source.width();
    int const ph = source.height();
    QRect matteRect;
    QPoint target;
    QRect from;
    QLine line;
    switch (splitMode_)
    {
    case HORIZONTAL:
        matteRect = Inclusive(x, y, x - 1 + static_cast<int>(pw / s), y - 1 + static_cast<int>(ph / (2 * s)));
        target = QPoint(x, y);
        from = QRect(0, 0, pw, ph / 2);
        line = QLine(x, static_cast<int>(y + ph / (2 * s)), static_cast<int>(x + pw / s),
                     static_cast<int>(y + ph / (2 * s)));
        break;
    case VERTICAL:
        matteRect = Inclusive(x, y, x - 1 + static_cast<int>(pw / (2 * s)), y - 1 + static_cast<int>(ph / s));
        target = QPoint(x, y);
        from = QRect(0, 0, pw / 2, ph);
        line = QLine(static_cast<int>(x + pw / (2 * s)), y, static_cast<int>(x + pw / (2 * s)),
                     static_cast<int>(y + ph / s));
        break;
    case HORIZONTAL_BA:
    {
        double const m = y + ph / (2 * s);
        matteRect = Inclusive(x, static_cast<int>(m), x - 1 + static_cast<int>(pw / s),
                              static_cast<int>(ph / (2 * s)) - 1 + static_cast<int>(m));
        // The copy starts one pixel past the dividing line: with ph = 300 and s = 2 the line lies
        // at y + 75 and the pixels begin at y + 76.
        target = QPoint(x, static_cast<int>(m + 1.0));
        // The height given is the full ph, not the half; the intersection below trims it to the
        // rows that exist.
        from = QRect(0, ph / 2, pw, ph);
        line = QLine(x, static_cast<int>(m), static_cast<int>(x + pw / s), static_cast<int>(m));
        break;
    }
    case VERTICAL_BA:
    {
        double const m = x + pw / (2 * s);
        matteRect =
            Inclusive(static_cast<int>(m), y, static_cast<int>(pw / (2 * s)) - 1 + static_cast<int>(m),
                      y - 1 + static_cast<int>(ph / s));
        target = QPoint(static_cast<int>(m + 1.0), y);
        from = QRect(pw / 2, 0, pw, ph);
        line = QLine(static_cast<int>(m), y, static_cast<int>(m), static_cast<int>(y + ph / s));
        break;
    }
    default:
        return;
    }
    // A source rectangle that reaches past the pixmap is cut at its edge.
    from = from.intersected(QRect(0, 0, pw, ph));
    if (alpha)
        painter.fillRect(matteRect, matte);
    if (!from.isEmpty())
        painter.drawPixmap(target, source, from);
    painter.setPen(QPen(Qt::gray));
    painter.drawLine(line);
}

void Preview::drawForeground(QPainter* painter, QRectF const&)
{
    if (zoom_ == 0 || !painter || !HasImage())
        return;
    bool const shows = renderer_.ShowsProgress();
    // progressShown_ grants one extra pass after the renderer stops reporting progress, so the bar
    // is seen in its final state before it goes.
    if (shows || progressShown_)
    {
        QSize const viewport = ViewportSize(painter);
        if (viewport.isEmpty())
            return;
        progressShown_ = true;
        int const w = viewport.width();
        int const h = viewport.height();
        {
            PainterSave saved(*painter);
            painter->resetTransform();
            // Once the renderer has stopped, progress_ keeps its last value, which allDone() sets
            // to 1.0.
            if (shows)
                progress_ = renderer_.ProgressValue();
            painter->setRenderHint(QPainter::Antialiasing, true);
            int const x = static_cast<int>(w * 0.4);
            int const y = static_cast<int>(h * 0.9);
            int const bw = static_cast<int>(w * 0.2);
            int const bh = std::max(2, static_cast<int>(h * 0.02));
            int const r = static_cast<int>(bh * 0.33);
            painter->setBrush(Qt::black);
            painter->setPen(QPen(Qt::black));
            painter->drawRoundedRect(QRect(x, y, bw, bh), r, r, Qt::AbsoluteSize);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::gray);
            // The grey fill is inset by r on each side and grows with progress_. In a 1000 x 500
            // viewport the bar is 200 x 10 at (400, 450) with r = 3; at 0.5 the fill takes 97 of
            // the 194 inner pixels, from x = 403 to 499.
            painter->drawRect(Inclusive(x + r, y + r, x + r + static_cast<int>((bw - 2 * r) * progress_) - 1,
                                        y + bh - 1 - r));
        }
        if (!shows)
        {
            progressShown_ = false;
            // This pass has just drawn the bar for the last time; the delayed repaint finds the
            // flag cleared and leaves it out.
            QTimer::singleShot(100, this, [this] { update(); });
        }
    }
}

void Preview::RunFilterStep1()
{
    if (!HasImage())
        return;
    if (!regionReady_)
    {
        // Requests the paint that sets regionReady_, then tries again after 1 ms instead of
        // blocking, since that paint needs the event loop.
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    progress_ = 0.0;
    QTimer::singleShot(100, this, [this] { update(); });
    GuardedStep([this] { renderer_.Step1(); });
}

void Preview::RunFilterStep2()
{
    IHostAdapter* host = services_.Host();
    if (!host || host->GetImageCount() == 0)
        return;
    if (!regionReady_)
    {
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep2);
        return;
    }
    // Repaints the bar while the tiles render. The timer repeats, and updateProgress() ignores its
    // ticks once no bar is due or shown.
    progressTimer_.start(100);
    GuardedStep([this] { renderer_.Step2(); });
}

void Preview::abortRendering()
{
    renderer_.AbortAll();
}

void Preview::setSplitMode(SPLITMODE newMode)
{
    // A repaint is enough: the halves come from pixmaps the renderer supplies, so no new region is
    // requested.
    splitMode_ = newMode;
    update();
}

void Preview::showError(PreviewErrorException e)
{
    // The message box runs its own event loop, in which further errors can arrive; they are
    // dropped, neither stacked nor counted. Errors signalled by the renderer come here directly
    // and do not set the latch.
    if (errorBoxOpen_)
        return;
    errorBoxOpen_ = true;
    if (presentError_)
        presentError_(e.Message());
    ++UIUsageCounts()[QStringLiteral("PreviewErrorDisplayed")];
    errorBoxOpen_ = false;
}

void Preview::setShowOriginal(bool Original)
{
    showUnprocessed_ = Original;
    update();
}

void Preview::allDone()
{
    // Set before the repaint so that the closing pass of drawForeground() draws a full bar.
    progress_ = 1.0;
    if (progressShown_)
        update();
    emit PreviewProcessingDone();
}

void Preview::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

void Preview::updateProgress()
{
    if (renderer_.ShowsProgress() || progressShown_)
        update();
}

void Preview::setBackgroundColor(QColor color)
{
    background_ = color;
    Preferences().SetValue(preferences::Group::FilterDialog, QLatin1String(kPreviewBackground), color.name());
    update();
}

// Blurs a small, partly opaque black square in the centre of a 24 x 24 image, then cuts it into
// four 12 x 12 corners and four edge strips one pixel thick. The strips are taken at row or column
// 12, through the middle, so they can be repeated along a side of any length.
void Preview::BuildShadowImages()
{
    Image<unsigned char> image(PixelOrganization(ColorSpace::RGB, 3, true), IntRect(0, 0, 24, 24));
    image.Fill(static_cast<unsigned char>(0), image.bounds());
    JzImageUtils::FillOpacity<unsigned char>(image, 64, IntRect(9, 9, 15, 15));
    // Premultiplied before the blur, as the target QImage format also expects premultiplied
    // values.
    PremultiplyAlpha(image);
    RecursiveGaussianBlur(image, NeverAborted(), false, NoProgress(), 1.8, 0.0, 1.0);
    shadow_ = QImage(24, 24, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 24; ++y)
    {
        unsigned char const* from = image.PixelAddress(0, y);
        auto* to = reinterpret_cast<QRgb*>(shadow_.scanLine(y));
        for (int x = 0; x < 24; ++x, from += 4)
            to[x] = qRgba(from[0], from[1], from[2], from[3]);
    }
    upperLeft_ = shadow_.copy(Inclusive(0, 0, 11, 11));
    upperRight_ = shadow_.copy(Inclusive(12, 0, 23, 11));
    lowerLeft_ = shadow_.copy(Inclusive(0, 12, 11, 23));
    lowerRight_ = shadow_.copy(Inclusive(12, 12, 23, 23));
    topEdge_ = shadow_.copy(Inclusive(12, 0, 12, 11));
    leftEdge_ = shadow_.copy(Inclusive(0, 12, 11, 12));
    bottomEdge_ = shadow_.copy(Inclusive(12, 12, 12, 23));
    rightEdge_ = shadow_.copy(Inclusive(12, 12, 23, 12));
}

// Draws outside the rectangle only. For x = 100 and width = 200 the left pieces cover columns 88
// to 99 and the right ones start at 300. The edge strips are repeated pixel by pixel between the
// corners, so the cost grows with the perimeter.
void Preview::DrawShadow(QPainter& painter, int x, int y, int width, int height) const
{
    painter.drawImage(x - upperLeft_.width(), y - upperLeft_.height(), upperLeft_);
    painter.drawImage(x + width, y - upperRight_.height(), upperRight_);
    painter.drawImage(x - lowerLeft_.width(), y + height, lowerLeft_);
    painter.drawImage(x + width, y + height, lowerRight_);
    for (int i = y; i < y + height; ++i)
    {
        painter.drawImage(x - leftEdge_.width(), i, leftEdge_);
        painter.drawImage(x + width, i, rightEdge_);
    }
    for (int j = x; j < x + width; ++j)
    {
        painter.drawImage(j, y - topEdge_.height(), topEdge_);
        painter.drawImage(j, y + height, bottomEdge_);
    }
}
