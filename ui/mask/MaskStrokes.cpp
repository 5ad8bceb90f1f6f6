/*
 * Turns slider settings into a stroke template and a dab image, feeds pointer positions into that
 * template and draws the brush cursor. The size, feather and amount setters replace the template
 * but leave the dab alone, so BuildBrush or the throttled UpdateBrush must follow before the dab
 * matches. A stroke runs through Begin, Extend and Finish on one shared template, which
 * MakeCurrentStroke has to replace before the next Begin.
 */
#include "ui/mask/MaskStrokes.h"

#include "render/masks/MaskRasterizer.h"
#include "ui/mask/MaskToolWindow.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// Dividing by the zoom keeps the marker at 8 screen pixels: 4 image pixels at zoom 2, 16 at zoom
// 0.5. A zoom near zero skips the division.
float MarkerRadius(float zoom)
{
    return zoom < 1e-7f ? 8.0f : 8.0f / zoom;
}

} // namespace

MaskStrokes::MaskStrokes(MaskBrushCanvas const& canvas, std::shared_ptr<MaskToolClock> clock)
    : canvas_(canvas), clock_(std::move(clock)), cursorPens_(MaskToolPens::Build())
{
}

MaskStrokes::~MaskStrokes() = default;

void MaskStrokes::LoadSettings(int size, int feather, int amount)
{
    brushSize_ = static_cast<float>(size);
    feather_ = static_cast<float>(feather);
    amount_ = static_cast<float>(amount);
}

void MaskStrokes::SetBrushSize(int size)
{
    brushSize_ = static_cast<float>(size);
    MakeCurrentStroke();
}

void MaskStrokes::SetFeather(int feather)
{
    feather_ = static_cast<float>(feather);
    MakeCurrentStroke();
}

void MaskStrokes::SetAmount(int amount)
{
    amount_ = static_cast<float>(amount);
    MakeCurrentStroke();
}

void MaskStrokes::MakeCurrentStroke()
{
    float const size = std::clamp(brushSize_ * 0.01f, 0.0f, 1.0f);
    float const flow = amount_ * 0.01f;
    // A new object, not a change to the old one, because Finish hands out this same pointer.
    // Sliders at 40, 50 and 100 give size 0.4, feather 0.5 and flow 1, or -1 when erasing.
    currentStroke_ = std::make_shared<MaskBrushStroke>(size, feather_ * 0.01f, eraseMode_ ? -flow : flow);
}

void MaskStrokes::UpdateBrush()
{
    // An empty canvas makes BuildBrush fail, which also falls through to the deferred call and so
    // retries every 200 ms.
    if (clock_->NowMs() >= nextBrushTime_ && BuildBrush())
        return;
    if (brushPending_)
        return;
    brushPending_ = true;
    clock_->Later(200, this,
                  [this]
                  {
                      // Cleared first, or the call below could not schedule another retry.
                      brushPending_ = false;
                      UpdateBrush();
                  });
}

bool MaskStrokes::BuildBrush()
{
    if (!currentStroke_)
        MakeCurrentStroke();
    QRectF const whole = canvas_.DabCanvas();
    int const width = qRound(whole.width());
    int const height = qRound(whole.height());
    if (width < 1 || height < 1)
        return false;
    try
    {
        dab_ = MakeMaskBrushImage(*currentStroke_, QRect(0, 0, width, height), canvas_.BrushColour());
    }
    catch (std::bad_alloc const&)
    {
        // Running out of memory still counts as a build and answers true, so callers check HasDab.
        dab_.reset();
    }
    brushPending_ = false;
    nextBrushTime_ = clock_->NowMs() + 200;
    emit changed();
    return true;
}

void MaskStrokes::ShowAt(QPointF const& centre)
{
    centrePreview_ = true;
    cursor_ = centre;
}

void MaskStrokes::Begin(QPointF const& at, MaskPaintTarget& target, QRect const& imageRect)
{
    // Returning here leaves painting_ false, so the Extend calls that follow do nothing.
    if (!HasDab() || !currentStroke_)
        return;
    painting_ = true;
    currentStroke_->BeginAt(at, target, *dab_, imageRect);
}

void MaskStrokes::Extend(QPointF const& at, MaskPaintTarget& target, QRect const& imageRect)
{
    if (painting_ && dab_ && currentStroke_)
        currentStroke_->ExtendTo(at, target, *dab_, imageRect);
}

std::shared_ptr<MaskBrushStroke> MaskStrokes::Finish()
{
    painting_ = false;
    return currentStroke_;
}

void MaskStrokes::Abandon()
{
    painting_ = false;
    MakeCurrentStroke();
    // Without a dab, Begin refuses until one is built for the new view.
    dab_.reset();
}

void MaskStrokes::DrawCursor(QPainter& painter, QRect const& imageInView, float zoom, QRect const& imageRect,
                             bool areaHasStrokes, MaskToolPens const& areaPens)
{
    if (!currentStroke_)
        return;
    float const r = MarkerRadius(zoom);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(1.0);
    if (!areaHasStrokes && !painting_ && !centrePreview_ && !eraseMode_)
    {
        painter.setPen(areaPens.Pen(10));
        painter.setBrush(areaPens.markerBrush);
        painter.drawEllipse(cursor_, r, r);
    }
    if (centrePreview_)
    {
        if (!HasDab())
            UpdateBrush();
        if (HasDab())
        {
            // Works in overlay pixels, then scales by s1. At zoom 2, with the image at 50, the
            // cursor at 100 and a dab 40 wide, x is 100 + 25 - 20 = 105; the dab's centre, 125,
            // lands on view pixel 250.
            double const s1 = std::max(1.0, static_cast<double>(zoom));
            double const x = cursor_.x() * std::min(1.0, static_cast<double>(zoom)) + imageInView.x() / s1 -
                             dab_->width() / 2;
            double const y = cursor_.y() * std::min(1.0, static_cast<double>(zoom)) + imageInView.y() / s1 -
                             dab_->height() / 2;
            painter.save();
            // Replaces the scene transform; the inner restore brings it back for the cross-hair.
            painter.setTransform(QTransform::fromScale(s1, s1));
            // Twice: one dab alone is too faint to judge the brush by.
            painter.drawImage(QPointF(x, y), *dab_);
            painter.drawImage(QPointF(x, y), *dab_);
            painter.restore();
        }
    }
    auto const x = static_cast<float>(cursor_.x());
    auto const y = static_cast<float>(cursor_.y());
    painter.setPen(cursorPens_.Pen(3));
    painter.setBrush(Qt::NoBrush);
    // Erasing leaves out the vertical bar, turning the plus into a minus.
    if (!eraseMode_)
        painter.drawLine(QPointF(x, y - r / 2), QPointF(x, y + r / 2));
    painter.drawLine(QPointF(x - r / 2, y), QPointF(x + r / 2, y));

    auto const w = static_cast<float>(imageRect.width());
    auto const h = static_cast<float>(imageRect.height());
    float const diagonal = std::sqrt(w * w + h * h);
    // Size 0.4 on a 4000 x 3000 image gives a base of about 379 and radius 189; feather 0.5 then
    // puts the outer circle at 289.
    float const base = std::max(5.0f, std::pow(currentStroke_->size, 1.5f) * diagonal * 0.3f);
    int const radius = static_cast<int>(base * 0.5f);
    // Smaller brushes show the cross-hair alone.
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
