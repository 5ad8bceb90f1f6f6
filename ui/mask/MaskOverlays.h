#pragma once

#include "imaging/core/Image.h"
#include "render/masks/MaskLayers.h"
#include "render/masks/MaskRasterizer.h"
#include "ui/mask/MaskToolPens.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class IHostAdapter;
class MaskAreas;
class MaskToolClock;
class QPainter;

/// What the mask overlays need of the preview they are drawn over. The mask tool answers from
/// its view; tests answer with plain numbers.
class MaskOverlayView
{
public:
    /// The image's rectangle in view pixels (the scene rectangle mapped into the view); null
    /// while there is no view.
    virtual QRect ImageRectInView() const = 0;
    /// The viewport's size in view pixels; invalid while there is no view.
    virtual QSize ViewportSize() const = 0;
    /// The scene's rectangle in image pixels; null while there is no scene.
    virtual QRectF SceneRect() const = 0;
    /// View pixels per image pixel, at least 0.001.
    virtual float Zoom() const = 0;
    /// The current image's adapter; null while there is none.
    virtual IHostAdapter* Host() const = 0;

protected:
    ~MaskOverlayView() = default;
};

/// What the mask tool draws over the preview: the red overlays of the areas, the markers that
/// stand for them, and the message shown while an effect is set for an empty area.
///
/// The overlays come from five buffers at screen resolution (image resolution above zoom 1)
/// that follow the view: the selected area, the stroke in progress while the overlay is
/// hidden, and one per area for the hover. They are rebuilt from the stroke texts at most every
/// 500 ms (the selected area) and 1000 ms (all areas); a call that comes too early leaves one
/// deferred call. GUI thread only.
class MaskOverlays : public QObject
{
    Q_OBJECT

public:
    /// The areas, the view and the clock must outlive the overlays.
    MaskOverlays(MaskAreas const& areas, MaskOverlayView const& view, std::shared_ptr<MaskToolClock> clock);
    ~MaskOverlays() override;

    static QString EmptyAreaMessage();

    // Geometry, in overlay pixels: view pixels up to zoom 1, image pixels above.
    /// The image as the view shows it; with clip, only the part inside the view.
    QRectF OverlayRect(bool clip) const;
    /// Markers are drawn and hit only on a scene larger than 150 screen pixels both ways.
    bool SceneLargeEnoughForMarkers(float zoom) const;
    /// Where the area's marker sits, in image pixels.
    QPointF AreaMarkerPosition(int index) const;
    /// The area whose marker is at the point (-1 for none); kind becomes 1 for the selected
    /// area's marker, 2 for another's, 0 for none, and is left alone without hit-testing.
    int HitTestAreaMarker(QPointF const& point, float zoom, int& kind) const;

    // The buffers.
    /// Gives the buffers the view's rectangles when the view scrolled or zoomed (or always
    /// with force) and empties them; a rebuild follows a second later. Answers whether it did.
    bool FollowView(bool force);
    /// Reads the host's selection at the target's size for area 0 (none without a selection).
    void ReadHostMask(MaskPaintTarget const& target);
    /// Rebuilds the selected area's image when its strokes changed (throttled).
    void UpdateCurrentMask();
    /// Rebuilds the hover images whose strokes changed, or all with force (throttled unless
    /// forced).
    void UpdateHoverMask(bool force);
    /// The first pointer on a marker after a pushed value or a view change rebuilds every
    /// hover image once.
    void ForceHoverMasksOnce();
    /// A pushed value: the next marker hover forces the hover images again.
    void ReleaseHoverMasks() { hoverMasksForced_ = false; }
    /// Makes the next updates rebuild the area image, the hover images or both whatever their
    /// texts say, and lifts the throttles (benchmarks).
    void InvalidateTexts(bool area, bool hover);
    /// Empties the area and stroke images; the next update rebuilds the area image.
    void ClearAreaImage();
    /// Where the dabs of a stroke in progress go: the area image while the overlay is shown.
    MaskPaintTarget& StrokeTarget() { return shown_ ? areaTarget_ : strokeTarget_; }
    /// A stroke of the area ended: the area image already holds it (or gets it now when the
    /// overlay is hidden), the hover images follow and the stroke image empties.
    void TakeFinishedStroke(int area, MaskBrushStroke& stroke);

