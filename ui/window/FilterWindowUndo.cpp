// Undo and redo of parameter changes, kept by ParameterFlow.

#include "ui/window/FilterWindow.h"

bool FilterWindow::UndoInProgress() const
{
    return flow->History().Applying();
}

void FilterWindow::AddStepToUndoStack()
{
    flow->RecordStep();
}

void FilterWindow::Undo()
{
    flow->Undo();
}

void FilterWindow::Redo()
{
    flow->Redo();
}
