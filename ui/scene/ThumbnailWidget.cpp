/*
 * Shows a small navigator picture of the image with a frame around the visible part, and turns
 * clicks into new view positions. NewImage reads a scaled source from the host and centres it;
 * PreviewRenderingDone hands a copy with the current parameters to a renderer on the thread pool;
 * thumbIsReady takes its output back and BuildDisplayImage makes the image that paintEvent draws.
 * Until a first result arrives, work_ holds the unprocessed source. left_, top_, right_ and
 * bottom_ give the picture's place, which setCurrentRectangle and Recentre use in opposite
 * directions.
 */
#include "ui/scene/ThumbnailWidget.h"

#include "app/analytics/UsageRecords.h"
#include "imaging/core/JzResult.h"
#include "imaging/operations/Fills.h"
#include "render/host/IHostAdapter.h"
#include "render/pipeline/ParameterMapsEqual.h"
#include "render/product/ProductIdentity.h"
#include "ui/preview/HostReadDepth.h"
#include "ui/preview/PreviewServices.h"
#include "ui/scene/PreviewMatteBrush.h"
#include "ui/settings/SingleThreadThumbRenderer.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <new>

namespace
{

int RoundHalfUp(double v)
{
    // A half goes up for negative values too: -2.5 gives -2, where std::round would give -3.
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

ThumbnailWidget::ThumbnailWidget(PreviewServices& services, int width, QWidget* parent)
    : QFrame(parent), services_(services)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    // The height is three quarters of the width, rounded: 150 gives 112.5 and so 113.
    setFixedSize(width, static_cast<int>(static_cast<float>(width) * 3.0 * 0.25 + 0.5));
    IHostAdapter* host = services_.Host();
    pluginHost_ = host && host->GetHostKind() == 3;
    makeRenderer_ = [] { return std::make_shared<SingleThreadThumbRenderer>(); };
    presentMessage_ = [](QString const& message)
    { QMessageBox::critical(QApplication::focusWidget(), GetProductName(), message, QMessageBox::Ok); };
}

ThumbnailWidget::~ThumbnailWidget()
{
    if (renderer_)
        retired_.push_back(renderer_);
    for (auto const& renderer : retired_)
    {
        if (!renderer->IsBusy() && !renderer->IsRunning())
            continue;
        // The pool thread uses the renderer until run returns, so it must not be freed before
        // that. One still queued is taken out of the pool; one already started is told to stop and
        // waited for, which blocks the GUI thread meanwhile.
        renderer->Abort();
        if (QThreadPool::globalInstance()->tryTake(renderer.get()))
            continue;
        while (renderer->IsRunning())
            QThread::msleep(1);
    }
}

bool ThumbnailWidget::IsRendering() const
{
    return renderer_ && renderer_->IsBusy();
}

IntRect ThumbnailWidget::SourceRect() const
{
    return source_ ? source_->bounds() : IntRect();
}

void ThumbnailWidget::ReplaceRenderer()
{
    // A replaced renderer lives on while it runs: its finished signal can arrive before its pool
    // thread has left run, which still writes to it.
    if (renderer_ && (renderer_->IsBusy() || renderer_->IsRunning()))
        retired_.push_back(renderer_);
    DropLeftRenderers();
    renderer_ = makeRenderer_();
    // finished can be emitted on a pool thread; the queued connection runs the slot on the
    // widget's thread.
    connect(renderer_.get(), &SingleThreadThumbRenderer::finished, this, &ThumbnailWidget::thumbIsReady,
            Qt::QueuedConnection);
}

void ThumbnailWidget::DropLeftRenderers()
{
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [](auto const& r) { return !r->IsBusy() && !r->IsRunning(); }),
                   retired_.end());
}

