#pragma once

#include "imaging/core/AbortTester.h"
#include "render/masks/MaskLayers.h"
#include "render/masks/MaskRasterizer.h"
#include "ui/controls/ParameterControl.h"

#include <QBrush>
#include <QImage>
#include <QMap>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <array>
#include <cstdint>
#include <memory>

class BrushSliderControl;
class IHostAdapter;
class InPreviewButtonControl;
class MaskToolClock;
class MaskToolWindow;
class PresetGroupbox;
class QGraphicsSceneEvent;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QGraphicsView;
class QKeyEvent;
class QPainter;
class QStyleOptionGraphicsItem;

/// Pens and brushes of the markers and the brush cursor, all from one base grey. Index i holds
/// pen i + 1; the two brushes are top-to-bottom gradients.
struct MaskToolPens
{
    std::array<QPen, 10> pens;
    QBrush dimBrush;
    QBrush markerBrush;

    QPen const& Pen(int number) const { return pens[static_cast<size_t>(number - 1)]; }
};

/// The detail-mask tool: a parameter control in the side panel (the "Mask Effect" and "Mask
/// Tool" boxes) and a graphics item over the preview on which the user paints up to three areas
/// with a round brush. It holds the one editable copy of the areas and publishes them as
/// 'PBco' (the area list with each area's effect values) and 'PBm1' to 'PBm3' (the strokes of
/// each area); the renderers rebuild the areas from these texts.
///
/// The overlays that show the areas are drawn at screen resolution (image resolution above
/// zoom 1) from five buffers that follow the view and are rebuilt from the stroke texts at most
/// every 500 ms (the selected area) and 1000 ms (all areas). GUI thread only.
class InPreviewPaintControl : public InPreviewParameterControl
{
    Q_OBJECT

public:
    /// The window and the clock must outlive the control; the effect boxes become children of
    /// the panel. A null clock means the program's steady clock.
    InPreviewPaintControl(int key, QVector<int> const& maskKeys, MaskToolWindow* window,
                          QMap<int, PresetGroupbox*> const& effectBoxes,
                          std::shared_ptr<MaskToolClock> clock = nullptr, QWidget* parent = nullptr);
    ~InPreviewPaintControl() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    QVector<int> GetKeys() const override;

