#pragma once

#include "render/masks/MaskLayers.h"
#include "ui/mask/MaskToolPens.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <memory>

class MaskToolClock;
class QPainter;
struct MaskPaintTarget;

/// What the brush needs of the tool: where its dab is drawn and in which colour.
class MaskBrushCanvas
{
public:
    /// The overlays' whole-image rectangle: dabs are made at overlay resolution.
    virtual QRectF DabCanvas() const = 0;
    /// The selected area's overlay colour.
    virtual QColor BrushColour() const = 0;

protected:
    ~MaskBrushCanvas() = default;
};

/// The mask tool's brush and the stroke being painted: the brush settings (size, feather,
/// amount, adding or erasing), the stroke template they make, its dab, the cursor position,
/// and a stroke's begin, extension and end. The template is remade after every change and
/// every stroke, so a recorded stroke never changes afterwards. GUI thread only.
class MaskStrokes : public QObject
{
    Q_OBJECT

public:
    /// The canvas and the clock must outlive the strokes.
    MaskStrokes(MaskBrushCanvas const& canvas, std::shared_ptr<MaskToolClock> clock);
    ~MaskStrokes() override;

    // The brush, in slider units: size 4 to 100, feather and amount 0 to 100.
    int BrushSize() const { return static_cast<int>(brushSize_); }
    int Feather() const { return static_cast<int>(feather_); }
    int Amount() const { return static_cast<int>(amount_); }
    bool EraseMode() const { return eraseMode_; }
    /// Stored settings: the template follows at the next MakeCurrentStroke.
    void LoadSettings(int size, int feather, int amount);
    /// Each setter remakes the template.
    void SetBrushSize(int size);
    void SetFeather(int feather);
    void SetAmount(int amount);
    /// Only the mode: the template follows at the next MakeCurrentStroke.
    void SetEraseMode(bool on) { eraseMode_ = on; }
    /// The template of the next stroke, from the brush settings (erasing negates the flow).
    void MakeCurrentStroke();
    /// Remakes the dab at most every 200 ms; an early call leaves one deferred call.
    void UpdateBrush();
    /// Remakes the dab now, whenever the last one was made: a stroke paints with the brush as it
    /// is at the press. False while the canvas is empty.
    bool BuildBrush();
    std::shared_ptr<MaskBrushStroke> const& CurrentStroke() const { return currentStroke_; }
    std::shared_ptr<QImage> const& DabImage() const { return dab_; }
    bool HasDab() const { return dab_ && !dab_->isNull(); }

    // The cursor.
    QPointF Cursor() const { return cursor_; }
    void MoveCursor(QPointF const& at) { cursor_ = at; }
    /// The dab is shown at the cursor while a brush setting is being changed.
    bool CentrePreview() const { return centrePreview_; }
    void SetCentrePreview(bool on) { centrePreview_ = on; }
    /// Shows the dab at the point (the view's centre).
    void ShowAt(QPointF const& centre);

    // A stroke.
    bool Painting() const { return painting_; }
    /// Starts the template at the point, stamping into the target; needs a dab.
    void Begin(QPointF const& at, MaskPaintTarget& target, QRect const& imageRect);
    /// Adds the point to the stroke in progress.
    void Extend(QPointF const& at, MaskPaintTarget& target, QRect const& imageRect);
    /// Ends the stroke in progress and answers it (the template until the next is made).
    std::shared_ptr<MaskBrushStroke> Finish();
    /// Drops a stroke in progress unrecorded and the dab (the view changed under it).
    void Abandon();

    /// The brush cursor at the cursor position, in scene coordinates: the marker the first
    /// stroke will make (while the area is empty), the dab (centre preview), the cross-hair and
    /// the outline of the brush on the image.
    void DrawCursor(QPainter& painter, QRect const& imageInView, float zoom, QRect const& imageRect,
                    bool areaHasStrokes, MaskToolPens const& areaPens);

signals:
    /// Something drawn changed.
    void changed();

private:
    MaskBrushCanvas const& canvas_;
    std::shared_ptr<MaskToolClock> clock_;
    MaskToolPens cursorPens_;

    float brushSize_ = 40.0f;
    float feather_ = 50.0f;
    float amount_ = 100.0f;
    bool eraseMode_ = false;
    bool centrePreview_ = false;
    bool painting_ = false;
    QPointF cursor_;
    int64_t nextBrushTime_ = -1;
    bool brushPending_ = false;
    std::shared_ptr<QImage> dab_;
    std::shared_ptr<MaskBrushStroke> currentStroke_;
};