void ThumbnailWidget::NewImage()
{
    // Cleared so that unchanged parameters do not keep the new image from being rendered.
    // Replacing the renderer before the early return makes a late result for the old image stale
    // as well.
    lastRendered_.clear();
    ReplaceRenderer();
    IHostAdapter* host = services_.Host();
    if (!host || host->GetImageCount() == 0 || host->GetCurrentImageID() == -1)
    {
        hasImage_ = false;
        update();
        return;
    }
    hasImage_ = true;
    try
    {
        float const dpr = services_.DevicePixelRatio();
        // Whole part of the ratio, at least 1: 1.5 gives 1.
        int const k = std::max(1, static_cast<int>(dpr));
        QRect const contents = contentsRect();
        int const dw = contents.width() - 1;
        int const dh = contents.height() - 1;
        displayRect_ = IntRect(0, 0, dw * k, dh * k);
        layerRect_ = host->GetLayerRect();
        PixelOrganization const organisation = host->GetPixelOrganization(nullptr);
        // The old display image owns its pixels, so it stays drawable until the new one is made.
        background_ = std::make_unique<Image<unsigned char>>(organisation, displayRect_);

        int const lw = layerRect_.Width();
        int const lh = layerRect_.Height();
        int width = lw;
        int height = lh;
        if (static_cast<float>(dw) < lw / dpr || static_cast<float>(dh) < lh / dpr)
        {
            // One ratio for both directions keeps the proportions, and a layer that already fits
            // is not enlarged. With a display of 200 by 150 at ratio 1, a layer of 4000 by 2000
            // gives max(20, 13.3) and becomes 200 by 100. The minimum of 1 matters for thin
            // layers: 4000 by 10 would otherwise get height 0.
            float const ratio = std::max(lw / dpr / dw, lh / dpr / dh);
            width = std::max(1, std::min(k * dw, static_cast<int>(lw / ratio)));
            height = std::max(1, std::min(k * dh, static_cast<int>(lh / ratio)));
        }
        // Emptied first, so that a failed read leaves no source and PreviewRenderingDone does
        // nothing.
        source_.reset();
        auto source = std::make_unique<Image<unsigned char>>(organisation, IntRect(0, 0, width, height));
        JzResult(host->ReadScaledSourcePixelsCached(*source, Vector2<int>(width, height), true))
            .ThrowIfNotSucceeded();
        // Only the bounds move, to centre the picture: 200 by 100 in a display of 200 by 150
        // starts at (0, 25).
        source->buffer.bounds.Offset(
            Vector2<int>((displayRect_.Width() - width) / 2, (displayRect_.Height() - height) / 2));
        auto work = std::make_shared<Image<unsigned char>>(organisation, source->bounds());
        work->CopyFrom(*source, source->bounds());
        source_ = std::move(source);
        work_ = std::move(work);
        BuildDisplayImage();
    }
    catch (std::bad_alloc const&)
    {
        hasImage_ = false;
        display_ = QImage();
        presentMessage_(tr("The filter ran out of available memory while rendering the preview image."));
    }
    catch (...)
    {
        // Nothing to show: the navigator stays empty until the next image.
        hasImage_ = false;
        display_ = QImage();
    }
    update();
}

void ThumbnailWidget::BuildDisplayImage()
{
    if (!source_ || !background_ || !work_)
        return;
    float const dpr = services_.DevicePixelRatio();
    IntRect const s = source_->bounds();
    left_ = RoundHalfUp(s.x0 / dpr);
    top_ = RoundHalfUp(s.y0 / dpr);
    right_ = RoundHalfUp(s.x1 / dpr);
    bottom_ = RoundHalfUp(s.y1 / dpr);
    // For host kind 3 the frame first covers the whole picture; the flag is cleared so that later
    // rebuilds keep the frame set by setCurrentRectangle.
    if (pluginHost_)
    {
        current_ = QRectF(left_, top_, right_ - left_ + 1, bottom_ - top_ + 1);
        pluginHost_ = false;
    }
    Image<unsigned char>& background = *background_;
    PixelOrganization const organisation = background.organization;
    // The order matters: the border value and full opacity cover the whole display, and then the
    // picture overwrites its own part.
    background.Fill(static_cast<unsigned char>(41), background.bounds());
    if (organisation.hasAlpha)
        JzImageUtils::FillOpacity<unsigned char>(background, 255, background.bounds());
    background.CopyFrom(*work_, work_->bounds());
    IHostAdapter* host = services_.Host();
    int const w = background.width();
    int const h = background.height();
    QImage made;
    if (organisation.hasAlpha || organisation.space == ColorSpace::Gray)
    {
        made = QImage(w, h, QImage::Format_ARGB32);
        // QImage reports a failed allocation by a null image, which is turned into the exception
        // the callers handle. display_ is assigned last, so a throw here leaves it as it was.
        if (made.isNull())
            throw std::bad_alloc();
        made.fill(0);
        if (host)
            host->ColorCorrectForDisplay(background, Vector2<int>(0, 0), made.bits());
    }
    else
    {
        if (host)
            host->ColorCorrectForDisplay(background, Vector2<int>(0, 0), nullptr);
        // This constructor only wraps the background's buffer, so the copy is needed for the image
        // to outlive background_.
        made = QImage(background.data(), w, h, background.buffer.rowBytes, QImage::Format_RGB888).copy();
        if (made.isNull())
            throw std::bad_alloc();
    }
    made.setDevicePixelRatio(dpr);
    display_ = made;
}

