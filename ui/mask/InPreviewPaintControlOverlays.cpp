// The mask tool over the preview: its item's painting and extent, the overlay commands it
// passes to MaskOverlays, and the pointer, which paints strokes with MaskStrokes or picks an
// area by its marker.

#include "render/host/IHostAdapter.h"
#include "ui/mask/InPreviewPaintControl.h"
#include "ui/mask/MaskToolWindow.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>

// Covers all the view shows, not just the image, since the brush cursor and the message can be
// drawn outside it. The rectangle therefore changes with scrolling and zooming, although the item
// itself does not move.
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

// ---- Overlays ---------------------------------------------------------------------------

QRectF InPreviewPaintControl::OverlayRect(bool clip) const
{
    return overlays_.OverlayRect(clip);
}

void InPreviewPaintControl::ReadHostMaskForOverlay(MaskPaintTarget const& target)
{
    overlays_.ReadHostMask(target);
}

void InPreviewPaintControl::RebuildBufferAndBrush(bool force)
{
    // True means the buffers were sized afresh and emptied, so the dabs of a stroke in progress
    // are gone from them and the stroke is given up.
    if (overlays_.FollowView(force))
        strokes_.Abandon();
}

void InPreviewPaintControl::InvalidateOverlayTexts(bool area, bool hover)
{
    overlays_.InvalidateTexts(area, hover);
}

void InPreviewPaintControl::UpdateCurrentMask()
{
    overlays_.UpdateCurrentMask();
}

void InPreviewPaintControl::UpdateHoverMask(bool force)
{
    overlays_.UpdateHoverMask(force);
}

void InPreviewPaintControl::ShowNoMaskHover()
{
    emit StartTimeLine2();
    overlays_.ShowEmptyAreaMessage();
}

void InPreviewPaintControl::CancelNoMaskHover()
{
    overlays_.CancelEmptyAreaMessage();
}

void InPreviewPaintControl::SetAnimationFrame2(int frame)
{
    overlays_.SetEmptyAreaMessageFrame(frame);
}

void InPreviewPaintControl::ShowMaskHover(int)
{
    emit StartTimeLine();
    overlays_.PulseAreaHover();
}

void InPreviewPaintControl::SetAnimationFrame(int p_FrameNumber)
{
    overlays_.SetAreaHoverFrame(p_FrameNumber);
}

void InPreviewPaintControl::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*)
{
    if (BeforeKeyHeld())
        return;
    // Comes before the areas are read: a change of image drops the previous image's areas, and an
    // index taken earlier could point at none.
    FollowCurrentImage();
    QRect const imageRect = ImageRect();
    float const zoom = Zoom();
    QRect const imageInView = ImageRectInView();
    int const selected = areas_.SelectedInUse();
    if (areas_.Selected() == -1 || selected < 0 || imageRect.isEmpty())
        return;
    if (!pointerOutside_)
        UpdateCursor(overlays_.HoverKind());
    // Fits the buffers to the view now being painted before they are drawn. It returns early when
    // neither rectangle has changed, so calling it on each paint is cheap.
    RebuildBufferAndBrush(false);

    overlays_.Draw(*painter, imageInView, zoom, strokes_.Painting());
    // The enter and leave events alone don't decide: the cursor is still drawn when Qt reports the
    // item under the mouse, or when a brush setting shows the dab in the middle while the pointer
    // is on the panel.
    bool const pointerAway = pointerOutside_ && !QGraphicsItem::isUnderMouse() && !strokes_.CentrePreview();
    if (!pointerAway && overlays_.HoverKind() == 0)
        strokes_.DrawCursor(*painter, imageInView, zoom, imageRect, areas_.HasStrokes(selected),
                            overlays_.AreaPens(selected));
}

// ---- Markers and the cursor -------------------------------------------------------------

QPointF InPreviewPaintControl::AreaMarkerPosition(int index, float)
{
    return overlays_.AreaMarkerPosition(index);
}

