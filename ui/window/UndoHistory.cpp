/*
 * The shown state sits at index size - 1 - undoneSteps. With four snapshots and two steps undone
 * it is index 1; recording a different state then drops indexes 2 and 3 and appends the new one as
 * index 2.
 */
#include "ui/window/UndoHistory.h"

#include "render/pipeline/ParameterMapsEqual.h"

void UndoHistory::Clear()
{
    snapshots.clear();
    undoneSteps = -1;
    applying = false;
}

bool UndoHistory::Record(ParameterMap const& current)
{
    int const size = snapshots.size();
    if (undoneSteps >= 0 && undoneSteps < size &&
        ParameterMapsEqual(snapshots.at(size - 1 - undoneSteps), current))
        return false;
    while (undoneSteps > 0 && snapshots.size() > 1)
    {
        snapshots.removeLast();
        --undoneSteps;
    }
    undoneSteps = 0;
    snapshots.append(current);
    return true;
}

ParameterMap const* UndoHistory::StepBack()
{
    int const size = snapshots.size();
    // An empty history passes this test too: 0 <= -1 + 1.
    if (size <= undoneSteps + 1)
        return nullptr;
    ++undoneSteps;
    return &snapshots.at(size - 1 - undoneSteps);
}

ParameterMap const* UndoHistory::StepForward()
{
    if (undoneSteps < 1)
        return nullptr;
    --undoneSteps;
    return &snapshots.at(snapshots.size() - 1 - undoneSteps);
}