std::shared_ptr<RenderParameters<unsigned char>> ThumbnailWidget::MakeRenderRequest()
{
    IHostAdapter* host = services_.Host();
    auto request = std::make_shared<RenderParameters<unsigned char>>();
    request->layerRect = host->GetLayerRect();
    request->selectionRect = host->GetSelectionRect();
    request->imageRect = host->GetImageRect();
    request->hostLayerRect = request->layerRect;
    int const sw = source_->width();
    int const sh = source_->height();
    IntRect const area(0, 0, sw, sh);
    request->scaledLayerRect = area;
    request->outputRect = area;
    // The scale from layer to thumbnail: 200 of 4000 pixels give 0.05, so a selection edge at 1000
    // lands at 50 and pixelScale becomes 20.
    double const c =
        request->layerRect.Width() > 0 ? static_cast<double>(sw) / request->layerRect.Width() : 1.0;
    IntRect const sel = request->selectionRect;
    request->scaledSelectionRect = IntRect(RoundHalfUp(sel.x0 * c), RoundHalfUp(sel.y0 * c),
                                           RoundHalfUp(sel.x1 * c), RoundHalfUp(sel.y1 * c));
    // The renderer gets its own pixels, starting at (0, 0) while source_ sits at its centred
    // position, so the rows are read from the shifted bounds.
    auto stageSource = std::make_shared<Image<unsigned char>>(source_->organization, area);
    for (int y = 0; y < sh; ++y)
        std::copy_n(source_->PixelAddress(source_->bounds().x0, source_->bounds().y0 + y),
                    static_cast<size_t>(sw) * source_->channels(), stageSource->PixelAddress(0, y));
    request->sourceImage = stageSource;
    request->outputImage = std::make_shared<Image<unsigned char>>(source_->organization, area);
    request->outputImage->Fill(static_cast<unsigned char>(0), area);
    request->pixelScale = c > 0 ? 1.0 / c : 1.0;
    request->maskFromTransparency = host->IsMaskFromTransparency();
    return request;
}

void ThumbnailWidget::PreviewRenderingDone()
{
    if (!hasImage_ || IsRendering() || stop_ || !source_)
        return;
    ParameterMap const current = services_.CurrentParameters();
    if (ParameterMapsEqual(lastRendered_, current))
        return;
    IHostAdapter* host = services_.Host();
    if (!host || !renderer_)
        return;
    std::shared_ptr<RenderParameters<unsigned char>> request;
    try
    {
        request = MakeRenderRequest();
    }
    catch (...)
    {
        return;
    }
    // Recorded only once the request exists, so a failure above is tried again at the next call.
    lastRendered_ = current;
    // The renderer renders this snapshot, taken here on the GUI thread.
    renderer_->Prepare(QString(), QVariant(), host->GetCurrentImageID(), request, &current, host);
    renderer_->Start(*QThreadPool::globalInstance());
}

void ThumbnailWidget::IncomingPreviewRendering()
{
    if (renderer_)
        renderer_->Abort();
}

void ThumbnailWidget::thumbIsReady()
{
    auto* from = qobject_cast<SingleThreadThumbRenderer*>(sender());
    if (!from || from != renderer_.get())
    {
        // A replaced renderer has finished and its picture is stale; it goes once its thread has
        // left it.
        if (from)
            from->TakeBack();
        DropLeftRenderers();
        return;
    }
    renderer_->TakeBack();
    if (renderer_->Result() != 0 || !source_ || !renderer_->Request())
        return;
    std::shared_ptr<Image<unsigned char>> rendered = renderer_->Request()->outputImage;
    if (!rendered)
        return;
    // The output starts at (0, 0) and moves to the centred place of source_, where
    // BuildDisplayImage copies it.
    rendered->buffer.bounds.Offset(Vector2<int>(source_->bounds().x0, source_->bounds().y0));
    work_ = rendered;
    try
    {
        BuildDisplayImage();
    }
    catch (std::bad_alloc const&)
    {
        presentMessage_(tr("The filter ran out of available memory while rendering the preview image."));
    }
    update();
}

