/*
 * Keeps off-screen images of the painted areas and draws them over the preview, with the area
 * markers and the empty-mask message. FollowView sizes the images to the view and empties them,
 * UpdateCurrentMask and UpdateHoverMask repaint them from the strokes, and Draw puts them on
 * screen. Each image is remembered by the stroke text it was painted from, so an unchanged text is
 * not painted again unless forced, and the clock throttles both updates. One copy of the host's
 * selection mask serves all images of area 0. Rebuild signals can lead back into these methods, so
 * flags and times are set before emitting.
 */
#include "ui/mask/MaskOverlays.h"

#include "imaging/core/AbortTester.h"
#include "render/host/IHostAdapter.h"
#include "ui/mask/MaskAreas.h"
#include "ui/mask/MaskToolWindow.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

constexpr int kMarkerSceneMinimum = 150;

// Scene units for a radius of 8 view pixels, so markers keep their size on screen: zoom 0.5 gives
// 16. A zoom near zero would divide by almost nothing, so it gets 8.
float MarkerRadius(float zoom)
{
    return zoom < 1e-7f ? 8.0f : 8.0f / zoom;
}

bool HasArea(QRectF const& r)
{
    return r.width() > 0 && r.height() > 0;
}

} // namespace

MaskOverlays::MaskOverlays(MaskAreas const& areas, MaskOverlayView const& view,
                           std::shared_ptr<MaskToolClock> clock)
    : areas_(areas), view_(view), clock_(std::move(clock))
{
    nextCurrentMaskTime_ = clock_->NowMs();
    nextHoverTime_ = nextCurrentMaskTime_;
    hoverTexts_.fill(QStringLiteral("0"));
    for (MaskToolPens& pens : areaPens_)
        pens = MaskToolPens::Build();
    // The targets paint through pointers to the image members, so those members may be given new
    // contents but have to stay at the same address.
    areaTarget_.image = &areaImage_;
    strokeTarget_.image = &strokeImage_;
    for (size_t i = 0; i < hoverTargets_.size(); ++i)
        hoverTargets_[i].image = &hoverImages_[i];
}

MaskOverlays::~MaskOverlays() = default;

QString MaskOverlays::EmptyAreaMessage()
{
    return tr("The mask is empty (draw the mask here on the image)");
}

// ---- Geometry ---------------------------------------------------------------------------

