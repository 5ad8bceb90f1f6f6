// The mask tool's area commands (new, delete, reset, clear, select) and the per-area effect
// values that the effect boxes edit.

#include "render/parameters/ParameterIds.h"
#include "ui/controls/PresetComboBox.h"
#include "ui/controls/PresetGroupbox.h"
#include "ui/mask/InPreviewPaintControl.h"
#include "ui/mask/MaskToolWidgets.h"
#include "ui/mask/MaskToolWindow.h"

#include <QWidget>

void InPreviewPaintControl::MakeDefaultArea()
{
    ParameterMap defaults;
    for (int key : effectKeys_)
        defaults.insert(key,
                        effectBoxes_.contains(key) ? QStringLiteral("Custom: Custom") : QStringLiteral("0"));
    areas_.Reset();
    areas_.AddLayer(defaults);
    areas_.SetSelected(0);
}

bool InPreviewPaintControl::HasMasks()
{
    if (HostHasSelection())
        return true;
    for (int i = 0; i < areas_.Count(); ++i)
        if (AreaHasStrokes(i))
            return true;
    return false;
}

void InPreviewPaintControl::UpdateMaskDependentWidgets()
{
    bool const any = HasMasks();
    for (QWidget* widget : maskDependentWidgets_)
        if (widget)
            widget->setEnabled(any);
    emit MasksAddedOrRemoved(any);
}

void InPreviewPaintControl::UpdateAreaButtons()
{
    int painted = 0;
    for (int i = 0; i < areas_.Count(); ++i)
        painted += AreaHasStrokes(i) ? 1 : 0;
    int used = painted;
    if (areas_.Count() > 0 && !AreaHasStrokes(0) && HostHasSelection())
        ++used;
    deleteAreaButton_->setEnabled(painted > 0);
    newAreaButton_->setEnabled(used < MaskLayers::kSlotCount);
}

void InPreviewPaintControl::RefreshLayerList()
{
    UpdateAreaButtons();
    Repaint();
}

void InPreviewPaintControl::NewLayerMask()
{
    if (areas_.Count() == 0)
        MakeDefaultArea();
    ParameterMap const copied = areas_.Parameters(SelectedInUse())->values;
    int emptyArea = -1;
    for (int i = HostHasSelection() ? 1 : 0; i < areas_.Count(); ++i)
        if (!AreaHasStrokes(i))
        {
            emptyArea = i;
            break;
        }
    if (emptyArea >= 0)
        areas_.SetSelected(emptyArea);
    else if (areas_.Count() < MaskLayers::kSlotCount)
        areas_.AddLayer(copied);
    else
        return;
    int const selected = SelectedInUse();
    if (window_)
    {
        window_->SetCurrentParameter(ownKey_, areas_.ToText());
        window_->SetCurrentParameter(maskKeys_[selected], areas_.Strokes(selected)->ToText());
    }
    emit AddUndoStep();
    RefreshLayerList();
    UpdateCurrentMask();
    for (QWidget* widget : maskDependentWidgets_)
        if (widget)
            widget->setEnabled(true);
    emit MasksAddedOrRemoved(true);
    CancelNoMaskHover();
}

void InPreviewPaintControl::DeleteLayerMask()
{
    if (areas_.Count() < 2)
    {
        if (areas_.Count() == 1)
            areas_.SetSelected(0);
        areas_.ClearSelectedStrokes();
        RefreshLayerList();
        UpdateCurrentMask();
    }
    else
    {
        areas_.RemoveLayer(areas_.Selected());
        SelectLayer(areas_.Selected());
        RefreshLayerList();
        UpdateCurrentMask();
        UpdateHoverMask(false);
        RebuildBufferAndBrush(true);
    }
    EmitMaskValues(true);
    UpdateMaskDependentWidgets();
}

void InPreviewPaintControl::Reset()
{
    if (areas_.Count() == 0)
        MakeDefaultArea();
    while (areas_.Count() > 1)
        areas_.RemoveLayer(areas_.Count() - 1);
    areas_.SetSelected(0);
    areas_.ClearSelectedStrokes();
    RefreshLayerList();
    UpdateCurrentMask();
    EmitMaskValues(true);
}

void InPreviewPaintControl::ClearCurrentMask()
{
    areas_.ClearSelectedStrokes();
    ShowSelectedAreaEffects();
    UpdateCursor(hoverKind_);
    ClearOverlay(areaImage_);
    ClearOverlay(strokeImage_);
    areaText_ = QStringLiteral("Reset");
    UpdateCurrentMask();
    UpdateAreaButtons();
    RefreshLayerList();
    EmitMaskValues(true);
    Repaint();
}

void InPreviewPaintControl::SelectLayer(int layer_number)
{
    areas_.SetSelected(layer_number);
    UpdateCurrentMask();
    ShowMaskHover(layer_number);
    int const selected = SelectedInUse();
    if (selected >= 0 && !AreaHasMask(selected))
        ShowNoMaskHover();
    if (window_)
        window_->SetCurrentParameter(ownKey_, areas_.ToText());
    if (PresetGroupbox* box = effectBoxes_.value(currentMedium_))
        box->VerifyPreset();
    ShowSelectedAreaEffects();
    UpdateBrush();
    RefreshLayerList();
    Repaint();
}

void InPreviewPaintControl::EffectSliderChanged(int key, QVariant value)
{
    int const selected = SelectedInUse();
    if (selected < 0)
        return;
    // A new record rather than an edit in place: after a removal two slots may share one.
    ParameterMap values = areas_.Parameters(selected)->values;
    values.insert(key, value);
    areas_.ReplaceParameters(selected, values);
    if (window_)
        window_->SetCurrentParameter(key, value);
    if (!AreaHasMask(selected))
    {
        ShowNoMaskHover();
        if (window_)
        {
            window_->SetCurrentParameter(maskKeys_[selected], areas_.Strokes(selected)->ToText());
            window_->SetCurrentParameter(ownKey_, areas_.ToText());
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
    int const selected = SelectedInUse();
    PresetGroupbox* box = effectBoxes_.value(currentMedium_);
    if (selected < 0 || !box)
        return;
    ParameterMap const values = areas_.Parameters(selected)->values;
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