    virtual void ShowInPreview();
    virtual void HideInPreview();
    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget = nullptr) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

    // Areas and their texts.
    void EmitMaskValues(bool withUndo);
    void MakeDefaultArea();
    void ShowSelectedAreaEffects();
    void SetMaskDependentWidgets(QVector<QWidget*> const& widgets) { maskDependentWidgets_ = widgets; }
    bool HasMasks();
    void UpdateMaskDependentWidgets();
    void UpdateAreaButtons();
    void RefreshLayerList();

    // Brush and pointer.
    void MakeCurrentStroke();
    QPointF AreaMarkerPosition(int index, float zoom);
    /// The area whose marker is at the point (-1 for none); kind becomes 1 for the selected
    /// area's marker, 2 for another's, 0 for none, and is left alone without hit-testing.
    int HitTestAreaMarker(QPointF const& point, float zoom, int& kind);
    void UpdateCursor(int kind);
    void FinishStroke();
    static MaskToolPens BuildPenSet();

    // Overlays.
    QRectF OverlayRect(bool clip) const;
    void ReadHostMaskForOverlay(MaskPaintTarget const& target);

    // State for the window and for tests.
    MaskLayers const& Areas() const { return areas_; }
    QVector<int> const& EffectKeys() const { return effectKeys_; }
    int BrushSize() const { return static_cast<int>(brushSize_); }
    int Feather() const { return static_cast<int>(feather_); }
    int Amount() const { return static_cast<int>(amount_); }
    bool EraseMode() const { return eraseMode_; }
    bool OverlayShown() const { return overlayShown_; }
    bool Painting() const { return painting_; }
    bool CentrePreview() const { return centrePreview_; }
    int HoverKind() const { return hoverKind_; }
    int HoverArea() const { return hoverArea_; }
    int CurrentMedium() const { return currentMedium_; }
    /// Below 0.99 while the empty-area message shows.
    double NoMaskFade() const { return noMaskFade_; }
    std::shared_ptr<MaskBrushStroke> const& CurrentStroke() const { return currentStroke_; }
    std::shared_ptr<QImage> const& DabImage() const { return dab_; }
    QImage const& AreaImage() const { return areaImage_; }
    QImage const& HoverImage(int slot) const { return hoverImages_[static_cast<size_t>(slot)]; }
    InPreviewButtonControl* NewAreaButton() const { return newAreaButton_; }
    InPreviewButtonControl* DeleteAreaButton() const { return deleteAreaButton_; }
    InPreviewButtonControl* AddButton() const { return addButton_; }
    InPreviewButtonControl* EraseButton() const { return eraseButton_; }
    BrushSliderControl* SizeSlider() const { return sizeSlider_; }
    BrushSliderControl* FeatherSlider() const { return featherSlider_; }
    BrushSliderControl* AmountSlider() const { return amountSlider_; }
    static QString EmptyAreaMessage();
    /// Makes the next overlay updates rebuild the area image, the hover images or both from the
    /// strokes, whatever their texts say, and lifts the throttles (benchmarks).
    void InvalidateOverlayTexts(bool area, bool hover);

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    void AddStepToUndoStack();
    void DefaultsLoaded();
    void LastUsedLoaded();
    void SetVisible(bool p_Visible);
    void cursorEnterEvent(QEvent* event);
    void cursorLeftEvent(QEvent* event);

    void UpdateBrush();
    void SetBrushSize(int new_value);
    void SetFeatherSize(int value);
    void SetFlow(int value);
    void DrawBrushSizeCenter(int key, QVariant value);
    void BrushFeatherChanged(int key, QVariant value);
    void BrushFlowChanged(int key, QVariant value);
    void PaintButtonChanged(bool checked);
    void EraseButtonChanged(bool checked);
    void ShowBrushInCenter(bool state);
    void MaskOverlayChanged(bool shown);

    void RebuildBufferAndBrush(bool force);
    void RebuildBufferAndBrush() { RebuildBufferAndBrush(false); }
    void UpdateCurrentMask();
    void UpdateHoverMask(bool force);
    void UpdateHoverMask() { UpdateHoverMask(false); }
    void ShowNoMaskHover();
    void CancelNoMaskHover();
    void ShowMaskHover(int index);
    void ShowMask0Hover() { ShowMaskHover(0); }
    void SetAnimationFrame(int p_FrameNumber);
    void SetAnimationFrame2(int frame);

    void NewLayerMask();
    void DeleteLayerMask();
    void Reset();
    void ClearCurrentMask();
    void SelectLayer(int layer_number);
    void EffectSliderChanged(int key, QVariant value);
    void EffectPresetChanged(int key_changed, QVariant value);
    void SetFilterMode(int filter_mode);
    void UpdateDisclosureStates(bool open_state);

signals:
    void SwitchToInpreviewControl();
    void SwitchToLayerTab();
    void CancelRender();
    void ActionExecuted();
    void SetBrushSizeSlider(int in_key, QVariant val);
    void SetFeatherSizeSlider(int in_key, QVariant val);
    void SetFlowSlider(int in_key, QVariant val);
    void SetMaskOverlayCheckbox(bool shown);
    void SetEraseMode(bool on);
    void SetPaintMode(bool on);
    void SetEffectSlider(int key, QVariant value);
    void LayerSelected(bool selected);
    void StartTimeLine();
    void StartTimeLine2();
    void MasksAddedOrRemoved(bool any);