int InPreviewPaintControl::HitTestAreaMarker(QPointF const& point, float zoom, int& kind)
{
    return overlays_.HitTestAreaMarker(point, zoom, kind);
}

void InPreviewPaintControl::UpdateCursor(int kind)
{
    if (ImageRect().isEmpty())
        return;
    if (kind == 0)
    {
        // The brush cursor is drawn instead.
        QGraphicsItem::setCursor(Qt::BlankCursor);
        return;
    }
    QGraphicsItem::setCursor(Qt::PointingHandCursor);
    // The image of a hovered area must be ready to show. This is reached on each move and paint
    // over a marker, but rebuilds only once until the buffers are next sized.
    overlays_.ForceHoverMasksOnce();
}

// ---- Pointer ----------------------------------------------------------------------------

bool InPreviewPaintControl::YieldToBeforeView(QGraphicsSceneEvent* event, bool hover)
{
    if (!BeforeKeyHeld())
        return false;
    if (hover)
        QGraphicsItem::setCursor(Qt::OpenHandCursor);
    QGraphicsItem::clearFocus();
    // Ignoring the event lets Qt offer a press to what lies beneath.
    event->ignore();
    return true;
}

void InPreviewPaintControl::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (YieldToBeforeView(event, true))
        return;
    strokes_.MoveCursor(event->scenePos());
    float const zoom = Zoom();
    // Must start at 0, because HitTestAreaMarker leaves it alone when the preview is too small for
    // markers.
    int kind = 0;
    int const index = overlays_.HitTestAreaMarker(event->scenePos(), zoom, kind);
    UpdateCursor(kind);
    if (overlays_.SceneLargeEnoughForMarkers(zoom))
        overlays_.SetHover(index, kind);
    strokes_.SetCentrePreview(false);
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
    int const index = overlays_.HitTestAreaMarker(event->scenePos(), Zoom(), kind);
    if (kind == 1 || kind == 2)
    {
        SelectLayer(index);
        return;
    }
    // With no area in use (a pushed "-1" emptied the list) there is nothing to paint into.
    if (areas_.SelectedInUse() >= 0)
    {
        strokes_.MakeCurrentStroke();
        // Not the throttled rebuild of the size preview: right after a view change dropped the dab,
        // it would leave none, and the press would be lost.
        if (strokes_.BuildBrush() && strokes_.HasDab())
        {
            emit CancelRender();
            strokes_.Begin(event->scenePos(), overlays_.StrokeTarget(), ImageRect());
        }
    }
    Repaint();
}

void InPreviewPaintControl::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Comes before the Before-key check, so the brush position keeps up with the pointer even
    // while the key takes the events.
    strokes_.MoveCursor(event->scenePos());
    if (YieldToBeforeView(event, false))
        return;
    if (event->buttons() & Qt::LeftButton)
        strokes_.Extend(event->scenePos(), overlays_.StrokeTarget(), ImageRect());
    Repaint();
}

void InPreviewPaintControl::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // There is no Before-key check here, so a stroke begun earlier still ends when the key is down
    // at release.
    if (event->button() == Qt::LeftButton && strokes_.Painting())
        FinishStroke();
    Repaint();
}

void InPreviewPaintControl::FinishStroke()
{
    // Finished before the checks, so the stroke ends even when there is no area to take it.
    std::shared_ptr<MaskBrushStroke> const stroke = strokes_.Finish();
    int const selected = areas_.SelectedInUse();
    if (selected < 0 || !stroke)
        return;
    // Must come before TakeFinishedStroke, which records the area's text as the one its image
    // shows; without the new stroke in that text, the next update would repaint the whole area.
    areas_.AddStroke(selected, stroke);
    overlays_.TakeFinishedStroke(selected, *stroke);
    RefreshLayerList();
    strokes_.MakeCurrentStroke();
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
    // Leaving the preview ends the stroke as a button release would, and keeps what was painted so
    // far.
    if (strokes_.Painting())
        FinishStroke();
    Repaint();
}
