// The mask tool's drawing over the preview: the overlay buffers and their throttled rebuilds,
// the markers, the empty-area message, the brush cursor, and the pointer handlers.

#include "render/host/IHostAdapter.h"
#include "ui/mask/InPreviewPaintControl.h"
#include "ui/mask/MaskToolWindow.h"

#include <QFont>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace
{

constexpr int kMarkerSceneMinimum = 150;

float MarkerRadius(float zoom)
{
    return zoom < 1e-7f ? 8.0f : 8.0f / zoom;
}

} // namespace

QString InPreviewPaintControl::EmptyAreaMessage()
{
    return tr("The mask is empty (draw the mask here on the image)");
}

// ---- Geometry ---------------------------------------------------------------------------

QRect InPreviewPaintControl::ImageRectInView() const
{
    QGraphicsView* view = View();
    QGraphicsScene* s = QGraphicsItem::scene();
    if (!view || !s)
        return QRect();
    return view->mapFromScene(s->sceneRect()).boundingRect();
}

QRectF InPreviewPaintControl::OverlayRect(bool clip) const
{
    QGraphicsView* view = View();
    QRect const shown = ImageRectInView();
    if (!view || shown.isNull())
        return QRectF();
    QRectF rect(shown.x(), shown.y(), shown.width(), shown.height());
    double const zoom = Zoom();
    QRectF viewRect(0, 0, view->viewport()->width(), view->viewport()->height());
    if (zoom > 1.0)
    {
        rect = QRectF(rect.x() / zoom, rect.y() / zoom, rect.width() / zoom, rect.height() / zoom);
        // Above zoom 1 overlay pixels are image pixels: the view holds 1 / zoom of them per
        // view pixel, so the clipped buffer never grows beyond what the view shows.
        viewRect = QRectF(0, 0, std::ceil(viewRect.width() / zoom), std::ceil(viewRect.height() / zoom));
    }
    if (clip)
        rect = rect.intersected(viewRect);
    return rect;
}

bool InPreviewPaintControl::SceneLargeEnoughForMarkers(float zoom) const
{
    QGraphicsScene* s = QGraphicsItem::scene();
    if (!s)
        return false;
    QRectF const r = s->sceneRect();
    return static_cast<int>(r.width() * zoom) > kMarkerSceneMinimum &&
           static_cast<int>(r.height() * zoom) > kMarkerSceneMinimum;
}

QRectF InPreviewPaintControl::boundingRect() const
{
    QGraphicsView* view = View();
    if (!view)
    {
        QGraphicsScene* s = QGraphicsItem::scene();
        return s ? s->sceneRect() : QRectF();
    }
    return view->mapToScene(view->viewport()->rect()).boundingRect();
}

// ---- Overlay buffers --------------------------------------------------------------------

void InPreviewPaintControl::ClearOverlay(QImage& image)
{
    if (!image.isNull())
        image.fill(Qt::transparent);
}

void InPreviewPaintControl::ReadHostMaskForOverlay(MaskPaintTarget const& target)
{
    hostMask_.reset();
    IHostAdapter* host = Host();
    if (!host || !host->HasSelection())
        return;
    long long const width = std::llround(target.wholeRect.width());
    long long const height = std::llround(target.wholeRect.height());
    if (width < 1 || height < 1 || width > 1000000 || height > 1000000)
        return;
    try
    {
        auto mask = std::make_shared<SingleChannelImage<unsigned char>>(
            IntRect(0, 0, static_cast<int>(width), static_cast<int>(height)));
        if (host->ReadScaledMaskPixels(*mask,
                                       Vector2<int>(static_cast<int>(width), static_cast<int>(height))) == 0)
            hostMask_ = std::move(mask);
    }
    catch (std::bad_alloc const&)
    {
        hostMask_.reset();
    }
}

void InPreviewPaintControl::FillAreaZeroWithHostMask(MaskPaintTarget& target, QColor const& colour)
{
    FillMaskImage<unsigned char>(target, hostMask_.get(), colour);
}