private:
    void BuildPanel();
    void Repaint();
    QGraphicsView* View() const;
    IHostAdapter* Host() const;
    bool HostHasSelection() const;
    QRect ImageRect() const;
    float Zoom() const;
    /// The selected index limited to the areas in use; -1 when none is in use.
    int SelectedInUse() const;
    bool AreaHasStrokes(int index) const;
    bool AreaHasMask(int index) const;
    QColor AreaColour(int index) const;
    QPointF ViewCentre() const;
    /// Whether the scene is larger than 150 screen pixels both ways (markers and their hits).
    bool SceneLargeEnoughForMarkers(float zoom) const;
    /// The image's rectangle in view pixels.
    QRect ImageRectInView() const;
    void ClearOverlay(QImage& image);
    void FillAreaZeroWithHostMask(MaskPaintTarget& target, QColor const& colour);
    bool BeforeKeyHeld() const;
    void TickNoMaskMessage(int generation);
    void DrawEmptyAreaMessage(QPainter& painter, QRect const& imageInView);
    void DrawOverlays(QPainter& painter, QRect const& imageInView, float zoom);
    void DrawMarkers(QPainter& painter, float zoom);
    void DrawBrushCursor(QPainter& painter, QRect const& imageInView, float zoom);
    bool HandleKeyPress(QObject* watched, QKeyEvent* key);
    bool HandleKeyRelease(QObject* watched, QKeyEvent* key);
    void SetOverlayShown(bool shown);
    /// When the host shows another image, drops the areas, buffers and hover of the previous
    /// one: the new image's areas are those its parameters bring.
    void FollowCurrentImage();
    /// Ignores the event when the Before key is held; answers whether it was.
    bool YieldToBeforeView(QGraphicsSceneEvent* event, bool hover);

    MaskLayers areas_;
    QVector<int> effectKeys_;
    QMap<int, PresetGroupbox*> effectBoxes_;
    MaskToolWindow* window_;
    std::shared_ptr<MaskToolClock> clock_;

    BrushSliderControl* sizeSlider_ = nullptr;
    BrushSliderControl* featherSlider_ = nullptr;
    BrushSliderControl* amountSlider_ = nullptr;
    InPreviewButtonControl* addButton_ = nullptr;
    InPreviewButtonControl* eraseButton_ = nullptr;
    InPreviewButtonControl* newAreaButton_ = nullptr;
    InPreviewButtonControl* deleteAreaButton_ = nullptr;

    float brushSize_ = 40.0f;
    float feather_ = 50.0f;
    float amount_ = 100.0f;
    bool eraseMode_ = false;
    bool centrePreview_ = false;
    // Shown from the start: with the overlay hidden a finished stroke leaves only its marker,
    // which is hard to find on a light picture.
    bool overlayShown_ = true;
    bool temporaryKey_ = false;
    bool pointerOutside_ = false;
    bool painting_ = false;
    bool hoverMasksForced_ = false;
    QVector<QWidget*> maskDependentWidgets_;
    std::shared_ptr<SingleChannelImage<unsigned char>> hostMask_;
    DummyAbortTester abortTester_;
    QPointF cursor_;

    QImage areaImage_;
    QImage strokeImage_;
    std::array<QImage, MaskLayers::kSlotCount> hoverImages_;
    MaskPaintTarget areaTarget_;
    MaskPaintTarget strokeTarget_;
    std::array<MaskPaintTarget, MaskLayers::kSlotCount> hoverTargets_;

    int64_t nextCurrentMaskTime_ = 0;
    int64_t nextHoverTime_ = 0;
    int64_t nextBrushTime_ = -1;
    bool currentMaskPending_ = false;
    bool hoverPending_ = false;
    bool brushPending_ = false;
    QString areaText_;
    std::array<QString, MaskLayers::kSlotCount> hoverTexts_;
    std::shared_ptr<QImage> dab_;
    std::shared_ptr<MaskBrushStroke> currentStroke_;

    int ownKey_;
    QVector<int> maskKeys_;
    int currentMedium_;
    std::array<MaskToolPens, MaskLayers::kSlotCount> areaPens_;
    MaskToolPens cursorPens_;

    /// Start of the empty-area message on the clock; -1 while it is not running. Each start
    /// gets a new generation, so ticks of an earlier one stop by themselves.
    int64_t noMaskStart_ = -1;
    int noMaskGeneration_ = 0;
    double noMaskFade_ = 1.0;
    double animationFrame_ = 0.0;
    int hoverKind_ = 0;
    int hoverArea_ = -1;
    bool imageSeen_ = false;
    int imageId_ = -1;
};