void ThumbnailWidget::setCurrentRectangle(QRectF Footprint)
{
    double const lw = layerRect_.Width();
    double const lh = layerRect_.Height();
    // Footprint is in layer pixels. With a picture 200 wide for a layer of 4000 the factor is
    // 0.05, so x 1000 and width 800 become 50 and 40, plus the picture's offset for x.
    double const sx = lw > 0 ? (right_ - left_ + 1) / lw : 0.0;
    double const sy = lh > 0 ? (bottom_ - top_ + 1) / lh : 0.0;
    QPoint const c = contentsRect().topLeft();
    QRectF next(Footprint.x() * sx + left_ + c.x(), Footprint.y() * sy + top_ + c.y(), Footprint.width() * sx,
                Footprint.height() * sy);
    if (next.width() <= 0 || next.height() <= 0)
    {
        next.setWidth(0);
        next.setHeight(0);
    }
    if (qFuzzyCompare(next.x(), current_.x()) && qFuzzyCompare(next.y(), current_.y()) &&
        qFuzzyCompare(next.width(), current_.width()) && qFuzzyCompare(next.height(), current_.height()))
        return;
    current_ = next;
    // The repaint waits for the event loop, and is dropped if the widget is destroyed before.
    QTimer::singleShot(0, this, [this] { update(); });
}

void ThumbnailWidget::paintEvent(QPaintEvent*)
{
    if (HostReadDepth() != 0)
    {
        QTimer::singleShot(10, this, [this] { update(); });
        return;
    }
    HostReadGuard guard;
    if (!hasImage_ || display_.isNull())
        return;
    QRect const contents = contentsRect();
    int const cx = contents.x();
    int const cy = contents.y();
    // The one pixel inset keeps both corners of the frame, and so its line, inside the contents.
    QRectF const bounds =
        QRectF(cx + 1, cy + 1, contents.width() - 2, contents.height() - 2)
            .intersected(QRectF(cx + 1, cy + 1, display_.width() - 2, display_.height() - 2));
    auto clampInto = [&](QPointF p)
    {
        return QPointF(std::clamp(p.x(), bounds.left(), std::max(bounds.left(), bounds.right())),
                       std::clamp(p.y(), bounds.top(), std::max(bounds.top(), bounds.bottom())));
    };
    QPointF const upperLeft = clampInto(current_.topLeft());
    QPointF const lowerRight = clampInto(current_.topLeft() + QPointF(current_.width(), current_.height()));
    QRectF const frameRect(upperLeft, lowerRight);
    QRect const aligned = frameRect.toAlignedRect();
    if (aligned.isEmpty() || frameRect.width() <= 0 || frameRect.height() <= 0 || !contents.contains(aligned))
        return;
    QPainter painter(this);
    // Black stays when PreviewMatteBrush meets an unknown style and leaves the brush alone.
    QBrush matte(Qt::black);
    PreviewMatteBrush(matte);
    painter.fillRect(contents, matte);
    painter.drawImage(QRectF(contents), display_);
    painter.setPen(QPen(QColor(0, 0, 0, 128), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frameRect.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QColor(255, 255, 255, 255), 1));
    painter.drawRect(frameRect);
    // Closed before the base call, since QFrame opens its own painter on the same widget; it does
    // not use the event.
    painter.end();
    QFrame::paintEvent(nullptr);
}

void ThumbnailWidget::Recentre(QPointF position)
{
    double const width = right_ - left_ + 1;
    double const height = bottom_ - top_ + 1;
    // Gives the click as a fraction of the picture, limited to 0 to 1. With left_ 0 and right_
    // 200, a click at 100 gives 0.5 and one at 300 gives 1.0.
    double const rx = std::clamp((std::round(position.x()) - (left_ + right_) / 2) / width + 0.5, 0.0, 1.0);
    double const ry = std::clamp((std::round(position.y()) - (top_ + bottom_) / 2) / height + 0.5, 0.0, 1.0);
    // A drag that stays on the same fraction, for instance beyond the edge, is neither sent nor
    // counted.
    if (rx != lastX_ || ry != lastY_)
    {
        emit viewRecentered(rx, ry);
        ++UIUsageCounts()[QStringLiteral("NavigatorUsed")];
    }
    lastX_ = rx;
    lastY_ = ry;
}

void ThumbnailWidget::mousePressEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    event->accept();
    Recentre(event->localPos());
}

void ThumbnailWidget::mouseMoveEvent(QMouseEvent* event)
{
    // buttons() names the held buttons, so only a move with the left one down recentres the view.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    event->accept();
    Recentre(event->localPos());
}