void InPreviewPaintControl::RebuildBufferAndBrush(bool force)
{
    QRectF const tile = OverlayRect(true);
    QRectF const whole = OverlayRect(false);
    if (!force && areaTarget_.tileRect == tile && areaTarget_.wholeRect == whole)
        return;
    try
    {
        areaTarget_.SetRects(tile, whole);
        strokeTarget_.SetRects(tile, whole);
        for (MaskPaintTarget& target : hoverTargets_)
            target.SetRects(tile, whole);
    }
    catch (std::bad_alloc const&)
    {
        // Without buffers the overlays show nothing; the next view change tries again.
        areaImage_ = QImage();
        strokeImage_ = QImage();
        for (QImage& image : hoverImages_)
            image = QImage();
    }
    painting_ = false;
    ClearOverlay(areaImage_);
    ClearOverlay(strokeImage_);
    areaText_ = QStringLiteral("Reset");
    MakeCurrentStroke();
    dab_.reset();
    ReadHostMaskForOverlay(areaTarget_);
    hoverMasksForced_ = false;
    areaText_.clear();
    for (size_t i = 0; i < hoverImages_.size(); ++i)
    {
        ClearOverlay(hoverImages_[i]);
        hoverTexts_[i] = QStringLiteral("0");
    }
    clock_->Later(1000, this, [this] { UpdateCurrentMask(); });
}

void InPreviewPaintControl::InvalidateOverlayTexts(bool area, bool hover)
{
    if (area)
        areaText_ = QStringLiteral("Reset");
    if (hover)
        hoverTexts_.fill(QStringLiteral("Reset"));
    nextCurrentMaskTime_ = 0;
    nextHoverTime_ = 0;
}

namespace
{

bool HasArea(QRectF const& r)
{
    return r.width() > 0 && r.height() > 0;
}

} // namespace

void InPreviewPaintControl::UpdateCurrentMask()
{
    int const selected = SelectedInUse();
    if (selected < 0 || !HasArea(areaTarget_.tileRect) || !HasArea(areaTarget_.wholeRect) ||
        areaImage_.isNull())
        return;
    int64_t const now = clock_->NowMs();
    if (now < nextCurrentMaskTime_)
    {
        if (!currentMaskPending_)
        {
            currentMaskPending_ = true;
            clock_->Later(500, this,
                          [this]
                          {
                              currentMaskPending_ = false;
                              UpdateCurrentMask();
                          });
        }
        return;
    }
    QString const text = areas_.Strokes(selected)->ToText();
    if (text != areaText_)
    {
        ClearOverlay(strokeImage_);
        QColor const colour = AreaColour(selected);
        if (selected == 0)
            FillAreaZeroWithHostMask(areaTarget_, colour);
        else
            ClearOverlay(areaImage_);
        areas_.Strokes(selected)->Paint(areaTarget_, &abortTester_, colour);
        areaText_ = text;
        hoverTexts_[static_cast<size_t>(selected)] = QStringLiteral("Reset");
        // Runs before the next time is set: the hover rebuild selects the area again, which
        // comes back here and finds the text unchanged.
        nextCurrentMaskTime_ = now + 500;
        UpdateHoverMask(!hoverMasksForced_);
        ShowSelectedAreaEffects();
        UpdateAreaButtons();
    }
    currentMaskPending_ = false;
    nextCurrentMaskTime_ = now + 500;
}