    // What is shown.
    bool Shown() const { return shown_; }
    /// Shows the selected area at all times, or only while hovered or painted.
    void SetShown(bool shown);
    int HoverKind() const { return hoverKind_; }
    int HoverArea() const { return hoverArea_; }
    void SetHover(int area, int kind);
    /// Shows the empty-area message for five seconds.
    void ShowEmptyAreaMessage();
    void CancelEmptyAreaMessage();
    /// The message's frame, 0 to 100; it shows below 99.
    void SetEmptyAreaMessageFrame(int frame);
    /// Below 0.99 while the empty-area message shows.
    double EmptyAreaMessageFade() const { return noMaskFade_; }
    /// Two seconds of repaints after an area was selected.
    void PulseAreaHover();
    void SetAreaHoverFrame(int frame);
    /// The pens of the area's markers.
    MaskToolPens const& AreaPens(int area) const;

    /// Draws the message, the overlays and the markers, as far as each is due.
    void Draw(QPainter& painter, QRect const& imageInView, float zoom, bool painting);

    QImage const& AreaImage() const { return areaImage_; }
    QImage const& StrokeImage() const { return strokeImage_; }
    QImage const& HoverImage(int slot) const { return hoverImages_[static_cast<size_t>(slot)]; }

signals:
    /// Something drawn changed.
    void changed();
    /// The selected area's image was rebuilt from new strokes.
    void areaImageRebuilt();
    /// The hover images were rebuilt.
    void hoverImagesRebuilt();

private:
    void ClearOverlay(QImage& image);
    void FillAreaZeroWithHostMask(MaskPaintTarget& target, QColor const& colour);
    void TickNoMaskMessage(int generation);
    void DrawEmptyAreaMessage(QPainter& painter, QRect const& imageInView);
    void DrawOverlays(QPainter& painter, QRect const& imageInView, float zoom, bool painting);
    void DrawMarkers(QPainter& painter, float zoom);

    MaskAreas const& areas_;
    MaskOverlayView const& view_;
    std::shared_ptr<MaskToolClock> clock_;

    // Shown from the start: with the overlay hidden a finished stroke leaves only its marker,
    // which is hard to find on a light picture.
    bool shown_ = true;
    bool hoverMasksForced_ = false;
    std::shared_ptr<SingleChannelImage<unsigned char>> hostMask_;

    QImage areaImage_;
    QImage strokeImage_;
    std::array<QImage, MaskLayers::kSlotCount> hoverImages_;
    MaskPaintTarget areaTarget_;
    MaskPaintTarget strokeTarget_;
    std::array<MaskPaintTarget, MaskLayers::kSlotCount> hoverTargets_;

    int64_t nextCurrentMaskTime_ = 0;
    int64_t nextHoverTime_ = 0;
    bool currentMaskPending_ = false;
    bool hoverPending_ = false;
    /// The stroke texts the area image and the hover images were built from; "Reset" or an
    /// empty text forces a rebuild.
    QString areaText_;
    std::array<QString, MaskLayers::kSlotCount> hoverTexts_;
    std::array<MaskToolPens, MaskLayers::kSlotCount> areaPens_;

    /// Start of the empty-area message on the clock; -1 while it is not running. Each start
    /// gets a new generation, so ticks of an earlier one stop by themselves.
    int64_t noMaskStart_ = -1;
    int noMaskGeneration_ = 0;
    double noMaskFade_ = 1.0;
    double animationFrame_ = 0.0;
    int hoverKind_ = 0;
    int hoverArea_ = -1;
};
