// Undo and redo of parameter changes: a linear history of whole parameter maps, recorded when an
// editing gesture ends, re-applied as if each were a loaded setting.

#include "app/analytics/UsageRecords.h"
#include "render/filter/Filter.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/pipeline/ParameterMapsEqual.h"
#include "ui/settings/SettingsWidget.h"
#include "ui/window/FilterWindow.h"

bool FilterWindow::UndoInProgress() const
{
    return undoInProgress;
}

void FilterWindow::AddStepToUndoStack()
{
    // Applying a snapshot or pushing values to the controls must never record a step.
    if (undoInProgress || pushingToControls || !GeneralFilterInstance)
        return;
    ParameterMap const& current = GeneralFilterInstance->currentParameters;
    int const size = undoSnapshots.size();
    if (undoneSteps >= 0 && undoneSteps < size &&
        ParameterMapsEqual(undoSnapshots.at(size - 1 - undoneSteps), current))
        return;
    // The states that redo could have reached are dropped.
    while (undoneSteps > 0 && undoSnapshots.size() > 1)
    {
        undoSnapshots.removeLast();
        --undoneSteps;
    }
    undoneSteps = 0;
    undoSnapshots.append(current);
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
    int const size = undoSnapshots.size();
    if (size <= undoneSteps + 1 || !GeneralFilterInstance)
    {
        Services().Beep();
        return;
    }
    UIUsageCounts()[QStringLiteral("UnDo")] += 1;
    ++undoneSteps;
    undoInProgress = true;
    ApplySnapshot(*this, undoSnapshots.at(size - 1 - undoneSteps));
    undoInProgress = false;
    UpdateSelectedSettingInTree();
    emit UndoOccured();
}

void FilterWindow::Redo()
{
    if (undoneSteps < 1 || !GeneralFilterInstance)
    {
        Services().Beep();
        return;
    }
    UIUsageCounts()[QStringLiteral("ReDo")] += 1;
    --undoneSteps;
    undoInProgress = true;
    ApplySnapshot(*this, undoSnapshots.at(undoSnapshots.size() - 1 - undoneSteps));
    UpdateSelectedSettingInTree();
    emit RedoOccured();
    undoInProgress = false;
}