void InPreviewPaintControl::UpdateHoverMask(bool force)
{
    int64_t const now = clock_->NowMs();
    if (!force && now < nextHoverTime_)
    {
        if (!hoverPending_)
        {
            hoverPending_ = true;
            clock_->Later(1000, this,
                          [this]
                          {
                              hoverPending_ = false;
                              UpdateHoverMask(false);
                          });
        }
        return;
    }
    bool hostMaskRead = false;
    for (int i = 0; i < MaskLayers::kSlotCount; ++i)
    {
        auto const slot = static_cast<size_t>(i);
        QString const text = areas_.Strokes(i)->ToText();
        if (text == hoverTexts_[slot] && !force)
            continue;
        MaskPaintTarget& target = hoverTargets_[slot];
        if (i != areas_.Selected() || force)
        {
            ClearOverlay(hoverImages_[slot]);
            if (i == 0)
            {
                if (!hostMaskRead)
                    ReadHostMaskForOverlay(target);
                hostMaskRead = true;
                FillAreaZeroWithHostMask(target, AreaColour(0));
            }
            if (AreaHasStrokes(i) && HasArea(target.tileRect) && HasArea(target.wholeRect) &&
                !hoverImages_[slot].isNull())
                areas_.Strokes(i)->Paint(target, &abortTester_, AreaColour(i));
        }
        else
            hoverImages_[slot] = areaImage_.copy();
        hoverTexts_[slot] = text;
    }
    // Set before the area is selected again, which may come back here.
    nextHoverTime_ = now + 1000;
    if (areas_.Selected() != -1)
        SelectLayer(areas_.Selected());
    hoverPending_ = false;
    nextHoverTime_ = now + 1000;
}

// ---- Timelines --------------------------------------------------------------------------

void InPreviewPaintControl::ShowNoMaskHover()
{
    int const generation = ++noMaskGeneration_;
    noMaskStart_ = clock_->NowMs();
    emit StartTimeLine2();
    SetAnimationFrame2(0);
    clock_->Later(50, this, [this, generation] { TickNoMaskMessage(generation); });
}

void InPreviewPaintControl::TickNoMaskMessage(int generation)
{
    // One frame per 50 ms, 100 frames: the message shows for five seconds. A later start or a
    // cancel ends this run.
    if (generation != noMaskGeneration_)
        return;
    int64_t const elapsed = clock_->NowMs() - noMaskStart_;
    int const frame = static_cast<int>(std::min<int64_t>(100, std::max<int64_t>(0, elapsed / 50)));
    SetAnimationFrame2(frame);
    if (frame < 100)
        clock_->Later(50, this, [this, generation] { TickNoMaskMessage(generation); });
    else
        noMaskStart_ = -1;
}

void InPreviewPaintControl::CancelNoMaskHover()
{
    ++noMaskGeneration_;
    noMaskStart_ = -1;
    noMaskFade_ = 1.0;
    Repaint();
}

void InPreviewPaintControl::SetAnimationFrame2(int frame)
{
    noMaskFade_ = static_cast<double>(static_cast<float>(frame) * 0.01f);
    Repaint();
}

void InPreviewPaintControl::ShowMaskHover(int)
{
    // Two seconds of repaints; nothing drawn depends on the frame.
    emit StartTimeLine();
    SetAnimationFrame(0);
    clock_->Later(2000, this, [this] { SetAnimationFrame(2000); });
}

void InPreviewPaintControl::SetAnimationFrame(int p_FrameNumber)
{
    animationFrame_ = p_FrameNumber * 0.01;
    Repaint();
}

// ---- Painting ---------------------------------------------------------------------------

void InPreviewPaintControl::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*)
{
    if (BeforeKeyHeld())
        return;
    FollowCurrentImage();
    QRect const imageRect = ImageRect();
    float const zoom = Zoom();
    QRect const imageInView = ImageRectInView();
    if (areas_.Selected() == -1 || SelectedInUse() < 0 || imageRect.isEmpty())
        return;
    if (!pointerOutside_)
        UpdateCursor(hoverKind_);
    RebuildBufferAndBrush(false);

    if (noMaskFade_ < 0.99 && !painting_ && !AreaHasStrokes(SelectedInUse()))
        DrawEmptyAreaMessage(*painter, imageInView);
    if (overlayShown_ || hoverKind_ == 1 || hoverKind_ == 2 || painting_)
        DrawOverlays(*painter, imageInView, zoom);
    if (!painting_ && SceneLargeEnoughForMarkers(zoom))
        DrawMarkers(*painter, zoom);
    DrawBrushCursor(*painter, imageInView, zoom);
}

