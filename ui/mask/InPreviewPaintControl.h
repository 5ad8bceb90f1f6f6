#pragma once

#include "render/masks/MaskLayers.h"
#include "ui/controls/ParameterControl.h"
#include "ui/mask/MaskAreas.h"
#include "ui/mask/MaskOverlays.h"
#include "ui/mask/MaskStrokes.h"
#include "ui/mask/MaskToolPens.h"

#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>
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

/// The detail-mask tool: a parameter control in the side panel (the "Mask Effect" and "Mask
/// Tool" boxes) and a graphics item over the preview on which the user paints up to three areas
/// with a round brush. It publishes the areas as 'PBco' (the area list with each area's effect
/// values) and 'PBm1' to 'PBm3' (the strokes of each area); the renderers rebuild the areas
/// from these texts.
///
/// The tool joins three parts of its own to the window and the panel: the areas (what is
/// edited and published), the overlays (what is drawn over the preview) and the strokes (the
/// brush and the stroke being painted). It turns the panel's, the keyboard's and the pointer's
/// events into their commands and passes on what they report. GUI thread only.
class InPreviewPaintControl : public InPreviewParameterControl,
                              private MaskOverlayView,
                              private MaskBrushCanvas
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
    /// Makes the next overlay updates rebuild the area image, the hover images or both from the
    /// strokes, whatever their texts say, and lifts the throttles (benchmarks).
    void InvalidateOverlayTexts(bool area, bool hover);

    // The parts, for the window and for tests.
    MaskLayers const& Areas() const { return areas_.Layers(); }
    MaskAreas const& AreaList() const { return areas_; }
    MaskOverlays const& Overlays() const { return overlays_; }
    MaskStrokes const& Strokes() const { return strokes_; }
    InPreviewButtonControl* NewAreaButton() const { return newAreaButton_; }
    InPreviewButtonControl* DeleteAreaButton() const { return deleteAreaButton_; }
    InPreviewButtonControl* AddButton() const { return addButton_; }
    InPreviewButtonControl* EraseButton() const { return eraseButton_; }
    BrushSliderControl* SizeSlider() const { return sizeSlider_; }
    BrushSliderControl* FeatherSlider() const { return featherSlider_; }
    BrushSliderControl* AmountSlider() const { return amountSlider_; }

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
    // What the overlays and the brush see of the preview.
    QRect ImageRectInView() const override;
    QSize ViewportSize() const override;
    QRectF SceneRect() const override;
    float Zoom() const override;
    IHostAdapter* Host() const override;
    QRectF DabCanvas() const override;
    QColor BrushColour() const override;

    void BuildPanel();
    void Repaint();
    QGraphicsView* View() const;
    QRect ImageRect() const;
    QPointF ViewCentre() const;
    bool BeforeKeyHeld() const;
    bool HandleKeyPress(QObject* watched, QKeyEvent* key);
    bool HandleKeyRelease(QObject* watched, QKeyEvent* key);
    void SetOverlayShown(bool shown);
    /// A brush setting moved: its dab shows in the middle of the preview.
    void ShowBrushSetting();
    /// When the host shows another image, drops the areas, buffers and hover of the previous
    /// one: the new image's areas are those its parameters bring.
    void FollowCurrentImage();
    /// Ignores the event when the Before key is held; answers whether it was.
    bool YieldToBeforeView(QGraphicsSceneEvent* event, bool hover);

    MaskToolWindow* window_;
    std::shared_ptr<MaskToolClock> clock_;
    QMap<int, PresetGroupbox*> effectBoxes_;
    MaskAreas areas_;
    MaskOverlays overlays_;
    MaskStrokes strokes_;

    BrushSliderControl* sizeSlider_ = nullptr;
    BrushSliderControl* featherSlider_ = nullptr;
    BrushSliderControl* amountSlider_ = nullptr;
    InPreviewButtonControl* addButton_ = nullptr;
    InPreviewButtonControl* eraseButton_ = nullptr;
    InPreviewButtonControl* newAreaButton_ = nullptr;
    InPreviewButtonControl* deleteAreaButton_ = nullptr;
    QVector<QWidget*> maskDependentWidgets_;

    /// The last E, M or O key auto-repeated: its release ends what its press started.
    bool temporaryKey_ = false;
    bool pointerOutside_ = false;
    int currentMedium_;
    bool imageSeen_ = false;
    int imageId_ = -1;
};
