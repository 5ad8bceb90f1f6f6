// Undo and redo of parameter changes: a linear history of whole parameter maps, recorded when an
// editing gesture ends, re-applied as if each were a loaded setting.

#include "app/analytics/UsageRecords.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"

bool FilterWindow::UndoInProgress() const
{
    return undoHistory.Applying();
}

void FilterWindow::AddStepToUndoStack()
{
    // Applying a snapshot or pushing values to the controls must never record a step.
    if (undoHistory.Applying() || pushingToControls || !GeneralFilterInstance)
        return;
    if (undoHistory.Record(GeneralFilterInstance->currentParameters))
        countNextEdit = true;
}

namespace
{

/// Makes the snapshot the current setting again, with the modified mark it had; returns that
/// mark.
bool ApplySnapshot(FilterWindow& window, ParameterMap const& snapshot)
{
    GeneralFilter* facade = GeneralFilterInstance;
    bool const modified = GetBoolParameter(snapshot, ParamId::SEmo);
    // Through newSettingLoaded the controls, the redraw, the title and the images follow.
    facade->LoadSetting(snapshot);
    SetParameter(facade->currentParameters, ParamId::SEmo, modified);
    if (facade->filter)
        facade->filter->OnSettingModifiedChanged(modified,
                                                 GetIntParameter(facade->currentParameters, ParamId::FiMO));
    window.UpdateWindowTitle();
    return modified;
}

} // namespace

void FilterWindow::Undo()
{
    ParameterMap const* snapshot = GeneralFilterInstance ? undoHistory.StepBack() : nullptr;
    if (!snapshot)
    {
        Services().Beep();
        return;
    }
    UIUsageCounts()[QStringLiteral("UnDo")] += 1;
    undoHistory.SetApplying(true);
    ApplySnapshot(*this, *snapshot);
    undoHistory.SetApplying(false);
    UpdateSelectedSettingInTree();
    emit UndoOccured();
}

void FilterWindow::Redo()
{
    ParameterMap const* snapshot = GeneralFilterInstance ? undoHistory.StepForward() : nullptr;
    if (!snapshot)
    {
        Services().Beep();
        return;
    }
    UIUsageCounts()[QStringLiteral("ReDo")] += 1;
    undoHistory.SetApplying(true);
    ApplySnapshot(*this, *snapshot);
    UpdateSelectedSettingInTree();
    emit RedoOccured();
    undoHistory.SetApplying(false);
}