void InPreviewPaintControl::DrawEmptyAreaMessage(QPainter& painter, QRect const& imageInView)
{
    QGraphicsView* view = View();
    if (!view)
        return;
    int const viewWidth = view->viewport()->width();
    int const viewHeight = view->viewport()->height();
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QFont font(QStringLiteral("ariel"));
    font.setWeight(75);
    font.setItalic(false);
    font.setStyleHint(QFont::AnyStyle, QFont::ForceOutline);
    QString const text = EmptyAreaMessage();
    int size = 24;
    int width = 0;
    for (;;)
    {
        font.setPointSize(size);
        width = QFontMetrics(font).horizontalAdvance(text);
        if (!((width > imageInView.width() || width > viewWidth) && size >= 13))
            break;
        --size;
    }
    if (width <= viewWidth)
    {
        QPainterPath path;
        path.addText(std::max(0, static_cast<int>((viewWidth - width) * 0.5)), viewHeight / 2, font, text);
        painter.setPen(QPen(QColor(64, 64, 64), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::white);
        painter.drawPath(path);
    }
    painter.restore();
}

void InPreviewPaintControl::DrawOverlays(QPainter& painter, QRect const& imageInView, float zoom)
{
    double const s = std::max(1.0, static_cast<double>(zoom));
    QPointF const at(std::max(0, imageInView.x()) / s, std::max(0, imageInView.y()) / s);
    painter.save();
    painter.resetTransform();
    painter.scale(s, s);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(0.4);
    if (!overlayShown_ && painting_)
    {
        painter.drawImage(at, strokeImage_);
        painter.drawImage(at, areaImage_);
    }
    if (overlayShown_)
        painter.drawImage(at, areaImage_);
    if ((hoverKind_ == 1 || hoverKind_ == 2) && areas_.Count() > 0 && hoverArea_ >= 0)
    {
        int const area = std::min(hoverArea_, areas_.Count() - 1);
        if (!(overlayShown_ && area == areas_.Selected()))
            painter.drawImage(at, hoverImages_[static_cast<size_t>(area)]);
    }
    painter.restore();
}

void InPreviewPaintControl::DrawMarkers(QPainter& painter, float zoom)
{
    float const r = MarkerRadius(zoom);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < areas_.Count(); ++i)
    {
        if (!AreaHasMask(i))
            continue;
        MaskToolPens const& pens = areaPens_[static_cast<size_t>(i)];
        QPen pen = pens.Pen(10);
        pen.setColor(Qt::black);
        QPointF const centre = AreaMarkerPosition(i, zoom);
        painter.setPen(pen);
        painter.setBrush(pens.markerBrush);
        painter.drawEllipse(centre, r, r);
        if (i == areas_.Selected())
        {
            painter.setBrush(Qt::black);
            painter.drawEllipse(centre, 0.6 * r, 0.6 * r);
        }
    }
    painter.restore();
}

