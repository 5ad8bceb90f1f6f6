// The mask tool's area commands (new, delete, reset, clear, select) and the per-area effect
// values that the effect boxes edit: the areas change in MaskAreas, and the tool brings the
// panel, the window's parameters and the overlays in line.

#include "render/parameters/ParameterIds.h"
#include "ui/controls/PresetComboBox.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/mask/InPreviewPaintControl.h"
#include "ui/mask/MaskToolWidgets.h"
#include "ui/mask/MaskToolWindow.h"

#include <QWidget>

void InPreviewPaintControl::MakeDefaultArea()
{
    areas_.MakeDefault();
}

bool InPreviewPaintControl::HasMasks()
{
    return areas_.HasMasks();
}

// Takes its answer from HasMasks, which also counts a selection in the host image, so the widgets
// can be enabled before a single stroke exists.
void InPreviewPaintControl::UpdateMaskDependentWidgets()
{
    bool const any = areas_.HasMasks();
    for (QWidget* widget : maskDependentWidgets_)
        if (widget)
            widget->setEnabled(any);
    emit MasksAddedOrRemoved(any);
}

// The two questions count differently: deleting needs painted strokes, while a host selection also
// takes up room for adding. With only a host selection, Delete is disabled and New is enabled.
void InPreviewPaintControl::UpdateAreaButtons()
{
    deleteAreaButton_->setEnabled(areas_.CanDelete());
    newAreaButton_->setEnabled(areas_.CanAdd());
}

void InPreviewPaintControl::RefreshLayerList()
{
    UpdateAreaButtons();
    Repaint();
}

void InPreviewPaintControl::NewLayerMask()
{
    // False means that no slot is free; nothing has changed then, so no undo step is made.
    if (!areas_.SelectOrAddEmpty())
        return;
    int const selected = areas_.SelectedInUse();
    if (window_)
    {
        window_->SetCurrentParameter(areas_.ListKey(), areas_.Layers().ToText());
        window_->SetCurrentParameter(areas_.MaskKey(selected), areas_.Layers().Strokes(selected)->ToText());
    }
    emit AddUndoStep();
    RefreshLayerList();
    UpdateCurrentMask();
    // Enabled outright rather than through UpdateMaskDependentWidgets, which would disable them
    // when the new area is the only one and has no mask yet.
    for (QWidget* widget : maskDependentWidgets_)
        if (widget)
            widget->setEnabled(true);
    emit MasksAddedOrRemoved(true);
    CancelNoMaskHover();
}

void InPreviewPaintControl::DeleteLayerMask()
{
    // With a single area nothing is removed: its strokes are cleared and the area stays, so
    // redrawing is enough. After a removal another area may stand at the selected index, so
    // SelectLayer loads that area's effect values into the panel.
    if (!areas_.DeleteSelected())
    {
        RefreshLayerList();
        UpdateCurrentMask();
    }
    else
    {
        SelectLayer(areas_.Selected());
        RefreshLayerList();
        UpdateCurrentMask();
        UpdateHoverMask(false);
        // Runs after the updates above and empties all the overlay images, so no slot goes on
        // showing the strokes of the area that used to hold it; the area image is refilled a
        // second later.
        RebuildBufferAndBrush(true);
    }
    EmitMaskValues(true);
    UpdateMaskDependentWidgets();
}

void InPreviewPaintControl::Reset()
{
    areas_.ResetToFirst();
    RefreshLayerList();
    UpdateCurrentMask();
    EmitMaskValues(true);
}

void InPreviewPaintControl::ClearCurrentMask()
{
    areas_.ClearSelected();
    ShowSelectedAreaEffects();
    UpdateCursor(overlays_.HoverKind());
    // Blanks the image at once, because the UpdateCurrentMask below may put its repaint off for up
    // to half a second, and the cleared strokes would stay visible until then.
    overlays_.ClearAreaImage();
    UpdateCurrentMask();
    UpdateAreaButtons();
    RefreshLayerList();
    EmitMaskValues(true);
    Repaint();
}

void InPreviewPaintControl::SelectLayer(int layer_number)
{
    areas_.Select(layer_number);
    UpdateCurrentMask();
    ShowMaskHover(layer_number);
    int const selected = areas_.SelectedInUse();
    if (selected >= 0 && !areas_.HasMask(selected))
        ShowNoMaskHover();
    if (window_)
        window_->SetCurrentParameter(areas_.ListKey(), areas_.Layers().ToText());
    if (PresetGroupbox* box = effectBoxes_.value(currentMedium_))
        box->VerifyPreset();
    ShowSelectedAreaEffects();
    UpdateBrush();
    RefreshLayerList();
    Repaint();
}

void InPreviewPaintControl::EffectSliderChanged(int key, QVariant value)
{
    int const selected = areas_.SelectedInUse();
    if (selected < 0)
        return;
    areas_.SetEffect(selected, key, value);
    if (window_)
        window_->SetCurrentParameter(key, value);
    if (!areas_.HasMask(selected))
    {
        // Nothing to redraw yet: the value waits in the parameters for the first stroke.
        ShowNoMaskHover();
        if (window_)
        {
            window_->SetCurrentParameter(areas_.MaskKey(selected),
                                         areas_.Layers().Strokes(selected)->ToText());
            window_->SetCurrentParameter(areas_.ListKey(), areas_.Layers().ToText());
            window_->SetCurrentParameter(ParamId::SEmo, true);
        }
        return;
    }
    EmitMaskValues(false);
}

void InPreviewPaintControl::EffectPresetChanged(int key_changed, QVariant)
{
    PresetGroupbox* box = effectBoxes_.value(currentMedium_);
    if (box && key_changed == box->PresetKey())
        RefreshLayerList();
}

void InPreviewPaintControl::SetFilterMode(int filter_mode)
{
    // The map is keyed by the same medium code, so this number also decides which box the other
    // methods read through effectBoxes_.value; a code without a box gives null, which they check
    // for.
    currentMedium_ = filter_mode;
    for (auto it = effectBoxes_.constBegin(); it != effectBoxes_.constEnd(); ++it)
        if (it.value())
            it.value()->setVisible(it.key() == filter_mode);
}

void InPreviewPaintControl::UpdateDisclosureStates(bool)
{
    for (PresetGroupbox* box : effectBoxes_)
        if (box && box->Disclosure())
            box->Disclosure()->SetOpen();
}

void InPreviewPaintControl::ShowSelectedAreaEffects()
{
    UpdateMaskDependentWidgets();
    int const selected = areas_.SelectedInUse();
    PresetGroupbox* box = effectBoxes_.value(currentMedium_);
    if (selected < 0 || !box)
        return;
    // A copy, because a listener that answers SetEffectSlider through EffectSliderChanged replaces
    // the area's record while the loop is still running.
    ParameterMap const values = areas_.Layers().Parameters(selected)->values;
    for (int key : box->GroupKeys())
    {
        int const v = GetIntParameter(values, key);
        emit SetEffectSlider(key, v);
        if (window_)
            window_->SetCurrentParameter(key, v);
    }
    QVariant const own = values.value(box->PresetKey());
    emit SetEffectSlider(box->PresetKey(), own);
    if (window_)
        window_->SetCurrentParameter(box->PresetKey(), own);
}