QRectF MaskOverlays::OverlayRect(bool clip) const
{
    QRect const shown = view_.ImageRectInView();
    QSize const viewport = view_.ViewportSize();
    if (!viewport.isValid() || shown.isNull())
        return QRectF();
    QRectF rect(shown.x(), shown.y(), shown.width(), shown.height());
    double const zoom = view_.Zoom();
    QRectF viewRect(0, 0, viewport.width(), viewport.height());
    // At zoom 2, an 800 by 600 view with the image at (-200, -100), sized 1600 by 1200, gives an
    // image rectangle at (-100, -50), 800 by 600, and a view of 400 by 300; clipping leaves (0,
    // 0), 400 by 300.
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

bool MaskOverlays::SceneLargeEnoughForMarkers(float zoom) const
{
    QRectF const r = view_.SceneRect();
    if (r.isNull())
        return false;
    return static_cast<int>(r.width() * zoom) > kMarkerSceneMinimum &&
           static_cast<int>(r.height() * zoom) > kMarkerSceneMinimum;
}

QPointF MaskOverlays::AreaMarkerPosition(int index) const
{
    if (index < 0 || index >= MaskLayers::kSlotCount)
        return QPointF(0, 0);
    auto const& strokes = areas_.Layers().Strokes(index)->strokes;
    IHostAdapter* host = view_.Host();
    if (!strokes.empty() && !strokes.front()->points.empty())
    {
        // The first point painted, in image pixels.
        IntRect const image = host ? host->GetLayerRect() : IntRect();
        QPointF const p = strokes.front()->points.front();
        // Stroke points are fractions of the image size: 0.25 across a 4001 pixel wide image lies
        // at 1000.
        return QPointF(std::trunc(p.x() * image.Width()), std::trunc(p.y() * image.Height()));
    }
    if (areas_.HostHasSelection() && host)
    {
        IntRect const r = host->GetSelectionRect();
        // The middle pixel of a selection whose end is exclusive: from 100 to 201 it is 150.
        return QPointF(r.x0 + (r.x1 - r.x0 - 1) / 2, r.y0 + (r.y1 - r.y0 - 1) / 2);
    }
    return QPointF(0, 0);
}

int MaskOverlays::HitTestAreaMarker(QPointF const& point, float zoom, int& kind) const
{
    if (!SceneLargeEnoughForMarkers(zoom))
        return -1;
    kind = 0;
    float const r = MarkerRadius(zoom);
    // Squared distance, so no root is needed. The reach is twice the marker radius: at zoom 0.5
    // that is 32 scene units, a limit of 1024.
    float limit = (2 * r) * (2 * r);
    int found = -1;
    for (int i = 0; i < areas_.Count(); ++i)
    {
        if (!areas_.HasMask(i))
            continue;
        QPointF const m = AreaMarkerPosition(i);
        auto const dx = static_cast<float>(point.x() - m.x());
        auto const dy = static_cast<float>(point.y() - m.y());
        float const d = dx * dx + dy * dy;
        if (d < limit)
        {
            // The selected area ends the search once it is within the limit, even if a later
            // marker is nearer. An earlier marker that was hit has already lowered the limit, so
            // the selected one must then be nearer than that.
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

// ---- Buffers ----------------------------------------------------------------------------

void MaskOverlays::ClearOverlay(QImage& image)
{
    if (!image.isNull())
        image.fill(Qt::transparent);
}

void MaskOverlays::ReadHostMask(MaskPaintTarget const& target)
{
    // Dropped first, so that with no selection, an unusable size or a failed read there is no old
    // mask left to fill area 0 with.
    hostMask_.reset();
    IHostAdapter* host = view_.Host();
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

void MaskOverlays::FillAreaZeroWithHostMask(MaskPaintTarget& target, QColor const& colour)
{
    FillMaskImage<unsigned char>(target, hostMask_.get(), colour);
}

bool MaskOverlays::FollowView(bool force)
{
    QRectF const tile = OverlayRect(true);
    QRectF const whole = OverlayRect(false);
    if (!force && areaTarget_.tileRect == tile && areaTarget_.wholeRect == whole)
        return false;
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
    ClearOverlay(areaImage_);
    ClearOverlay(strokeImage_);
    ReadHostMask(areaTarget_);
    // A new view makes the hover images out of date, so ForceHoverMasksOnce may rebuild them
    // again, once.
    hoverMasksForced_ = false;
    areaText_.clear();
    for (size_t i = 0; i < hoverImages_.size(); ++i)
    {
        ClearOverlay(hoverImages_[i]);
        hoverTexts_[i] = QStringLiteral("0");
    }
    clock_->Later(1000, this, [this] { UpdateCurrentMask(); });
    return true;
}

void MaskOverlays::InvalidateTexts(bool area, bool hover)
{
    if (area)
        areaText_ = QStringLiteral("Reset");
    if (hover)
        hoverTexts_.fill(QStringLiteral("Reset"));
    nextCurrentMaskTime_ = 0;
    nextHoverTime_ = 0;
}

void MaskOverlays::ClearAreaImage()
{
    ClearOverlay(areaImage_);
    ClearOverlay(strokeImage_);
    areaText_ = QStringLiteral("Reset");
}

void MaskOverlays::UpdateCurrentMask()
{
    int const selected = areas_.SelectedInUse();
    if (selected < 0 || !HasArea(areaTarget_.tileRect) || !HasArea(areaTarget_.wholeRect) ||
        areaImage_.isNull())
        return;
    int64_t const now = clock_->NowMs();
    if (now < nextCurrentMaskTime_)
    {
        // Calls inside the half second share one delayed run: after a rebuild at 1000 ms, calls at
        // 1100 and 1300 lead to a single run at 1600.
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
    BrushMask const& strokes = *areas_.Layers().Strokes(selected);
    QString const text = strokes.ToText();
    if (text != areaText_)
    {
        ClearOverlay(strokeImage_);
        QColor const colour = areas_.Colour(selected);
        // Area 0 begins with the host's selection and the others with a transparent image; the
        // strokes are painted on top of that.
        if (selected == 0)
            FillAreaZeroWithHostMask(areaTarget_, colour);
        else
            ClearOverlay(areaImage_);
        strokes.Paint(areaTarget_, NeverAborted(), colour);
        areaText_ = text;
        // The hover copy of this area is now out of date, and the changed text makes
        // UpdateHoverMask rebuild it.
        hoverTexts_[static_cast<size_t>(selected)] = QStringLiteral("Reset");
        // Runs before the next time is set: the hover rebuild selects the area again, which
        // comes back here and finds the text unchanged.
        nextCurrentMaskTime_ = now + 500;
        // Forced as long as ForceHoverMasksOnce has not run for this view; afterwards the
        // one-second throttle applies.
        UpdateHoverMask(!hoverMasksForced_);
        emit areaImageRebuilt();
    }
    currentMaskPending_ = false;
    nextCurrentMaskTime_ = now + 500;
}

void MaskOverlays::UpdateHoverMask(bool force)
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
        BrushMask const& strokes = *areas_.Layers().Strokes(i);
        QString const text = strokes.ToText();
        if (text == hoverTexts_[slot] && !force)
            continue;
        MaskPaintTarget& target = hoverTargets_[slot];
        // Without force, the selected area's image is taken over from the area image instead of
        // being painted again. A forced run paints each slot from its strokes, so it does not
        // depend on that image being current.
        if (i != areas_.Selected() || force)
        {
            ClearOverlay(hoverImages_[slot]);
            if (i == 0)
            {
                // The read replaces hostMask_, which UpdateCurrentMask also uses; both targets get
                // the same rectangles in FollowView, so its size suits both.
                if (!hostMaskRead)
                    ReadHostMask(target);
                hostMaskRead = true;
                FillAreaZeroWithHostMask(target, areas_.Colour(0));
            }
            if (areas_.HasStrokes(i) && HasArea(target.tileRect) && HasArea(target.wholeRect) &&
                !hoverImages_[slot].isNull())
                strokes.Paint(target, NeverAborted(), areas_.Colour(i));
        }
        else
            hoverImages_[slot] = areaImage_.copy();
        hoverTexts_[slot] = text;
    }
    // Set before the listeners select the area again, which may come back here.
    nextHoverTime_ = now + 1000;
    emit hoverImagesRebuilt();
    hoverPending_ = false;
    nextHoverTime_ = now + 1000;
}

void MaskOverlays::ForceHoverMasksOnce()
{
    if (hoverMasksForced_)
        return;
    // Set before the rebuild: its signal can lead back to UpdateCurrentMask, which reads this flag
    // to decide whether to force another one.
    hoverMasksForced_ = true;
    UpdateHoverMask(true);
    emit changed();
}

void MaskOverlays::TakeFinishedStroke(int area, MaskBrushStroke& stroke)
{
    // The dabs went into the area image as they were painted: it is up to date with the text.
    areaText_ = areas_.Layers().Strokes(area)->ToText();
    // While the overlay is hidden, the finished stroke is painted into the area image here, as a
    // whole.
    if (!shown_ && !areaImage_.isNull() && HasArea(areaTarget_.tileRect))
        stroke.Paint(areaTarget_, areas_.Colour(area), NeverAborted());
    UpdateHoverMask(true);
    // The area and hover images now stand for the finished stroke, so the separate stroke image is
    // emptied; otherwise it would be drawn on top of them during the next stroke.
    ClearOverlay(strokeImage_);
}

// ---- What is shown ----------------------------------------------------------------------

void MaskOverlays::SetShown(bool shown)
{
    if (shown == shown_)
        return;
    // The image is brought up to date before changed() goes out, though the throttle can still
    // delay it.
    if (shown)
        UpdateCurrentMask();
    shown_ = shown;
    emit changed();
}

void MaskOverlays::SetHover(int area, int kind)
{
    hoverArea_ = area;
    hoverKind_ = kind;
}

MaskToolPens const& MaskOverlays::AreaPens(int area) const
{
    return areaPens_[static_cast<size_t>(std::clamp(area, 0, MaskLayers::kSlotCount - 1))];
}

void MaskOverlays::ShowEmptyAreaMessage()
{
    // The new number retires a run still going on: its next tick sees another generation and stops
    // without asking for more.
    int const generation = ++noMaskGeneration_;
    noMaskStart_ = clock_->NowMs();
    SetEmptyAreaMessageFrame(0);
    clock_->Later(50, this, [this, generation] { TickNoMaskMessage(generation); });
}

void MaskOverlays::TickNoMaskMessage(int generation)
{
    // One frame per 50 ms, 100 frames: the message shows for five seconds. A later start or a
    // cancel ends this run.
    if (generation != noMaskGeneration_)
        return;
    int64_t const elapsed = clock_->NowMs() - noMaskStart_;
    // Counted from elapsed time, so late ticks skip frames instead of stretching the message: 1230
    // ms gives frame 24.
    int const frame = static_cast<int>(std::min<int64_t>(100, std::max<int64_t>(0, elapsed / 50)));
    SetEmptyAreaMessageFrame(frame);
    if (frame < 100)
        clock_->Later(50, this, [this, generation] { TickNoMaskMessage(generation); });
    else
        noMaskStart_ = -1;
}

void MaskOverlays::CancelEmptyAreaMessage()
{
    ++noMaskGeneration_;
    noMaskStart_ = -1;
    // Draw shows the message only below 0.99.
    noMaskFade_ = 1.0;
    emit changed();
}

void MaskOverlays::SetEmptyAreaMessageFrame(int frame)
{
    noMaskFade_ = static_cast<double>(static_cast<float>(frame) * 0.01f);
    emit changed();
}

void MaskOverlays::PulseAreaHover()
{
    // Two seconds of repaints; nothing drawn depends on the frame.
    SetAreaHoverFrame(0);
    clock_->Later(2000, this, [this] { SetAreaHoverFrame(2000); });
}

void MaskOverlays::SetAreaHoverFrame(int frame)
{
    animationFrame_ = frame * 0.01;
    emit changed();
}

// ---- Drawing ----------------------------------------------------------------------------

void MaskOverlays::Draw(QPainter& painter, QRect const& imageInView, float zoom, bool painting)
{
    if (noMaskFade_ < 0.99 && !painting && !areas_.HasStrokes(areas_.SelectedInUse()))
        DrawEmptyAreaMessage(painter, imageInView);
    if (shown_ || hoverKind_ == 1 || hoverKind_ == 2 || painting)
        DrawOverlays(painter, imageInView, zoom, painting);
    if (!painting && SceneLargeEnoughForMarkers(zoom))
        DrawMarkers(painter, zoom);
}

void MaskOverlays::DrawEmptyAreaMessage(QPainter& painter, QRect const& imageInView)
{
    QSize const viewport = view_.ViewportSize();
    if (!viewport.isValid())
        return;
    int const viewWidth = viewport.width();
    int const viewHeight = viewport.height();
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
        // Shrinks the text until it fits both the image and the view, but tries nothing below 12
        // points. If it is still wider than the image at 12, it is drawn as long as the view can
        // hold it; wider than the view, it is left out.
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

void MaskOverlays::DrawOverlays(QPainter& painter, QRect const& imageInView, float zoom, bool painting)
{
    double const s = std::max(1.0, static_cast<double>(zoom));
    // Matches the clipped buffer, which starts at the view's edge when the image reaches beyond
    // it. At zoom 2, an image at x 40 gives 20, which the scaling brings back to 40.
    QPointF const at(std::max(0, imageInView.x()) / s, std::max(0, imageInView.y()) / s);
    painter.save();
    painter.resetTransform();
    painter.scale(s, s);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(0.4);
    // While hidden, the overlay still shows during a stroke, made up of the stroke so far and the
    // strokes painted before it.
    if (!shown_ && painting)
    {
        painter.drawImage(at, strokeImage_);
        painter.drawImage(at, areaImage_);
    }
    if (shown_)
        painter.drawImage(at, areaImage_);
    if ((hoverKind_ == 1 || hoverKind_ == 2) && areas_.Count() > 0 && hoverArea_ >= 0)
    {
        int const area = std::min(hoverArea_, areas_.Count() - 1);
        // Drawn over the area image, the same strokes would show more densely than elsewhere.
        if (!(shown_ && area == areas_.Selected()))
            painter.drawImage(at, hoverImages_[static_cast<size_t>(area)]);
    }
    painter.restore();
}

void MaskOverlays::DrawMarkers(QPainter& painter, float zoom)
{
    // Keeps the painter's own transform, unlike DrawOverlays, because marker centres are in image
    // pixels and the radius is already divided by the zoom.
    float const r = MarkerRadius(zoom);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < areas_.Count(); ++i)
    {
        if (!areas_.HasMask(i))
            continue;
        MaskToolPens const& pens = AreaPens(i);
        QPen pen = pens.Pen(10);
        pen.setColor(Qt::black);
        QPointF const centre = AreaMarkerPosition(i);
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