void InPreviewPaintControl::DrawBrushCursor(QPainter& painter, QRect const& imageInView, float zoom)
{
    if (pointerOutside_ && !QGraphicsItem::isUnderMouse() && !centrePreview_)
        return;
    if (hoverKind_ != 0 || !currentStroke_)
        return;
    float const r = MarkerRadius(zoom);
    int const selected = SelectedInUse();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(1.0);
    if ((selected < 0 || !AreaHasStrokes(selected)) && !painting_ && !centrePreview_ && !eraseMode_)
    {
        MaskToolPens const& pens = areaPens_[static_cast<size_t>(std::max(selected, 0))];
        painter.setPen(pens.Pen(10));
        painter.setBrush(pens.markerBrush);
        painter.drawEllipse(cursor_, r, r);
    }
    if (centrePreview_)
    {
        if (!dab_ || dab_->isNull())
            UpdateBrush();
        if (dab_ && !dab_->isNull())
        {
            double const s1 = std::max(1.0, static_cast<double>(zoom));
            double const x = cursor_.x() * std::min(1.0, static_cast<double>(zoom)) + imageInView.x() / s1 -
                             dab_->width() / 2;
            double const y = cursor_.y() * std::min(1.0, static_cast<double>(zoom)) + imageInView.y() / s1 -
                             dab_->height() / 2;
            painter.save();
            painter.setTransform(QTransform::fromScale(s1, s1));
            painter.drawImage(QPointF(x, y), *dab_);
            painter.drawImage(QPointF(x, y), *dab_);
            painter.restore();
        }
    }
    auto const x = static_cast<float>(cursor_.x());
    auto const y = static_cast<float>(cursor_.y());
    painter.setPen(cursorPens_.Pen(3));
    painter.setBrush(Qt::NoBrush);
    if (!eraseMode_)
        painter.drawLine(QPointF(x, y - r / 2), QPointF(x, y + r / 2));
    painter.drawLine(QPointF(x - r / 2, y), QPointF(x + r / 2, y));

    QRect const image = ImageRect();
    auto const w = static_cast<float>(image.width());
    auto const h = static_cast<float>(image.height());
    float const diagonal = std::sqrt(w * w + h * h);
    float const base = std::max(5.0f, std::pow(currentStroke_->size, 1.5f) * diagonal * 0.3f);
    int const radius = static_cast<int>(base * 0.5f);
    if (radius > 6)
    {
        float const feather = std::max(1.0f, (currentStroke_->feather * 0.95f + 0.05f) * base);
        int const outer = static_cast<int>(std::ceil(feather + base)) / 2;
        QPointF const centre(x, y);
        painter.setPen(cursorPens_.Pen(3));
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(cursorPens_.Pen(1));
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(cursorPens_.Pen(7));
        painter.drawEllipse(centre, outer, outer);
        painter.setPen(cursorPens_.Pen(5));
        painter.drawEllipse(centre, outer, outer);
    }
    painter.restore();
}

// ---- Markers and the cursor -------------------------------------------------------------

QPointF InPreviewPaintControl::AreaMarkerPosition(int index, float)
{
    if (index < 0 || index >= MaskLayers::kSlotCount)
        return QPointF(0, 0);
    auto const& strokes = areas_.Strokes(index)->strokes;
    if (!strokes.empty() && !strokes.front()->points.empty())
    {
        // The first point painted, in image pixels.
        QRect const image = ImageRect();
        QPointF const p = strokes.front()->points.front();
        return QPointF(std::trunc(p.x() * image.width()), std::trunc(p.y() * image.height()));
    }
    if (HostHasSelection())
    {
        IntRect const r = Host()->GetSelectionRect();
        return QPointF(r.x0 + (r.x1 - r.x0 - 1) / 2, r.y0 + (r.y1 - r.y0 - 1) / 2);
    }
    return QPointF(0, 0);
}

int InPreviewPaintControl::HitTestAreaMarker(QPointF const& point, float zoom, int& kind)
{
    if (!SceneLargeEnoughForMarkers(zoom))
        return -1;
    kind = 0;
    float const r = MarkerRadius(zoom);
    float limit = (2 * r) * (2 * r);
    int found = -1;
    for (int i = 0; i < areas_.Count(); ++i)
    {
        if (!AreaHasMask(i))
            continue;
        QPointF const m = AreaMarkerPosition(i, zoom);
        auto const dx = static_cast<float>(point.x() - m.x());
        auto const dy = static_cast<float>(point.y() - m.y());
        float const d = dx * dx + dy * dy;
        if (d < limit)
        {
            if (i == areas_.Selected())
            {
                kind = 1;
                return i;
            }
            kind = 2;
            limit = d;
            found = i;
        }
    }
    return found;
}

void InPreviewPaintControl::UpdateCursor(int kind)
{
    if (ImageRect().isEmpty())
        return;
    if (kind == 0)
    {
        QGraphicsItem::setCursor(Qt::BlankCursor);
        return;
    }
    QGraphicsItem::setCursor(Qt::PointingHandCursor);
    if (!hoverMasksForced_)
    {
        hoverMasksForced_ = true;
        UpdateHoverMask(true);
        Repaint();
    }
}

// ---- Pointer ----------------------------------------------------------------------------

bool InPreviewPaintControl::YieldToBeforeView(QGraphicsSceneEvent* event, bool hover)
{
    if (!BeforeKeyHeld())
        return false;
    if (hover)
        QGraphicsItem::setCursor(Qt::OpenHandCursor);
    QGraphicsItem::clearFocus();
    event->ignore();
    return true;
}

void InPreviewPaintControl::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (YieldToBeforeView(event, true))
        return;
    cursor_ = event->scenePos();
    float const zoom = Zoom();
    int kind = 0;
    int const index = HitTestAreaMarker(cursor_, zoom, kind);
    UpdateCursor(kind);
    if (SceneLargeEnoughForMarkers(zoom) && (index != hoverArea_ || kind != hoverKind_))
    {
        hoverArea_ = index;
        hoverKind_ = kind;
    }
    centrePreview_ = false;
    prepareGeometryChange();
    Repaint();
}

void InPreviewPaintControl::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (YieldToBeforeView(event, false))
        return;
    emit SwitchToLayerTab();
    if (event->button() != Qt::LeftButton)
    {
        event->ignore();
        return;
    }
    event->accept();
    int kind = 0;
    int const index = HitTestAreaMarker(event->scenePos(), Zoom(), kind);
    if (kind == 1 || kind == 2)
    {
        SelectLayer(index);
        return;
    }
    // With no area in use (a pushed "-1" emptied the list) there is nothing to paint into.
    if (SelectedInUse() >= 0)
    {
        MakeCurrentStroke();
        UpdateBrush();
        if (dab_ && !dab_->isNull())
        {
            emit CancelRender();
            painting_ = true;
            currentStroke_->BeginAt(event->scenePos(), overlayShown_ ? areaTarget_ : strokeTarget_, *dab_,
                                    ImageRect());
        }
    }
    Repaint();
}

void InPreviewPaintControl::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    cursor_ = event->scenePos();
    if (YieldToBeforeView(event, false))
        return;
    if ((event->buttons() & Qt::LeftButton) && painting_ && dab_ && currentStroke_)
        currentStroke_->ExtendTo(event->scenePos(), overlayShown_ ? areaTarget_ : strokeTarget_, *dab_,
                                 ImageRect());
    Repaint();
}

void InPreviewPaintControl::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && painting_)
        FinishStroke();
    Repaint();
}

void InPreviewPaintControl::FinishStroke()
{
    painting_ = false;
    int const selected = SelectedInUse();
    if (selected < 0 || !currentStroke_)
        return;
    areas_.Strokes(selected)->strokes.push_back(currentStroke_);
    areaText_ = areas_.Strokes(selected)->ToText();
    if (!overlayShown_ && !areaImage_.isNull() && HasArea(areaTarget_.tileRect))
        currentStroke_->Paint(areaTarget_, AreaColour(selected), nullptr);
    UpdateHoverMask(true);
    ClearOverlay(strokeImage_);
    RefreshLayerList();
    MakeCurrentStroke();
    ShowSelectedAreaEffects();
    EmitMaskValues(true);
    UpdateAreaButtons();
}

void InPreviewPaintControl::cursorEnterEvent(QEvent*)
{
    pointerOutside_ = false;
    prepareGeometryChange();
    Repaint();
}

void InPreviewPaintControl::cursorLeftEvent(QEvent*)
{
    pointerOutside_ = true;
    if (painting_)
        FinishStroke();
    Repaint();
}
